/*
 * Settles for each family whether its shapes come from a directory on disk or from the compiled-in
 * tables. The free family_shapes passes the handed settings to one static ShapeSource, which picks
 * a directory, loads it and caches the outcome. The table functions keep that outcome in
 * function-local statics, and profile_rules indexes the CGMES rows by key. Settings therefore have
 * to be handed over before the first lookup.
 */
#include "validation/shape_source.h"

#include "schema/vocabulary_source.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <unordered_map>

#include "schema/schema_family.h"
#include "util/text.h"
#include "validation/generated/compiled_shapes.h"

namespace wren::validation {

using util::Result;

namespace fs = std::filesystem;

namespace {

std::string path_text(const fs::path& p) { return util::to_utf8_lossy(p.string()); }

bool directory_exists(const fs::path& p) {
  std::error_code ec;
  // With the error code overload, a path that cannot be examined counts as no directory instead of
  // throwing.
  return fs::is_directory(p, ec);
}

bool regular_file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Written by the process entry before its threads begin; only read after.
ShapeSettings handed_settings;
// Set once the settings were read: each family's shapes are loaded once, so
// settings handed later would be quietly ignored.
std::atomic<bool> settings_read{false};

}  // namespace

void use_shape_settings(ShapeSettings settings) {
  if (settings_read.load()) {
    std::fputs("internal error: shape settings handed after the shapes were loaded\n", stderr);
    std::abort();
  }
  handed_settings = std::move(settings);
}

// The same ';' list rules as GRIDWREN_RDFS_DIR, on every platform.
std::vector<fs::path> split_path_list(std::string_view value) {
  std::vector<fs::path> out;
  for (std::string& entry : schema::split_search_path(value)) out.emplace_back(std::move(entry));
  return out;
}

std::optional<std::string_view> classify_shapes_dir(const fs::path& directory) {
  // Tested first, so a directory with both a "Validation" folder and CGMES files is "nc" and is
  // not found for "cgmes".
  if (directory_exists(directory / "Validation")) return "nc";
  for (const schema::ShapeFileRow& row : schema::cgmes_family().shape_files) {
    // One known file is enough; the rest of the family's files need not be there.
    if (regular_file_exists(directory / (std::string(row.stem) + ".ttl"))) return "cgmes";
  }
  return std::nullopt;
}

std::optional<fs::path> first_dir_of_family(std::span<const fs::path> directories, std::string_view family) {
  for (const fs::path& d : directories) {
    const auto kind = classify_shapes_dir(d);
    // The first match wins: a later directory of the same family is neither merged in nor tried
    // when loading this one fails.
    if (kind && *kind == family) return d;
  }
  return std::nullopt;
}

std::optional<ShapeSet> ShapeSource::family_shapes(std::string_view family,
                                                   std::optional<std::string_view> variable) {
  const util::MutexLock lock(mutex_);
  for (const auto& [name, set] : cache_) {
    // The kept answer may be none, so a failed load is neither tried nor warned about again.
    if (name == family) return set;
  }

  std::optional<fs::path> directory;
  if (variable) {
    const std::vector<fs::path> entries = split_path_list(*variable);
    // The first lookup with a value checks the whole list, whichever family it asks for; later
    // lookups on this source skip the check.
    if (!warned_) {
      warned_ = true;
      for (const fs::path& entry : entries) {
        if (classify_shapes_dir(entry)) continue;
        *warnings_ << "warning: " << shacl_dir_variable << " names " << path_text(entry)
                   << ", which holds no NC or CGMES constraint files; ignoring it\n";
      }
      warnings_->flush();
    }
    directory = first_dir_of_family(entries, family);
  }
  // An unknown family leaves before the cache is touched, so the cache holds at most one entry
  // each for "cgmes" and "nc".
  if (family != "cgmes" && family != "nc") return std::nullopt;

  // Stays none both when no directory matches and when the load fails; callers then take the
  // compiled-in table.
  std::optional<ShapeSet> result;
  if (directory) {
    Result<ShapeSet> loaded = loader_(family, *directory);
    if (loaded.ok()) {
      result = loaded.value();
    } else {
      *warnings_ << "warning: " << shacl_dir_variable << " names " << path_text(*directory) << " but the " << family
                 << " shapes could not be loaded (" << loaded.error().message
                 << "); falling back to the generated shape table\n";
      warnings_->flush();
    }
  }
  cache_.emplace_back(std::string(family), result);
  return result;
}

std::optional<ShapeSet> family_shapes(std::string_view family) {
  static ShapeSource source(&load_shapes_from_dir, std::cerr);
  // Set before the settings are read below, so that a later use_shape_settings aborts.
  settings_read.store(true);
  return source.family_shapes(family, handed_settings.shacl_dir);
}

std::span<const NodeShape> cgmes_shape_table() {
  static const std::span<const NodeShape> table = [] {
    // The local set is a copy of spans; the rows they point to outlive it, so the static span
    // stays valid.
    const auto set = family_shapes("cgmes");
    return set ? set->shapes : compiled_cgmes_shapes();
  }();
  return table;
}

std::span<const NodeShape> nc_shape_table() {
  static const std::span<const NodeShape> table = [] {
    // Settled apart from CGMES: one family may come from disk while the other uses its compiled-in
    // table.
    const auto set = family_shapes("nc");
    return set ? set->shapes : compiled_nc_shapes();
  }();
  return table;
}

std::span<const NodeShape* const> profile_rules(std::string_view key) {
  // Keyed lookups only; the map is never walked, so its order does not matter.
  using KeyMap = std::unordered_map<std::string_view, std::vector<const NodeShape*>>;
  static const KeyMap map = [] {
    KeyMap m;
    for (const NodeShape& row : cgmes_shape_table()) {
      // A row with keys "A" and "B" is listed under both. The pointers refer to the table's own
      // rows, which live as long as the map.
      for (std::string_view k : row.keys) m[k].push_back(&row);
    }
    return m;
  }();
  const auto it = map.find(key);
  if (it == map.end()) return {};
  return it->second;
}

// Scans the given rows on each call, without the index of profile_rules. The result points into
// the rows, which must outlive it.
std::vector<const NodeShape*> records_with_key(std::span<const NodeShape> rows, std::string_view key) {
  std::vector<const NodeShape*> out;
  for (const NodeShape& row : rows) {
    for (std::string_view k : row.keys) {
      if (k == key) {
        out.push_back(&row);
        // Adds a row once even if its key list repeats the key.
        break;
      }
    }
  }
  return out;
}

}  // namespace wren::validation
