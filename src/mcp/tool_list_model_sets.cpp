#include "mcp/tools_internal.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "mcp/discovery.h"
#include "mcp/model_set_cache.h"
#include "util/text.h"

namespace wren::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_sets_shown = 100;

}  // namespace

ToolOutcome run_list_model_sets(Session& session, const nlohmann::json& args, const ToolDefaults& defaults) {
  const auto root = text_arg(args, "root");
  const fs::path dir = resolve_model_path(session, root ? std::optional<std::string_view>(*root) : std::nullopt);
  std::error_code ec;
  if (names_nothing(dir) || !fs::is_directory(dir, ec)) return ToolOutcome::err(display_path(dir) + " is not a directory");
  const std::uint64_t depth = count_arg(args, "depth").value_or(defaults.depth);

  std::vector<FoundSet> sets;
  find_model_sets(session, dir, depth, sets);
  std::sort(sets.begin(), sets.end(),
            [](const FoundSet& a, const FoundSet& b) { return path_less(a.directory, b.directory); });
  if (sets.empty()) {
    trim_model_set_cache(session, nullptr);
    return ToolOutcome::ok("No CGMES or NC RDF/XML files at or below " + display_relative(session, dir) + " (depth " +
                           std::to_string(depth) + ").");
  }
  std::string out = std::to_string(sets.size()) + " model set(s) below " + display_relative(session, dir) + ":\n";
  // A set's row is its block: the blank line, its directory and its files.
  RowCut rows(out, answer_budget(session), max_sets_shown, "; narrow `root`");
  std::string row;
  for (const FoundSet& set : sets) {
    if (!rows.open()) break;
    row = "\n" + display_relative(session, set.directory) + "/\n";
    const ListedFiles& listed = set.listed;
    for (std::size_t i = 0; i < listed.files.size(); ++i) {
      row += "  " + model_header_line(file_name_text(listed.files[i]), listed.heads[i]) + "\n";
    }
    rows.add(row);
  }
  rows.finish(sets.size());
  // The directories' records count against the cache's budget.
  trim_model_set_cache(session, nullptr);
  return ToolOutcome::ok(std::move(out));
}

}  // namespace wren::mcp
