#include "validation/rules/nc.h"

// The family's rules are not written yet; it contributes no findings.

namespace wren::validation {

Findings check_nc_dataset_rules(const model::ModelIndex& model) {
  (void)model;
  return {};
}

Findings check_nc_rules(const model::ModelIndex& model) {
  (void)model;
  return {};
}

}  // namespace wren::validation
