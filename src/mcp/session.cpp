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

fs::path resolve_model_path(const Session& session, std::optional<std::string_view> argument) {
  const std::string_view text = argument ? util::trim_unicode(*argument) : std::string_view{};
  if (text.empty()) return session.workspace;
  fs::path arg{std::string(text)};
  fs::path joined = arg.is_absolute() ? arg : session.workspace / arg;
  std::error_code ec;
  fs::path canonical = fs::canonical(joined, ec);
  return ec ? joined : canonical;
}

namespace {

// The display form of a path; bytes that are not UTF-8 become U+FFFD.
std::string display_form(const fs::path& p) {
  const std::string raw = p.string();
  if (util::is_valid_utf8(raw)) return raw;
  std::string out;
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t len = 1;
    for (std::size_t k = 4; k >= 1; --k) {
      if (i + k <= raw.size() && util::is_valid_utf8(std::string_view(raw).substr(i, k))) {
        len = k;
        break;
      }
    }
    const std::string_view piece = std::string_view(raw).substr(i, len);
    if (util::is_valid_utf8(piece)) {
      out.append(piece);
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string display_relative(const Session& session, const fs::path& path) {
  auto w = session.workspace.begin();
  auto p = path.begin();
  for (; w != session.workspace.end(); ++w, ++p) {
    if (p == path.end() || *w != *p) return display_form(path);
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  if (rest.empty()) return ".";
  return display_form(rest);
}

}  // namespace wren::mcp
