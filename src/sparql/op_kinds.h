#pragma once
// Every algebra operator kind, written once: the enum (algebra.h), the names
// and the traits table (op_traits.h) and their count are all made from this
// list, so none of them can lack a kind or hold one the others do not.
//
// X(kind, name, children, scope), in the enum's order:
//   name      its head as printed, "(name ...)"
//   children  how many children it takes; any_children: any number
//   scope     whose in-scope variables are in its scope besides its own
//             terms: FromChildren::None, First or All
//
// Each kind's meaning, with the fields of Op it reads:
//   Bgp         triples; the empty BGP is the one empty solution; exprs:
//               filters the optimiser moved in, tested as soon as their
//               variables are bound; children: paths, sub-selects and tables
//               the optimiser joined in, ordered with the triples by their
//               estimated sizes
//   Path        subject path object
//   Join        children[0] ⋈ children[1]
//   LeftJoin    children[0] ⟕ children[1], filter: exprs (conjunction, may be empty)
//   Filter      exprs (conjunction) over children[0]
//   Union       children[0] ∪ children[1] ∪ ...: one node however many branches
//   Minus       children[0] − children[1]
//   Graph       GRAPH term { children[0] }
//   Service     SERVICE [SILENT] term { children[0] }
//   Extend      children[0] extended with var := exprs[0]
//   Values      vars, rows (an absent cell is UNDEF); no rows: no solutions,
//               which the optimiser leaves of a group no row can pass
//   Group       keys and aggregates over children[0]
//   OrderBy     order over children[0]
//   Project     vars over children[0]
//   Distinct    children[0]
//   Reduced     children[0]
//   Slice       offset, limit over children[0]
//   ToMultiSet  a sub-select's solutions joined into the enclosing pattern
#define WREN_SPARQL_OP_KINDS(X)                              \
  X(Bgp,        "bgp",        any_children, All)             \
  X(Path,       "path",       0,            None)            \
  X(Join,       "join",       2,            All)             \
  X(LeftJoin,   "leftjoin",   2,            All)             \
  X(Filter,     "filter",     1,            All)             \
  X(Union,      "union",      any_children, All)             \
  X(Minus,      "minus",      2,            First)           \
  X(Graph,      "graph",      1,            All)             \
  X(Service,    "service",    1,            All)             \
  X(Extend,     "extend",     1,            All)             \
  X(Values,     "table",      0,            None)            \
  X(Group,      "group",      1,            None)            \
  X(OrderBy,    "order",      1,            All)             \
  X(Project,    "project",    1,            None)            \
  X(Distinct,   "distinct",   1,            All)             \
  X(Reduced,    "reduced",    1,            All)             \
  X(Slice,      "slice",      1,            All)             \
  X(ToMultiSet, "tomultiset", 1,            All)
