#pragma once
// Rule family: the SV (state variables) profile, on each file that declares it.
// Reads the model only; safe to run on any thread.

#include "validation/finding.h"
#include "validation/par.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

// The family's table, and the family run alone on one model.
FamilyRows state_variables_family();
Findings check_state_variables_rules(const model::ModelIndex& model);

}  // namespace wren::validation
