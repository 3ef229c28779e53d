/*
 * Loads a directory of Turtle shape files and turns them into shape rows plus a table of profile
 * identifiers. import_shapes lists the files, finds out which groups each stem belongs to, parses
 * and simplifies the files, converts them, and finally reads the profile manifests if their folder
 * exists. A shape file that cannot be read costs only a warning, while a failed listing, an empty
 * directory or a bad manifest ends the import with an error.
 */
#include "schema/shacl/import.h"

#include <algorithm>
#include <iostream>
#include <system_error>

#include "schema/shacl/manifests.h"
#include "schema/shacl/simplify.h"
#include "util/text.h"

namespace wren::schema::shacl {

namespace fs = std::filesystem;

std::vector<std::string> node_shape_subjects(const TurtleGraph& graph) {
  std::vector<std::string> out;
  for (const auto& [subject, pairs] : graph.triples) {
    for (const auto& [predicate, object] : pairs) {
      if (predicate == "rdf:type" && object.is_resource() && object.text == "sh:NodeShape") {
        // Stops at the first match, so a subject typed twice is still listed once.
        out.push_back(subject);
        break;
      }
    }
  }
  return out;
}

util::Result<ShapesFile> import_ttl_file(const fs::path& path) {
  util::Result<std::string> text = read_utf8_file(path);
  if (!text.ok()) return text.take_error();
  ShapesFile file;
  file.stem = util::to_utf8_lossy(path.stem().string());
  TurtleGraph graph = parse_turtle(text.value());
  std::vector<std::string> subjects = node_shape_subjects(graph);
  // Rows come out in the order of node_shapes, so sorting makes that order independent of how the
  // graph stores its triples.
  std::sort(subjects.begin(), subjects.end());
  for (const std::string& subject : subjects) {
    if (auto shape = read_node_shape(graph, subject)) file.node_shapes.push_back(std::move(*shape));
  }
  // The prefixes are moved out last, because read_node_shape still takes the whole graph in the
  // loop above.
  file.prefixes = std::move(graph.prefixes);
  return file;
}

// "data/shapes" and "data/shapes/" both give "data/PROF". A path without a parent, such as
// "shapes", gives "shapes/PROF".
fs::path profile_folder(const fs::path& directory) {
  // "dir/" names the same folder as "dir": its parent is not "dir" itself.
  const fs::path folder = directory.has_filename() ? directory : directory.parent_path();
  const fs::path parent = folder.parent_path();
  return parent.empty() ? directory / "PROF" : parent / "PROF";
}

util::Result<ShapeImport> import_shapes(const SchemaFamily& family, const RdfsSchema& schema,
                                  std::span<const RdfsSchema* const> others, const fs::path& directory,
                                  std::ostream& warnings) {
  util::Result<std::vector<fs::path>> listed = list_files_with_extension(directory, "ttl");
  if (!listed.ok()) return listed.take_error();
  if (listed.value().empty()) {
    return util::make_error(util::ErrorCode::NotFound, "no SHACL .ttl files in " + util::to_utf8_lossy(directory.string()));
  }

  // Maps a file stem to its group keys. A family with a fixed table never touches the Validation
  // folder; for the others that folder's manifests must be readable.
  GroupMap groups;
  if (!family.shape_files.empty()) {
    for (const ShapeFileRow& row : family.shape_files) groups[std::string(row.stem)].emplace_back(row.group_key);
  } else {
    util::Result<GroupMap> manifests = read_group_manifests(directory / "Validation");
    if (!manifests.ok()) return manifests.take_error();
    groups = std::move(manifests.value());
  }

  std::vector<ShapesFile> files;
  for (const fs::path& path : listed.value()) {
    util::Result<ShapesFile> file = import_ttl_file(path);
    if (!file.ok()) {
      warnings << "warning: skipping " << util::to_utf8_lossy(path.string()) << ": " << file.error().message << '\n';
      warnings.flush();
      continue;
    }
    files.push_back(std::move(file.value()));
  }

  // Runs on the full set of files and before convert_shapes, which expects simplified input.
  simplify_constraints(files);

  ShapeImport out;
  out.shapes = convert_shapes(schema, others, files, groups);

  // A shapes directory without any profile folder beside it (the published
  // CGMES constraints come without one) keeps the caller's profile table,
  // rather than failing or leaving every file unrecognised.
  const fs::path prof = profile_folder(directory);
  std::error_code ec;
  // A missing folder leaves ec clear and skips the block. If the check itself fails, ec is set and
  // the block is entered, so read_profile_manifests gets to deal with the folder instead of it
  // passing for absent.
  if (fs::exists(prof, ec) || ec) {
    util::Result<std::vector<ProfileManifest>> manifests = read_profile_manifests(prof);
    if (!manifests.ok()) return manifests.take_error();
    // Set even if the folder yields no manifests, so the caller can tell an empty profile table
    // from an absent one.
    out.profiles_found = true;
    for (ProfileManifest& m : manifests.value()) {
      // The keyword is copied for each IRI and moved only afterwards; swapping the two steps would
      // pair the IRIs with a moved-from string.
      for (std::string& iri : m.iris) out.profile_iris.emplace_back(std::move(iri), m.keyword);
      out.profile_keys.push_back(std::move(m.keyword));
    }
    std::sort(out.profile_iris.begin(), out.profile_iris.end());
    std::sort(out.profile_keys.begin(), out.profile_keys.end());
  }
  return out;
}

// Sends the warnings about skipped files to standard error.
util::Result<ShapeImport> import_shapes(const SchemaFamily& family, const RdfsSchema& schema,
                                  std::span<const RdfsSchema* const> others, const fs::path& directory) {
  return import_shapes(family, schema, others, directory, std::cerr);
}

}  // namespace wren::schema::shacl
