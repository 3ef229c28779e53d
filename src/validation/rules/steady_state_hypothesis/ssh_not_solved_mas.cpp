/*
 * Binds the checks for a merged, unsolved model into one family table and runs it. Most rows point
 * straight at rules that walk the model themselves and return their findings. The step functions
 * here cover the rest: some walk a group of classes, read the attributes of each object and hand
 * plain values to a check that decides, and two choose the variant of a shared converter rule. All
 * steps report through one findings list.
 */
#include "validation/rules/steady_state_hypothesis/ssh_not_solved_mas.h"

// The family's steps, always in this order (the table at the end); each
// step's findings are appended as it makes them.

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/par.h"
#include "validation/rules/class_groups.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/steady_state_hypothesis/ssh.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {

namespace {

void step_shunt_sections_integer(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_classes(
      model, class_groups::shunt_compensators, [&](const model::CimObject& shunt, std::string_view cls) {
        // Sections and control id are passed on as optionals, so the check has to deal with a
        // missing one. It also gets the model, because the control may be of any class and no map
        // of controls is prepared here.
        check_shunt_sections_integer(model, shunt.id, cls, object_attr_f64(shunt, "ShuntCompensator.sections"),
                                     object_ref_id(shunt, "RegulatingCondEq.RegulatingControl"), out);
      });
}

void step_power_factor_limits(const model::ModelIndex& model, Findings& out) {
  constexpr std::string_view control_classes[] = {"RegulatingControl", "TapChangerControl"};
  for_each_object_of_classes(model, control_classes, [&](const model::CimObject& control, std::string_view cls) {
    // The mode as stored: no '#' is removed here.
    const auto mode = object_ref(control, "RegulatingControl.mode");
    // A control without a mode cannot be in powerFactor mode, so the limits are not looked at.
    if (!mode) return;
    // Both limits are looked up before the mode is compared; the check drops controls in other
    // modes first, whatever limits they have.
    check_power_factor_limits_present("RegulatingControlModeKind.powerFactor", control.id, cls, *mode,
                                      has_property(control, "RegulatingControl.minAllowedTargetValue"),
                                      has_property(control, "RegulatingControl.maxAllowedTargetValue"), out);
  });
}

void step_tap_steps(const model::ModelIndex& model, Findings& out) {
  // Collected once before the walk, so each tap changer needs only a lookup by control id and not
  // a search of the model. The map has to outlive the walk below.
  const TapControlFlagMap flags = tap_control_flags(model);
  for_each_object_of_classes(
      model, class_groups::concrete_tap_changers, [&](const model::CimObject& tap_changer, std::string_view cls) {
        check_tap_step_integer(flags, tap_changer.id, cls, object_attr_f64(tap_changer, "TapChanger.step"),
                               object_ref_id(tap_changer, "TapChanger.TapChangerControl"), out);
      });
}

// Converter targets, alpha and gamma passes.
void step_cs_converter_alpha(const RuleContext& context, Findings& out) {
  // The extra bool keeps this rule from fitting model_rule, hence a wrapper of the row's own
  // function type; true selects the targetAlpha texts.
  append_findings(out, check_cs_converter_target_applicability(context.model, true));
}

void step_cs_converter_gamma(const RuleContext& context, Findings& out) {
  // False selects targetGamma. This is a second full walk, so a converter that carries both
  // targets can be reported once by each step.
  append_findings(out, check_cs_converter_target_applicability(context.model, false));
}

// Rows come in three forms: model_rule for functions that return Findings, model_pass for those
// that append to a list, and a bare pointer for those that already take a RuleContext.
constexpr FamilyRow ssh_not_solved_rows[] = {
    {"LinearShuntCompensator sections within 0..maximumSections", &model_rule<check_linear_shunt_sections>},
    {"NonlinearShuntCompensator sections match a point", &model_rule<check_nonlinear_shunt_sections>},
    {"shunt sections whole under discrete control", &model_pass<step_shunt_sections_integer>},
    {"power-factor controls have both target limits", &model_pass<step_power_factor_limits>},
    {"tap steps whole under discrete control", &model_pass<step_tap_steps>},
    {"CsConverter targetAlpha only where it applies", &step_cs_converter_alpha},
    {"CsConverter targetGamma only where it applies", &step_cs_converter_gamma},
    {"ControlArea net interchange matches its tie flows", &model_rule<check_net_interchange>},
    {"EquivalentInjection regulation status and target", &model_rule<check_equivalent_injection_regulation>},
    {"rotating machine p within the unit's limits", &model_rule<check_rotating_machine_p_limits>},
    {"synchronous machine q within minQ..maxQ", &model_rule<check_rotating_machine_q_limits>},
    {"SynchronousMachine operating mode allowed for its kind", &model_rule<check_operating_mode_match>},
    {"one unit holds the highest normalPF", &model_rule<check_single_active_power_slack>},
    {"ExternalNetworkInjection p and q within its limits", &model_rule<check_injection_limits>},
    {"EquivalentInjection p and q within its limits", &model_rule<check_equivalent_injection_limits>},
    {"SynchronousMachine p and q within its capability curve", &model_rule<check_capability_curve_limits>},
    {"voltage-mode control target above zero", &model_rule<check_regulating_target_value>},
};

}  // namespace

FamilyRows ssh_not_solved_mas_family() { return ssh_not_solved_rows; }

Findings check_ssh_not_solved_mas_rules(const model::ModelIndex& model) {
  return run_family(RuleContext(model), ssh_not_solved_rows);
}

}  // namespace wren::validation
