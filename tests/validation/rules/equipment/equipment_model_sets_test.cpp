// The EQ family inside whole validation runs of real model sets: its
// findings open the run's EQ findings exactly as the family gives them per EQ
// file, in file order. The by-rule counts of its keys are pinned.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "model/read_pipeline.h"
#include "schema/vocabulary_source.h"
#include "validation/options.h"
#include "validation/rules/equipment/equipment.h"
#include "validation/rules/families.h"
#include "validation/run.h"

namespace wren::validation {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> xml_files(const fs::path& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".xml") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool is_equipment_key(std::string_view shape) {
  return shape.starts_with("equ:") || shape.starts_with("eq452:") || shape.starts_with("eq600:");
}

// `record`: "<n> findings, <m> of the EQ family" and a line per key with its
// count, in order of first appearance, pinned so that a change shows.
void check_model_set(const fs::path& dir, const std::string& record) {
  const std::vector<std::string> files = xml_files(dir);
  if (files.empty()) GTEST_SKIP() << "no model set at " << dir;
  const model::TypeRegistry& registry = schema::type_registry();
  auto decoded = model::decode_files(files, registry);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;

  // What the family gives on each file that declares EQ, in file order.
  Findings expected;
  for (const model::ModelIndex& m : decoded.value()) {
    const std::vector<std::string> keys = file_keywords(m);
    if (std::find(keys.begin(), keys.end(), "EQ") == keys.end()) continue;
    for (Finding& f : check_equipment_rules(m)) expected.push_back(std::move(f));
  }

  std::vector<model::ModelIndex> taken = std::move(decoded.value());
  const ValidationOptions options = options_for_model_set(taken, std::nullopt, std::nullopt, false, false, {});
  const Findings all = run_validation(std::move(taken), options);
  Findings found;
  for (const Finding& f : all) {
    if (is_equipment_key(f.shape())) found.push_back(f);
  }
  // The per-file findings come first; the merged-model families follow them.
  ASSERT_GE(found.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), found.begin()));

  std::vector<std::pair<std::string, int>> counts;
  for (const Finding& f : found) {
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == f.shape(); });
    if (it == counts.end()) {
      counts.emplace_back(f.shape(), 1);
    } else {
      ++it->second;
    }
  }
  std::string got = std::to_string(all.size()) + " findings, " + std::to_string(found.size()) + " of the EQ family\n";
  for (const auto& [key, n] : counts) got += "  " + std::to_string(n) + "  " + key + "\n";
  EXPECT_EQ(got, record);
}

TEST(EquipmentModelSets, MicroGrid) {
  check_model_set(fs::path(WREN_DATA_DIR) / "models" / "cgmes3-MicroGrid",
                  "1 findings, 1 of the EQ family\n  1  eq600:Substation-count\n");
}

TEST(EquipmentModelSets, Belgovia) {
  check_model_set(fs::path(WREN_DATA_DIR) / "models" / "relicapgrid" / "Grid" / "IGM_Belgovia",
                  "0 findings, 0 of the EQ family\n");
}

// The passes may run side by side; the findings must not depend on it. The
// RealGrid EQ file gives thousands of findings across many passes.
TEST(EquipmentModelSets, SameFindingsForAnyWorkerCount) {
  const fs::path eq = fs::path(WREN_DATA_DIR) / "models" / "cgmes2415-RealGrid" /
                      "CGMES_v2.4.15_RealGridTestConfiguration_v2" / "CGMES_v2.4.15_RealGridTestConfiguration_EQ_V2.xml";
  if (!fs::exists(eq)) GTEST_SKIP() << "no file at " << eq;
  auto decoded = model::decode_file(eq, schema::type_registry());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  const Findings one = check_equipment_rules(decoded.value(), 1);
  EXPECT_GT(one.size(), 10000u);
  EXPECT_EQ(check_equipment_rules(decoded.value(), 3), one);
  EXPECT_EQ(check_equipment_rules(decoded.value(), 8), one);
  EXPECT_EQ(check_equipment_rules(decoded.value()), one);
}

}  // namespace
}  // namespace wren::validation
