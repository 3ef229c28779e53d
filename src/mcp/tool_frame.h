#pragma once
// What every tool shares: its outcome, how its arguments are read, and the
// two text operations that shape long output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace wren::mcp {

struct ToolOutcome {
  // Cancelled: the client gave the call up; nothing is answered.
  enum class Kind { Ok, Err, UnknownTool, Cancelled };
  Kind kind = Kind::Ok;
  std::string text;

  static ToolOutcome ok(std::string t) { return {Kind::Ok, std::move(t)}; }
  static ToolOutcome err(std::string t) { return {Kind::Err, std::move(t)}; }
  static ToolOutcome unknown_tool() { return {Kind::UnknownTool, {}}; }
  static ToolOutcome cancelled() { return {Kind::Cancelled, {}}; }
};

// Argument readers. No argument is refused for its JSON type: a value of the
// wrong type reads as if it were absent.

// A JSON string, trimmed of Unicode White_Space; absent when empty.
std::optional<std::string> text_arg(const nlohmann::json& args, std::string_view name);
// A JSON integer written as plain digits that fits 64 bits unsigned.
std::optional<std::uint64_t> count_arg(const nlohmann::json& args, std::string_view name);
// A count with the tool's default; 0 is taken as 1.
std::uint64_t limit_arg(const nlohmann::json& args, std::uint64_t default_limit);
// A JSON boolean; anything else is false.
bool flag_arg(const nlohmann::json& args, std::string_view name);

// The text cut to n characters, with "… ({} characters)" appended when cut.
std::string truncate_chars(std::string_view text, std::size_t n);

// Appends "… {} more not shown{}.\n" when total exceeds shown.
void more_not_shown(std::string& out, std::uint64_t shown, std::uint64_t total, std::string_view hint);

}  // namespace wren::mcp
