#pragma once
// Where the shape rows and profile tables of each family come from: shape
// files in a directory named by GRIDWREN_SHACL_DIR (as the process entry read
// it at start and handed it here), or the tables compiled into the program. Decided once per family for the life of the process;
// loading problems are warnings on standard error, never request failures.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schema/shacl/shape_row.h"
#include "util/mutex.h"
#include "util/result.h"
#include "validation/profile_table.h"

namespace wren::validation {

using schema::shacl::NodeShape;

// What a successful load of a family's shape files gives; all of it lives
// until the process ends.
struct ShapeSet {
  std::span<const NodeShape> shapes;
  std::span<const ProfileRow> rows;
  std::span<const std::string_view> keywords;
};

// Loads a family's shape set from a directory; the error's message is the
// text shown in the fallback warning.
using ShapeLoader = util::Result<ShapeSet> (*)(std::string_view family, const std::filesystem::path& directory);

inline constexpr std::string_view shacl_dir_variable = "GRIDWREN_SHACL_DIR";

// The shape settings of the run.
struct ShapeSettings {
  // GRIDWREN_SHACL_DIR's value; none when it is not set.
  std::optional<std::string> shacl_dir;
};

// Hands the process-wide lookup below the settings it reads: once, at start,
// before any thread that may read the shape tables begins. A program that
// never calls it (a test, a benchmark) has the compiled-in tables.
// Handing them after they were read stops the process.
void use_shape_settings(ShapeSettings settings);

// The entries of a path-list variable by the platform's rules: on Windows
// ";" separates and double quotes protect; elsewhere ":" separates. Empty
// entries stay as empty paths.
std::vector<std::filesystem::path> split_path_list(std::string_view value);

// "nc" for a directory with a "Validation" folder; otherwise "cgmes" when it
// holds one of the known CGMES shape files; otherwise none.
std::optional<std::string_view> classify_shapes_dir(const std::filesystem::path& directory);

// The first directory of the list that classify_shapes_dir gives to the family.
std::optional<std::filesystem::path> first_dir_of_family(std::span<const std::filesystem::path> directories,
                                                         std::string_view family);

// The per-family lookup with its cache. The process has one (see
// family_shapes); tests make their own with a loader and a warning stream.
class ShapeSource {
 public:
  ShapeSource(ShapeLoader loader, std::ostream& warnings) : loader_(loader), warnings_(&warnings) {}
  ShapeSource(const ShapeSource&) = delete;
  ShapeSource& operator=(const ShapeSource&) = delete;

  // The family's loaded set, or none when the compiled-in tables serve.
  // `variable` is the value of GRIDWREN_SHACL_DIR, none when it is not set.
  // The first answer for a family is kept and returned ever after.
  std::optional<ShapeSet> family_shapes(std::string_view family, std::optional<std::string_view> variable);

 private:
  // Held for a whole lookup, the load included: a family loads once, and
  // warnings never interleave.
  util::Mutex mutex_;
  ShapeLoader loader_;
  std::ostream* warnings_ PT_GUARDED_BY(mutex_);
  std::vector<std::pair<std::string, std::optional<ShapeSet>>> cache_ GUARDED_BY(mutex_);
  bool warned_ GUARDED_BY(mutex_) = false;
};

// The process-wide lookup: reads the settings handed over, loads with
// load_shapes_from_dir, warns on standard error.
std::optional<ShapeSet> family_shapes(std::string_view family);

// The process-wide row lists: the loaded set's shapes when the family has one
// (even an empty list), else the compiled-in table.
std::span<const NodeShape> cgmes_shape_table();
std::span<const NodeShape> nc_shape_table();

// The CGMES rows of a group key, in table order; empty for an unknown key.
std::span<const NodeShape* const> profile_rules(std::string_view key);

// The rows whose key list holds the key, in list order.
std::vector<const NodeShape*> records_with_key(std::span<const NodeShape> rows, std::string_view key);

// Loads a family's shape set from a shapes directory.
util::Result<ShapeSet> load_shapes_from_dir(std::string_view family, const std::filesystem::path& directory);

}  // namespace wren::validation
