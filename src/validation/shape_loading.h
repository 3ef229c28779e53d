#pragma once
// Loading a family's shape set from a shapes directory: the family's
// vocabulary and the other families' ones are imported, the shape files are
// imported against them, and the rows are interned into storage that lives
// until the process ends.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schema/schema_family.h"
#include "schema/shacl/convert.h"
#include "util/intern.h"
#include "util/result.h"
#include "validation/shape_source.h"

namespace wren::validation {

// Where the family's vocabulary is imported from, as a file pattern:
// 1. the first entry of `rdfs_dirs` (the entries of GRIDWREN_RDFS_DIR, none
//    when it is unset) that holds the family's vocabulary files, joined with
//    the family's file-name pattern;
// 2. else, inside a copy of the published library, the family's vocabulary
//    folder under `grandparent` (the pattern without its library folder),
//    when that folder exists;
// 3. else the family's pattern unchanged (relative to the working directory).
std::string locate_rdfs_dir(const schema::SchemaFamily& family, const std::filesystem::path& shapes_directory,
                            const std::filesystem::path& grandparent,
                            const std::optional<std::vector<std::string>>& rdfs_dirs);

// The load with its inputs explicit: the RDFS directory list and the stream
// for the cross-family and skipped-file warnings.
util::Result<ShapeSet> load_shapes_from_dir(std::string_view family, const std::filesystem::path& directory,
                                      const std::optional<std::vector<std::string>>& rdfs_dirs,
                                      std::ostream& warnings);

// One imported row as a NodeShape whose texts and lists never die; equal
// texts of one map share one copy.
NodeShape intern_shape_strings(const schema::shacl::ImportedShape& shape, util::InternMap& map);

}  // namespace wren::validation
