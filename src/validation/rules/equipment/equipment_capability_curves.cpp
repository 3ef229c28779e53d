// EQ rules on the reactive capability curves of synchronous machines: no
// point with its upper limit below its lower one and no flat curve, the
// P range of a machine's initial curve against its unit's operating limits,
// distinct P values per curve, enough points on the right side of P = 0 for
// the machine's type, and the curve's units.

#include "validation/rules/equipment/equipment_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/base.h"
#include "util/hash.h"
#include "validation/accessors.h"

namespace wren::validation {

namespace {

// This row and the next carry the same rule name; they differ in what the finding is filed under,
// a single CurveData point or the whole curve.
constexpr RuleRow reactive_point_rule{"eq452:CurveData-reactive", "C:452:EQ:CurveData.Curve:reactive", "CurveData",
                                      "CurveData.y2value", sh_violation};
constexpr RuleRow reactive_curve_rule{"eq452:CurveData-reactive", "C:452:EQ:CurveData.Curve:reactive",
                                      "ReactiveCapabilityCurve", "rdf:type", sh_violation};
constexpr std::string_view reactive_point_message = "CurveData.y2value ({}) is less than y1value ({}).";
constexpr std::string_view reactive_curve_message =
    "All CurveData.y2value values are equal to CurveData.y1value values.";

constexpr RuleRow x_min_rule{"eq452:CurveData.xvalue-value", "C:452:EQ:CurveData.xvalue:value",
                             "SynchronousMachine", "GeneratingUnit.minOperatingP", sh_violation};
constexpr RuleRow x_max_rule{"eq452:CurveData.xvalue-value", "C:452:EQ:CurveData.xvalue:value",
                             "SynchronousMachine", "GeneratingUnit.maxOperatingP", sh_violation};
constexpr std::string_view x_min_message =
    "GeneratingUnit.minOperatingP ({}) is not consistent with min CurveData.xvalue ({}).";
constexpr std::string_view x_max_message =
    "GeneratingUnit.maxOperatingP ({}) is not consistent with max CurveData.xvalue ({}).";

// The rule name is misspelt, and stays so: it is how the rule is known.
constexpr RuleRow x_unique_rule{"eq452:ReactiveCapabilityCurve-xvalue",
                                "C:452:EQ:ReactiveCapabiltyCurve.CurveData:xvalue", "ReactiveCapabilityCurve",
                                "rdf:type", sh_violation};
constexpr std::string_view x_unique_message = "CurveData.xvalue ({}) for ReactiveCapabilityCurve is not unique.";

constexpr RuleRow count_p_rule{"eq452:ReactiveCapabilityCurve-reactiveCountP",
                               "C:452:EQ:CurveData.Curve:reactiveCountP", "ReactiveCapabilityCurve", "rdf:type",
                               sh_violation};
constexpr std::string_view condenser_message =
    "SynchronousMachine of type condenser should not have a ReactiveCapabilityCurve.";
constexpr std::string_view generator_message =
    "A generator's ReactiveCapabilityCurve needs at least 2 points, none with negative P ({} points, lowest P {}).";
constexpr std::string_view motor_message =
    "A motor's ReactiveCapabilityCurve needs at least 2 points, none with positive P ({} points, highest P {}).";
constexpr std::string_view generator_or_motor_message =
    "A generator-or-motor's ReactiveCapabilityCurve needs at least 3 points spanning P = 0 ({} points, P from {} to "
    "{}).";

constexpr RuleRow units_rule{"eq600:ReactiveCapabilityCurve-units", "C:600:EQ:ReactiveCapabilityCurve:units",
                             "ReactiveCapabilityCurve", "rdf:type", sh_violation};
constexpr std::string_view units_message =
    "Incorrect units for ReactiveCapabilityCurve (x: {}, y1: {}, y2: {}). Expected x: W, y1: VAr, y2: VAr.";

// Two x-values agree when they agree after truncation to nine decimals.
constexpr double x_key_scale = 1'000'000'000.0;
// Differences up to this size are taken as rounding: 10 against 10.0000005 passes, 10 against
// 10.00001 does not.
constexpr double operating_limit_tolerance = 0.000001;

// The text after the last '.', or all of it.
std::string_view last_part(std::string_view text) {
  // Cuts an enumeration reference to its value: 'SynchronousMachineKind.motor' gives 'motor', and
  // a text without a dot comes back whole.
  const std::size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

// The rule-4 message for a curve of n points in [min_x, max_x] on a machine
// of this kind; empty when the curve suits the kind.
std::string count_p_message(std::string_view kind, std::size_t n, double min_x, double max_x) {
  const std::string points = format_integer(static_cast<std::int64_t>(n));
  // A condenser gets the message for having a curve at all, so neither the point count nor the
  // range is looked at.
  if (kind == "condenser") return std::string(condenser_message);
  if (kind == "generator" || kind == "generatorOrCondenser") {
    // Zero itself is allowed: points at 0 and 100 suit a generator, while -5 and 100 give the
    // message with -5 as the lowest P. A NaN bound fails the comparison and also leads to the
    // message.
    if (n >= 2 && min_x >= 0.0) return {};
    return fill_message(generator_message, {points, format_number(min_x)});
  }
  if (kind == "motor" || kind == "motorOrCondenser") {
    if (n >= 2 && max_x <= 0.0) return {};
    return fill_message(motor_message, {points, format_number(max_x)});
  }
  if (kind == "generatorOrMotor" || kind == "generatorOrCondenserOrMotor") {
    // The range has to touch or cross zero: -50, 0, 80 passes, as does 0, 40, 80, but 10, 40, 80
    // does not.
    if (n >= 3 && max_x >= 0.0 && min_x <= 0.0) return {};
    return fill_message(generator_or_motor_message, {points, format_number(min_x), format_number(max_x)});
  }
  // A type matched by none of the branches yields the empty text, which the caller takes as no
  // finding.
  return {};
}

}  // namespace

// Groups the x-values under the curve id that each point refers to. Points without a curve
// reference or a numeric x-value are left out, so the length of a list is the number of usable
// points. Curves of other classes enter the table too; the passes pick the ones they want by id.
KeyedLists<double> x_values_by_curve(const model::ModelIndex& model) {
  KeyedLists<double> table;
  // A point listed twice would repeat its own value: a false "not unique"
  // and one point too many in the count of a curve.
  ObjectMarks seen(model);
  for_each_object_of_class(model, "CurveData", [&](const model::CimObject& point) {
    if (!seen.first_time(point)) return;
    const auto curve = object_ref_id(point, "CurveData.Curve");
    if (!curve) return;
    const auto x = object_attr_f64(point, "CurveData.xvalue");
    if (!x) return;
    table.add(*curve, *x);
  });
  return table;
}

void pass_curve_reactive(const RuleContext& run, Findings& out) {
  util::TextSet curves;
  for (const std::string_view id : class_walk_ids(run.model, "ReactiveCapabilityCurve")) curves.insert(id);
  // Without reactive curves there is nothing to report, and the walk over CurveData is saved.
  if (curves.empty()) return;
  KeyedLists<const model::CimObject*> points_by_curve;
  for_each_object_of_class(run.model, "CurveData", [&](const model::CimObject& point) {
    const auto curve = object_ref_id(point, "CurveData.Curve");
    if (curve && curves.contains(*curve)) points_by_curve.add(*curve, &point);
  });
  for (const auto& entry : points_by_curve.entries()) {
    std::size_t count = 0;
    bool all_equal = true;
    for (const model::CimObject* point : entry.values) {
      const auto y1 = object_attr_f64(*point, "CurveData.y1value");
      const auto y2 = object_attr_f64(*point, "CurveData.y2value");
      // An incomplete point is skipped before it is counted, so it neither proves nor disproves
      // that the curve is flat.
      if (!y1 || !y2) continue;
      if (*y1 > *y2) {
        out.push_back(make_finding(reactive_point_rule, point->id,
                                   fill_message(reactive_point_message, {format_number(*y2), format_number(*y1)})));
      }
      ++count;
      // Written as a negated equality, which also holds for NaN, so a point with a NaN value keeps
      // the curve from being called flat.
      if (!(*y2 == *y1)) all_equal = false;
    }
    // all_equal starts out true, so the count is what keeps a curve without complete points from
    // being reported. Points (5, 5) and (0, 0) give the curve finding; (5, 5) and (-10, 10) do
    // not.
    if (count >= 1 && all_equal) {
      out.push_back(make_finding(reactive_curve_rule, entry.key, std::string(reactive_curve_message)));
    }
  }
}

void pass_curve_x_range(const RuleContext& run, Findings& out) {
  const KeyedLists<double>& x_values = run.curve_x_values();
  // A machine is compared when it names a unit that exists in the model and an initial curve that
  // has x-values; otherwise it is passed over.
  for_each_object_of_class(run.model, "SynchronousMachine", [&](const model::CimObject& machine) {
    const auto unit_id = object_ref_id(machine, "RotatingMachine.GeneratingUnit");
    if (!unit_id) return;
    const auto curve_id = object_ref_id(machine, "SynchronousMachine.InitialReactiveCapabilityCurve");
    if (!curve_id) return;
    const model::CimObject* unit = run.model.find_object(*unit_id);
    if (unit == nullptr) return;
    const auto xs = x_values.find(*curve_id);
    if (!xs) return;
    const double min_x = min_skip_nan(*xs);
    const double max_x = max_skip_nan(*xs);
    const auto min_p = object_attr_f64(*unit, "GeneratingUnit.minOperatingP");
    const auto max_p = object_attr_f64(*unit, "GeneratingUnit.maxOperatingP");
    // Both limits are required, so a unit with just one of them is not compared at all.
    if (!min_p || !max_p) return;
    // A NaN difference is not above the tolerance: no finding.
    if (std::fabs(*min_p - min_x) > operating_limit_tolerance) {
      out.push_back(make_finding(x_min_rule, machine.id,
                                 fill_message(x_min_message, {format_number(*min_p), format_number(min_x)})));
    }
    // The two tests are independent: limits 0 and 100 against a curve from 10 to 90 give two
    // findings for one machine.
    if (std::fabs(*max_p - max_x) > operating_limit_tolerance) {
      out.push_back(make_finding(x_max_rule, machine.id,
                                 fill_message(x_max_message, {format_number(*max_p), format_number(max_x)})));
    }
  });
}

void pass_curve_x_unique(const RuleContext& run, Findings& out) {
  const std::vector<std::string_view> curves = class_walk_ids(run.model, "ReactiveCapabilityCurve");
  if (curves.empty()) return;
  const KeyedLists<double>& x_values = run.curve_x_values();
  // Shared by the curves to reuse its storage, so it has to be cleared for each; otherwise equal
  // x-values of two curves would be reported as repeats.
  std::vector<std::int64_t> seen;  // curves have a handful of points
  for (const std::string_view curve : curves) {
    const auto xs = x_values.find(curve);
    if (!xs) continue;
    seen.clear();
    for (const double x : *xs) {
      // 1.0 and 1.0000000001 both become the key 1000000000 and count as equal, while 1.5 becomes
      // 1500000000 and does not.
      const std::int64_t key = truncate_to_i64(x * x_key_scale);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
        out.push_back(make_finding(x_unique_rule, curve, fill_message(x_unique_message, {format_number(x)})));
        // One finding per curve is enough: 0, 50, 50, 80, 80 reports 50 and stops.
        break;
      }
      seen.push_back(key);
    }
  }
}

void pass_curve_count_p(const RuleContext& run, Findings& out) {
  const std::vector<std::string_view> curves = class_walk_ids(run.model, "ReactiveCapabilityCurve");
  if (curves.empty()) return;
  KeyedLists<std::string_view> machine_by_curve;  // the last machine of each list counts
  for_each_object_of_class(run.model, "SynchronousMachine", [&](const model::CimObject& machine) {
    if (const auto curve = object_ref_id(machine, "SynchronousMachine.InitialReactiveCapabilityCurve")) {
      machine_by_curve.add(*curve, machine.id);
    }
  });
  const KeyedLists<double>& x_values = run.curve_x_values();
  for (const std::string_view curve : curves) {
    const auto machines = machine_by_curve.find(curve);
    if (!machines) continue;
    // back() is the machine added last, so the type of that one decides when several machines
    // share the curve.
    const model::CimObject* machine = object_of_class(run.model, machines->back(), "SynchronousMachine");
    if (machine == nullptr) continue;
    const auto type = object_ref(*machine, "SynchronousMachine.type");
    if (!type) continue;
    const auto xs = x_values.find(curve);
    if (!xs) continue;
    std::string message = count_p_message(last_part(*type), xs->size(), min_skip_nan(*xs), max_skip_nan(*xs));
    if (!message.empty()) out.push_back(make_finding(count_p_rule, curve, std::move(message)));
  }
}

void pass_curve_units(const RuleContext& run, Findings& out) {
  const std::vector<std::string_view> curves = class_walk_ids(run.model, "ReactiveCapabilityCurve");
  if (curves.empty()) return;
  util::TextSet referenced;
  // The curve ids that machines refer to are collected first, since units are checked just for
  // curves in use as a machine's initial curve.
  for_each_object_of_class(run.model, "SynchronousMachine", [&](const model::CimObject& machine) {
    if (const auto curve = object_ref_id(machine, "SynchronousMachine.InitialReactiveCapabilityCurve")) {
      referenced.insert(*curve);
    }
  });
  for (const std::string_view id : curves) {
    if (!referenced.contains(id)) continue;
    const model::CimObject& curve = listed_object(run.model, id);
    // The object's primary class has to be exactly this one; a curve listed under the class but
    // with another primary class is skipped.
    if (curve.primary_class->type_key != "ReactiveCapabilityCurve") continue;
    const auto x_unit = object_ref(curve, "Curve.xUnit");
    const auto y1_unit = object_ref(curve, "Curve.y1Unit");
    const auto y2_unit = object_ref(curve, "Curve.y2Unit");
    if (!x_unit || !y1_unit || !y2_unit) continue;
    // Matching the end of the reference ignores whatever namespace or enumeration name stands
    // before the symbol. The test is case-sensitive, so 'VAR' is not accepted. When one unit is
    // wrong the message still shows the three.
    if (x_unit->ends_with("W") && y1_unit->ends_with("VAr") && y2_unit->ends_with("VAr")) continue;
    out.push_back(make_finding(units_rule, id, fill_message(units_message, {*x_unit, *y1_unit, *y2_unit})));
  }
}

}  // namespace wren::validation
