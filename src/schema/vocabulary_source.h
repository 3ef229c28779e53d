#pragma once
// Where each family's vocabulary comes from: the compiled-in tables, or the
// RDFS files of a directory listed in GRIDWREN_RDFS_DIR (as the process entry
// read it at start and handed it here). Lives here rather
// than beside the registry because choosing needs the importer; the registry
// itself (model/type_registry.h) is built from whatever vocabularies it is
// handed, and type_registry() below hands it the chosen ones.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/type_registry.h"
#include "model/vocabulary.h"
#include "schema/schema_family.h"

namespace wren::schema {

inline constexpr std::string_view rdfs_dir_variable = "GRIDWREN_RDFS_DIR";

// The vocabulary settings of the run.
struct VocabularySettings {
  // GRIDWREN_RDFS_DIR's value; none when it is not set.
  std::optional<std::string> rdfs_dir;
};

// Hands the process-wide registry below the settings it is built from: once,
// at start, before any thread that may read the registry begins. A program
// that never calls it (a test, a benchmark) has the compiled-in tables.
// Handing them after they were read stops the process.
void use_vocabulary_settings(VocabularySettings settings);

// The process-wide registry of "cgmes" and "nc", built on first call from the
// settings handed over (it may load vocabulary files and print warnings);
// callers on other threads wait for the build. Read-only afterwards.
const model::TypeRegistry& type_registry();

// The entries of the settings' GRIDWREN_RDFS_DIR (absent when unset),
// computed and warned about once per process.
const std::optional<std::vector<std::string>>& rdfs_dirs();

// The family whose vocabulary files the directory holds (cgmes tried first),
// judged by entry names alone; none when it cannot be listed or holds neither.
const SchemaFamily* dir_has_family_rdfs(const std::string& directory);

// The vocabulary to register for the family: loaded from the first listed
// directory that holds its files, else the compiled-in one.
model::Vocabulary family_schema(std::string_view family, const model::Vocabulary& compiled);

// The parts above with their inputs and warning stream explicit.
// Splits like the platform's search-path variable: ';' separates except
// inside double quotes, quotes dropped, nothing trimmed, empty entries kept.
std::vector<std::string> split_search_path(std::string_view value);
// Splits the variable's value and warns (to `warn`) about each unusable entry.
std::optional<std::vector<std::string>> read_rdfs_dirs(const char* value, std::FILE* warn);
model::Vocabulary choose_family_schema(const std::optional<std::vector<std::string>>& dirs,
                                       std::string_view family, const model::Vocabulary& compiled,
                                       std::FILE* warn);

}  // namespace wren::schema
