/*
 * Checks that a flag on an object agrees with the presence of the values that depend on it. Each
 * pass walks one class, reads the flag with object_attr_is_true, tests the dependent properties
 * with has_property and appends findings built from a constant row. The varistor passes handle
 * opposite flag values and judge each attribute by itself, while grounding and earthing share
 * pass_flag_pair, which judges two attributes together. The passes share no state beyond the
 * findings list they append to, and short_circuit_rows is the one table through which both entry
 * points at the end reach them.
 */
#include "validation/rules/families.h"

// The SC rules of a single file: varistor attributes against varistorPresent,
// the grounding impedance of grounded transformer ends and the star-point
// impedance of earthed synchronous machines.

#include <string>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {

namespace {

// The usage rows and the required rows further down name the same two attributes as their paths;
// the key, the rule name and the message tell a value that must not be there from one that is
// missing.
constexpr RuleRow rated_current_usage_rule{"scu:SeriesCompensator.varistorRatedCurrent-usage",
                                           "C:301:SC:SeriesCompensator.varistorRatedCurrent:usage", "SeriesCompensator",
                                           "SeriesCompensator.varistorRatedCurrent", sh_violation};
constexpr RuleRow voltage_threshold_usage_rule{
    "scu:SeriesCompensator.varistorVoltageThreshold-usage", "C:301:SC:SeriesCompensator.varistorVoltageThreshold:usage",
    "SeriesCompensator", "SeriesCompensator.varistorVoltageThreshold", sh_violation};
// Shared by both usage rules: the text names no attribute, so only the row's path shows which one
// is meant.
constexpr std::string_view usage_message = "The attribute is present and SeriesCompensator.varistorPresent is false.";

// The key names TransformerEnd, the rule name and class PowerTransformerEnd;
// both paths are bare attribute names.
constexpr RuleRow grounding_rule{"sc452:TransformerEnd-grounding", "C:452:SC:PowerTransformerEnd.grounded:grounding",
                                 "PowerTransformerEnd", "grounded", sh_violation};
constexpr std::string_view grounding_message = "Missing required properties .rground or .xground when grounded=true.";
constexpr RuleRow earthing_rule{"sc452:SynchronousMachine-attributes",
                                "C:452:SC:SynchronousMachine.earthing:attributes", "SynchronousMachine", "earthing",
                                sh_violation};
constexpr std::string_view earthing_message =
    "Missing required properties .earthingStarPointR or .earthingStarPointX when earthing=true.";

constexpr RuleRow rated_current_required_rule{
    "sc600:SeriesCompensator.varistorRatedCurrent-required", "C:600:SC:SeriesCompensator.varistorRatedCurrent:required",
    "SeriesCompensator", "SeriesCompensator.varistorRatedCurrent", sh_violation};
constexpr RuleRow voltage_threshold_required_rule{"sc600:SeriesCompensator.varistorVoltageThreshold-required",
                                                  "C:600:SC:SeriesCompensator.varistorVoltageThreshold:required",
                                                  "SeriesCompensator", "SeriesCompensator.varistorVoltageThreshold",
                                                  sh_violation};
constexpr std::string_view required_message =
    "The attribute is missing when SeriesCompensator.varistorPresent is true.";

// With varistorPresent false and both attributes given, one object yields two findings, one per
// row; with only the threshold given, just the second.
void pass_varistor_usage(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_class(model, "SeriesCompensator", [&](const model::CimObject& sc) {
    // Only an explicit Flag::False goes on. Testing for "not True" instead would also report
    // objects whose flag gives some other result. The return leaves this object alone and the walk
    // continues.
    if (object_attr_is_true(sc, "SeriesCompensator.varistorPresent") != Flag::False) return;
    // Presence is what counts, whatever the value, so a rated current of 0 is reported too.
    if (has_property(sc, "SeriesCompensator.varistorRatedCurrent")) {
      out.push_back(make_finding(rated_current_usage_rule, sc.id, std::string(usage_message)));
    }
    if (has_property(sc, "SeriesCompensator.varistorVoltageThreshold")) {
      out.push_back(make_finding(voltage_threshold_usage_rule, sc.id, std::string(usage_message)));
    }
  });
}

// At most one finding per object, whichever of the pair is missing.
void pass_flag_pair(const model::ModelIndex& model, std::string_view cls, std::string_view flag, std::string_view first,
                    std::string_view second, const RuleRow& row, std::string_view message, Findings& out) {
  for_each_object_of_class(model, cls, [&](const model::CimObject& object) {
    if (object_attr_is_true(object, flag) != Flag::True) return;
    // One test for the pair keeps it to a single finding: with both properties missing the object
    // is still reported once, and the message names both because it does not tell which is absent.
    if (!has_property(object, first) || !has_property(object, second)) {
      out.push_back(make_finding(row, object.id, std::string(message)));
    }
  });
}

// The counterpart of pass_varistor_usage: the flag must be Flag::True and the test is for absence.
// No object can be reported by both passes, as one flag result cannot be True and False at once.
void pass_varistor_required(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_class(model, "SeriesCompensator", [&](const model::CimObject& sc) {
    if (object_attr_is_true(sc, "SeriesCompensator.varistorPresent") != Flag::True) return;
    if (!has_property(sc, "SeriesCompensator.varistorRatedCurrent")) {
      out.push_back(make_finding(rated_current_required_rule, sc.id, std::string(required_message)));
    }
    if (!has_property(sc, "SeriesCompensator.varistorVoltageThreshold")) {
      out.push_back(make_finding(voltage_threshold_required_rule, sc.id, std::string(required_message)));
    }
  });
}

// The walk takes the concrete class PowerTransformerEnd, but the flag and both values are read
// under the TransformerEnd prefix. Changing these names to match the walked class would make the
// lookups miss.
void pass_grounding(const model::ModelIndex& model, Findings& out) {
  pass_flag_pair(model, "PowerTransformerEnd", "TransformerEnd.grounded", "TransformerEnd.rground",
                 "TransformerEnd.xground", grounding_rule, grounding_message, out);
}

void pass_earthing(const model::ModelIndex& model, Findings& out) {
  pass_flag_pair(model, "SynchronousMachine", "SynchronousMachine.earthing", "SynchronousMachine.earthingStarPointR",
                 "SynchronousMachine.earthingStarPointX", earthing_rule, earthing_message, out);
}

// model_pass wraps functions that append to a given list, so a new pass needs the signature
// (model, out). A pass left out of this table is reached by neither function below.
constexpr FamilyRow short_circuit_rows[] = {
    {"SeriesCompensator varistor values without a varistor", &model_pass<pass_varistor_usage>},
    {"grounded PowerTransformerEnd has rground and xground", &model_pass<pass_grounding>},
    {"earthed SynchronousMachine has its star-point impedance", &model_pass<pass_earthing>},
    {"SeriesCompensator varistor values with a varistor", &model_pass<pass_varistor_required>},
};

}  // namespace

FamilyRows short_circuit_family() { return short_circuit_rows; }

// Runs the same rows that short_circuit_family hands out, with a context made from the model
// alone.
Findings check_short_circuit_rules(const model::ModelIndex& model) {
  return run_family(RuleContext(model), short_circuit_rows);
}

}  // namespace wren::validation
