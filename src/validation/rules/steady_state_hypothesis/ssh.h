#pragma once
// What the SSH (steady-state hypothesis) family, on each file that declares
// it, shares with its tests and with the not-solved SSH family (entry points
// in families.h).
// Reads the model only; safe to run on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "validation/accessors.h"
#include "validation/finding.h"
#include "validation/rules/rule_helpers.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

// The deadband finding of one regulating control (class: the walked class);
// none when the discrete flag is absent or agrees with the deadband's
// presence.
std::optional<Finding> check_target_deadband(std::string_view focus, std::string_view focus_class,
                                             bool deadband_present, Flag discrete);

// One row of a converter control-kind table: the kind literal (after the
// table's prefix), the properties that kind needs, and its finding.
struct ConverterTargetRule {
  std::string_view kind;  // the whole kind text, prefix included
  std::span<const std::string_view> required;
  RuleRow row;
  std::string_view message;
};

// The rows of the current-source active power table (A), the voltage-source
// active power table (B) and reactive power table (C).
std::span<const ConverterTargetRule> cs_p_pcc_control_rules();
std::span<const ConverterTargetRule> vs_p_pcc_control_rules();
std::span<const ConverterTargetRule> vs_q_pcc_control_rules();

// --- Rules the not-solved SSH family calls on the merged model ------------------

// Voltage-mode controls with a target value at or below zero.
Findings check_regulating_target_value(const model::ModelIndex& model);

// A synchronous machine's operating mode against the modes its kind allows.
Findings check_operating_mode_match(const model::ModelIndex& model);

// Negated p and q of ExternalNetworkInjection (EquivalentInjection) against
// their own limits, the p finding of an object first.
Findings check_injection_limits(const model::ModelIndex& model);
Findings check_equivalent_injection_limits(const model::ModelIndex& model);

// Negated p and q of a synchronous machine against the extent of its initial
// reactive capability curve.
Findings check_capability_curve_limits(const model::ModelIndex& model);

// A unit's usable normalPF (not NaN), with its id.
struct UnitNormalPf {
  std::string_view id;
  double value = 0;
};
std::optional<UnitNormalPf> unit_normal_pf(const model::ModelIndex& model, std::string_view id);

// The highest normalPF among the generating units, held by exactly one unit and not zero.
Findings check_single_active_power_slack(const model::ModelIndex& model);

}  // namespace wren::validation
