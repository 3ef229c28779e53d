// EQ rules on ratings that must agree with each other: end reactances by the
// number of windings, a unit's maximum operating power against the rated
// power of its machines, a hydro unit's capability against its machine's
// type, a tap changer's neutral voltage against its end's rated voltage; and
// a warning for a substation count that looks unlike a real design.

#include "validation/rules/equipment/equipment_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/class_groups.h"

namespace wren::validation {

namespace {

constexpr RuleRow end_x_rule{"eq452:PowerTransformerEnd.x-value", "C:452:EQ:PowerTransformerEnd.x:value",
                             "PowerTransformer", "rdf:type", sh_violation};
constexpr std::string_view two_winding_x_message =
    "For a two-winding transformer PowerTransformerEnd.x of end 1 ({}) must be positive and of end 2 ({}) zero.";
constexpr std::string_view three_winding_x_message =
    "PowerTransformerEnd.x cannot be zero for a three-winding transformer ({}, {}, {}).";

// The class is the one whose list is walked.
constexpr RuleRow max_p_rule{"eq452:GeneratingUnit.maxOperatingP-ratedS",
                             "C:452:EQ:GeneratingUnit:maxOperatingP:ratedS", "GeneratingUnit",
                             "GeneratingUnit.maxOperatingP", sh_violation};
constexpr std::string_view max_p_message =
    "GeneratingUnit.maxOperatingP ({}) is greater than sum of RotatingMachine.ratedS ({}).";
// The order of this list is the order in which the unit lists are walked, and so the order of the
// findings.
constexpr std::string_view generating_unit_classes[] = {
    "GeneratingUnit",        "ThermalGeneratingUnit", "HydroGeneratingUnit",
    "WindGeneratingUnit",    "NuclearGeneratingUnit", "SolarGeneratingUnit",
};

constexpr RuleRow hydro_rule{"eq452:HydroGeneratingUnit.energyConversionCapability-typeConsistency",
                             "C:452:EQ:HydroGeneratingUnit.energyConversionCapability:typeConsistency",
                             "HydroGeneratingUnit", "HydroGeneratingUnit.energyConversionCapability", sh_violation};
constexpr std::string_view hydro_generator_message =
    "HydroGeneratingUnit as generator but associated SynchronousMachine type is '{}'.";
constexpr std::string_view hydro_pump_message =
    "HydroGeneratingUnit as pumpAndGenerator but associated SynchronousMachine type is '{}'.";

constexpr std::string_view substation_description =
    "The number of Substation-s shall reflect the design of the power system. Cases of a single Substation in a "
    "power system model or having a Substation per VoltageLevel are reported as warnings.";
constexpr RuleRow substation_rule{"eq600:Substation-count", "C:600:EQ:Substation:count", "Substation", "rdf:type",
                                  sh_warning, substation_description};
constexpr std::string_view substation_message =
    "The model has either one Substation or a Substation per VoltageLevel. Number of Substation-s: {}. Number of "
    "VoltageLevel-s: {}.";

constexpr RuleRow neutral_u_rule{"eq600:TapChanger.neutralU-valueRangePair",
                                 "C:600:EQ:TapChanger.neutralU:ValueRangePair", "TapChanger", "TapChanger.neutralU",
                                 sh_violation};
constexpr std::string_view neutral_u_message =
    "TapChanger.neutralU ({}) is not equal to PowerTransformerEnd.ratedU ({}).";
// An absolute difference in the unit of the two voltages, not a share of them. It absorbs rounding
// in the decimal texts.
constexpr double neutral_u_tolerance = 0.000001;

// The first end with that end number.
const model::CimObject* end_numbered(std::span<const model::CimObject* const> ends, std::int64_t number) {
  // The ends are already resolved to objects here, so no class test is made. An end without an
  // integer endNumber never matches.
  for (const model::CimObject* end : ends) {
    if (object_attr_is_integer(*end, "TransformerEnd.endNumber") == number) return end;
  }
  return nullptr;
}

// A missing end and an end without x both come back as nullopt, so the caller can test them
// together.
std::optional<double> end_x(const model::CimObject* end) {
  if (end == nullptr) return std::nullopt;
  return object_attr_f64(*end, "PowerTransformerEnd.x");
}

}  // namespace

// The presence of end 3 picks the rule: without it x must be positive on end 1 and zero on end 2,
// with it none of the three may be zero. A transformer lacking an x that its rule needs is skipped
// rather than reported.
void pass_end_x_value(const RuleContext& run, Findings& out) {
  const KeyedLists<std::string_view> transformers = transformer_ends_by_transformer(run.model);
  for (const auto& entry : transformers.entries()) {
    const std::vector<const model::CimObject*> ends = transformer_end_objects(run.model, entry.values);
    const model::CimObject* e1 = end_numbered(ends, 1);
    const model::CimObject* e2 = end_numbered(ends, 2);
    const model::CimObject* e3 = end_numbered(ends, 3);
    // Without an end 2 neither the two-winding nor the three-winding rule applies.
    if (e2 == nullptr) continue;
    const auto x1 = end_x(e1);
    const auto x2 = end_x(e2);
    if (!x1 || !x2) continue;
    if (e3 == nullptr) {
      // NaN is neither above nor equal to 0, so it fails; -0 equals 0.
      if (*x1 > 0.0 && *x2 == 0.0) continue;
      // For example, x of 0.5 on end 1 and 0.1 on end 2 is reported, while 0.5 and 0 has already
      // been passed over.
      out.push_back(make_finding(end_x_rule, entry.key,
                                 fill_message(two_winding_x_message, {format_number(*x1), format_number(*x2)})));
      continue;
    }
    const auto x3 = end_x(e3);
    // End 3 exists but has no x. The transformer must not fall back to the two-winding rule, so it
    // is left alone.
    if (!x3) continue;
    // Only equality with zero counts here. Negative values pass, unlike on end 1 of a two-winding
    // transformer, and so does NaN.
    if (*x1 == 0.0 || *x2 == 0.0 || *x3 == 0.0) {
      out.push_back(make_finding(
          end_x_rule, entry.key,
          fill_message(three_winding_x_message, {format_number(*x1), format_number(*x2), format_number(*x3)})));
    }
  }
}

// Works in two steps: the machines' ratings are first gathered by unit id, then each unit's limit
// is compared with its sum. Gathering first means the machine lists are walked once, not once per
// unit.
void pass_max_operating_p_rated_s(const RuleContext& run, Findings& out) {
  // A machine listed twice (or under both machine keys) adds its rating once:
  // twice would raise the sum and could hide a finding.
  KeyedLists<double> rated_s_by_unit;
  ObjectMarks seen(run.model);
  for_each_listed_object_of_classes(run.model, class_groups::rotating_machines, [&](const model::CimObject& machine) {
    if (!seen.first_time(machine)) return;
    const auto unit = object_ref_id(machine, "RotatingMachine.GeneratingUnit");
    const auto rated_s = object_attr_f64(machine, "RotatingMachine.ratedS");
    // A machine without ratedS adds nothing, and a unit none of whose machines has one gets no
    // entry at all. Such a unit is skipped below instead of being compared with a sum of 0.
    if (unit && rated_s) rated_s_by_unit.add(*unit, *rated_s);
  });
  // No unit has a rating to compare with, so the walk over the units could not produce a finding.
  if (rated_s_by_unit.size() == 0) return;
  for_each_listed_object_of_classes(
      run.model, generating_unit_classes, [&](const model::CimObject& unit, std::string_view key) {
        const auto max_p = object_attr_f64(unit, "GeneratingUnit.maxOperatingP");
        const auto ratings = rated_s_by_unit.find(unit.id);
        if (!ratings) return;
        double sum = 0.0;
        for (const double s : *ratings) sum += s;
        // Equality passes. With machines rated 50 and 60 the sum is 110, so a maximum of 120 is
        // reported and 110 is not. A NaN on either side makes the comparison false and gives no
        // finding.
        if (!max_p || !(*max_p > sum)) return;
        // The key of the walked list replaces the rule's general class, so a thermal unit is
        // reported under ThermalGeneratingUnit.
        out.push_back(make_finding(max_p_rule, unit.id,
                                   fill_message(max_p_message, {format_number(*max_p), format_number(sum)}), key));
      });
}

// Machines are indexed by their unit first, then each hydro unit's capability is held against the
// type of one machine. A unit without a capability, without a machine or whose machine has no type
// is skipped.
void pass_hydro_type_consistency(const RuleContext& run, Findings& out) {
  KeyedLists<std::string_view> machines_by_unit;  // the last machine of each list counts
  for_each_object_of_class(run.model, "SynchronousMachine", [&](const model::CimObject& machine) {
    if (const auto unit = object_ref_id(machine, "RotatingMachine.GeneratingUnit")) {
      machines_by_unit.add(*unit, machine.id);
    }
  });
  for_each_object_of_class(run.model, "HydroGeneratingUnit", [&](const model::CimObject& unit) {
    const auto capability = object_ref(unit, "HydroGeneratingUnit.energyConversionCapability");
    if (!capability) return;
    const auto machines = machines_by_unit.find(unit.id);
    if (!machines) return;
    const model::CimObject* machine = object_of_class(run.model, machines->back(), "SynchronousMachine");
    if (machine == nullptr) return;
    const auto type = object_ref(*machine, "SynchronousMachine.type");
    if (!type) return;
    // The suffix tests are case-sensitive, which keeps the two branches apart: "pumpAndGenerator"
    // ends in "Generator" with a capital G and so does not match "generator". A capability with
    // neither ending is not checked.
    if (capability->ends_with("generator")) {
      if (type->ends_with("generator") || type->ends_with("generatorOrCondenser")) return;
      out.push_back(make_finding(hydro_rule, unit.id, fill_message(hydro_generator_message, {*type})));
    } else if (capability->ends_with("pumpAndGenerator")) {
      // The combined types need their own tests, because "generatorOrMotor" ends in "Motor" and
      // not in "motor". A plain "generator" type matches none of the three and is reported for a
      // pumping unit.
      if (type->ends_with("motor") || type->ends_with("generatorOrMotor") ||
          type->ends_with("generatorOrCondenserOrMotor")) {
        return;
      }
      out.push_back(make_finding(hydro_rule, unit.id, fill_message(hydro_pump_message, {*type})));
    }
  });
}

// Both counts are of distinct objects, so an object listed twice does not tip the comparison.
void pass_substation_count(const RuleContext& run, Findings& out) {
  const std::size_t substations = distinct_listed_count(run.model, "Substation");
  // A model without substations gives no finding; without this test, zero substations and zero
  // voltage levels would compare as equal.
  if (substations == 0) return;
  const std::size_t levels = distinct_listed_count(run.model, "VoltageLevel");
  // One substation is reported whatever the number of voltage levels.
  if (substations != 1 && substations != levels) return;
  // The finding concerns the whole model, so it carries "global" in place of an object id. For
  // example, 5 substations with 5 voltage levels are reported, 5 with 12 are not.
  out.push_back(make_finding(substation_rule, "global",
                             fill_message(substation_message, {format_integer(static_cast<std::int64_t>(substations)),
                                                               format_integer(static_cast<std::int64_t>(levels))})));
}

// Compares one neutral voltage with the ratedU of one end. The caller passes in the values it has
// read, so this function does not depend on which property links the tap changer to its end.
void check_tap_changer_neutral_u(const model::ModelIndex& model, Findings& out, std::string_view tap_changer_id,
                                 double neutral_u, std::string_view end_id, std::string_view class_name) {
  const model::CimObject* end = object_of_class(model, end_id, "PowerTransformerEnd");
  if (end == nullptr) return;
  const auto rated_u = object_attr_f64(*end, "PowerTransformerEnd.ratedU");
  if (!rated_u) return;
  // The negated test also lets NaN through without a finding. A neutralU of 110 against a ratedU
  // of 110.5 differs by 0.5 and is reported.
  if (!(std::fabs(neutral_u - *rated_u) > neutral_u_tolerance)) return;
  out.push_back(make_finding(neutral_u_rule, tap_changer_id,
                             fill_message(neutral_u_message, {format_number(neutral_u), format_number(*rated_u)}),
                             class_name));
}

void pass_tap_changer_neutral_u(const RuleContext& run, Findings& out) {
  for_each_object_of_classes(run.model, class_groups::concrete_tap_changers_ratio_then_phase,
                             [&](const model::CimObject& tc, std::string_view cls) {
                               // The property that refers to the end differs by tap changer class,
                               // so it is looked up from the class being walked.
                               const std::string_view end_property = class_groups::tap_changer_end_property(cls);
                               const auto neutral_u = object_attr_f64(tc, "TapChanger.neutralU");
                               const auto end_id = object_ref_id(tc, end_property);
                               if (neutral_u && end_id) {
                                 check_tap_changer_neutral_u(run.model, out, tc.id, *neutral_u, *end_id, cls);
                               }
                             });
}

}  // namespace wren::validation
