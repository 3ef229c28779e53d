// The validate tool's report with the SSH, SC and SV families: an inline SSH
// file whose per-file and not-solved rules fire, and the "By rule:" lines of
// these families on real model sets (printed for the record).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mcp/tool_validate.h"
#include "model/base.h"
#include "model/decode.h"
#include "schema/vocabulary_source.h"

namespace wren::mcp {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view ssh_file = R"(<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:cim="http://iec.ch/TC57/CIM100#" xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#"
         xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <md:FullModel rdf:about="urn:uuid:00000000-0000-0000-0000-000000000002">
    <md:Model.profile>http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0</md:Model.profile>
  </md:FullModel>
  <cim:EnergySource rdf:about="#_es">
    <cim:EnergySource.activePower> 12.5 </cim:EnergySource.activePower>
  </cim:EnergySource>
  <cim:RegulatingControl rdf:about="#_rc">
    <cim:RegulatingControl.discrete>true</cim:RegulatingControl.discrete>
    <cim:RegulatingControl.mode rdf:resource="http://iec.ch/TC57/CIM100#RegulatingControlModeKind.voltage"/>
    <cim:RegulatingControl.targetValue>-1</cim:RegulatingControl.targetValue>
  </cim:RegulatingControl>
</rdf:RDF>
)";

const model::CimObject* exact_id(const model::ModelIndex& m, std::string_view text) { return m.find_object(text); }

// The "By rule:" block of a report, or the whole report when it has none.
std::string by_rule_block(const std::string& text) {
  const std::size_t at = text.find("By rule:\n");
  const std::size_t end = text.find("\nFindings:");
  if (at == std::string::npos || end == std::string::npos) return text;
  return text.substr(at, end - at);
}

TEST(ValidateSshRules, FamilyKeysInTheReport) {
  std::vector<CachedValidation> runs;
  const model::ModelIndex merged;
  const DecodeFiles decode = []() -> Result<std::vector<model::ModelIndex>> {
    auto file = model::decode_rdfxml(ssh_file, schema::type_registry());
    if (!file.ok()) return file.error();
    std::vector<model::ModelIndex> files;
    files.push_back(std::move(file.value()));
    return files;
  };
  // A lone SSH file is a set that is not solved: both SSH families run.
  const ToolOutcome out =
      validate_open_model_set(read_validate_arguments(json{{"rule", "ssh"}}), runs, merged, decode, &exact_id);
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  // The compiled-in SSH shapes report on the same file; the family's own lines stand among them.
  const std::string block = by_rule_block(out.text);
  for (const char* line : {
           "       1 \u00d7 [sh:Violation] sshn456:RegulatingControl.targetValue-value \u2014 "
           "RegulatingControl.targetValue shall be positive value in cases where the RegulatingControl.mode is set "
           "to voltage.\n",
           "       1 \u00d7 [sh:Warning] sshu:EnergySource.activePower-consumer \u2014 EnergySource that is a "
           "consumer (activePower > 0).\n",
           "       1 \u00d7 [sh:Violation] sshu:RegulatingControl.targetDeadband-applicability \u2014 Either "
           "RegulatingControl.targetDeadband is provided for a continuous control or it is not provided for a "
           "discrete control.\n"}) {
    EXPECT_NE(block.find(line), std::string::npos) << line;
  }
}

std::vector<std::string> xml_files(const fs::path& dir, bool without_sv) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() != ".xml") continue;
    if (without_sv && e.path().filename().string().find("_SV_") != std::string::npos) continue;
    files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The report's "By rule:" lines of these families' keys on a real set.
void print_family_lines(const fs::path& dir, bool without_sv) {
  const std::vector<std::string> files = xml_files(dir, without_sv);
  if (files.empty()) GTEST_SKIP() << "no model set at " << dir;
  std::vector<CachedValidation> runs;
  const model::ModelIndex merged;
  const DecodeFiles decode = [&]() { return model::decode_files(files, schema::type_registry()); };
  const ToolOutcome out =
      validate_open_model_set(read_validate_arguments(json::object()), runs, merged, decode, &exact_id);
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  std::printf("%s%s: %s\n", dir.filename().string().c_str(), without_sv ? " without SV" : "",
              out.text.substr(0, out.text.find('\n')).c_str());
  const std::string block = by_rule_block(out.text);
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    if (end == std::string::npos) end = block.size();
    const std::string line = block.substr(start, end - start);
    for (const char* prefix : {"] sshu:", "] sshn", "] scu:", "] sc452:", "] sc600:", "] svu:", "] sv456:"}) {
      if (line.find(prefix) != std::string::npos) {
        std::printf("%s\n", line.c_str());
        break;
      }
    }
    start = end + 1;
  }
}

const fs::path models = fs::path(WREN_DATA_DIR) / "models";

TEST(ValidateSshRules, MicroGrid) { print_family_lines(models / "cgmes3-MicroGrid", false); }
TEST(ValidateSshRules, Espheim) { print_family_lines(models / "relicapgrid" / "Grid" / "IGM_Espheim", false); }
TEST(ValidateSshRules, MicroGridWithoutSv) { print_family_lines(models / "cgmes3-MicroGrid", true); }
TEST(ValidateSshRules, BelgoviaWithoutSv) {
  print_family_lines(models / "relicapgrid" / "Grid" / "IGM_Belgovia", true);
}

}  // namespace
}  // namespace wren::mcp
