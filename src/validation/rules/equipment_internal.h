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
  EquipmentPassFn run;       // null: no rule of its own here (yet)
};

inline constexpr std::string_view tap_changer_classes[] = {
    "RatioTapChanger",          "PhaseTapChangerLinear",       "PhaseTapChangerNonLinear",
    "PhaseTapChangerTabular",   "PhaseTapChangerAsymmetrical", "PhaseTapChangerSymmetrical",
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
