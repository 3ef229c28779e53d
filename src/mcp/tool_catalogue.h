#pragma once
// The tool table: one row per tool, from which `tools/list` answers and
// `call_tool` picks the handler. A tool is added by adding its row.

#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "mcp/session.h"
#include "mcp/tool_frame.h"

namespace wren::mcp {

struct ToolRow {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  ToolDefaults defaults;  // read by both the schema and the handler
  nlohmann::json (*input_schema)(const ToolDefaults& defaults);  // the argument schema, built when listed
  ToolOutcome (*handler)(Session& session, const nlohmann::json& args, const ToolDefaults& defaults);
};

// Every tool, in the order `tools/list` gives them.
std::span<const ToolRow> tool_table();

// The row of the tool with exactly this name, or null.
const ToolRow* find_tool(std::string_view name);

// The catalogue array answered to `tools/list`, built afresh on every call.
nlohmann::json tool_list();

// The `limit` property schema with the tool's default.
nlohmann::json limit_property(std::uint64_t default_limit);

// The defaults of the tool with exactly this name; there must be one.
const ToolDefaults& tool_defaults(std::string_view name);

}  // namespace wren::mcp
