#pragma once
// What the DY (dynamics) family's files share (entry points in families.h).

#include <span>
#include <string_view>

#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
struct CimObject;
}  // namespace wren::model

namespace wren::validation {

// A violation of the family: the six texts in their fields, empty description.
Finding dynamics_finding(std::string_view focus, const RuleRecord& rule, std::string_view focus_class,
                         std::string_view path, std::string_view message);

// How many of the names the object holds as "LoadStatic." + name, whatever
// the value.
int count_present_keys(const model::CimObject& object, std::span<const std::string_view> names);

}  // namespace wren::validation
