// Any bytes as one line of the JSON-RPC loop: an answer or none, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mcp/json_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto parsed = wren::mcp::parse_json_line(line);
  if (parsed.ok()) (void)wren::mcp::write_json(parsed.value());
  return 0;
}
