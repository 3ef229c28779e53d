// The header, boundary, layout, operation and NC families on the published
// model sets through the whole validation run; skipped without the data.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/base.h"
#include "model/decode.h"
#include "schema/vocabulary_source.h"
#include "validation/run.h"

namespace wren::validation {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view family_prefixes[] = {"prof10:", "eqbdn301:", "dlu:",  "opn452:", "aec:", "asc:", "erc:",
                                                "psc:",    "rasc:",     "sarc:", "sisc:",   "dm:",  "cc:",  "com:All-DanglingReferences"};

bool of_these_families(std::string_view shape) {
  return std::any_of(std::begin(family_prefixes), std::end(family_prefixes),
                     [&](std::string_view p) { return shape.substr(0, p.size()) == p; });
}

// Runs the set with the files kept by `keep`; returns the by-key counts of these families.
std::vector<std::pair<std::string, std::size_t>> counts_of(std::string_view set, bool (*keep)(const fs::path&)) {
  const fs::path dir = fs::path(WREN_DATA_DIR) / "models" / set;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".xml" && keep(e.path())) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  auto decoded = model::decode_files(files, schema::type_registry());
  EXPECT_TRUE(decoded.ok());
  if (!decoded.ok()) return {};
  std::vector<model::ModelIndex> models = std::move(decoded).value();
  const ValidationOptions options = options_for_model_set(models, std::nullopt, std::nullopt, false, false, {});
  const Findings findings = run_validation(std::move(models), options);
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const Finding& f : findings) {
    if (!of_these_families(f.shape)) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == f.shape; });
    if (it == counts.end()) {
      counts.emplace_back(f.shape, 1);
    } else {
      ++it->second;
    }
  }
  return counts;
}

bool all_files(const fs::path&) { return true; }
bool without_sv(const fs::path& p) { return p.filename().string().find("_SV_") == std::string::npos; }

using Counts = std::vector<std::pair<std::string, std::size_t>>;

struct Set {
  const char* dir;
  bool (*keep)(const fs::path&);
  Counts counts;  // by rule key, in order of first appearance
};

TEST(RuleFamiliesReal, ByRuleCounts) {
  const Set sets[] = {
      {"cgmes3-MicroGrid", all_files, {}},
      {"cgmes3-MicroGrid", without_sv, {}},
      {"relicapgrid/NetworkCode/Britheim/cimxml",
       all_files,
       {{"cc:ClassCount-property", 5},
        {"erc:FunctionOutputVariable.PropertyReference-value", 1},
        {"com:All-DanglingReferences", 17}}},
      {"relicapgrid/NetworkCode/Galia/cimxml",
       all_files,
       {{"cc:ClassCount-property", 7}, {"dm:accrualPeriodicity-datatype", 1}, {"com:All-DanglingReferences", 29}}},
      {"relicapgrid-nc-extra/Belgovia", all_files, {{"cc:ClassCount-property", 6}, {"com:All-DanglingReferences", 5}}},
      {"relicapgrid-nc-extra/Jotunheim",
       all_files,
       {{"cc:ClassCount-property", 7}, {"sarc:PowerFlowResult.value", 1}, {"com:All-DanglingReferences", 10}}},
  };
  int ran = 0;
  for (const Set& s : sets) {
    SCOPED_TRACE(s.dir);
    if (!fs::is_directory(fs::path(WREN_DATA_DIR) / "models" / s.dir)) continue;
    ++ran;
    EXPECT_EQ(counts_of(s.dir, s.keep), s.counts);
  }
  if (ran == 0) GTEST_SKIP() << "no model sets under " << WREN_DATA_DIR;
}

}  // namespace
}  // namespace wren::validation
