#pragma once
// The rule groups of the dynamics family, each appending its findings.

#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation::dynamics_detail {

void check_exciter_machine_reference(const model::ModelIndex& model, Findings& out);
void check_machine_model_types(const model::ModelIndex& model, Findings& out);
void check_governor_mwbase(const model::ModelIndex& model, Findings& out);
void check_gov_hydro4(const model::ModelIndex& model, Findings& out);
void check_load_static(const model::ModelIndex& model, Findings& out);

}  // namespace wren::validation::dynamics_detail
