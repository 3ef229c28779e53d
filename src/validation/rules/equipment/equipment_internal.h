#pragma once
// Shared by the EQ family's source files: the passes, each a row of the
// family's table (equipment.cpp).

#include <string_view>

#include "validation/finding.h"
#include "validation/rules/equipment/equipment.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {

// is_two_terminal_equipment for a table entry already at hand.
std::optional<std::pair<TerminalInfo, TerminalInfo>> two_terminal_pair(const model::ModelIndex& model,
                                                                       std::string_view equipment_id,
                                                                       std::span<const TerminalInfo> terminals);

// Terminals and conducting equipment.
void pass_terminal_numbering(const RuleContext& run, Findings& out);
void pass_terminal_phases(const RuleContext& run, Findings& out);
void pass_base_voltage_usage(const RuleContext& run, Findings& out);

// Transformer ends and limit types.
void pass_end_number_unique(const RuleContext& run, Findings& out);
void pass_end_terminal_consistency(const RuleContext& run, Findings& out);
void pass_limit_type_duration(const RuleContext& run, Findings& out);
void pass_second_winding_values(const RuleContext& run, Findings& out);

// Tap changers.
void pass_linear_x_min(const RuleContext& run, Findings& out);
void pass_non_linear_x_min(const RuleContext& run, Findings& out);
void pass_ltc_flag_control(const RuleContext& run, Findings& out);
void pass_winding_connection_angle(const RuleContext& run, Findings& out);
void pass_converter_unit_tap_control(const RuleContext& run, Findings& out);

// Power transformer ends.
void pass_rated_s_two_winding(const RuleContext& run, Findings& out);
void pass_end_r_range(const RuleContext& run, Findings& out);
void pass_rated_u_range(const RuleContext& run, Findings& out);

// Load response and shunt compensators.
void pass_load_response_model(const RuleContext& run, Findings& out);
void pass_nonlinear_point_count(const RuleContext& run, Findings& out);
void pass_shunt_nominal_voltage(const RuleContext& run, Findings& out);

// Connectivity, voltage limits and regions.
void pass_control_terminal_node(const RuleContext& run, Findings& out);
void pass_voltage_limit_patl(const RuleContext& run, Findings& out);
void pass_node_phases(const RuleContext& run, Findings& out);
void pass_geographical_regions(const RuleContext& run, Findings& out);

// Equivalent network and generating units.
void pass_equivalent_branch_aggregate(const RuleContext& run, Findings& out);
void pass_equivalent_shunt_aggregate(const RuleContext& run, Findings& out);
void pass_equivalent_injection_aggregate(const RuleContext& run, Findings& out);
void pass_equivalent_branch_r21(const RuleContext& run, Findings& out);
void pass_equivalent_branch_x21(const RuleContext& run, Findings& out);
void pass_injection_capability_curve(const RuleContext& run, Findings& out);
void pass_unit_nominal_p(const RuleContext& run, Findings& out);
void pass_control_area_units(const RuleContext& run, Findings& out);

// Converter units and limit type usage.
void pass_csc_power_transformer(const RuleContext& run, Findings& out);
void pass_patl_limit_count(const RuleContext& run, Findings& out);
void pass_tc_duration(const RuleContext& run, Findings& out);

// Regulating control modes, rotating machines and capability curves.
void push_svc_control_mode_finding(Findings& out, std::string_view focus, std::string_view path,
                                   std::string message);
void pass_synchronous_machine_aggregate(const RuleContext& run, Findings& out);
void pass_asynchronous_machine_aggregate(const RuleContext& run, Findings& out);
void pass_machine_control_mode(const RuleContext& run, Findings& out);
void pass_svc_control_mode(const RuleContext& run, Findings& out);
void pass_phase_tap_changer_control_mode(const RuleContext& run, Findings& out);
void pass_ratio_tap_changer_control_mode(const RuleContext& run, Findings& out);
void pass_shunt_control_mode(const RuleContext& run, Findings& out);
void pass_machine_reactive_limits(const RuleContext& run, Findings& out);
void pass_condenser_with_unit(const RuleContext& run, Findings& out);
void pass_vsc_curve_point_count(const RuleContext& run, Findings& out);
void pass_vsc_curve_y_values(const RuleContext& run, Findings& out);
void pass_generating_unit_type_dependency(const RuleContext& run, Findings& out);
void pass_curve_point_equations(const RuleContext& run, Findings& out);

// Reactive capability curves.
void pass_curve_reactive(const RuleContext& run, Findings& out);
void pass_curve_x_range(const RuleContext& run, Findings& out);
void pass_curve_x_unique(const RuleContext& run, Findings& out);
void pass_curve_count_p(const RuleContext& run, Findings& out);
void pass_curve_units(const RuleContext& run, Findings& out);

// Curve id (leading '#' removed) -> CurveData.xvalue of its points, in
// CurveData list order; a point without a curve or an x-value is left out,
// and a point listed twice under its type key gives its value once.
KeyedLists<double> x_values_by_curve(const model::ModelIndex& model);

// Switches, limit sets, tap changer controls and two-terminal connections.
void pass_switch_connection(const RuleContext& run, Findings& out);
void pass_limit_set_limits(const RuleContext& run, Findings& out);
void pass_remote_q_control(const RuleContext& run, Findings& out);
void pass_terminal_connection(const RuleContext& run, Findings& out);

// Transformer reactances, unit ratings, substation count, neutral voltages.
void pass_end_x_value(const RuleContext& run, Findings& out);
void pass_max_operating_p_rated_s(const RuleContext& run, Findings& out);
void pass_hydro_type_consistency(const RuleContext& run, Findings& out);
void pass_substation_count(const RuleContext& run, Findings& out);
void pass_tap_changer_neutral_u(const RuleContext& run, Findings& out);

// Pushes a finding onto `out` when the tap changer's neutral voltage differs
// by more than 1e-6 from the ratedU of the PowerTransformerEnd `end_id`; an
// end that is missing, of another class or without a readable ratedU gives
// none. `class_name` is the finding's class.
void check_tap_changer_neutral_u(const model::ModelIndex& model, Findings& out, std::string_view tap_changer_id,
                                 double neutral_u, std::string_view end_id, std::string_view class_name);

}  // namespace wren::validation
