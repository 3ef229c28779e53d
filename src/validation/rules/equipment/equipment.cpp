#include "validation/rules/equipment/equipment.h"


#include <algorithm>

#include "model/base.h"
#include "schema/vocabulary_source.h"
#include "validation/accessors.h"
#include "validation/options.h"
#include "validation/par.h"
#include "validation/rules/class_groups.h"
#include "validation/rules/equipment/equipment_internal.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {

namespace {

// The family's passes in their fixed order; findings come pass by pass. The
// first slot has no rule of its own: it stands for the terminal tables that
// the passes share, built by the first pass that reads them.
constexpr FamilyRow equipment_passes[] = {
    /*  1 */ {"Terminal (the terminal tables, built on first use)", nullptr},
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
    /* 13 */ {"RegulatingControl, TapChangerControl", &pass_control_terminal_node},
    /* 14 */ {"tap changers of six classes", &pass_ltc_flag_control},
    /* 15 */ {"LoadResponseCharacteristic", &pass_load_response_model},
    /* 16 */ {"NonlinearShuntCompensatorPoint", &pass_nonlinear_point_count},
    /* 17 */ {"LinearShuntCompensator, NonlinearShuntCompensator", &pass_shunt_nominal_voltage},
    /* 18 */ {"PhaseTapChangerAsymmetrical", &pass_winding_connection_angle},
    /* 19 */ {"transformer table", &pass_rated_u_range},
    /* 20 */ {"VoltageLimit", &pass_voltage_limit_patl},
    /* 21 */ {"tap changers of six classes", &pass_converter_unit_tap_control},
    /* 22 */ {"terminals_by_node", &pass_node_phases},
    /* 23 */ {"EquivalentBranch", &pass_equivalent_branch_aggregate},
    /* 24 */ {"EquivalentShunt", &pass_equivalent_shunt_aggregate},
    /* 25 */ {"EquivalentInjection", &pass_equivalent_injection_aggregate},
    /* 26 */ {"EquivalentBranch", &pass_equivalent_branch_r21},
    /* 27 */ {"GeographicalRegion", &pass_geographical_regions},
    /* 28 */ {"EquivalentBranch", &pass_equivalent_branch_x21},
    /* 29 */ {"EquivalentInjection", &pass_injection_capability_curve},
    /* 30 */ {"machines, then generating units", &pass_unit_nominal_p},
    /* 31 */ {"ControlAreaGeneratingUnit", &pass_control_area_units},
    /* 32 */ {"PowerTransformer, then CsConverter", &pass_csc_power_transformer},
    /* 33 */ {"OperationalLimitType and limits", &pass_patl_limit_count},
    /* 34 */ {"OperationalLimitType and limits", &pass_tc_duration},
    /* 35 */ {"SynchronousMachine", &pass_synchronous_machine_aggregate},
    /* 36 */ {"AsynchronousMachine", &pass_asynchronous_machine_aggregate},
    /* 37 */ {"SynchronousMachine", &pass_machine_control_mode},
    /* 38 */ {"StaticVarCompensator", &pass_svc_control_mode},
    /* 39 */ {"phase tap changers of four classes", &pass_phase_tap_changer_control_mode},
    /* 40 */ {"RatioTapChanger", &pass_ratio_tap_changer_control_mode},
    /* 41 */ {"LinearShuntCompensator, NonlinearShuntCompensator", &pass_shunt_control_mode},
    /* 42 */ {"CurveData, then SynchronousMachine", &pass_machine_reactive_limits},
    /* 43 */ {"SynchronousMachine", &pass_condenser_with_unit},
    /* 44 */ {"CurveData, then VsCapabilityCurve", &pass_vsc_curve_point_count},
    /* 45 */ {"VsCapabilityCurve, then CurveData", &pass_vsc_curve_y_values},
    /* 46 */ {"SynchronousMachine", &pass_generating_unit_type_dependency},
    /* 47 */ {"SynchronousMachine, ReactiveCapabilityCurve, then CurveData", &pass_curve_point_equations},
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

}  // namespace

FamilyRows equipment_family() { return equipment_passes; }

Findings check_equipment_rules(const model::ModelIndex& model) {
  return run_family(RuleContext(model), equipment_passes);
}

Findings check_equipment_rules(const model::ModelIndex& model, std::size_t workers) {
  const ValidationOptions options;
  const RuleContext context(model, schema::type_registry(), options, std::max<std::size_t>(workers, 1));
  return run_family(context, equipment_passes);
}

TerminalTables build_terminal_tables(const model::ModelIndex& model) {
  TerminalTables tables;
  const std::span<const std::string_view> ids = model.ids_of_class("Terminal");
  tables.by_equipment.reserve(ids.size() / 2 + 1);
  tables.by_node.reserve(ids.size() / 2 + 1);
  // A file that describes a terminal twice lists its id twice; counting it
  // twice would make a correctly numbered equipment look misnumbered.
  ObjectMarks seen(model);
  for_each_object_of_class(model, "Terminal", [&](const model::CimObject& t) {
    if (!seen.first_time(t)) return;
    TerminalInfo info;
    info.id = t.id;
    info.sequence_number = object_attr_is_integer(t, "ACDCTerminal.sequenceNumber");
    info.phases = object_ref(t, "Terminal.phases");
    info.connectivity_node = object_ref(t, "Terminal.ConnectivityNode");
    if (const auto equipment = object_ref_id(t, "Terminal.ConductingEquipment")) tables.by_equipment.add(*equipment, info);
    if (info.connectivity_node) tables.by_node.add(reference_id(*info.connectivity_node), info);
  });
  return tables;
}

KeyedLists<TerminalInfo> terminals_by_equipment(const model::ModelIndex& model) {
  return std::move(build_terminal_tables(model).by_equipment);
}

KeyedLists<TerminalInfo> terminals_by_node(const model::ModelIndex& model) {
  return std::move(build_terminal_tables(model).by_node);
}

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
  if (equipment == nullptr || !class_name_in(*equipment, class_groups::two_terminal_equipment)) return std::nullopt;
  const TerminalInfo* first = nullptr;
  const TerminalInfo* second = nullptr;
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
    if (const model::CimObject* end = object_of_class(model, id, "PowerTransformerEnd")) out.push_back(end);
  }
  return out;
}

}  // namespace wren::validation
