// Not-solved SSH rules on controls: power-factor limits, and where a
// current-source converter may carry its angle targets.

#include "validation/rules/steady_state_hypothesis/ssh_not_solved_mas.h"

#include <string>

#include "model/base.h"
#include "util/hash.h"
#include "validation/accessors.h"
#include "validation/rules/rule_helpers.h"

namespace wren::validation {

namespace {

// Class: the control class walked.
constexpr RuleRow power_factor_rule{"sshn301:RegulatingControl-requiredAttributes",
                                    "C:301:SSH:RegulatingControl:requiredAttributes", "", "RegulatingControl.mode",
                                    sh_violation};
constexpr std::string_view power_factor_message =
    "Both minAllowedTargetValue and maxAllowedTargetValue are not provided for RegulatingControl in mode "
    "powerFactor.";

// The arguments are all string views taken by position: key, rule name, attribute, rejected mode,
// message. A swap would compile, and the attribute also decides which converters are examined.
constexpr CsConverterPassTexts alpha_pass{
    "sshn301:CsConverter.targetAlpha-applicability", "C:301:SSH:CsConverter.targetAlpha:applicability",
    "CsConverter.targetAlpha", "CsOperatingModeKind.inverter",
    "CsConverter.targetAlpha is provided for an inverter or discrete tap changer control is used or "
    "RegulatingControl is not provided."};
constexpr CsConverterPassTexts gamma_pass{
    "sshn301:CsConverter.targetGamma-applicability", "C:301:SSH:CsConverter.targetGamma:applicability",
    "CsConverter.targetGamma", "CsOperatingModeKind.rectifier",
    "CsConverter.targetGamma is provided for a rectifier or discrete tap changer control is used or "
    "RegulatingControl is not provided."};

// Whether the converter's target may not apply: the first step that
// decides gives the answer.
bool target_misplaced(const model::ModelIndex& model, const model::CimObject& converter,
                      const CsConverterPassTexts& texts, std::string_view mode,
                      const util::TextMap<Flag>& states) {
  // The target is accepted only if every step passes: a mode not rejected, a PCC terminal found in
  // the model, a PowerTransformer as its equipment, and a control there that is not discrete. Each
  // broken link counts as misplaced.
  if (mode == texts.rejected_mode) return true;
  const auto pcc = object_ref_id(converter, "ACDCConverter.PccTerminal");
  if (!pcc) return true;
  const model::CimObject* terminal = object_of_class(model, *pcc, "Terminal");
  if (terminal == nullptr) return true;
  const auto equipment = object_ref_id(*terminal, "Terminal.ConductingEquipment");
  if (!equipment) return true;
  if (object_of_class(model, *equipment, "PowerTransformer") == nullptr) return true;
  const auto it = states.find(*pcc);
  // Only an explicit false passes. A terminal without a control, or whose control has no discrete
  // flag, is treated like one under discrete control.
  return it == states.end() || it->second != Flag::False;
}

}  // namespace

void check_power_factor_limits_present(std::string_view mode_literal, std::string_view id, std::string_view focus_class,
                                       std::string_view mode, bool has_min, bool has_max, Findings& out) {
  if (mode != mode_literal) return;
  // Either limit missing is enough: a control with a minimum and no maximum gets the same single
  // finding as one with neither.
  if (has_min && has_max) return;
  out.push_back(make_finding(power_factor_rule, id, std::string(power_factor_message), focus_class));
}

util::TextMap<Flag> terminal_control_states(const model::ModelIndex& model) {
  util::TextMap<Flag> out;
  // Later entries replace earlier ones: tap changer controls are stored last
  // so they decide at a terminal they share with a regulating control.
  constexpr std::string_view control_classes[] = {"RegulatingControl", "TapChangerControl"};
  for_each_object_of_classes(model, control_classes, [&](const model::CimObject& control) {
    const auto terminal = object_ref_id(control, "RegulatingControl.Terminal");
    if (!terminal) return;
    // An absent flag is stored too and replaces an earlier one. If a RegulatingControl says false
    // at a terminal and a TapChangerControl there has no flag, the entry ends as absent and the
    // converter's target is reported.
    out[*terminal] = object_attr_is_true(control, "RegulatingControl.discrete");
  });
  return out;
}

void push_cs_converter_finding(const CsConverterPassTexts& texts, Findings& out, std::string_view id) {
  out.push_back(make_finding(texts.row, id, std::string(texts.message)));
}

Findings check_cs_converter_target_applicability(const model::ModelIndex& model, bool alpha) {
  Findings out;
  // Built once per call, before the walk, since target_misplaced looks up a terminal for each
  // converter that gets that far.
  const auto states = terminal_control_states(model);
  const CsConverterPassTexts& texts = alpha ? alpha_pass : gamma_pass;
  for_each_object_of_class(model, "CsConverter", [&](const model::CimObject& converter) {
    // Only a target that is present can be misplaced, so converters without this pass's attribute
    // are never reported.
    if (!has_property(converter, texts.path)) return;
    const auto mode = object_ref(converter, "CsConverter.operatingMode");
    // Without an operating mode the rule does not judge, even if the PCC terminal is missing as
    // well.
    if (!mode) return;
    // One finding at most per converter and pass. For example, a rectifier carrying targetAlpha
    // passes if its PCC terminal is on a PowerTransformer and the control there has discrete
    // false; an inverter with the same links is reported at the first step.
    if (target_misplaced(model, converter, texts, *mode, states)) push_cs_converter_finding(texts, out, converter.id);
  });
  return out;
}

}  // namespace wren::validation
