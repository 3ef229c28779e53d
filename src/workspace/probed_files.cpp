#include "workspace/probed_files.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "workspace/dir_entries.h"
#include "workspace/discovery.h"
#include "model/decode.h"
#include "util/text.h"
#include "workspace/workspace.h"

namespace wren::workspace {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t probe_bytes = 8192;

// One read of the file's start gives both verdict and head.
void probe(const fs::path& path, ProbedFile& out) {
  const std::optional<std::string> start = read_file_start(path, model::file_head_bytes);
  if (!start) return;
  out.cim = model::is_cim_file(util::to_utf8_lossy(std::string_view(*start).substr(0, probe_bytes)));
  if (out.cim) out.head = model::file_head_of(*start, out.identity.size);
}

std::uint64_t record_bytes(const std::string& name, const ProbedFile& file) {
  // The map's node and bucket beside the record itself.
  std::uint64_t n = sizeof(ProbedFile) + name.size() + 64;
  for (const std::string& p : file.head.profiles) n += sizeof(std::string) + p.size();
  return n;
}

}  // namespace

ListedFiles list_model_set_files(Workspace& workspace, const fs::path& directory) {
  util::Result<std::vector<fs::path>> entries = directory_entries(directory);
  if (!entries.ok()) {
    workspace.probed_files.erase(directory.native());
    return ListedFiles{};
  }
  return list_model_set_files(workspace, directory, entries.value());
}

ListedFiles list_model_set_files(Workspace& workspace, const fs::path& directory, const std::vector<fs::path>& entries) {
  ProbedDirectory& was = workspace.probed_files[directory.native()];
  ProbedDirectory now;
  now.files.reserve(entries.size());
  now.bytes = directory.native().size() + sizeof(ProbedDirectory);
  struct Found {
    std::string_view name;  // the record's key
    const fs::path* path;
    const ProbedFile* file;
  };
  std::vector<Found> found;
  for (const fs::path& entry : entries) {
    if (!has_xml_extension(entry)) continue;
    // The moment is taken before the identity, the identity before the
    // start is read: a change meanwhile shows at the next listing, by a new
    // identity or as racy.
    const Moment began = workspace.clock();
    const FileStamp identity = workspace.file_identity(entry);
    if (!identity) continue;
    std::string name = entry.filename().native();
    ProbedFile file;
    const auto known = was.files.find(name);
    if (known != was.files.end() && known->second.identity == *identity &&
        !racy(known->second.identity, known->second.probed_at)) {
      file = std::move(known->second);
    } else {
      file.identity = *identity;
      file.probed_at = began;
      probe(entry, file);
    }
    now.bytes += record_bytes(name, file);
    auto [at, inserted] = now.files.emplace(std::move(name), std::move(file));
    (void)inserted;
    if (at->second.cim) found.push_back(Found{at->first, &entry, &at->second});
  }
  // One directory's files: path order is the byte order of their names.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
  ListedFiles out;
  out.files.reserve(found.size());
  out.stamps.reserve(found.size());
  out.heads.reserve(found.size());
  for (const Found& f : found) {
    out.files.push_back(*f.path);
    out.stamps.emplace_back(f.file->identity);
    out.heads.push_back(f.file->head);
  }
  now.last_used = ++workspace.use_clock;
  was = std::move(now);
  return out;
}

}  // namespace wren::workspace
