/*
 * Runs the common solved-model rules on small models built in place and compares their findings,
 * mostly as text. A rule that asks whether something is energized follows equipment to terminal to
 * topological node to island, so a test has to build that whole chain even when it is about a
 * switch or a tap changer. build_island_index turns the chain into lookups, and it must see the
 * finished model, after take. The last tests run the rules together as a family and check their
 * order, the effect of the worker count and the way a failure comes out.
 */
#include "validation/rules/common/common_solved_mas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "rule_test_support.h"
#include "schema/vocabulary_source.h"
#include "validation/options.h"
#include "validation/par.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::focus_messages;
using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;

// The rule keys in the order of the findings, repeats included, so callers can check order as well
// as number.
std::vector<std::string> shapes(const Findings& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) out.emplace_back(f.shape());
  return out;
}

// An empty equipment or node leaves the property out altogether, which is how the tests make a
// terminal that belongs to no equipment or lies on no node.
void terminal(ModelBuilder& b, std::string_view id, std::string_view equipment, std::string_view node) {
  std::vector<Prop> props;
  if (!equipment.empty()) props.push_back({"Terminal.ConductingEquipment", {ref(equipment)}});
  if (!node.empty()) props.push_back({"Terminal.TopologicalNode", {ref(node)}});
  b.add("Terminal", id, props);
}

// An island without nodes gets no node property at all. The third field of the property is set
// only for several nodes, so an island of one node carries a single value.
void island(ModelBuilder& b, std::string_view id, std::vector<std::string_view> nodes, std::string_view angle = "") {
  std::vector<Prop> props;
  if (!nodes.empty()) {
    Prop p{"TopologicalIsland.TopologicalNodes", {}, nodes.size() > 1};
    for (const std::string_view n : nodes) p.values.push_back(ref(n));
    props.push_back(p);
  }
  if (!angle.empty()) props.push_back({"TopologicalIsland.AngleRefTopologicalNode", {ref(angle)}});
  b.add("TopologicalIsland", id, props);
}

// --- Island index --------------------------------------------------------------------------

TEST(IslandIndex, LaterIslandWinsHashesStrippedListsNodes) {
  ModelBuilder b = builder();
  // n2 is named by both i1 and i2, with one and two hashes. The later island takes it, and both
  // spellings mean the same node, so the index holds two nodes and not three. i3 adds none.
  island(b, "i1", {"n1", "#n2"});
  island(b, "i2", {"##n2"});
  island(b, "i3", {});
  terminal(b, "t1", "#eq", "#n1");
  terminal(b, "t2", "eq", "");
  // t3 names two nodes, so neither is taken as its node. It still counts among the terminals of
  // eq, but adds nothing to the nodes of eq.
  b.add("Terminal", "t3", {{"Terminal.TopologicalNode", {ref("n1"), ref("n2")}}, {"Terminal.ConductingEquipment", {ref("eq")}}});
  // ghost is no object of the model, yet it gets its entry: the index goes by the reference in the
  // terminal, not by the equipment itself.
  terminal(b, "t4", "ghost", "n2");
  terminal(b, "t5", "", "n2");
  b.add("ACLineSegment", "odd");
  b.list_only("Terminal", "odd");  // listed under Terminal, but another class
  const model::ModelIndex m = b.take();
  const IslandIndex index = build_island_index(m);
  EXPECT_EQ(index.island_of_node.size(), 2u);
  EXPECT_EQ(index.island_of_node.at("n1"), "i1");
  EXPECT_EQ(index.island_of_node.at("n2"), "i2");
  // t1, t4 and t5 are left: t2 has no node and t3 has two.
  EXPECT_EQ(index.node_of_terminal.size(), 3u);
  EXPECT_FALSE(index.node_of_terminal.contains("t3"));
  EXPECT_EQ(index.terminals_of_equipment.at("eq"), (std::vector<std::string_view>{"t1", "t2", "t3"}));
  EXPECT_EQ(index.nodes_of_equipment.at("eq"), (std::vector<std::string_view>{"n1"}));
  EXPECT_EQ(index.nodes_of_equipment.at("ghost"), (std::vector<std::string_view>{"n2"}));
  EXPECT_EQ(island_of_terminal(index, "t1"), std::optional<std::string_view>("i1"));
  // t5 has no equipment, which does not matter here: the way goes from t5 to n2 and on to i2.
  EXPECT_EQ(island_of_terminal(index, "t5"), std::optional<std::string_view>("i2"));
  EXPECT_EQ(island_of_terminal(index, "t2"), std::nullopt);
  // Hashes are taken off while the index is built, not from the id asked for, so a caller has to
  // pass the bare id.
  EXPECT_EQ(island_of_terminal(index, "#t1"), std::nullopt);
}

// --- Angle reference --------------------------------------------------------------------------

TEST(AngleReference, Cases) {
  const std::string multiple = "global|Multiple machines with highest SynchronousMachine.referencePriority found.";
  // Starts with the bar, so that a machine's id put in front gives the "focus|message" form that
  // focus_messages returns.
  const std::string unconnected =
      "|The SynchronousMachine with highest priority is not connected to a TopologicalIsland.AngleRefTopologicalNode.";
  struct Case {
    const char* name;
    std::vector<std::string> priorities;  // machines m0, m1, ...; m0's second terminal is on the angle node
    bool islands;
    std::vector<std::string> expected;
  };
  // The highest priority is the smallest positive number. In "2,1,1" m1 and m2 share 1, which
  // gives the finding about several machines and then one for each of them; m0 with 2 is not
  // looked at. "+1" and " 1 " read as 1, but "1.0" is no integer, so m0 drops out and m1 with 2 is
  // chosen. 0 and -1 do not take part, and 9223372036854775807, the largest signed 64-bit value,
  // still does.
  const Case cases[] = {
      {"2,1,1", {"2", "1", "1"}, true, {multiple, "m1" + unconnected, "m2" + unconnected}},
      {"plus sign", {"+1", "2"}, true, {}},
      {"spaces", {" 1 ", "2"}, true, {}},
      {"fraction", {"1.0", "2"}, true, {"m1" + unconnected}},
      {"zero and negative", {"0", "-1"}, true, {}},
      {"largest", {"", "9223372036854775807"}, true, {"m1" + unconnected}},
      {"second terminal connected", {"1"}, true, {}},
      {"no islands", {"1"}, false, {"m0" + unconnected}},
      {"none", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    // The angle node is written with two hashes and is only one of the island's two nodes, so
    // being in the island is not enough for a machine to count as connected.
    if (c.islands) island(b, "i", {"n_other", "n_ref"}, "##n_ref");
    for (std::size_t i = 0; i < c.priorities.size(); ++i) {
      const std::string id = "m" + std::to_string(i);
      std::vector<Prop> props;
      if (!c.priorities[i].empty()) props.push_back({"SynchronousMachine.referencePriority", {lit(c.priorities[i])}});
      b.add("SynchronousMachine", id, props);
    }
    // Only m0 gets terminals, the first on the other node and the second on the angle node. A rule
    // that stopped at the first terminal would report m0 in "second terminal connected". Any other
    // machine that is chosen has no terminal and is reported.
    if (!c.priorities.empty()) {
      terminal(b, "ta", "m0", "n_other");
      terminal(b, "tb", "m0", "n_ref");
    }
    const model::ModelIndex m = b.take();
    const Findings f = check_angle_reference(m, build_island_index(m));
    EXPECT_EQ(focus_messages(f), c.expected);
    // The finding with the focus "global" carries the same key, class and path as those about a
    // single machine.
    for (const Finding& x : f) {
      EXPECT_EQ(x.shape(), "sm456:Model-angleReference");
      EXPECT_EQ(x.rule_name(), "C:456:SSH:NA:angleReference");
      EXPECT_EQ(x.focus_class, "SynchronousMachine");
      EXPECT_EQ(x.path, "referencePriority");
      EXPECT_EQ(x.severity_text(), "sh:Violation");
    }
  }
}

TEST(AngleReference, MachineListedTwiceIsOneCandidate) {
  ModelBuilder b = builder();
  b.add("SynchronousMachine", "m", {{"SynchronousMachine.referencePriority", {lit("1")}}});
  // Puts the same id into the class list a second time. Counted twice, the machine would tie with
  // itself and add the finding about several machines to the one about the missing connection.
  b.list_again("m");
  const model::ModelIndex m = b.take();
  EXPECT_EQ(shapes(check_angle_reference(m, build_island_index(m))).size(), 1u);
}

// --- Regulating-control point ------------------------------------------------------------------

TEST(RegulatingControlPoint, Cases) {
  const auto machine_msg = [](std::string_view control, std::string_view machine) {
    return std::string(control) + "|The controlled point and the controlling equipment (SynchronousMachine " +
           std::string(machine) + ") are not located in the same TopologicalIsland.";
  };
  ModelBuilder b = builder();
  // Islands are compared, not nodes: b's first terminal is on n1b while the controlled point is on
  // n1, and both are in I1, so that terminal is no mismatch.
  island(b, "I1", {"n1", "n1b"});
  island(b, "I2", {"n2"});
  terminal(b, "tp", "", "n1");         // controlled point in I1
  terminal(b, "tq", "", "n_none");     // node in no island
  // rc1: enabled; machines: a in I2 (one finding), b first in I1 then I2 (one finding), c second terminal islandless.
  b.add("RegulatingControl", "rc1", {{"RegulatingControl.enabled", {lit("true")}}, {"RegulatingControl.Terminal", {ref("#tp")}}});
  // rc2 is disabled, so machine d in I2 is not reported. rc3 is enabled, but its point lies in no
  // island, so there is nothing to compare machine e with.
  b.add("RegulatingControl", "rc2", {{"RegulatingControl.enabled", {lit("false")}}, {"RegulatingControl.Terminal", {ref("tp")}}});
  b.add("RegulatingControl", "rc3", {{"RegulatingControl.enabled", {lit("true")}}, {"RegulatingControl.Terminal", {ref("tq")}}});
  // tcc has the same point as rc1, and tap changer s on it lies in I2 just as r does. Still no
  // finding is expected, since this control is of class TapChangerControl and not
  // RegulatingControl.
  b.add("TapChangerControl", "tcc", {{"RegulatingControl.enabled", {lit("true")}}, {"RegulatingControl.Terminal", {ref("tp")}}});
  for (const char* m : {"a", "b", "c"}) b.add("SynchronousMachine", m, {{"RegulatingCondEq.RegulatingControl", {ref("rc1")}}});
  b.add("SynchronousMachine", "d", {{"RegulatingCondEq.RegulatingControl", {ref("rc2")}}});
  b.add("SynchronousMachine", "e", {{"RegulatingCondEq.RegulatingControl", {ref("rc3")}}});
  terminal(b, "ta", "a", "n2");
  terminal(b, "tb1", "b", "n1b");
  // The second terminal of b is in I2, and one mismatch is enough for the machine's single
  // finding. The second terminal of c, on a node of no island, is not a mismatch.
  terminal(b, "tb2", "b", "n2");
  terminal(b, "tc1", "c", "n1");
  terminal(b, "tc2", "c", "n_none");
  terminal(b, "td", "d", "n2");
  terminal(b, "te", "e", "n2");
  // Tap changers: r on rc1 with its end's terminal in I2; p with end that is no PowerTransformerEnd;
  // q with end naming nothing; s on the TapChangerControl.
  b.add("PowerTransformerEnd", "end2", {{"TransformerEnd.Terminal", {ref("tt2")}}});
  terminal(b, "tt2", "", "n2");
  // The tap changer has no terminal of its own here. Its island is found through its end: end2 to
  // tt2 to n2 to I2, against I1 for the controlled point.
  b.add("RatioTapChanger", "r", {{"TapChanger.TapChangerControl", {ref("rc1")}}, {"RatioTapChanger.TransformerEnd", {ref("end2")}}});
  b.add("PhaseTapChangerLinear", "p", {{"TapChanger.TapChangerControl", {ref("rc1")}}, {"PhaseTapChanger.TransformerEnd", {ref("a")}}});
  b.add("PhaseTapChangerTabular", "q", {{"TapChanger.TapChangerControl", {ref("rc1")}}, {"PhaseTapChanger.TransformerEnd", {ref("nothing")}}});
  b.add("RatioTapChanger", "s", {{"TapChanger.TapChangerControl", {ref("tcc")}}, {"RatioTapChanger.TransformerEnd", {ref("end2")}}});
  const model::ModelIndex m = b.take();
  const Findings f = check_regulating_control_point(m, build_island_index(m));
  // Machines come before tap changers, and the text names the concrete class of the equipment. c,
  // d, e, p, q and s must all be missing.
  EXPECT_EQ(focus_messages(f), (std::vector<std::string>{
                          machine_msg("rc1", "a"),
                          machine_msg("rc1", "b"),
                          "rc1|The controlled point and the controlling equipment (RatioTapChanger r) are not located "
                          "in the same TopologicalIsland.",
                      }));
  // Stops the test here if the list is empty, as f[0] would then read past its end.
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f[0].shape(), "sm6002:RegulatingControl-point");
  EXPECT_EQ(f[0].rule_name(), "C:600:EQ:RegulatingControl:point");
  EXPECT_EQ(f[0].focus_class, "RegulatingControl");
  EXPECT_EQ(f[0].path, "rdf:type");
}

// --- Regulating-control same point ------------------------------------------------------------

TEST(RegulatingControlSamePoint, Groups) {
  struct Control {
    std::string target;
    const char* enabled;  // null: absent
    const char* mode;     // null: absent
  };
  struct Case {
    const char* name;
    std::vector<Control> controls;  // ids c0, c1, ... in that list order, all at node n
    std::vector<std::string> expected_foci;
  };
  const char* v = "RegulatingControlModeKind.voltage";
  const char* q = "RegulatingControlModeKind.reactivePower";
  // Enabled controls at one node are compared within their mode, by number: 110 and 111 differ,
  // 110 and 110.0 do not. A control that is disabled, or has no enabled value, does not count in
  // that comparison. Once the enabled ones differ, though, a disabled control and one without a
  // mode are reported along with them. NaN is not equal even to itself, so one control is enough
  // for a finding.
  const Case cases[] = {
      {"110/111", {{"110", "true", v}, {"111", "true", v}}, {"c0", "c1"}},
      {"110/110.0", {{"110", "true", v}, {"110.0", "true", v}}, {}},
      {"disabled other target", {{"110", "true", v}, {"120", "false", v}}, {}},
      {"disabled reported", {{"110", "true", v}, {"111", "true", v}, {"5", "false", v}}, {"c0", "c1", "c2"}},
      {"other modes", {{"110", "true", v}, {"111", "true", q}}, {}},
      {"NaN alone", {{"NaN", "true", v}}, {"c0"}},
      {"mode-less reported", {{"110", "true", v}, {"111", "true", v}, {"7", "true", nullptr}}, {"c0", "c1", "c2"}},
      {"enabled absent", {{"110", nullptr, v}, {"111", "true", v}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    // All controls share this terminal, so they all land on one node. The reference has a hash,
    // while the expected message names the node without it.
    terminal(b, "t", "", "#n");
    for (std::size_t i = 0; i < c.controls.size(); ++i) {
      const Control& ctl = c.controls[i];
      std::vector<Prop> props = {{"RegulatingControl.targetValue", {lit(ctl.target)}},
                                 {"RegulatingControl.Terminal", {ref("t")}}};
      // Null leaves the property out, which is a different case from a value of "false".
      if (ctl.enabled != nullptr) props.push_back({"RegulatingControl.enabled", {lit(ctl.enabled)}});
      if (ctl.mode != nullptr) props.push_back({"RegulatingControl.mode", {ref(ctl.mode)}});
      b.add("RegulatingControl", "c" + std::to_string(i), props);
    }
    const model::ModelIndex m = b.take();
    const Findings f = check_regulating_control_same_point(m);
    std::vector<std::string> foci;
    for (const Finding& x : f) {
      foci.push_back(x.focus);
      EXPECT_EQ(x.message,
                "Enabled RegulatingControl-s of the same type associated with the same TopologicalNode (n) have "
                "different target values.");
      EXPECT_EQ(x.shape(), "sm6002:RegulatingControl-samePoint");
      EXPECT_EQ(x.rule_name(), "C:452:EQ:RegulatingControl:samePoint");
      EXPECT_EQ(x.path, "RegulatingControl.targetValue");
    }
    EXPECT_EQ(foci, c.expected_foci);
  }
}

TEST(RegulatingControlSamePoint, NodesSortedControlsByIdUnreachableNeverReported) {
  ModelBuilder b = builder();
  // Terminals and controls are added in reverse, so the expected order can only come from sorting:
  // node na with w and x, then nb with y and z.
  terminal(b, "tb", "", "nb");
  terminal(b, "ta", "", "na");
  b.add("ACLineSegment", "notterm");
  const char* v = "RegulatingControlModeKind.voltage";
  const auto add = [&](const char* id, const char* target, const char* terminal_id) {
    b.add("RegulatingControl", id,
          {{"RegulatingControl.targetValue", {lit(target)}}, {"RegulatingControl.Terminal", {ref(terminal_id)}},
           {"RegulatingControl.enabled", {lit("true")}}, {"RegulatingControl.mode", {ref(v)}}});
  };
  add("z", "1", "tb");
  add("y", "2", "tb");
  add("x", "1", "ta");
  add("w", "3", "ta");
  // u points at an object that is not a terminal and s at one that does not exist. Neither leads
  // to a node, so neither can be in a group.
  add("u", "9", "notterm");
  add("s", "9", "missing");
  const model::ModelIndex m = b.take();
  std::vector<std::string> foci;
  for (const Finding& f : check_regulating_control_same_point(m)) foci.push_back(f.focus);
  EXPECT_EQ(foci, (std::vector<std::string>{"w", "x", "y", "z"}));
}

// --- Dangling references --------------------------------------------------------------------------

TEST(DanglingReferences, Cases) {
  ModelBuilder b = builder();
  // An object of an nc class is not searched for dangling references, so _gone gives no finding.
  // It is still a valid target: the BusNameMarker reference to _nc below resolves.
  b.add("nc:AssessedElement", "_nc", {{"AssessedElement.x", {ref("_gone")}}});
  b.add("ACLineSegment", "_line");
  b.add("ACLineSegment", "_0a1b2c3d-4e5f-6789-abcd-ef0123456789");
  // The enumeration value, the lone underscore and the literal are not taken for references to
  // objects. The urn:uuid form is compared as written, so it dangles although an object has the
  // same digits after an underscore. In the list each value is judged alone: _line is found, the
  // two others are not.
  b.add("Terminal", "t",
        {{"Terminal.ConductingEquipment", {ref("_missing")}},
         {"ACDCTerminal.BusNameMarker", {ref("_nc")}},
         {"Terminal.phases", {ref("PhaseCode.ABC")}},
         {"Terminal.TopologicalNode", {ref("_")}},
         {"IdentifiedObject.name", {lit("_literal")}},
         {"Terminal.ConnectivityNode", {ref("urn:uuid:0a1b2c3d-4e5f-6789-abcd-ef0123456789")}},
         {"A.list", {ref("_x1"), ref("_line"), ref("urn:uuid:")}, true}});
  const model::ModelIndex m = b.take();
  const Findings f = check_cgmes_dangling_references(m);
  std::vector<std::string> got;
  for (const Finding& x : f) got.push_back(x.focus + " " + x.focus_class + " " + x.path + " " + x.message);
  // Findings follow the property names, not the order of adding: A.list was added last and comes
  // first. Within the list the values keep their order.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "t Terminal A.list Dangling reference to '_x1'.",
                     "t Terminal A.list Dangling reference to 'urn:uuid:'.",
                     "t Terminal Terminal.ConductingEquipment Dangling reference to '_missing'.",
                     "t Terminal Terminal.ConnectivityNode Dangling reference to "
                     "'urn:uuid:0a1b2c3d-4e5f-6789-abcd-ef0123456789'.",
                 }));
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f[0].shape(), "sm600:All-DanglingReferences");
  EXPECT_EQ(f[0].rule_name(), "C:600:ALL:NA:FBOD4");
  EXPECT_EQ(f[0].severity_text(), "sh:Violation");
}

TEST(DanglingReferences, SameForAnyWorkerCount) {
  ModelBuilder b = builder();
  // 25500 objects are more than the 20000 from which worker_count may give more than one worker.
  for (int i = 0; i < 25500; ++i) {
    const std::string id = "_o" + std::to_string(i);
    const std::string gone = "_gone" + std::to_string(i);
    const std::string next = "_o" + std::to_string(i + 1);
    std::vector<Prop> props;
    if (i % 97 == 0) props.push_back({"Terminal.ConductingEquipment", {testing::ref(gone)}});
    // Names the next object, which always exists: the last such i is 25497 and names _o25498.
    // These references must therefore give no finding, even when the target is handled by another
    // worker.
    if (i % 3 == 0) props.push_back({"Terminal.ConnectivityNode", {testing::ref(next)}});
    b.add("Terminal", id, props);
  }
  const model::ModelIndex m = b.take();
  const Findings one = check_cgmes_dangling_references(m, 1);
  // i runs to 25499, and the last multiple of 97 below that is 262 * 97 = 25414; with 0 that makes
  // 263.
  EXPECT_EQ(one.size(), 263u);  // every 97th object, from the first
  // The whole lists are compared, so the findings must also come in the same order, whether the
  // count of workers is left out or given.
  EXPECT_EQ(check_cgmes_dangling_references(m), one);
  EXPECT_EQ(check_cgmes_dangling_references(m, 8), one);
  EXPECT_EQ(check_cgmes_dangling_references(m, 5), one);
}

// --- State-variable instances -----------------------------------------------------------------------

TEST(SvInstances, VoltageSwitchStatus) {
  ModelBuilder b = builder();
  // n2 is in both islands. The later one takes it, so its finding below names I2.
  island(b, "I1", {"n1", "n2"});
  island(b, "I2", {"n2", "n3"});
  // Covers n1, through a reference with a hash, and leaves n2 and n3 without a voltage.
  b.add("SvVoltage", "v1", {{"SvVoltage.TopologicalNode", {ref("#n1")}}});
  // Breakers: in service and retained (finding), retained absent, retained false, out of service.
  const auto breaker = [&](const char* id, const char* retained) {
    std::vector<Prop> props;
    if (retained != nullptr) props.push_back({"Switch.retained", {lit(retained)}});
    b.add("Breaker", id, props);
  };
  breaker("br_yes", "true");
  breaker("br_absent", nullptr);
  breaker("br_false", "false");
  breaker("br_out", "true");
  b.add("Switch", "sw", {{"Switch.retained", {lit(" true ")}}});
  const auto status = [&](const char* id, const char* equipment, const char* in_service) {
    b.add("SvStatus", id, {{"SvStatus.ConductingEquipment", {ref(equipment)}}, {"SvStatus.inService", {lit(in_service)}}});
  };
  // Spaces around "true" are ignored, but a capital T is not accepted. So br_yes counts as in
  // service and sw, with status s5, does not, although sw is retained.
  status("s1", "br_yes", " true ");
  status("s2", "br_absent", "true");
  status("s3", "br_false", "true");
  status("s4", "br_out", "false");
  status("s5", "sw", "True");  // not in service, but satisfies the status rule
  // All five are on an energized node and each has an SvStatus. The status rule only asks whether
  // one exists, so br_out, whose status says false, is not reported by it.
  for (const char* e : {"br_yes", "br_absent", "br_false", "br_out", "sw"}) terminal(b, std::string("t_") + e, e, "n1");
  b.add("ACLineSegment", "line");
  // Both terminals of the line are energized and it has no SvStatus, but it must be reported once,
  // not once for each terminal.
  terminal(b, "tl1", "line", "n1");
  terminal(b, "tl2", "line", "n3");
  // ghost is only named by its terminal. The finding then gives the general class
  // ConductingEquipment, where the line gives its own.
  terminal(b, "tg", "ghost", "n2");
  // The node is in no island, so this equipment is not energized and needs no SvStatus.
  terminal(b, "tx", "outside", "n_none");
  const model::ModelIndex m = b.take();
  const Findings f = check_sv_instances(m, build_island_index(m));
  std::vector<std::string> got;
  for (const Finding& x : f) got.push_back(std::string(x.shape()) + " " + x.focus + " " + x.focus_class + " " + x.message);
  // Voltages come first, then switches, then statuses. Within the statuses ghost stands before
  // line although its terminal was added later.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "sm600:SvVoltage-SV__4 n2 TopologicalNode SvVoltage is not instantiated for energized "
                     "TopologicalNode part of island I2.",
                     "sm600:SvVoltage-SV__4 n3 TopologicalNode SvVoltage is not instantiated for energized "
                     "TopologicalNode part of island I2.",
                     "sm600:SvSwitch-SV__4 br_yes Breaker SvSwitch not instantiated for energized retained Switch.",
                     "sm600:SvStatus-SV__4 ghost ConductingEquipment SvStatus is not instantiated for energized "
                     "ConductingEquipment.",
                     "sm600:SvStatus-SV__4 line ACLineSegment SvStatus is not instantiated for energized "
                     "ConductingEquipment.",
                 }));
  EXPECT_EQ(f[0].rule_name(), "C:600:SV:SvVoltage:SV__4");
  EXPECT_EQ(f[2].rule_name(), "C:600:SV:SvSwitch:SV__4");
  EXPECT_EQ(f[3].rule_name(), "C:600:SV:SvStatus:SV__4");
  EXPECT_EQ(f[3].path, "rdf:type");

  // Without islands nothing is energized.
  ModelBuilder nb = builder();
  nb.add("Breaker", "br", {{"Switch.retained", {lit("true")}}});
  terminal(nb, "t", "br", "n1");
  nb.add("SvStatus", "s", {{"SvStatus.ConductingEquipment", {ref("br")}}, {"SvStatus.inService", {lit("true")}}});
  const model::ModelIndex none = nb.take();
  EXPECT_TRUE(check_sv_instances(none, build_island_index(none)).empty());
}

// A transformer with one end whose terminal is on node n1 of island I, and
// its SvStatus; tap changers are added by the caller.
ModelBuilder tap_changer_model(const char* transformer_in_service) {
  ModelBuilder b = builder();
  island(b, "I", {"n1"});
  b.add("PowerTransformer", "pt");
  // The end links a tap changer to both facts the rules need: its terminal leads to the node and
  // island, its transformer to the SvStatus. The tap changers in these tests have neither link
  // themselves.
  b.add("PowerTransformerEnd", "end", {{"TransformerEnd.Terminal", {ref("tt")}}, {"PowerTransformerEnd.PowerTransformer", {ref("#pt")}}});
  terminal(b, "tt", "pt", "n1");
  // Null leaves the SvStatus out, so a caller can tell a transformer out of service from one
  // without any status.
  if (transformer_in_service != nullptr) {
    b.add("SvStatus", "spt", {{"SvStatus.ConductingEquipment", {ref("pt")}}, {"SvStatus.inService", {lit(transformer_in_service)}}});
  }
  return b;
}

TEST(SvInstances, ShuntsAndTapChangers) {
  ModelBuilder b = tap_changer_model("true");
  b.add("RatioTapChanger", "rtc", {{"RatioTapChanger.TransformerEnd", {ref("end")}}});
  // The same as rtc but with an SvTapStep, so only rtc may be reported.
  b.add("RatioTapChanger", "rtc_stepped", {{"RatioTapChanger.TransformerEnd", {ref("end")}}});
  b.add("SvTapStep", "st", {{"SvTapStep.TapChanger", {ref("rtc_stepped")}}});
  // A phase tap changer that names its end through the ratio property has no end as far as the
  // rule goes, and is passed over. ptc uses the right property, and its hashes do no harm.
  b.add("PhaseTapChangerLinear", "ptc_ratio_end", {{"RatioTapChanger.TransformerEnd", {ref("end")}}});
  b.add("PhaseTapChangerSymmetrical", "ptc", {{"PhaseTapChanger.TransformerEnd", {ref("##end")}}});
  // The general class TapChanger is not among the classes the rule walks, so this one is not
  // reported despite its valid end. The same holds for sh_abstract below.
  b.add("TapChanger", "abstract_tc", {{"RatioTapChanger.TransformerEnd", {ref("end")}}});
  for (const char* s : {"sh_on", "sh_off", "sh_out", "sh_abstract"}) {
    b.add(std::string_view(s) == "sh_abstract" ? "ShuntCompensator" : "LinearShuntCompensator", s);
  }
  // Each shunt but the first fails one condition: sh_off is on a node of no island, sh_out is out
  // of service and sh_abstract is of the general class. Only sh_on is left to report.
  terminal(b, "ts1", "sh_on", "n1");
  terminal(b, "ts2", "sh_off", "n_none");
  terminal(b, "ts3", "sh_out", "n1");
  terminal(b, "ts4", "sh_abstract", "n1");
  b.add("SvStatus", "ss1", {{"SvStatus.ConductingEquipment", {ref("sh_on")}}, {"SvStatus.inService", {lit("true")}}});
  b.add("SvStatus", "ss2", {{"SvStatus.ConductingEquipment", {ref("sh_off")}}, {"SvStatus.inService", {lit("true")}}});
  b.add("SvStatus", "ss3", {{"SvStatus.ConductingEquipment", {ref("sh_out")}}, {"SvStatus.inService", {lit("false")}}});
  b.add("SvStatus", "ss4", {{"SvStatus.ConductingEquipment", {ref("sh_abstract")}}, {"SvStatus.inService", {lit("true")}}});
  const model::ModelIndex m = b.take();
  const IslandIndex index = build_island_index(m);
  EXPECT_EQ(focus_messages(check_sv_shunt_instances(m, index)),
            (std::vector<std::string>{"sh_on|SvShuntCompensatorSections is not instantiated for an energized ShuntCompensator."}));
  const Findings steps = check_sv_tap_step_instances(m, index);
  EXPECT_EQ(focus_messages(steps), (std::vector<std::string>{"rtc|SvTapStep is not instantiated for an energized TapChanger.",
                                                    "ptc|SvTapStep is not instantiated for an energized TapChanger."}));
  EXPECT_EQ(steps[1].focus_class, "PhaseTapChangerSymmetrical");
  EXPECT_EQ(steps[1].rule_name(), "C:600:SV:SvTapStep:SV__4");

  // The cast gives both entries one type; the compiler cannot work out the type of a braced list
  // from a string literal and a plain nullptr. A status of false and no status at all must both
  // count as not in service.
  for (const char* status : {"false", static_cast<const char*>(nullptr)}) {
    ModelBuilder ob = tap_changer_model(status);
    ob.add("RatioTapChanger", "rtc", {{"RatioTapChanger.TransformerEnd", {ref("end")}}});
    const model::ModelIndex om = ob.take();
    EXPECT_TRUE(check_sv_tap_step_instances(om, build_island_index(om)).empty());
  }
}

// --- State-variable values -----------------------------------------------------------------------

TEST(SvValues, TapStepPositionsAndRegulation) {
  struct Case {
    const char* name;
    const char* position;
    const char* step;
    const char* control_enabled;  // TapChanger.controlEnabled; null: absent
    const char* control;          // "rc_on", "rc_off", "rc_absent", "missing" or null
    bool finding;
  };
  // Position and step are compared as numbers, so 3 equals 3.0, and NaN differs from any step. A
  // controlEnabled of "false" means not regulating whatever the control says, and an absent flag
  // gives no finding. With "true", only a control that exists and says enabled "false" makes the
  // tap changer non-regulating; no control, a missing one or one without the value gives no
  // finding.
  const Case cases[] = {
      {"3/3.0", "3", "3.0", "false", nullptr, false},
      {"3/4", "3", "4", "false", nullptr, true},
      {"NaN", "NaN", "3", "false", nullptr, true},
      {"flag absent", "3", "4", nullptr, nullptr, false},
      {"true, control enabled", "3", "4", "true", "rc_on", false},
      {"true, control disabled", "3", "4", "true", "rc_off", true},
      {"true, no control", "3", "4", "true", nullptr, false},
      {"true, control missing", "3", "4", "true", "missing", false},
      {"true, enabled absent", "3", "4", "true", "rc_absent", false},
      {"false, control enabled", "3", "4", "false", "rc_on", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = tap_changer_model("true");
    // The three controls are in the model in each case, and the case only picks which one is
    // named. "missing" names none of them.
    b.add("TapChangerControl", "rc_on", {{"RegulatingControl.enabled", {lit("true")}}});
    b.add("TapChangerControl", "rc_off", {{"RegulatingControl.enabled", {lit("false")}}});
    b.add("TapChangerControl", "rc_absent");
    std::vector<Prop> props = {{"PhaseTapChanger.TransformerEnd", {ref("end")}}, {"TapChanger.step", {lit(c.step)}}};
    if (c.control_enabled != nullptr) props.push_back({"TapChanger.controlEnabled", {lit(c.control_enabled)}});
    if (c.control != nullptr) props.push_back({"TapChanger.TapChangerControl", {ref(c.control)}});
    b.add("PhaseTapChangerTabular", "tc", props);
    b.add("SvTapStep", "st", {{"SvTapStep.TapChanger", {ref("#tc")}}, {"SvTapStep.position", {lit(c.position)}}});
    const model::ModelIndex m = b.take();
    const Findings f = check_sv_tap_step_positions(m);
    // A fatal check, as f[0] below exists only if the size is right.
    ASSERT_EQ(f.size(), c.finding ? 1u : 0u);
    if (c.finding) {
      // The numbers in the text follow the case: NaN against 3 in the NaN case, 3 against 4 in the
      // other cases with a finding.
      EXPECT_EQ(f[0], (FindingTexts{"tc", "sm600:SvTapStep.position-SV__4", "PhaseTapChangerTabular", "TapChanger.step",
                               "SvTapStep.position (" + std::string(std::string_view(c.position) == "NaN" ? "NaN" : "3") +
                                   ") is not the same as TapChanger.step (" +
                                   (std::string_view(c.position) == "NaN" ? "3" : "4") +
                                   ") for non-regulating TapChanger.",
                               "sh:Violation", "C:600:SV:SvTapStep.position:SV__4", ""}));
    }
  }
}

TEST(SvValues, TapStepSkipsAndTwoStepsOnOneTapChanger) {
  ModelBuilder b = tap_changer_model("true");
  b.add("RatioTapChanger", "tc",
        {{"RatioTapChanger.TransformerEnd", {ref("end")}}, {"TapChanger.step", {lit("1")}},
         {"TapChanger.controlEnabled", {lit("false")}}});
  // Each SvTapStep is judged by itself, so two of them on one tap changer give two findings. 2.5
  // is compared and printed in full, not rounded to a whole step.
  b.add("SvTapStep", "s1", {{"SvTapStep.TapChanger", {ref("tc")}}, {"SvTapStep.position", {lit("2")}}});
  b.add("SvTapStep", "s2", {{"SvTapStep.TapChanger", {ref("tc")}}, {"SvTapStep.position", {lit("2.5")}}});
  // Names the transformer, which is no tap changer, so this step is left out of the comparison.
  b.add("SvTapStep", "s3", {{"SvTapStep.TapChanger", {ref("pt")}}, {"SvTapStep.position", {lit("2")}}});
  const model::ModelIndex m = b.take();
  EXPECT_EQ(focus_messages(check_sv_tap_step_positions(m)),
            (std::vector<std::string>{
                "tc|SvTapStep.position (2) is not the same as TapChanger.step (1) for non-regulating TapChanger.",
                "tc|SvTapStep.position (2.5) is not the same as TapChanger.step (1) for non-regulating TapChanger."}));

  // The same mismatch of 2 against 1, but the transformer is out of service, which alone must
  // silence the rule.
  ModelBuilder ob = tap_changer_model("false");
  ob.add("RatioTapChanger", "tc",
         {{"RatioTapChanger.TransformerEnd", {ref("end")}}, {"TapChanger.step", {lit("1")}},
          {"TapChanger.controlEnabled", {lit("false")}}});
  ob.add("SvTapStep", "s1", {{"SvTapStep.TapChanger", {ref("tc")}}, {"SvTapStep.position", {lit("2")}}});
  EXPECT_TRUE(check_sv_tap_step_positions(ob.take()).empty());
}

TEST(SvValues, ShuntSections) {
  ModelBuilder b = builder();
  b.add("RegulatingControl", "rc_on", {{"RegulatingControl.enabled", {lit("true")}}});
  // Each shunt gets an in-service SvStatus and a state value of 1 section, so the cases differ
  // only in class, own sections, flag and control. No island is built: this rule takes the model
  // alone.
  const auto shunt = [&](const char* cls, const char* id, const char* sections, const char* flag, const char* control) {
    std::vector<Prop> props = {{"ShuntCompensator.sections", {lit(sections)}}};
    if (flag != nullptr) props.push_back({"RegulatingCondEq.controlEnabled", {lit(flag)}});
    if (control != nullptr) props.push_back({"RegulatingCondEq.RegulatingControl", {ref(control)}});
    b.add(cls, id, props);
    b.add("SvStatus", std::string("st_") + id,
          {{"SvStatus.ConductingEquipment", {ref(id)}}, {"SvStatus.inService", {lit("true")}}});
    b.add("SvShuntCompensatorSections", std::string("sv_") + id,
          {{"SvShuntCompensatorSections.ShuntCompensator", {ref(id)}}, {"SvShuntCompensatorSections.sections", {lit("1")}}});
  };
  shunt("LinearShuntCompensator", "a", "2", "false", nullptr);   // finding
  // 1.0 against 1 is the same number, so b gives no finding although the texts differ.
  shunt("NonlinearShuntCompensator", "b", "1.0", "false", nullptr);
  shunt("LinearShuntCompensator", "c", "2", nullptr, nullptr);   // flag absent
  shunt("LinearShuntCompensator", "d", "2", "true", "rc_on");    // regulates
  shunt("ShuntCompensator", "e", "2", "false", nullptr);         // abstract class
  const model::ModelIndex m = b.take();
  const Findings f = check_sv_shunt_sections_match(m);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], (FindingTexts{"a", "sm600:SvShuntCompensatorSections.sections-SV__4", "LinearShuntCompensator",
                           "ShuntCompensator.sections",
                           "SvShuntCompensatorSections.sections (1) is not the same as ShuntCompensator.sections (2) "
                           "for non-regulating ShuntCompensator.",
                           "sh:Violation", "C:600:SV:SvShuntCompensatorSections.sections:SV__4", ""}));
}

// --- The family -----------------------------------------------------------------------------------

TEST(CommonSolvedFamily, AllNineRulesInTableOrder) {
  ModelBuilder b = tap_changer_model("true");
  // Puts n2 in another island than n1. The machine on n2 and the point it regulates on n1 are then
  // apart, as the point rule needs for a finding.
  island(b, "I2", {"n2"});
  const char* v = "RegulatingControlModeKind.voltage";
  // angle reference: one candidate without nodes
  b.add("SynchronousMachine", "sm", {{"SynchronousMachine.referencePriority", {lit("1")}},
                                     {"RegulatingCondEq.RegulatingControl", {ref("rc")}}});
  // Neither island names an angle node, so this terminal cannot connect the machine. It also makes
  // sm energized without an SvStatus, which gives the status finding; the two nodes without an
  // SvVoltage give the voltage findings.
  terminal(b, "tsm", "sm", "n2");
  // point + same point: rc's own terminal in I, machine in I2; two controls disagree at n1
  terminal(b, "trc", "", "n1");
  b.add("RegulatingControl", "rc", {{"RegulatingControl.enabled", {lit("true")}}, {"RegulatingControl.Terminal", {ref("trc")}},
                                    {"RegulatingControl.targetValue", {lit("1")}}, {"RegulatingControl.mode", {ref(v)}}});
  b.add("RegulatingControl", "rc2", {{"RegulatingControl.enabled", {lit("true")}}, {"RegulatingControl.Terminal", {ref("trc")}},
                                     {"RegulatingControl.targetValue", {lit("2")}}, {"RegulatingControl.mode", {ref(v)}}});
  // switch without SvSwitch
  b.add("Breaker", "br", {{"Switch.retained", {lit("true")}}});
  terminal(b, "tbr", "br", "n1");
  b.add("SvStatus", "sbr", {{"SvStatus.ConductingEquipment", {ref("br")}}, {"SvStatus.inService", {lit("true")}}});
  // shunt without SvShuntCompensatorSections, and one whose sections differ
  b.add("LinearShuntCompensator", "sh", {{"ShuntCompensator.sections", {lit("2")}}, {"RegulatingCondEq.controlEnabled", {lit("false")}}});
  terminal(b, "tsh", "sh", "n1");
  b.add("SvStatus", "ssh", {{"SvStatus.ConductingEquipment", {ref("sh")}}, {"SvStatus.inService", {lit("true")}}});
  // sh2 has no terminal, so it is not energized and only the comparison of sections can report it.
  // That comparison needs the in-service status but no island.
  b.add("LinearShuntCompensator", "sh2", {{"ShuntCompensator.sections", {lit("2")}}, {"RegulatingCondEq.controlEnabled", {lit("false")}}});
  b.add("SvStatus", "ssh2", {{"SvStatus.ConductingEquipment", {ref("sh2")}}, {"SvStatus.inService", {lit("true")}}});
  b.add("SvShuntCompensatorSections", "svsh2", {{"SvShuntCompensatorSections.ShuntCompensator", {ref("sh2")}},
                                                {"SvShuntCompensatorSections.sections", {lit("1")}}});
  // tap changer without SvTapStep, and one whose position differs; a dangling reference
  b.add("RatioTapChanger", "tc1", {{"RatioTapChanger.TransformerEnd", {ref("end")}}});
  // tc1 has no SvTapStep and breaks the instance rule; tc2 has one at 2 against its own step 1 and
  // breaks the position rule. One tap changer could not break both.
  b.add("RatioTapChanger", "tc2", {{"RatioTapChanger.TransformerEnd", {ref("end")}}, {"TapChanger.step", {lit("1")}},
                                   {"TapChanger.controlEnabled", {lit("false")}}});
  b.add("SvTapStep", "st2", {{"SvTapStep.TapChanger", {ref("tc2")}}, {"SvTapStep.position", {lit("2")}},
                             {"SvTapStep.extra", {ref("_gone")}}});
  const model::ModelIndex m = b.take();
  const Findings all = check_common_solved_mas_rules(m);
  std::vector<std::string> order = shapes(all);
  // unique removes only neighbouring repeats. A key that came back after another key would stay in
  // the list twice and fail the comparison, so this also checks that each rule's findings stay
  // together.
  order.erase(std::unique(order.begin(), order.end()), order.end());
  // Eleven keys come from nine rules, as check_sv_instances alone reports three: voltage, switch
  // and status.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "sm456:Model-angleReference",
                       "sm600:SvVoltage-SV__4",
                       "sm600:SvSwitch-SV__4",
                       "sm600:SvStatus-SV__4",
                       "sm600:SvShuntCompensatorSections-SV__4",
                       "sm600:SvTapStep-SV__4",
                       "sm6002:RegulatingControl-point",
                       "sm600:All-DanglingReferences",
                       "sm600:SvTapStep.position-SV__4",
                       "sm600:SvShuntCompensatorSections.sections-SV__4",
                       "sm6002:RegulatingControl-samePoint",
                   }));
  EXPECT_EQ(check_common_solved_mas_rules(m), all);
  // One worker or many: the same list.
  const ValidationOptions options;
  // The list from the direct call is the measure for the family run on the rows. 16 workers are
  // more than there are rules.
  for (const std::size_t workers : {1u, 4u, 6u, 16u}) {
    SCOPED_TRACE(workers);
    const RuleContext context(m, schema::type_registry(), options, workers);
    EXPECT_EQ(run_family(context, common_solved_mas_family()), all);
  }
}

void failing_rule(const RuleContext&, Findings&) { throw std::bad_alloc(); }
// Asks for the island index only to make the context build it. Two rows that do so may need it at
// the same moment when there are several workers.
void one_island_finding(const RuleContext& context, Findings& out) {
  (void)context.island_index();
  // The finding keeps a pointer to this record, so it has to be static: an ordinary local would be
  // gone once the function returns.
  static constexpr RuleRecord rule{"k", "", "", ""};
  out.push_back(Finding{"x", "", "", "", &rule});
}

TEST(CommonSolvedFamily, ARuleFailureReachesTheCallerAfterTheJoins) {
  const model::ModelIndex m;
  const ValidationOptions options;
  constexpr FamilyRow rows[] = {{"island", &one_island_finding}, {"island", &one_island_finding},
                                {"fails", &failing_rule}};
  // One worker meets the failure after the island rows, while with eight it may come while they
  // are still running. The caller must see the same exception either way.
  for (const std::size_t workers : {1u, 8u}) {
    const RuleContext context(m, schema::type_registry(), options, workers);
    EXPECT_THROW(run_family(context, rows), std::bad_alloc);
  }
  const RuleContext context(m, schema::type_registry(), options, 2);
  // The same rows without the failing one give one finding each, which shows that the two island
  // rows work on an empty model and the exception came from the third.
  EXPECT_EQ(run_family(context, std::span<const FamilyRow>(rows).first(2)).size(), 2u);
}

}  // namespace
}  // namespace wren::validation
