#pragma once
// What one answer may take: the bound on a response line, and the room it
// leaves a tool's text.

#include <cstdint>

namespace wren::mcp {

// The most bytes one response line takes unless the environment says
// otherwise, its line feed included: common MCP clients drop the whole
// connection on a message past 10 MiB.
inline constexpr std::uint64_t default_response_budget = std::uint64_t{4} << 20;

// What the running tool call's answer may take.
struct AnswerBudget {
  // Bytes of its text as written inside a JSON string (escapes counted).
  std::uint64_t text = default_response_budget;
  // The bound on the whole response line the text budget comes from; named
  // when an answer is cut.
  std::uint64_t response = default_response_budget;
};

}  // namespace wren::mcp
