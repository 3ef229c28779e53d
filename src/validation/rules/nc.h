#pragma once
// Rule family: the Network Code profiles: dataset metadata rules per NC profile of a file, and the NC rules on the merged model.
// Reads the model only; safe to run on any thread.

#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

Findings check_nc_dataset_rules(const model::ModelIndex& model);
Findings check_nc_rules(const model::ModelIndex& model);

}  // namespace wren::validation
