/*
 * Checks CsConverter angles and the presence of a TopologicalIsland on one model. Each check is a
 * void pass that appends to a findings list, and the table at the end wraps both so that
 * run_family can call them. The angle pass picks gamma or alpha from the converter's operating
 * mode and leaves the range test to a shared helper.
 */
#include "validation/rules/families.h"

// The SV rules of a single file: typical converter angles by operating mode,
// and at least one topological island.

#include <string>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {

namespace {

constexpr RuleRow gamma_rule{"svu:CsConverter.gamma-valueRangeTypical", "C:301:SV:CsConverter.gamma:valueRangeTypical",
                             "CsConverter", "CsConverter.gamma", sh_warning};
constexpr std::string_view gamma_message = "The gamma value is outside typical range (17-20 degrees) for an inverter.";
constexpr RuleRow alpha_rule{"svu:CsConverter.alpha-valueRangeTypical", "C:301:SV:CsConverter.alpha:valueRangeTypical",
                             "CsConverter", "CsConverter.alpha", sh_warning};
constexpr std::string_view alpha_message = "The alpha value is outside typical range (10-18 degrees) for a rectifier.";
constexpr RuleRow island_rule{"sv456:TopologicalIsland-instance", "C:456:SV:TopologicalIsland:instance",
                              "TopologicalIsland", "^rdf:type", sh_violation};
constexpr std::string_view island_message = "No TopologicalIsland instantiated.";

// In range only when both bounds hold, so a NaN is out of range.
bool in_range(double v, double low, double high) { return low <= v && v <= high; }

// A missing value gives no finding, while a NaN does. Both bounds are inclusive: with 17 and 20, a
// gamma of 20 passes and 20.5 is reported.
void check_angle(const model::CimObject& converter, std::string_view name, double low, double high, const RuleRow& row,
                 std::string_view message, Findings& out) {
  const auto value = object_attr_f64(converter, name);
  if (value && !in_range(*value, low, high)) out.push_back(make_finding(row, converter.id, std::string(message)));
}

void check_converter_angles(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_class(model, "CsConverter", [&](const model::CimObject& converter) {
    // The mode is compared as the full enumeration name, kind prefix included. A converter with no
    // mode, or with one that is neither inverter nor rectifier, has neither angle checked.
    const auto mode = object_ref(converter, "CsConverter.operatingMode");
    if (!mode) return;
    if (*mode == "CsOperatingModeKind.inverter") {
      check_angle(converter, "CsConverter.gamma", 17.0, 20.0, gamma_rule, gamma_message, out);
    } else if (*mode == "CsOperatingModeKind.rectifier") {
      check_angle(converter, "CsConverter.alpha", 10.0, 18.0, alpha_rule, alpha_message, out);
    }
  });
}

void check_island_listed(const model::ModelIndex& model, Findings& out) {
  // Only the listing counts; the islands themselves are not read.
  if (model.ids_of_class("TopologicalIsland").empty()) {
    // There is no object to blame when the class is empty, so "global" takes the place of an
    // object id, and the model gets at most one such finding.
    out.push_back(make_finding(island_rule, "global", std::string(island_message)));
  }
}

// The table refers to the passes as template arguments, so a new pass needs the same signature as
// these two: the model and the list to append to.
constexpr FamilyRow state_variables_rows[] = {
    {"CsConverter alpha or gamma within its operating mode's range", &model_pass<check_converter_angles>},
    {"some TopologicalIsland listed", &model_pass<check_island_listed>},
};

}  // namespace

FamilyRows state_variables_family() { return state_variables_rows; }

Findings check_state_variables_rules(const model::ModelIndex& model) {
  return run_family(RuleContext(model), state_variables_rows);
}

}  // namespace wren::validation
