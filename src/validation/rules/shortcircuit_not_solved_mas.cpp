#include "validation/rules/shortcircuit_not_solved_mas.h"

// The family's rules are not written yet; it contributes no findings.

namespace wren::validation {

Findings check_short_circuit_not_solved_mas_rules(const model::ModelIndex& model) {
  (void)model;
  return {};
}

}  // namespace wren::validation
