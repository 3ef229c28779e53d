#pragma once
// A tool call with its arguments as JSON text, read as the server reads a
// request line. Built in tool_call_support.cpp, so that the tests calling
// tools this way need not compile the JSON library.

#include <filesystem>
#include <string_view>

#include "mcp/session.h"
#include "mcp/tool_frame.h"

namespace wren::mcp::testing {

ToolOutcome call_tool_text(Session& session, std::string_view name, std::string_view arguments);

}  // namespace wren::mcp::testing
