#include "validation/native_rules.h"

#include <algorithm>

#include "validation/rules/common.h"
#include "validation/rules/common_solved_mas.h"
#include "validation/rules/diagram_layout.h"
#include "validation/rules/dynamics.h"
#include "validation/rules/equipment.h"
#include "validation/rules/equipment_boundary.h"
#include "validation/rules/equipment_not_solved_mas.h"
#include "validation/rules/nc.h"
#include "validation/rules/operation.h"
#include "validation/rules/prof10.h"
#include "validation/rules/quality.h"
#include "validation/rules/shortcircuit.h"
#include "validation/rules/shortcircuit_not_solved_mas.h"
#include "validation/rules/ssh.h"
#include "validation/rules/ssh_not_solved_mas.h"
#include "validation/rules/state_variables.h"
#include "validation/rules/state_variables_solved_mas.h"
#include "validation/rules/topology_not_solved_mas.h"

namespace wren::validation {

namespace {

constexpr NativeFamilies program_families{
    .per_file = {{
        {"SSH", &check_ssh_rules},
        {"EQ", &check_equipment_rules},
        {"DY", &check_dynamics_rules},
        {"SC", &check_short_circuit_rules},
        {"SV", &check_state_variables_rules},
        {"DL", &check_diagram_layout_rules},
        {"OP", &check_operation_rules},
    }},
    .common = &check_common_rules,
    .common_solved = &check_common_solved_mas_rules,
    .quality = &check_quality_rules,
    .prof10 = &check_prof10_rules,
    .ns_rows = {{
        {"EQ", false, &check_equipment_not_solved_mas_rules},
        {"EQBD", false, &check_equipment_boundary_rules},
        {"SSH", false, &check_ssh_not_solved_mas_rules},
        {"TP", false, &check_topology_not_solved_mas_rules},
        {"SC", false, &check_short_circuit_not_solved_mas_rules},
        {"SV", true, &check_state_variables_solved_mas_rules},
    }},
    .nc_dataset = &check_nc_dataset_rules,
    .nc = &check_nc_rules,
};

bool holds(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

const NativeFamilies& native_families() { return program_families; }

Findings run_native_rules(const model::ModelIndex& model, std::string_view keyword, const ValidationOptions& options,
                          const NativeFamilies& families) {
  (void)options;
  for (const ProfileFamilyRow& row : families.per_file) {
    if (row.keyword == keyword) return row.family(model);
  }
  return {};
}

std::vector<RuleFamily> select_ns_families(const ValidationOptions& options, const NativeFamilies& families) {
  std::vector<RuleFamily> out;
  for (const NsFamilyRow& row : families.ns_rows) {
    const bool profile_ok = options.profiles.empty() || holds(options.profiles, row.keyword);
    const bool state_ok = row.solved ? options.solved : options.not_solved;
    if (profile_ok && state_ok) out.push_back(row.family);
  }
  return out;
}

std::vector<RuleFamily> native_family_jobs(const ValidationOptions& options, const NativeFamilies& families) {
  std::vector<RuleFamily> jobs;
  if (options.common) jobs.push_back(families.common);
  if (options.common && options.solved) jobs.push_back(families.common_solved);
  if (options.quality) jobs.push_back(families.quality);
  jobs.push_back(families.prof10);
  for (RuleFamily f : select_ns_families(options, families)) jobs.push_back(f);
  return jobs;
}

Findings run_native_families(const model::ModelIndex& model, const ValidationOptions& options,
                             const NativeFamilies& families, const util::StopFlag* stop) {
  const std::vector<RuleFamily> jobs = native_family_jobs(options, families);
  return par_run_jobs(model, jobs, stop);
}

}  // namespace wren::validation
