#pragma once
// The equipment rules run on the merged model of a model set that is not
// solved (entry points in families.h).
// They read objects of several profiles together (topological nodes, boundary points).
// Reads the model only; safe to run on any thread.

#include <cstdint>
#include <optional>

#include "util/stop.h"
#include "validation/finding.h"
#include "validation/rules/rule_helpers.h"

namespace wren::model {
struct CimObject;
class ModelIndex;
}  // namespace wren::model

namespace wren::validation {

// One numbered terminal of an equipment.
struct NumberedTerminal {
  std::int64_t number;
  const model::CimObject* terminal;  // primary class Terminal
};

// Conducting-equipment id ('#' removed) -> its terminals with an integer
// sequence number, in Terminal-list order.
using TerminalsBySequenceNumber = KeyedLists<NumberedTerminal>;
TerminalsBySequenceNumber terminals_by_sequence_number(const model::ModelIndex& model,
                                                       const util::StopFlag* stop = nullptr);

// The terminal with the number; the later one where several share it.
const model::CimObject* numbered_terminal(std::span<const NumberedTerminal> terminals, std::int64_t number);

// Terminal -> TopologicalNode -> BaseVoltage -> nominalVoltage; none at any missing link.
std::optional<double> terminal_nominal_voltage(const model::ModelIndex& model, const model::CimObject& terminal);

}  // namespace wren::validation
