/*
 * Checks the rules for solved state variables on small built models: tap steps, shunt sections,
 * missing SvSwitch and SvPowerFlow objects, machine flows and node voltages. Some tests go through
 * check_state_variables_solved_mas_rules, which runs the family and so also shows that the other
 * rules stay silent on the model; others call one check or one shared lookup directly. lines()
 * flattens findings to text so that content and order are compared together. The order matters
 * throughout: some rules finish a whole pass before the next begins, while the two voltage rules
 * alternate per voltage.
 */
#include "validation/rules/state_variables/state_variables_solved_mas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::lit;
using testing::maybe_lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;

using Lines = std::vector<std::string>;

// "focus shape class | message" per finding, in order.
Lines lines(const Findings& findings) {
  // Rule name, path and severity are left out of the text, so a test that depends on them has to
  // compare them itself.
  Lines out;
  for (const Finding& f : findings) out.push_back(f.focus + " " + std::string(f.shape()) + " " + f.focus_class + " | " + f.message);
  return out;
}

// --- Tap steps --------------------------------------------------------------------

TEST(SvTapStep, RangeAndInteger) {
  // Texts for one tap step, its changer and the control of that changer. The high step is 5 in
  // these models, so the rows vary only the low one.
  struct Case {
    const char* position;
    const char* low;
    const char* changer_class;
    const char* discrete;
    const char* enabled;
    Lines expected;
  };
  // The range rule needs a low step that reads as an integer: " +1 " does, while "1.0" and "one"
  // switch it off, so position 0 passes there. inf lies above 5 and breaks the range only; NaN
  // breaks no range comparison but is not an integer. The integer rule fires only with discrete
  // and enabled both true, and "True" doesn't count. A position of "abc" gives nothing, nor does a
  // changer of the class PhaseTapChanger, even at 9.5.
  const Case cases[] = {
      {"5", "1", "RatioTapChanger", "true", "true", {}},
      {"5.5", "1", "RatioTapChanger", "false", "true",
       {"S svs301:SvTapStep.position-valueRange SvTapStep | The value (5.5) is out of range [1,5]."}},
      {"5.5", "1", "PhaseTapChangerLinear", "true", "true",
       {"S svs301:SvTapStep.position-valueRange SvTapStep | The value (5.5) is out of range [1,5].",
        "S svs456:SvTapStep.position-value SvTapStep | The value (5.5) is not integer for an active discrete "
        "regulating control."}},
      {"0", "1", "PhaseTapChangerTabular", "true", "true",
       {"S svs301:SvTapStep.position-valueRange SvTapStep | The value (0) is out of range [1,5]."}},
      {"1", "1", "PhaseTapChangerNonLinear", "true", "true", {}},
      {"0", "1.0", "PhaseTapChangerSymmetrical", "true", "true", {}},
      {"0", "one", "PhaseTapChangerAsymmetrical", "true", "true", {}},
      {"0", " +1 ", "RatioTapChanger", "true", "true",
       {"S svs301:SvTapStep.position-valueRange SvTapStep | The value (0) is out of range [1,5]."}},
      {"inf", "1", "RatioTapChanger", "true", "true",
       {"S svs301:SvTapStep.position-valueRange SvTapStep | The value (inf) is out of range [1,5]."}},
      {"NaN", "1", "RatioTapChanger", "true", "true",
       {"S svs456:SvTapStep.position-value SvTapStep | The value (NaN) is not integer for an active discrete "
        "regulating control."}},
      {"2.5", "1", "RatioTapChanger", "true", "True", {}},
      {"2.5", "1", "RatioTapChanger", nullptr, "true", {}},
      {"9.5", "1", "PhaseTapChanger", "true", "true", {}},
      {"abc", "1", "RatioTapChanger", "true", "true", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.changer_class) + " " + c.position + " " + c.low);
    std::vector<Prop> control;
    maybe_lit(control, "RegulatingControl.discrete", c.discrete);
    maybe_lit(control, "RegulatingControl.enabled", c.enabled);
    // The control is used whatever its class.
    const model::ModelIndex m = builder()
                                    .add("RegulatingControl", "C", control)
                                    .add(c.changer_class, "T",
                                         {{"TapChanger.lowStep", {lit(c.low)}},
                                          {"TapChanger.highStep", {lit("5")}},
                                          {"TapChanger.TapChangerControl", {ref("#C")}}})
                                    .add("SvTapStep", "S",
                                         {{"SvTapStep.position", {lit(c.position)}},
                                          {"SvTapStep.TapChanger", {ref("##T")}}})
                                    .take();
    // The step refers to its changer as "##T" and the changer to its control as "#C"; the expected
    // findings appear only if both references still lead to their objects.
    EXPECT_EQ(lines(check_state_variables_solved_mas_rules(m)), c.expected);
  }
}

TEST(SvTapStep, MissingChangerAndRangeBeforeIntegerForTheWholeRun) {
  // S1 and S2 break both rules, since 6.5 and 7.5 are above 5 and not whole. S3 has such a
  // position too, but its changer isn't in the model, so there are no limits and no control to
  // judge it by.
  const model::ModelIndex m =
      builder()
          .add("TapChangerControl", "C",
               {{"RegulatingControl.discrete", {lit("true")}}, {"RegulatingControl.enabled", {lit("true")}}})
          .add("RatioTapChanger", "T",
               {{"TapChanger.lowStep", {lit("1")}},
                {"TapChanger.highStep", {lit("5")}},
                {"TapChanger.TapChangerControl", {ref("C")}}})
          .add("SvTapStep", "S1", {{"SvTapStep.position", {lit("6.5")}}, {"SvTapStep.TapChanger", {ref("T")}}})
          .add("SvTapStep", "S2", {{"SvTapStep.position", {lit("7.5")}}, {"SvTapStep.TapChanger", {ref("T")}}})
          .add("SvTapStep", "S3", {{"SvTapStep.position", {lit("7.5")}}, {"SvTapStep.TapChanger", {ref("gone")}}})
          .take();
  Lines focus;
  for (const Finding& f : check_state_variables_solved_mas_rules(m)) focus.push_back(f.focus + " " + std::string(f.rule_name()));
  // Both range findings precede both integer findings. Merging the two rules into one loop over
  // the steps would give S1, S1, S2, S2 and fail here.
  EXPECT_EQ(focus, (Lines{"S1 C:301:SV:SvTapStep.position:valueRange", "S2 C:301:SV:SvTapStep.position:valueRange",
                          "S1 C:456:SV:SvTapStep.position:value", "S2 C:456:SV:SvTapStep.position:value"}));
}

TEST(SvShuntSections, WholeNumbersAndClasses) {
  // The control is discrete in these rows; only its enabled text varies.
  struct Case {
    const char* sections;
    const char* shunt_class;
    const char* enabled;
    Lines expected;
  };
  // The number is judged, not its spelling, so "2.0" counts as whole. Linear and nonlinear shunt
  // compensators are both covered, while a StaticVarCompensator as the target gives no finding
  // even though its control is discrete and enabled.
  const Case cases[] = {
      {"2.0", "LinearShuntCompensator", "true", {}},
      {"2.5", "LinearShuntCompensator", "true",
       {"V svs456:SvShuntCompensatorSections.sections-value SvShuntCompensatorSections | The value (2.5) is not "
        "integer for an active discrete regulating control."}},
      {"2.5", "NonlinearShuntCompensator", "true",
       {"V svs456:SvShuntCompensatorSections.sections-value SvShuntCompensatorSections | The value (2.5) is not "
        "integer for an active discrete regulating control."}},
      {"2.5", "NonlinearShuntCompensator", "True", {}},
      {"2.5", "StaticVarCompensator", "true", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shunt_class) + " " + c.sections);
    const model::ModelIndex m =
        builder()
            .add("RegulatingControl", "C",
                 {{"RegulatingControl.discrete", {lit("true")}}, {"RegulatingControl.enabled", {lit(c.enabled)}}})
            .add(c.shunt_class, "SH", {{"RegulatingCondEq.RegulatingControl", {ref("C")}}})
            .add("SvShuntCompensatorSections", "V",
                 {{"SvShuntCompensatorSections.sections", {lit(c.sections)}},
                  {"SvShuntCompensatorSections.ShuntCompensator", {ref("#SH")}}})
            .take();
    EXPECT_EQ(lines(check_sv_shunt_sections_integer(m)), c.expected);
  }
}

// --- Missing SV objects -----------------------------------------------------------

TEST(SvSwitchInstances, TableOrderAndHashedReferences) {
  // s1 and s2 both belong to B1, once with a leading hash and once without. If the hash were kept,
  // B1 could be taken for a switch without state; two states on B1 don't make up for the missing
  // one on B2.
  const model::ModelIndex m = builder()
                                  .add("Breaker", "B1")
                                  .add("Breaker", "B2")
                                  .add("Disconnector", "D1")
                                  .add("Switch", "W1")
                                  .add("SvSwitch", "s1", {{"SvSwitch.Switch", {ref("#B1")}}})
                                  .add("SvSwitch", "s2", {{"SvSwitch.Switch", {ref("B1")}}})
                                  .take();
  // W1 is added last but reported first: the classes come in the order Switch, Breaker,
  // Disconnector, and the model order counts only within a class.
  EXPECT_EQ(lines(check_state_variables_solved_mas_rules(m)),
            (Lines{"W1 svs456:SvSwitch-instance Switch | SvSwitch not instantiated.",
                   "B2 svs456:SvSwitch-instance Breaker | SvSwitch not instantiated.",
                   "D1 svs456:SvSwitch-instance Disconnector | SvSwitch not instantiated."}));
  const Findings f = check_sv_switch_instances(m);
  // Guards the index below, where f[1] is the finding for B2.
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].path, "rdf:type");
  EXPECT_EQ(f[1].rule_name(), "C:456:SV:SvSwitch:instance");
  EXPECT_EQ(f[1].severity_text(), "sh:Violation");
}

TEST(SvPowerFlowInstances, Cases) {
  // Each row varies one condition for machine E, which needs a flow when it is in service and a
  // terminal of it lies in a node listed by an island.
  struct Case {
    const char* name;
    const char* in_service;  // null: no SvStatus
    bool via_connectivity;
    bool listed_island;
    const char* flow_terminal;  // null: no SvPowerFlow
    bool expected;
  };
  // The first two rows reach the node N1 directly and through a connectivity node. A flow at
  // either terminal satisfies the whole machine, so "T2" is as good as "#T1". The status must read
  // true: " True " is not accepted, and a missing status counts as not in service.
  const Case cases[] = {
      {"direct, no flow", "true", false, true, nullptr, true},
      {"via node, no flow", "true", true, true, nullptr, true},
      {"flow at the terminal", "true", false, true, "#T1", false},
      {"flow at the other terminal", "true", false, true, "T2", false},
      {"not in service", "false", false, true, nullptr, false},
      {"in service with blanks", " True ", false, true, nullptr, false},
      {"no status", nullptr, false, true, nullptr, false},
      {"node of no island", "true", false, false, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    if (c.in_service != nullptr) {
      b.add("SvStatus", "st", {{"SvStatus.inService", {lit(c.in_service)}}, {"SvStatus.ConductingEquipment", {ref("E")}}});
    }
    // Without c.listed_island the island lists N9, so N1 still exists as the terminal's node but
    // belongs to no island.
    b.add("TopologicalIsland", "I", {{"TopologicalIsland.TopologicalNodes", {ref(c.listed_island ? "#N1" : "N9")}, true}});
    b.add("ConnectivityNode", "CN", {{"ConnectivityNode.TopologicalNode", {ref("N1")}}});
    b.add("SynchronousMachine", "E");
    // A busbar section without status or terminal stands beside the machine and must not turn up
    // in the findings.
    b.add("BusbarSection", "BB");
    b.add("Terminal", "T1",
          {{"Terminal.ConductingEquipment", {ref("E")}},
           {c.via_connectivity ? "Terminal.ConnectivityNode" : "Terminal.TopologicalNode",
            {ref(c.via_connectivity ? "CN" : "N1")}}});
    // T2 has no node of its own, so it can't energize E; it is there to carry the flow in the row
    // for the other terminal.
    b.add("Terminal", "T2", {{"Terminal.ConductingEquipment", {ref("E")}}});
    if (c.flow_terminal != nullptr) b.add("SvPowerFlow", "F", {{"SvPowerFlow.Terminal", {ref(c.flow_terminal)}}});
    const Lines got = lines(check_sv_power_flow_instances(b.take()));
    EXPECT_EQ(got, c.expected ? Lines{"E svs456:SvPowerFlow-instance SynchronousMachine | SvPowerFlow is not "
                                      "instantiated for energized equipment."}
                              : Lines{});
  }
}

TEST(SvPowerFlowInstances, RuleNameAndNoTerminal) {
  // L and X are both in service without a flow, but X has no terminal and so no way into the
  // island. Only L is reported.
  const model::ModelIndex m =
      builder()
          .add("SvStatus", "s1", {{"SvStatus.inService", {lit("true")}}, {"SvStatus.ConductingEquipment", {ref("L")}}})
          .add("SvStatus", "s2", {{"SvStatus.inService", {lit("true")}}, {"SvStatus.ConductingEquipment", {ref("X")}}})
          .add("TopologicalIsland", "I", {{"TopologicalIsland.TopologicalNodes", {ref("N1")}, true}})
          .add("EnergyConsumer", "L")
          .add("EnergyConsumer", "X")
          .add("Terminal", "T", {{"Terminal.ConductingEquipment", {ref("L")}}, {"Terminal.TopologicalNode", {ref("N1")}}})
          .take();
  const Findings f = check_sv_power_flow_instances(m);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].focus, "L");
  EXPECT_EQ(f[0].focus_class, "EnergyConsumer");
  // This rule name starts with R, unlike the names beginning with C that the other tests here
  // compare.
  EXPECT_EQ(f[0].rule_name(), "R:456:SV:SvPowerFlow:instance");
  EXPECT_EQ(f[0].path, "rdf:type");
}

// --- Shared lookups ---------------------------------------------------------------

TEST(TerminalTopologicalNodes, DirectAndViaConnectivityNode) {
  // T1 names N1 directly and reaches N2 through CN2, so it belongs to both nodes. T2 reaches N1
  // both ways and must be listed there once. T3 has no node.
  const model::ModelIndex m =
      builder()
          .add("ConnectivityNode", "CN2", {{"ConnectivityNode.TopologicalNode", {ref("#N2")}}})
          .add("ConnectivityNode", "CN1", {{"ConnectivityNode.TopologicalNode", {ref("N1")}}})
          .add("Terminal", "T1", {{"Terminal.TopologicalNode", {ref("N1")}}, {"Terminal.ConnectivityNode", {ref("CN2")}}})
          .add("Terminal", "T2", {{"Terminal.TopologicalNode", {ref("N1")}}, {"Terminal.ConnectivityNode", {ref("CN1")}}})
          .add("Terminal", "T3")
          .take();
  // The lists hold string views, which own no text, so keep the model in a named variable for as
  // long as they are read.
  const KeyedLists<std::string_view> nodes = terminal_topological_nodes(m);
  ASSERT_TRUE(nodes.find("N1").has_value());
  ASSERT_TRUE(nodes.find("N2").has_value());
  EXPECT_EQ(testing::as_vector(*nodes.find("N1")), (std::vector<std::string_view>{"T1", "T2"}));
  EXPECT_EQ(testing::as_vector(*nodes.find("N2")), (std::vector<std::string_view>{"T1"}));
  // N1 and N2 are the only keys; T3 doesn't create an empty one.
  EXPECT_EQ(nodes.size(), 2u);
}

TEST(SharedLookups, CurvePointsAndMachineFlows) {
  // d0 belongs to no curve and drops out. d1 and d2 name the same curve, with and without a hash,
  // and must meet under the one key R.
  const model::ModelIndex m =
      builder()
          .add("CurveData", "d0", {{"CurveData.xvalue", {lit("1")}}})
          .add("CurveData", "d1", {{"CurveData.Curve", {ref("#R")}}, {"CurveData.y1value", {lit("2")}}})
          .add("CurveData", "d2",
               {{"CurveData.Curve", {ref("R")}}, {"CurveData.xvalue", {lit("3")}}, {"CurveData.y1value", {lit("4")}},
                {"CurveData.y2value", {lit("5")}}})
          .add("SynchronousMachine", "M")
          .add("EnergyConsumer", "L")
          .add("Terminal", "TM", {{"Terminal.ConductingEquipment", {ref("M")}}})
          .add("Terminal", "TL", {{"Terminal.ConductingEquipment", {ref("L")}}})
          .add("SvPowerFlow", "F1", {{"SvPowerFlow.p", {lit("abc")}}, {"SvPowerFlow.Terminal", {ref("TM")}}})
          .add("SvPowerFlow", "F2", {{"SvPowerFlow.p", {lit("7")}}, {"SvPowerFlow.Terminal", {ref("TL")}}})
          .add("SvPowerFlow", "F3", {{"SvPowerFlow.p", {lit("8")}}, {"SvPowerFlow.Terminal", {ref("#TM")}}})
          .take();
  const KeyedLists<CurvePoint> curves = curve_points_by_curve(m);
  EXPECT_EQ(curves.size(), 1u);
  const auto points = curves.find("R");
  // The assertions on presence and size come before the optional is dereferenced and the points
  // are indexed.
  ASSERT_TRUE(points.has_value());
  ASSERT_EQ(points->size(), 2u);
  // d1 stays in the list although it has no x value, and its pair is empty because y1 came without
  // y2. A half pair is not kept.
  EXPECT_FALSE((*points)[0].x.has_value());
  EXPECT_FALSE((*points)[0].pair.has_value());
  EXPECT_EQ((*points)[1].x, 3.0);
  EXPECT_EQ((*points)[1].pair, (std::pair{4.0, 5.0}));
  // F1 is dropped since "abc" is no number, and F2 since its terminal belongs to an
  // EnergyConsumer. F3 remains, reached through "#TM".
  const std::vector<MachineFlow> flows = sv_flow_by_machine(m, "SvPowerFlow.p");
  ASSERT_EQ(flows.size(), 1u);
  EXPECT_EQ(flows[0].flow_id, "F3");
  EXPECT_EQ(flows[0].value, 8.0);
  // The machine is held as a pointer, not as a copy, so the object it points to must still exist
  // when it is read.
  EXPECT_EQ(flows[0].machine->id, "M");
}

// --- Machine flows ----------------------------------------------------------------

struct MachineCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> points;  // (x, "y1 y2" as two entries below)
  // Pairs of y1 and y2, matched to points by index: entry i of both lists describes the same curve
  // point. Either list may be shorter or empty.
  std::vector<std::pair<const char*, const char*>> ys;
  // Whether M refers to the curve RC. Without the reference, the limits of the generating unit and
  // the machine's own minQ and maxQ apply.
  bool curve_ref;
  const char* p;
  const char* q;
  Lines expected;
};

// Builds the one layout behind the table: machine M with unit limits 10 to 100 and reactive limits
// -10 to 10, terminal T at the machine and flow F at the terminal. The case adds the curve points,
// the reference to the curve and the flow values.
model::ModelIndex machine_model(const MachineCase& c) {
  ModelBuilder b = builder();
  const std::size_t n = std::max(c.points.size(), c.ys.size());
  // Four ids allow at most four points in a case; a longer list needs more ids here, as the loop
  // indexes this array without a check.
  static const char* const ids[] = {"d1", "d2", "d3", "d4"};
  for (std::size_t i = 0; i < n; ++i) {
    // The points belong to RC whether or not the machine refers to it, so the reference alone
    // decides if they are used.
    std::vector<Prop> props{{"CurveData.Curve", {ref("RC")}}};
    if (i < c.points.size()) maybe_lit(props, "CurveData.xvalue", c.points[i].first);
    if (i < c.ys.size()) {
      maybe_lit(props, "CurveData.y1value", c.ys[i].first);
      maybe_lit(props, "CurveData.y2value", c.ys[i].second);
    }
    b.add("CurveData", ids[i], props);
  }
  std::vector<Prop> machine{{"RotatingMachine.GeneratingUnit", {ref("GU")}},
                            {"SynchronousMachine.minQ", {lit("-10")}},
                            {"SynchronousMachine.maxQ", {lit("10")}}};
  if (c.curve_ref) machine.push_back({"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("#RC")}});
  b.add("GeneratingUnit", "GU", {{"GeneratingUnit.minOperatingP", {lit("10")}}, {"GeneratingUnit.maxOperatingP", {lit("100")}}});
  b.add("SynchronousMachine", "M", machine);
  b.add("Terminal", "T", {{"Terminal.ConductingEquipment", {ref("M")}}});
  std::vector<Prop> flow{{"SvPowerFlow.Terminal", {ref("T")}}};
  maybe_lit(flow, "SvPowerFlow.p", c.p);
  maybe_lit(flow, "SvPowerFlow.q", c.q);
  b.add("SvPowerFlow", "F", flow);
  return b.take();
}

TEST(MachinePowerFlow, Cases) {
  const char* const p_prefix = "F svs456:SvPowerFlow.p-synchronousMachine SvPowerFlow | ";
  const char* const q_prefix = "F svs456:SvPowerFlow.q-synchronousMachine SvPowerFlow | ";
  // Flows are judged with the sign turned while the message shows the stored value: -50 counts as
  // 50 and fits 10 to 100, but 50 counts as -50 and doesn't. With the y pairs the range runs from
  // the least y1, -80, to the greatest y2, 90, so -90 just fits. A referenced curve without usable
  // points gives no finding and doesn't fall back to the unit. NaN x values never replace the
  // starting extremes, which leaves the range from inf to -inf that even 0 misses.
  const MachineCase cases[] = {
      {"x extent, outside", {{"-100", nullptr}, {"200", nullptr}}, {}, true, "-250", nullptr,
       {std::string(p_prefix) + "Active power (-250) is outside of the range [Min:-100, Max:200] for SynchronousMachine M."}},
      {"x extent, inside", {{"-100", nullptr}, {"200", nullptr}}, {}, true, "-200", nullptr, {}},
      {"y extents, outside", {}, {{"-50", "60"}, {"-80", "90"}}, true, nullptr, "-100",
       {std::string(q_prefix) +
        "Reactive power (-100) is outside of the capability range [Min:-80, Max:90] for SynchronousMachine M."}},
      {"y extents, inside", {}, {{"-50", "60"}, {"-80", "90"}}, true, nullptr, "-90", {}},
      {"curve without points: no fallback", {}, {}, true, "500", "500", {}},
      {"points without x or pair", {}, {{"-1", nullptr}}, true, "500", "500", {}},
      {"all NaN x", {{"NaN", nullptr}, {"NaN", nullptr}}, {}, true, "0", nullptr,
       {std::string(p_prefix) + "Active power (0) is outside of the range [Min:inf, Max:-inf] for SynchronousMachine M."}},
      {"unit limits, produced", {}, {}, false, "-50", nullptr, {}},
      {"unit limits, stored positive", {}, {}, false, "50", nullptr,
       {std::string(p_prefix) + "Active power (50) is outside of the range [Min:10, Max:100] for SynchronousMachine M."}},
      {"unit limits, on the edge", {}, {}, false, "-100", "-10", {}},
      {"own q limits", {}, {}, false, nullptr, "-11",
       {std::string(q_prefix) +
        "Reactive power (-11) is outside of the capability range [Min:-10, Max:10] for SynchronousMachine M."}},
      {"NaN value", {}, {}, false, "NaN", "NaN", {}},
  };
  for (const MachineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines(check_state_variables_solved_mas_rules(machine_model(c))), c.expected);
  }
}

TEST(MachinePowerFlow, EachFlowJudgedActiveBeforeReactiveAndOnlyAtSynchronousMachines) {
  // F1 and F2 sit at two terminals of M and are judged one by one, not summed. FA belongs to an
  // asynchronous machine and stays silent although its unit has limits; FX belongs to a machine
  // whose unit isn't in the model, so there is no range to break.
  const model::ModelIndex m =
      builder()
          .add("GeneratingUnit", "GU", {{"GeneratingUnit.minOperatingP", {lit("0")}}, {"GeneratingUnit.maxOperatingP", {lit("1")}}})
          .add("GeneratingUnit", "GX")
          .add("SynchronousMachine", "M",
               {{"RotatingMachine.GeneratingUnit", {ref("GU")}}, {"SynchronousMachine.minQ", {lit("0")}},
                {"SynchronousMachine.maxQ", {lit("1")}}})
          .add("SynchronousMachine", "MX", {{"RotatingMachine.GeneratingUnit", {ref("gone")}}})
          .add("AsynchronousMachine", "A", {{"RotatingMachine.GeneratingUnit", {ref("GU")}}})
          .add("Terminal", "T1", {{"Terminal.ConductingEquipment", {ref("M")}}})
          .add("Terminal", "T2", {{"Terminal.ConductingEquipment", {ref("M")}}})
          .add("Terminal", "TA", {{"Terminal.ConductingEquipment", {ref("A")}}})
          .add("Terminal", "TX", {{"Terminal.ConductingEquipment", {ref("MX")}}})
          .add("SvPowerFlow", "F1", {{"SvPowerFlow.Terminal", {ref("T1")}}, {"SvPowerFlow.p", {lit("5")}}, {"SvPowerFlow.q", {lit("5")}}})
          .add("SvPowerFlow", "F2", {{"SvPowerFlow.Terminal", {ref("T2")}}, {"SvPowerFlow.p", {lit("6")}}, {"SvPowerFlow.q", {lit("6")}}})
          .add("SvPowerFlow", "FA", {{"SvPowerFlow.Terminal", {ref("TA")}}, {"SvPowerFlow.p", {lit("7")}}})
          .add("SvPowerFlow", "FX", {{"SvPowerFlow.Terminal", {ref("TX")}}, {"SvPowerFlow.p", {lit("7")}}})
          .take();
  Lines got;
  for (const Finding& f : check_state_variables_solved_mas_rules(m)) {
    got.push_back(f.focus + " " + std::string(f.rule_name()) + " " + std::string(f.severity_text()));
  }
  // Active power is finished for both flows before reactive power starts. These findings are
  // warnings, whereas the missing SvSwitch above is a violation.
  EXPECT_EQ(got, (Lines{"F1 C:456:SV:SvPowerFlow.p:synchronousMachine sh:Warning",
                        "F2 C:456:SV:SvPowerFlow.p:synchronousMachine sh:Warning",
                        "F1 C:456:SV:SvPowerFlow.q:synchronousMachine sh:Warning",
                        "F2 C:456:SV:SvPowerFlow.q:synchronousMachine sh:Warning"}));
}

// --- Node voltages ----------------------------------------------------------------

// A voltage limit of the direction at the terminal.
void limit(ModelBuilder& b, std::string_view id, std::string_view terminal, std::string_view direction,
           std::string_view value) {
  // The set and type ids are derived from the limit's id, so "h" brings "h-set" and "h-type". Each
  // call in one model therefore needs an id of its own.
  const std::string set = std::string(id) + "-set";
  const std::string type = std::string(id) + "-type";
  b.add("OperationalLimitSet", set, {{"OperationalLimitSet.Terminal", {testing::ref(terminal)}}});
  b.add("OperationalLimitType", type, {{"OperationalLimitType.direction", {testing::ref(direction)}}});
  b.add("VoltageLimit", id,
        {{"VoltageLimit.value", {lit(value)}},
         {"OperationalLimit.OperationalLimitSet", {testing::ref(set)}},
         {"OperationalLimit.OperationalLimitType", {testing::ref("#" + type)}}});
}

constexpr std::string_view high = "OperationalLimitDirectionKind.high";
constexpr std::string_view low = "OperationalLimitDirectionKind.low";

TEST(SvVoltageLimits, Cases) {
  // The limit layouts that the switch below builds; a trace shows the chosen one as its number.
  enum Limits { Pair440And380, Duplicates, HighOnly, TwoPairs, AbsoluteValue, OtherNode, None };
  // One voltage with its nominal voltage, both as texts, under one of the layouts.
  struct Case {
    Limits limits;
    const char* v;
    const char* nominal;
    const char* expected;  // null: no finding; "L": limits, else the absolute message
  };
  // Values on a bound pass, so 380 and 440 are fine and 370 and 450 are not. Where a pair exists,
  // only the limits rule speaks: 10 gives "L" and not the absolute message. Without a pair the
  // voltage is divided by the nominal one: 160/400 is 0.4 and fires, 161/400 doesn't. With -400
  // the ratio is -0.25 and fires too, which a comparison with 0.4 times the nominal would miss. A
  // nominal voltage of 0 or -0 gives nothing, nor does a NaN voltage.
  const Case cases[] = {
      {Pair440And380, "450", "400", "L"},
      {Pair440And380, "370", "400", "L"},
      {Pair440And380, "440", "400", nullptr},
      {Pair440And380, "380", "400", nullptr},
      {Pair440And380, "10", "400", "L"},
      {Pair440And380, "NaN", "400", nullptr},
      {Duplicates, "441", "400", "L"},
      {Duplicates, "440", "400", nullptr},
      {Duplicates, "380", "400", nullptr},
      {Duplicates, "379", "400", "L"},
      {TwoPairs, "435", "400", "L"},
      {TwoPairs, "410", "400", nullptr},
      {HighOnly, "100", "400", "The value (100) is <=0.4 pu of nominal voltage (400)."},
      {HighOnly, "160", "400", "The value (160) is <=0.4 pu of nominal voltage (400)."},
      {HighOnly, "161", "400", nullptr},
      {None, "-5", "400", "The value (-5) is <=0.4 pu of nominal voltage (400)."},
      {None, "100", "0", nullptr},
      {None, "100", "-0", nullptr},
      {None, "100", "-400", "The value (100) is <=0.4 pu of nominal voltage (-400)."},
      {None, "NaN", "400", nullptr},
      {AbsoluteValue, "10", "400", "The value (10) is <=0.4 pu of nominal voltage (400)."},
      {OtherNode, "450", "400", "L"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limits) + " " + c.v + " " + c.nominal);
    ModelBuilder b = builder();
    b.add("BaseVoltage", "BV", {{"BaseVoltage.nominalVoltage", {lit(c.nominal)}}});
    b.add("TopologicalNode", "N", {{"TopologicalNode.BaseVoltage", {ref("BV")}}});
    b.add("ConnectivityNode", "CN", {{"ConnectivityNode.TopologicalNode", {ref("N")}}});
    // T1 lies in N directly, and through its ConnectivityNode in N too; T2
    // lies in N only through a ConnectivityNode, and in N0 directly.
    b.add("Terminal", "T1", {{"Terminal.TopologicalNode", {ref("N")}}, {"Terminal.ConnectivityNode", {ref("CN")}}});
    b.add("Terminal", "T2", {{"Terminal.TopologicalNode", {ref("N0")}}, {"Terminal.ConnectivityNode", {ref("CN")}}});
    switch (c.limits) {
      case Pair440And380:
        limit(b, "h", "#T1", high, "440");
        limit(b, "l", "T1", low, "380");
        break;
      case Duplicates:
        // Several limits at one terminal merge to the widest range, 380 to 440, so 441 and 379
        // fire. NaN comes last among the highs and first among the lows, to show that it displaces
        // no real limit from either position.
        limit(b, "h1", "T1", high, "440");
        limit(b, "h2", "T1", high, "420");
        limit(b, "h3", "T1", high, "NaN");
        limit(b, "l1", "T1", low, "NaN");
        limit(b, "l2", "T1", low, "380");
        limit(b, "l3", "T1", low, "390");
        break;
      case HighOnly:
        limit(b, "h", "T1", high, "440");
        // The low limit hangs on a terminal that isn't T1, so T1 has a high limit alone. That
        // makes no pair, and the check against the nominal voltage applies.
        limit(b, "l", "T2-other", low, "380");
        break;
      case TwoPairs:
        // Pairs of different terminals are not merged: 435 fits the pair of T1 but exceeds the 430
        // of T2, and one broken pair is enough. 410 fits both.
        limit(b, "h1", "T1", high, "440");
        limit(b, "l1", "T1", low, "380");
        limit(b, "h2", "T2", high, "430");
        limit(b, "l2", "T2", low, "390");
        break;
      case AbsoluteValue:
        limit(b, "h", "T1", high, "440");
        // A limit with the direction absoluteValue doesn't serve as the low side, so no pair forms
        // and 10 is judged against the nominal voltage.
        limit(b, "l", "T1", "OperationalLimitDirectionKind.absoluteValue", "380");
        break;
      case OtherNode:
        // T2's pair counts at N through its ConnectivityNode.
        limit(b, "h", "T2", high, "440");
        limit(b, "l", "T2", low, "380");
        break;
      case None:
        break;
    }
    // The voltage names its node with a hash, while the terminals name it without one.
    b.add("SvVoltage", "V", {{"SvVoltage.v", {lit(c.v)}}, {"SvVoltage.TopologicalNode", {ref("#N")}}});
    const Findings f = check_state_variables_solved_mas_rules(b.take());
    if (c.expected == nullptr) {
      EXPECT_EQ(lines(f), Lines{});
      // Rows without a finding end here, before anything is read from f[0].
      continue;
    }
    // Exactly one finding also proves that the limits rule and the absolute rule never both report
    // the same voltage in these rows.
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].focus, "V");
    EXPECT_EQ(f[0].focus_class, "SvVoltage");
    EXPECT_EQ(f[0].path, "SvVoltage.v");
    if (std::string_view(c.expected) == "L") {
      EXPECT_EQ(f[0].shape(), "svs456:SvVoltage.v-limits");
      EXPECT_EQ(f[0].rule_name(), "C:456:SV:SvVoltage.v:limits");
      EXPECT_EQ(f[0].message, "The value (" + std::string(c.v) +
                                  ") is outside the defined OperationalLimit (VoltageLimit) bounds.");
    } else {
      EXPECT_EQ(f[0].shape(), "svs456:SvVoltage.v-absoluteLimit");
      EXPECT_EQ(f[0].rule_name(), "C:456:SV:SvVoltage.v:absoluteLimit");
      EXPECT_EQ(f[0].message, c.expected);
    }
  }
}

TEST(SvVoltageLimits, RulesInterleaveInVoltageOrder) {
  // NA has a nominal voltage but no limits, NL has limits but no nominal voltage. V1 and V3 can
  // thus break only the absolute rule, with 10/400 and 20/400, and V2 only the limits rule.
  ModelBuilder b = builder();
  b.add("BaseVoltage", "BV", {{"BaseVoltage.nominalVoltage", {lit("400")}}});
  b.add("TopologicalNode", "NA", {{"TopologicalNode.BaseVoltage", {ref("BV")}}});
  b.add("TopologicalNode", "NL");
  b.add("Terminal", "T", {{"Terminal.TopologicalNode", {ref("NL")}}});
  limit(b, "h", "T", high, "440");
  limit(b, "l", "T", low, "380");
  b.add("SvVoltage", "V1", {{"SvVoltage.v", {lit("10")}}, {"SvVoltage.TopologicalNode", {ref("NA")}}});
  b.add("SvVoltage", "V2", {{"SvVoltage.v", {lit("10")}}, {"SvVoltage.TopologicalNode", {ref("NL")}}});
  b.add("SvVoltage", "V3", {{"SvVoltage.v", {lit("20")}}, {"SvVoltage.TopologicalNode", {ref("NA")}}});
  Lines got;
  for (const Finding& f : check_sv_voltage_limits(b.take())) got.push_back(f.focus + " " + std::string(f.shape()));
  // V2's limits finding lies between the two absolute ones, so both rules are decided within one
  // walk over the voltages. Splitting them into two passes, as with the tap steps, would change
  // this order.
  EXPECT_EQ(got, (Lines{"V1 svs456:SvVoltage.v-absoluteLimit", "V2 svs456:SvVoltage.v-limits",
                        "V3 svs456:SvVoltage.v-absoluteLimit"}));
}

// --- The family ---------------------------------------------------------------------

TEST(SolvedSvFamily, EmptyAndWithoutSvObjects) {
  // An empty model gives no finding.
  EXPECT_TRUE(check_state_variables_solved_mas_rules(builder().take()).empty());
  // L has a terminal in a node of the island but no SvStatus, so it isn't known to be in service
  // and no flow is asked of it. The breaker is reported even though the model holds no SV object
  // at all.
  const model::ModelIndex m =
      builder()
          .add("Breaker", "B")
          .add("EnergyConsumer", "L")
          .add("Terminal", "T", {{"Terminal.ConductingEquipment", {ref("L")}}, {"Terminal.TopologicalNode", {ref("N")}}})
          .add("TopologicalIsland", "I", {{"TopologicalIsland.TopologicalNodes", {ref("N")}, true}})
          .take();
  EXPECT_EQ(lines(check_state_variables_solved_mas_rules(m)),
            Lines{"B svs456:SvSwitch-instance Breaker | SvSwitch not instantiated."});
}

TEST(SolvedSvFamily, IdListedTwiceIsVisitedTwice) {
  // list_again repeats an id in the listing without adding a second object. The rules walk the
  // listing as it stands, so a repeated id yields its finding again, and removing duplicates would
  // break this test.
  const model::ModelIndex m =
      builder()
          .add("Breaker", "B")
          .list_again("B")
          .add("SvVoltage", "V", {{"SvVoltage.v", {lit("1")}}, {"SvVoltage.TopologicalNode", {ref("N")}}})
          .list_again("V")
          .add("TopologicalNode", "N", {{"TopologicalNode.BaseVoltage", {ref("BV")}}})
          .add("BaseVoltage", "BV", {{"BaseVoltage.nominalVoltage", {lit("400")}}})
          .take();
  Lines got;
  for (const Finding& f : check_state_variables_solved_mas_rules(m)) got.push_back(f.focus + " " + std::string(f.shape()));
  // V fires twice because 1/400 is far below 0.4 and N has no limits. The switch findings come
  // before the voltage findings within the family.
  EXPECT_EQ(got, (Lines{"B svs456:SvSwitch-instance", "B svs456:SvSwitch-instance", "V svs456:SvVoltage.v-absoluteLimit",
                        "V svs456:SvVoltage.v-absoluteLimit"}));
}

}  // namespace
}  // namespace wren::validation
