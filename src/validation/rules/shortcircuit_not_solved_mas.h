#pragma once
// Rule family: the SC rules run on the merged model of a model set that is not solved.
// Reads the model only; safe to run on any thread.

#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

Findings check_short_circuit_not_solved_mas_rules(const model::ModelIndex& model);

}  // namespace wren::validation
