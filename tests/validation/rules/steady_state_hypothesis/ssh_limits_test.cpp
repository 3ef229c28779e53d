// The interchange, regulation, machine and injection limit, operating mode,
// capability curve and slack rules of the not-solved SSH family.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/steady_state_hypothesis/ssh.h"
#include "validation/rules/steady_state_hypothesis/ssh_not_solved_mas.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::keyed;
using testing::lit;
using testing::maybe_lit;
using testing::messages;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;

using Lines = std::vector<std::string>;

// --- Net interchange ------------------------------------------------------------------

// An interchange area "ca" whose tie flows reach injections with the given p
// through boundary-point terminals.
void add_boundary_injection(ModelBuilder& b, const std::string& n, const char* p) {
  // The suffix n keeps the ids of several chains in one model apart. References are written both
  // bare ("cn0") and with a leading # ("#ei0"), so a sum comes out right only if both forms lead
  // to the same object. A null p gives an injection without the property.
  const std::string cn = "cn" + n, ei_ref = "#ei" + n, t = "t" + n;
  std::vector<Prop> injection;
  maybe_lit(injection, "EquivalentInjection.p", p);
  b.add("EquivalentInjection", "ei" + n, injection);
  b.add("Terminal", "t" + n,
        {{"Terminal.ConnectivityNode", {testing::ref(cn)}}, {"Terminal.ConductingEquipment", {testing::ref(ei_ref)}}});
  // This object is what makes the node a boundary node; without it the injection would not enter
  // the sum.
  b.add("BoundaryPoint", "bp" + n, {{"BoundaryPoint.ConnectivityNode", {testing::ref(cn)}}});
  b.add("TieFlow", "tf" + n, {{"TieFlow.ControlArea", {ref("#ca")}}, {"TieFlow.Terminal", {testing::ref(t)}}});
}

// Both numbers are pasted in as text, so sum has to be spelled just as the rule prints it, for
// example "99.9" for 60 + 39.9.
std::string interchange_message(const char* ni, const char* sum) {
  return "The sum of the EquivalentInjections which are connected to the BoundaryPoint-s differs from the "
         "ControlArea.netInterchange. ControlArea.netInterchange= " +
         std::string(ni) + ". Sum of the EquivalentInjections= " + sum + ".";
}

TEST(NetInterchange, SumAgainstNetInterchange) {
  // Each entry of ps becomes one injection with its own terminal, boundary point and tie flow; a
  // null entry becomes an injection without p.
  struct Case {
    const char* type;
    const char* ni;
    std::vector<const char*> ps;
    const char* sum;  // shown in the finding; null: no finding
  };
  // The allowed difference grows with the size of the values: 99.99995 against 100 is off by
  // 0.00005 and passes, while 0.000002 against 0 fires. With no usable p at all there is no sum to
  // compare, so 500 against a missing p and "abc" stays quiet instead of reporting a sum of 0. The
  // area type has to match as written: a leading # on it, unlike one on an object id, turns the
  // check off.
  const Case cases[] = {
      {"ControlAreaTypeKind.Interchange", "100", {"60", "40"}, nullptr},
      {"ControlAreaTypeKind.Interchange", "100", {"60", "39.9"}, "99.9"},
      {"ControlAreaTypeKind.Interchange", "100", {"99.99995"}, nullptr},
      {"ControlAreaTypeKind.Interchange", "100", {"99.999"}, "99.999"},
      {"ControlAreaTypeKind.Interchange", "0", {"0.0000005"}, nullptr},
      {"ControlAreaTypeKind.Interchange", "0", {"0.000002"}, "0.000002"},
      {"ControlAreaTypeKind.Interchange", "500", {nullptr, "abc"}, nullptr},
      {"ControlAreaTypeKind.Interchange", "nan", {"1"}, nullptr},
      {"ControlAreaTypeKind.Forecast", "100", {"1"}, nullptr},
      {"#ControlAreaTypeKind.Interchange", "100", {"1"}, nullptr},
      {"ControlAreaTypeKind.Interchange", nullptr, {"1"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + (c.ni ? c.ni : "-") + " " + std::to_string(c.ps.size()));
    ModelBuilder b = builder();
    std::vector<Prop> area = {{"ControlArea.type", {ref(c.type)}}};
    maybe_lit(area, "ControlArea.netInterchange", c.ni);
    b.add("ControlArea", "ca", area);
    // The index serves as the id suffix, giving ei0, ei1 and so on.
    for (std::size_t i = 0; i < c.ps.size(); ++i) add_boundary_injection(b, std::to_string(i), c.ps[i]);
    const model::ModelIndex m = b.take();
    const Findings out = check_net_interchange(m);
    if (c.sum == nullptr) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (FindingTexts{"ca", "sshn301:ControlArea-netInterchangeCalculation", "ControlArea",
                               "ControlArea.netInterchange", interchange_message(c.ni, c.sum), "sh:Violation",
                               "C:301:SSH:ControlArea:netInterchangeCalculation", ""}));
  }
}

TEST(NetInterchange, UnreachableTerminalsAndDoubleCounts) {
  ModelBuilder b = builder();
  b.add("ControlArea", "ca",
        {{"ControlArea.type", {ref("ControlAreaTypeKind.Interchange")}}, {"ControlArea.netInterchange", {lit("100")}}});
  // This is the one injection that should count, so the sum must be 30.
  add_boundary_injection(b, "0", "30");
  // A terminal away from any boundary point, a line at a boundary point, and
  // a tie flow naming a terminal that is not in the set: all skipped.
  b.add("EquivalentInjection", "away", {{"EquivalentInjection.p", {lit("1000")}}});
  // The node "inner" has no BoundaryPoint, which is the sole reason the 1000 of "away" stays out.
  b.add("Terminal", "ta",
        {{"Terminal.ConnectivityNode", {ref("inner")}}, {"Terminal.ConductingEquipment", {ref("away")}}});
  b.add("TieFlow", "tfa", {{"TieFlow.ControlArea", {ref("ca")}}, {"TieFlow.Terminal", {ref("ta")}}});
  // The line carries an EquivalentInjection.p on purpose: it must be left out because of its
  // class, not because the value is missing.
  b.add("ACLineSegment", "line", {{"EquivalentInjection.p", {lit("1000")}}});
  b.add("Terminal", "tl",
        {{"Terminal.ConnectivityNode", {ref("cn0")}}, {"Terminal.ConductingEquipment", {ref("line")}}});
  b.add("TieFlow", "tfl", {{"TieFlow.ControlArea", {ref("ca")}}, {"TieFlow.Terminal", {ref("tl")}}});
  b.add("TieFlow", "tfx", {{"TieFlow.ControlArea", {ref("ca")}}, {"TieFlow.Terminal", {ref("missing")}}});
  {
    const model::ModelIndex m = b.take();
    // If either 1000 leaked in, the message would show 1030 or 2030 instead of 30.
    EXPECT_EQ(messages(check_net_interchange(m)), (Lines{interchange_message("100", "30")}));
  }

  // Two distinct tie flows on one terminal count its injection twice.
  ModelBuilder twice = builder();
  // The area expects 60, which is 30 + 30. Merging the flows by terminal would give 30 and a
  // finding.
  twice.add(
      "ControlArea", "ca",
      {{"ControlArea.type", {ref("ControlAreaTypeKind.Interchange")}}, {"ControlArea.netInterchange", {lit("60")}}});
  add_boundary_injection(twice, "0", "30");
  // The new id makes this a separate tie flow, though it shares terminal t0 with tf0.
  twice.add("TieFlow", "tf-again", {{"TieFlow.ControlArea", {ref("ca")}}, {"TieFlow.Terminal", {ref("t0")}}});
  const model::ModelIndex m = twice.take();
  EXPECT_TRUE(check_net_interchange(m).empty());
}

// Regression: a tie flow described twice in one file is listed twice; its
// injection must be counted once, or a balanced area is reported.
TEST(NetInterchange, TieFlowListedTwiceCountsOnce) {
  ModelBuilder b = builder();
  b.add("ControlArea", "ca",
        {{"ControlArea.type", {ref("ControlAreaTypeKind.Interchange")}}, {"ControlArea.netInterchange", {lit("30")}}});
  add_boundary_injection(b, "0", "30");
  // Lists the same object a second time under its own id, unlike "tf-again" above, which is an
  // object of its own.
  b.list_again("tf0");
  const model::ModelIndex m = b.take();
  // The lookup uses the bare id "ca" although the flow refers to "#ca", so the map is keyed by the
  // id without its #. Checking the size here shows that the repeat is dropped while the terminals
  // are collected, before any p is added up.
  EXPECT_EQ(tie_flow_terminals(m).find("ca")->size(), 1u);
  EXPECT_TRUE(check_net_interchange(m).empty());
}

// --- Equivalent-injection regulation ------------------------------------------------------

TEST(EquivalentInjectionRegulation, CapabilityAgainstStatusAndTarget) {
  const std::string required =
      "EquivalentInjection.regulationStatus and regulationTarget are required when regulationCapability is true.";
  const std::string unexpected =
      "EquivalentInjection.regulationStatus and regulationTarget should not be exchanged when regulationCapability "
      "is false.";
  // status and target say whether the property is present on the injection, not what value it has.
  struct Case {
    const char* capability;
    bool status;
    bool target;
    std::string message;  // empty: no finding
  };
  // Capability true needs both properties, so one of them alone fires; a capability that is not
  // true fires as soon as either is present. Blanks around "true" are ignored, but "True" and "1"
  // are not read as true and fall on the false side. With no capability given, nothing is checked.
  const Case cases[] = {
      {"true", true, false, required},   {"true", false, false, required},   {"true", true, true, ""},
      {" true ", true, true, ""},        {"false", false, true, unexpected}, {"false", false, false, ""},
      {"True", true, false, unexpected}, {"1", true, true, unexpected},      {nullptr, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.capability ? c.capability : "-") + std::to_string(c.status) + std::to_string(c.target));
    std::vector<Prop> props;
    maybe_lit(props, "EquivalentInjection.regulationCapability", c.capability);
    // "maybe" and "abc" are not valid values for these properties; using them shows that the rule
    // looks at presence and does not parse them.
    if (c.status) props.push_back({"EquivalentInjection.regulationStatus", {lit("maybe")}});
    if (c.target) props.push_back({"EquivalentInjection.regulationTarget", {lit("abc")}});
    ModelBuilder b = builder();
    b.add("EquivalentInjection", "ei", props);
    const model::ModelIndex m = b.take();
    const Findings out = check_equivalent_injection_regulation(m);
    if (c.message.empty()) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0],
              (FindingTexts{"ei", "sshn456:EquivalentInjection-regulation", "EquivalentInjection", "regulationStatus",
                       c.message, "sh:Violation", "C:456:SSH:EquivalentInjection:regulation", ""}));
  }
}

// --- Rotating machines -----------------------------------------------------------------------

TEST(RotatingMachineLimits, ActivePowerAgainstUnit) {
  // A null in_service, p, min or max leaves that property off its object. A null message means
  // that no finding is expected.
  struct Case {
    const char* in_service;
    const char* p;
    const char* min;
    const char* max;
    const char* unit;  // the machine's reference
    const char* message;
  };
  // The sign of p is turned before comparing: -120 becomes 120 and is above 100, while -100
  // becomes 100 and still passes on the bound. A p of 0 is printed as 0, not -0. Only the exact
  // text "true" puts a machine in service here; "True" or no value skips it. An unknown unit, a
  // missing limit or a p of nan also ends the check without a finding.
  const Case cases[] = {
      {"true", "-120", "0", "100", "gu",
       "Negated active power (120) is outside of the range [Min:0, Max:100] of associated GeneratingUnit."},
      {"true", "-100", "0", "100", "gu", nullptr},
      {"true", "0", "10", "100", "#gu",
       "Negated active power (0) is outside of the range [Min:10, Max:100] of associated GeneratingUnit."},
      {"true", "-0", "-0", "-0", "gu", nullptr},
      {"false", "-120", "0", "100", "gu", nullptr},
      {"True", "-120", "0", "100", "gu", nullptr},
      {nullptr, "-120", "0", "100", "gu", nullptr},
      {"true", "-120", "0", "100", "nowhere", nullptr},
      {"true", "-120", "0", nullptr, "gu", nullptr},
      {"true", "nan", "0", "100", "gu", nullptr},
  };
  // Both machine classes go through the whole table, and the finding must name the class of the
  // machine itself.
  for (const std::string_view cls : {"SynchronousMachine", "AsynchronousMachine"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(cls) + " " + (c.in_service ? c.in_service : "-") + " " + c.p + " " + c.unit);
      std::vector<Prop> machine = {{"RotatingMachine.GeneratingUnit", {ref(c.unit)}}};
      maybe_lit(machine, "Equipment.inService", c.in_service);
      maybe_lit(machine, "RotatingMachine.p", c.p);
      std::vector<Prop> unit;
      maybe_lit(unit, "GeneratingUnit.minOperatingP", c.min);
      maybe_lit(unit, "GeneratingUnit.maxOperatingP", c.max);
      ModelBuilder b = builder();
      // The unit is of a more specific class than GeneratingUnit, yet its limits are stored under
      // GeneratingUnit names and must still be found through the reference.
      b.add(cls, "m", machine).add("HydroGeneratingUnit", "gu", unit);
      const model::ModelIndex m = b.take();
      const Findings out = check_rotating_machine_p_limits(m);
      if (c.message == nullptr) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0], (FindingTexts{"m", "sshn456:RotatingMachine.p-limits", std::string(cls), "RotatingMachine.p",
                                 c.message, "sh:Violation", "C:456:SSH:RotatingMachine.p:limits", ""}));
    }
  }
}

TEST(RotatingMachineLimits, SynchronousBeforeAsynchronousAndReactivePower) {
  ModelBuilder b = builder();
  // Turned around, -200 is 200, far above the maximum of 1, so each machine built from this list
  // breaks the active power limit.
  const std::vector<Prop> over = {{"Equipment.inService", {lit("true")}},
                                  {"RotatingMachine.p", {lit("-200")}},
                                  {"RotatingMachine.GeneratingUnit", {ref("gu")}}};
  // The asynchronous machine is added first but expected second: the findings go by class,
  // synchronous first, and not by the order of adding.
  b.add("AsynchronousMachine", "a", over).add("SynchronousMachine", "s", over);
  b.add("GeneratingUnit", "gu",
        {{"GeneratingUnit.minOperatingP", {lit("0")}}, {"GeneratingUnit.maxOperatingP", {lit("1")}}});
  // 50 becomes -50, below the minimum of -30. The machine has neither p nor a unit, so it adds
  // nothing to the active power findings.
  b.add("SynchronousMachine", "q",
        {{"Equipment.inService", {lit("true")}},
         {"RotatingMachine.q", {lit("50")}},
         {"SynchronousMachine.minQ", {lit("-30")}},
         {"SynchronousMachine.maxQ", {lit("30")}}});
  // Same values as "q", but the machine refers to a curve. The reference is enough to exempt it
  // from the fixed limits: no object "c" exists in this model.
  b.add("SynchronousMachine", "curve",
        {{"Equipment.inService", {lit("true")}},
         {"RotatingMachine.q", {lit("50")}},
         {"SynchronousMachine.minQ", {lit("-30")}},
         {"SynchronousMachine.maxQ", {lit("30")}},
         {"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("c")}}});
  // With the minimum above the maximum no value can fit. The bounds are not swapped, so 0 is
  // reported as being below 5.
  b.add("SynchronousMachine", "inverted",
        {{"Equipment.inService", {lit("true")}},
         {"RotatingMachine.q", {lit("0")}},
         {"SynchronousMachine.minQ", {lit("5")}},
         {"SynchronousMachine.maxQ", {lit("-5")}}});
  const model::ModelIndex m = b.take();
  EXPECT_EQ(keyed(check_rotating_machine_p_limits(m)),
            (Lines{"s sshn456:RotatingMachine.p-limits", "a sshn456:RotatingMachine.p-limits"}));
  const Findings q = check_rotating_machine_q_limits(m);
  // Two findings mean that "curve" was left out, along with "s", which has no reactive values.
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0], (FindingTexts{"q", "sshn456:RotatingMachine.q-limits", "SynchronousMachine", "RotatingMachine.q",
                           "Negated reactive power (-50) is outside of the range [Min:-30, Max:30] (no "
                           "ReactiveCapabilityCurve).",
                           "sh:Violation", "C:456:SSH:RotatingMachine.q:limits", ""}));
  EXPECT_EQ(q[1].focus, "inverted");
}

// --- Operating mode ------------------------------------------------------------------------------

TEST(OperatingMode, EndingsDecide) {
  struct Case {
    const char* mode;
    const char* kind;
    bool fires;
  };
  // The part after the dot decides, and case counts. A combined kind admits each of its parts:
  // generatorOrCondenser accepts generator but not motor. A mode that is not recognised, such as
  // "moTor" or "idle", is skipped, whereas an odd kind is not: mode motor against kind "Motor"
  // fires. The bare word "generator" on both sides gives no finding either.
  const Case cases[] = {
      {"SynchronousMachineOperatingMode.motor", "SynchronousMachineKind.generator", true},
      {"SynchronousMachineOperatingMode.generator", "SynchronousMachineKind.generatorOrCondenserOrMotor", false},
      {"SynchronousMachineOperatingMode.generator", "SynchronousMachineKind.generatorOrMotor", false},
      {"SynchronousMachineOperatingMode.generator", "SynchronousMachineKind.generatorOrCondenser", false},
      {"SynchronousMachineOperatingMode.generator", "SynchronousMachineKind.motorOrCondenser", true},
      {"SynchronousMachineOperatingMode.generator", "SynchronousMachineKind.condenser", true},
      {"SynchronousMachineOperatingMode.condenser", "SynchronousMachineKind.motorOrCondenser", false},
      {"SynchronousMachineOperatingMode.motor", "SynchronousMachineKind.generatorOrCondenser", true},
      {"SynchronousMachineOperatingMode.moTor", "SynchronousMachineKind.generator", false},
      {"SynchronousMachineOperatingMode.motor", "SynchronousMachineKind.Motor", true},
      {"generator", "generator", false},
      {"SynchronousMachineOperatingMode.idle", "SynchronousMachineKind.generator", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.kind);
    ModelBuilder b = builder();
    b.add("SynchronousMachine", "sm",
          {{"SynchronousMachine.operatingMode", {ref(c.mode)}}, {"SynchronousMachine.type", {ref(c.kind)}}});
    const model::ModelIndex m = b.take();
    const Findings out = check_operating_mode_match(m);
    if (!c.fires) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (FindingTexts{"sm", "sshn456:SynchronousMachine.operatingMode-matchType", "SynchronousMachine",
                               "SynchronousMachine.operatingMode",
                               "SynchronousMachine.operatingMode (" + std::string(c.mode) +
                                   ") is not consistent with SynchronousMachine.type (" + c.kind + ").",
                               "sh:Violation", "C:456:SSH:SynchronousMachine.operatingMode:matchType", ""}));
  }
  // Motor against generator would fire if both were references. A literal mode, or a machine
  // without a type, leaves nothing to compare.
  ModelBuilder b = builder();
  b.add("SynchronousMachine", "literal",
        {{"SynchronousMachine.operatingMode", {lit("SynchronousMachineOperatingMode.motor")}},
         {"SynchronousMachine.type", {ref("SynchronousMachineKind.generator")}}});
  b.add("SynchronousMachine", "no-kind",
        {{"SynchronousMachine.operatingMode", {ref("SynchronousMachineOperatingMode.motor")}}});
  const model::ModelIndex m = b.take();
  EXPECT_TRUE(check_operating_mode_match(m).empty());
}

// --- Injection limits ----------------------------------------------------------------------------------

TEST(InjectionLimits, TwinsAgainstTheirOwnLimits) {
  // The values are text so that the table can hold signs, blanks, non-numbers and infinities just
  // as a model would.
  struct Case {
    const char* p;
    const char* min;
    const char* max;
    const char* shown;  // the "(n) ... [Min:.., Max:..]" part; null: no finding
  };
  // The turned value is compared with both ends included: -1 and -5 become 1 and 5 and pass, -6
  // becomes 6 and fires. A value of "0" or "-0" is shown as 0, while a limit of "-0" keeps its
  // sign in the message. "1,5" is no number: read as 1 or 1.5 it would turn negative and fire, so
  // silence proves it is skipped. NaN in the value or a limit also skips the check, but infinite
  // limits take part, and reversed limits such as 5 and 1 report any number.
  const Case cases[] = {
      {"0", "1", "5", "(0) is outside of the range [Min:1, Max:5]"},
      {"-0", "1", "5", "(0) is outside of the range [Min:1, Max:5]"},
      {"1", "-0", "5", "(-1) is outside of the range [Min:-0, Max:5]"},
      {"-1", "1", "5", nullptr},
      {"-5", "1", "5", nullptr},
      {" -5 ", "1", "5", nullptr},
      {"-6", "1", "5", "(6) is outside of the range [Min:1, Max:5]"},
      {"1,5", "1", "5", nullptr},
      {"-6", nullptr, "5", nullptr},
      {"NaN", "1", "5", nullptr},
      {"-3", "NaN", "5", nullptr},
      {"-1e300", "1", "inf", nullptr},
      {"1e300", "-inf", "5", nullptr},
      {"-3", "inf", "inf", "(3) is outside of the range [Min:inf, Max:inf]"},
      {"-3", "5", "1", "(3) is outside of the range [Min:5, Max:1]"},
  };
  // The two injection classes follow the same rule under different property names, so one table
  // serves both. The function pointer selects the check that goes with the class.
  struct Twin {
    std::string_view cls;
    Findings (*check)(const model::ModelIndex&);
    std::string_view names[6];  // p, minP, maxP, q, minQ, maxQ
  };
  const Twin twins[] = {
      {"ExternalNetworkInjection",
       &check_injection_limits,
       {"ExternalNetworkInjection.p", "ExternalNetworkInjection.minP", "ExternalNetworkInjection.maxP",
        "ExternalNetworkInjection.q", "ExternalNetworkInjection.minQ", "ExternalNetworkInjection.maxQ"}},
      {"EquivalentInjection",
       &check_equivalent_injection_limits,
       {"EquivalentInjection.p", "EquivalentInjection.minP", "EquivalentInjection.maxP", "EquivalentInjection.q",
        "EquivalentInjection.minQ", "EquivalentInjection.maxQ"}},
  };
  for (const Twin& t : twins) {
    const std::string cls(t.cls);
    for (const Case& c : cases) {
      SCOPED_TRACE(cls + " " + c.p + " " + (c.min ? c.min : "-") + " " + (c.max ? c.max : "-"));
      // The same values on q: the two findings of an object, p first.
      std::vector<Prop> props;
      // names holds two groups of three: i = 0 fills p, minP and maxP, and i = 3 fills q, minQ and
      // maxQ with the same texts.
      for (int i = 0; i < 6; i += 3) {
        maybe_lit(props, t.names[i], c.p);
        maybe_lit(props, t.names[i + 1], c.min);
        maybe_lit(props, t.names[i + 2], c.max);
      }
      ModelBuilder b = builder();
      b.add(t.cls, "inj", props);
      const model::ModelIndex m = b.take();
      const Findings out = t.check(m);
      if (c.shown == nullptr) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      ASSERT_EQ(out.size(), 2u);
      // The path here is the short "p", not the full property name that the rotating machine
      // findings carry.
      EXPECT_EQ(out[0], (FindingTexts{"inj", "sshn456:" + cls + ".p-limits", cls, "p",
                                 "Negated active power " + std::string(c.shown) + ".", "sh:Violation",
                                 "C:456:SSH:" + cls + ".p:limits", ""}));
      EXPECT_EQ(out[1], (FindingTexts{"inj", "sshn456:" + cls + ".q-limits", cls, "q",
                                 "Negated reactive power " + std::string(c.shown) + ".", "sh:Violation",
                                 "C:456:SSH:" + cls + ".q:limits", ""}));
    }
  }
}

// --- Capability curves ---------------------------------------------------------------------------------

TEST(CapabilityCurve, RangesOfTheCurve) {
  // Null leaves the coordinate off the CurveData object.
  struct Point {
    const char* x;
    const char* y1;
    const char* y2;
  };
  // expected holds the messages in order, active power before reactive power; an empty list means
  // no finding.
  struct Case {
    const char* name;
    const char* p;
    const char* q;
    std::vector<Point> points;
    Lines expected;
  };
  // The x-range runs from -100 to 200. The y-range takes the lowest y1, -80, and the highest y2,
  // 90, even though they might come from different points.
  const std::vector<Point> example = {{"-100", "-50", "60"}, {"200", "-80", "90"}};
  // In the first case -250 becomes 250, above 200, and 100 becomes -100, below -80. Points whose x
  // is NaN never narrow the range, so it stays at its starting [inf, -inf] and any number is
  // outside it. In that case no point has a y1, so there is no reactive finding. The y band is not
  // read at the machine's own x: -5 is outside the band of the point at x = 0, but inside the
  // overall [-90, 10]. A curve without points is not checked.
  const Case cases[] = {
      {"the example",
       "-250",
       "100",
       example,
       {"Negated active power (250) is outside of curve x-range [-100, 200].",
        "Negated reactive power (-100) is outside of curve y-range [-80, 90]."}},
      {"on the ends", "100", "-90", example, {}},
      {"zero p",
       "0",
       nullptr,
       {{"1", nullptr, nullptr}, {"5", nullptr, nullptr}},
       {"Negated active power (0) is outside of curve x-range [1, 5]."}},
      {"all NaN",
       "-3",
       "0",
       {{"NaN", nullptr, "1"}, {"nan", nullptr, nullptr}},
       {"Negated active power (3) is outside of curve x-range [inf, -inf]."}},
      {"NaN p", "NaN", "NaN", example, {}},
      {"y band over all points", "0", "5", {{"0", "-90", "-80"}, {"100", "0", "10"}}, {}},
      {"no points", "-250", "100", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    std::vector<Prop> machine = {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("#curve")}}};
    maybe_lit(machine, "RotatingMachine.p", c.p);
    maybe_lit(machine, "RotatingMachine.q", c.q);
    b.add("SynchronousMachine", "sm", machine);
    int i = 0;
    for (const Point& p : c.points) {
      // Points alternate between "curve" and "##curve" while the machine uses "#curve". All must
      // land on one curve, or the x-range of the example would lose its 200.
      std::vector<Prop> data = {{"CurveData.Curve", {ref(i % 2 == 0 ? "curve" : "##curve")}}};
      maybe_lit(data, "CurveData.xvalue", p.x);
      maybe_lit(data, "CurveData.y1value", p.y1);
      maybe_lit(data, "CurveData.y2value", p.y2);
      b.add("CurveData", "cd" + std::to_string(i++), data);
    }
    const model::ModelIndex m = b.take();
    const Findings out = check_capability_curve_limits(m);
    EXPECT_EQ(messages(out), c.expected);
    for (const Finding& f : out) {
      // Both findings share one rule name; the shape and the path tell active from reactive power.
      EXPECT_EQ(f.rule_name(), "C:456:SSH:RotatingMachine:pAndQcapabilityCurve");
      EXPECT_EQ(f.focus_class, "SynchronousMachine");
    }
    // Shape and path are checked here just when both findings are present, which is so for the
    // first case.
    if (out.size() == 2) {
      EXPECT_EQ(out[0].shape(), "sshn456:RotatingMachine-pAndQcapabilityCurveP");
      EXPECT_EQ(out[0].path, "RotatingMachine.p");
      EXPECT_EQ(out[1].shape(), "sshn456:RotatingMachine-pAndQcapabilityCurveQ");
      EXPECT_EQ(out[1].path, "RotatingMachine.q");
    }
  }
}

TEST(CapabilityCurve, OnlySynchronousMachinesEachInOrder) {
  ModelBuilder b = builder();
  // Against the single point below, 50 is outside the x-range [0, 0] and -50 is outside the
  // y-range [0, 1], so a checked machine gives two findings.
  const std::vector<Prop> machine = {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("c")}},
                                     {"RotatingMachine.p", {lit("-50")}},
                                     {"RotatingMachine.q", {lit("50")}}};
  // s2 is added before s1 and stays first, so the findings follow the order of adding and not the
  // ids. The asynchronous machine has identical properties and must still be passed over.
  b.add("SynchronousMachine", "s2", machine)
      .add("AsynchronousMachine", "a", machine)
      .add("SynchronousMachine", "s1", machine);
  b.add("CurveData", "d",
        {{"CurveData.Curve", {ref("c")}},
         {"CurveData.xvalue", {lit("0")}},
         {"CurveData.y1value", {lit("0")}},
         {"CurveData.y2value", {lit("1")}}});
  const model::ModelIndex m = b.take();
  EXPECT_EQ(
      keyed(check_capability_curve_limits(m)),
      (Lines{"s2 sshn456:RotatingMachine-pAndQcapabilityCurveP", "s2 sshn456:RotatingMachine-pAndQcapabilityCurveQ",
             "s1 sshn456:RotatingMachine-pAndQcapabilityCurveP", "s1 sshn456:RotatingMachine-pAndQcapabilityCurveQ"}));
}

// --- Single active power slack ----------------------------------------------------------------------------

TEST(ActivePowerSlack, HighestHeldOnceAndNotZero) {
  // A null pf gives a unit without normalPF, which takes no part.
  struct Unit {
    const char* cls;
    const char* id;
    const char* pf;
  };
  // cls is the class of the unit named in focus, so it changes with the unit that is reported.
  struct Case {
    const char* name;
    std::vector<Unit> units;
    const char* focus;  // null: no finding
    const char* cls;
    const char* message;
  };
  // This text wins over the one about several holders: two units tied at 0 get this message.
  const char* zero = "The highest GeneratingUnit.normalPF is 0: no unit is the active power slack.";
  // Among tied units the finding names the id that sorts first as text, whatever the order of
  // adding: G10 comes before G2, but G1 before G10. Values tie as numbers, so "1" and " 1.0 " are
  // equal and shown as 1, and 0 ties with -0. A negative highest value held once is not reported.
  // If "0,5" were read as 0.5 it would be the highest and nothing would fire; the zero finding on
  // G2 shows that it is dropped.
  const Case cases[] = {
      {"none", {}, nullptr, nullptr, nullptr},
      {"none usable", {{"GeneratingUnit", "G1", "abc"}, {"GeneratingUnit", "G2", nullptr}}, nullptr, nullptr, nullptr},
      {"1 and 0.5", {{"GeneratingUnit", "G1", "1"}, {"ThermalGeneratingUnit", "G2", "0.5"}}, nullptr, nullptr, nullptr},
      {"0.7 twice",
       {{"GeneratingUnit", "G2", "0.7"}, {"GeneratingUnit", "G1", "0.7"}},
       "G1",
       "GeneratingUnit",
       "GeneratingUnit.normalPF 0.7 is the highest, and 2 units have it."},
      {"all zero",
       {{"GeneratingUnit", "G2", "0"}, {"HydroGeneratingUnit", "G10", "-0"}},
       "G10",
       "HydroGeneratingUnit",
       zero},
      {"single zero", {{"GeneratingUnit", "G3", "0"}}, "G3", "GeneratingUnit", zero},
      {"single negative", {{"GeneratingUnit", "G3", "-0.5"}}, nullptr, nullptr, nullptr},
      {"1 and 1.0",
       {{"WindGeneratingUnit", "W", "1"}, {"SolarGeneratingUnit", "S", " 1.0 "}},
       "S",
       "SolarGeneratingUnit",
       "GeneratingUnit.normalPF 1 is the highest, and 2 units have it."},
      {"NaN left out", {{"GeneratingUnit", "G1", "NaN"}, {"GeneratingUnit", "G2", "0.2"}}, nullptr, nullptr, nullptr},
      {"all NaN", {{"GeneratingUnit", "G1", "NaN"}, {"GeneratingUnit", "G2", "nan"}}, nullptr, nullptr, nullptr},
      {"inf twice",
       {{"GeneratingUnit", "G1", "inf"}, {"NuclearGeneratingUnit", "G0", "inf"}},
       "G0",
       "NuclearGeneratingUnit",
       "GeneratingUnit.normalPF inf is the highest, and 2 units have it."},
      {"0,5 takes no part",
       {{"GeneratingUnit", "G1", "0,5"}, {"GeneratingUnit", "G2", "0"}},
       "G2",
       "GeneratingUnit",
       zero},
      {"a prefix sorts first",
       {{"GeneratingUnit", "G10", "1"}, {"GeneratingUnit", "G1", "1"}},
       "G1",
       "GeneratingUnit",
       "GeneratingUnit.normalPF 1 is the highest, and 2 units have it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    for (const Unit& u : c.units) {
      std::vector<Prop> props;
      maybe_lit(props, "GeneratingUnit.normalPF", u.pf);
      b.add(u.cls, u.id, props);
    }
    const model::ModelIndex m = b.take();
    const Findings out = check_single_active_power_slack(m);
    if (c.focus == nullptr) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0],
              (FindingTexts{c.focus, "sshn456:GeneratingUnit-singleActivePowerSlack", c.cls, "GeneratingUnit.normalPF",
                       c.message, "sh:Violation", "C:456:SSH:NA:singleActivePowerSlack", ""}));
  }
}

// Regression: a unit described twice is listed twice but is one holder; alone
// at the highest value it is the slack and nothing is reported.
TEST(ActivePowerSlack, UnitListedTwiceIsOneHolder) {
  ModelBuilder b = builder();
  // G1 is the sole highest unit. Counting its second listing would make two holders of 1 and raise
  // a finding.
  b.add("ThermalGeneratingUnit", "G1", {{"GeneratingUnit.normalPF", {lit("1")}}});
  b.add("ThermalGeneratingUnit", "G2", {{"GeneratingUnit.normalPF", {lit("0.5")}}});
  b.list_again("G1");
  const model::ModelIndex m = b.take();
  EXPECT_TRUE(check_single_active_power_slack(m).empty());
  // The lookup is made for one unit by id, so it gives G2 its own 0.5 and not the highest value in
  // the model.
  const auto pf = unit_normal_pf(m, "G2");
  ASSERT_TRUE(pf);
  EXPECT_EQ(pf->id, "G2");
  // 0.5 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(pf->value, 0.5);
}

}  // namespace
}  // namespace wren::validation
