/*
 * Runs SPARQL text against a built graph and sorts failures into error kinds. The overloads of
 * run_query_with and run_query all end in the one taking a prefix list, which binds prefixes,
 * prepares the text and then executes it under one shared set of limits. The last two functions
 * supply threads with the stack size queries need; run_query_with does not call them itself.
 */
#include "model_graph/query.h"

#include <chrono>
#include <utility>

#include "sparql/algebra_build.h"
#include "sparql/sparql_optimize.h"
#include "sparql/sparql_parser.h"
#include "util/stack_thread.h"

namespace wren::model_graph {

SparqlResult<QueryResults> run_query_with(const GraphStore& graph, std::string_view text, const PrefixList* prefixes,
                                          const sparql::ExecuteOptions& given) {
  // The budgets count from here: reading and translating the text spend
  // from the same time as the run.
  sparql::ExecuteOptions run_options = given;
  // A start time set by the caller is kept, so time already spent before this call counts too.
  if (!run_options.started) run_options.started = std::chrono::steady_clock::now();
  sparql::ParseOptions options;
  options.memory_budget = run_options.memory_budget;
  options.time_budget = run_options.time_budget;
  options.started = *run_options.started;
  options.stop = run_options.stop;
  options.check_interval = run_options.check_interval;
  options.on_check = run_options.on_check;
  if (prefixes != nullptr) {
    for (const auto& [prefix, iri] : *prefixes) {
      // The first prefix that fails to bind ends the call before the text is read.
      if (util::Status s = sparql::bind_prefix(options, prefix, iri); !s.ok()) {
        return SparqlError{SparqlErrorKind::InvalidNamespaceIri, s.take_error()};
      }
    }
  }
  util::Result<sparql::Query> prepared = sparql::prepare_query(text, options);
  if (!prepared.ok()) {
    const util::ErrorCode code = prepared.error().code;
    // Running out of budget or being stopped says nothing about the syntax, so these two codes are
    // not reported as invalid SPARQL.
    const bool budget = code == util::ErrorCode::Limit || code == util::ErrorCode::Cancelled;
    return SparqlError{budget ? SparqlErrorKind::Evaluation : SparqlErrorKind::InvalidSparql, prepared.take_error()};
  }
  // The query goes on the heap before execution refers to it, so its address stays the same when
  // the pointer moves into the result.
  auto query = std::make_unique<sparql::Query>(std::move(prepared).value());
  util::Result<sparql::QueryRun> run = sparql::execute(*query, graph.store, run_options);
  if (!run.ok()) return SparqlError{SparqlErrorKind::Evaluation, run.take_error()};
  return QueryResults{std::move(query), std::move(run).value()};
}

SparqlResult<QueryResults> run_query_with(const GraphStore& graph, std::string_view text, bool prefixes,
                                          const sparql::ExecuteOptions& options) {
  // A null list means no predeclared prefixes at all, not the standard ones.
  return run_query_with(graph, text, prefixes ? &standard_prefixes() : nullptr, options);
}

SparqlResult<QueryResults> run_query(const GraphStore& graph, std::string_view text,
                                     const sparql::ExecuteOptions& options) {
  return run_query_with(graph, text, true, options);
}

bool run_on_query_stack(const std::function<void()>& work) {
  return util::run_with_stack(sparql::query_stack_bytes, work);
}

std::unique_ptr<util::StackWorker> make_query_thread() {
  return std::make_unique<util::StackWorker>(sparql::query_stack_bytes);
}

}  // namespace wren::model_graph
