// EQ rules on the mode of the regulating control that a piece of regulating
// equipment refers to: machines, static var compensators, phase and ratio tap
// changers, shunt compensators. A static var compensator is also told off for
// the two attributes that its control replaces.

#include "validation/rules/equipment/equipment_internal.h"

#include <span>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/class_groups.h"

namespace wren::validation {

namespace {

// One mode rule over its equipment classes. A control of another class than
// the required one, or without a mode, leaves the equipment untested.
struct ControlModeRule {
  // Supplies the finding's fixed parts. Its focus_class is used as the finding's class only when
  // class_of_walked_list is false.
  RuleRow row;
  // Also the filter on an object's own class name. The spans here own nothing, so they must refer
  // to arrays that outlive the rule, as the namespace-level constants do.
  std::span<const std::string_view> walked_classes;
  std::string_view reference;        // the equipment's property naming its control
  std::string_view control_class;    // exact primary class the control must have
  std::span<const std::string_view> allowed;  // mode endings, case-sensitive
  // Holds one placeholder, filled with the mode as stored.
  std::string_view message;
  bool class_of_walked_list;  // the finding's class is the walked list's, not the row's
};

constexpr std::string_view regulating_cond_eq_control = "RegulatingCondEq.RegulatingControl";
constexpr std::string_view tap_changer_control = "TapChanger.TapChangerControl";

constexpr std::string_view machine_classes[] = {"SynchronousMachine"};

// The order of the words has no effect on the result, since one matching ending is enough. This
// list and the ratio tap changer's list below therefore accept the same modes.
constexpr std::string_view voltage_q_pf_modes[] = {"reactivePower", "voltage", "powerFactor"};
constexpr std::string_view voltage_q_pf_modes_ratio[] = {"voltage", "reactivePower", "powerFactor"};
// "reactivePower" ends with "activePower", so a reactive power mode passes too.
constexpr std::string_view phase_modes[] = {"activePower", "voltage"};
// Unlike the machine and shunt list, this one has no "powerFactor", so that mode is reported for a
// static var compensator.
constexpr std::string_view svc_modes[] = {"voltage", "reactivePower"};

constexpr ControlModeRule machine_rule{
    {"eq452:SynchronousMachine-controlMode", "C:452:EQ:SynchronousMachine:controlMode", "SynchronousMachine",
     regulating_cond_eq_control, sh_violation},
    machine_classes,
    regulating_cond_eq_control,
    "RegulatingControl",
    voltage_q_pf_modes,
    "Unallowed regulating control mode '{}' for a SynchronousMachine.",
    false};

// The last field is true, so a finding carries the concrete tap changer class under which the
// object was walked, not the row's "PhaseTapChanger".
constexpr ControlModeRule phase_tap_changer_rule{
    {"eq452:PhaseTapChanger-controlModeP", "C:452:EQ:PhaseTapChanger:controlModeP", "PhaseTapChanger",
     tap_changer_control, sh_violation},
    class_groups::concrete_phase_tap_changers,
    tap_changer_control,
    "TapChangerControl",
    phase_modes,
    "Unallowed regulating control mode '{}' for a PhaseTapChanger.",
    true};

// The control must be a TapChangerControl. A ratio tap changer that refers to a plain
// RegulatingControl is left untested, whatever that control's mode.
constexpr ControlModeRule ratio_tap_changer_rule{
    {"eq452:RatioTapChanger-controlMode", "C:452:EQ:RatioTapChanger:controlMode", "RatioTapChanger",
     tap_changer_control, sh_violation},
    class_groups::ratio_tap_changers,
    tap_changer_control,
    "TapChangerControl",
    voltage_q_pf_modes_ratio,
    "Unallowed regulating control mode '{}' for a RatioTapChanger.",
    false};

constexpr ControlModeRule shunt_rule{
    {"eq452:ShuntCompensator-controlMode", "C:452:EQ:ShuntCompensator:controlMode", "ShuntCompensator",
     regulating_cond_eq_control, sh_violation},
    class_groups::shunt_compensators,
    regulating_cond_eq_control,
    "RegulatingControl",
    voltage_q_pf_modes,
    "Unallowed regulating control mode '{}' for a ShuntCompensator.",
    true};

// Kept apart from the ControlModeRule constants because its pass accepts a control of any class
// and adds two attribute checks. One row serves all three findings, and the path set on each
// finding tells them apart.
constexpr RuleRow svc_rule{"eq452:StaticVarCompensator-controlMode", "C:452:EQ:StaticVarCompensator:controlMode",
                           "StaticVarCompensator", regulating_cond_eq_control, sh_violation};
constexpr std::string_view svc_mode_message = "Unallowed regulating control mode '{}' for a StaticVarCompensator.";
constexpr std::string_view svc_control_mode_attribute = "StaticVarCompensator.sVCControlMode";
constexpr std::string_view svc_voltage_set_point_attribute = "StaticVarCompensator.voltageSetPoint";
constexpr std::string_view svc_control_mode_message = "StaticVarCompensator.sVCControlMode attribute is not allowed.";
constexpr std::string_view svc_voltage_set_point_message =
    "StaticVarCompensator.voltageSetPoint attribute is not allowed.";

// The control's mode, as stored: compared by its ending only.
std::optional<std::string_view> control_mode(const model::CimObject& control) {
  return object_ref(control, "RegulatingControl.mode");
}

// True when the mode ends with one of the words. "RegulatingControlModeKind.voltage" passes for
// "voltage", whatever stands before it, while an ending "Voltage" fails because case counts. An
// empty list allows nothing.
bool mode_allowed(std::string_view mode, std::span<const std::string_view> allowed) {
  for (const std::string_view word : allowed) {
    if (mode.ends_with(word)) return true;
  }
  return false;
}

// Shared body of the machine, tap changer and shunt passes. Each early return means "not testable"
// rather than "wrong": only a control that resolves to the required class and has a mode outside
// the list produces a finding.
void run_control_mode_rule(const model::ModelIndex& model, const ControlModeRule& rule, Findings& out) {
  // The walk also hands over the class key it is currently on, which is needed below to choose the
  // finding's class.
  for_each_listed_object_of_classes(
      model, rule.walked_classes, [&](const model::CimObject& equipment, std::string_view walked) {
        if (!class_name_in(equipment, rule.walked_classes)) return;
        const auto control_id = object_ref_id(equipment, rule.reference);
        if (!control_id) return;
        // The lookup asks for the exact control class, so a reference to an object of another
        // class ends here just like a reference to nothing.
        const model::CimObject* control = object_of_class(model, *control_id, rule.control_class);
        if (control == nullptr) return;
        const auto mode = control_mode(*control);
        if (!mode || mode_allowed(*mode, rule.allowed)) return;
        // The focus is the equipment, not the control, so two machines sharing one control with a
        // bad mode give two findings. With class_of_walked_list set, the finding names the walked
        // class; otherwise it names the row's focus class.
        out.push_back(make_finding(rule.row, equipment.id, fill_message(rule.message, {*mode}),
                                   rule.class_of_walked_list ? walked : rule.row.focus_class));
      });
}

}  // namespace

// Makes a finding from svc_rule, then replaces the path taken from the row. The path has to be set
// before the finding is moved into the list.
void push_svc_control_mode_finding(Findings& out, std::string_view focus, std::string_view path,
                                   std::string message) {
  Finding f = make_finding(svc_rule, focus, std::move(message));
  f.path.assign(path);
  out.push_back(std::move(f));
}

void pass_machine_control_mode(const RuleContext& run, Findings& out) {
  run_control_mode_rule(run.model, machine_rule, out);
}

// Can give up to three findings per compensator, in a fixed order: mode, sVCControlMode,
// voltageSetPoint. A mode ending in "activePower" together with both attributes yields all three.
void pass_svc_control_mode(const RuleContext& run, Findings& out) {
  for_each_object_of_class(run.model, "StaticVarCompensator", [&](const model::CimObject& svc) {
    const auto control_id = object_ref_id(svc, regulating_cond_eq_control);
    if (!control_id) return;
    // Any object will do as the control here.
    const model::CimObject* control = run.model.find_object(*control_id);
    if (control == nullptr) return;
    const auto mode = control_mode(*control);
    // Without a mode the two attributes are not checked either: they are reported only when a
    // control with a mode is there to replace them.
    if (!mode) return;
    // There is no return after this finding, because the attribute checks apply whether or not the
    // mode is allowed.
    if (!mode_allowed(*mode, svc_modes)) {
      push_svc_control_mode_finding(out, svc.id, regulating_cond_eq_control, fill_message(svc_mode_message, {*mode}));
    }
    // Presence alone counts; the attribute's value is not read.
    if (has_property(svc, svc_control_mode_attribute)) {
      push_svc_control_mode_finding(out, svc.id, svc_control_mode_attribute, std::string(svc_control_mode_message));
    }
    if (has_property(svc, svc_voltage_set_point_attribute)) {
      push_svc_control_mode_finding(out, svc.id, svc_voltage_set_point_attribute,
                                    std::string(svc_voltage_set_point_message));
    }
  });
}

// Walks the concrete phase tap changer classes, with the required control class and the list of
// allowed modes taken from the rule constant.
void pass_phase_tap_changer_control_mode(const RuleContext& run, Findings& out) {
  run_control_mode_rule(run.model, phase_tap_changer_rule, out);
}

void pass_ratio_tap_changer_control_mode(const RuleContext& run, Findings& out) {
  run_control_mode_rule(run.model, ratio_tap_changer_rule, out);
}

void pass_shunt_control_mode(const RuleContext& run, Findings& out) {
  run_control_mode_rule(run.model, shunt_rule, out);
}

}  // namespace wren::validation
