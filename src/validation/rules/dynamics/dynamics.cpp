/*
 * Runs the dynamics checks from one table of rows and holds the helpers that the family's rule
 * groups share. Each row's function takes the read-only model and a list, walks the objects of the
 * classes it names and appends findings, so no check depends on what another has found. The range
 * checks are driven by data: a row names the class, an optional guard, the tested attribute and
 * the condition that breaks the rule. Findings keep the address of their rule record, which is why
 * the records are constants at namespace scope.
 */
#include "validation/rules/dynamics/dynamics.h"

// The dynamics family's frame and its plain parameter rules: excitation
// system ranges, stabiliser input signals, saturation factors and the
// GovSteamFV3 time constant.

#include <optional>
#include <string>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/dynamics/dynamics_internal.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {

namespace {

// A guard decides whether a rule applies to an object at all. With None the guard property is left
// empty and is not read.
enum class Guard { None, EqualsZero, GreaterThanZero };
// These name the faulty state, not the allowed one: a finding is made when the condition holds.
// AtMostZero fires on -1 and on 0, BelowZero on -1 but not on 0.
enum class Condition { AtMostZero, EqualsZero, BelowZero };

// One row is one test of a single object. For the ExcSEXS row, tc = 0.1 with kc = 0 gives a
// finding, while tc = 0 leaves kc untested.
struct RangeRule {
  std::string_view focus_class;
  Guard guard;
  std::string_view guard_property;
  std::string_view tested_property;  // also the path
  Condition condition;
  RuleRecord rule;  // key and rule id; its findings point at it
  std::string_view message;
};

// Rows of one class stay together, in check order.
constexpr RangeRule exciter_range_rules[] = {
    {"ExcAC8B", Guard::EqualsZero, "ExcAC8B.kir", "ExcAC8B.kpr", Condition::AtMostZero,
     {"dyu:ExcAC8B.kpr-valueRange", "C:302:DY:ExcAC8B.kpr:valueRange"},
     "The value negative or zero when ExcAC8B.kir = 0."},
    {"ExcIEEEAC8B", Guard::EqualsZero, "ExcIEEEAC8B.kir", "ExcIEEEAC8B.kpr", Condition::AtMostZero,
     {"dyu:ExcIEEEAC8B.kpr-valueRange", "C:302:DY:ExcIEEEAC8B.kpr:valueRange"},
     "The value negative or zero when ExcIEEEAC8B.kir = 0."},
    {"ExcIEEEAC7B", Guard::EqualsZero, "ExcIEEEAC7B.kia", "ExcIEEEAC7B.kpa", Condition::AtMostZero,
     {"dyu:ExcIEEEAC7B.kpa-valueRange", "C:302:DY:ExcIEEEAC7B.kpa:valueRange"},
     "The value negative or zero when ExcIEEEAC7B.kia = 0."},
    {"ExcIEEEAC7B", Guard::EqualsZero, "ExcIEEEAC7B.kir", "ExcIEEEAC7B.kpr", Condition::AtMostZero,
     {"dyu:ExcIEEEAC7B.kpr-valueRange", "C:302:DY:ExcIEEEAC7B.kpr:valueRange"},
     "The value negative or zero when ExcIEEEAC7B.kir = 0."},
    {"ExcBBC", Guard::None, "", "ExcBBC.k", Condition::EqualsZero,
     {"dyu:ExcBBC.k-valueRange", "C:302:DY:ExcBBC.k:valueRange"}, "The value is 0."},
    {"ExcIEEEDC4B", Guard::GreaterThanZero, "ExcIEEEDC4B.kd", "ExcIEEEDC4B.td", Condition::AtMostZero,
     {"dyu:ExcIEEEDC4B.td-valueRange", "C:302:DY:ExcIEEEDC4B.td:valueRange"},
     "The value negative or zero when ExcIEEEDC4B.kd > 0."},
    {"ExcSEXS", Guard::GreaterThanZero, "ExcSEXS.tc", "ExcSEXS.kc", Condition::AtMostZero,
     {"dyu:ExcSEXS.kc-valueRange", "C:302:DY:ExcSEXS.kc:valueRange"},
     "The value negative or zero when ExcSEXS.tc > 0."},
};

// Uses the same row type as the exciters, without a guard, but has a family row of its own through
// check_gov_steam_fv3. A t5 of 0 passes.
constexpr RangeRule gov_steam_fv3_rule{"GovSteamFV3",
                                       Guard::None,
                                       "",
                                       "GovSteamFV3.t5",
                                       Condition::BelowZero,
                                       {"dyu:GovSteamFV3.t5-valueRange", "C:302:DY:GovSteamFV3.t5:valueRange"},
                                       "The value is negative."};

// NaN fails every comparison, so it never fires a guard or a condition.
bool guard_holds(const model::CimObject& object, const RangeRule& rule) {
  if (rule.guard == Guard::None) return true;
  const std::optional<double> g = object_attr_f64(object, rule.guard_property);
  // An absent guard value is not taken as 0, so the rule stays silent when the object does not
  // state it.
  if (!g) return false;
  return rule.guard == Guard::EqualsZero ? *g == 0.0 : *g > 0.0;
}

bool condition_holds(double v, Condition condition) {
  switch (condition) {
    case Condition::AtMostZero:
      return v <= 0.0;
    case Condition::EqualsZero:
      return v == 0.0;
    case Condition::BelowZero:
      return v < 0.0;
  }
  return false;
}

// Tests the guard first, then the value. A missing tested value gives no finding, since these
// rules judge ranges and not presence.
void check_range_row(const model::CimObject& object, const RangeRule& rule, Findings& out) {
  if (!guard_holds(object, rule)) return;
  const std::optional<double> v = object_attr_f64(object, rule.tested_property);
  if (v && condition_holds(*v, rule.condition)) {
    out.push_back(dynamics_finding(object.id, rule.rule, rule.focus_class, rule.tested_property, rule.message));
  }
}

// Each class is walked once and checks all its rows on each object.
void check_exciter_ranges(const model::ModelIndex& model, Findings& out) {
  const std::span<const RangeRule> rules = exciter_range_rules;
  // i moves by whole groups, not by one. The two ExcIEEEAC7B rows sit at positions 2 and 3, so end
  // becomes 4 and both run on each object in a single walk.
  for (std::size_t i = 0; i < rules.size();) {
    std::size_t end = i + 1;
    while (end < rules.size() && rules[end].focus_class == rules[i].focus_class) ++end;
    const std::span<const RangeRule> rows = rules.subspan(i, end - i);
    for_each_object_of_class(model, rows.front().focus_class, [&](const model::CimObject& object) {
      for (const RangeRule& rule : rows) check_range_row(object, rule, out);
    });
    i = end;
  }
}

struct InputSignalRule {
  std::string_view focus_class;
  std::string_view signal1;  // also the path
  std::string_view signal2;
  RuleRecord rule;  // key and rule id; its findings point at it
};

constexpr InputSignalRule input_signal_rules[] = {
    {"Pss2ST", "Pss2ST.inputSignal1Type", "Pss2ST.inputSignal2Type",
     {"dyu:Pss2ST-inputSignals", "C:302:DY:Pss2ST:inputSignals"}},
    {"PssWECC", "PssWECC.inputSignal1Type", "PssWECC.inputSignal2Type",
     {"dyu:PssWECC-inputSignals", "C:302:DY:PssWECC:inputSignals"}},
};
constexpr std::string_view input_signal_message = "Input signal #1 and input signal #2 are not different.";

void check_input_signals(const model::ModelIndex& model, Findings& out) {
  for (const InputSignalRule& rule : input_signal_rules) {
    for_each_object_of_class(model, rule.focus_class, [&](const model::CimObject& object) {
      const std::optional<std::string_view> first = object_ref(object, rule.signal1);
      const std::optional<std::string_view> second = object_ref(object, rule.signal2);
      // Both references have to be present before they are dereferenced; a stabiliser with one
      // signal or none is passed over. The comparison is on the reference text, so only identical
      // strings count as the same signal.
      if (first && second && *first == *second) {
        out.push_back(dynamics_finding(object.id, rule.rule, rule.focus_class, rule.signal1, input_signal_message));
      }
    });
  }
}

// The finding carries the class name visited here, not RotatingMachineDynamics, whose name the
// attributes bear. SynchronousMachineSimplified is listed too, so a simplified machine with its
// factors out of order gets a finding from this check and another from check_simplified_machines.
constexpr std::string_view machine_dynamics_class_table[] = {
    "SynchronousMachineTimeConstantReactance", "SynchronousMachineEquivalentCircuit",
    "SynchronousMachineSimplified",            "SynchronousMachineUserDefined",
    "AsynchronousMachineEquivalentCircuit",    "AsynchronousMachineTimeConstantReactance",
    "AsynchronousMachineUserDefined",
};

constexpr std::string_view saturation_factor = "RotatingMachineDynamics.saturationFactor";
constexpr std::string_view saturation_factor120 = "RotatingMachineDynamics.saturationFactor120";

constexpr RuleRecord saturation_order_rule{"dyu:RotatingMachineDynamics.saturationFactor120-valueRange",
                                           "C:302:DY:RotatingMachineDynamics.saturationFactor120:valueRange"};

void check_saturation_order(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_classes(
      model, machine_dynamics_class_table, [&](const model::CimObject& object, std::string_view cls) {
        const std::optional<double> s = object_attr_f64(object, saturation_factor);
        const std::optional<double> s120 = object_attr_f64(object, saturation_factor120);
        // Equal factors pass. With a saturationFactor of 0.3, a saturationFactor120 of 0.2 is
        // reported and one of 0.3 is not. A missing factor or NaN gives no finding.
        if (s && s120 && *s > *s120) {
          out.push_back(dynamics_finding(object.id, saturation_order_rule, cls,
                                         "RotatingMachineDynamics.saturationFactor120",
                                         "The value is less than RotatingMachineDynamics.saturationFactor."));
        }
      });
}

constexpr RuleRecord simplified_machine_rule{"dyu:SynchronousMachineSimplified-requiredAttributes",
                                             "C:302:DY:SynchronousMachineSimplified:requiredAttributes"};

void check_simplified_machines(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_class(model, "SynchronousMachineSimplified", [&](const model::CimObject& object) {
    // Presence is what counts: a factor given as 0 is reported too. Holding both factors still
    // makes one finding.
    if (has_property(object, saturation_factor) || has_property(object, saturation_factor120)) {
      out.push_back(dynamics_finding(object.id, simplified_machine_rule, "SynchronousMachineSimplified", "rdf:type",
                                     "Saturation related attributes are not needed for SynchronousMachineSimplified."));
    }
  });
}

void check_gov_steam_fv3(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_class(model, gov_steam_fv3_rule.focus_class,
                           [&](const model::CimObject& object) { check_range_row(object, gov_steam_fv3_rule, out); });
}

// The text of a row describes its check, and model_pass adapts a function that appends to a list.
// A check that is written but not entered here is not run by the family.
constexpr FamilyRow dynamics_rows[] = {
    {"exciter on a simplified machine", &model_pass<dynamics_detail::check_exciter_machine_reference>},
    {"attributes a machine model type needs", &model_pass<dynamics_detail::check_machine_model_types>},
    {"governor MW base against its machine's rating", &model_pass<dynamics_detail::check_governor_mwbase>},
    {"exciter parameter ranges", &model_pass<check_exciter_ranges>},
    {"two different input signals", &model_pass<check_input_signals>},
    {"GovHydro4 gate and blade parameters", &model_pass<dynamics_detail::check_gov_hydro4>},
    {"LoadStatic coefficients of its model", &model_pass<dynamics_detail::check_load_static>},
    {"saturation factors in order", &model_pass<check_saturation_order>},
    {"SynchronousMachineSimplified without saturation attributes", &model_pass<check_simplified_machines>},
    {"GovSteamFV3 parameter range", &model_pass<check_gov_steam_fv3>},
};

}  // namespace

// Copies the texts, so callers may pass temporary strings, but stores only the address of the
// rule. The record has to outlive the finding: pass one from a constant table, not a local copy.
Finding dynamics_finding(std::string_view focus, const RuleRecord& rule, std::string_view focus_class,
                         std::string_view path, std::string_view message) {
  Finding f;
  f.focus = std::string(focus);
  f.focus_class = std::string(focus_class);
  f.path = std::string(path);
  f.message = std::string(message);
  f.rule = &rule;
  return f;
}

// The names come without their class, so kp1 is looked up as LoadStatic.kp1. A name listed twice
// would count twice, and an empty list gives 0.
int count_present_keys(const model::CimObject& object, std::span<const std::string_view> names) {
  int count = 0;
  std::string property;
  for (const std::string_view name : names) {
    property.assign("LoadStatic.");
    property.append(name);
    if (has_property(object, property)) ++count;
  }
  return count;
}

FamilyRows dynamics_family() { return dynamics_rows; }

Findings check_dynamics_rules(const model::ModelIndex& model) { return run_family(RuleContext(model), dynamics_rows); }

}  // namespace wren::validation
