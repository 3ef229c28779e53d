/*
 * Turns argument text into JSON and runs the named tool on the caller's session.
 */
#include "tool_call_support.h"

#include <nlohmann/json.hpp>

#include "mcp/json_line.h"
#include "mcp/tools.h"

namespace wren::mcp::testing {

ToolOutcome call_tool_text(Session& session, std::string_view name, std::string_view arguments) {
  // The text must parse, as value() supplies no fallback.
  return call_tool(session, name, parse_json_line(arguments).value());
}

}  // namespace wren::mcp::testing
