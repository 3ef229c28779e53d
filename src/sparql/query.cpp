#include "sparql/query.h"

#include <utility>

#include "rdf/sparql_optimize.h"
#include "rdf/sparql_parser.h"

namespace wren::sparql {

SparqlResult<QueryResults> run_query_with(const GraphStore& graph, std::string_view text, const PrefixList* prefixes) {
  rdf::ParseOptions options;
  if (prefixes != nullptr) {
    for (const auto& [prefix, iri] : *prefixes) {
      if (Status s = rdf::bind_prefix(options, prefix, iri); !s.ok()) {
        return SparqlError{SparqlErrorKind::InvalidNamespaceIri, s.take_error()};
      }
    }
  }
  Result<rdf::Query> prepared = rdf::prepare_query(text, options);
  if (!prepared.ok()) return SparqlError{SparqlErrorKind::InvalidSparql, prepared.take_error()};
  auto query = std::make_unique<rdf::Query>(std::move(prepared).value());
  Result<rdf::QueryRun> run = rdf::execute(*query, graph.store);
  if (!run.ok()) return SparqlError{SparqlErrorKind::Evaluation, run.take_error()};
  return QueryResults{std::move(query), std::move(run).value()};
}

SparqlResult<QueryResults> run_query_with(const GraphStore& graph, std::string_view text, bool prefixes) {
  return run_query_with(graph, text, prefixes ? &standard_prefixes() : nullptr);
}

SparqlResult<QueryResults> run_query(const GraphStore& graph, std::string_view text) {
  return run_query_with(graph, text, true);
}

}  // namespace wren::sparql
