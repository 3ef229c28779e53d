#pragma once
// Rewrites of a translated query that keep its meaning and make evaluation
// cheaper. The evaluator orders the triple patterns of a basic graph pattern
// itself (by their match counts at run time); this stage hands it more to
// order and cuts rows as early as filters allow:
//  - basic graph patterns, paths, sub-selects, UNIONs and VALUES tables
//    joined next to each other become one basic graph pattern holding the
//    others as parts, which the evaluator orders with the triples by their
//    estimated sizes (a path sequence, translated to steps joined over
//    hidden variables, is then walked from whichever end is bound, a small
//    sub-select goes first); an OPTIONAL or MINUS between them keeps its
//    written place, except that a VALUES table (or a pattern joined to the
//    left side on a variable it certainly binds) after an OPTIONAL joins the
//    OPTIONAL's left side when neither its right side nor its condition
//    reads a variable of the table that the left side may leave unbound,
//    and an OPTIONAL whose right side and condition name none of its left
//    side's variables is taken apart into its left side and an
//    OPTIONAL over the one empty solution, both joined in;
//  - a condition that reads no variable a solution can bind is evaluated
//    once, here: when no row can pass it (false, an error such as 1/0 or an
//    IRI's effective boolean value, an unbound variable) its group has no
//    solutions and is replaced by the empty table, which empties what joins
//    it and drops out of a UNION, an OPTIONAL or a MINUS; when every row
//    passes it goes;
//  - each other condition moves down to where all its variables are
//    certainly bound: into a basic graph pattern (Op::exprs, tested as soon
//    as its variables are bound) or, reading only what one of its
//    sub-selects or UNIONs binds, over that part (filtered once, before it
//    is kept), the side of a join, the left side of an OPTIONAL or a MINUS,
//    below BINDs that do not bind what it reads, into every branch of a
//    UNION. A variable bound only by an OPTIONAL's right side, some UNION
//    branches, a BIND or a VALUES row with UNDEF is not certain, so its
//    conditions stay above those;
//  - an OPTIONAL's own condition that reads only what its side certainly
//    binds filters that side (one reading the left row stays the condition).
// Conditions with EXISTS, aggregates or RAND, BNODE, UUID, STRUUID stay where
// they are written; patterns inside EXISTS are left as they are.
// Each rewrite is in a file of its own (see sparql_optimize_internal.h).

#include <string_view>

#include "sparql/algebra.h"
#include "util/result.h"

namespace wren::sparql {

Query optimize(const Query& query);
class PrepareBudget;  // sparql_prepare_internal.h
// The same, counting against a preparation's budget; the caller checks it.
Query optimize(const Query& query, PrepareBudget& budget);

// Parse, translate and optimise: what a caller runs. The options' budgets
// and stop flag cover all three steps.
util::Result<Query> prepare_query(std::string_view text, const ParseOptions& options = {});

}  // namespace wren::sparql
