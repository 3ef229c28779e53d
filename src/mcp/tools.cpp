#include "mcp/tools.h"

#include "mcp/tool_sparql.h"
#include "mcp/tools_internal.h"

namespace wren::mcp {

using json = nlohmann::json;

ToolOutcome call_tool(Session& session, std::string_view name, const json& arguments) {
  if (name == "list_model_sets") return run_list_model_sets(session, arguments);
  if (name == "summary") return run_summary(session, arguments);
  if (name == "find_objects") return run_find_objects(session, arguments);
  if (name == "get_object") return run_get_object(session, arguments);
  if (name == "validate") return run_validate(session, arguments);
  if (name == "sparql") return run_sparql(session, arguments);
  if (name == "describe_class") return run_describe_class(session, arguments);
  return ToolOutcome::unknown_tool();
}

}  // namespace wren::mcp
