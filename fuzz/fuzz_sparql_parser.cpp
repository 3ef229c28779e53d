// Any byte string either parses as a SPARQL query or gives a positioned
// syntax error (or a limit's error: nested too deeply, too big for memory).
// It runs on the query stack, as the server runs it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sparql/algebra_build.h"
#include "util/stack_thread.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  wren::sparql::ParseOptions options;
  options.prefixes = {{"ex", "http://example.org/"}};
  bool ran = wren::util::run_with_stack(wren::sparql::query_stack_bytes, [&] {
    auto q = wren::sparql::parse_query(text, options);
    if (q.ok()) {
      (void)wren::sparql::to_sse(*q.value().pattern);
    } else if (q.error().code != wren::util::ErrorCode::Syntax && q.error().code != wren::util::ErrorCode::Limit) {
      __builtin_trap();
    }
  });
  if (!ran) __builtin_trap();
  return 0;
}
