#include "sparql/query.h"

#include <utility>

#include "rdf/sparql_optimize.h"
#include "rdf/sparql_parser.h"

namespace wren::sparql {

SparqlResult<QueryResults> run_query_with(const GraphStore& graph, std::string_view text, const PrefixList* prefixes,
                                          const rdf::ExecuteOptions& run_options) {
  rdf::ParseOptions options;
  options.memory_budget = run_options.memory_budget;
  if (prefixes != nullptr) {
    for (const auto& [prefix, iri] : *prefixes) {
      if (Status s = rdf::bind_prefix(options, prefix, iri); !s.ok()) {
        return SparqlError{SparqlErrorKind::InvalidNamespaceIri, s.take_error()};
      }
    }
  }
  Result<rdf::Query> prepared = rdf::prepare_query(text, options);
  if (!prepared.ok()) {
    const bool budget = prepared.error().code == ErrorCode::Limit;
    return SparqlError{budget ? SparqlErrorKind::Evaluation : SparqlErrorKind::InvalidSparql, prepared.take_error()};
  }
  auto query = std::make_unique<rdf::Query>(std::move(prepared).value());
  Result<rdf::QueryRun> run = rdf::execute(*query, graph.store, run_options);
  if (!run.ok()) return SparqlError{SparqlErrorKind::Evaluation, run.take_error()};
  return QueryResults{std::move(query), std::move(run).value()};
}

SparqlResult<QueryResults> run_query_with(const GraphStore& graph, std::string_view text, bool prefixes,
                                          const rdf::ExecuteOptions& options) {
  return run_query_with(graph, text, prefixes ? &standard_prefixes() : nullptr, options);
}

SparqlResult<QueryResults> run_query(const GraphStore& graph, std::string_view text,
                                     const rdf::ExecuteOptions& options) {
  return run_query_with(graph, text, true, options);
}

}  // namespace wren::sparql
