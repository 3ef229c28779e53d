#include "mcp/tools.h"

#include "mcp/tool_sparql.h"
#include "mcp/tools_internal.h"
#include "util/text.h"

namespace wren::mcp {

using json = nlohmann::json;

namespace {

ToolOutcome run_tool(Session& session, std::string_view name, const json& arguments) {
  if (name == "list_model_sets") return run_list_model_sets(session, arguments);
  if (name == "summary") return run_summary(session, arguments);
  if (name == "find_objects") return run_find_objects(session, arguments);
  if (name == "get_object") return run_get_object(session, arguments);
  if (name == "validate") return run_validate(session, arguments);
  if (name == "sparql") return run_sparql(session, arguments);
  if (name == "describe_class") return run_describe_class(session, arguments);
  return ToolOutcome::unknown_tool();
}

}  // namespace

ToolOutcome call_tool(Session& session, std::string_view name, const json& arguments) {
  ToolOutcome outcome = run_tool(session, name, arguments);
  if (outcome.kind == ToolOutcome::Kind::Ok || outcome.kind == ToolOutcome::Kind::Err) {
    // Sent as measured: the writer would otherwise replace stray bytes its own way.
    if (!util::is_valid_utf8(outcome.text)) outcome.text = util::to_utf8_lossy(outcome.text);
    // Listings cut themselves at a row; this catches every other text.
    outcome.text = fit_answer(std::move(outcome.text), answer_budget(session));
  }
  return outcome;
}

}  // namespace wren::mcp
