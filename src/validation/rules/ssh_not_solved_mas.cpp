/*
 * Builds one list of SSH findings for a model by running a fixed sequence of checks. Many checks
 * return a list of their own, which append moves onto the end of the result. The three step
 * functions instead walk the model here and hand one object at a time to a check that writes
 * straight into the same list. The steps share nothing but the read-only model and that list, so
 * reordering them changes the order of the findings, not which ones appear.
 */
#include "validation/rules/ssh_not_solved_mas.h"

// The family's sixteen steps, always in this order; each step's findings are
// appended as it makes them.

#include <iterator>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/class_groups.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/ssh.h"

namespace wren::validation {

namespace {

// Takes the list by value so its elements can be moved out; an empty list leaves the result as it
// was.
void append(Findings& out, Findings more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

void step_shunt_sections_integer(const model::ModelIndex& model, Findings& out) {
  for (const std::string_view cls : class_groups::shunt_compensators) {
    for_each_object_of_class(model, cls, [&](const model::CimObject& shunt) {
      check_shunt_sections_integer(model, shunt.id, cls, object_attr_f64(shunt, "ShuntCompensator.sections"),
                                   object_ref_id(shunt, "RegulatingCondEq.RegulatingControl"), out);
    });
  }
}

// Both classes are read through RegulatingControl property names, because TapChangerControl
// inherits those properties in CIM.
void step_power_factor_limits(const model::ModelIndex& model, Findings& out) {
  for (const std::string_view cls : {std::string_view("RegulatingControl"), std::string_view("TapChangerControl")}) {
    for_each_object_of_class(model, cls, [&](const model::CimObject& control) {
      // The mode as stored: no '#' is removed here.
      const auto mode = object_ref(control, "RegulatingControl.mode");
      // Leaves the lambda, not the walk: a control without a mode is passed over and the next one
      // is still visited.
      if (!mode) return;
      check_power_factor_limits_present("RegulatingControlModeKind.powerFactor", control.id, cls, *mode,
                                        has_property(control, "RegulatingControl.minAllowedTargetValue"),
                                        has_property(control, "RegulatingControl.maxAllowedTargetValue"), out);
    });
  }
}

void step_tap_steps(const model::ModelIndex& model, Findings& out) {
  // Built once ahead of both loops, so tap changers of each class are judged against the same
  // table.
  const TapControlFlagMap flags = tap_control_flags(model);
  for (const std::string_view cls : class_groups::concrete_tap_changers) {
    for_each_object_of_class(model, cls, [&](const model::CimObject& tap_changer) {
      check_tap_step_integer(flags, tap_changer.id, cls, object_attr_f64(tap_changer, "TapChanger.step"),
                             object_ref_id(tap_changer, "TapChanger.TapChangerControl"), out);
    });
  }
}

}  // namespace

Findings check_ssh_not_solved_mas_rules(const model::ModelIndex& model) {
  Findings out;
  append(out, check_linear_shunt_sections(model));
  append(out, check_nonlinear_shunt_sections(model));
  step_shunt_sections_integer(model, out);
  step_power_factor_limits(model, out);
  step_tap_steps(model, out);
  // One check run twice with opposite flags; the findings for true come before those for false.
  append(out, check_cs_converter_target_applicability(model, true));
  append(out, check_cs_converter_target_applicability(model, false));
  append(out, check_net_interchange(model));
  append(out, check_equivalent_injection_regulation(model));
  append(out, check_rotating_machine_p_limits(model));
  append(out, check_rotating_machine_q_limits(model));
  append(out, check_operating_mode_match(model));
  append(out, check_single_active_power_slack(model));
  append(out, check_injection_limits(model));
  append(out, check_equivalent_injection_limits(model));
  append(out, check_capability_curve_limits(model));
  append(out, check_regulating_target_value(model));
  return out;
}

}  // namespace wren::validation
