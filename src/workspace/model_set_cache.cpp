#include "workspace/model_set_cache.h"

#include <algorithm>
#include <cassert>
#include <span>
#include <system_error>

#include <sys/resource.h>
#include <unistd.h>

#include "workspace/discovery.h"
#include "model/read_pipeline.h"
#include "schema/vocabulary_source.h"
#include "util/text.h"
#include "workspace/workspace.h"

namespace wren::workspace {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t suggest_depth = 4;
constexpr std::size_t max_suggested = 20;

std::string no_files_message(Workspace& workspace, const fs::path& path) {
  std::string out = display_relative(workspace, path) + " holds no CGMES or NC RDF/XML file.";
  std::vector<FoundSet> below;
  find_model_sets(workspace, path, suggest_depth, below);
  std::sort(below.begin(), below.end(),
            [](const FoundSet& a, const FoundSet& b) { return path_less(a.directory, b.directory); });
  if (!below.empty()) {
    out += " Model sets below it:";
    for (std::size_t i = 0; i < below.size() && i < max_suggested; ++i) {
      out += "\n  " + display_relative(workspace, below[i].directory);
    }
    if (below.size() > max_suggested) {
      out += "\n  \u2026 and " + std::to_string(below.size() - max_suggested) + " more (list_model_sets)";
    }
  }
  return out;
}

}  // namespace

std::string file_display_name(const ModelSetEntry& entry, const fs::path& file) {
  auto e = entry.path.begin();
  auto f = file.begin();
  for (; e != entry.path.end() && f != file.end() && *e == *f; ++e, ++f) {
  }
  if (e == entry.path.end()) {
    fs::path rest;
    for (; f != file.end(); ++f) rest /= *f;
    if (!rest.empty()) return display_path(rest);
  }
  if (file.has_filename()) return display_path(file.filename());
  return display_path(file);
}

namespace {

// Whether the entry's unsettled files still hold the bytes it was decoded
// from; their identities (read from `began` on) are the entry's. A file whose
// bytes match and whose stamps are no longer racy is trusted by its stamps
// from now on: any write after them would change them.
bool bytes_unchanged(ModelSetEntry& entry, Moment began, const util::StopFlag* stop) {
  for (auto it = entry.unsettled.begin(); it != entry.unsettled.end();) {
    if (!it->digest || model::file_digest(entry.files[it->file], stop) != it->digest) return false;
    const FileStamp& stamp = entry.stamps[it->file];
    it = stamp && !racy(*stamp, began) ? entry.unsettled.erase(it) : it + 1;
  }
  return true;
}

// Whether a file whose identity changed may still hold the bytes its model
// was decoded from, which only those bytes can tell: its size stayed. So it
// is with a file whose mode, owner or access time was set (its change time
// alone moves), and with one whose bytes were written again as they were
// (`touch -m`, a `git checkout`, a `cp` without `-p`, an exporter writing the
// same file anew and renaming it over the old one).
bool may_hold_the_same_bytes(const FileStamp& was, const FileStamp& now) {
  return was && now && was->size == now->size;
}

// Whether the entry's stamps are those read now, or differ only where a
// file may still hold the bytes its model recorded the digest of: those
// files take their new stamps and join the files whose bytes are compared
// with that digest (bytes_unchanged), which then tells whether the entry
// stands. Reading a changed file's bytes costs a fraction of decoding its
// set again (RealGrid after a `touch -m` of one file: a read of that file,
// against the whole set's decode); a file whose bytes did change is read
// that once more before the set is decoded.
bool stamps_hold(ModelSetEntry& entry, const std::vector<FileStamp>& stamps) {
  if (entry.stamps == stamps) return true;
  if (entry.stamps.size() != stamps.size() || !entry.model) return false;
  const std::span<const model::FileHead> heads = entry.model->file_heads();
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    if (entry.stamps[i] == stamps[i]) continue;
    if (!may_hold_the_same_bytes(entry.stamps[i], stamps[i]) || i >= heads.size() || !heads[i].digest) return false;
  }
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    if (entry.stamps[i] == stamps[i]) continue;
    entry.stamps[i] = stamps[i];
    const bool listed = std::any_of(entry.unsettled.begin(), entry.unsettled.end(),
                                    [i](const ModelSetEntry::UnsettledFile& u) { return u.file == i; });
    if (!listed) entry.unsettled.push_back({i, heads[i].digest});
  }
  return true;
}

}  // namespace

util::Result<FoundModelSet> find_model_set(Workspace& workspace, std::optional<std::string_view> argument,
                                           const util::StopFlag* stop) {
  const fs::path path = resolve_model_path(workspace, argument);
  // Before any stamp is read (see racy()).
  const Moment began = workspace.clock();
  std::error_code ec;
  std::vector<fs::path> files;
  std::vector<FileStamp> stamps;
  auto missing = [&] {
    return util::make_error(util::ErrorCode::NotFound, display_path(path) + " does not exist (paths are relative to " +
                                               display_path(workspace.root) + ")");
  };
  if (names_nothing(path)) return missing();
  if (fs::is_regular_file(path, ec)) {
    files.push_back(path);
    stamps = file_stamps(files, workspace.file_identity);
  } else if (!fs::is_directory(path, ec)) {
    return missing();
  } else {
    // Listed with a metadata read a file: a file unchanged since the last
    // listing is not opened to read its header again.
    ListedFiles listed = list_model_set_files(workspace, path);
    if (listed.files.empty()) {
      std::string message = no_files_message(workspace, path);
      trim_model_set_cache(workspace, nullptr);
      return util::make_error(util::ErrorCode::NotFound, std::move(message));
    }
    files = std::move(listed.files);
    stamps = std::move(listed.stamps);
  }

  auto it = workspace.model_sets.find(path);
  if (it != workspace.model_sets.end() && it->second.files == files && stamps_hold(it->second, stamps) &&
      bytes_unchanged(it->second, began, stop)) {
    it->second.last_used = ++workspace.use_clock;
    trim_model_set_cache(workspace, &it->second);
    return FoundModelSet(&it->second);
  }
  return FoundModelSet(ModelSetPlace{path, std::move(files), std::move(stamps), began});
}

ModelSetEntry& store_model_set(Workspace& workspace, ModelSetPlace place, std::shared_ptr<const model::ModelIndex> model) {
  fs::path key = place.path;
  // One head per file, in file order (see model::decode_model_set).
  const std::span<const model::FileHead> heads = model->file_heads();
  assert(heads.size() == place.files.size());
  std::vector<ModelSetEntry::UnsettledFile> unsettled;
  for (std::size_t i = 0; i < place.stamps.size(); ++i) {
    const FileStamp& stamp = place.stamps[i];
    if (stamp && racy(*stamp, place.read_began)) {
      unsettled.push_back({i, i < heads.size() ? heads[i].digest : std::nullopt});
    }
  }
  ModelSetEntry entry{std::move(place.path), std::move(place.files), std::move(place.stamps), std::move(unsettled),
                      std::move(model)};
  entry.last_used = ++workspace.use_clock;
  auto [slot, inserted] = workspace.model_sets.insert_or_assign(std::move(key), std::move(entry));
  (void)inserted;
  trim_model_set_cache(workspace, &slot->second);
  return slot->second;
}

std::string decoding_error_text(const fs::path& path, const util::Error& error) {
  return "decoding " + display_path(path) + ": " + error.message;
}

util::Result<ModelSetEntry*> open_model_set(Workspace& workspace, std::optional<std::string_view> argument,
                                            const util::StopFlag* stop, util::BackgroundDropper* dropper) {
  auto found = find_model_set(workspace, argument, stop);
  if (!found.ok()) return found.take_error();
  if (auto* entry = std::get_if<ModelSetEntry*>(&found.value())) return *entry;
  ModelSetPlace& place = std::get<ModelSetPlace>(found.value());
  auto decoded = model::decode_model_set(place.files, schema::type_registry(), stop, dropper);
  if (!decoded.ok()) return util::make_error(decoded.error().code, decoding_error_text(place.path, decoded.error()));
  return &store_model_set(workspace, std::move(place),
                          std::make_shared<const model::ModelIndex>(std::move(decoded).value()));
}

std::uint64_t default_cache_budget() {
  std::uint64_t memory = 0;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page_size > 0) memory = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
    if (memory == 0 || cap < memory) memory = cap;
  }
  if (memory == 0) memory = std::uint64_t{4} << 30;  // unknown: as if 4 GiB
  return memory / 4;
}

std::uint64_t entry_bytes(const ModelSetEntry& entry) {
  std::uint64_t n = entry.model ? entry.model->storage_bytes() : 0;
  if (entry.graph) n += entry.graph->store.memory_bytes();
  for (const CachedValidation& run : entry.validations) {
    n += run.bytes;
    if (run.model && run.model != entry.model) n += run.model->storage_bytes();
  }
  return n;
}

void trim_model_set_cache(Workspace& workspace, const ModelSetEntry* keep) {
  std::uint64_t total = 0;
  for (const auto& [path, entry] : workspace.model_sets) total += entry_bytes(entry);
  for (const auto& [path, directory] : workspace.probed_files) total += directory.bytes;
  while (total > workspace.cache_budget) {
    auto oldest = workspace.model_sets.end();
    for (auto it = workspace.model_sets.begin(); it != workspace.model_sets.end(); ++it) {
      if (&it->second == keep) continue;
      if (oldest == workspace.model_sets.end() || it->second.last_used < oldest->second.last_used) oldest = it;
    }
    auto oldest_probed = workspace.probed_files.end();
    for (auto it = workspace.probed_files.begin(); it != workspace.probed_files.end(); ++it) {
      if (oldest_probed == workspace.probed_files.end() || it->second.last_used < oldest_probed->second.last_used) {
        oldest_probed = it;
      }
    }
    const bool has_entry = oldest != workspace.model_sets.end();
    const bool has_probed = oldest_probed != workspace.probed_files.end();
    if (!has_entry && !has_probed) return;
    if (has_probed && (!has_entry || oldest_probed->second.last_used < oldest->second.last_used)) {
      total -= oldest_probed->second.bytes;
      workspace.probed_files.erase(oldest_probed);
      continue;
    }
    total -= entry_bytes(oldest->second);
    workspace.model_sets.erase(oldest);
  }
}

util::Result<model_graph::GraphStore*> model_set_graph(ModelSetEntry& entry, const util::StopFlag* stop,
                                                       void (*heap_freed)() noexcept) {
  if (!entry.graph) {
    model_graph::StoreOptions options;
    options.stop = stop;
    options.after_large_batch = heap_freed;
    model_graph::SparqlResult<model_graph::GraphStore> built = model_graph::build_store_with(*entry.model, options);
    if (!built.ok()) return util::make_error(util::ErrorCode::Invalid, "building the RDF graph: " + model_graph::error_text(built.error()));
    entry.graph = std::make_unique<model_graph::GraphStore>(std::move(built).value());
  }
  return entry.graph.get();
}

}  // namespace wren::workspace
