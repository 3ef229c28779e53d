#pragma once
// Rule family: the common rules for solved model sets, run on the merged model when `common` is set.
// Reads the model only; safe to run on any thread.

#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

Findings check_common_solved_mas_rules(const model::ModelIndex& model);

}  // namespace wren::validation
