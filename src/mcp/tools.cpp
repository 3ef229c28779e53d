#include "mcp/tools.h"

#include "mcp/tool_catalogue.h"
#include "util/text.h"
#include "util/utf8.h"

namespace wren::mcp {

using json = nlohmann::json;

ToolOutcome call_tool(Session& session, std::string_view name, const json& arguments) {
  const ToolRow* tool = find_tool(name);
  if (tool == nullptr) return ToolOutcome::unknown_tool();
  ToolOutcome outcome = tool->handler(session, arguments, tool->defaults);
  if (outcome.kind == ToolOutcome::Kind::Ok || outcome.kind == ToolOutcome::Kind::Err) {
    // Sent as measured: the writer would otherwise replace stray bytes its own way.
    if (!util::utf8::is_valid(outcome.text)) outcome.text = util::to_utf8_lossy(outcome.text);
    // Listings cut themselves at a row; this catches every other text.
    outcome.text = fit_answer(std::move(outcome.text), answer_budget(session));
  }
  return outcome;
}

}  // namespace wren::mcp
