#pragma once
// Rule family: the DL (diagram layout) profile, on each file that declares it.
// Reads the model only; safe to run on any thread.

#include "validation/finding.h"
#include "validation/par.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

// The family's table, and the family run alone on one model.
FamilyRows diagram_layout_family();
Findings check_diagram_layout_rules(const model::ModelIndex& model);

}  // namespace wren::validation
