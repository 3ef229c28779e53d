#pragma once
// The strict reader for one JSON text per line. Its fault descriptions and
// positions are part of the protocol's error messages, so it is our own.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace wren::mcp {

// Deepest nesting of arrays and objects accepted.
inline constexpr int kJsonMaxDepth = 127;

// Parses exactly one JSON text. Space, tab, line feed and carriage return may
// surround it. The error message is "{description} at line {l} column {c}".
Result<nlohmann::json> parse_json_line(std::string_view line);

// Serialises compactly: members in byte order, only '"', '\\' and control
// characters escaped, everything else written as UTF-8.
std::string write_json(const nlohmann::json& value);

}  // namespace wren::mcp
