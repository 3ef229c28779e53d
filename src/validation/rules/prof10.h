#pragma once
// Rule family: the model-header dependency rules, run on the merged model of every run.
// Reads the model only; safe to run on any thread.

#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

Findings check_prof10_rules(const model::ModelIndex& model);

}  // namespace wren::validation
