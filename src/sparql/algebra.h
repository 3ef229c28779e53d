#pragma once
// The SPARQL algebra: what a parsed query means, independent of its syntax.
// A plan is built once, never changed afterwards, and shared by every run;
// whatever a run needs to change lives in the evaluator's own state.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sparql/functions.h"
#include "sparql/op_kinds.h"
#include "sparql/rdf_names.h"
#include "util/stop.h"

namespace wren::sparql {

// ---------------------------------------------------------------- nodes
// A term or variable of a query, spelled out; the evaluator maps it to the
// store's TermIds.

enum class NodeKind : std::uint8_t {
  Iri,       // value: the absolute IRI
  Blank,     // value: the label (without "_:")
  Literal,   // value: lexical form; datatype always set; language when tagged
  Variable,  // value: the name (without "?" or "$")
};

inline constexpr std::string_view rdf_first = "http://www.w3.org/1999/02/22-rdf-syntax-ns#first";
inline constexpr std::string_view rdf_rest = "http://www.w3.org/1999/02/22-rdf-syntax-ns#rest";
inline constexpr std::string_view rdf_nil = "http://www.w3.org/1999/02/22-rdf-syntax-ns#nil";

struct Node {
  NodeKind kind = NodeKind::Iri;
  std::string value;
  std::string datatype;  // literals only
  std::string language;  // literals only, as written

  bool is_variable() const { return kind == NodeKind::Variable; }
  friend bool operator==(const Node&, const Node&) = default;
};

Node make_iri(std::string iri);
Node make_blank(std::string label);
Node make_variable(std::string name);
Node make_literal(std::string lexical, std::string datatype = std::string(xsd::string),
                  std::string language = {});

// Variables the translation invents (blank nodes of a pattern, path
// intermediates, aggregate results) start with a character no query
// variable can start with, so SELECT * and result lists leave them out.
bool is_hidden_variable(std::string_view name);

struct PatternTriple {
  Node subject;
  Node predicate;
  Node object;
  friend bool operator==(const PatternTriple&, const PatternTriple&) = default;
};

// ---------------------------------------------------------------- paths

enum class PathKind : std::uint8_t {
  Link,         // iri
  Inverse,      // ^children[0]
  Sequence,     // children[0] / children[1] / ...
  Alternative,  // children[0] | children[1] | ...
  ZeroOrMore,   // children[0]*
  OneOrMore,    // children[0]+
  ZeroOrOne,    // children[0]?
  Negated,      // !(iri | ^iri ...): negated and negated_inverse
};

struct Path {
  PathKind kind = PathKind::Link;
  std::string iri;
  std::vector<Path> children;
  std::vector<std::string> negated;          // forward IRIs a Negated set excludes
  std::vector<std::string> negated_inverse;  // inverse IRIs a Negated set excludes
};

// ---------------------------------------------------------------- expressions


enum class Aggregate : std::uint8_t { Count, Sum, Min, Max, Avg, Sample, GroupConcat };

// The name queries write the aggregate with, upper case.
std::string_view aggregate_name(Aggregate a);

// The aggregate a word of a query names (ASCII case ignored), none when the
// word names no aggregate.
std::optional<Aggregate> find_aggregate(std::string_view word);

enum class ExprKind : std::uint8_t {
  Constant,   // term
  Variable,   // term (kind Variable)
  Or, And, Not,
  Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual,
  In, NotIn,  // args[0] IN (args[1..])
  Add, Subtract, Multiply, Divide, UnaryPlus, UnaryMinus,
  Call,       // builtin(args)
  Function,   // iri(args), including the XSD casts
  Aggregate,  // aggregate(args[0]) or COUNT(*) when args is empty; distinct, separator
  Exists,     // pattern
  NotExists,  // pattern
};

struct Op;
using OpPtr = std::shared_ptr<const Op>;
struct GroupPattern;  // syntax of an EXISTS pattern before translation

struct Expr {
  ExprKind kind = ExprKind::Constant;
  Node term;
  Builtin builtin = Builtin::Str;  // Call: its row in the function table (functions.h)
  Aggregate aggregate = Aggregate::Count;
  std::string iri;  // Function
  std::vector<Expr> args;
  bool distinct = false;
  std::optional<std::string> separator;  // GROUP_CONCAT; absent means " "
  OpPtr pattern;                         // Exists / NotExists, after translation
  std::shared_ptr<const GroupPattern> syntax;  // Exists / NotExists, before translation
};

// The node without its arguments: what a copy made node by node copies at
// each. Beside the fields, so that a field added is copied too.
inline Expr copy_node(const Expr& e) {
  Expr out;
  out.kind = e.kind;
  out.term = e.term;
  out.builtin = e.builtin;
  out.aggregate = e.aggregate;
  out.iri = e.iri;
  out.distinct = e.distinct;
  out.separator = e.separator;
  out.pattern = e.pattern;
  out.syntax = e.syntax;
  return out;
}

// Visits an expression and its arguments, depth first; `visit` returns
// false to skip a node's arguments. Expressions nest as deep as a chain of
// operators is long ("1+1+...+1" is thousands of levels): the walk keeps a
// stack of its own.
template <class Visit>
void walk_expr(const Expr& e, Visit visit) {
  std::vector<const Expr*> todo{&e};
  while (!todo.empty()) {
    const Expr* x = todo.back();
    todo.pop_back();
    if (!visit(*x)) continue;
    for (const Expr& a : x->args) todo.push_back(&a);
  }
}

// ---------------------------------------------------------------- operators

// The kinds and what each means: op_kinds.h.
enum class OpKind : std::uint8_t {
#define WREN_SPARQL_OP_KIND_ENUMERATOR(kind, name, children, scope) kind,
  WREN_SPARQL_OP_KINDS(WREN_SPARQL_OP_KIND_ENUMERATOR)
#undef WREN_SPARQL_OP_KIND_ENUMERATOR
};

struct OrderCondition {
  Expr expr;
  bool descending = false;
};

// GROUP BY key: an expression, bound to var when written "(expr AS ?var)" or
// when the key is a plain variable (var is then that variable).
struct GroupKey {
  Expr expr;
  std::string var;  // empty when the key value is not visible after grouping
};

// A key that is a variable grouped under its own name (GROUP BY ?x): bound in
// every group when the group's input binds it in every row.
inline bool is_plain_key(const GroupKey& k) {
  return !k.var.empty() && k.expr.kind == ExprKind::Variable && k.expr.term.value == k.var;
}

// One aggregate of a grouping; its value is bound to var (a hidden variable).
struct AggregateBinding {
  std::string var;
  Expr expr;  // kind Aggregate
};

inline constexpr std::uint64_t no_limit = ~std::uint64_t{0};

struct Op {
  OpKind kind = OpKind::Bgp;
  std::vector<OpPtr> children;
  std::vector<PatternTriple> triples;  // Bgp
  Node subject, object;                // Path
  sparql::Path path;                      // Path
  std::vector<Expr> exprs;             // Filter, LeftJoin, Extend
  std::string var;                     // Extend
  Node name;                           // Graph, Service
  bool silent = false;                 // Service
  std::vector<std::string> vars;       // Values, Project
  std::vector<std::vector<std::optional<Node>>> rows;  // Values
  std::vector<GroupKey> keys;                  // Group
  std::vector<AggregateBinding> aggregates;    // Group
  std::vector<OrderCondition> order;           // OrderBy
  std::uint64_t offset = 0;                    // Slice
  std::uint64_t limit = no_limit;              // Slice
};

// An OPTIONAL starting a group: a left join over a pattern of nothing, the
// one empty solution. It gives its right side's solutions, or that one
// where there are none.
inline bool is_lone_optional(const Op& op) {
  if (op.kind != OpKind::LeftJoin) return false;
  const Op& left = *op.children[0];
  return left.kind == OpKind::Bgp && left.triples.empty() && left.children.empty() && left.exprs.empty();
}

// ---------------------------------------------------------------- queries

enum class QueryForm : std::uint8_t { Select, Construct, Ask, Describe };

struct Query {
  QueryForm form = QueryForm::Select;
  OpPtr pattern;                        // the whole pattern incl. solution modifiers
  std::vector<std::string> variables;   // Select: result variables in query order
  std::vector<PatternTriple> construct_template;  // Construct
  std::vector<Node> describe;           // Describe: IRIs and variables; empty = all in scope (*)
  // FROM and FROM NAMED IRIs, read and then ignored: every query sees the
  // store's one default graph, and there are no named graphs.
  std::vector<std::string> from;
  std::vector<std::string> from_named;
  std::string base;                     // base IRI in effect at the end of the prologue, or ""
};

// Caller-supplied context of a parse: prefixes bound before the query's own
// prologue (which may override them) and the base IRI when the text has no BASE.
struct ParseOptions {
  std::vector<std::pair<std::string, std::string>> prefixes;  // (prefix without ':', namespace IRI)
  std::string base;
  // Bytes the parse may hold for the text's tokens and VALUES tables; past
  // it the parse fails (ErrorCode::Limit) instead of exhausting memory on a
  // huge query.
  std::uint64_t memory_budget = std::uint64_t{2} << 30;
  // Reading, translating and optimising the query end with ErrorCode::Limit
  // past this time (0: none), counted from `started`, and with
  // ErrorCode::Cancelled once `stop` is raised; the texts are the run's.
  std::chrono::milliseconds time_budget{0};
  std::chrono::steady_clock::time_point started{};
  const util::StopFlag* stop = nullptr;
  // Steps between readings of the clock and the stop flag; `on_check` is
  // called at each reading, before the flag is read. For tests that stop a
  // preparation at a chosen point and count its steps.
  std::uint32_t check_interval = 4096;
  std::function<void()> on_check;
};

// The algebra in a compact prefix notation, for tests and debugging, e.g.
// "(project (?x) (bgp (?x <p> ?y)))".
std::string to_sse(const Op& op);
std::string to_sse(const Expr& expr);
std::string to_sse(const Node& term);

}  // namespace wren::sparql
