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

}  // namespace wren::validation
