#pragma once
// One SPARQL 1.1 query over a model set's graph, with the CGMES prefixes
// predeclared. Solutions and triples are produced while the caller reads
// them; an error met while reading is the evaluator's own, not a SparqlError.

#include <memory>
#include <string_view>

#include "rdf/algebra.h"
#include "rdf/sparql_eval.h"
#include "sparql/error.h"
#include "sparql/graph.h"
#include "sparql/iri.h"

namespace wren::sparql {

// A running query. The run reads the prepared query, which therefore stays
// in place (behind the pointer) for as long as the run lives; the graph it
// ran on must outlive both.
struct QueryResults {
  std::unique_ptr<rdf::Query> query;
  rdf::QueryRun run;
};

// run_query_with, prefixes on.
SparqlResult<QueryResults> run_query(const GraphStore& graph, std::string_view text,
                                     const rdf::ExecuteOptions& options = {});

// Binds the predeclared prefixes when asked (InvalidNamespaceIri on the first
// that fails), parses the text exactly as given (InvalidSparql) and starts
// the run over the graph's store (Evaluation). The options' budgets and stop
// flag hold for the whole run; a text too big for the memory budget fails as
// Evaluation too, since the query itself may be valid.
SparqlResult<QueryResults> run_query_with(const GraphStore& graph, std::string_view text, bool prefixes,
                                          const rdf::ExecuteOptions& options = {});
// The same with the prefixes of the given list.
SparqlResult<QueryResults> run_query_with(const GraphStore& graph, std::string_view text, const PrefixList* prefixes,
                                          const rdf::ExecuteOptions& options = {});

}  // namespace wren::sparql
