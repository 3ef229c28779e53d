/*
 * Runs the equipment passes over a model and collects their findings in one list.
 * check_equipment_rules first builds the terminal tables in one walk over the Terminal objects,
 * bundles them with the model and hands the bundle to the passes of a fixed table, so the order of
 * the output follows the order of that table. The remaining functions are lookups: terminals
 * grouped by equipment and by node, the numbered pair of a two-terminal equipment, and transformer
 * ends grouped by transformer. The tables hold string views, so the text they point into has to
 * outlive them.
 */
#include "validation/rules/equipment.h"


#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/equipment_internal.h"

namespace wren::validation {

namespace {

// The family's passes in their fixed order; findings come pass by pass. A
// slot without a function holds rules that are not written yet, so that each
// lands in its place when it is.
constexpr EquipmentPass equipment_passes[] = {
    /*  1 */ {"Terminal (the terminal tables, built before the first pass)", nullptr},
    /*  2 */ {"DCTerminal, then the sequence-number list", &pass_terminal_numbering},
    /*  3 */ {"terminals_by_equipment", &pass_terminal_phases},
    /*  4 */ {"every object of the model index", &pass_base_voltage_usage},
    /*  5 */ {"transformer table", &pass_end_number_unique},
    /*  6 */ {"PowerTransformerEnd", &pass_end_terminal_consistency},
    /*  7 */ {"OperationalLimitType", &pass_limit_type_duration},
    /*  8 */ {"transformer table", &pass_second_winding_values},
    /*  9 */ {"PhaseTapChangerLinear", &pass_linear_x_min},
    /* 10 */ {"PhaseTapChangerNonLinear, PhaseTapChangerAsymmetrical, PhaseTapChangerSymmetrical",
              &pass_non_linear_x_min},
    /* 11 */ {"transformer table", &pass_rated_s_two_winding},
    /* 12 */ {"PowerTransformerEnd", &pass_end_r_range},
    /* 13 */ {"RegulatingControl, TapChangerControl", nullptr},
    /* 14 */ {"tap changers of six classes", &pass_ltc_flag_control},
    /* 15 */ {"LoadResponseCharacteristic", nullptr},
    /* 16 */ {"NonlinearShuntCompensatorPoint", nullptr},
    /* 17 */ {"LinearShuntCompensator, NonlinearShuntCompensator", nullptr},
    /* 18 */ {"PhaseTapChangerAsymmetrical", &pass_winding_connection_angle},
    /* 19 */ {"transformer table", &pass_rated_u_range},
    /* 20 */ {"VoltageLimit", nullptr},
    /* 21 */ {"tap changers of six classes", &pass_converter_unit_tap_control},
    /* 22 */ {"terminals_by_node", nullptr},
    /* 23 */ {"EquivalentBranch", nullptr},
    /* 24 */ {"EquivalentShunt", nullptr},
    /* 25 */ {"EquivalentInjection", nullptr},
    /* 26 */ {"EquivalentBranch", nullptr},
    /* 27 */ {"GeographicalRegion", nullptr},
    /* 28 */ {"EquivalentBranch", nullptr},
    /* 29 */ {"EquivalentInjection", nullptr},
    /* 30 */ {"machines, then generating units", nullptr},
    /* 31 */ {"ControlAreaGeneratingUnit", nullptr},
    /* 32 */ {"PowerTransformer, then CsConverter", nullptr},
    /* 33 */ {"OperationalLimitType and limits", nullptr},
    /* 34 */ {"OperationalLimitType and limits", nullptr},
    /* 35 */ {"SynchronousMachine", nullptr},
    /* 36 */ {"AsynchronousMachine", nullptr},
    /* 37 */ {"SynchronousMachine", nullptr},
    /* 38 */ {"StaticVarCompensator", nullptr},
    /* 39 */ {"phase tap changers of four classes", nullptr},
    /* 40 */ {"RatioTapChanger", nullptr},
    /* 41 */ {"LinearShuntCompensator, NonlinearShuntCompensator", nullptr},
    /* 42 */ {"CurveData, then SynchronousMachine", nullptr},
    /* 43 */ {"SynchronousMachine", nullptr},
    /* 44 */ {"CurveData, then VsCapabilityCurve", nullptr},
    /* 45 */ {"VsCapabilityCurve, then CurveData", nullptr},
    /* 46 */ {"SynchronousMachine", nullptr},
    /* 47 */ {"SynchronousMachine, ReactiveCapabilityCurve, then CurveData", nullptr},
    /* 48 */ {"ReactiveCapabilityCurve, then CurveData by curve", &pass_curve_reactive},
    /* 49 */ {"CurveData, then SynchronousMachine", &pass_curve_x_range},
    /* 50 */ {"switches", &pass_switch_connection},
    /* 51 */ {"OperationalLimitSet", &pass_limit_set_limits},
    /* 52 */ {"tap changers, then TapChangerControl", &pass_remote_q_control},
    /* 53 */ {"CurveData, then ReactiveCapabilityCurve", &pass_curve_x_unique},
    /* 54 */ {"transformer table", &pass_end_x_value},
    /* 55 */ {"machines, then generating units", &pass_max_operating_p_rated_s},
    /* 56 */ {"SynchronousMachine, then HydroGeneratingUnit", &pass_hydro_type_consistency},
    /* 57 */ {"terminals_by_equipment", &pass_terminal_connection},
    /* 58 */ {"SynchronousMachine, CurveData, then ReactiveCapabilityCurve", &pass_curve_count_p},
    /* 59 */ {"SynchronousMachine, then ReactiveCapabilityCurve", &pass_curve_units},
    /* 60 */ {"Substation and VoltageLevel counts", &pass_substation_count},
    /* 61 */ {"RatioTapChanger, PhaseTapChangerAsymmetrical, PhaseTapChangerLinear, PhaseTapChangerSymmetrical, "
              "PhaseTapChangerTabular",
              &pass_tap_changer_neutral_u},
};
static_assert(std::size(equipment_passes) == 61);

// two_terminal_pair tests the equipment's class against this list. A class that is absent here
// yields no pair even when its terminals are numbered 1 and 2, so a new two-terminal class has to
// be entered here and in the count below.
constexpr std::string_view two_terminal_classes[] = {
    "ACLineSegment", "DCLineSegment", "DCSeriesDevice",     "DCSwitch",   "DCDisconnector",
    "DCBreaker",     "DCChopper",     "Switch",             "Disconnector", "Fuse",
    "GroundDisconnector", "Jumper",   "Breaker",            "LoadBreakSwitch", "DisconnectingCircuitBreaker",
    "Cut",           "SeriesCompensator", "EquivalentBranch",
};
static_assert(std::size(two_terminal_classes) == 18);

}  // namespace

Findings check_equipment_rules(const model::ModelIndex& model) {
  // The tables are a local declared ahead of run, so they live until the last pass has finished,
  // whether run copies or refers to them.
  const TerminalTables terminals = build_terminal_tables(model);
  const EquipmentRun run{model, terminals};
  Findings out;
  for (const EquipmentPass& pass : equipment_passes) {
    if (pass.run != nullptr) pass.run(run, out);
  }
  return out;
}

TerminalTables build_terminal_tables(const model::ModelIndex& model) {
  TerminalTables tables;
  const std::span<const std::string_view> ids = model.ids_of_class("Terminal");
  // Half the listed ids plus one is a size hint that fits two terminals per equipment: 7 ids give
  // 4, and an empty model gives 1. The list may hold repeats, so the hint can be larger than
  // needed.
  tables.by_equipment.reserve(ids.size() / 2 + 1);
  tables.by_node.reserve(ids.size() / 2 + 1);
  // A file that describes a terminal twice lists its id twice; counting it
  // twice would make a correctly numbered equipment look misnumbered.
  ObjectMarks seen(model);
  for_each_object_of_class(model, "Terminal", [&](const model::CimObject& t) {
    if (!seen.first_time(t)) return;
    TerminalInfo info;
    info.id = t.id;
    // A sequence number that is missing or not an integer leaves this field empty, and the
    // terminal still enters the tables. Passes that read the number have to handle the empty case.
    info.sequence_number = object_attr_is_integer(t, "ACDCTerminal.sequenceNumber");
    info.phases = object_ref(t, "Terminal.phases");
    info.connectivity_node = object_ref(t, "Terminal.ConnectivityNode");
    // The two tables are filled independently: a terminal without equipment can still appear under
    // its node, and one without a node under its equipment. One with neither appears in no table.
    if (const auto equipment = object_ref_id(t, "Terminal.ConductingEquipment")) tables.by_equipment.add(*equipment, info);
    if (info.connectivity_node) tables.by_node.add(reference_id(*info.connectivity_node), info);
  });
  return tables;
}

// The walk fills both tables and the node table is thrown away, so a caller that needs both should
// call build_terminal_tables once.
KeyedLists<TerminalInfo> terminals_by_equipment(const model::ModelIndex& model) {
  return std::move(build_terminal_tables(model).by_equipment);
}

KeyedLists<TerminalInfo> terminals_by_node(const model::ModelIndex& model) {
  return std::move(build_terminal_tables(model).by_node);
}

// Despite the yes-or-no name this returns the terminals themselves. An id that is not a key of
// by_equipment, because no terminal refers to it, gives none.
std::optional<std::pair<TerminalInfo, TerminalInfo>> is_two_terminal_equipment(
    const model::ModelIndex& model, const KeyedLists<TerminalInfo>& by_equipment, std::string_view equipment_id) {
  const std::vector<TerminalInfo>* terminals = by_equipment.find(equipment_id);
  if (terminals == nullptr) return std::nullopt;
  return two_terminal_pair(model, equipment_id, *terminals);
}

std::optional<std::pair<TerminalInfo, TerminalInfo>> two_terminal_pair(const model::ModelIndex& model,
                                                                       std::string_view equipment_id,
                                                                       std::span<const TerminalInfo> terminals) {
  const model::CimObject* equipment = model.find_object(equipment_id);
  if (equipment == nullptr || !class_name_in(*equipment, two_terminal_classes)) return std::nullopt;
  const TerminalInfo* first = nullptr;
  const TerminalInfo* second = nullptr;
  // The sequence number decides the position, not the list order, and a later terminal with the
  // same number replaces an earlier one. Numbers 2, 1, 2 give the second entry as first and the
  // third as second. Other numbers and empty ones match neither test, so 1, 2, 3 still gives a
  // pair.
  for (const TerminalInfo& t : terminals) {
    if (t.sequence_number == 1) first = &t;
    if (t.sequence_number == 2) second = &t;
  }
  if (first == nullptr || second == nullptr) return std::nullopt;
  return std::pair{*first, *second};
}

KeyedLists<std::string_view> transformer_ends_by_transformer(const model::ModelIndex& model) {
  KeyedLists<std::string_view> table;
  // As for terminals: an end listed twice would count as two ends.
  ObjectMarks seen(model);
  for_each_object_of_class(model, "PowerTransformerEnd", [&](const model::CimObject& end) {
    if (!seen.first_time(end)) return;
    // An end without a transformer reference is left out, and a transformer without ends gets no
    // key, so a lookup has to expect a miss.
    if (const auto transformer = object_ref_id(end, "PowerTransformerEnd.PowerTransformer")) {
      table.add(*transformer, end.id);
    }
  });
  return table;
}

std::vector<const model::CimObject*> transformer_end_objects(const model::ModelIndex& model,
                                                             std::span<const std::string_view> end_ids) {
  std::vector<const model::CimObject*> out;
  out.reserve(end_ids.size());
  for (const std::string_view id : end_ids) {
    // Ids that do not lead to a PowerTransformerEnd are dropped without a gap: three ids with an
    // unknown one in the middle give two pointers. The result holds no null, but its positions
    // need not match those of end_ids.
    if (const model::CimObject* end = object_of_class(model, id, "PowerTransformerEnd")) out.push_back(end);
  }
  return out;
}

}  // namespace wren::validation
