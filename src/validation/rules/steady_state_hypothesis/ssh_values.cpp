// SSH value rules run on the merged model of a set that is not solved.

#include "validation/rules/steady_state_hypothesis/ssh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/rule_helpers.h"

namespace wren::validation {

namespace {

// Class: the control class walked. The path is the bare attribute name.
constexpr RuleRow target_value_rule{"sshn456:RegulatingControl.targetValue-value",
                                    "C:456:SSH:RegulatingControl.targetValue:value", "", "targetValue", sh_violation};
constexpr std::string_view target_value_message =
    "RegulatingControl.targetValue shall be positive value in cases where the RegulatingControl.mode is set to "
    "voltage.";

constexpr RuleRow operating_mode_rule{"sshn456:SynchronousMachine.operatingMode-matchType",
                                      "C:456:SSH:SynchronousMachine.operatingMode:matchType", "SynchronousMachine",
                                      "SynchronousMachine.operatingMode", sh_violation};
// The mode goes in first and the type second, both as the full stored texts and not the endings
// that were compared.
constexpr std::string_view operating_mode_message =
    "SynchronousMachine.operatingMode ({}) is not consistent with SynchronousMachine.type ({}).";

// The mode a mode text ends with (first match wins) and the kind endings it allows.
struct ModeEnding {
  // Matched against the end of the stored text, so whatever prefix stands before the kind's name
  // does not matter. The comparison is case-sensitive.
  std::string_view ending;
  // A span owns nothing; it points at the constant arrays below, which live as long as the
  // program.
  std::span<const std::string_view> allowed_kinds;
};
// These too are compared as endings, with case. A type ending in "generatorOrMotor" does not end
// in "motor", because of the capital M, so each combined kind must be listed by itself.
constexpr std::string_view motor_kinds[] = {"motor", "generatorOrMotor", "motorOrCondenser",
                                            "generatorOrCondenserOrMotor"};
constexpr std::string_view condenser_kinds[] = {"condenser", "generatorOrCondenser", "motorOrCondenser",
                                                "generatorOrCondenserOrMotor"};
constexpr std::string_view generator_kinds[] = {"generator", "generatorOrMotor", "generatorOrCondenser",
                                                "generatorOrCondenserOrMotor"};
constexpr ModeEnding mode_endings[] = {
    {"motor", motor_kinds}, {"condenser", condenser_kinds}, {"generator", generator_kinds}};

// The twin limit rules: one table row per class, the p row before the q row.
struct InjectionLimits {
  // The class that check_limits_of walks for this table row.
  std::string_view type_key;
  // Six texts of one type filled by position: swapping a minimum and a maximum would still
  // compile, and would then report values that lie within the limits.
  std::string_view p, min_p, max_p, q, min_q, max_q;
  // These rows carry the bare names "p" and "q" as the reported path, while the lookups use the
  // class-qualified names above; the two are not interchangeable.
  RuleRow p_row, q_row;
};
constexpr std::string_view injection_p_message = "Negated active power ({}) is outside of the range [Min:{}, Max:{}].";
constexpr std::string_view injection_q_message =
    "Negated reactive power ({}) is outside of the range [Min:{}, Max:{}].";
constexpr InjectionLimits external_network_limits{
    "ExternalNetworkInjection",
    "ExternalNetworkInjection.p",
    "ExternalNetworkInjection.minP",
    "ExternalNetworkInjection.maxP",
    "ExternalNetworkInjection.q",
    "ExternalNetworkInjection.minQ",
    "ExternalNetworkInjection.maxQ",
    {"sshn456:ExternalNetworkInjection.p-limits", "C:456:SSH:ExternalNetworkInjection.p:limits",
     "ExternalNetworkInjection", "p", sh_violation},
    {"sshn456:ExternalNetworkInjection.q-limits", "C:456:SSH:ExternalNetworkInjection.q:limits",
     "ExternalNetworkInjection", "q", sh_violation}};
constexpr InjectionLimits equivalent_injection_limits{
    "EquivalentInjection",
    "EquivalentInjection.p",
    "EquivalentInjection.minP",
    "EquivalentInjection.maxP",
    "EquivalentInjection.q",
    "EquivalentInjection.minQ",
    "EquivalentInjection.maxQ",
    {"sshn456:EquivalentInjection.p-limits", "C:456:SSH:EquivalentInjection.p:limits", "EquivalentInjection", "p",
     sh_violation},
    {"sshn456:EquivalentInjection.q-limits", "C:456:SSH:EquivalentInjection.q:limits", "EquivalentInjection", "q",
     sh_violation}};

// One rule name for both keys; only the key's last letter differs.
constexpr RuleRow curve_p_rule{"sshn456:RotatingMachine-pAndQcapabilityCurveP",
                               "C:456:SSH:RotatingMachine:pAndQcapabilityCurve", "SynchronousMachine",
                               "RotatingMachine.p", sh_violation};
// The x-range belongs to active power and the y-range of the message further down to reactive
// power.
constexpr std::string_view curve_p_message = "Negated active power ({}) is outside of curve x-range [{}, {}].";
constexpr RuleRow curve_q_rule{"sshn456:RotatingMachine-pAndQcapabilityCurveQ",
                               "C:456:SSH:RotatingMachine:pAndQcapabilityCurve", "SynchronousMachine",
                               "RotatingMachine.q", sh_violation};
constexpr std::string_view curve_q_message = "Negated reactive power ({}) is outside of curve y-range [{}, {}].";

// Class: the focus unit's primary class.
constexpr RuleRow slack_rule{"sshn456:GeneratingUnit-singleActivePowerSlack", "C:456:SSH:NA:singleActivePowerSlack", "",
                             "GeneratingUnit.normalPF", sh_violation};
// Used whenever the highest factor is zero, even when a single unit holds it; the shared message
// covers a non-zero highest held by several units.
constexpr std::string_view slack_zero_message =
    "The highest GeneratingUnit.normalPF is 0: no unit is the active power slack.";
constexpr std::string_view slack_shared_message = "GeneratingUnit.normalPF {} is the highest, and {} units have it.";

// Values on a limit are inside: for limits -50 and 200, 200 passes and 200.1 does not. A NaN makes
// both comparisons false and so counts as inside. If min lies above max, every ordinary number is
// outside.
bool outside(double n, double min, double max) { return min > n || n > max; }

std::string range_message(std::string_view message, double n, double lo, double hi) {
  return fill_message(message, {format_number(n), format_number(lo), format_number(hi)});
}

// The negated power against its limits; nothing when any of the three is absent.
void check_power_limits(const model::CimObject& object, std::string_view power, std::string_view min_name,
                        std::string_view max_name, const RuleRow& row, std::string_view message, Findings& out) {
  const auto v = object_attr_f64(object, power);
  const auto min = object_attr_f64(object, min_name);
  const auto max = object_attr_f64(object, max_name);
  if (!v || !min || !max) return;
  const double n = negated(*v);
  if (outside(n, *min, *max)) out.push_back(make_finding(row, object.id, range_message(message, n, *min, *max)));
}

// Walks the class once and tests p and then q for each object, so the findings of one injection
// stand together. The two tests are independent: missing limits for p do not stop the test of q.
Findings check_limits_of(const model::ModelIndex& model, const InjectionLimits& t) {
  Findings out;
  for_each_object_of_class(model, t.type_key, [&](const model::CimObject& injection) {
    check_power_limits(injection, t.p, t.min_p, t.max_p, t.p_row, injection_p_message, out);
    check_power_limits(injection, t.q, t.min_q, t.max_q, t.q_row, injection_q_message, out);
  });
  return out;
}

// One curve point reduced to what the range checks need. The x and the y pair are kept apart, so a
// point that has only one of them still counts towards that range.
struct CurvePoint {
  std::optional<double> x;
  // True only when both y values were read. While it is false the zeros below are fillers and must
  // not enter a range, where they could widen it to include 0.
  bool has_pair = false;
  double y1 = 0;
  double y2 = 0;
};

}  // namespace

// Looks only at controls whose mode is exactly the voltage one; for other quantities a target of
// zero or below is not judged here.
Findings check_regulating_target_value(const model::ModelIndex& model) {
  Findings out;
  constexpr std::string_view control_classes[] = {"RegulatingControl", "TapChangerControl"};
  for_each_object_of_classes(model, control_classes, [&](const model::CimObject& control, std::string_view cls) {
    const auto mode = object_ref(control, "RegulatingControl.mode");
    if (!mode || *mode != "RegulatingControlModeKind.voltage") return;
    const auto value = object_attr_f64(control, "RegulatingControl.targetValue");
    // Zero is reported as well as negative values, since the rule asks for a positive one. A
    // missing target and a NaN give no finding.
    if (value && *value <= 0) {
      out.push_back(make_finding(target_value_rule, control.id, std::string(target_value_message), cls));
    }
  });
  return out;
}

// Picks the allowed types by the ending of the machine's mode and reports a machine whose type
// ends with none of them. A motor mode fits the type generatorOrMotor, but with the type condenser
// it is reported. A mode with none of the three endings is not judged.
Findings check_operating_mode_match(const model::ModelIndex& model) {
  Findings out;
  for_each_object_of_class(model, "SynchronousMachine", [&](const model::CimObject& machine) {
    const auto mode = object_ref(machine, "SynchronousMachine.operatingMode");
    const auto kind = object_ref(machine, "SynchronousMachine.type");
    if (!mode || !kind) return;
    for (const ModeEnding& m : mode_endings) {
      if (!mode->ends_with(m.ending)) continue;
      for (const std::string_view allowed : m.allowed_kinds) {
        if (kind->ends_with(allowed)) return;
      }
      out.push_back(
          make_finding(operating_mode_rule, machine.id, fill_message(operating_mode_message, {*mode, *kind})));
      // The first ending that fits decides, so a machine gets at most one finding.
      return;
    }
  });
  return out;
}

Findings check_injection_limits(const model::ModelIndex& model) {
  return check_limits_of(model, external_network_limits);
}

Findings check_equivalent_injection_limits(const model::ModelIndex& model) {
  return check_limits_of(model, equivalent_injection_limits);
}

// Compares a machine's power with the outer limits of its curve: p against the span of all x
// values, and q against the lowest y1 up to the highest y2. Nothing is interpolated at the
// machine's own p. For points (0, -50, 60) and (100, -30, 40), a q of -55 becomes 55 and passes at
// any p.
Findings check_capability_curve_limits(const model::ModelIndex& model) {
  Findings out;
  // Points by curve key, grouped before any machine is looked at.
  KeyedLists<CurvePoint> points;
  for_each_object_of_class(model, "CurveData", [&](const model::CimObject& data) {
    const auto curve = object_ref_id(data, "CurveData.Curve");
    if (!curve) return;
    CurvePoint point;
    const auto y1 = object_attr_f64(data, "CurveData.y1value");
    const auto y2 = object_attr_f64(data, "CurveData.y2value");
    // The pair is taken whole or not at all, so the two y lists have equal length and the test
    // that y1s is not empty also covers y2s.
    if (y1 && y2) {
      point.has_pair = true;
      point.y1 = *y1;
      point.y2 = *y2;
    }
    point.x = object_attr_f64(data, "CurveData.xvalue");
    // Added even if the x is missing; the machine loop below leaves the absent parts out.
    points.add(*curve, point);
  });
  // Declared outside the loop so that their storage is reused from machine to machine. They must
  // be cleared for each machine, or values of an earlier curve would widen the range of the next.
  std::vector<double> xs, y1s, y2s;
  for_each_object_of_class(model, "SynchronousMachine", [&](const model::CimObject& machine) {
    const auto curve = object_ref_id(machine, "SynchronousMachine.InitialReactiveCapabilityCurve");
    if (!curve) return;
    const auto curve_points = points.find(*curve);
    if (!curve_points) return;
    xs.clear();
    y1s.clear();
    y2s.clear();
    for (const CurvePoint& point : *curve_points) {
      if (point.x) xs.push_back(*point.x);
      if (point.has_pair) {
        y1s.push_back(point.y1);
        y2s.push_back(point.y2);
      }
    }
    const auto p = object_attr_f64(machine, "RotatingMachine.p");
    // The x list can be empty although the curve has points, when none of them has an x value;
    // there is then no range to compare with.
    if (p && !xs.empty()) {
      const double lo = min_skip_nan(xs);
      const double hi = max_skip_nan(xs);
      const double n = negated(*p);
      if (outside(n, lo, hi))
        out.push_back(make_finding(curve_p_rule, machine.id, range_message(curve_p_message, n, lo, hi)));
    }
    const auto q = object_attr_f64(machine, "RotatingMachine.q");
    if (q && !y1s.empty()) {
      // The lower end comes from the y1 values and the upper end from the y2 values, as y1 holds
      // the curve's lower bound and y2 its upper one. Mixing the lists would give a different
      // range.
      const double lo = min_skip_nan(y1s);
      const double hi = max_skip_nan(y2s);
      const double n = negated(*q);
      if (outside(n, lo, hi))
        out.push_back(make_finding(curve_q_rule, machine.id, range_message(curve_q_message, n, lo, hi)));
    }
  });
  return out;
}

// Reads one unit's factor for the slack check. The object is taken by reference with no test for a
// missing one, so the id must come from the model's own class lists.
std::optional<UnitNormalPf> unit_normal_pf(const model::ModelIndex& model, std::string_view id) {
  const model::CimObject& unit = listed_object(model, id);
  const auto value = object_attr_f64(unit, "GeneratingUnit.normalPF");
  // NaN has to be dropped here. As the first value it would stay the highest through std::max, no
  // holder would equal it, and the caller would read the front of an empty list.
  if (!value || std::isnan(*value)) return std::nullopt;
  return UnitNormalPf{unit.id, *value};
}

// Gathers the factors over all generating-unit classes and expects exactly one unit to hold a
// highest value that is not zero. It judges the model as a whole and so returns at most one
// finding.
Findings check_single_active_power_slack(const model::ModelIndex& model) {
  std::vector<UnitNormalPf> values;
  for (const model::ClassIds& list : model.class_lists()) {
    const std::string_view key = list.type_key;
    // The suffix takes in the general class and the specific ones, such as ThermalGeneratingUnit,
    // in one pass. Keys that contain a colon are left out.
    if (!key.ends_with("GeneratingUnit") || key.find(':') != std::string_view::npos) continue;
    for (const std::string_view id : list.ids) {
      if (auto value = unit_normal_pf(model, id)) values.push_back(*value);
    }
  }
  // Without a value there is nothing to judge, and the lines below rely on a first element being
  // present.
  if (values.empty()) return {};
  // Starts from a real value and not from zero, so factors that are all negative still give the
  // right highest: -2 and -1 give -1.
  double highest = values.front().value;
  for (const UnitNormalPf& v : values) highest = std::max(highest, v.value);
  // Holders by distinct id: a unit listed twice is still one unit.
  std::vector<std::string_view> holders;
  for (const UnitNormalPf& v : values) {
    // Exact equality is enough, because the highest is a copy of one of these values and not the
    // result of arithmetic.
    if (v.value == highest) holders.push_back(v.id);
  }
  // Sorting is needed because std::unique removes only neighbouring repeats. It also makes the
  // reported unit the first id in text order, whatever order the class lists have.
  std::sort(holders.begin(), holders.end());
  holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
  const bool zero = highest == 0;
  // Factors 1, 0, 0 pass. Factors 1, 1, 0 are reported with a count of 2, and 0 alone is reported
  // with the zero message, so a single holder is not enough by itself.
  if (!zero && holders.size() == 1) return {};
  const std::string_view focus = holders.front();
  const model::CimObject* unit = model.find_object(focus);
  std::string message =
      zero ? std::string(slack_zero_message)
           : fill_message(slack_shared_message,
                          {format_number(highest), format_integer(static_cast<std::int64_t>(holders.size()))});
  Findings out;
  out.push_back(make_finding(slack_rule, focus, std::move(message), unit->primary_class->type_key));
  return out;
}

}  // namespace wren::validation
