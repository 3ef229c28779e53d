// The SSH, SC and SV families inside whole validation runs of real model
// sets: the per-file families on each file that declares their profile, and
// the not-solved SSH family on the merged model of a set without its SV file.
// The by-rule counts of their keys are pinned.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "model/read_pipeline.h"
#include "schema/vocabulary_source.h"
#include "validation/options.h"
#include "validation/rules/families.h"
#include "validation/rules/steady_state_hypothesis/ssh.h"
#include "validation/rules/steady_state_hypothesis/ssh_not_solved_mas.h"
#include "validation/run.h"

namespace wren::validation {
namespace {

namespace fs = std::filesystem;

// The set's files, sorted, leaving out the SV file when asked.
std::vector<std::string> xml_files(const fs::path& dir, bool without_sv) {
  // Sorted paths of the directory's .xml files, with no descent into subdirectories. An empty
  // result means no usable files, and both callers turn that into a skipped test.
  std::vector<std::string> files;
  std::error_code ec;
  // With an error code given, opening a missing directory yields the end iterator instead of
  // throwing, so the loop body does not run and the list stays empty.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() != ".xml") continue;
    if (without_sv && e.path().filename().string().find("_SV_") != std::string::npos) continue;
    files.push_back(e.path().string());
  }
  // Directory order is unspecified. Sorting fixes the order in which files are decoded, and so
  // keeps results that depend on it repeatable between machines.
  std::sort(files.begin(), files.end());
  return files;
}

// The colon belongs to the prefix: "sshu:" must not be shortened to "ssh", or keys of the
// not-solved family such as "sshn301:..." would be counted here too.
bool is_per_file_key(std::string_view shape) {
  for (const std::string_view prefix : {"sshu:", "scu:", "sc452:", "sc600:", "svu:", "sv456:"}) {
    if (shape.starts_with(prefix)) return true;
  }
  return false;
}

bool has_keyword(const std::vector<std::string>& keys, std::string_view keyword) {
  return std::find(keys.begin(), keys.end(), keyword) != keys.end();
}

bool finding_less(const Finding& a, const Finding& b) {
  // std::tie binds to lvalues, so the shapes are held in named views before they are compared.
  const std::string_view a_shape = a.shape();
  const std::string_view b_shape = b.shape();
  return std::tie(a_shape, a.focus, a.message) < std::tie(b_shape, b.focus, b.message);
}

// "<n> findings in the run, <m> of these families" and a line per key with its
// count, in order of first appearance: pinned so that a change in the
// findings shows.
std::string counts_record(std::size_t run_total, const Findings& found) {
  // A vector with a linear search, not a map, keeps the order of first appearance: keys a, b, a
  // give a line for a with 2, then one for b with 1. With no findings the header line alone
  // remains.
  std::vector<std::pair<std::string, int>> counts;
  for (const Finding& f : found) {
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == f.shape(); });
    if (it == counts.end()) {
      counts.emplace_back(f.shape(), 1);
    } else {
      ++it->second;
    }
  }
  std::string out = std::to_string(run_total) + " findings in the run, " + std::to_string(found.size()) +
                    " of these families\n";
  for (const auto& [key, n] : counts) out += "  " + std::to_string(n) + "  " + key + "\n";
  return out;
}

// Calls the family functions directly on each decoded file, then runs the whole validation on the
// same models and expects the same findings once the run's list is cut down to these families.
void check_per_file_families(const fs::path& dir, const std::string& record) {
  const std::vector<std::string> files = xml_files(dir, false);
  if (files.empty()) GTEST_SKIP() << "no model set at " << dir;
  const model::TypeRegistry& registry = schema::type_registry();
  auto decoded = model::decode_files(files, registry);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;

  Findings expected;
  const auto take = [&](Findings more) {
    for (Finding& f : more) expected.push_back(std::move(f));
  };
  // This loop must finish before the models are moved out of decoded below. The three keyword
  // tests are independent, so a file that declares several profiles goes through several families.
  for (const model::ModelIndex& m : decoded.value()) {
    const std::vector<std::string> keys = file_keywords(m);
    if (has_keyword(keys, "SSH")) take(check_ssh_rules(m));
    if (has_keyword(keys, "SC")) take(check_short_circuit_rules(m));
    if (has_keyword(keys, "SV")) take(check_state_variables_rules(m));
  }

  std::vector<model::ModelIndex> taken = std::move(decoded.value());
  // The options are worked out from the models, so this call has to come before taken is moved
  // into the run.
  const ValidationOptions options = options_for_model_set(taken, std::nullopt, std::nullopt, false, false, {});
  const Findings all = run_validation(std::move(taken), options);
  Findings found;
  for (const Finding& f : all) {
    if (is_per_file_key(f.shape())) found.push_back(f);
  }
  // The run may list findings in another order than the file loop, so both sides are sorted. The
  // sort works on a copy, since counts_record depends on the order in found.
  std::sort(expected.begin(), expected.end(), finding_less);
  Findings sorted = found;
  std::sort(sorted.begin(), sorted.end(), finding_less);
  EXPECT_EQ(sorted, expected);
  EXPECT_EQ(counts_record(all.size(), found), record);
}

void check_not_solved_family(const fs::path& dir, const std::string& record) {
  const std::vector<std::string> files = xml_files(dir, true);
  if (files.empty()) GTEST_SKIP() << "no model set at " << dir;
  const model::TypeRegistry& registry = schema::type_registry();
  // The files are decoded twice: once into the single merged index that the family function reads,
  // and below into the per-file list that the run takes.
  auto merged = model::decode_model_set(files, registry);
  ASSERT_TRUE(merged.ok()) << merged.error().message;
  const Findings expected = check_ssh_not_solved_mas_rules(merged.value());

  auto decoded = model::decode_files(files, registry);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  std::vector<model::ModelIndex> taken = std::move(decoded.value());
  const ValidationOptions options = options_for_model_set(taken, std::nullopt, std::nullopt, false, false, {});
  const Findings all = run_validation(std::move(taken), options);
  Findings found;
  for (const Finding& f : all) {
    // No colon here, so that both the "sshn301:" and the "sshn456:" keys are kept.
    if (f.shape().starts_with("sshn")) found.push_back(f);
  }
  // The family's list goes into the run unchanged.
  EXPECT_EQ(found, expected);
  EXPECT_EQ(counts_record(all.size(), found), record);
}

const fs::path models = fs::path(WREN_DATA_DIR) / "models";

TEST(SshModelSets, MicroGridPerFile) {
  // The first number covers the whole run, so a change in another family's findings breaks this
  // record too. The single finding here is from outside these families.
  check_per_file_families(models / "cgmes3-MicroGrid", "1 findings in the run, 0 of these families\n");
}
TEST(SshModelSets, EspheimPerFile) {
  check_per_file_families(models / "relicapgrid" / "Grid" / "IGM_Espheim", "0 findings in the run, 0 of these families\n");
}
TEST(SshModelSets, MicroGridNotSolved) {
  check_not_solved_family(models / "cgmes3-MicroGrid", "7 findings in the run, 0 of these families\n");
}
TEST(SshModelSets, BelgoviaNotSolved) {
  check_not_solved_family(models / "relicapgrid" / "Grid" / "IGM_Belgovia", "0 findings in the run, 0 of these families\n");
}

}  // namespace
}  // namespace wren::validation
