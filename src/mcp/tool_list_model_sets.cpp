#include <algorithm>
#include <string>
#include <system_error>

#include "mcp/discovery.h"
#include "mcp/tools_internal.h"
#include "util/text.h"

namespace wren::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSetsShown = 100;
constexpr std::uint64_t kDefaultDepth = 6;

}  // namespace

ToolOutcome run_list_model_sets(Session& session, const nlohmann::json& args) {
  const auto root = text_arg(args, "root");
  const fs::path dir = resolve_model_path(session, root ? std::optional<std::string_view>(*root) : std::nullopt);
  std::error_code ec;
  if (names_nothing(dir) || !fs::is_directory(dir, ec)) return ToolOutcome::err(display_path(dir) + " is not a directory");
  const std::uint64_t depth = count_arg(args, "depth").value_or(kDefaultDepth);

  std::vector<fs::path> sets;
  find_model_sets(dir, depth, sets);
  std::sort(sets.begin(), sets.end(), path_less);
  if (sets.empty()) {
    return ToolOutcome::ok("No CGMES or NC RDF/XML files at or below " + display_relative(session, dir) + " (depth " +
                           std::to_string(depth) + ").");
  }
  std::string out = std::to_string(sets.size()) + " model set(s) below " + display_relative(session, dir) + ":\n";
  const std::size_t shown = std::min(sets.size(), kMaxSetsShown);
  for (std::size_t i = 0; i < shown; ++i) {
    out += "\n" + display_relative(session, sets[i]) + "/\n";
    for (const fs::path& file : model_set_files(sets[i])) {
      out += "  " + read_model_headers(file_name_text(file), file) + "\n";
    }
  }
  more_not_shown(out, shown, sets.size(), "; narrow `root`");
  return ToolOutcome::ok(std::move(out));
}

}  // namespace wren::mcp
