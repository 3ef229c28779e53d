#pragma once
// The error type of the SPARQL bridge: which step failed, and the underlying
// error of the store, parser or evaluator that made it fail.

#include <cstdint>
#include <string>

#include "util/result.h"

namespace wren::model_graph {

enum class SparqlErrorKind : std::uint8_t {
  Store,                // building the store: "store error: {}"
  InvalidSparql,        // parsing the query: "invalid SPARQL: {}"
  Evaluation,           // starting the query: "query evaluation failed: {}"
  WriteResults,         // writing results: "could not write results: {}" (nothing raises it yet)
  InvalidNamespaceIri,  // binding a predeclared prefix: "invalid namespace IRI: {}"
};

struct SparqlError {
  SparqlErrorKind kind = SparqlErrorKind::Store;
  util::Error cause;
};

// The kind's text followed directly by the cause's message.
std::string error_text(const SparqlError& error);

// A value, or the error of the step that failed.
template <class T>
using SparqlResult = util::Result<T, SparqlError>;

}  // namespace wren::model_graph
