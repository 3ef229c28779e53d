#pragma once
// The entry of a shape import: every SHACL shape file of one family's shapes
// directory, grouped by profile, simplified and converted into shape rows,
// with the profile descriptions that map profile IRIs to keywords. Runs on
// the calling thread; nothing survives the call.

#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schema/rdfs_schema.h"
#include "schema/schema_family.h"
#include "schema/shacl/convert.h"
#include "schema/shacl/shape_graph.h"
#include "schema/shacl/turtle_reader.h"
#include "util/result.h"

namespace wren::schema::shacl {

struct ShapeImport {
  std::vector<ImportedShape> shapes;  // in conversion order
  // (profile IRI, keyword) of every profile description, sorted by IRI then
  // keyword (byte order), duplicates kept.
  std::vector<std::pair<std::string, std::string>> profile_iris;
  std::vector<std::string> profile_keys;  // one per description, sorted, duplicates kept
  // False when there is no profile folder beside the directory at all; the
  // caller then keeps the profile table it already has. A folder that exists
  // but cannot be listed fails the import.
  bool profiles_found = false;
};

// The profile folder of a shapes directory: "PROF" beside it (inside it when
// it has no parent).
std::filesystem::path profile_folder(const std::filesystem::path& directory);

// Imports the directory's shapes for the family. Unreadable shape files are
// skipped with "warning: skipping {path}: {error}" on `warnings`.
util::Result<ShapeImport> import_shapes(const SchemaFamily& family, const RdfsSchema& schema,
                                  std::span<const RdfsSchema* const> others, const std::filesystem::path& directory,
                                  std::ostream& warnings);
// The same, warning on standard error.
util::Result<ShapeImport> import_shapes(const SchemaFamily& family, const RdfsSchema& schema,
                                  std::span<const RdfsSchema* const> others, const std::filesystem::path& directory);

// One shape file: its stem, node shapes (subjects in byte order) and prefixes;
// the error "cannot read {path}: {reason}" when it cannot be read as UTF-8.
util::Result<ShapesFile> import_ttl_file(const std::filesystem::path& path);

// Every subject with an "rdf:type" resource object exactly "sh:NodeShape"; in
// no particular order.
std::vector<std::string> node_shape_subjects(const TurtleGraph& graph);

}  // namespace wren::schema::shacl
