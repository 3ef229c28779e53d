#pragma once
// Rule family: the DY (dynamics) profile, on each file that declares it.
// Reads the model only; safe to run on any thread.

#include <span>
#include <string_view>

#include "validation/finding.h"
#include "validation/par.h"

namespace wren::model {
class ModelIndex;
struct CimObject;
}  // namespace wren::model

namespace wren::validation {

// The family's findings on one file's model: the IEC 61970-457 model rules
// first, then the parameter rules, in a fixed group order.
// The family's table, and the family run alone on one model.
FamilyRows dynamics_family();
Findings check_dynamics_rules(const model::ModelIndex& model);

// A violation of the family: the six texts in their fields, empty description.
Finding dynamics_finding(std::string_view focus, std::string_view shape, std::string_view rule_name,
                         std::string_view focus_class, std::string_view path, std::string_view message);

// How many of the names the object holds as "LoadStatic." + name, whatever
// the value.
int count_present_keys(const model::CimObject& object, std::span<const std::string_view> names);

}  // namespace wren::validation
