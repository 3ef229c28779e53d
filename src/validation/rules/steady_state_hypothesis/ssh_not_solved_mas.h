#pragma once
// The SSH rules run on the merged model of a model set that is not solved
// (entry points in families.h).
// Reads the model only; safe to run on any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "util/hash.h"
#include "validation/accessors.h"
#include "validation/finding.h"
#include "validation/rules/rule_helpers.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

// --- Shunt-compensator section ranges ------------------------------------------

// Sections of each linear shunt compensator between 0 and its maximum.
Findings check_linear_shunt_sections(const model::ModelIndex& model);
// Sections of each nonlinear shunt compensator equal to one of its points' numbers.
Findings check_nonlinear_shunt_sections(const model::ModelIndex& model);

// --- Whole-number positions under discrete control --------------------------------

struct TapControlFlags {
  bool discrete = false;
  bool enabled = false;
};
// TapChangerControl id -> its two flags ("true" exactly, after trimming).
using TapControlFlagMap = util::TextMap<TapControlFlags>;
TapControlFlagMap tap_control_flags(const model::ModelIndex& model);

// A non-integral step under a discrete TapChangerControl: rule 1, then rule 2
// when the control is enabled.
void check_tap_step_integer(const TapControlFlagMap& flags, std::string_view id, std::string_view focus_class,
                            std::optional<double> step, std::optional<std::string_view> control, Findings& out);

// A non-integral sections value under an enabled discrete control of any class.
void check_shunt_sections_integer(const model::ModelIndex& model, std::string_view id, std::string_view focus_class,
                                  std::optional<double> sections, std::optional<std::string_view> control,
                                  Findings& out);

// --- Regulating controls ---------------------------------------------------------

// A control in the mode literal's mode that lacks either allowed target limit.
void check_power_factor_limits_present(std::string_view mode_literal, std::string_view id, std::string_view focus_class,
                                       std::string_view mode, bool has_min, bool has_max, Findings& out);

// --- Current-source converter angle targets ------------------------------------------

// The fixed texts of the alpha or the gamma pass.
struct CsConverterPassTexts {
  constexpr CsConverterPassTexts(std::string_view key, std::string_view rule_name, std::string_view path,
                                 std::string_view rejected_mode, std::string_view message)
      : row(key, rule_name, "CsConverter", path, sh_violation),
        path(path),
        rejected_mode(rejected_mode),
        message(message) {}

  RuleRow row;            // the pass's findings
  std::string_view path;  // the target attribute
  std::string_view rejected_mode;
  std::string_view message;
};

// Terminal id -> discrete flag of the control there; a TapChangerControl
// overrides a RegulatingControl at one terminal.
util::TextMap<Flag> terminal_control_states(const model::ModelIndex& model);

void push_cs_converter_finding(const CsConverterPassTexts& texts, Findings& out, std::string_view id);

// targetAlpha (alpha true) or targetGamma only where it can apply.
Findings check_cs_converter_target_applicability(const model::ModelIndex& model, bool alpha);

// --- Interchange and equivalent-injection regulation ---------------------------------

// The connectivity nodes of the boundary points.
util::TextSet boundary_nodes(const model::ModelIndex& model);
// ControlArea id -> the terminals of its tie flows, in tie-flow storing order.
// A tie flow listed twice is taken once; two tie flows naming one terminal
// list it twice.
KeyedLists<std::string_view> tie_flow_terminals(const model::ModelIndex& model);

// Interchange areas whose net interchange differs from the p of the
// equivalent injections their tie flows reach at boundary points.
Findings check_net_interchange(const model::ModelIndex& model);
// Regulation status and target present exactly when the injection can regulate.
Findings check_equivalent_injection_regulation(const model::ModelIndex& model);

// --- Rotating machines -------------------------------------------------------------

// In-service machines whose negated p lies outside their unit's operating limits.
Findings check_rotating_machine_p_limits(const model::ModelIndex& model);
// In-service synchronous machines without a curve whose negated q lies outside minQ..maxQ.
Findings check_rotating_machine_q_limits(const model::ModelIndex& model);

}  // namespace wren::validation
