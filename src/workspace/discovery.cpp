/*
 * Finds the directories that hold model files, and words paths, sizes and file heads for display.
 * The recursive search lists a directory once, has list_model_set_files pick the model files from
 * that listing, then descends into the subdirectories among the same entries. Callers without a
 * Workspace get a temporary one, so nothing probed is kept for the next call.
 */
#include "workspace/discovery.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <system_error>

#include "workspace/dir_entries.h"
#include "util/ascii_case.h"
#include "util/text.h"
#include "validation/profile_table.h"
#include "workspace/workspace.h"

namespace wren::workspace {

namespace fs = std::filesystem;

bool has_xml_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  // Only the last extension counts: "grid.v2.XML" passes, "grid.xml.zip" does not.
  return util::ascii_iequals(std::string_view(name).substr(dot + 1), "xml");
}

std::optional<std::string> read_file_start(const fs::path& path, std::size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string bytes(n, '\0');
  std::size_t got = 0;
  // fread may return less than asked, so reading goes on until n bytes are in or a read gives
  // nothing, which means end of file or an error.
  while (got < n) {
    const std::size_t r = std::fread(bytes.data() + got, 1, n - got, f);
    if (r == 0) break;
    got += r;
  }
  // Asked before fclose, after which the stream may no longer be used.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

// Comparing by component puts "a/b" before "a-b", since "a" is a leading part of "a-b"; as whole
// strings '-' would sort before '/'.
bool path_less(const fs::path& a, const fs::path& b) {
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    const std::string ca = ia->string(), cb = ib->string();
    if (ca != cb) return ca < cb;
  }
  // Equal paths give false, as the strict ordering std::sort needs.
  return ia == a.end() && ib != b.end();
}

std::vector<fs::path> model_set_files(const fs::path& directory) {
  Workspace workspace;
  return list_model_set_files(workspace, directory).files;
}

void find_model_sets(Workspace& workspace, const fs::path& directory, std::uint64_t depth, std::vector<FoundSet>& out) {
  util::Result<std::vector<fs::path>> entries = directory_entries(directory);
  if (!entries.ok()) {
    // A directory that cannot be listed loses its probe record and is passed over; the search goes
    // on with its siblings.
    workspace.probed_files.erase(directory.native());
    return;
  }
  // One listing gives both the files and the subdirectories.
  const std::vector<fs::path>& listed = entries.value();
  ListedFiles files = list_model_set_files(workspace, directory, listed);
  if (!files.files.empty()) out.push_back(FoundSet{directory, std::move(files)});
  // The directory's own files are already taken here, so depth 0 covers this directory alone and
  // depth 1 adds its direct subdirectories.
  if (depth == 0) return;
  for (const fs::path& entry : listed) {
    const std::string name = file_name_text(entry);
    // Applies to entries, not to the starting directory, which is searched whatever its name.
    // Testing names first also saves a status call.
    if (name.empty() || name.front() == '.' || name == "target" || name == "node_modules") continue;
    std::error_code sec;
    // The entry's own type: a link to a directory is never followed.
    const fs::file_status st = fs::symlink_status(entry, sec);
    if (sec || st.type() != fs::file_type::directory) continue;
    find_model_sets(workspace, entry, depth - 1, out);
  }
}

void find_model_sets(const fs::path& directory, std::uint64_t depth, std::vector<fs::path>& out) {
  Workspace workspace;
  std::vector<FoundSet> found;
  find_model_sets(workspace, directory, depth, found);
  for (FoundSet& f : found) out.push_back(std::move(f.directory));
}

std::string size_text(std::uint64_t size) {
  // Rounds up in whole numbers: 1 byte gives 1 kB, 1025 give 2 kB, 0 gives 0 kB. The largest size
  // here gives 1024 kB, and one byte more reads "1.0 MB".
  if (size <= 1048575) return std::to_string((size + 1023) / 1024) + " kB";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(size) / 1048576.0);
  return buf;
}

std::string file_name_text(const fs::path& path) { return display_path(path.filename()); }

std::string model_header_line(const std::string& name, const model::FileHead& head) {
  std::vector<std::string_view> keywords;
  const auto& cgmes = validation::cgmes_profile_table();
  const auto& nc = validation::nc_profile_table();
  for (const std::string& candidate : head.profiles) {
    std::string_view kw = cgmes.keyword_of(candidate);
    // The NC table is asked only when the CGMES table does not know the profile; one unknown to
    // both is left out.
    if (kw.empty()) kw = nc.keyword_of(candidate);
    if (kw.empty()) continue;
    // Different profiles may share a keyword, which is then shown once, at its first place.
    if (std::find(keywords.begin(), keywords.end(), kw) == keywords.end()) keywords.push_back(kw);
  }
  std::string line = name;
  if (!keywords.empty()) {
    line += " [";
    for (std::size_t i = 0; i < keywords.size(); ++i) {
      if (i) line += ", ";
      line += keywords[i];
    }
    line += "]";
  }
  line += " (" + size_text(head.bytes) + ")";
  return line;
}

}  // namespace wren::workspace
