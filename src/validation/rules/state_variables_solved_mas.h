#pragma once
// Rule family: the SV rules run on the merged model of a solved model set.
// Reads the model only; safe to run on any thread.

#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

Findings check_state_variables_solved_mas_rules(const model::ModelIndex& model);

}  // namespace wren::validation
