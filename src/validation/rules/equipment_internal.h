#pragma once
// Shared by the EQ family's source files: what a pass sees, and the passes.

#include <string_view>

#include "validation/finding.h"
#include "validation/rules/equipment.h"

namespace wren::validation {

// What every pass of one call reads: the file's model and the terminal
// tables built before the first pass.
struct EquipmentRun {
  const model::ModelIndex& model;
  const TerminalTables& terminals;
};

using EquipmentPassFn = void (*)(const EquipmentRun& run, Findings& out);

struct EquipmentPass {
  std::string_view subject;  // what the pass visits, for readers of the table
  EquipmentPassFn run;       // null: no rule of its own here
};

// is_two_terminal_equipment for a table entry already at hand.
std::optional<std::pair<TerminalInfo, TerminalInfo>> two_terminal_pair(const model::ModelIndex& model,
                                                                       std::string_view equipment_id,
                                                                       std::span<const TerminalInfo> terminals);

// Terminals and conducting equipment.
void pass_terminal_numbering(const EquipmentRun& run, Findings& out);
void pass_terminal_phases(const EquipmentRun& run, Findings& out);
void pass_base_voltage_usage(const EquipmentRun& run, Findings& out);

// Transformer ends and limit types.
void pass_end_number_unique(const EquipmentRun& run, Findings& out);
void pass_end_terminal_consistency(const EquipmentRun& run, Findings& out);
void pass_limit_type_duration(const EquipmentRun& run, Findings& out);
void pass_second_winding_values(const EquipmentRun& run, Findings& out);

// Tap changers.
void pass_linear_x_min(const EquipmentRun& run, Findings& out);
void pass_non_linear_x_min(const EquipmentRun& run, Findings& out);
void pass_ltc_flag_control(const EquipmentRun& run, Findings& out);
void pass_winding_connection_angle(const EquipmentRun& run, Findings& out);
void pass_converter_unit_tap_control(const EquipmentRun& run, Findings& out);

// Power transformer ends.
void pass_rated_s_two_winding(const EquipmentRun& run, Findings& out);
void pass_end_r_range(const EquipmentRun& run, Findings& out);
void pass_rated_u_range(const EquipmentRun& run, Findings& out);

// Load response and shunt compensators.
void pass_load_response_model(const EquipmentRun& run, Findings& out);
void pass_nonlinear_point_count(const EquipmentRun& run, Findings& out);
void pass_shunt_nominal_voltage(const EquipmentRun& run, Findings& out);

// Connectivity, voltage limits and regions.
void pass_control_terminal_node(const EquipmentRun& run, Findings& out);
void pass_voltage_limit_patl(const EquipmentRun& run, Findings& out);
void pass_node_phases(const EquipmentRun& run, Findings& out);
void pass_geographical_regions(const EquipmentRun& run, Findings& out);

// Equivalent network and generating units.
void pass_equivalent_branch_aggregate(const EquipmentRun& run, Findings& out);
void pass_equivalent_shunt_aggregate(const EquipmentRun& run, Findings& out);
void pass_equivalent_injection_aggregate(const EquipmentRun& run, Findings& out);
void pass_equivalent_branch_r21(const EquipmentRun& run, Findings& out);
void pass_equivalent_branch_x21(const EquipmentRun& run, Findings& out);
void pass_injection_capability_curve(const EquipmentRun& run, Findings& out);
void pass_unit_nominal_p(const EquipmentRun& run, Findings& out);
void pass_control_area_units(const EquipmentRun& run, Findings& out);

// Converter units and limit type usage.
void pass_csc_power_transformer(const EquipmentRun& run, Findings& out);
void pass_patl_limit_count(const EquipmentRun& run, Findings& out);
void pass_tc_duration(const EquipmentRun& run, Findings& out);

// Regulating control modes, rotating machines and capability curves.
void push_svc_control_mode_finding(Findings& out, std::string_view focus, std::string_view path,
                                   std::string message);
void pass_synchronous_machine_aggregate(const EquipmentRun& run, Findings& out);
void pass_asynchronous_machine_aggregate(const EquipmentRun& run, Findings& out);
void pass_machine_control_mode(const EquipmentRun& run, Findings& out);
void pass_svc_control_mode(const EquipmentRun& run, Findings& out);
void pass_phase_tap_changer_control_mode(const EquipmentRun& run, Findings& out);
void pass_ratio_tap_changer_control_mode(const EquipmentRun& run, Findings& out);
void pass_shunt_control_mode(const EquipmentRun& run, Findings& out);
void pass_machine_reactive_limits(const EquipmentRun& run, Findings& out);
void pass_condenser_with_unit(const EquipmentRun& run, Findings& out);
void pass_vsc_curve_point_count(const EquipmentRun& run, Findings& out);
void pass_vsc_curve_y_values(const EquipmentRun& run, Findings& out);
void pass_generating_unit_type_dependency(const EquipmentRun& run, Findings& out);
void pass_curve_point_equations(const EquipmentRun& run, Findings& out);

// Reactive capability curves.
void pass_curve_reactive(const EquipmentRun& run, Findings& out);
void pass_curve_x_range(const EquipmentRun& run, Findings& out);
void pass_curve_x_unique(const EquipmentRun& run, Findings& out);
void pass_curve_count_p(const EquipmentRun& run, Findings& out);
void pass_curve_units(const EquipmentRun& run, Findings& out);

// Curve id (leading '#' removed) -> CurveData.xvalue of its points, in
// CurveData list order; a point without a curve or an x-value is left out,
// and a point listed twice under its type key gives its value once.
KeyedLists<double> x_values_by_curve(const model::ModelIndex& model);

// Switches, limit sets, tap changer controls and two-terminal connections.
void pass_switch_connection(const EquipmentRun& run, Findings& out);
void pass_limit_set_limits(const EquipmentRun& run, Findings& out);
void pass_remote_q_control(const EquipmentRun& run, Findings& out);
void pass_terminal_connection(const EquipmentRun& run, Findings& out);

// Transformer reactances, unit ratings, substation count, neutral voltages.
void pass_end_x_value(const EquipmentRun& run, Findings& out);
void pass_max_operating_p_rated_s(const EquipmentRun& run, Findings& out);
void pass_hydro_type_consistency(const EquipmentRun& run, Findings& out);
void pass_substation_count(const EquipmentRun& run, Findings& out);
void pass_tap_changer_neutral_u(const EquipmentRun& run, Findings& out);

// Pushes a finding onto `out` when the tap changer's neutral voltage differs
// by more than 1e-6 from the ratedU of the PowerTransformerEnd `end_id`; an
// end that is missing, of another class or without a readable ratedU gives
// none. `class_name` is the finding's class.
void check_tap_changer_neutral_u(const model::ModelIndex& model, Findings& out, std::string_view tap_changer_id,
                                 double neutral_u, std::string_view end_id, std::string_view class_name);

}  // namespace wren::validation
