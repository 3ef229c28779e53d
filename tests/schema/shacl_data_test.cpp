// The published shape files: every one reads, and gives a plausible number
// of node shapes whose constraints resolve.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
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

const fs::path data_root = fs::path(WREN_DATA_DIR) / "shacl";

// Subjects typed sh:NodeShape, in byte order.
std::vector<std::string> node_shapes_of(const TurtleGraph& g) {
  std::vector<std::string> out;
  for (const auto& [subject, triples] : g.triples) {
    for (const auto& [p, o] : triples) {
      if (p == "rdf:type" && o.is_resource() && o.text == "sh:NodeShape") {
        out.push_back(subject);
        break;
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<ShapesFile> read_folder(const fs::path& folder) {
  std::vector<ShapesFile> files;
  Result<std::vector<fs::path>> paths = list_files_with_extension(folder, "ttl");
  EXPECT_TRUE(paths.ok());
  if (!paths.ok()) return files;
  for (const fs::path& p : paths.value()) {
    SCOPED_TRACE(p.string());
    Result<std::string> text = read_utf8_file(p);
    EXPECT_TRUE(text.ok()) << text.error().message;
    if (!text.ok()) continue;
    TurtleGraph g = parse_turtle(text.value());
    ShapesFile file;
    file.stem = p.stem().string();
    for (const std::string& s : node_shapes_of(g)) {
      if (auto shape = read_node_shape(g, s)) file.node_shapes.push_back(std::move(*shape));
    }
    file.prefixes = std::move(g.prefixes);
    files.push_back(std::move(file));
  }
  return files;
}

struct Counts {
  std::size_t files = 0, node_shapes = 0, properties = 0, constraints = 0, logical = 0, closed = 0;
};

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

TEST(ShaclData, EveryShapeFileReads) {
  if (!fs::is_directory(data_root)) GTEST_SKIP() << "no data at " << data_root;
  struct Folder {
    const char* name;
    std::size_t min_node_shapes;
  } folders[] = {{"cgmes", 800}, {"cgmes-2.4.15", 100}, {"nc", 1000}, {"nc-previous", 1}};
  for (const Folder& folder : folders) {
    SCOPED_TRACE(folder.name);
    const fs::path dir = data_root / folder.name;
    if (!fs::is_directory(dir)) continue;
    std::vector<ShapesFile> files = read_folder(dir);
    const Counts before = count(files);
    simplify_constraints(files);
    const Counts after = count(files);
    std::cout << "[ shacl ] " << folder.name << ": " << before.files << " files, " << before.node_shapes
              << " node shapes, " << before.properties << " property shapes, " << before.constraints
              << " constraints (" << after.constraints << " simplified), " << before.logical
              << " logical, " << before.closed << " closed\n";
    EXPECT_GE(before.node_shapes, folder.min_node_shapes);
    EXPECT_GT(before.constraints, before.node_shapes);
  }
}

TEST(ShaclData, NcValidationManifests) {
  const fs::path dir = data_root / "nc" / "Validation";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no data at " << dir;
  Result<GroupMap> map = read_group_manifests(dir);
  ASSERT_TRUE(map.ok()) << map.error().message;
  std::size_t all = 0;
  for (const auto& [stem, keys] : map.value()) all += keys == std::vector<std::string>{"ALL"} ? 1 : 0;
  std::cout << "[ shacl ] nc/Validation: " << map.value().size() << " stems, " << all << " under ALL only\n";
  EXPECT_GE(map.value().size(), 20u);
  const auto ae = map.value().find("AssessedElement-AP-Con-Simple-SHACL");
  ASSERT_NE(ae, map.value().end());
  EXPECT_EQ(ae->second, std::vector<std::string>{"AE"});
}

// Resolves every property shape of the CGMES and NC files against the
// published vocabularies and counts the checks by kind.
TEST(ShaclData, ConstraintsResolveAgainstTheVocabularies) {
  const fs::path rdfs = fs::path(WREN_DATA_DIR) / "rdfs";
  if (!fs::is_directory(data_root) || !fs::is_directory(rdfs)) GTEST_SKIP() << "no data";
  Result<RdfsSchema> cgmes = import_rdfs((rdfs / "cgmes" / rdfs_file_pattern(cgmes_family())).string(), cgmes_family());
  Result<RdfsSchema> nc = import_rdfs((rdfs / "nc" / rdfs_file_pattern(nc_family())).string(), nc_family());
  ASSERT_TRUE(cgmes.ok()) << cgmes.error().message;
  ASSERT_TRUE(nc.ok()) << nc.error().message;

  struct Family {
    const char* folder;
    const RdfsSchema* own;
    const RdfsSchema* other;
  } families[] = {{"cgmes", &cgmes.value(), &nc.value()}, {"nc", &nc.value(), &cgmes.value()}};
  for (const Family& family : families) {
    SCOPED_TRACE(family.folder);
    const fs::path dir = data_root / family.folder;
    if (!fs::is_directory(dir)) continue;
    const RdfsSchema* others[] = {family.other};
    const ClassIndex index = build_class_index(*family.own, others);
    std::vector<ShapesFile> files = read_folder(dir);
    simplify_constraints(files);
    std::array<std::size_t, constraint_kind_count> by_kind{};
    std::size_t targets = 0, paths = 0, path_errors = 0, refused = 0;
    for (const ShapesFile& file : files) {
      for (const ParsedNodeShape& shape : file.node_shapes) {
        for (const ParsedTarget& t : shape.targets) {
          if (t.kind == "targetClass" && resolve_target_class(index, t.value, file.prefixes)) ++targets;
        }
        for (const ParsedPropertyShape& p : shape.properties) {
          Result<OwnedShapePath> path = resolve_path(p.path);
          if (!path.ok()) {
            ++path_errors;
            continue;
          }
          ++paths;
          for (const ParsedConstraint& c : p.constraints) {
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
    std::cout << "[ shacl ] " << family.folder << " resolved: " << targets << " class targets, " << paths
              << " paths (" << path_errors << " refused), constraints refused " << refused << ", by kind:";
    for (std::size_t k = 0; k < constraint_kind_count; ++k) {
      if (by_kind[k] != 0) std::cout << " " << constraint_kind_names[k] << "=" << by_kind[k];
    }
    std::cout << "\n";
    EXPECT_GT(targets, 100u);
    EXPECT_GT(by_kind[static_cast<std::size_t>(ConstraintKind::Datatype)], 1000u);
    EXPECT_GT(by_kind[static_cast<std::size_t>(ConstraintKind::TypeIn)], 100u);
  }
}

}  // namespace
}  // namespace wren::schema::shacl
