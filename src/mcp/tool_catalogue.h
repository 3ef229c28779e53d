#pragma once
// The tool table: one row per tool, from which `tools/list` answers and
// `call_tool` picks the handler. A tool is added by adding its row.

#include <cstdint>
#include <span>
#include <string>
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
  std::string (*input_schema)(const ToolDefaults& defaults);  // the argument schema, written as JSON
  ToolOutcome (*handler)(Session& session, const nlohmann::json& args, const ToolDefaults& defaults);
};

// Every tool, in the order `tools/list` gives them.
std::span<const ToolRow> tool_table();

// The row of the tool with exactly this name, or null.
const ToolRow* find_tool(std::string_view name);

// The catalogue array answered to `tools/list`, as write_json writes it
// (members in byte order), written once on the first call. It is written as
// text, never built as a tree: a tree whose build runs out of memory
// allocates again while it is destroyed, which ends the process, where
// texts are freed without memory, so a failed build is the request's memory
// error and the next call tries again.
const std::string& tool_list_text();

// The same, read back into a tree.
nlohmann::json tool_list();

// The defaults of the tool with exactly this name; there must be one.
const ToolDefaults& tool_defaults(std::string_view name);

}  // namespace wren::mcp
