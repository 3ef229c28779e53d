/*
 * Turns query text into a running query. The run_query forms all end in the run_query_with that
 * takes a prefix list, which fixes the start time, binds prefixes, prepares the text and starts
 * execution, returning a SparqlError at the first step that fails. The last two functions give
 * such work a stack of rdf::query_stack_bytes.
 */
#include "sparql/query.h"

#include <chrono>
#include <utility>

#include "rdf/algebra_build.h"
#include "rdf/sparql_optimize.h"
#include "rdf/sparql_parser.h"
#include "util/stack_thread.h"

namespace wren::sparql {

SparqlResult<QueryResults> run_query_with(const GraphStore& graph, std::string_view text, const PrefixList* prefixes,
                                          const rdf::ExecuteOptions& given) {
  // The budgets count from here: reading and translating the text spend
  // from the same time as the run.
  rdf::ExecuteOptions run_options = given;
  // A start the caller already set is kept, so time spent before this call counts against the
  // budget too.
  if (!run_options.started) run_options.started = std::chrono::steady_clock::now();
  rdf::ParseOptions options;
  options.memory_budget = run_options.memory_budget;
  options.time_budget = run_options.time_budget;
  options.started = *run_options.started;
  options.stop = run_options.stop;
  if (prefixes != nullptr) {
    for (const auto& [prefix, iri] : *prefixes) {
      if (util::Status s = rdf::bind_prefix(options, prefix, iri); !s.ok()) {
        return SparqlError{SparqlErrorKind::InvalidNamespaceIri, s.take_error()};
      }
    }
  }
  util::Result<rdf::Query> prepared = rdf::prepare_query(text, options);
  if (!prepared.ok()) {
    const util::ErrorCode code = prepared.error().code;
    // Running out of budget or being stopped says nothing about the syntax, so only the other
    // codes become InvalidSparql.
    const bool budget = code == util::ErrorCode::Limit || code == util::ErrorCode::Cancelled;
    return SparqlError{budget ? SparqlErrorKind::Evaluation : SparqlErrorKind::InvalidSparql, prepared.take_error()};
  }
  // Moved to the heap before execute, so that handing the pointer to QueryResults leaves the Query
  // at the address the run reads.
  auto query = std::make_unique<rdf::Query>(std::move(prepared).value());
  util::Result<rdf::QueryRun> run = rdf::execute(*query, graph.store, run_options);
  if (!run.ok()) return SparqlError{SparqlErrorKind::Evaluation, run.take_error()};
  return QueryResults{std::move(query), std::move(run).value()};
}

SparqlResult<QueryResults> run_query_with(const GraphStore& graph, std::string_view text, bool prefixes,
                                          const rdf::ExecuteOptions& options) {
  // A null list skips the binding loop altogether.
  return run_query_with(graph, text, prefixes ? &standard_prefixes() : nullptr, options);
}

SparqlResult<QueryResults> run_query(const GraphStore& graph, std::string_view text,
                                     const rdf::ExecuteOptions& options) {
  return run_query_with(graph, text, true, options);
}

bool run_on_query_stack(const std::function<void()>& work) {
  return util::run_with_stack(rdf::query_stack_bytes, work);
}

std::unique_ptr<util::StackWorker> make_query_thread() {
  return std::make_unique<util::StackWorker>(rdf::query_stack_bytes);
}

}  // namespace wren::sparql
