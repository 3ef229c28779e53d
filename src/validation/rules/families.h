#pragma once
// The entry points of the hand-written rule families: each family's table of
// rows, and the family run alone on one model (for tests, benchmarks and
// callers that want one family). Each family reads the model only and is safe
// to run on any thread. native_rules.cpp says which family runs where; what
// each family checks is in rules/README.md.

#include <cstddef>

#include "util/stop.h"
#include "validation/finding.h"
#include "validation/par.h"

namespace wren::model {
class ModelIndex;
struct TypeRegistry;
}  // namespace wren::model

namespace wren::validation {

// --- On each file, by the profile it declares -----------------------------------

// EQ (equipment). The second form spreads the rows over at most `workers`
// threads (1: all on the calling thread); the findings are the same, row by
// row, for every count.
FamilyRows equipment_family();
Findings check_equipment_rules(const model::ModelIndex& model);
Findings check_equipment_rules(const model::ModelIndex& model, std::size_t workers);

// SSH (steady-state hypothesis).
FamilyRows ssh_family();
Findings check_ssh_rules(const model::ModelIndex& model);

// DY (dynamics): the IEC 61970-457 model rules first, then the parameter rules.
FamilyRows dynamics_family();
Findings check_dynamics_rules(const model::ModelIndex& model);

// SC (short circuit).
FamilyRows short_circuit_family();
Findings check_short_circuit_rules(const model::ModelIndex& model);

// SV (state variables).
FamilyRows state_variables_family();
Findings check_state_variables_rules(const model::ModelIndex& model);

// DL (diagram layout).
FamilyRows diagram_layout_family();
Findings check_diagram_layout_rules(const model::ModelIndex& model);

// OP (operation).
FamilyRows operation_family();
Findings check_operation_rules(const model::ModelIndex& model);

// The dataset header rules of one NC file, run per NC profile it declares.
// The second form looks the classes up in the given registry rather than the
// process-wide one (for models built on another vocabulary).
FamilyRows nc_dataset_family();
Findings check_nc_dataset_rules(const model::ModelIndex& model);
Findings check_nc_dataset_rules(const model::ModelIndex& model, const model::TypeRegistry& registry);

// --- On the merged model of a model set -------------------------------------------

// The identifier, mRID, float, header-date and authority-set rules, when
// `common` is set. The second form gives the worker count (the first takes
// the count for the model's size); the findings do not depend on it. Once the
// stop flag is raised it ends early with no findings.
FamilyRows common_family();
Findings check_common_rules(const model::ModelIndex& model);
Findings check_common_rules(const model::ModelIndex& model, std::size_t workers,
                            const util::StopFlag* stop = nullptr);

// The common rules of a solved model set, when `common` is set.
FamilyRows common_solved_mas_family();
Findings check_common_solved_mas_rules(const model::ModelIndex& model);

// The modelling-quality warnings, when `quality` is set.
FamilyRows quality_family();
Findings check_quality_rules(const model::ModelIndex& model);

// Each FullModel header's profile against the profiles of the headers its
// Model.DependentOn names; at most one finding per header, in list order.
// Runs on every run.
FamilyRows prof10_family();
Findings check_prof10_rules(const model::ModelIndex& model);

// By profile, on a model set that is not solved.
FamilyRows equipment_not_solved_mas_family();
Findings check_equipment_not_solved_mas_rules(const model::ModelIndex& model);
FamilyRows equipment_boundary_family();
Findings check_equipment_boundary_rules(const model::ModelIndex& model);
FamilyRows ssh_not_solved_mas_family();
Findings check_ssh_not_solved_mas_rules(const model::ModelIndex& model);
FamilyRows topology_not_solved_mas_family();
Findings check_topology_not_solved_mas_rules(const model::ModelIndex& model);
FamilyRows short_circuit_not_solved_mas_family();
Findings check_short_circuit_not_solved_mas_rules(const model::ModelIndex& model);

// SV, on a solved model set.
FamilyRows state_variables_solved_mas_family();
Findings check_state_variables_solved_mas_rules(const model::ModelIndex& model);

// The NC rules, once when an NC profile is selected, in their fixed block
// order. The second form as for check_nc_dataset_rules.
FamilyRows nc_family();
Findings check_nc_rules(const model::ModelIndex& model);
Findings check_nc_rules(const model::ModelIndex& model, const model::TypeRegistry& registry);

}  // namespace wren::validation
