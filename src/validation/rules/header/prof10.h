#pragma once
// The model-header dependency rules, run on the merged model of every run
// (entry points in families.h).
// Reads the model only; safe to run on any thread.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
struct CimObject;
}

namespace wren::validation {

// The record of a rule of the family: fixed rule name and description.
RuleRecord prof10_record(std::string_view shape, std::string_view severity);
// A finding of the family: fixed class and path. It points at the record,
// which must outlive it.
Finding prof10_finding(std::string_view focus, const RuleRecord& rule, std::string_view message);

// One dependency target: outside the model set (or not a header), or the
// header profile of the header it names (possibly empty).
struct DependencyTarget {
  bool external = false;
  std::string_view profile;  // meaningful when not external; a text of the model
};

// One target per reference text, in order; leading '#' are ignored.
std::vector<DependencyTarget> dependency_profiles(std::span<const std::string_view> references,
                                                  const model::ModelIndex& model);

// Whether some FullModel or DifferenceModel header of the model has that header profile.
bool set_has_header_profile(const model::ModelIndex& model, std::string_view profile);

// The first non-empty trimmed Model.profile text of a header; empty when none.
std::string_view header_profile(const model::CimObject& header);

}  // namespace wren::validation
