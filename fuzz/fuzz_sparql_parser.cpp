// Any byte string either parses as a SPARQL query or gives a positioned
// syntax error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rdf/algebra_build.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  wren::rdf::ParseOptions options;
  options.prefixes = {{"ex", "http://example.org/"}};
  auto q = wren::rdf::parse_query(text, options);
  if (q.ok()) {
    (void)wren::rdf::to_sse(*q.value().pattern);
  } else if (q.error().code != wren::ErrorCode::Syntax) {
    __builtin_trap();
  }
  return 0;
}
