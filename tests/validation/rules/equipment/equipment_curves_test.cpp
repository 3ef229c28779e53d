// EQ rules on reactive capability curves, on small in-memory models.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/equipment/equipment.h"
#include "validation/rules/equipment/equipment_internal.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::foci_in_order;
using testing::lit;
using testing::messages;
using testing::ModelBuilder;
using testing::of_rule;
using testing::Prop;
using testing::ref;

// A point of the curve; a null value is left out.
void add_point(ModelBuilder& b, std::string_view id, std::string_view curve, const char* x, const char* y1 = nullptr,
               const char* y2 = nullptr) {
  // The reference to the curve is set even when no object has that id, so a test can attach points
  // to a curve that does not exist. The other three properties are omitted on null, which keeps an
  // absent value apart from an unreadable one such as "x".
  std::vector<Prop> props = {{"CurveData.Curve", {ref(curve)}}};
  if (x != nullptr) props.push_back({"CurveData.xvalue", {lit(x)}});
  if (y1 != nullptr) props.push_back({"CurveData.y1value", {lit(y1)}});
  if (y2 != nullptr) props.push_back({"CurveData.y2value", {lit(y2)}});
  b.add("CurveData", id, props);
}

// Points p0, p1, ... of the curve with the x-values, in order.
void add_points(ModelBuilder& b, std::string_view curve, const std::vector<const char*>& xs) {
  // Ids are built from the curve text as passed: "c" gives c_p0, c_p1, while "#c" gives ids that
  // keep the hash. Tests that list a point again depend on this pattern.
  int i = 0;
  // No y-values are given, so these points suit only the rules that look at x.
  for (const char* x : xs) add_point(b, std::string(curve) + "_p" + std::to_string(i++), curve, x);
}

// --- Flat curves and points with y2 below y1 ---------------------------------------

TEST(CurveReactive, CasesOfPoints) {
  // A flat curve is reported on the curve "c", a low point on the point itself, so foci tells
  // which of the two findings is meant. Entry k of messages belongs to entry k of foci.
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> points;  // y1, y2
    std::vector<std::string> foci;
    std::vector<std::string> messages;
  };
  // Only points with both y-values readable take part. With (3, 3) and a point lacking y1, the one
  // usable point is flat, so the curve is reported. With (10, 5), (0.5, 0.25), (1, 1) the first
  // two are low, and because they differ the curve is not flat. NaN is neither equal to nor less
  // than itself, so it gives neither finding, and no usable point at all means no finding.
  const Case cases[] = {
      {"flat", {{"10", "10"}, {"-20", "-20"}}, {"c"}, {"All CurveData.y2value values are equal to CurveData.y1value values."}},
      {"one low point",
       {{"10", "5"}, {"20", "30"}},
       {"p0"},
       {"CurveData.y2value (5) is less than y1value (10)."}},
      {"two low points, flat otherwise",
       {{"10", "5"}, {"0.5", "0.25"}, {"1", "1"}},
       {"p0", "p1"},
       {"CurveData.y2value (5) is less than y1value (10).", "CurveData.y2value (0.25) is less than y1value (0.5)."}},
      {"usable point is flat, the other lacks y1", {{"3", "3"}, {nullptr, "4"}}, {"c"},
       {"All CurveData.y2value values are equal to CurveData.y1value values."}},
      {"no usable point", {{nullptr, "4"}, {"3", nullptr}}, {}, {}},
      {"NaN equals nothing", {{"NaN", "NaN"}}, {}, {}},
      {"unreadable values are absent", {{"x", "1"}, {"2", "2"}}, {"c"},
       {"All CurveData.y2value values are equal to CurveData.y1value values."}},
      {"proper curve", {{"-10", "10"}, {"-5", "20"}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    b.add("ReactiveCapabilityCurve", "c");
    int i = 0;
    // The points refer to "#c" while the curve is added as "c"; the rule must match the two. All
    // points share x = 0, which can raise the finding on repeated x-values as well, so the result
    // has to be filtered by rule key.
    for (const auto& [y1, y2] : c.points) add_point(b, "p" + std::to_string(i++), "#c", "0", y1, y2);
    const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:CurveData-reactive");
    // Whole vectors are compared, so a missing, extra or reordered finding shows up, not just a
    // wrong text.
    EXPECT_EQ(foci_in_order(found), c.foci);
    EXPECT_EQ(messages(found), c.messages);
  }
}

// Pins every text field for both kinds of finding. They share key and rule name but differ in
// focus: the flat case names the curve with path rdf:type, the low case names the point with path
// CurveData.y2value.
TEST(CurveReactive, FindingTextsAndCurvesOfOtherClasses) {
  ModelBuilder b = builder();
  b.add("ReactiveCapabilityCurve", "flat").add("ReactiveCapabilityCurve", "low").add("VsCapabilityCurve", "vs");
  add_point(b, "f1", "flat", "0", "1", "1");
  add_point(b, "l1", "low", "0", "2", "1");
  // With y2 = 1 below y1 = 2 this point would be reported on a reactive curve, and v2 would do as
  // an equal pair, so silence here comes from the class of the curve alone.
  add_point(b, "v1", "vs", "0", "2", "1");  // not a reactive capability curve: not examined
  add_point(b, "v2", "vs", "0", "2", "2");
  // No object has the id "nothing", so this low point has no curve whose class could make it
  // count.
  add_point(b, "n1", "nothing", "0", "2", "1");
  const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:CurveData-reactive");
  // A fatal check, because the next lines index found[0] and found[1].
  ASSERT_EQ(found.size(), 2u);
  // The parentheses around the braced value are needed: the preprocessor does not treat braces as
  // grouping, so the commas inside would split the macro's arguments.
  EXPECT_EQ(found[0], (FindingTexts{"flat", "eq452:CurveData-reactive", "ReactiveCapabilityCurve", "rdf:type",
                               "All CurveData.y2value values are equal to CurveData.y1value values.", "sh:Violation",
                               "C:452:EQ:CurveData.Curve:reactive", ""}));
  EXPECT_EQ(found[1], (FindingTexts{"l1", "eq452:CurveData-reactive", "CurveData", "CurveData.y2value",
                               "CurveData.y2value (1) is less than y1value (2).", "sh:Violation",
                               "C:452:EQ:CurveData.Curve:reactive", ""}));
}

// --- x-values by curve ------------------------------------------------------------------

TEST(XValuesByCurve, PointsWithCurveAndValueEachOnce) {
  // Of the five points, b lacks an x-value and e lacks a curve, so neither enters the table.
  // Points a and d end up under one key although one writes "#c" and the other "c".
  ModelBuilder b = builder();
  add_point(b, "a", "#c", "1");
  add_point(b, "b", "c", nullptr);
  add_point(b, "d", "c", "NaN");
  b.add("CurveData", "e", {{"CurveData.xvalue", {lit("5")}}});
  // The blanks around the number must not stop it from being read: the table holds 2.0 for k.
  add_point(b, "f", "k", " 2 ");
  // Puts a into its class list a second time. Its value 1 must still stand once, otherwise the
  // list of c would have three entries.
  b.list_again("a");
  const model::ModelIndex m = b.take();
  const KeyedLists<double> table = x_values_by_curve(m);
  ASSERT_EQ(table.size(), 2u);
  const std::span<const double> c = *table.find("c");
  // Indexing a span is unchecked, so the size has to be settled before c[0] and c[1] are read.
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], 1.0);
  // NaN is kept as a value rather than dropped, and other rules on the table rely on that: it
  // counts as a point. It needs isnan because NaN never compares equal, even to itself.
  EXPECT_TRUE(std::isnan(c[1]));
  const std::span<const double> k = *table.find("k");
  // Spans have no equality operator, so the values are copied into a vector for the comparison.
  EXPECT_EQ(std::vector<double>(k.begin(), k.end()), std::vector<double>{2.0});
}

// --- P range of the initial curve against the unit's operating limits ------------------

TEST(CurveXRange, CasesOfLimits) {
  // A null limit is left out of the unit. When both limits disagree, the message on the minimum
  // comes before the one on the maximum.
  struct Case {
    std::vector<const char*> xs;
    const char* min_p;
    const char* max_p;
    std::vector<std::string> messages;
  };
  // Limits are compared with a small tolerance: 100.0000005 against 100 is off by 0.0000005 and
  // passes, 99.999998 is off by 0.000002 and is reported. A NaN among the points is passed over
  // when the extremes are taken, so 0, NaN, 100 still spans 0 to 100. If NaN is the only value,
  // the extremes keep their starting values, +inf for the minimum and -inf for the maximum, and
  // both limits are reported. A curve with no points gives nothing.
  const Case cases[] = {
      {{"-0.0000005", "50", "100.0000005"}, "0", "100", {}},
      {{"10", "100"}, "0", "100",
       {"GeneratingUnit.minOperatingP (0) is not consistent with min CurveData.xvalue (10)."}},
      {{"-10", "110"}, "0", "100",
       {"GeneratingUnit.minOperatingP (0) is not consistent with min CurveData.xvalue (-10).",
        "GeneratingUnit.maxOperatingP (100) is not consistent with max CurveData.xvalue (110)."}},
      {{"0", "99.999998"}, "0", "100",
       {"GeneratingUnit.maxOperatingP (100) is not consistent with max CurveData.xvalue (99.999998)."}},
      {{"10", "100"}, "NaN", "100", {}},
      {{"0", "NaN", "100"}, "0", "100", {}},
      {{"NaN"}, "0", "100",
       {"GeneratingUnit.minOperatingP (0) is not consistent with min CurveData.xvalue (inf).",
        "GeneratingUnit.maxOperatingP (100) is not consistent with max CurveData.xvalue (-inf)."}},
      {{"10", "100"}, nullptr, "100", {}},
      {{"10", "100"}, "0", nullptr, {}},
      {{}, "0", "100", {}},
  };
  for (const Case& c : cases) {
    // The cases have no names, so the x-values identify them in a failure, for example "10,100,".
    std::string trace;
    for (const char* x : c.xs) trace += std::string(x) + ",";
    SCOPED_TRACE(trace);
    ModelBuilder b = builder();
    std::vector<Prop> unit;
    if (c.min_p != nullptr) unit.push_back({"GeneratingUnit.minOperatingP", {lit(c.min_p)}});
    if (c.max_p != nullptr) unit.push_back({"GeneratingUnit.maxOperatingP", {lit(c.max_p)}});
    // The limits sit on a HydroGeneratingUnit under property names that begin with GeneratingUnit,
    // so the rule has to find units of more specific classes too.
    b.add("HydroGeneratingUnit", "u", unit);
    b.add("ReactiveCapabilityCurve", "c");
    b.add("SynchronousMachine", "sm",
          {{"RotatingMachine.GeneratingUnit", {ref("#u")}},
           {"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("#c")}}});
    add_points(b, "c", c.xs);
    const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:CurveData.xvalue-value");
    EXPECT_EQ(messages(found), c.messages);
    // The finding belongs to the machine, which links curve and unit, not to either of those two.
    for (const Finding& f : found) {
      EXPECT_EQ(f.focus, "sm");
      EXPECT_EQ(f.focus_class, "SynchronousMachine");
      EXPECT_EQ(f.rule_name(), "C:452:EQ:CurveData.xvalue:value");
    }
    // The path is checked only where both limits are reported, since only then is it known which
    // position holds which limit. For a single finding the message already names the limit.
    if (found.size() == 2) {
      EXPECT_EQ(found[0].path, "GeneratingUnit.minOperatingP");
      EXPECT_EQ(found[1].path, "GeneratingUnit.maxOperatingP");
    }
  }
}

TEST(CurveXRange, MachinesNotExamined) {
  ModelBuilder b = builder();
  // Limits 0 and 1 are far from the points 50 and 60 of curve c, so a machine that joined the two
  // would be reported twice. Each machine below lacks one link of that chain.
  b.add("GeneratingUnit", "u", {{"GeneratingUnit.minOperatingP", {lit("0")}}, {"GeneratingUnit.maxOperatingP", {lit("1")}}});
  b.add("SynchronousMachine", "no_unit", {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("c")}}});
  b.add("SynchronousMachine", "no_curve", {{"RotatingMachine.GeneratingUnit", {ref("u")}}});
  b.add("SynchronousMachine", "unit_missing",
        {{"RotatingMachine.GeneratingUnit", {ref("gone")}}, {"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("c")}}});
  // The curve reference is present but no point belongs to "empty", so there is no range to
  // compare with the limits.
  b.add("SynchronousMachine", "no_points",
        {{"RotatingMachine.GeneratingUnit", {ref("u")}}, {"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("empty")}}});
  add_points(b, "c", {"50", "60"});
  EXPECT_TRUE(of_rule(check_equipment_rules(b.take()), "eq452:CurveData.xvalue-value").empty());
}

// --- Distinct P values per curve ------------------------------------------------------------

TEST(CurveXUnique, CasesOfXValues) {
  // One message is enough, because a curve gets at most one finding however many values repeat.
  struct Case {
    std::vector<const char*> xs;
    const char* message;  // null: no finding
  };
  // Values are compared by a rounded key, not by the exact double: 1.0000000001 and 1.0000000004
  // share a key, while 1 and 1.00000001 do not. The message names the value at which the first
  // repeat is noticed, so the first case prints the second number, and 1, 2, 1, 2 prints 1
  // although 2 repeats as well. Negative and positive zero count as the same value.
  const Case cases[] = {
      {{"1.0000000001", "1.0000000004"}, "CurveData.xvalue (1.0000000004) for ReactiveCapabilityCurve is not unique."},
      {{"5", "5", "5"}, "CurveData.xvalue (5) for ReactiveCapabilityCurve is not unique."},
      {{"1", "2", "1", "2"}, "CurveData.xvalue (1) for ReactiveCapabilityCurve is not unique."},
      {{"1", "1.00000001"}, nullptr},
      {{"-0", "0"}, "CurveData.xvalue (0) for ReactiveCapabilityCurve is not unique."},
      // NaN converts to key 0; values past the 64-bit range share the bound.
      {{"0", "NaN"}, "CurveData.xvalue (NaN) for ReactiveCapabilityCurve is not unique."},
      {{"1e30", "2e30"},
       "CurveData.xvalue (2000000000000000000000000000000) for ReactiveCapabilityCurve is not unique."},
      {{"-100", "0", "100"}, nullptr},
      {{"7"}, nullptr},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* x : c.xs) trace += std::string(x) + ",";
    SCOPED_TRACE(trace);
    ModelBuilder b = builder();
    b.add("ReactiveCapabilityCurve", "c");
    add_points(b, "#c", c.xs);
    const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:ReactiveCapabilityCurve-xvalue");
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    // Exactly one finding, also for 5, 5, 5, where the value repeats twice.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"c", "eq452:ReactiveCapabilityCurve-xvalue", "ReactiveCapabilityCurve", "rdf:type",
                                 c.message, "sh:Violation", "C:452:EQ:ReactiveCapabiltyCurve.CurveData:xvalue", ""}));
  }
}

// A point whose id stands twice in its class's list: its value must not
// repeat itself and read as "not unique".
TEST(CurveXUnique, PointListedTwiceCountsOnce) {
  ModelBuilder b = builder();
  b.add("ReactiveCapabilityCurve", "c");
  add_points(b, "c", {"1", "2"});
  // The id is the one add_points gives to the first point, whose value is 1. Read through both
  // listings, the values would be 1, 2 and 1 again.
  b.list_again("c_p0");
  EXPECT_TRUE(of_rule(check_equipment_rules(b.take()), "eq452:ReactiveCapabilityCurve-xvalue").empty());
}

// --- Points on the right side of P = 0 for the machine's type -------------------------------

constexpr const char* condenser_text = "SynchronousMachine of type condenser should not have a ReactiveCapabilityCurve.";

// The machine's type decides which condition its curve must meet, so the same points can pass for
// one type and be reported for another.
TEST(CurveCountP, CasesOfKindsAndPoints) {
  struct Case {
    const char* type;
    std::vector<const char*> xs;
    const char* message;  // null: no finding
  };
  // A generator needs two points and a lowest P of at least 0: -10 and 100 are enough points, but
  // the lowest is -10. A motor is the mirror image, with a highest P of at most 0. A
  // generator-or-motor needs three points on both sides of 0, so -50, 50 fails on the count and
  // 10, 20, 30 on the range. A condenser is reported as soon as its curve has an x-value. The last
  // three types differ from a known one by case, a trailing blank or a prefix, so their point at
  // -10 is not judged.
  const Case cases[] = {
      {"SynchronousMachineKind.condenser", {"5"}, condenser_text},
      {"SynchronousMachineKind.condenser", {"0", "-5", "5"}, condenser_text},
      {"SynchronousMachineKind.condenser", {}, nullptr},  // no x-value list
      {"SynchronousMachineKind.generator", {"0", "100"}, nullptr},
      {"SynchronousMachineKind.generator", {"100"},
       "A generator's ReactiveCapabilityCurve needs at least 2 points, none with negative P (1 points, lowest P 100)."},
      {"SynchronousMachineKind.generator", {"-10", "100"},
       "A generator's ReactiveCapabilityCurve needs at least 2 points, none with negative P (2 points, lowest P -10)."},
      {"SynchronousMachineKind.generator", {"NaN", "NaN"},
       nullptr},  // NaN counts in n and leaves minX at +inf
      {"SynchronousMachineKind.generatorOrCondenser", {"0", "50"}, nullptr},
      {"generator", {"1", "2"}, nullptr},
      {"SynchronousMachineKind.motor", {"-100", "0"}, nullptr},
      {"SynchronousMachineKind.motor", {"-100", "5"},
       "A motor's ReactiveCapabilityCurve needs at least 2 points, none with positive P (2 points, highest P 5)."},
      {"SynchronousMachineKind.motorOrCondenser", {"-1"},
       "A motor's ReactiveCapabilityCurve needs at least 2 points, none with positive P (1 points, highest P -1)."},
      {"SynchronousMachineKind.generatorOrMotor", {"-50", "0", "50"}, nullptr},
      {"SynchronousMachineKind.generatorOrMotor", {"-50", "50"},
       "A generator-or-motor's ReactiveCapabilityCurve needs at least 3 points spanning P = 0 (2 points, P from -50 "
       "to 50)."},
      {"SynchronousMachineKind.generatorOrMotor", {"10", "20", "30"},
       "A generator-or-motor's ReactiveCapabilityCurve needs at least 3 points spanning P = 0 (3 points, P from 10 "
       "to 30)."},
      {"SynchronousMachineKind.generatorOrCondenserOrMotor", {"-1", "0", "1"}, nullptr},
      {"SynchronousMachineKind.Generator", {"-10"}, nullptr},  // compared exactly
      {"SynchronousMachineKind.generator ", {"-10"}, nullptr},
      {"xgenerator", {"-10"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.xs.size()));
    ModelBuilder b = builder();
    b.add("ReactiveCapabilityCurve", "c");
    // The type reaches the curve only through this machine; the curve itself carries no hint of
    // it.
    b.add("SynchronousMachine", "sm",
          {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("c")}}, {"SynchronousMachine.type", {ref(c.type)}}});
    add_points(b, "c", c.xs);
    const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:ReactiveCapabilityCurve-reactiveCountP");
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    // The focus is the curve, not the machine, although the type that caused the finding is a
    // property of the machine.
    EXPECT_EQ(found[0], (FindingTexts{"c", "eq452:ReactiveCapabilityCurve-reactiveCountP", "ReactiveCapabilityCurve",
                                 "rdf:type", c.message, "sh:Violation", "C:452:EQ:CurveData.Curve:reactiveCountP", ""}));
  }
}

// Both machines use the same curve, but a curve is judged by one type only, that of the last
// machine. As a condenser's curve it would be reported for having points; as a generator's, 0 and
// 10 satisfy the rule.
TEST(CurveCountP, LastMachineJudgesAndUnusedCurvesPass) {
  ModelBuilder b = builder();
  b.add("ReactiveCapabilityCurve", "shared").add("ReactiveCapabilityCurve", "unused");
  b.add("SynchronousMachine", "m1",
        {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("shared")}},
         {"SynchronousMachine.type", {ref("SynchronousMachineKind.condenser")}}});
  b.add("SynchronousMachine", "m2",
        {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("#shared")}},
         {"SynchronousMachine.type", {ref("SynchronousMachineKind.generator")}}});
  add_points(b, "shared", {"0", "10"});
  // One point at -1 would break the generator rule on both count and sign, yet no machine refers
  // to this curve, so there is no type to judge it by.
  add_points(b, "unused", {"-1"});
  EXPECT_TRUE(of_rule(check_equipment_rules(b.take()), "eq452:ReactiveCapabilityCurve-reactiveCountP").empty());
}

// A point listed twice would count twice in n and hide a one-point curve.
TEST(CurveCountP, PointListedTwiceCountsOnce) {
  ModelBuilder b = builder();
  b.add("ReactiveCapabilityCurve", "c");
  b.add("SynchronousMachine", "sm",
        {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("c")}},
         {"SynchronousMachine.type", {ref("SynchronousMachineKind.generator")}}});
  add_points(b, "c", {"10"});
  // Read twice, the point at 10 would give n = 2 with a lowest P of 10, which meets both generator
  // conditions, and the finding expected below would vanish.
  b.list_again("c_p0");
  const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:ReactiveCapabilityCurve-reactiveCountP");
  EXPECT_EQ(messages(found),
            std::vector<std::string>{"A generator's ReactiveCapabilityCurve needs at least 2 points, none with "
                                     "negative P (1 points, lowest P 10)."});
}

// --- Units of the curve -------------------------------------------------------------------------

TEST(CurveUnits, CasesOfUnits) {
  struct Case {
    const char* x;  // null: absent
    const char* y1;
    const char* y2;
    bool due;
  };
  // The x unit passes as W or MW, the y units only as VAr. The comparison is by exact case, so
  // "var" is reported. One absent unit is enough to leave the curve alone, even if the others are
  // wrong, as the last three cases show.
  const Case cases[] = {
      {"UnitSymbol.W", "UnitSymbol.VAr", "UnitSymbol.VAr", false},
      {"UnitSymbol.MW", "UnitSymbol.VAr", "UnitSymbol.VAr", false},
      {"UnitSymbol.W", "UnitSymbol.Mvar", "UnitSymbol.VAr", true},
      {"UnitSymbol.A", "UnitSymbol.VAr", "UnitSymbol.VAr", true},
      {"UnitSymbol.W", "UnitSymbol.VAr", "UnitSymbol.var", true},
      {nullptr, "UnitSymbol.Mvar", "UnitSymbol.Mvar", false},
      {"UnitSymbol.A", nullptr, "UnitSymbol.VAr", false},
      {"UnitSymbol.A", "UnitSymbol.VAr", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x ? c.x : "-") + " " + (c.y1 ? c.y1 : "-") + " " + (c.y2 ? c.y2 : "-"));
    ModelBuilder b = builder();
    std::vector<Prop> units;
    if (c.x != nullptr) units.push_back({"Curve.xUnit", {ref(c.x)}});
    if (c.y1 != nullptr) units.push_back({"Curve.y1Unit", {ref(c.y1)}});
    if (c.y2 != nullptr) units.push_back({"Curve.y2Unit", {ref(c.y2)}});
    b.add("ReactiveCapabilityCurve", "c", units);
    // The rule looks only at curves that a machine refers to, so without this machine the expected
    // findings could not appear.
    b.add("SynchronousMachine", "sm", {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("#c")}}});
    const Findings found = of_rule(check_equipment_rules(b.take()), "eq600:ReactiveCapabilityCurve-units");
    // Leaving here also protects the text built below: c.x may be null in cases without a finding,
    // and a string must not be built from a null pointer. Each due case has all three units.
    if (!c.due) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"c", "eq600:ReactiveCapabilityCurve-units", "ReactiveCapabilityCurve", "rdf:type",
                                 "Incorrect units for ReactiveCapabilityCurve (x: " + std::string(c.x) +
                                     ", y1: " + c.y1 + ", y2: " + c.y2 + "). Expected x: W, y1: VAr, y2: VAr.",
                                 "sh:Violation", "C:600:EQ:ReactiveCapabilityCurve:units", ""}));
  }
}

// The two curves are equally wrong, so the only difference is use: "unused" stays out because no
// machine refers to it, and "used" is reported once although two machines do.
TEST(CurveUnits, OnlyCurvesOfMachinesOnceEach) {
  ModelBuilder b = builder();
  const std::vector<Prop> wrong = {{"Curve.xUnit", {ref("UnitSymbol.A")}},
                                   {"Curve.y1Unit", {ref("UnitSymbol.A")}},
                                   {"Curve.y2Unit", {ref("UnitSymbol.A")}}};
  b.add("ReactiveCapabilityCurve", "used", wrong).add("ReactiveCapabilityCurve", "unused", wrong);
  b.add("SynchronousMachine", "m1", {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("used")}}});
  b.add("SynchronousMachine", "m2", {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("used")}}});
  const Findings found = of_rule(check_equipment_rules(b.take()), "eq600:ReactiveCapabilityCurve-units");
  EXPECT_EQ(foci_in_order(found), std::vector<std::string>{"used"});
}

}  // namespace
}  // namespace wren::validation
