#pragma once
// The TP (topology) rules run on the merged model of a model set that is not
// solved (entry points in families.h).
// Reads the model only; safe to run on any thread.

#include <optional>
#include <string_view>

#include "validation/finding.h"
#include "validation/rules/rule_helpers.h"  // phase_codes_conflict

namespace wren::model {
struct CimObject;
class ModelIndex;
}  // namespace wren::model

namespace wren::validation {

// The TopologicalNode id of a terminal: its own single reference ('#'
// removed, not looked up), else that of its ConnectivityNode; none otherwise.
std::optional<std::string_view> terminal_topological_node(const model::CimObject& terminal,
                                                          const model::ModelIndex& model);

}  // namespace wren::validation
