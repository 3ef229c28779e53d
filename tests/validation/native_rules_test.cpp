/*
 * Checks which rule families are chosen for given options, and that the program's own family table
 * holds the expected rows. The first test puts one-row stubs into a copy of that table, asks
 * native_family_jobs for its job list and turns the list back into names by comparing array
 * addresses, so the stub rules themselves never run. The second test reads the real table and
 * checks its keywords, their order and the form of each row.
 */
#include "validation/native_rules.h"

#include <gtest/gtest.h>

#include "validation/rules/rule_context.h"

namespace wren::validation {
namespace {

// Each stand-in family reports its own name, so a job list can be read back.
#define WREN_STUB_FAMILY(name)                                                                   \
  void name##_row(const RuleContext&, Findings& out) { out.push_back(Finding{#name}); } \
  constexpr FamilyRow name[] = {{#name, &name##_row}};
WREN_STUB_FAMILY(common)
WREN_STUB_FAMILY(common_solved)
WREN_STUB_FAMILY(quality)
WREN_STUB_FAMILY(prof10)
WREN_STUB_FAMILY(eq_ns)
WREN_STUB_FAMILY(eqbd_ns)
WREN_STUB_FAMILY(ssh_ns)
WREN_STUB_FAMILY(tp_ns)
WREN_STUB_FAMILY(sc_ns)
WREN_STUB_FAMILY(sv_solved)
#undef WREN_STUB_FAMILY

NativeFamilies stub_families() {
  // Works on a copy, so the shared table stays as it is, and families not replaced below, such as
  // per_file and nc, keep their real rows.
  NativeFamilies f = native_families();
  f.common = common;
  f.common_solved = common_solved;
  f.quality = quality;
  f.prof10 = prof10;
  // The flag ties a row to solved or unsolved runs: the first five are picked when solved is
  // false, SV when it is true.
  f.ns_rows = {{"EQ", false, eq_ns},  {"EQBD", false, eqbd_ns}, {"SSH", false, ssh_ns},
               {"TP", false, tp_ns},  {"SC", false, sc_ns},     {"SV", true, sv_solved}};
  return f;
}

std::string names(const std::vector<FamilyRows>& jobs) {
  const std::pair<const FamilyRow*, const char*> known[] = {
      {common, "common"}, {common_solved, "common_solved"}, {quality, "quality"}, {prof10, "prof10"},
      {eq_ns, "EQ"},      {eqbd_ns, "EQBD"},                {ssh_ns, "SSH"},      {tp_ns, "TP"},
      {sc_ns, "SC"},      {sv_solved, "SV"}};
  std::string out;
  for (FamilyRows job : jobs) {
    if (!out.empty()) out += ' ';
    // A job is recognised by the address of its first row, so the table must refer to the stub
    // arrays themselves; copied rows would match nothing here.
    for (const auto& [rows, name] : known) {
      if (rows == job.data()) out += name;
    }
  }
  return out;
}

ValidationOptions options(std::vector<std::string> profiles, bool solved, bool common_on, bool quality_on) {
  ValidationOptions o;
  o.profiles = std::move(profiles);
  o.solved = solved;
  o.not_solved = !solved;
  o.common = common_on;
  o.quality = quality_on;
  return o;
}

TEST(NativeFamilies, JobOrderFollowsOptions) {
  struct Case {
    const char* name;
    ValidationOptions options;
    std::string want;
  };
  // An empty profile list takes every ns row whose flag fits, while a filled one also filters by
  // keyword: EQ and SSH give two jobs, and DY, which no stub row carries, gives none.
  // common_solved needs both common and solved.
  const Case cases[] = {
      {"solved, all profiles", options({}, true, false, false), "prof10 SV"},
      {"not solved, all profiles", options({}, false, false, false), "prof10 EQ EQBD SSH TP SC"},
      {"not solved, EQ and SSH", options({"EQ", "SSH"}, false, false, false), "prof10 EQ SSH"},
      {"solved, common", options({}, true, true, false), "common common_solved prof10 SV"},
      {"not solved, common", options({"TP"}, false, true, false), "common prof10 TP"},
      {"quality", options({"SV"}, true, false, true), "quality prof10 SV"},
      {"everything", options({}, true, true, true), "common common_solved quality prof10 SV"},
      {"no row selected", options({"DY"}, false, false, false), "prof10"},
  };
  const NativeFamilies f = stub_families();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(native_family_jobs(c.options, f)), c.want);
  }
}

TEST(NativeFamilies, ProgramTableHasTheFixedRows) {
  const NativeFamilies& f = native_families();
  std::string keys;
  for (const auto& row : f.per_file) keys += std::string(row.keyword) + " ";
  EXPECT_EQ(keys, "SSH EQ DY SC SV DL OP ");
  std::string ns;
  for (const auto& row : f.ns_rows) ns += std::string(row.keyword) + (row.solved ? "+ " : "- ");
  EXPECT_EQ(ns, "EQ- EQBD- SSH- TP- SC- SV+ ");
  // Every family has rows, and every row a rule in exactly one of its two forms.
  const auto all_rows_run = [](FamilyRows rows) {
    std::size_t without = 0;
    // Equal null tests mean that a row has neither form or both, so such rows are counted and the
    // count must stay zero.
    for (const FamilyRow& row : rows) without += (row.run == nullptr) == (row.run_chunked == nullptr) ? 1 : 0;
    return !rows.empty() && without == 0;
  };
  for (const auto& row : f.per_file) EXPECT_TRUE(all_rows_run(row.family)) << row.keyword;
  for (const auto& row : f.ns_rows) EXPECT_TRUE(all_rows_run(row.family)) << row.keyword;
  for (const FamilyRows rows : {f.common, f.common_solved, f.quality, f.prof10, f.nc, f.nc_dataset}) {
    EXPECT_TRUE(all_rows_run(rows));
  }
}

}  // namespace
}  // namespace wren::validation
