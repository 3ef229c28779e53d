// Hand-built shape rows run over published model sets, end to end: decoding,
// run options from the headers, the run, and the report's counts.

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model/base.h"
#include "model/merge.h"
#include "model/read_pipeline.h"
#include "schema/vocabulary_source.h"
#include "shape_rows.h"
#include "util/text.h"
#include "validation/accessors.h"
#include "validation/bag.h"
#include "validation/native_rules.h"
#include "validation/options.h"
#include "validation/rules/rule_context.h"
#include "validation/run.h"
#include "validation/shape_source.h"

namespace wren::validation {
namespace {

namespace fs = std::filesystem;
using testing::ShapeRows;
using K = schema::shacl::ConstraintKind;

// Takes the .xml files directly inside dir, not those of its subfolders. They are sorted because
// directory_iterator promises no order, and the order of decoding and merging should not depend on
// the file system.
std::vector<std::string> model_files(const fs::path& dir) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".xml") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class RealModel : public ::testing::Test {
 protected:
  // GTEST_SKIP and ASSERT_TRUE return only from load, not from the test that called it. In a new
  // fixture files_ is then still empty, and the callers check for that before they go on.
  void load(std::string_view set) {
    const fs::path dir = fs::path(WREN_DATA_DIR) / "models" / set;
    if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    auto decoded = model::decode_files(model_files(dir), schema::type_registry());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    files_ = std::move(decoded).value();
  }

  std::vector<model::ModelIndex> files_;
};

TEST_F(RealModel, HandBuiltRowsOnAPublishedModelSet) {
  load("cgmes3-SmallGrid");
  if (files_.empty()) return;
  // No profiles or solved state are passed in, so the values checked below have to come from the
  // files' headers.
  const ValidationOptions options = options_for_model_set(files_, std::nullopt, std::nullopt, false, false, {});
  for (const char* k : {"EQ", "SSH", "SV", "TP", "EQBD"}) {
    EXPECT_NE(std::find(options.profiles.begin(), options.profiles.end(), k), options.profiles.end()) << k;
  }
  EXPECT_TRUE(options.solved);

  // The expected counts, worked out directly from the equipment file.
  std::size_t lines_with_two_or_more_terminals = 0;
  std::size_t long_line_names = 0;
  std::size_t lines = 0;
  for (const model::ModelIndex& file : files_) {
    // The hand-built row is given out for the key "EQ" alone, so the expected counts also come
    // only from files whose own header names that profile.
    const std::vector<std::string> keywords = options_from_headers(file).profiles;
    if (std::find(keywords.begin(), keywords.end(), "EQ") == keywords.end()) continue;
    // Made anew for each file, so terminals of two files never add up for one line. It counts the
    // terminals of all equipment; the loop over the lines then looks up only the ids it needs.
    std::map<std::string_view, int> terminals;
    for (std::string_view id : file.ids_of_class("Terminal")) {
      if (const auto* t = object_of_class(file, id, "Terminal")) {
        if (const auto ce = object_ref(*t, "Terminal.ConductingEquipment")) ++terminals[*ce];
      }
    }
    for (std::string_view id : file.ids_of_class("ACLineSegment")) {
      const model::CimObject* line = file.find_object(id);
      ++lines;
      // A line without terminals gets a zero entry here and is not counted. One with three counts
      // once, as MaxCount gives one finding for a focus node and property, not one for each value
      // too many.
      if (terminals[id] > 1) ++lines_with_two_or_more_terminals;
      // Counts characters, not bytes, as a maximum length does. A name of exactly 5 passes; a line
      // without a name has nothing to measure.
      if (const auto name = object_attr_text(*line, "IdentifiedObject.name"); name && util::count_chars(*name) > 5) {
        ++long_line_names;
      }
    }
  }
  // Without lines or terminals the comparisons below could hold as 0 equals 0 and prove nothing.
  ASSERT_GT(lines, 0u);
  ASSERT_GT(lines_with_two_or_more_terminals, 0u);

  ShapeRows r;
  // The inverse path leads from a line to the terminals that name it. A line normally has two, so
  // a limit of 1 makes ordinary data give findings. The limits 1 and 5 repeat those of the count
  // above and must change together with them.
  const NodeShape* eq_row = r.shape(
      {r.class_target({"ACLineSegment"})},
      {r.property(r.inverse("Terminal.ConductingEquipment"), {r.constraint(K::MaxCount, "eq:ACLineSegment-terminals", 1)}),
       r.property(r.predicate("IdentifiedObject.name"), {r.constraint(K::MaxLength, "eq:ACLineSegment.name-length", 5)})});
  // The record function below captures eq_row by reference, so that variable has to live until
  // run_validation returns. The run takes files_ by move, which is why the expected counts are
  // worked out first.
  RunSources sources = program_run_sources();
  sources.cgmes_records = [&](std::string_view key) {
    return key == "EQ" ? std::vector<const NodeShape*>{eq_row} : std::vector<const NodeShape*>{};
  };
  sources.nc_table = {};

  // The hand-written families report on this set too; only the rows' findings count here.
  Findings findings = run_validation(std::move(files_), options, sources);
  std::erase_if(findings, [](const Finding& f) { return !f.shape().starts_with("eq:"); });
  const auto count = [&](std::string_view shape) {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(), [&](const Finding& f) { return f.shape() == shape; }));
  };
  EXPECT_EQ(count("eq:ACLineSegment-terminals"), lines_with_two_or_more_terminals);
  EXPECT_EQ(count("eq:ACLineSegment.name-length"), long_line_names);
  // The two counts alone would miss a finding under another eq: key; the total would not.
  EXPECT_EQ(findings.size(), lines_with_two_or_more_terminals + long_line_names);
  for (const Finding& f : findings) {
    EXPECT_EQ(f.focus_class, "ACLineSegment");
    EXPECT_EQ(f.severity_text(), "sh:Violation");
  }
}

TEST_F(RealModel, MergedModelPassIsTheSameOnOneThreadAndMany) {
  load("cgmes3-SmallGrid");
  if (files_.empty()) return;
  model::ModelIndex merged;
  // Each file is moved into the merged model, so files_ must not be read after this loop.
  for (model::ModelIndex& f : files_) model::merge_decoded(merged, std::move(f), schema::type_registry());

  ShapeRows r;
  // The three shapes cover different ways through the model: a step on to the type of the
  // equipment, two forward steps to a node's name, an inverse path from every named object, and an
  // inverse step followed by a forward one for two container classes.
  const auto* terminals = r.shape(
      {r.class_target({"Terminal"})},
      {r.property(r.sequence({r.step("Terminal.ConductingEquipment"), r.type_step()}),
                  {r.constraint(K::TypeIn, "x:Terminal-equipment", 0, r.texts({"ACLineSegment"}))}),
       r.property(r.sequence({r.step("Terminal.TopologicalNode"), r.step("IdentifiedObject.name")}),
                  {r.constraint(K::MaxLength, "x:Terminal-node-name", 3)})});
  const auto* named = r.shape({r.subjects_of("IdentifiedObject.name")},
                              {r.property(r.inverse("Terminal.ConductingEquipment"), {r.constraint(K::MaxCount, "x:terminals", 1)})});
  const auto* containers = r.shape(
      {r.class_target({"VoltageLevel", "Substation"})},
      {r.property(r.sequence({r.inverse_step("Equipment.EquipmentContainer"), r.step("IdentifiedObject.name")}),
                  {r.constraint(K::MaxCount, "x:contents", 2)})});
  const std::vector<const NodeShape*> shapes{terminals, named, containers};
  // Whole lists are compared, so a different order fails as much as a different finding. The third
  // run leaves the number of workers to the default.
  const Findings one = validate_shapes(merged, true, shapes, {.workers = 1}).joined();
  const Findings many = validate_shapes(merged, true, shapes, {.workers = 8}).joined();
  const Findings automatic = validate_shapes(merged, true, shapes).joined();
  // Keeps the comparisons from passing on lists that are empty or nearly so.
  EXPECT_GT(one.size(), 100u);
  EXPECT_TRUE(one == many);
  EXPECT_TRUE(one == automatic);
}

// Every native family of the merged model, and the per-file family of each
// file's profiles, with the rows on one thread and on many: the rows share
// the lookups the context builds on first use, so this also has rows of
// several families wait for one lookup at the same moment.
TEST_F(RealModel, NativeFamiliesAreTheSameOnOneThreadAndMany) {
  for (const char* set : {"cgmes3-SmallGrid", "relicapgrid/NetworkCode/Britheim/cimxml"}) {
    SCOPED_TRACE(set);
    load(set);
    if (files_.empty()) return;
    const NativeFamilies& families = native_families();
    for (const model::ModelIndex& file : files_) {
      for (const ProfileFamilyRow& row : families.per_file) {
        const ValidationOptions options;
        // Each worker count gets a context of its own. With a shared one, the second run would
        // find the lookups already built and the wait for them would go untested.
        const RuleContext one(file, schema::type_registry(), options, 1);
        const RuleContext many(file, schema::type_registry(), options, 8);
        EXPECT_TRUE(run_family(one, row.family) == run_family(many, row.family)) << row.keyword;
      }
    }
    model::ModelIndex merged;
    // Done only after the per-file runs, as the contexts above read the files that are moved away
    // here.
    for (model::ModelIndex& f : files_) model::merge_decoded(merged, std::move(f), schema::type_registry());
    std::size_t found = 0;
    // solved and not_solved are set as opposites in each pass, so rows that depend on either one
    // get their turn, with the common and quality checks on in both.
    for (const bool solved : {false, true}) {
      ValidationOptions options;
      options.solved = solved;
      options.not_solved = !solved;
      options.common = true;
      options.quality = true;
      const RuleContext one(merged, schema::type_registry(), options, 1);
      const RuleContext many(merged, schema::type_registry(), options, 8);
      const FindingLists on_one = run_native_families(one, families);
      EXPECT_TRUE(on_one == run_native_families(many, families)) << solved;
      EXPECT_TRUE(run_family(one, families.nc) == run_family(many, families.nc));
      found += on_one.size();
    }
    // The sum covers both passes, so one of them may be empty, but not both.
    EXPECT_GT(found, 0u);
  }
}

TEST_F(RealModel, NetworkCodeDatasetsNameTheirProfiles) {
  load("relicapgrid/NetworkCode/Britheim/cimxml");
  if (files_.empty()) return;
  const ValidationOptions options = options_for_model_set(files_, std::nullopt, std::nullopt, false, false, {});
  // The ER, SIS and SSI datasets conform to versions 2.4 that the compiled-in
  // table (versions 2.5) does not list, so they name no profile.
  EXPECT_EQ(options.profiles, (std::vector<std::string>{"AE", "CO"}));
  EXPECT_FALSE(options.solved);
}

// Shapes of mixed targets made from each shared set's own classes (the
// published shapes have none): three classes a target, the last of them the
// next shape's first, one shape in eight also targeting the named objects,
// the others the subjects of a property no object holds. The mixed
// stage with each class's focus nodes kept and with them listed again gives
// the same findings, in either family's pass.
TEST(RealModelSets, ClassFocusMemoGivesTheFindingsListedAgain) {
  const fs::path root = fs::path(WREN_DATA_DIR) / "models";
  if (!fs::is_directory(root)) GTEST_SKIP() << root << " is absent";
  std::vector<fs::path> dirs;
  // Goes down through all levels, since sets lie at different depths. A folder that only holds
  // other folders has no .xml file of its own and is passed over below.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) dirs.push_back(e.path());
  }
  std::sort(dirs.begin(), dirs.end());
  std::size_t sets = 0, findings = 0;
  for (const fs::path& dir : dirs) {
    const std::vector<std::string> files = model_files(dir);
    if (files.empty()) continue;
    SCOPED_TRACE(dir.string());
    util::Result<model::ModelIndex> decoded = model::decode_model_set(files, schema::type_registry());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    // m refers into decoded, and the class names gathered next are views taken from m, so decoded
    // has to live to the end of the loop body.
    const model::ModelIndex& m = decoded.value();
    std::vector<std::string_view> classes;
    for (const model::ClassIds& list : m.class_lists()) classes.push_back(list.type_key);
    ShapeRows r;
    // The shapes keep spans over these lists, so the lists must live as long as the shapes. Adding
    // to the end of a deque leaves its earlier elements where they are.
    std::deque<std::vector<std::string_view>> keys;
    std::vector<const NodeShape*> shapes;
    // Steps by two and takes three. Five classes give 0 to 2, then 2 to 4, then 4 alone; the min
    // stops the last list at the end of classes.
    for (std::size_t i = 0; i * 2 < classes.size(); ++i) {
      const std::span<const std::string_view> first =
          keys.emplace_back(classes.begin() + static_cast<std::ptrdiff_t>(2 * i),
                            classes.begin() + static_cast<std::ptrdiff_t>(std::min(2 * i + 3, classes.size())));
      const schema::shacl::ShapeTarget by_class{schema::shacl::TargetKind::TargetClass, first, {}};
      const auto* name_length = r.property(r.predicate("IdentifiedObject.name"), {r.constraint(K::MaxLength, "name", 8)});
      const auto* description =
          r.property(r.predicate("IdentifiedObject.description"), {r.constraint(K::MinCount, "description", 1)});
      // With the named objects as a second target, an object of a listed class that has a name is
      // reached twice by the same shape.
      shapes.push_back(i % 8 == 0 ? r.shape({by_class, r.subjects_of("IdentifiedObject.name")}, {name_length, description})
                                  : r.shape({by_class, r.subjects_of("absent")}, {name_length, description}));
    }
    for (bool is_cgmes : {true, false}) {
      const Findings kept = validate_shapes(m, is_cgmes, shapes).joined();
      // Same model, shapes and default workers as the run before; only the memo differs.
      EXPECT_TRUE(kept == validate_shapes(m, is_cgmes, shapes, {.class_focus_memo = false}).joined()) << is_cgmes;
      findings += kept.size();
    }
    ++sets;
  }
  // These floors fail the test when the walk finds few sets or the shapes give few findings, where
  // equal lists would mean little.
  EXPECT_GT(sets, 50u);
  EXPECT_GT(findings, 100000u);
}

}  // namespace
}  // namespace wren::validation
