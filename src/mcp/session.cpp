/*
 * Starts a session on its workspace and pairs the two byte limits its answers keep to.
 */
#include "mcp/session.h"

namespace wren::mcp {

Session new_session(std::filesystem::path workspace) {
  Session s;
  s.workspace = workspace::new_workspace(std::move(workspace));
  return s;
}

AnswerBudget answer_budget(const Session& session) { return {session.text_budget, session.settings.response_budget}; }

}  // namespace wren::mcp
