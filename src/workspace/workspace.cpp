/*
 * Turns tool arguments into resolved paths, and paths into text for display. The root set by
 * new_workspace is the base that relative arguments are joined to and that display_relative strips
 * off again.
 */
#include "workspace/workspace.h"

#include <system_error>

#include "util/text.h"

namespace wren::workspace {

namespace fs = std::filesystem;

Workspace new_workspace(fs::path root) {
  std::error_code ec;
  fs::path canonical = fs::canonical(root, ec);
  Workspace w;
  w.root = ec ? std::move(root) : std::move(canonical);
  return w;
}

fs::path resolve_model_path(const Workspace& workspace, std::optional<std::string_view> argument) {
  const std::string_view text = argument ? util::trim_unicode(*argument) : std::string_view{};
  if (text.empty()) return workspace.root;
  fs::path arg{std::string(text)};
  fs::path joined = arg.is_absolute() ? arg : workspace.root / arg;
  // Must come before fs::canonical: the system call would stop at the NUL and could resolve to a
  // different path that does exist.
  if (names_nothing(joined)) return joined;
  std::error_code ec;
  fs::path canonical = fs::canonical(joined, ec);
  return ec ? joined : canonical;
}

bool names_nothing(const fs::path& path) { return path.native().find('\0') != fs::path::string_type::npos; }

std::string display_path(const fs::path& path) { return util::to_utf8_lossy(path.string()); }

std::string display_relative(const Workspace& workspace, const fs::path& path) {
  auto w = workspace.root.begin();
  auto p = path.begin();
  // Compared by whole components, not characters: with root /data/a, the path /data/ab/x differs
  // at the second name and is shown whole.
  for (; w != workspace.root.end(); ++w, ++p) {
    if (p == path.end() || *w != *p) return display_path(path);
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  if (rest.empty()) return ".";
  return display_path(rest);
}

}  // namespace wren::workspace
