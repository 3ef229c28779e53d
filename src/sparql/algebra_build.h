#pragma once
// Translation of a syntax tree to the SPARQL algebra, with the scoping rules
// the grammar leaves to it (BIND and SELECT expressions may not rebind a
// variable in scope; with grouping, only grouped variables may be projected).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sparql/algebra.h"
#include "sparql/sparql_ast.h"
#include "util/result.h"

namespace wren::sparql {

// How deep a query's operators and expressions may nest, all levels
// counted: a chain of OPTIONALs, BINDs or "+" is as deep as it is long. The
// operator limit of the parser keeps every query under it but one that
// projects very many expressions; that one fails (ErrorCode::Limit) with
// "query nested too deeply: N levels; the limit is L" before any of its
// algebra is built.
inline constexpr std::uint64_t max_query_depth = 16384;

// Preparing and running a query recurse once per level of its algebra and
// expressions. Measured per level (optimised build): translation 160-240
// bytes, optimiser 208, printer 400, evaluator 720 (open, next and the
// expression compiler); per nesting of groups or brackets, which the parser
// bounds at 256, up to 1.9 KiB in translation and 4.4 KiB in the parser. A
// query at max_query_depth thus needs about 13 MiB: run queries on a thread
// with query_stack_bytes of stack (util/stack_thread.h), whatever stack the
// caller has. 32 MiB leaves room twice over and stays within the C
// library's cache of thread stacks (40 MiB), so each query's thread reuses
// the last one's stack (0.07 ms a query; a larger stack is mapped and
// faulted afresh each time, ~0.5 ms). Unoptimised and instrumented builds
// take several times more per level.
#if defined(__SANITIZE_ADDRESS__)
#define WREN_SPARQL_BIG_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WREN_SPARQL_BIG_FRAMES 1
#endif
#endif
#if defined(WREN_SPARQL_BIG_FRAMES) || !defined(NDEBUG)
inline constexpr std::size_t query_stack_bytes = std::size_t{256} << 20;
#else
inline constexpr std::size_t query_stack_bytes = std::size_t{32} << 20;
#endif

// Errors are ErrorCode::Syntax, "line L, column C: ..." like the parser's,
// or ErrorCode::Limit for a query nested too deeply.
util::Result<Query> build_algebra(const SyntaxQuery& syntax);

// Parse and translate in one step: the usual entry point. Reading and
// translating count against the options' budgets and stop flag.
util::Result<Query> parse_query(std::string_view text, const ParseOptions& options = {});

class PrepareBudget;  // sparql_prepare_internal.h
// The same, taking the syntax apart (no copy of its expressions) and
// counting against a preparation's budget that goes on after.
util::Result<Query> build_algebra(SyntaxQuery syntax, PrepareBudget& budget);
util::Result<Query> parse_query(std::string_view text, const ParseOptions& options, PrepareBudget& budget);

// The variables an expression reads outside of aggregates and EXISTS
// patterns, each once, in order of first appearance, after those already
// in `out`.
void expression_variables(const Expr& e, std::vector<std::string>& out);

// Calls f on each term an operator holds in a node's place: its triples'
// subjects, predicates and objects, a path's ends and a GRAPH or SERVICE
// name (those an operator does not use are empty, no variable).
template <class F>
void for_each_node_term(const Op& op, F&& f) {
  for (const PatternTriple& t : op.triples) {
    f(t.subject);
    f(t.predicate);
    f(t.object);
  }
  f(op.subject);
  f(op.object);
  f(op.name);
}

// Whether a condition holds an EXISTS or NOT EXISTS.
bool holds_pattern(const Expr& e);

// Whether a condition's value on a row depends on nothing but the values of
// the variables it names: no EXISTS (its pattern sees the whole row), no
// aggregate, no function that gives a new value at each call (RAND, BNODE,
// UUID, STRUUID). Only such a condition may be tested elsewhere than where
// it is written.
bool reads_only_its_row(const Expr& e);

// The same, with EXISTS and NOT EXISTS allowed: the value then also depends
// on the row's values of the variables their patterns name.
bool reads_only_its_row_and_patterns(const Expr& e);

}  // namespace wren::sparql
