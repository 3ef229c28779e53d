#pragma once
// The EQ (equipment) family's shared tables (entry points in families.h).
//
// The family is one ordered table of rows (equipment.cpp); the terminal
// tables below are built once per run by the rule context and shared by the
// rows that need them. The rules live in equipment_*.cpp by subject.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "validation/finding.h"
#include "validation/rules/rule_helpers.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

// --- Terminal tables -----------------------------------------------------------

struct TerminalInfo {
  std::string_view id;
  std::optional<std::int64_t> sequence_number;   // ACDCTerminal.sequenceNumber when an integer
  std::optional<std::string_view> phases;        // Terminal.phases reference, unchanged
  std::optional<std::string_view> connectivity_node;  // Terminal.ConnectivityNode reference, unchanged
};

// Both keyed by the reference with leading '#' removed, lists in terminal
// order, keys in first-seen order.
struct TerminalTables {
  KeyedLists<TerminalInfo> by_equipment;  // Terminal.ConductingEquipment
  KeyedLists<TerminalInfo> by_node;       // Terminal.ConnectivityNode
};

// One pass over the objects of class Terminal; a terminal listed twice under
// its type key enters the tables once.
TerminalTables build_terminal_tables(const model::ModelIndex& model);
KeyedLists<TerminalInfo> terminals_by_equipment(const model::ModelIndex& model);
KeyedLists<TerminalInfo> terminals_by_node(const model::ModelIndex& model);

// Terminals 1 and 2 (the last of each sequence number in list order) of an
// equipment of one of the two-terminal classes; none otherwise.
std::optional<std::pair<TerminalInfo, TerminalInfo>> is_two_terminal_equipment(
    const model::ModelIndex& model, const KeyedLists<TerminalInfo>& by_equipment, std::string_view equipment_id);

// --- Transformer ends ----------------------------------------------------------

// Transformer id (leading '#' removed) -> ids of its PowerTransformerEnd
// objects, in list order; an end listed twice under its type key counts once.
KeyedLists<std::string_view> transformer_ends_by_transformer(const model::ModelIndex& model);

// The PowerTransformerEnd objects of the ids, in order; other ids dropped.
std::vector<const model::CimObject*> transformer_end_objects(const model::ModelIndex& model,
                                                             std::span<const std::string_view> end_ids);

// --- Tables of single rules (exposed for their tests) ---------------------------

struct SequenceNumbers {
  std::string_view equipment_id;
  std::vector<std::int64_t> numbers;
};

// One item per equipment of the terminal table, then one per DC equipment of
// the DC terminals (each DC terminal id once).
std::vector<SequenceNumbers> equipment_sequence_numbers(const model::ModelIndex& model,
                                                        const KeyedLists<TerminalInfo>& by_equipment);

struct EndNumberRatedU {
  std::int64_t end_number;
  double rated_u;
};

// The (endNumber, ratedU) of each end that has both, in list order.
std::vector<EndNumberRatedU> end_number_rated_u(const model::ModelIndex& model,
                                                std::span<const std::string_view> end_ids);

// ratedU of end 1, 2, ..., n (n = number of ids), each from the first end
// with that number; none when an end number or its ratedU is missing.
std::optional<std::vector<double>> rated_voltages_by_end_number(std::span<const std::string_view> end_ids,
                                                                const model::ModelIndex& model);

// --- Shunt compensators and control areas ----------------------------------------

// ShuntCompensator.nomU (object_attr_f64) of an object whose primary class is
// exactly LinearShuntCompensator, resp. NonlinearShuntCompensator; none for
// any other class, an absent or non-literal value, or a text that is no number.
std::optional<double> linear_shunt_nominal_voltage(const model::CimObject& object);
std::optional<double> nonlinear_shunt_nominal_voltage(const model::CimObject& object);

// The single Equipment.EquipmentContainer reference of such an object with
// every leading '#' removed (all '#' gives the empty text, still a value);
// none for another class, an absent reference, a literal or a reference list.
std::optional<std::string> linear_shunt_container(const model::CimObject& object);
std::optional<std::string> nonlinear_shunt_container(const model::CimObject& object);

// GeneratingUnit reference ids (leading '#' removed) that some
// ControlAreaGeneratingUnit assigns a second time to the same ControlArea,
// each once, in the order their repeat was first met. Each assignment object
// counts once however often its id is listed.
std::vector<std::string_view> control_area_units_assigned_twice(const model::ModelIndex& model);

// One finding per unit, in the order given.
Findings check_control_area_unit_assignment(std::span<const std::string_view> reported_units);

}  // namespace wren::validation
