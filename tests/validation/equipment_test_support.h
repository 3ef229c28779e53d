#pragma once
// What the EQ rule tests share: models built on the real CGMES classes, and
// the findings of one rule key picked out of the family's whole result.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "model/compiled_vocabularies.h"
#include "model/type_registry.h"
#include "model_builder.h"
#include "validation/finding.h"
#include "validation/rules/equipment.h"

namespace wren::validation::testing {

inline const model::TypeRegistry& cgmes_registry() {
  static const model::TypeRegistry registry =
      model::build_type_registry(model::compiled_cgmes_vocabulary(), model::compiled_nc_vocabulary());
  return registry;
}

inline ModelBuilder eq_builder() { return ModelBuilder(cgmes_registry()); }

// The findings of one rule key, in order.
inline Findings of_rule(const Findings& all, std::string_view key) {
  Findings out;
  for (const Finding& f : all) {
    if (f.shape == key) out.push_back(f);
  }
  return out;
}

// check_equipment_rules on the model, the findings of one key.
inline Findings run_rule(const model::ModelIndex& model, std::string_view key) {
  return of_rule(check_equipment_rules(model), key);
}

inline std::vector<std::string> sorted_foci(const Findings& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) out.push_back(f.focus);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace wren::validation::testing
