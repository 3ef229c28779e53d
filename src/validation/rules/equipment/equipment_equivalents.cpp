// EQ rules on the equivalent network and on generating units: no aggregate
// flag on equivalents, asymmetrical equivalent branches, the capability curve
// of an equivalent injection, the nominal power of a unit against its
// machines, and a unit assigned twice to one control area.

#include "validation/rules/equipment/equipment_internal.h"

#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/base.h"
#include "util/hash.h"
#include "validation/accessors.h"
#include "validation/rules/class_groups.h"

namespace wren::validation {

namespace {

// The three aggregate rows share their rule names and differ only in the focus class, so each
// finding names the kind of equivalent it was raised on.
constexpr RuleRow branch_aggregate_rule{"equ:Equipment.aggregate-notUsed", "C:301:EQ:Equipment.aggregate:notUsed",
                                        "EquivalentBranch", "Equipment.aggregate", sh_violation};
constexpr RuleRow shunt_aggregate_rule{"equ:Equipment.aggregate-notUsed", "C:301:EQ:Equipment.aggregate:notUsed",
                                       "EquivalentShunt", "Equipment.aggregate", sh_violation};
constexpr RuleRow injection_aggregate_rule{"equ:Equipment.aggregate-notUsed", "C:301:EQ:Equipment.aggregate:notUsed",
                                           "EquivalentInjection", "Equipment.aggregate", sh_violation};
constexpr std::string_view aggregate_message = "Not allowed property (attribute).";

// Reported as information, not as a violation: the message states that the branch is asymmetrical,
// and the same goes for the x21 row below.
constexpr RuleRow r21_rule{"equ:EquivalentBranch.r21-usage", "C:301:EQ:EquivalentBranch.r21:usage", "EquivalentBranch",
                           "EquivalentBranch.r21", sh_info};
constexpr std::string_view r21_message =
    "Asymmetrical EquivalentBranch is modelled as EquivalentBranch.r is different from EquivalentBranch.r21.";
constexpr RuleRow x21_rule{"equ:EquivalentBranch.x21-usage", "C:301:EQ:EquivalentBranch.x21:usage", "EquivalentBranch",
                           "EquivalentBranch.x21", sh_info};
constexpr std::string_view x21_message =
    "Asymmetrical EquivalentBranch is modelled as EquivalentBranch.x is different from EquivalentBranch.x21.";

constexpr RuleRow curve_rule{"equ:EquivalentInjection.regulationCapability-associatedCurve",
                             "C:301:EQ:EquivalentInjection.regulationCapability:associatedCurve", "EquivalentInjection",
                             "EquivalentInjection.regulationCapability", sh_violation};
constexpr std::string_view curve_message = "The value does not allow a ReactiveCapabilityCurve to be associated.";

// The class of a finding is the type key walked, given at run time.
constexpr RuleRow nominal_p_rule{"equ:GeneratingUnit.nominalP-valueRangePair",
                                 "C:301:EQ:GeneratingUnit.nominalP:valueRangePair", "", "GeneratingUnit.nominalP",
                                 sh_violation};
// The first placeholder takes the unit's nominalP, the second the smallest ratedS found among its
// machines, not a sum over them.
constexpr std::string_view nominal_p_message =
    "The value ({}) is either negative, zero or greater than RotatingMachine.ratedS ({}).";
// Walked in this order, so findings come out grouped by class. The same array then filters objects
// by their own class name.
constexpr std::string_view unit_classes[] = {
    "GeneratingUnit",      "ThermalGeneratingUnit", "WindGeneratingUnit",
    "HydroGeneratingUnit", "NuclearGeneratingUnit", "SolarGeneratingUnit",
};

// The focus is the GeneratingUnit, although the path names a property of the assignment object.
constexpr RuleRow unit_assignment_rule{"equ:ControlAreaGeneratingUnit.GeneratingUnit-instance",
                                       "C:301:EQ:ControlAreaGeneratingUnit.GeneratingUnit:instance", "GeneratingUnit",
                                       "ControlAreaGeneratingUnit.GeneratingUnit", sh_violation};
constexpr std::string_view unit_assignment_message =
    "The GeneratingUnit is assigned to more than once in a ControlArea.";

// Tests only that the property is present, so an aggregate flag set to false is reported as well.
// The caller must pass a row whose focus class matches cls, since nothing here compares the two.
void aggregate_not_used(const RuleContext& run, std::string_view cls, const RuleRow& row, Findings& out) {
  for_each_object_of_class(run.model, cls, [&](const model::CimObject& object) {
    if (has_property(object, "Equipment.aggregate")) {
      out.push_back(make_finding(row, object.id, std::string(aggregate_message)));
    }
  });
}

// Both values present and different; NaN differs from everything.
void branch_asymmetry(const RuleContext& run, std::string_view forward, std::string_view reverse, const RuleRow& row,
                      std::string_view message, Findings& out) {
  // The comparison is exact, with no tolerance. Values 0.5 and 0.7 give a finding; 0.5 with no
  // reverse value gives none, because a missing side is not treated as a difference.
  for_each_object_of_class(run.model, "EquivalentBranch", [&](const model::CimObject& branch) {
    const auto value_21 = object_attr_f64(branch, reverse);
    const auto value = object_attr_f64(branch, forward);
    if (value_21 && value && !(*value_21 == *value)) out.push_back(make_finding(row, branch.id, std::string(message)));
  });
}

// Hash for the (control area, unit) pairs of one file.
struct IdPairHash {
  // The extra argument makes the second text hash differently from the first. With the same hash
  // on both sides, the XOR would be 0 for every pair of equal texts, and (a, b) would collide with
  // (b, a). A collision costs only time, since the set still compares the pairs themselves.
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
    return static_cast<std::size_t>(util::text_hash(p.first) ^ util::text_hash(p.second, 1));
  }
};

}  // namespace

void pass_equivalent_branch_aggregate(const RuleContext& run, Findings& out) {
  aggregate_not_used(run, "EquivalentBranch", branch_aggregate_rule, out);
}

void pass_equivalent_shunt_aggregate(const RuleContext& run, Findings& out) {
  aggregate_not_used(run, "EquivalentShunt", shunt_aggregate_rule, out);
}

void pass_equivalent_injection_aggregate(const RuleContext& run, Findings& out) {
  aggregate_not_used(run, "EquivalentInjection", injection_aggregate_rule, out);
}

void pass_equivalent_branch_r21(const RuleContext& run, Findings& out) {
  branch_asymmetry(run, "EquivalentBranch.r", "EquivalentBranch.r21", r21_rule, r21_message, out);
}

void pass_equivalent_branch_x21(const RuleContext& run, Findings& out) {
  branch_asymmetry(run, "EquivalentBranch.x", "EquivalentBranch.x21", x21_rule, x21_message, out);
}

// Needs two things at once: a curve reference on the injection and a regulationCapability that
// reads as false. The curve itself is not looked up.
void pass_injection_capability_curve(const RuleContext& run, Findings& out) {
  for_each_object_of_class(run.model, "EquivalentInjection", [&](const model::CimObject& injection) {
    if (!has_property(injection, "EquivalentInjection.ReactiveCapabilityCurve")) return;
    // Compared with Flag::False explicitly, so that any other outcome of reading the flag gives no
    // finding.
    if (object_attr_is_true(injection, "EquivalentInjection.regulationCapability") == Flag::False) {
      out.push_back(make_finding(curve_rule, injection.id, std::string(curve_message)));
    }
  });
}

// Works in two walks, and the order matters: the machines must all have been seen before a unit is
// judged, because a later machine can still lower the limit.
void pass_unit_nominal_p(const RuleContext& run, Findings& out) {
  // Smallest ratedS of the machines of each unit; an entry starts at +inf, so
  // a unit whose machines give only NaN has an entry that stays +inf.
  util::TextMap<double> smallest_rated_s;
  for_each_listed_object_of_classes(run.model, class_groups::rotating_machines, [&](const model::CimObject& machine) {
    if (!class_name_in(machine, class_groups::rotating_machines)) return;
    const auto unit = object_ref_id(machine, "RotatingMachine.GeneratingUnit");
    const auto rated_s = object_attr_f64(machine, "RotatingMachine.ratedS");
    // A machine without a unit or without a ratedS creates no entry, so it neither lowers the
    // limit nor makes its unit testable.
    if (!unit || !rated_s) return;
    // try_emplace leaves an existing entry alone, so the infinity is stored only for a unit's
    // first machine.
    double& entry = smallest_rated_s.try_emplace(*unit, std::numeric_limits<double>::infinity()).first->second;
    // A comparison with NaN is false, so a NaN rating never replaces the minimum. Ratings of 200,
    // NaN and 150 take the entry from infinity to 200, leave it there, then lower it to 150.
    if (entry > *rated_s) entry = *rated_s;
  });
  if (smallest_rated_s.empty()) return;
  for_each_listed_object_of_classes(run.model, unit_classes, [&](const model::CimObject& unit, std::string_view cls) {
    if (!class_name_in(unit, unit_classes)) return;
    const auto p = object_attr_f64(unit, "GeneratingUnit.nominalP");
    if (!p) return;
    const auto entry = smallest_rated_s.find(unit.id);
    // A unit with no entry is skipped altogether, so even a negative nominalP goes unreported when
    // no machine gives a rating.
    if (entry == smallest_rated_s.end()) return;
    const double s = entry->second;
    // With a limit of 150, the values -5, 0 and 160 are reported and 150 itself passes. A NaN
    // nominalP fails both comparisons and is not reported. If the limit stayed at infinity, only
    // the test for zero or below can still fire.
    if (*p <= 0.0 || *p > s) {
      out.push_back(make_finding(nominal_p_rule, unit.id,
                                 fill_message(nominal_p_message, {format_number(*p), format_number(s)}), cls));
    }
  });
}

// Returns each affected unit once, in the order in which its first repeat is met. The result holds
// views and owns no text, so the ids they point to must outlive it.
std::vector<std::string_view> control_area_units_assigned_twice(const model::ModelIndex& model) {
  std::unordered_set<std::pair<std::string_view, std::string_view>, IdPairHash> seen_assignments;
  util::TextSet reported;
  std::vector<std::string_view> units;
  // An assignment whose id stands twice in the list is one assignment, not
  // a second one of its unit.
  ObjectMarks visited(model);
  for_each_object_of_class(model, "ControlAreaGeneratingUnit", [&](const model::CimObject& assignment) {
    if (!visited.first_time(assignment)) return;
    const auto area = object_ref_id(assignment, "ControlAreaGeneratingUnit.ControlArea");
    if (!area) return;
    const auto unit = object_ref_id(assignment, "ControlAreaGeneratingUnit.GeneratingUnit");
    if (!unit) return;
    // The key is area and unit together: one unit in areas A1 and A2 is no repeat, but the pair
    // (A1, U1) met a second time is. A first sighting ends here.
    if (seen_assignments.emplace(*area, *unit).second) return;
    // Keeps a unit from being listed again when it is assigned three times in one area, or twice
    // in each of two areas.
    if (reported.insert(*unit).second) units.push_back(*unit);
  });
  return units;
}

// Turns each given unit into one finding, in the given order. It does not remove duplicates, so it
// relies on the caller to pass each unit once.
Findings check_control_area_unit_assignment(std::span<const std::string_view> reported_units) {
  Findings out;
  out.reserve(reported_units.size());
  for (const std::string_view unit : reported_units) {
    out.push_back(make_finding(unit_assignment_rule, unit, std::string(unit_assignment_message)));
  }
  return out;
}

void pass_control_area_units(const RuleContext& run, Findings& out) {
  const std::vector<std::string_view> units = control_area_units_assigned_twice(run.model);
  // The temporary list lives until the loop ends, and its findings are moved out rather than
  // copied because nothing reads them afterwards.
  for (Finding& f : check_control_area_unit_assignment(units)) out.push_back(std::move(f));
}

}  // namespace wren::validation
