#pragma once
// Rule family: the EQBD (equipment boundary) rules run on the merged model of a model set that is not solved.
// Reads the model only; safe to run on any thread.

#include "validation/finding.h"
#include "validation/par.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

// The family's table, and the family run alone on one model.
FamilyRows equipment_boundary_family();
Findings check_equipment_boundary_rules(const model::ModelIndex& model);

}  // namespace wren::validation
