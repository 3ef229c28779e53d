#pragma once
// A value or an error, for results that cross a module boundary. No exception
// leaves a module; bad input comes back as an Error.

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace wren::util {

// One flat set of error kinds shared by every layer.
enum class ErrorCode : std::uint8_t {
  Io,           // a file or stream could not be read or written
  Encoding,     // bytes that are not valid in the declared encoding
  Syntax,       // input that breaks its grammar (XML, JSON, Turtle, SPARQL, ...)
  Invalid,      // well-formed input that breaks a rule of its format
  Limit,        // input that exceeds a fixed limit (nesting depth, size)
  NotFound,     // a named thing does not exist
  Unsupported,  // a feature this system does not offer
  Internal,     // a broken invariant reported instead of asserted
  Cancelled,    // the requester stopped the work before it finished
};

// Where in an input an error was found; zero means unknown.
struct Position {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t offset = 0;
};

struct Error {
  ErrorCode code = ErrorCode::Invalid;
  std::string message;
  Position where{};
};

// E is Error everywhere but where a layer needs more than a code and a
// message to say what failed (the SPARQL bridge's step and cause).
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok() && "value() of an error result");
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok() && "value() of an error result");
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok() && "value() of an error result");
    return std::get<0>(std::move(v_));
  }
  const E& error() const {
    assert(!ok() && "error() of a value result");
    return std::get<1>(v_);
  }
  E&& take_error() {
    assert(!ok() && "take_error() of a value result");
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, E> v_;
};

// For operations that give nothing but may fail.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Status(Unit{}); }

inline Error make_error(ErrorCode code, std::string message, Position where = {}) {
  return Error{code, std::move(message), where};
}

}  // namespace wren::util
