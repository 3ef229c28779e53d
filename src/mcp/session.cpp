#include "mcp/session.h"

#include <system_error>

#include "util/text.h"

namespace wren::mcp {

namespace fs = std::filesystem;

Session new_session(fs::path workspace) {
  std::error_code ec;
  fs::path canonical = fs::canonical(workspace, ec);
  Session s;
  s.workspace = ec ? std::move(workspace) : std::move(canonical);
  return s;
}

AnswerBudget answer_budget(const Session& session) { return {session.text_budget, session.response_budget}; }

fs::path resolve_model_path(const Session& session, std::optional<std::string_view> argument) {
  const std::string_view text = argument ? util::trim_unicode(*argument) : std::string_view{};
  if (text.empty()) return session.workspace;
  fs::path arg{std::string(text)};
  fs::path joined = arg.is_absolute() ? arg : session.workspace / arg;
  if (names_nothing(joined)) return joined;
  std::error_code ec;
  fs::path canonical = fs::canonical(joined, ec);
  return ec ? joined : canonical;
}

bool names_nothing(const fs::path& path) { return path.native().find('\0') != fs::path::string_type::npos; }

std::string display_path(const fs::path& path) { return util::to_utf8_lossy(path.string()); }

std::string display_relative(const Session& session, const fs::path& path) {
  auto w = session.workspace.begin();
  auto p = path.begin();
  for (; w != session.workspace.end(); ++w, ++p) {
    if (p == path.end() || *w != *p) return display_path(path);
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  if (rest.empty()) return ".";
  return display_path(rest);
}

}  // namespace wren::mcp
