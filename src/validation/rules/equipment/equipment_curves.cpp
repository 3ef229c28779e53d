// EQ rules on capability curves and their points: a machine's reactive
// limits against its initial curve, VSC curves with too few points or with
// y2value not above y1value, and reactive curve points outside the rated
// apparent power of the machines that use the curve.

#include "validation/rules/equipment/equipment_internal.h"

#include <vector>

#include "model/base.h"
#include "util/hash.h"
#include "validation/accessors.h"

namespace wren::validation {

namespace {

constexpr RuleRow reactive_limits_rule{"eq452:SynchronousMachine-reactiveLimits",
                                       "C:452:EQ:SynchronousMachine:reactiveLimits", "SynchronousMachine", "rdf:type",
                                       sh_violation};
constexpr std::string_view limits_off_curve_message =
    "SynchronousMachine.minQ ({}) and maxQ ({}) are not the curve's lowest y1value ({}) and highest y2value ({}).";
constexpr std::string_view limits_required_message =
    "SynchronousMachine.minQ and maxQ are required without an InitialReactiveCapabilityCurve.";

constexpr RuleRow vsc_count_rule{"eq452:VsCapabilityCurve-VsCapabilityCurveCount",
                                 "C:452:EQ:CurveData.Curve:VsCapabilityCurveCount", "VsCapabilityCurve", "rdf:type",
                                 sh_violation};
constexpr std::string_view vsc_count_message = "Less than two instances of CurveData are associated ({} found).";

constexpr RuleRow vsc_y_values_rule{"eq452:VsCapabilityCurve-yvalues", "C:452:EQ:CurveData.Curve:VsCapabilityCurve",
                                    "CurveData", "CurveData.y2value", sh_violation};
constexpr std::string_view vsc_y_values_message =
    "CurveData.y2value ({}) is not greater than CurveData.y1value ({}) for VsCapabilityCurve.";

constexpr RuleRow equation_y1_rule{"eq452:CurveData-equationY1", "C:452:EQ:CurveData.Curve:equationY1", "CurveData",
                                   "CurveData.y1value", sh_violation};
constexpr std::string_view equation_y1_message = "x^2 + y1^2 ({}) > ratedS^2 ({}).";
constexpr RuleRow equation_y2_rule{"eq452:CurveData-equationY2", "C:452:EQ:CurveData.Curve:equationY2", "CurveData",
                                   "CurveData.y2value", sh_violation};
constexpr std::string_view equation_y2_message = "x^2 + y2^2 ({}) > ratedS^2 ({}).";

// Added to the square of the rated power before comparing, so that a point
// on the circle itself is not reported for rounding.
constexpr double rated_square_tolerance = 0.0001;

constexpr std::string_view curve_of_point = "CurveData.Curve";
constexpr std::string_view initial_curve = "SynchronousMachine.InitialReactiveCapabilityCurve";

struct YValues {
  double y1;
  double y2;
};

util::TextSet listed_ids(const model::ModelIndex& model, std::string_view type_key) {
  const std::vector<std::string_view> ids = class_walk_ids(model, type_key);
  return util::TextSet(ids.begin(), ids.end());
}

}  // namespace

void pass_machine_reactive_limits(const RuleContext& run, Findings& out) {
  KeyedLists<YValues> points_by_curve;
  for_each_object_of_class(run.model, "CurveData", [&](const model::CimObject& point) {
    const auto curve = object_ref_id(point, curve_of_point);
    if (!curve) return;
    const auto y1 = object_attr_f64(point, "CurveData.y1value");
    const auto y2 = object_attr_f64(point, "CurveData.y2value");
    if (y1 && y2) points_by_curve.add(*curve, YValues{*y1, *y2});
  });

  std::vector<double> y1s;
  std::vector<double> y2s;
  for_each_object_of_class(run.model, "SynchronousMachine", [&](const model::CimObject& machine) {
    const auto min_q = object_attr_f64(machine, "SynchronousMachine.minQ");
    const auto max_q = object_attr_f64(machine, "SynchronousMachine.maxQ");
    const auto curve = object_ref_id(machine, initial_curve);
    if (!curve) {
      if (!min_q || !max_q) {
        out.push_back(make_finding(reactive_limits_rule, machine.id, std::string(limits_required_message)));
      }
      return;
    }
    const auto points = points_by_curve.find(*curve);
    if (!points || !min_q || !max_q) return;
    y1s.clear();
    y2s.clear();
    for (const YValues& p : *points) {
      y1s.push_back(p.y1);
      y2s.push_back(p.y2);
    }
    // A curve whose values are all NaN has no extremes: they stay at +inf
    // and -inf, which no limit equals, and the machine is reported.
    const double lo = min_skip_nan(y1s);
    const double hi = max_skip_nan(y2s);
    if (*min_q == lo && *max_q == hi) return;  // a NaN limit differs from everything
    out.push_back(make_finding(reactive_limits_rule, machine.id,
                               fill_message(limits_off_curve_message, {format_number(*min_q), format_number(*max_q),
                                                                       format_number(lo), format_number(hi)})));
  });
}

void pass_vsc_curve_point_count(const RuleContext& run, Findings& out) {
  // Points by curve. A point whose id stands twice in the list is counted
  // once, or a curve with one point would pass as one with two.
  KeyedLists<std::string_view> points_by_curve;
  ObjectMarks seen(run.model);
  for_each_object_of_class(run.model, "CurveData", [&](const model::CimObject& point) {
    if (!seen.first_time(point)) return;
    if (const auto curve = object_ref_id(point, curve_of_point)) points_by_curve.add(*curve, point.id);
  });
  for (const std::string_view curve : class_walk_ids(run.model, "VsCapabilityCurve")) {
    const auto points = points_by_curve.find(curve);
    if (!points || points->size() >= 2) continue;
    const std::string count = format_integer(static_cast<std::int64_t>(points->size()));
    out.push_back(make_finding(vsc_count_rule, curve, fill_message(vsc_count_message, {count})));
  }
}

void pass_vsc_curve_y_values(const RuleContext& run, Findings& out) {
  const util::TextSet vsc_curves = listed_ids(run.model, "VsCapabilityCurve");
  if (vsc_curves.empty()) return;
  for_each_object_of_class(run.model, "CurveData", [&](const model::CimObject& point) {
    const auto curve = object_ref_id(point, curve_of_point);
    if (!curve || !vsc_curves.contains(*curve)) return;
    const auto y1 = object_attr_f64(point, "CurveData.y1value");
    const auto y2 = object_attr_f64(point, "CurveData.y2value");
    if (!y1 || !y2) return;
    if (!(*y2 <= *y1)) return;  // NaN on either side: no finding
    out.push_back(make_finding(vsc_y_values_rule, point.id,
                               fill_message(vsc_y_values_message, {format_number(*y2), format_number(*y1)})));
  });
}

void pass_curve_point_equations(const RuleContext& run, Findings& out) {
  // Curve id -> ratedS of the machines whose initial curve it is; the last
  // machine in list order decides.
  KeyedLists<double> rated_s_by_curve;
  for_each_object_of_class(run.model, "SynchronousMachine", [&](const model::CimObject& machine) {
    const auto curve = object_ref_id(machine, initial_curve);
    if (!curve) return;
    if (const auto s = object_attr_f64(machine, "RotatingMachine.ratedS")) rated_s_by_curve.add(*curve, *s);
  });
  if (rated_s_by_curve.size() == 0) return;
  const util::TextSet reactive_curves = listed_ids(run.model, "ReactiveCapabilityCurve");

  for_each_object_of_class(run.model, "CurveData", [&](const model::CimObject& point) {
    const auto curve = object_ref_id(point, curve_of_point);
    if (!curve || !reactive_curves.contains(*curve)) return;
    const auto rated_s = rated_s_by_curve.find(*curve);
    if (!rated_s) return;
    const double s = rated_s->back();
    const double s_squared = s * s;
    const auto x = object_attr_f64(point, "CurveData.xvalue");
    if (!x) return;
    // Both checks of one point together: its y1 finding precedes its y2 finding.
    if (const auto y1 = object_attr_f64(point, "CurveData.y1value")) {
      const double sum = *x * *x + *y1 * *y1;
      if (sum > s_squared + rated_square_tolerance) {
        out.push_back(make_finding(equation_y1_rule, point.id,
                                   fill_message(equation_y1_message, {format_number(sum), format_number(s_squared)})));
      }
    }
    if (const auto y2 = object_attr_f64(point, "CurveData.y2value")) {
      const double sum = *x * *x + *y2 * *y2;
      if (sum > s_squared + rated_square_tolerance) {
        out.push_back(make_finding(equation_y2_rule, point.id,
                                   fill_message(equation_y2_message, {format_number(sum), format_number(s_squared)})));
      }
    }
  });
}

}  // namespace wren::validation
