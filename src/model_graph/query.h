#pragma once
// One SPARQL 1.1 query over a model set's graph, with the CGMES prefixes
// predeclared. Solutions and triples are produced while the caller reads
// them; an error met while reading is the evaluator's own, not a SparqlError.

#include <functional>
#include <memory>
#include <string_view>

#include "sparql/algebra.h"
#include "sparql/sparql_eval.h"
#include "model_graph/error.h"
#include "model_graph/graph.h"
#include "model_graph/iri.h"
#include "util/stack_thread.h"

namespace wren::model_graph {

// A running query. The run reads the prepared query, which therefore stays
// in place (behind the pointer) for as long as the run lives; the graph it
// ran on must outlive both.
struct QueryResults {
  std::unique_ptr<sparql::Query> query;
  sparql::QueryRun run;
};

// run_query_with, prefixes on.
SparqlResult<QueryResults> run_query(const GraphStore& graph, std::string_view text,
                                     const sparql::ExecuteOptions& options = {});

// Binds the predeclared prefixes when asked (InvalidNamespaceIri on the first
// that fails), parses the text exactly as given (InvalidSparql) and starts
// the run over the graph's store (Evaluation). The options' budgets and stop
// flag hold for the whole run, reading and translating the text included; a
// text past a budget, nested too deeply or stopped while it is read fails as
// Evaluation too, since the query itself may be valid. Deep queries recurse
// deeply: call this, read the results and drop them on a thread with
// sparql::query_stack_bytes of stack (run_on_query_stack).
SparqlResult<QueryResults> run_query_with(const GraphStore& graph, std::string_view text, bool prefixes,
                                          const sparql::ExecuteOptions& options = {});
// The same with the prefixes of the given list.
SparqlResult<QueryResults> run_query_with(const GraphStore& graph, std::string_view text, const PrefixList* prefixes,
                                          const sparql::ExecuteOptions& options = {});

// Runs `work` on a new thread whose stack holds the deepest query the parser
// lets through, whatever stack this thread has; exceptions come back here.
// False, without running it, when no such thread can be started.
[[nodiscard]] bool run_on_query_stack(const std::function<void()>& work);
// Such a thread kept for many queries, one at a time (util::StackWorker):
// its memory stays warm between them.
std::unique_ptr<util::StackWorker> make_query_thread();

}  // namespace wren::model_graph
