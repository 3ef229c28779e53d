/*
 * Checks the terminal reference of each visited measurement against its measurement type. Switch
 * and tap positions must have none, other types must have one, and that terminal must belong to
 * the equipment the measurement names as its resource. The single check is registered as a row of
 * the family, which can be run through check_operation_rules or handed out as rows by
 * operation_family.
 */
#include "validation/rules/families.h"

#include <array>
#include <string>
#include <string_view>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {
namespace {

constexpr std::array<std::string_view, 5> visited_classes = {
    "Measurement", "Analog", "Discrete", "Accumulator", "StringMeasurement",
};

// Shared by the three findings of the check; the text is filled in and the class is passed in for
// each one.
constexpr RuleRow required_cases = {
    "opn452:Measurement.Terminal-requiredCases",
    "C:452:OP:Measurement.Terminal:requiredCases",
    "",  // the class under which the object was visited
    "Terminal",
    sh_violation,
};

// A position is measured on the switch or tap changer itself, not at a terminal.
bool forbids_terminal(std::string_view measurement_type) {
  // Exact match, so a missing type, read as an empty text, falls under the types that need a
  // terminal.
  return measurement_type == "SwitchPosition" || measurement_type == "TapPosition";
}

}  // namespace

namespace {

Findings check_measurement_terminals(const model::ModelIndex& model) {
  Findings findings;
  for_each_object_of_classes(model, visited_classes, [&](const model::CimObject& measurement, std::string_view cls) {
    const std::string_view type = object_attr_text(measurement, "Measurement.measurementType").value_or("");
    const auto resource = object_ref(measurement, "Measurement.PowerSystemResource");
    const auto terminal = object_ref(measurement, "Measurement.Terminal");
    if (forbids_terminal(type)) {
      if (terminal) {
        findings.push_back(make_finding(
            required_cases, measurement.id,
            fill_message("Measurement.Terminal should not be exchanged for measurementType '{}'.", {type}), cls));
      }
      return;
    }
    if (!terminal) {
      findings.push_back(
          make_finding(required_cases, measurement.id,
                       fill_message("Measurement.Terminal is required for measurementType '{}'.", {type}), cls));
      return;
    }
    // With no resource there is nothing to compare the terminal's equipment with, so only the
    // terminal's presence is checked.
    if (!resource) return;
    const std::string_view terminal_id = reference_id(*terminal);
    const std::string_view resource_id = reference_id(*resource);
    // Measurements often come in a file of their own, beside the equipment
    // file that holds the terminals: a terminal id this file does not hold
    // cannot be judged here.
    if (model.find_object(terminal_id) == nullptr) return;
    // Null here means the id belongs to an object of another class, since an unknown id has
    // already returned; that is reported below.
    const model::CimObject* terminal_object = object_of_class(model, terminal_id, "Terminal");
    if (terminal_object != nullptr) {
      const auto equipment = object_ref(*terminal_object, "Terminal.ConductingEquipment");
      // A terminal that names no equipment goes on to the finding as well.
      if (equipment && reference_id(*equipment) == resource_id) return;
    }
    findings.push_back(make_finding(
        required_cases, measurement.id,
        fill_message("Terminal {} is not a terminal of PowerSystemResource {}.", {terminal_id, resource_id}), cls));
  });
  return findings;
}

constexpr FamilyRow operation_rows[] = {
    {"a measurement's terminal by measurement type", &model_rule<check_measurement_terminals>},
};

}  // namespace

FamilyRows operation_family() { return operation_rows; }

Findings check_operation_rules(const model::ModelIndex& model) {
  return run_family(RuleContext(model), operation_rows);
}

}  // namespace wren::validation
