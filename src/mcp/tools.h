#pragma once
// The one entry through which the message loop runs a tool.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "mcp/session.h"
#include "mcp/tool_frame.h"

namespace wren::mcp {

// Picks the tool by its exact name and runs it; a name no tool has gives
// UnknownTool without reading any argument. The text of an Ok or Err outcome
// is valid UTF-8 and keeps within the session's text budget.
ToolOutcome call_tool(Session& session, std::string_view name, const nlohmann::json& arguments);

}  // namespace wren::mcp
