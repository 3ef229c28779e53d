/*
 * Chooses which families of built-in rules apply and hands them to run_families. There are two
 * ways in: run_native_rules runs the one family filed under a keyword, while run_native_families
 * builds a job list from the context's options. The choosing functions take the set of families as
 * a parameter, so they work on the set from native_families or on another one.
 */
#include "validation/native_rules.h"

#include "schema/vocabulary_source.h"

#include "util/list_ops.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {

namespace {

// A keyword can stand in both tables, as EQ does: per_file is searched by run_native_rules,
// ns_rows is filtered by select_ns_families. The flag in an ns_rows row says whether it belongs to
// solved or to not-solved runs.
NativeFamilies make_program_families() {
  return NativeFamilies{
      .per_file = {
          {"SSH", ssh_family()},
          {"EQ", equipment_family()},
          {"DY", dynamics_family()},
          {"SC", short_circuit_family()},
          {"SV", state_variables_family()},
          {"DL", diagram_layout_family()},
          {"OP", operation_family()},
      },
      .common = common_family(),
      .common_solved = common_solved_mas_family(),
      .quality = quality_family(),
      .prof10 = prof10_family(),
      .ns_rows = {
          {"EQ", false, equipment_not_solved_mas_family()},
          {"EQBD", false, equipment_boundary_family()},
          {"SSH", false, ssh_not_solved_mas_family()},
          {"TP", false, topology_not_solved_mas_family()},
          {"SC", false, short_circuit_not_solved_mas_family()},
          {"SV", true, state_variables_solved_mas_family()},
      },
      .nc_dataset = nc_dataset_family(),
      .nc = nc_family(),
  };
}

}  // namespace

const NativeFamilies& native_families() {
  static const NativeFamilies families = make_program_families();
  return families;
}

// The first row with an equal keyword decides, and the switches that native_family_jobs reads are
// not consulted here. An unknown keyword gives an empty result rather than an error.
FindingLists run_native_rules(const model::ModelIndex& model, std::string_view keyword,
                              const ValidationOptions& options, const NativeFamilies& families,
                              const util::StopFlag* stop) {
  for (const ProfileFamilyRow& row : families.per_file) {
    if (row.keyword == keyword) {
      const FamilyRows family[] = {row.family};
      return run_families(RuleContext(model, schema::type_registry(), options, 0, stop), family);
    }
  }
  return {};
}

std::vector<FamilyRows> select_ns_families(const ValidationOptions& options, const NativeFamilies& families) {
  std::vector<FamilyRows> out;
  for (const NsFamilyRow& row : families.ns_rows) {
    // An empty profile list means no restriction. With no profiles named and only solved set, the
    // program's own table yields just the SV row.
    const bool profile_ok = options.profiles.empty() || util::holds(options.profiles, row.keyword);
    // The two states are separate switches: with both set, rows of either kind pass; with neither,
    // none do.
    const bool state_ok = row.solved ? options.solved : options.not_solved;
    if (profile_ok && state_ok) out.push_back(row.family);
  }
  return out;
}

// The order of the pushes is the order in which run_families receives the jobs. The prof10 family
// has no switch, so the list is never empty: with common, quality, solved and not_solved all off
// it holds prof10 alone. The common_solved family needs both common and solved.
std::vector<FamilyRows> native_family_jobs(const ValidationOptions& options, const NativeFamilies& families) {
  std::vector<FamilyRows> jobs;
  if (options.common) jobs.push_back(families.common);
  if (options.common && options.solved) jobs.push_back(families.common_solved);
  if (options.quality) jobs.push_back(families.quality);
  jobs.push_back(families.prof10);
  for (FamilyRows f : select_ns_families(options, families)) jobs.push_back(f);
  return jobs;
}

FindingLists run_native_families(const RuleContext& context, const NativeFamilies& families) {
  const std::vector<FamilyRows> jobs = native_family_jobs(context.options, families);
  return run_families(context, jobs);
}

}  // namespace wren::validation
