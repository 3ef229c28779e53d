// The published shape files: every one reads, and gives the node shapes and
// resolved constraints that the published files hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "schema/rdfs_reader.h"
#include "schema/schema_family.h"
#include "schema/shacl/class_index.h"
#include "schema/shacl/manifests.h"
#include "schema/shacl/resolve.h"
#include "schema/shacl/shape_graph.h"
#include "schema/shacl/simplify.h"
#include "schema/shacl/turtle_reader.h"

namespace wren::schema::shacl {
namespace {

namespace fs = std::filesystem;

// Each published set of shape files has its own folder below this one.
const fs::path data_root = fs::path(WREN_DATA_DIR) / "shacl";

// Subjects typed sh:NodeShape, in byte order.
std::vector<std::string> node_shapes_of(const TurtleGraph& g) {
  std::vector<std::string> out;
  for (const auto& [subject, triples] : g.triples) {
    for (const auto& [p, o] : triples) {
      // The resource test keeps out a literal whose text happens to be sh:NodeShape.
      if (p == "rdf:type" && o.is_resource() && o.text == "sh:NodeShape") {
        out.push_back(subject);
        // Leaves the triples of this subject, so one that states the type twice is still listed
        // once.
        break;
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Returns a value, so the ASSERT macros, which return nothing, cannot be used here. Each failure
// is recorded with EXPECT and followed by an explicit return or continue; a file that cannot be
// read is left out and the rest are still read.
std::vector<ShapesFile> read_folder(const fs::path& folder) {
  std::vector<ShapesFile> files;
  util::Result<std::vector<fs::path>> paths = list_files_with_extension(folder, "ttl");
  EXPECT_TRUE(paths.ok());
  if (!paths.ok()) return files;
  for (const fs::path& p : paths.value()) {
    SCOPED_TRACE(p.string());
    util::Result<std::string> text = read_utf8_file(p);
    EXPECT_TRUE(text.ok()) << text.error().message;
    if (!text.ok()) continue;
    TurtleGraph g = parse_turtle(text.value());
    ShapesFile file;
    file.stem = p.stem().string();
    for (const std::string& s : node_shapes_of(g)) {
      // A subject for which the reader gives no shape is passed over without a failure; the totals
      // compared by the tests would show it.
      if (auto shape = read_node_shape(g, s)) file.node_shapes.push_back(std::move(*shape));
    }
    // Moved out only now, because read_node_shape above still needs the complete graph.
    file.prefixes = std::move(g.prefixes);
    files.push_back(std::move(file));
  }
  return files;
}

// The defaulted comparison covers all six figures, so one EXPECT_EQ checks a whole folder.
struct Counts {
  std::size_t files = 0, node_shapes = 0, properties = 0, constraints = 0, logical = 0, closed = 0;
  bool operator==(const Counts&) const = default;
};

// GoogleTest prints both sides of a failed comparison through this operator; without it they would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << c.files << " files, " << c.node_shapes << " node shapes, " << c.properties << " property shapes, "
            << c.constraints << " constraints, " << c.logical << " logical, " << c.closed << " closed";
}

// Skips, naming them, when folders of the shared data are missing; the
// folders present were checked before.
void skip_if_missing(const std::vector<std::string>& missing) {
  if (missing.empty()) return;
  std::string names;
  for (const std::string& m : missing) names += (names.empty() ? "" : ", ") + m;
  GTEST_SKIP() << "no shared data in " << names;
}

// Constraints of property shapes and those set directly on a node shape are counted apart, the
// latter as logical.
Counts count(const std::vector<ShapesFile>& files) {
  Counts c;
  c.files = files.size();
  for (const auto& f : files) {
    c.node_shapes += f.node_shapes.size();
    for (const auto& n : f.node_shapes) {
      c.properties += n.properties.size();
      c.logical += n.constraints.size();
      c.closed += n.closed ? 1 : 0;
      for (const auto& p : n.properties) c.constraints += p.constraints.size();
    }
  }
  return c;
}

// The figures are those of the published files in the shared data.
TEST(ShaclData, EveryShapeFileReads) {
  if (!fs::is_directory(data_root)) GTEST_SKIP() << "no data at " << data_root;
  struct Folder {
    const char* name;
    Counts read;
    // Constraints left after simplification, which merges and drops some: nc goes from 12525 to
    // 12520, while the 19057 of cgmes stay as they are.
    std::size_t simplified_constraints;
  } folders[] = {
      {"cgmes", {74, 1052, 13373, 19057, 17, 0}, 19057},
      {"cgmes-2.4.15", {10, 1020, 11147, 16263, 0, 383}, 16262},
      {"nc", {32, 1918, 8721, 12525, 0, 701}, 12520},
      {"nc-previous", {5, 11, 15, 15, 0, 0}, 15},
  };
  std::vector<std::string> missing;
  for (const Folder& folder : folders) {
    SCOPED_TRACE(folder.name);
    const fs::path dir = data_root / folder.name;
    if (!fs::is_directory(dir)) {
      missing.push_back(dir.string());
      continue;
    }
    std::vector<ShapesFile> files = read_folder(dir);
    // Has to come before simplify_constraints, which changes the shapes in place.
    EXPECT_EQ(count(files), folder.read);
    simplify_constraints(files);
    EXPECT_EQ(count(files).constraints, folder.simplified_constraints);
  }
  skip_if_missing(missing);
}

TEST(ShaclData, NcValidationManifests) {
  const fs::path dir = data_root / "nc" / "Validation";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no data at " << dir;
  util::Result<GroupMap> map = read_group_manifests(dir);
  ASSERT_TRUE(map.ok()) << map.error().message;
  std::size_t all = 0;
  // Counts the files whose group list is exactly ALL; a list with ALL and another key would not
  // match. They are 11 of the 32.
  for (const auto& [stem, keys] : map.value()) all += keys == std::vector<std::string>{"ALL"} ? 1 : 0;
  EXPECT_EQ(map.value().size(), 32u);
  EXPECT_EQ(all, 11u);
  const auto ae = map.value().find("AssessedElement-AP-Con-Simple-SHACL");
  // The iterator is dereferenced next, so an absent file name must stop the test here.
  ASSERT_NE(ae, map.value().end());
  EXPECT_EQ(ae->second, std::vector<std::string>{"AE"});
}

// Resolves every property shape of the CGMES and NC files against the
// published vocabularies and counts the checks by kind.
TEST(ShaclData, ConstraintsResolveAgainstTheVocabularies) {
  const fs::path rdfs = fs::path(WREN_DATA_DIR) / "rdfs";
  if (!fs::is_directory(data_root) || !fs::is_directory(rdfs)) GTEST_SKIP() << "no data";
  // The family's file pattern is joined to the folder, so the reader receives a path with a
  // wildcard rather than a list of files.
  util::Result<RdfsSchema> cgmes = import_rdfs((rdfs / "cgmes" / rdfs_file_pattern(cgmes_family())).string(), cgmes_family());
  util::Result<RdfsSchema> nc = import_rdfs((rdfs / "nc" / rdfs_file_pattern(nc_family())).string(), nc_family());
  ASSERT_TRUE(cgmes.ok()) << cgmes.error().message;
  ASSERT_TRUE(nc.ok()) << nc.error().message;

  // The published files' figures: class targets, paths resolved and
  // refused, constraints refused, and the checks by kind.
  struct Family {
    // Each family is indexed with its own schema first and the other one beside it, so the two
    // pointers change places between the rows.
    const char* folder;
    const RdfsSchema* own;
    const RdfsSchema* other;
    std::size_t targets, paths, path_errors, refused;
    // Indexed by the numeric value of the check's kind, so these figures follow the order of that
    // enumeration and must be moved along with it. For cgmes they add up to 18833; with the 222
    // refused that is 19055, two fewer than the 19057 constraints left after simplification, the
    // rest being on refused paths.
    std::array<std::size_t, constraint_kind_count> by_kind;
  } families[] = {
      {"cgmes", &cgmes.value(), &nc.value(), 1978, 13371, 2, 222,
       {4218, 1771, 5106, 5583, 40, 130, 7, 19, 8, 379, 872, 21, 427, 54, 154, 42, 1, 0, 1}},
      {"nc", &nc.value(), &cgmes.value(), 1607, 8718, 0, 83,
       {1378, 3425, 2762, 3815, 537, 348, 2, 2, 0, 168, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  std::vector<std::string> missing;
  for (const Family& family : families) {
    SCOPED_TRACE(family.folder);
    const fs::path dir = data_root / family.folder;
    if (!fs::is_directory(dir)) {
      missing.push_back(dir.string());
      continue;
    }
    const RdfsSchema* others[] = {family.other};
    const ClassIndex index = build_class_index(*family.own, others);
    std::vector<ShapesFile> files = read_folder(dir);
    // The figures by kind count simplified constraints, so leaving this step out would shift them,
    // for instance where a minimum and maximum of 1 become one required check.
    simplify_constraints(files);
    std::array<std::size_t, constraint_kind_count> by_kind{};
    std::size_t targets = 0, paths = 0, path_errors = 0, refused = 0;
    for (const ShapesFile& file : files) {
      for (const ParsedNodeShape& shape : file.node_shapes) {
        for (const ParsedTarget& t : shape.targets) {
          // A target whose class is not found in the index is not counted, so it shows only as a
          // lower total.
          if (t.kind == "targetClass" && resolve_target_class(index, t.value, file.prefixes)) ++targets;
        }
        for (const ParsedPropertyShape& p : shape.properties) {
          util::Result<OwnedShapePath> path = resolve_path(p.path);
          if (!path.ok()) {
            // The constraints of a refused path are not looked at and count neither as refused nor
            // under a kind.
            ++path_errors;
            continue;
          }
          ++paths;
          for (const ParsedConstraint& c : p.constraints) {
            // The path decides how its constraints are read: when it ends in a type step, sh:in
            // lists classes instead of values.
            auto check = resolve_component(c, index, file.prefixes, is_type_mode(path.value()));
            if (check) {
              ++by_kind[static_cast<std::size_t>(check->kind)];
            } else {
              ++refused;
            }
          }
        }
      }
    }
    EXPECT_EQ(targets, family.targets);
    EXPECT_EQ(paths, family.paths);
    EXPECT_EQ(path_errors, family.path_errors);
    EXPECT_EQ(refused, family.refused);
    for (std::size_t k = 0; k < constraint_kind_count; ++k) {
      // The kind's name is added because the loop index alone would not tell which figure is off.
      EXPECT_EQ(by_kind[k], family.by_kind[k]) << constraint_kind_names[k];
    }
  }
  skip_if_missing(missing);
}

}  // namespace
}  // namespace wren::schema::shacl
