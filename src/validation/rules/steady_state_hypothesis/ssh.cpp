/*
 * Turns attribute values and control modes of single objects into findings, each built from a
 * constant rule row and a fixed message. The passes share one shape: walk the objects of a class,
 * read what the rule compares, and append to the caller's list when the comparison fails. A
 * missing value usually ends a check quietly, but a missing deadband or converter target can
 * itself be the breach. The table near the end binds the passes into a family, and ssh_family and
 * check_ssh_rules both use that table, so a new pass takes effect only once it has a row there.
 */
#include "validation/rules/steady_state_hypothesis/ssh.h"

// The SSH rules of a single file: energy sources that consume, the target
// deadband against the discrete flag, typical converter angle limits, and
// the targets each converter control kind needs.

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {

namespace {

// Consumption is reported as sh_warning, like the four angle rules below; the deadband and
// control-kind rows use sh_violation.
constexpr RuleRow energy_source_rule{"sshu:EnergySource.activePower-consumer",
                                     "C:301:SSH:EnergySource.activePower:consumer", "EnergySource",
                                     "EnergySource.activePower", sh_warning};
constexpr std::string_view energy_source_message = "EnergySource that is a consumer (activePower > 0).";

// Shape, rule name and path name the declaring class in both walks; the
// finding's class is the walked one.
constexpr RuleRow deadband_rule{"sshu:RegulatingControl.targetDeadband-applicability",
                                "C:301:SSH:RegulatingControl.targetDeadband:applicability", "RegulatingControl",
                                "RegulatingControl.discrete", sh_violation};
// One text covers both directions of the mismatch, so only the control's discrete flag tells which
// of the two occurred.
constexpr std::string_view deadband_message =
    "Either RegulatingControl.targetDeadband is provided for a continuous control or it is not provided for a "
    "discrete control.";

// The angle rules name the EQ and SV profiles although they run on SSH files.
constexpr RuleRow max_alpha_rule{"sshu:CsConverter.maxAlpha-valueRangeTypical",
                                 "C:301:EQ:CsConverter.maxAlpha:valueRangeTypical", "CsConverter",
                                 "CsConverter.maxAlpha", sh_warning};
// The 18 in this text repeats by hand the bound passed in pass_angle_ranges. The three angle
// messages after it are tied to their bounds in the same way, so a changed bound has to be edited
// in both places.
constexpr std::string_view max_alpha_message = "The maxAlpha value is greater than 18 for a rectifier.";
constexpr RuleRow min_alpha_rule{"sshu:CsConverter.minAlpha-valueRangeTypical",
                                 "C:301:SV:CsConverter.minAlpha:valueRangeTypical", "CsConverter",
                                 "CsConverter.minAlpha", sh_warning};
// One text serves two conditions: a minimum of 8 under a maximum of 15 breaks the bound, and a
// minimum of 16 over that maximum breaks the order.
constexpr std::string_view min_alpha_message =
    "The minAlpha value is less than 10 or greater than CsConverter.maxAlpha for a rectifier.";
constexpr RuleRow max_gamma_rule{"sshu:CsConverter.maxGamma-valueRangeTypical",
                                 "C:301:EQ:CsConverter.maxGamma:valueRangeTypical", "CsConverter",
                                 "CsConverter.maxGamma", sh_warning};
constexpr std::string_view max_gamma_message = "The maxGamma value is greater than 20 for an inverter.";
constexpr RuleRow min_gamma_rule{"sshu:CsConverter.minGamma-valueRangeTypical",
                                 "C:301:SV:CsConverter.minGamma:valueRangeTypical", "CsConverter",
                                 "CsConverter.minGamma", sh_warning};
constexpr std::string_view min_gamma_message =
    "The minGamma value is less than 17 or greater than CsConverter.maxGamma for an inverter.";

// The rule tables hold spans over these lists, not copies, so the lists need static storage. The
// names go to has_property unchanged and therefore carry the declaring class, which for some
// targets is ACDCConverter and not the walked class.
constexpr std::string_view target_idc[] = {"CsConverter.targetIdc"};
// Used by both the current-source and the voltage-source active power tables, as is target_ppcc,
// so a change here reaches both converter classes.
constexpr std::string_view target_udc[] = {"ACDCConverter.targetUdc"};
constexpr std::string_view target_ppcc[] = {"ACDCConverter.targetPpcc"};
// Required by both the plain and the pilot droop kinds; a name added here becomes mandatory for
// the two of them.
constexpr std::string_view droop[] = {"ACDCConverter.targetPpcc", "ACDCConverter.targetUdc", "VsConverter.droop"};
// Repeats the three names of droop and adds one, so a change to the common names has to be made in
// both lists.
constexpr std::string_view droop_compensation[] = {"ACDCConverter.targetPpcc", "ACDCConverter.targetUdc",
                                                   "VsConverter.droop", "VsConverter.droopCompensation"};
constexpr std::string_view target_phase_pcc[] = {"VsConverter.targetPhasePcc"};
constexpr std::string_view target_power_factor_pcc[] = {"VsConverter.targetPowerFactorPcc"};
constexpr std::string_view pulse_width_modulation[] = {"VsConverter.targetPWMfactor", "VsConverter.targetPhasePcc"};
constexpr std::string_view target_qpcc[] = {"VsConverter.targetQpcc"};
constexpr std::string_view target_upcc[] = {"VsConverter.targetUpcc"};

// Kinds have to be distinct within a table: pass_control_kind stops at the first matching row, and
// a second row for the same kind would never be reached.
constexpr ConverterTargetRule cs_p_pcc_rules[] = {
    {"CsPpccControlKind.dcCurrent",
     target_idc,
     {"sshu:CsConverter.pPccControl-targetValueIdc", "C:301:SSH:CsPpccControlKind.dcCurrent:targetValueIdc",
      "CsConverter", "CsConverter.pPccControl", sh_violation},
     "CsConverter.targetIdc is not provided for a converter with CsPpccControlKind.dcCurrent."},
    {"CsPpccControlKind.dcVoltage",
     target_udc,
     {"sshu:CsConverter.pPccControl-targetValueUdc", "C:301:SSH:CsPpccControlKind.dcVoltage:targetValueUdc",
      "CsConverter", "CsConverter.pPccControl", sh_violation},
     "ACDCConverter.targetUdc is not provided for a converter with CsPpccControlKind.dcVoltage."},
    {"CsPpccControlKind.activePower",
     target_ppcc,
     {"sshu:CsConverter.pPccControl-targetValuePpcc", "C:301:SSH:CsPpccControlKind.activePower:targetValuePpcc",
      "CsConverter", "CsConverter.pPccControl", sh_violation},
     "ACDCConverter.targetPpcc is not provided for a converter with CsPpccControlKind.activePower."},
};

// Three kinds here begin with the same text. Matching is on the whole text, so the pPccAndUdcDroop
// row does not catch pPccAndUdcDroopPilot, and the order of the rows does not matter.
constexpr ConverterTargetRule vs_p_pcc_rules[] = {
    {"VsPpccControlKind.pPccAndUdcDroop",
     droop,
     {"sshu:VsConverter.pPccControl-targetValuepPccAndUdcDroop",
      "C:301:SSH:VsPpccControlKind.pPccAndUdcDroop:targetValuepPccAndUdcDroop", "VsConverter",
      "VsConverter.pPccControl", sh_violation},
     "One or all among ACDCConverter.targetPpcc, ACDCConverter.targetUdc and VsConverter.droop are not provided "
     "for VsPpccControlKind.pPccAndUdcDroop."},
    {"VsPpccControlKind.pPccAndUdcDroopWithCompensation",
     droop_compensation,
     {"sshu:VsConverter.pPccControl-targetValuepPccAndUdcDroopWithCompensation",
      "C:301:SSH:VsPpccControlKind.pPccAndUdcDroopWithCompensation:targetValuepPccAndUdcDroopWithCompensation",
      "VsConverter", "VsConverter.pPccControl", sh_violation},
     "One or all among ACDCConverter.targetPpcc, ACDCConverter.targetUdc, VsConverter.droop and "
     "VsConverter.droopCompensation are not provided for VsPpccControlKind.pPccAndUdcDroopWithCompensation."},
    {"VsPpccControlKind.pPccAndUdcDroopPilot",
     droop,
     {"sshu:VsConverter.pPccControl-targetValuepPccAndUdcDroopPilot",
      "C:301:SSH:VsPpccControlKind.pPccAndUdcDroopPilot:targetValuepPccAndUdcDroopPilot", "VsConverter",
      "VsConverter.pPccControl", sh_violation},
     "One or all among ACDCConverter.targetPpcc, ACDCConverter.targetUdc and VsConverter.droop are not provided "
     "for VsPpccControlKind.pPccAndUdcDroopPilot."},
    {"VsPpccControlKind.udc",
     target_udc,
     {"sshu:VsConverter.pPccControl-targetValueUdc", "C:301:SSH:VsPpccControlKind.udc:targetValueUdc", "VsConverter",
      "VsConverter.pPccControl", sh_violation},
     "ACDCConverter.targetUdc is not provided for VsPpccControlKind.udc."},
    {"VsPpccControlKind.pPcc",
     target_ppcc,
     {"sshu:VsConverter.pPccControl-targetValuePpcc", "C:301:SSH:VsPpccControlKind.pPcc:targetValuePpcc", "VsConverter",
      "VsConverter.pPccControl", sh_violation},
     "ACDCConverter.targetPpcc is not provided for VsPpccControlKind.pPcc."},
    {"VsPpccControlKind.phasePcc",
     target_phase_pcc,
     {"sshu:VsConverter.pPccControl-targetValuephasePcc", "C:301:SSH:VsPpccControlKind.phasePcc:targetValuephasePcc",
      "VsConverter", "VsConverter.pPccControl", sh_violation},
     "VsConverter.targetPhasePcc is not provided for VsPpccControlKind.phasePcc."},
};

// Kept apart from the active power table because one VsConverter is judged on pPccControl and
// qPccControl separately. targetPhasePcc is needed by phasePcc there and by pulseWidthModulation
// here, so a converter with both kinds and no such target gets two findings.
constexpr ConverterTargetRule vs_q_pcc_rules[] = {
    {"VsQpccControlKind.powerFactorPcc",
     target_power_factor_pcc,
     {"sshu:VsConverter.qPccControl-targetValuepowerFactorPcc",
      "C:301:SSH:VsQpccControlKind.powerFactorPcc:targetValuepowerFactorPcc", "VsConverter", "VsConverter.qPccControl",
      sh_violation},
     "VsConverter.targetPowerFactorPcc is not provided for VsQpccControlKind.powerFactorPcc."},
    {"VsQpccControlKind.pulseWidthModulation",
     pulse_width_modulation,
     {"sshu:VsConverter.qPccControl-targetValuepulseWidthModulation",
      "C:301:SSH:VsQpccControlKind.pulseWidthModulation:targetValuepulseWidthModulation", "VsConverter",
      "VsConverter.qPccControl", sh_violation},
     "VsConverter.targetPWMfactor and/or VsConverter.targetPhasePcc are not provided for "
     "VsQpccControlKind.pulseWidthModulation."},
    {"VsQpccControlKind.reactivePcc",
     target_qpcc,
     {"sshu:VsConverter.qPccControl-targetValuereactivePcc",
      "C:301:SSH:VsQpccControlKind.reactivePcc:targetValuereactivePcc", "VsConverter", "VsConverter.qPccControl",
      sh_violation},
     "VsConverter.targetQpcc is not provided for VsQpccControlKind.reactivePcc."},
    {"VsQpccControlKind.voltagePcc",
     target_upcc,
     {"sshu:VsConverter.qPccControl-targetValuevoltagePcc",
      "C:301:SSH:VsQpccControlKind.voltagePcc:targetValuevoltagePcc", "VsConverter", "VsConverter.qPccControl",
      sh_violation},
     "VsConverter.targetUpcc is not provided for VsQpccControlKind.voltagePcc."},
};

void pass_energy_sources(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_class(model, "EnergySource", [&](const model::CimObject& source) {
    const auto p = object_attr_f64(source, "EnergySource.activePower");
    // A source without a value is skipped, and zero does not count as consuming: 0 gives nothing,
    // 0.5 gives one finding.
    if (p && *p > 0) out.push_back(make_finding(energy_source_rule, source.id, std::string(energy_source_message)));
  });
}

void pass_target_deadband(const model::ModelIndex& model, Findings& out) {
  constexpr std::string_view control_classes[] = {"RegulatingControl", "TapChangerControl"};
  for_each_object_of_classes(model, control_classes, [&](const model::CimObject& control, std::string_view cls) {
    // Only the presence of the deadband is passed on, not its value, so a deadband of 0 counts as
    // provided. The flag keeps its absent state, which the check treats differently from false.
    auto finding = check_target_deadband(control.id, cls, has_property(control, "RegulatingControl.targetDeadband"),
                                         object_attr_is_true(control, "RegulatingControl.discrete"));
    if (finding) out.push_back(std::move(*finding));
  });
}

// The maximum above its typical bound, then the minimum below its bound or
// above the maximum. A NaN fails every comparison and so never fires.
void check_angle_pair(const model::CimObject& converter, std::string_view max_name, double max_bound,
                      std::string_view min_name, double min_bound, const RuleRow& max_row, std::string_view max_message,
                      const RuleRow& min_row, std::string_view min_message, Findings& out) {
  // Read outside the first test because the minimum is compared with it further down, even when
  // the maximum itself is within its bound.
  const auto max_value = object_attr_f64(converter, max_name);
  // The bound itself is allowed: for alpha, a maximum of 18 passes and 18.5 is reported.
  if (max_value && *max_value > max_bound) {
    out.push_back(make_finding(max_row, converter.id, std::string(max_message)));
  }
  const auto min_value = object_attr_f64(converter, min_name);
  // The maximum has already been judged by now, so a converter that gives only a maximum can still
  // have a finding.
  if (!min_value) return;
  // Without a maximum only the lower bound is tested, and a minimum equal to the maximum passes.
  // For alpha, maximum 15 with minimum 16 gives the minimum's finding alone, while maximum 20 with
  // minimum 5 gives both, the maximum's first.
  if (*min_value < min_bound || (max_value && *min_value > *max_value)) {
    out.push_back(make_finding(min_row, converter.id, std::string(min_message)));
  }
}

// The operating mode chooses which pair of angles is judged, and the other pair is ignored: a
// rectifier with a maxGamma of 30 gets no finding for it.
void pass_angle_ranges(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_class(model, "CsConverter", [&](const model::CimObject& converter) {
    const auto mode = object_ref(converter, "CsConverter.operatingMode");
    // Without a mode neither pair can be chosen, so the converter is left alone. A mode text other
    // than the two below ends the same way.
    if (!mode) return;
    if (*mode == "CsOperatingModeKind.rectifier") {
      // The maximum comes before the minimum in the names, the bounds and the rows. Swapped
      // arguments would still compile, since each such pair has one type.
      check_angle_pair(converter, "CsConverter.maxAlpha", 18, "CsConverter.minAlpha", 10, max_alpha_rule,
                       max_alpha_message, min_alpha_rule, min_alpha_message, out);
    } else if (*mode == "CsOperatingModeKind.inverter") {
      // Gamma has its own bounds: a maximum of 21 is reported, a minimum of 17 passes and 16.9 is
      // reported.
      check_angle_pair(converter, "CsConverter.maxGamma", 20, "CsConverter.minGamma", 17, max_gamma_rule,
                       max_gamma_message, min_gamma_rule, min_gamma_message, out);
    }
  });
}

// At most one finding per converter: the row whose kind text equals the
// control kind, when any of its properties is missing.
void pass_control_kind(const model::ModelIndex& model, std::string_view cls, std::string_view control,
                       std::span<const ConverterTargetRule> rules, Findings& out) {
  // The class, the control attribute and the table have to belong together; nothing here checks
  // that the table's kinds are values of that attribute.
  for_each_object_of_class(model, cls, [&](const model::CimObject& converter) {
    const auto kind = object_ref(converter, control);
    // A converter that names no control kind has no required targets, so it gets no finding.
    if (!kind) return;
    for (const ConverterTargetRule& rule : rules) {
      // Compares the complete kind text, prefix included. A kind that has no row runs through the
      // whole table and yields nothing.
      if (rule.kind != *kind) continue;
      for (const std::string_view name : rule.required) {
        // Presence is all that counts; a target that is provided with the value 0 satisfies the
        // rule.
        if (!has_property(converter, name)) {
          out.push_back(make_finding(rule.row, converter.id, std::string(rule.message)));
          // One missing property is enough. A droop converter lacking both targetUdc and droop
          // still gets a single finding, whose message names the whole set without saying which is
          // absent.
          break;
        }
      }
      // Leaves the lambda for this converter only; the walk goes on with the next one.
      return;
    }
  });
}

// This and the two wrappers below fix the class, attribute and table, because model_pass takes a
// function that has just the model and the findings as parameters.
void pass_cs_p_pcc_control(const model::ModelIndex& model, Findings& out) {
  pass_control_kind(model, "CsConverter", "CsConverter.pPccControl", cs_p_pcc_rules, out);
}

void pass_vs_p_pcc_control(const model::ModelIndex& model, Findings& out) {
  pass_control_kind(model, "VsConverter", "VsConverter.pPccControl", vs_p_pcc_rules, out);
}

void pass_vs_q_pcc_control(const model::ModelIndex& model, Findings& out) {
  pass_control_kind(model, "VsConverter", "VsConverter.qPccControl", vs_q_pcc_rules, out);
}

// model_pass adapts each pass to the function type a family row holds. A pass of the same
// signature can be added as one more row.
constexpr FamilyRow ssh_rows[] = {
    {"EnergySource that consumes", &model_pass<pass_energy_sources>},
    {"RegulatingControl target deadband against the discrete flag", &model_pass<pass_target_deadband>},
    {"CsConverter typical angle limits", &model_pass<pass_angle_ranges>},
    {"CsConverter targets of its pPccControl kind", &model_pass<pass_cs_p_pcc_control>},
    {"VsConverter targets of its pPccControl kind", &model_pass<pass_vs_p_pcc_control>},
    {"VsConverter targets of its qPccControl kind", &model_pass<pass_vs_q_pcc_control>},
};

}  // namespace

// These three return views of the constant tables above, which live as long as the program, so
// callers may keep the spans.
std::span<const ConverterTargetRule> cs_p_pcc_control_rules() { return cs_p_pcc_rules; }
std::span<const ConverterTargetRule> vs_p_pcc_control_rules() { return vs_p_pcc_rules; }
std::span<const ConverterTargetRule> vs_q_pcc_control_rules() { return vs_q_pcc_rules; }

std::optional<Finding> check_target_deadband(std::string_view focus, std::string_view focus_class,
                                             bool deadband_present, Flag discrete) {
  // An absent flag: nothing to compare against.
  if (discrete == Flag::Absent) return std::nullopt;
  // The absent flag has already returned, so it cannot be mistaken here for a continuous control.
  const bool is_discrete = discrete == Flag::True;
  // Equal values mean agreement: discrete with a deadband, or continuous without one. Discrete
  // without a deadband, or continuous with one, goes on to the finding.
  if (is_discrete == deadband_present) return std::nullopt;
  return make_finding(deadband_rule, focus, std::string(deadband_message), focus_class);
}

FamilyRows ssh_family() { return ssh_rows; }

// The RuleContext is a temporary that lives until run_family returns, so a pass must not keep a
// reference to it.
Findings check_ssh_rules(const model::ModelIndex& model) { return run_family(RuleContext(model), ssh_rows); }

}  // namespace wren::validation
