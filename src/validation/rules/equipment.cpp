#include "validation/rules/equipment.h"

// The family's rules are not written yet; it contributes no findings.

namespace wren::validation {

Findings check_equipment_rules(const model::ModelIndex& model) {
  (void)model;
  return {};
}

}  // namespace wren::validation
