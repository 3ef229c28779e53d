#pragma once
// What the rule tests share: models built on the real CGMES classes, the
// findings of one rule key picked out of a family's whole result, and the
// few ways the tests print findings to compare them as text.

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/compiled_vocabularies.h"
#include "model/type_registry.h"
#include "finding_texts.h"
#include "model_builder.h"
#include "validation/finding.h"
#include "validation/rules/equipment/equipment.h"
#include "validation/rules/families.h"

namespace wren::validation::testing {

inline const model::TypeRegistry& cgmes_registry() {
  static const model::TypeRegistry registry =
      model::build_type_registry(model::compiled_cgmes_vocabulary(), model::compiled_nc_vocabulary());
  return registry;
}

inline ModelBuilder builder() { return ModelBuilder(cgmes_registry()); }

// The findings of one rule key, in order.
inline Findings of_rule(const Findings& all, std::string_view key) {
  Findings out;
  for (const Finding& f : all) {
    if (f.shape() == key) out.push_back(f);
  }
  return out;
}

// check_equipment_rules on the model, the findings of one key.
inline Findings run_rule(const model::ModelIndex& model, std::string_view key) {
  return of_rule(check_equipment_rules(model), key);
}

inline Findings run_rule(ModelBuilder& b, std::string_view key) { return run_rule(b.take(), key); }

// ref under a name that argument-dependent lookup cannot take for std::ref
// when the id is a std::string.
inline Value rf(std::string_view id) { return ref(id); }

// A literal property, only when there is a text: null stands for "absent".
inline void maybe_lit(std::vector<Prop>& props, std::string_view name, const char* text) {
  if (text != nullptr) props.push_back({name, {lit(text)}});
}

using Lines = std::vector<std::string>;

// A list of a keyed table (KeyedLists), to compare.
template <class T>
std::vector<T> as_vector(std::span<const T> values) {
  return {values.begin(), values.end()};
}

inline Lines messages(const Findings& findings) {
  Lines out;
  for (const Finding& f : findings) out.push_back(f.message);
  return out;
}

// The focus ids in the order the family gave them.
inline Lines foci_in_order(const Findings& findings) {
  Lines out;
  for (const Finding& f : findings) out.push_back(f.focus);
  return out;
}

// The focus ids sorted, for checks that do not depend on the family's order.
inline Lines sorted_foci(const Findings& findings) {
  Lines out = foci_in_order(findings);
  std::sort(out.begin(), out.end());
  return out;
}

// "focus key" a finding.
inline Lines keyed(const Findings& findings) {
  Lines out;
  for (const Finding& f : findings) out.push_back(f.focus + " " + std::string(f.shape()));
  return out;
}

// "focus key: message" a finding.
inline Lines keyed_messages(const Findings& findings) {
  Lines out;
  for (const Finding& f : findings) out.push_back(f.focus + " " + std::string(f.shape()) + ": " + f.message);
  return out;
}

// "focus|message" a finding.
inline Lines focus_messages(const Findings& findings) {
  Lines out;
  for (const Finding& f : findings) out.push_back(f.focus + "|" + f.message);
  return out;
}

}  // namespace wren::validation::testing
