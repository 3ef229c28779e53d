// Not-solved SSH rules on equipment positions: shunt sections within their
// range or on a section point, and whole-number tap steps and sections under
// discrete control.

#include "validation/rules/steady_state_hypothesis/ssh_not_solved_mas.h"

#include <cmath>
#include <string>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/rule_helpers.h"

namespace wren::validation {

namespace {

constexpr RuleRow linear_sections_rule{"sshn301:ShuntCompensator.sections-valueLinear",
                                       "C:301:SSH:ShuntCompensator.sections:valueLinear", "LinearShuntCompensator",
                                       "ShuntCompensator.sections", sh_violation};
// The first number is printed as a decimal and the second as a whole number, so the two arguments
// go through different formatters.
constexpr std::string_view linear_sections_message =
    "The value ({}) is not between zero and ShuntCompensator.maximumSections ({}).";

// The class name is misspelt in the published message; kept as published.
constexpr RuleRow nonlinear_sections_rule{"sshn301:ShuntCompensator.sections-valueNonLinear",
                                          "C:301:SSH:ShuntCompensator.sections:valueNonLinear",
                                          "NonlinearShuntCompensator", "ShuntCompensator.sections", sh_violation};
constexpr std::string_view nonlinear_sections_message =
    "The value ({}) does not equal one of the NonlinearShuntCompenstorPoint.sectionNumber.";

// Class: the tap-changer or shunt-compensator class walked.
constexpr RuleRow step_type_rule{"sshn301:TapChanger.step-valueType", "C:301:SSH:TapChanger.step:valueType", "",
                                 "TapChanger.step", sh_violation};
// Used for a discrete control whether or not it is enabled; the message after it is added only
// when the control is enabled as well.
constexpr std::string_view step_type_message = "Non-integer value ({}) for a discrete TapChangerControl.";
constexpr RuleRow step_value_rule{"sshn456:TapChanger.step-value", "C:456:SSH:TapChanger.step:value", "",
                                  "TapChanger.step", sh_violation};
constexpr std::string_view step_value_message =
    "Non-integer value ({}) for an active (enabled) discrete TapChangerControl.";
constexpr RuleRow sections_value_rule{"sshn456:ShuntCompensator.sections-value",
                                      "C:456:SSH:ShuntCompensator.sections:value", "", "ShuntCompensator.sections",
                                      sh_violation};
constexpr std::string_view sections_value_message =
    "The value ({}) is not integer for an active discrete regulating control.";

// Point section numbers by the shunt compensator they reference, in storing
// order; a point without a parsable number holds a none. Looked up only.
KeyedLists<std::optional<double>> section_numbers_by_shunt(const model::ModelIndex& model) {
  // Built once per run of the rule, so that finding the points of a shunt is a lookup and not a
  // walk over all points for each shunt.
  KeyedLists<std::optional<double>> out;
  for_each_object_of_class(model, "NonlinearShuntCompensatorPoint", [&](const model::CimObject& point) {
    const auto shunt = object_ref_id(point, "NonlinearShuntCompensatorPoint.NonlinearShuntCompensator");
    if (!shunt) return;
    // The number is stored even when it is none, because check_nonlinear_shunt_sections gives such
    // a point a meaning; dropping it here would turn silent shunts into reported ones.
    out.add(*shunt, object_attr_f64(point, "NonlinearShuntCompensatorPoint.sectionNumber"));
  });
  return out;
}

}  // namespace

// Needs both the sections and the maximum; with either missing the shunt is passed over. Whether
// the value is whole is not asked here but in check_shunt_sections_integer.
Findings check_linear_shunt_sections(const model::ModelIndex& model) {
  Findings out;
  for_each_object_of_class(model, "LinearShuntCompensator", [&](const model::CimObject& shunt) {
    const auto s = object_attr_f64(shunt, "ShuntCompensator.sections");
    const auto m = object_attr_f64(shunt, "ShuntCompensator.maximumSections");
    if (!s || !m) return;
    // Both ends are allowed. With a maximum of 4, the values 0, 2.5 and 4 pass, while -1 and 4.5
    // are reported. NaN fails both comparisons and is not reported.
    if (*s < 0 || *s > *m) {
      // The maximum is cut to a whole number for the text only; the test above used it as stored.
      // A maximum of 4.7 lets 4.5 pass, and a value of 5 is reported against a printed 4.
      out.push_back(make_finding(
          linear_sections_rule, shunt.id,
          fill_message(linear_sections_message, {format_number(*s), format_integer(truncate_to_i64(*m))})));
    }
  });
  return out;
}

// Passes a shunt when its value equals the section number of one of its points. Zero gets no
// special treatment, unlike in the linear rule: it passes only if a point matches it or has no
// number.
Findings check_nonlinear_shunt_sections(const model::ModelIndex& model) {
  Findings out;
  const KeyedLists<std::optional<double>> numbers = section_numbers_by_shunt(model);
  for_each_object_of_class(model, "NonlinearShuntCompensator", [&](const model::CimObject& shunt) {
    const auto v = object_attr_f64(shunt, "ShuntCompensator.sections");
    if (!v) return;
    const auto points = numbers.find(shunt.id);
    // A shunt that no point refers to has nothing to be compared with, so it is skipped and not
    // reported.
    if (!points) return;
    // Equality is exact. With points 1, 2 and 3, a value of 2 passes and 2.5 is reported; with
    // points 1, none and 3, a value of 5 passes. The order of the points does not change the
    // outcome, since either kind of match returns.
    for (const std::optional<double>& number : *points) {
      // A point without a number ends the search as a match.
      if (!number || *number == *v) return;
    }
    out.push_back(
        make_finding(nonlinear_sections_rule, shunt.id, fill_message(nonlinear_sections_message, {format_number(*v)})));
  });
  return out;
}

// Reads the two flags of the tap-changer controls ahead of time, so that check_tap_step_integer
// needs only a lookup by control id. A flag that is absent or not readable as true is stored as
// false, which means no finding follows from it.
TapControlFlagMap tap_control_flags(const model::ModelIndex& model) {
  TapControlFlagMap out;
  for_each_object_of_class(model, "TapChangerControl", [&](const model::CimObject& control) {
    out[control.id] = TapControlFlags{object_attr_is_true(control, "RegulatingControl.discrete") == Flag::True,
                                      object_attr_is_true(control, "RegulatingControl.enabled") == Flag::True};
  });
  return out;
}

// Works on a step and a control reference that the caller has already read, and appends to the
// caller's findings. The class is passed in because the rule rows leave theirs empty.
void check_tap_step_integer(const TapControlFlagMap& flags, std::string_view id, std::string_view focus_class,
                            std::optional<double> step, std::optional<std::string_view> control, Findings& out) {
  if (!step || !control) return;
  const auto it = flags.find(*control);
  // The map holds TapChangerControl objects only, so a reference to a control of another class
  // ends here, just like one to an unknown id.
  if (it == flags.end() || !it->second.discrete) return;
  if (is_whole_number(*step)) return;
  const std::string value = format_number(*step);
  // One bad step can give two findings, the type rule before the value rule. A step of 2.5 under a
  // discrete but disabled control gives the first alone; under an enabled one it gives both. A
  // step of 3 gives neither.
  out.push_back(make_finding(step_type_rule, id, fill_message(step_type_message, {value}), focus_class));
  if (it->second.enabled) {
    out.push_back(make_finding(step_value_rule, id, fill_message(step_value_message, {value}), focus_class));
  }
}

// The shunt counterpart of check_tap_step_integer, with two differences: the control is looked up
// in the model and not in a prepared map, and a control that is discrete but disabled gives no
// finding at all.
void check_shunt_sections_integer(const model::ModelIndex& model, std::string_view id, std::string_view focus_class,
                                  std::optional<double> sections, std::optional<std::string_view> control,
                                  Findings& out) {
  if (!sections || !control) return;
  // Any class will do as the control here.
  const model::CimObject* regulating = model.find_object(*control);
  if (regulating == nullptr) return;
  const bool enabled = object_attr_is_true(*regulating, "RegulatingControl.enabled") == Flag::True;
  const bool discrete = object_attr_is_true(*regulating, "RegulatingControl.discrete") == Flag::True;
  // All three conditions must hold for the single finding. Sections of 1.5 are reported under an
  // enabled discrete control, and pass as soon as either flag is anything but True.
  if (enabled && discrete && !is_whole_number(*sections)) {
    out.push_back(make_finding(sections_value_rule, id,
                               fill_message(sections_value_message, {format_number(*sections)}), focus_class));
  }
}

}  // namespace wren::validation
