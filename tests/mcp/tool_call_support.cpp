#include "tool_call_support.h"

#include <nlohmann/json.hpp>

#include "mcp/json_line.h"
#include "mcp/tools.h"

namespace wren::mcp::testing {

ToolOutcome call_tool_text(Session& session, std::string_view name, std::string_view arguments) {
  return call_tool(session, name, parse_json_line(arguments).value());
}

workspace::FileStamp settled_identity(const std::filesystem::path& path) {
  workspace::FileStamp stamp = workspace::stat_identity(path);
  if (stamp) {
    stamp->write_seconds -= 3600;
    stamp->change_seconds -= 3600;
  }
  return stamp;
}

}  // namespace wren::mcp::testing
