#include "validation/rules/equipment_boundary.h"

// The family's rules are not written yet; it contributes no findings.

namespace wren::validation {

Findings check_equipment_boundary_rules(const model::ModelIndex& model) {
  (void)model;
  return {};
}

}  // namespace wren::validation
