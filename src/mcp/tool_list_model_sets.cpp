/*
 * Lists the model sets found at or below a directory, each as a block with its directory and one
 * header line per file. The root is resolved against the workspace and must be an existing
 * directory. The sets found are sorted by path and passed through RowCut, so a long listing ends
 * with a count of the sets left out. Both ways out after the search trim the model set cache.
 */
#include "mcp/tools_internal.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "util/text.h"
#include "workspace/discovery.h"
#include "workspace/model_set_cache.h"

namespace wren::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_sets_shown = 100;

}  // namespace

ToolOutcome run_list_model_sets(Session& session, const nlohmann::json& args, const ToolDefaults& defaults) {
  const auto root = text_arg(args, "root");
  const fs::path dir = workspace::resolve_model_path(session.workspace, root ? std::optional<std::string_view>(*root) : std::nullopt);
  std::error_code ec;
  // The error_code form of is_directory gives false instead of throwing, so an unreadable or
  // missing path ends in the same message.
  if (workspace::names_nothing(dir) || !fs::is_directory(dir, ec)) {
    return ToolOutcome::err(workspace::display_path(dir) + " is not a directory");
  }
  // Unlike `limit`, a depth of 0 is kept as given; only an absent or unusable value takes the
  // default.
  const std::uint64_t depth = count_arg(args, "depth").value_or(defaults.depth);

  std::vector<workspace::FoundSet> sets;
  workspace::find_model_sets(session.workspace, dir, depth, sets);
  std::sort(sets.begin(), sets.end(),
            [](const workspace::FoundSet& a, const workspace::FoundSet& b) { return workspace::path_less(a.directory, b.directory); });
  if (sets.empty()) {
    // The search may have added directory records even when it found no sets, so the cache is
    // trimmed here too.
    workspace::trim_model_set_cache(session.workspace, nullptr);
    return ToolOutcome::ok("No CGMES or NC RDF/XML files at or below " + workspace::display_relative(session.workspace, dir) + " (depth " +
                           std::to_string(depth) + ").");
  }
  std::string out = std::to_string(sets.size()) + " model set(s) below " + workspace::display_relative(session.workspace, dir) + ":\n";
  // A set's row is its block: the blank line, its directory and its files.
  RowCut rows(out, answer_budget(session), max_sets_shown, "; narrow `root`");
  std::string row;
  for (const workspace::FoundSet& set : sets) {
    if (!rows.open()) break;
    row = "\n" + workspace::display_relative(session.workspace, set.directory) + "/\n";
    const workspace::ListedFiles& listed = set.listed;
    // `files` and `heads` run in parallel: the same index must mean the same file in both.
    for (std::size_t i = 0; i < listed.files.size(); ++i) {
      row += "  " + workspace::model_header_line(workspace::file_name_text(listed.files[i]), listed.heads[i]) + "\n";
    }
    // A block is kept or left out as a whole; only a first block too long for the budget is cut
    // inside.
    rows.add(row);
  }
  rows.finish(sets.size());
  // The directories' records count against the cache's budget.
  workspace::trim_model_set_cache(session.workspace, nullptr);
  return ToolOutcome::ok(std::move(out));
}

}  // namespace wren::mcp
