/*
 * Composes an error's message from a fixed prefix chosen by its kind and the cause's own text.
 */
#include "model_graph/error.h"

namespace wren::model_graph {

std::string error_text(const SparqlError& error) {
  // Stays empty for a value outside the enumerators, leaving the cause's message alone.
  std::string_view prefix;
  switch (error.kind) {
    case SparqlErrorKind::Store: prefix = "store error: "; break;
    case SparqlErrorKind::InvalidSparql: prefix = "invalid SPARQL: "; break;
    case SparqlErrorKind::Evaluation: prefix = "query evaluation failed: "; break;
    case SparqlErrorKind::WriteResults: prefix = "could not write results: "; break;
    case SparqlErrorKind::InvalidNamespaceIri: prefix = "invalid namespace IRI: "; break;
  }
  std::string out(prefix);
  out += error.cause.message;
  return out;
}

}  // namespace wren::model_graph
