#pragma once
// Rule family: the modelling-quality rules (severity warning), run on the merged model when `quality` is set.
// Reads the model only; safe to run on any thread.

#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

Findings check_quality_rules(const model::ModelIndex& model);

}  // namespace wren::validation
