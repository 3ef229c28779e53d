// Loading shape sets from shapes directories: errors and warnings, where the
// vocabulary is found, interning, and that the published CGMES and NC
// constraint files load into exactly the compiled-in rows and findings.

#include "validation/shape_loading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "model/decode.h"
#include "model/read_pipeline.h"
#include "schema/shacl/import.h"
#include "schema/vocabulary_source.h"
#include "validation/generated/compiled_shapes.h"
#include "validation/options.h"
#include "validation/run.h"

namespace wren::validation {
namespace {

namespace fs = std::filesystem;
using namespace schema::shacl;

// Root of the shared data. Tests that read it first ask whether the folders exist and skip if not,
// so a checkout without the data still passes.
const fs::path data_dir = WREN_DATA_DIR;

// All four folders are required, even for a test of one family, because loading the shapes of one
// family also reads the schema of the other.
bool have_shared_shapes() {
  return fs::is_directory(data_dir / "shacl/cgmes") && fs::is_directory(data_dir / "shacl/nc") &&
         fs::is_directory(data_dir / "rdfs/cgmes") && fs::is_directory(data_dir / "rdfs/nc");
}

// Lists the vocabulary folders of both families, so that a load finds both schemas and has nothing
// to warn about. The optional matches the loader's parameter, where std::nullopt means that no
// folders are listed.
std::optional<std::vector<std::string>> shared_rdfs_dirs() {
  return std::vector<std::string>{(data_dir / "rdfs/cgmes").string(), (data_dir / "rdfs/nc").string()};
}

// A scratch directory removed at the end of the test.
struct TempDir {
  // Set in the constructor and removed with all its content by the destructor, also when an
  // assertion ends the test early.
  fs::path path;
  TempDir() {
    // Process id and test name together keep parallel processes and different tests apart. The
    // test name is available just while a test runs, so a TempDir has to be created inside a test
    // body.
    path = fs::temp_directory_path() /
           ("wren-shapes-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left, so the test starts from an
    // empty folder.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Creates missing parent folders, so a test can name a deep path at once. Binary mode keeps the
// bytes as given, which the file with invalid UTF-8 depends on.
void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Deep equality of two rows, field by field.
bool same_path(const ShapePath& a, const ShapePath& b) {
  // The sizes are compared before the loop, which indexes both lists with one counter.
  if (a.kind != b.kind || a.property != b.property || a.steps.size() != b.steps.size()) return false;
  for (std::size_t i = 0; i < a.steps.size(); ++i) {
    if (a.steps[i].kind != b.steps[i].kind || a.steps[i].property != b.steps[i].property) return false;
  }
  return true;
}

// Compares characters, not addresses, and order counts. Passing both ends makes lists of different
// length unequal instead of reading past the shorter one.
bool same_texts(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool same_operand(const ConstraintOperand& a, const ConstraintOperand& b) {
  // Has to come first: once both hold the same alternative, the std::get calls on b cannot throw.
  if (a.index() != b.index()) return false;
  // NaN is not equal to itself, so a plain comparison would call two rows with NaN operands
  // different. NaN against NaN passes through the second half; NaN against 1 fails both.
  if (const double* d = std::get_if<double>(&a)) return *d == std::get<double>(b) || (*d != *d && std::get<double>(b) != std::get<double>(b));
  if (const std::string_view* s = std::get_if<std::string_view>(&a)) return *s == std::get<std::string_view>(b);
  // Neither a number nor a single text, so the operand is the list of texts at index 2.
  return same_texts(std::get<2>(a), std::get<2>(b));
}

// Constraints are compared by position: the same ones in another order count as a difference,
// since order also shows in the findings.
bool same_property(const PropertyShape& a, const PropertyShape& b) {
  if (!same_path(a.path, b.path) || a.constraints.size() != b.constraints.size()) return false;
  for (std::size_t i = 0; i < a.constraints.size(); ++i) {
    const Constraint& x = a.constraints[i];
    const Constraint& y = b.constraints[i];
    // Covers the texts a finding carries as well as the check itself, so a change in wording or
    // severity is caught too.
    if (x.kind != y.kind || x.node_kind != y.node_kind || x.count != y.count || !same_operand(x.operand, y.operand) ||
        x.rule.shape != y.rule.shape || x.rule.rule_name != y.rule.rule_name || x.message != y.message ||
        x.rule.description != y.rule.description || x.rule.severity_text != y.rule.severity_text) {
      return false;
    }
  }
  return true;
}

// Compares contents all the way down, because loaded and compiled rows live at different
// addresses.
bool same_row(const NodeShape& a, const NodeShape& b) {
  // The size checks make the indexed loops below valid for both rows. The last condition makes
  // sure that either both rows have a closed part or neither has.
  if (a.targets.size() != b.targets.size() || a.properties.size() != b.properties.size() ||
      a.logical.size() != b.logical.size() || !same_texts(a.keys, b.keys) || a.source != b.source ||
      (a.closed == nullptr) != (b.closed == nullptr)) {
    return false;
  }
  for (std::size_t i = 0; i < a.targets.size(); ++i) {
    if (a.targets[i].kind != b.targets[i].kind || !same_texts(a.targets[i].type_keys, b.targets[i].type_keys) ||
        a.targets[i].property != b.targets[i].property) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.properties.size(); ++i) {
    // The properties of a row are held by pointer and must be followed; comparing the pointers
    // would fail for equal rows.
    if (!same_property(*a.properties[i], *b.properties[i])) return false;
  }
  for (std::size_t i = 0; i < a.logical.size(); ++i) {
    const LogicalConstraint& x = a.logical[i];
    const LogicalConstraint& y = b.logical[i];
    if (x.kind != y.kind || x.rule.shape != y.rule.shape || x.rule.rule_name != y.rule.rule_name || x.message != y.message ||
        x.rule.description != y.rule.description || x.rule.severity_text != y.rule.severity_text || x.branches.size() != y.branches.size()) {
      return false;
    }
    for (std::size_t j = 0; j < x.branches.size(); ++j) {
      if (x.branches[j].negated != y.branches[j].negated ||
          x.branches[j].properties.size() != y.branches[j].properties.size()) {
        return false;
      }
      for (std::size_t k = 0; k < x.branches[j].properties.size(); ++k) {
        // Properties inside a branch are held by value, unlike those of the row itself.
        if (!same_property(x.branches[j].properties[k], y.branches[j].properties[k])) return false;
      }
    }
  }
  // Testing a alone is enough, as a row with a closed part on one side only has already been
  // turned down.
  if (a.closed != nullptr) {
    const ClosedSpec& x = *a.closed;
    const ClosedSpec& y = *b.closed;
    if (!same_texts(x.allowed, y.allowed) || x.rule.shape != y.rule.shape || x.rule.rule_name != y.rule.rule_name ||
        x.message != y.message || x.rule.description != y.rule.description || x.rule.severity_text != y.rule.severity_text) {
      return false;
    }
  }
  return true;
}

TEST(ShapeLoading, SharedDirectoriesGiveTheCompiledRows) {
  if (!have_shared_shapes()) GTEST_SKIP() << "no shared data";
  // Runs the same checks for both families; the name serves as folder name, as loader argument and
  // as trace label.
  for (const auto& [family, compiled] : {std::pair{"cgmes", compiled_cgmes_shapes()}, std::pair{"nc", compiled_nc_shapes()}}) {
    SCOPED_TRACE(family);
    std::ostringstream warnings;
    util::Result<ShapeSet> set = load_shapes_from_dir(family, data_dir / "shacl" / family, shared_rdfs_dirs(), warnings);
    ASSERT_TRUE(set.ok()) << set.error().message;
    // Both vocabularies are listed, so an otherwise successful load must be silent.
    EXPECT_EQ(warnings.str(), "");
    ASSERT_EQ(set.value().shapes.size(), compiled.size());
    for (std::size_t i = 0; i < compiled.size(); ++i) {
      // Stops at the first difference: one missing or extra row shifts those after it, and
      // reporting them all would hide the cause.
      ASSERT_TRUE(same_row(set.value().shapes[i], compiled[i])) << "row " << i;
    }
    // The shared data has no profile folder beside the shapes: the compiled-in profile table stays.
    const ProfileTable& table =
        std::string_view(family) == "nc" ? compiled_nc_profile_table() : compiled_cgmes_profile_table();
    // Compares addresses on purpose: the set must refer to the compiled-in table itself, and a
    // copy with equal content would fail.
    EXPECT_EQ(set.value().rows.data(), table.rows.data());
    EXPECT_EQ(set.value().keywords.data(), table.keywords.data());
  }
}

TEST(ShapeLoading, ProfileFolderOfADirectoryWithATrailingSeparator) {
  // With a trailing separator the parent of the path is "/a/shacl/nc", so taking the parent just
  // once would end in "nc/PROF". Both spellings must lead to the folder beside nc.
  EXPECT_EQ(profile_folder("/a/shacl/nc/"), fs::path("/a/shacl/PROF"));
  EXPECT_EQ(profile_folder("/a/shacl/nc"), fs::path("/a/shacl/PROF"));
  // A bare name has an empty parent, and the folder is then expected below the directory itself.
  EXPECT_EQ(profile_folder("nc"), fs::path("nc/PROF"));
}

// Directory iteration has no defined order, so the paths are sorted to give the same file order,
// and with it the same order of findings, on each machine.
std::vector<std::string> model_files(const fs::path& dir) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".xml") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// An EQ file whose header lacks its required attributes and whose line has
// a length that cannot be negative and a resistance that is no number.
constexpr std::string_view faulty_eq = R"(<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:cim="http://iec.ch/TC57/CIM100#" xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#"
         xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <md:FullModel rdf:about="urn:uuid:header">
    <md:Model.profile>http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0</md:Model.profile>
  </md:FullModel>
  <cim:ACLineSegment rdf:ID="_line">
    <cim:Conductor.length>-4</cim:Conductor.length>
    <cim:ACLineSegment.r>abc</cim:ACLineSegment.r>
  </cim:ACLineSegment>
</rdf:RDF>
)";

// Runs one model set twice, once with the compiled rows and once with the loaded ones, and expects
// equal findings.
TEST(ShapeLoading, LoadedCgmesShapesGiveTheCompiledFindings) {
  if (!have_shared_shapes() || !fs::is_directory(data_dir / "models/cgmes3-MiniGrid")) GTEST_SKIP() << "no shared data";
  std::ostringstream warnings;
  util::Result<ShapeSet> set = load_shapes_from_dir("cgmes", data_dir / "shacl/cgmes", shared_rdfs_dirs(), warnings);
  ASSERT_TRUE(set.ok()) << set.error().message;

  const std::vector<std::string> files = model_files(data_dir / "models/cgmes3-MiniGrid");
  // A run takes its models over, so each of the two needs its own set and this is called twice.
  // The checks inside are EXPECT because ASSERT returns without a value, which a function with a
  // result does not allow.
  auto decode = [&] {
    auto decoded = model::decode_files(files, schema::type_registry());
    EXPECT_TRUE(decoded.ok());
    std::vector<model::ModelIndex> models = std::move(decoded.value());
    // A file of our own with faults, so that the comparison is not one of two empty lists.
    auto faulty = model::decode_rdfxml(faulty_eq, schema::type_registry());
    EXPECT_TRUE(faulty.ok());
    models.push_back(std::move(faulty.value()));
    return models;
  };
  std::vector<model::ModelIndex> first = decode();
  // Taken from the first set before it is moved into the run, then used for both runs so that they
  // differ in their shapes alone.
  const ValidationOptions options = options_for_model_set(first, std::nullopt, std::nullopt, true, false, {});

  RunSources compiled = program_run_sources();
  // Bound to the compiled rows explicitly, so this side does not depend on what the program's
  // sources would choose.
  compiled.cgmes_records = [](std::string_view key) { return records_with_key(compiled_cgmes_shapes(), key); };
  compiled.nc_table = compiled_nc_shapes();
  RunSources loaded = program_run_sources();
  const std::span<const NodeShape> rows = set.value().shapes;
  // The span is copied into the function but still views the rows inside set, which must live
  // until the run has finished.
  loaded.cgmes_records = [rows](std::string_view key) { return records_with_key(rows, key); };

  const Findings a = run_validation(std::move(first), options, compiled);
  const Findings b = run_validation(decode(), options, loaded);
  std::size_t from_faulty = 0;
  // Counts findings on the objects of the faulty file. The header is written as "urn:uuid:header"
  // there and appears in a finding as "header".
  for (const Finding& f : a) from_faulty += f.focus == "_line" || f.focus == "header" ? 1 : 0;
  // Guards the comparison below: two lists that both miss the planted faults would be equal as
  // well.
  EXPECT_GE(from_faulty, 3u);
  EXPECT_EQ(a, b);
}

// Through the shape source: a CGMES directory whose vocabulary cannot be
// found falls back to the compiled-in table with one warning.
TEST(ShapeLoading, SourceFallsBackWhenTheVocabularyIsMissing) {
  if (!have_shared_shapes()) GTEST_SKIP() << "no shared data";
  std::ostringstream warnings;
  // Receives the loader as a function and the stream for its warnings, so the test can read the
  // text afterwards.
  ShapeSource source(&load_shapes_from_dir, warnings);
  const std::string dir = (data_dir / "shacl/cgmes").string();
  EXPECT_FALSE(source.family_shapes("cgmes", dir));
  // The second call checks that the failure is remembered: it gives the same answer, and the count
  // of lines below shows that no second warning was written.
  EXPECT_FALSE(source.family_shapes("cgmes", dir));
  const std::string w = warnings.str();
  // The text is checked from both ends because the middle holds the path that was tried, which
  // depends on the machine.
  EXPECT_TRUE(w.starts_with("warning: GRIDWREN_SHACL_DIR names " + dir +
                            " but the cgmes shapes could not be loaded (cannot read the schema the shapes resolve "
                            "against: "))
      << w;
  EXPECT_TRUE(w.ends_with("); falling back to the generated shape table\n")) << w;
  EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 1);
}

TEST(ShapeLoading, Errors) {
  TempDir tmp;
  std::ostringstream warnings;
  // A missing directory is an error that names the path, reported before any question of
  // vocabulary.
  util::Result<ShapeSet> missing = load_shapes_from_dir("cgmes", tmp.path / "nope", std::nullopt, warnings);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "not a directory: " + (tmp.path / "nope").string());

  // No vocabulary anywhere: the own family's schema cannot be read.
  const fs::path shapes = tmp.path / "a" / "b" / "shapes";
  write(shapes / "61970-552-Header-AP-Con-Simple-SHACL.ttl", "");
  util::Result<ShapeSet> no_schema = load_shapes_from_dir("cgmes", shapes, std::nullopt, warnings);
  ASSERT_FALSE(no_schema.ok());
  EXPECT_TRUE(no_schema.error().message.starts_with("cannot read the schema the shapes resolve against: "))
      << no_schema.error().message;
  // Both failures travel in the result alone; nothing is written to the warnings as well.
  EXPECT_EQ(warnings.str(), "");
}

TEST(ShapeLoading, OtherFamilyMissingWarnsOnceAndStillLoads) {
  if (!have_shared_shapes()) GTEST_SKIP() << "no shared data";
  TempDir tmp;
  const fs::path shapes = tmp.path / "x" / "shapes";
  fs::create_directories(shapes);
  // One real shapes file is enough here; it is copied so that no other shapes or folders stand
  // beside it.
  fs::copy_file(data_dir / "shacl/cgmes/61970-552-Header-AP-Con-Simple-SHACL.ttl",
                shapes / "61970-552-Header-AP-Con-Simple-SHACL.ttl");
  std::ostringstream warnings;
  // Lists the vocabulary of cgmes but not of nc. The family's own schema is required, while the
  // other one being absent costs a warning and the load goes on.
  util::Result<ShapeSet> set = load_shapes_from_dir(
      "cgmes", shapes, std::vector<std::string>{(data_dir / "rdfs/cgmes").string()}, warnings);
  ASSERT_TRUE(set.ok()) << set.error().message;
  // The number of rows the copied header file yields; a change of that file in the shared data
  // changes it.
  EXPECT_EQ(set.value().shapes.size(), 4u);
  const std::string w = warnings.str();
  EXPECT_TRUE(w.starts_with("warning: the nc schema could not be read (cannot read the schema the shapes resolve "
                            "against: "))
      << w;
  EXPECT_TRUE(w.ends_with("); its classes will be missing from cgmes's cross-family value-type rules\n")) << w;
  EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 1);
}

TEST(ShapeLoading, LocateRdfsDir) {
  TempDir tmp;
  const schema::SchemaFamily& cgmes = schema::cgmes_family();
  // Follows the layout of a profile library: the shapes lie in CGMES/SHACL and the vocabulary in
  // CGMES/RDFS next to it.
  const fs::path library = tmp.path / "lib";
  const fs::path shapes = library / "CGMES" / "SHACL";
  fs::create_directories(shapes);
  // Left empty, yet the first case expects a pattern inside it: for this neighbour folder it is
  // enough to exist, whereas a listed folder is passed over if it holds no matching file.
  fs::create_directories(library / "CGMES" / "RDFS");
  const fs::path listed = tmp.path / "listed";
  // The name fits the family's pattern, with "Equipment" in the place of the star; the content
  // does not matter.
  write(listed / "61970-600-2_Equipment-AP-Voc-RDFS2020.rdf", "");
  const fs::path empty = tmp.path / "empty";
  fs::create_directories(empty);

  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> dirs;
    fs::path shapes;
    // A pattern with a star rather than a file name, as the function returns where to look and not
    // what it found.
    std::string expected;
  };
  // Together the cases give the order of the search: listed folders in turn, then the folder
  // beside the shapes, then a relative default path.
  const Case cases[] = {
      {"beside the vocabulary folder", std::nullopt, shapes,
       (library / "CGMES/RDFS/61970-600-2_*-AP-Voc-RDFS2020.rdf").string()},
      {"listed directory first", std::vector<std::string>{empty.string(), listed.string()}, shapes,
       (listed / "61970-600-2_*-AP-Voc-RDFS2020.rdf").string()},
      {"listed directory without the family's files", std::vector<std::string>{empty.string()}, shapes,
       (library / "CGMES/RDFS/61970-600-2_*-AP-Voc-RDFS2020.rdf").string()},
      {"nothing found", std::nullopt, tmp.path / "other" / "shapes",
       "application-profiles-library/CGMES/RDFS/61970-600-2_*-AP-Voc-RDFS2020.rdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The third argument is the library root, two levels above the shapes: "lib" for
    // "lib/CGMES/SHACL".
    EXPECT_EQ(locate_rdfs_dir(cgmes, c.shapes, c.shapes.parent_path().parent_path(), c.dirs), c.expected);
  }
}

// Gives a constraint with an upper limit of one value. Shape and message are parameters because
// the interning test compares their addresses.
ImportedConstraint text_constraint(std::string shape, std::string message) {
  ImportedConstraint c;
  c.check.kind = ConstraintKind::MaxCount;
  c.check.count = 1;
  c.shape = std::move(shape);
  c.rule_name = "rule";
  c.message = std::move(message);
  c.severity = "sh:Violation";
  return c;
}

TEST(ShapeLoading, InterningSharesTextsWithinOneMap) {
  ImportedShape a;
  a.targets.push_back({TargetKind::TargetClass, {"ACLineSegment"}, {}});
  ImportedPropertyShape p;
  p.path.property = "Equipment.aggregate";
  p.constraints.push_back(text_constraint("k:rule", "too many"));
  a.properties.push_back(p);
  a.keys = {"EQ"};
  a.source = "stem";
  // A deep copy, so equal texts in a and b start at different addresses. If they share one
  // afterwards, the map brought them together.
  ImportedShape b = a;
  // Message and description are both "m", which lets the test check sharing between two fields of
  // one row.
  b.closed = ImportedClosed{{"IdentifiedObject.name"}, "k:closed", "PropertyNotInProfile", "m", "m", "sh:Info"};

  util::InternMap map;
  const NodeShape ra = intern_shape_strings(a, map);
  const NodeShape rb = intern_shape_strings(b, map);
  // Compares the addresses of the characters; comparing the texts would pass without any sharing.
  EXPECT_EQ(ra.properties[0]->constraints[0].rule.shape.data(), rb.properties[0]->constraints[0].rule.shape.data());
  EXPECT_EQ(ra.properties[0]->constraints[0].message.data(), rb.properties[0]->constraints[0].message.data());
  EXPECT_EQ(ra.source.data(), rb.source.data());
  EXPECT_EQ(ra.targets[0].type_keys[0], "ACLineSegment");
  // An absent closed part stays a null pointer and does not become an empty one, which same_row
  // relies on.
  EXPECT_EQ(ra.closed, nullptr);
  ASSERT_NE(rb.closed, nullptr);
  EXPECT_EQ(rb.closed->allowed[0], "IdentifiedObject.name");
  EXPECT_EQ(rb.closed->message.data(), rb.closed->rule.description.data());
  EXPECT_EQ(rb.properties[0]->constraints[0].count, 1u);

  util::InternMap other;
  const NodeShape rc = intern_shape_strings(a, other);
  // Sharing ends at the map: another map gives the same text at another address, so there is no
  // common pool behind them.
  EXPECT_NE(rc.properties[0]->constraints[0].rule.shape.data(), ra.properties[0]->constraints[0].rule.shape.data());
  EXPECT_EQ(rc.properties[0]->constraints[0].rule.shape, "k:rule");
}

TEST(ShapeImport, DirectoryErrorsAndSkippedFiles) {
  TempDir tmp;
  const schema::RdfsSchema schema = schema::new_rdfs_schema(schema::nc_family());
  std::ostringstream warnings;

  // The extension is matched with its case, so "A.TTL" does not count and the folder is reported
  // as having no shapes files.
  write(tmp.path / "upper" / "A.TTL", "");
  util::Result<ShapeImport> upper = import_shapes(schema::nc_family(), schema, {}, tmp.path / "upper", warnings);
  ASSERT_FALSE(upper.ok());
  EXPECT_EQ(upper.error().message, "no SHACL .ttl files in " + (tmp.path / "upper").string());

  // An NC directory: its Validation folder groups the files; a file that is
  // not UTF-8 is skipped with a warning, the rest imported.
  const fs::path nc = tmp.path / "nc";
  write(nc / "Validation" / "X-AP-Con-Validation-SHACL.ttl",
        "@prefix dcat: <http://www.w3.org/ns/dcat#> .\n@prefix owl: <http://www.w3.org/2002/07/owl#> .\n"
        "<urn:x> a owl:Ontology ; dcat:keyword \"X\" ; owl:imports <https://e/B.ttl>, <https://e/a.ttl> .\n");
  // Valid Turtle without any shape, so it is read silently and the import succeeds with an empty
  // list.
  write(nc / "B.ttl", "@prefix sh: <http://www.w3.org/ns/shacl#> .\n");
  // The byte 0xFF cannot occur in UTF-8, so reading this file must fail.
  write(nc / "a.ttl", "\xff\xfe");
  util::Result<ShapeImport> imported = import_shapes(schema::nc_family(), schema, {}, nc, warnings);
  ASSERT_TRUE(imported.ok()) << imported.error().message;
  EXPECT_TRUE(imported.value().shapes.empty());
  EXPECT_FALSE(imported.value().profiles_found);
  const std::string bad = (nc / "a.ttl").string();
  // The exact text shows that the unreadable file was mentioned once and that the other files
  // caused no warning.
  EXPECT_EQ(warnings.str(), "warning: skipping " + bad + ": cannot read " + bad + ": not valid UTF-8\n");

  // A profile folder beside the directory that holds no description: no rows, no keywords.
  fs::create_directories(tmp.path / "PROF");
  warnings.str("");
  util::Result<ShapeImport> with_prof = import_shapes(schema::nc_family(), schema, {}, nc, warnings);
  ASSERT_TRUE(with_prof.ok());
  // Tells whether the folder exists, not whether it held anything: the flag is true while both
  // lists stay empty.
  EXPECT_TRUE(with_prof.value().profiles_found);
  EXPECT_TRUE(with_prof.value().profile_iris.empty());
  EXPECT_TRUE(with_prof.value().profile_keys.empty());
}

}  // namespace
}  // namespace wren::validation
