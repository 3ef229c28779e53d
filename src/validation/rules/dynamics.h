#pragma once
// Rule family: the DY (dynamics) profile, on each file that declares it.
// Reads the model only; safe to run on any thread.

#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

Findings check_dynamics_rules(const model::ModelIndex& model);

}  // namespace wren::validation
