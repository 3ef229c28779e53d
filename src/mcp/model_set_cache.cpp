/*
 * Turns a path argument into a decoded model set kept in the session, and decodes again only when
 * the files on disk no longer match the ones decoded before. open_model_set lists the files,
 * stamps them and compares both lists with the cached entry before it turns to the decoder.
 * model_set_graph adds the RDF graph to that same entry, so replacing the entry drops its graph
 * too. Failures come back as text in the variant.
 */
#include "mcp/model_set_cache.h"

#include <algorithm>
#include <system_error>

#include "mcp/discovery.h"
#include "mcp/session.h"
#include "model/decode.h"
#include "schema/vocabulary_source.h"
#include "util/text.h"

namespace wren::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSuggestDepth = 4;
constexpr std::size_t kMaxSuggested = 20;

std::string no_files_message(const Session& session, const fs::path& path) {
  std::string out = display_relative(session, path) + " holds no CGMES or NC RDF/XML file.";
  std::vector<fs::path> below;
  find_model_sets(path, kSuggestDepth, below);
  // Sorted before the cut, so the 20 shown are the first in path order; with 23 found, the last
  // line says 3 more.
  std::sort(below.begin(), below.end(), path_less);
  if (!below.empty()) {
    out += " Model sets below it:";
    for (std::size_t i = 0; i < below.size() && i < kMaxSuggested; ++i) out += "\n  " + display_relative(session, below[i]);
    if (below.size() > kMaxSuggested) {
      out += "\n  \u2026 and " + std::to_string(below.size() - kMaxSuggested) + " more (list_model_sets)";
    }
  }
  return out;
}

}  // namespace

std::string file_display_name(const ModelSetEntry& entry, const fs::path& file) {
  auto e = entry.path.begin();
  auto f = file.begin();
  // Compares whole path components, so `/ws/ab` does not count as below `/ws/a`; for the entry
  // `/ws/a`, the file `/ws/a/sub/x.xml` shows as `sub/x.xml`.
  for (; e != entry.path.end() && f != file.end() && *e == *f; ++e, ++f) {
  }
  if (e == entry.path.end()) {
    fs::path rest;
    for (; f != file.end(); ++f) rest /= *f;
    // Nothing is left when the entry's path is the file itself; its file name is shown then.
    if (!rest.empty()) return display_path(rest);
  }
  if (file.has_filename()) return display_path(file.filename());
  return display_path(file);
}

std::vector<FileStamp> file_stamps(const std::vector<fs::path>& files) {
  std::vector<FileStamp> out;
  out.reserve(files.size());
  for (const fs::path& f : files) {
    std::error_code ec;
    const auto t = fs::last_write_time(f, ec);
    out.push_back(ec ? FileStamp{} : FileStamp{t});
  }
  return out;
}

std::variant<ModelSetEntry*, std::string> open_model_set(Session& session, std::optional<std::string_view> argument) {
  const fs::path path = resolve_model_path(session, argument);
  std::error_code ec;
  std::vector<fs::path> files;
  if (fs::is_regular_file(path, ec)) {
    files.push_back(path);
  } else if (!fs::is_directory(path, ec)) {
    return display_path(path) + " does not exist (paths are relative to " + display_path(session.workspace) + ")";
  } else {
    files = model_set_files(path);
    if (files.empty()) return no_files_message(session, path);
  }
  // Stamped before decoding: a file rewritten meanwhile differs from its stored stamp at the next
  // call, and the set is decoded again.
  std::vector<FileStamp> stamps = file_stamps(files);

  auto it = session.model_sets.find(path);
  if (it != session.model_sets.end() && it->second.files == files && it->second.stamps == stamps) return &it->second;

  std::vector<std::string> names;
  names.reserve(files.size());
  for (const fs::path& f : files) names.push_back(f.string());
  auto decoded = model::decode_model_set(names, schema::type_registry());
  if (!decoded.ok()) return "decoding " + display_path(path) + ": " + decoded.error().message;
  // Validations and graph start empty, so assigning this entry over an old one discards the
  // results computed from the earlier model.
  ModelSetEntry entry{path, std::move(files), std::move(stamps), std::move(decoded).value()};
  auto [slot, inserted] = session.model_sets.insert_or_assign(path, std::move(entry));
  (void)inserted;
  return &slot->second;
}

std::variant<sparql::GraphStore*, std::string> model_set_graph(ModelSetEntry& entry) {
  if (!entry.graph) {
    sparql::SparqlResult<sparql::GraphStore> built = sparql::build_store(entry.model);
    if (!built.ok()) return "building the RDF graph: " + sparql::error_text(built.error());
    entry.graph = std::make_unique<sparql::GraphStore>(std::move(built).value());
  }
  return entry.graph.get();
}

}  // namespace wren::mcp
