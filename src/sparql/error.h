#pragma once
// The error type of the SPARQL bridge: which step failed, and the underlying
// error of the store, parser or evaluator that made it fail.

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "util/result.h"

namespace wren::sparql {

enum class SparqlErrorKind : std::uint8_t {
  Store,                // building the store: "store error: {}"
  InvalidSparql,        // parsing the query: "invalid SPARQL: {}"
  Evaluation,           // starting the query: "query evaluation failed: {}"
  WriteResults,         // writing results: "could not write results: {}" (nothing raises it yet)
  InvalidNamespaceIri,  // binding a predeclared prefix: "invalid namespace IRI: {}"
};

struct SparqlError {
  SparqlErrorKind kind = SparqlErrorKind::Store;
  Error cause;
};

// The kind's text followed directly by the cause's message.
std::string error_text(const SparqlError& error);

template <class T>
class [[nodiscard]] SparqlResult {
 public:
  SparqlResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  SparqlResult(SparqlError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  T& value() & {
    assert(ok() && "value() of an error result");
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok() && "value() of an error result");
    return std::get<0>(std::move(v_));
  }
  const SparqlError& error() const {
    assert(!ok() && "error() of a value result");
    return std::get<1>(v_);
  }

 private:
  std::variant<T, SparqlError> v_;
};

}  // namespace wren::sparql
