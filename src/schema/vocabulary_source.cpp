/*
 * Decides once per process whether each family's vocabulary comes from RDFS files in the
 * configured directories or from the compiled tables, and builds the type registry from the
 * result. type_registry asks family_schema for both families, which takes the directory list from
 * rdfs_dirs and leaves the choice to choose_family_schema. A failed load falls back to the
 * compiled table with a warning. Settings must be handed to use_vocabulary_settings before the
 * first call of rdfs_dirs or type_registry, because both keep their first result.
 */
#include "schema/vocabulary_source.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "model/compiled_vocabularies.h"
#include "schema/vocabulary_import.h"
#include "util/text.h"

namespace wren::schema {

namespace {

// The first "*" splits the pattern; without one, the whole pattern is only a required beginning.
// The length test keeps head and tail from sharing characters: "aba" does not match "ab*ba",
// though it starts with "ab" and ends with "ba".
bool matches_head_tail(std::string_view name, std::string_view file_pattern) {
  std::size_t star = file_pattern.find('*');
  std::string_view head = star == std::string_view::npos ? file_pattern : file_pattern.substr(0, star);
  std::string_view tail = star == std::string_view::npos ? std::string_view() : file_pattern.substr(star + 1);
  return name.size() >= head.size() + tail.size() && name.starts_with(head) && name.ends_with(tail);
}

void write_line(std::FILE* out, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

// Says which entries named like the family's vocabulary files are passed over
// as special files (a FIFO, a link to a device); the loader skips them.
void warn_irregular_entries(const std::string& directory, std::string_view pattern, std::FILE* warn) {
  std::error_code ec;
  std::filesystem::directory_iterator it(directory, ec);
  if (ec) return;
  std::vector<std::filesystem::path> skipped;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!matches_head_tail(util::to_utf8_lossy(it->path().filename().string()), pattern)) continue;
    std::error_code sec;
    // status follows links, so a link to a device is judged by its target.
    const std::filesystem::file_status st = std::filesystem::status(it->path(), sec);
    if (sec) continue;
    if (std::filesystem::is_fifo(st) || std::filesystem::is_character_file(st) ||
        std::filesystem::is_block_file(st) || std::filesystem::is_socket(st)) {
      skipped.push_back(it->path());
    }
  }
  std::sort(skipped.begin(), skipped.end());
  for (const auto& path : skipped) {
    write_line(warn, "warning: skipping " + util::to_utf8_lossy(path.string()) + ": not a regular file\n");
  }
}

}  // namespace

// A ";" separates entries unless it stands between double quotes, and the quotes themselves are
// dropped: "a;b";c gives a;b and c. Empty entries are kept.
std::vector<std::string> split_search_path(std::string_view value) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (char c : value) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next entry is
      // collected.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // The last entry has no separator after it. Pushing it unconditionally means the result holds at
  // least one entry.
  out.push_back(std::move(current));
  return out;
}

// Null covers both an unreadable directory and one without a matching name. Only names are
// compared; no file is opened here.
const SchemaFamily* dir_has_family_rdfs(const std::string& directory) {
  std::error_code ec;
  std::filesystem::directory_iterator it(directory, ec);
  if (ec) return nullptr;
  std::vector<std::string> names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    names.push_back(util::to_utf8_lossy(it->path().filename().string()));
  }
  // The order matters: a directory with files of both families is reported as CGMES.
  for (const SchemaFamily* family : {&cgmes_family(), &nc_family()}) {
    std::string_view pattern = rdfs_file_pattern(*family);
    for (const std::string& name : names) {
      if (matches_head_tail(name, pattern)) return family;
    }
  }
  return nullptr;
}

// No value at all gives nullopt, which choose_family_schema takes as "use the compiled table".
// Directories that draw a warning stay in the list; they are passed over later because
// dir_has_family_rdfs returns null for them again.
std::optional<std::vector<std::string>> read_rdfs_dirs(const char* value, std::FILE* warn) {
  if (value == nullptr) return std::nullopt;
  std::vector<std::string> dirs = split_search_path(value);
  for (const std::string& dir : dirs) {
    if (dir_has_family_rdfs(dir) == nullptr) {
      write_line(warn, "warning: " + std::string(rdfs_dir_variable) + " lists " + util::to_utf8_lossy(dir) +
                           ", which holds no CGMES or NC RDFS vocabularies; ignoring it\n");
    }
  }
  return dirs;
}

// The first directory reported for this family decides. If its load fails, the compiled vocabulary
// is returned and later directories are not tried.
model::Vocabulary choose_family_schema(const std::optional<std::vector<std::string>>& dirs,
                                       std::string_view family, const model::Vocabulary& compiled,
                                       std::FILE* warn) {
  if (!dirs) return compiled;
  const SchemaFamily* descriptor = family_by_name(family);
  if (descriptor == nullptr || dirs->empty()) return compiled;
  for (const std::string& dir : *dirs) {
    const SchemaFamily* found = dir_has_family_rdfs(dir);
    if (found == nullptr || found->name != family) continue;
    warn_irregular_entries(dir, rdfs_file_pattern(*descriptor), warn);
    util::Result<model::Vocabulary> loaded = load_rdfs_schema(*descriptor, dir);
    if (loaded.ok()) return loaded.value();
    write_line(warn, "warning: " + std::string(rdfs_dir_variable) + " set but the " + std::string(family) +
                         " schema could not be loaded (" + loaded.error().message +
                         "); falling back to the generated class table\n");
    return compiled;
  }
  return compiled;
}

namespace {

// Written by the process entry before its threads begin; only read after.
VocabularySettings handed_settings;
// Set once the settings were read: the tables are built from them once, so
// settings handed later would be quietly ignored.
std::atomic<bool> settings_read{false};

}  // namespace

// A late call aborts the process, even if the settings are unchanged.
void use_vocabulary_settings(VocabularySettings settings) {
  if (settings_read.load()) {
    std::fputs("internal error: vocabulary settings handed after the vocabularies were chosen\n", stderr);
    std::abort();
  }
  handed_settings = std::move(settings);
}

const std::optional<std::vector<std::string>>& rdfs_dirs() {
  static const std::optional<std::vector<std::string>> dirs = [] {
    // Raised before the settings are read, so that a later use_vocabulary_settings call is caught.
    // The function static runs this once, which also keeps the directory warnings from repeating.
    settings_read.store(true);
    return read_rdfs_dirs(handed_settings.rdfs_dir ? handed_settings.rdfs_dir->c_str() : nullptr, stderr);
  }();
  return dirs;
}

model::Vocabulary family_schema(std::string_view family, const model::Vocabulary& compiled) {
  return choose_family_schema(rdfs_dirs(), family, compiled, stderr);
}

// The first call does all the loading and later calls return the same object. Each family is
// chosen separately, so one may come from files and the other from its compiled table.
const model::TypeRegistry& type_registry() {
  static const model::TypeRegistry registry = [] {
    model::Vocabulary cgmes = family_schema("cgmes", model::compiled_cgmes_vocabulary());
    model::Vocabulary nc = family_schema("nc", model::compiled_nc_vocabulary());
    return model::build_type_registry(cgmes, nc);
  }();
  return registry;
}

}  // namespace wren::schema
