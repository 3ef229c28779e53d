#pragma once
// The SC rules run on the merged model of a model set that is not solved
// (entry points in families.h).
// Reads the model only; safe to run on any thread.

#include <optional>
#include <string_view>

#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

// The equipment a terminal reference leads to.
struct TerminalEquipment {
  std::string_view id;                       // '#' removed
  std::optional<std::string_view> type_key;  // of the object stored under the id; none when there is none
};

// None when the reference names no object of primary class Terminal or the
// terminal has no single Terminal.ConductingEquipment reference.
std::optional<TerminalEquipment> terminal_conducting_equipment(const model::ModelIndex& model,
                                                               std::string_view reference);

}  // namespace wren::validation
