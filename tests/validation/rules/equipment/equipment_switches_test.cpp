// EQ rules on switches, limit sets, tap changer controls in reactive power
// mode and two-terminal connections, on small in-memory models.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/equipment/equipment.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::lit;
using testing::ModelBuilder;
using testing::of_rule;
using testing::Prop;
using testing::ref;
using testing::sorted_foci;

// --- Switches between voltage levels ----------------------------------------------------

// A node in a container; a VoltageLevel container gets a base voltage when
// `kv` is given.
void add_node(ModelBuilder& b, std::string_view node, std::string_view container_class, std::string_view container,
              const char* kv) {
  // Each call adds the container along with the node. A second node in a container that is already
  // there therefore has to be added directly on the builder, as the one-container case below does.
  if (container_class == "VoltageLevel") {
    // The base voltage id is derived from the container id, so k1 gets bv_k1 and k2 gets bv_k2.
    // Two levels built here never share a BaseVoltage object, and a case that expects equal
    // voltages rests on the nominal values, not on the object's identity.
    const std::string bv = "bv_" + std::string(container);
    if (kv != nullptr) {
      b.add("BaseVoltage", bv, {{"BaseVoltage.nominalVoltage", {lit(kv)}}});
      b.add(container_class, container, {{"VoltageLevel.BaseVoltage", {ref(std::string_view("#" + bv))}}});
    } else {
      // With a null kv the level stays in the model but names no base voltage, which is what the
      // "one voltage missing" case needs.
      b.add(container_class, container);
    }
  } else {
    b.add(container_class, container);
  }
  b.add("ConnectivityNode", node, {{"ConnectivityNode.ConnectivityNodeContainer", {ref(container)}}});
}

// A null number or node leaves that property out instead of storing an empty value. Equipment and
// node ids are handed to ref as given, so callers choose whether a reference is written with '#'
// or without.
void add_terminal(ModelBuilder& b, std::string_view id, std::string_view equipment, const char* number,
                  const char* node) {
  std::vector<Prop> props = {{"Terminal.ConductingEquipment", {ref(equipment)}}};
  if (number != nullptr) props.push_back({"ACDCTerminal.sequenceNumber", {lit(number)}});
  if (node != nullptr) props.push_back({"Terminal.ConnectivityNode", {ref(node)}});
  b.add("Terminal", id, props);
}

// Each case puts one piece of equipment between two nodes and expects either exactly one finding
// or none. Two things vary: the class of the equipment and what is known of the containers on both
// sides.
TEST(SwitchConnection, CasesOfContainersAndVoltages) {
  // A null kv1 or kv2 means a container without base voltage. When same_container is set, class2
  // and kv2 are not used.
  struct Case {
    const char* name;
    const char* switch_class;
    const char* class1;
    const char* kv1;
    const char* class2;
    const char* kv2;
    bool same_container;
    bool due;
  };
  // The voltage cases fix how close counts as equal: 110 against 110.0004 gives no finding, while
  // 110 against 110.002 does. A voltage missing on one side, or bays that carry none, must not be
  // reported. NaN against 0 is expected to pass as equal too, so a change to how voltages are
  // compared has to keep that result.
  const Case cases[] = {
      {"110/220", "Breaker", "VoltageLevel", "110", "VoltageLevel", "220", false, true},
      {"110/110.0004", "Breaker", "VoltageLevel", "110", "VoltageLevel", "110.0004", false, false},
      {"110/110.002", "Breaker", "VoltageLevel", "110", "VoltageLevel", "110.002", false, true},
      {"110/110", "Disconnector", "VoltageLevel", "110", "VoltageLevel", "110", false, false},
      {"one container", "Disconnector", "VoltageLevel", "110", "VoltageLevel", "220", true, false},
      {"bays, no voltage", "Disconnector", "Bay", nullptr, "Bay", nullptr, false, false},
      {"one voltage missing", "Breaker", "VoltageLevel", "110", "VoltageLevel", nullptr, false, false},
      {"plain Switch", "Switch", "VoltageLevel", "110", "VoltageLevel", "220", false, true},
      {"Jumper", "Jumper", "VoltageLevel", "10", "VoltageLevel", "20", false, true},
      {"Cut", "Cut", "VoltageLevel", "10", "VoltageLevel", "20", false, true},
      {"not a switch", "ACLineSegment", "VoltageLevel", "110", "VoltageLevel", "220", false, false},
      {"NaN and 0 share a key", "Fuse", "VoltageLevel", "NaN", "VoltageLevel", "0", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    b.add(c.switch_class, "sw");
    add_node(b, "n1", c.class1, "k1", c.kv1);
    if (c.same_container) {
      // Both nodes end up in k1, the first by a plain reference and this one with '#'. The 220
      // written in the case never reaches the model.
      b.add("ConnectivityNode", "n2", {{"ConnectivityNode.ConnectivityNodeContainer", {ref("#k1")}}});
    } else {
      add_node(b, "n2", c.class2, "k2", c.kv2);
    }
    // One terminal writes its references with '#' and the other without. A due case can pass only
    // if both forms lead to the same switch and to existing nodes, since a finding needs both
    // sides.
    add_terminal(b, "t1", "#sw", "1", "#n1");
    add_terminal(b, "t2", "sw", "2", "n2");
    // The whole equipment family runs on the model, and of_rule narrows the result to the rule
    // under test. Findings of other rules on such a sparse model therefore do not disturb the
    // case.
    const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:Switch-connection");
    if (!c.due) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    // ASSERT_EQ leaves the test function when it fails, so found[0] is never read from an empty
    // list. The price is that the remaining cases are then not run.
    ASSERT_EQ(found.size(), 1u);
    // The class in the finding is "Switch" even where the case added a Breaker, Jumper or Cut.
    EXPECT_EQ(found[0], (FindingTexts{"sw", "eq452:Switch-connection", "Switch", "rdf:type",
                                 "Switch (or its subclasses) connects ConnectivityNode-s that are not contained in "
                                 "either the same VoltageLevel or in different VoltageLevel-s which have the same "
                                 "BaseVoltage.",
                                 "sh:Violation", "C:452:EQ:Switch:connection", ""}));
  }
}

// "one" has a single terminal and so nothing to compare it with. "three" meets 110, 110 and 220 in
// that order: its first two terminals agree although their levels differ, and the third alone
// makes it due. A check that stopped after two terminals would miss it.
TEST(SwitchConnection, OneTerminalNeverAndThreeTerminalsCount) {
  ModelBuilder b = builder();
  b.add("Breaker", "one").add("Breaker", "three");
  add_node(b, "n1", "VoltageLevel", "k1", "110");
  add_node(b, "n2", "VoltageLevel", "k2", "220");
  add_node(b, "n3", "VoltageLevel", "k3", "110");
  add_terminal(b, "o1", "one", "1", "n1");
  add_terminal(b, "a1", "three", "1", "n1");
  add_terminal(b, "a2", "three", "2", "n3");  // same voltage, another level
  add_terminal(b, "a3", "three", "3", "n2");
  const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:Switch-connection");
  // Comparing the whole list shows both that "three" is reported and that "one" is not.
  EXPECT_EQ(sorted_foci(found), std::vector<std::string>{"three"});
}

// --- Limit sets and the terminals of their equipment -------------------------------------------

TEST(LimitSetLimits, CasesOfSetsAndEquipment) {
  // Path and message are null together. The loop looks at path alone to decide whether a finding
  // is expected.
  struct Case {
    const char* name;
    const char* terminal;   // null: no OperationalLimitSet.Terminal
    const char* equipment;  // null: no OperationalLimitSet.Equipment
    const char* path;       // null: no finding
    const char* message;
  };
  // Without Equipment, a set is due when its terminal is one that a current transformer or wave
  // trap points at; a plain terminal passes. With Equipment, the terminal has to belong to it, but
  // the generating unit and the transformer itself are accepted although t_ct belongs to l1.
  // Equipment that names no object gives no finding, whereas a terminal that names none does. The
  // "#l1" case expects the message to say l1, without the '#'.
  const Case cases[] = {
      {"CT terminal, no equipment", "t_ct", nullptr, "OperationalLimitSet.Equipment",
       "OperationalLimitSet.Equipment is not provided for a Terminal associated with AuxiliaryEquipment."},
      {"wave trap terminal, no equipment", "#t_wt", nullptr, "OperationalLimitSet.Equipment",
       "OperationalLimitSet.Equipment is not provided for a Terminal associated with AuxiliaryEquipment."},
      {"CT terminal, exempt unit", "t_ct", "tgu", nullptr, nullptr},
      {"CT terminal, exempt CT itself", "t_ct", "ct", nullptr, nullptr},
      {"plain terminal, no equipment", "t_l2", nullptr, nullptr, nullptr},
      {"terminal of another line", "t_l2", "#l1", "OperationalLimitSet.Terminal",
       "Terminal t_l2 is not a terminal of ConductingEquipment l1."},
      {"terminal names no Terminal", "gone", "l1", "OperationalLimitSet.Terminal",
       "Terminal gone is not a terminal of ConductingEquipment l1."},
      {"terminal without equipment", "t_free", "l1", "OperationalLimitSet.Terminal",
       "Terminal t_free is not a terminal of ConductingEquipment l1."},
      {"CT terminal of the line itself", "t_ct", "l1", nullptr, nullptr},
      {"equipment names no object", "t_l2", "nothing", nullptr, nullptr},
      {"own terminal", "t_l1", "l1", nullptr, nullptr},
      {"no terminal", nullptr, "l1", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    b.add("ACLineSegment", "l1").add("ACLineSegment", "l2").add("ThermalGeneratingUnit", "tgu");
    // Ownership is the same in all cases: l1 has t_l1 and t_ct, l2 has t_l2 and t_wt. The
    // auxiliary equipment added below refers to t_ct and t_wt from its own side, so those
    // terminals still belong to their lines.
    add_terminal(b, "t_l1", "l1", "1", nullptr);
    add_terminal(b, "t_l2", "l2", "1", nullptr);
    add_terminal(b, "t_ct", "l1", "2", nullptr);
    add_terminal(b, "t_wt", "l2", "2", nullptr);
    // This terminal exists but names no conducting equipment, so the rule has to report it as
    // foreign to l1 without finding an owner.
    b.add("Terminal", "t_free");
    b.add("CurrentTransformer", "ct", {{"AuxiliaryEquipment.Terminal", {ref("#t_ct")}}});
    b.add("WaveTrap", "wt", {{"AuxiliaryEquipment.Terminal", {ref("t_wt")}}});
    std::vector<Prop> props;
    if (c.terminal != nullptr) props.push_back({"OperationalLimitSet.Terminal", {ref(c.terminal)}});
    if (c.equipment != nullptr) props.push_back({"OperationalLimitSet.Equipment", {ref(c.equipment)}});
    b.add("OperationalLimitSet", "ols", props);
    const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:OperationalLimitSet-limits");
    if (c.path == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"ols", "eq452:OperationalLimitSet-limits", "OperationalLimitSet", c.path, c.message,
                                 "sh:Violation", "C:452:EQ:OperationalLimitSet:limits", ""}));
  }
}

// --- Tap changer controls in reactive power mode --------------------------------------------------

TEST(RemoteQControl, CasesOfControlsAndEnds) {
  // A null entry in end_terminals makes an end that has no terminal, which is not the same as
  // having no end at all.
  struct Case {
    const char* name;
    const char* mode;
    const char* tap_changer_class;
    std::vector<const char*> end_terminals;  // one tap changer per end, in order
    bool due;
  };
  // Two cases fix how several ends are weighed. With "other" then "reg", the first end is off the
  // regulated terminal and the control is due, although the second end matches. With a null first,
  // that end is skipped, "reg" decides and nothing is reported. The last case differs from the
  // valid mode by one capital letter and must not count as reactive power mode.
  const Case cases[] = {
      {"voltage mode", "RegulatingControlModeKind.voltage", "RatioTapChanger", {"other"}, false},
      {"on the regulated terminal", "RegulatingControlModeKind.reactivePower", "RatioTapChanger", {"#reg"}, false},
      {"on another terminal", "RegulatingControlModeKind.reactivePower", "RatioTapChanger", {"other"}, true},
      {"asymmetrical", "RegulatingControlModeKind.reactivePower", "PhaseTapChangerAsymmetrical", {"other"}, true},
      {"linear has no ends", "RegulatingControlModeKind.reactivePower", "PhaseTapChangerLinear", {"other"}, false},
      {"symmetrical has no ends", "RegulatingControlModeKind.reactivePower", "PhaseTapChangerSymmetrical", {"other"},
       false},
      {"first end decides", "RegulatingControlModeKind.reactivePower", "RatioTapChanger", {"other", "reg"}, true},
      {"end without terminal passed over", "RegulatingControlModeKind.reactivePower", "RatioTapChanger",
       {nullptr, "reg"}, false},
      {"mode compared as stored", "RegulatingControlModeKind.ReactivePower", "RatioTapChanger", {"other"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    // The regulated terminal is written as "reg", while one case gives its end "#reg" and expects
    // a match. This test adds no Terminal object for reg or other, so the outcome depends on the
    // reference ids.
    b.add("TapChangerControl", "tcc",
          {{"RegulatingControl.mode", {ref(c.mode)}}, {"RegulatingControl.Terminal", {ref("reg")}}});
    // The view makes the comparison below one of text; comparing the two char pointers would
    // compare addresses.
    const std::string_view tc_class = c.tap_changer_class;
    // Asymmetrical, linear and symmetrical changers all get the same end property here. That
    // linear and symmetrical ones are still not due thus depends on their class, not on a missing
    // end.
    const char* end_property =
        tc_class == "RatioTapChanger" ? "RatioTapChanger.TransformerEnd" : "PhaseTapChanger.TransformerEnd";
    // Tap changer tc0 gets end0, tc1 gets end1, and they are added in the order of the case. The
    // "first end decides" case relies on that order.
    int i = 0;
    for (const char* terminal : c.end_terminals) {
      const std::string end = "end" + std::to_string(i);
      std::vector<Prop> end_props;
      if (terminal != nullptr) end_props.push_back({"TransformerEnd.Terminal", {ref(terminal)}});
      b.add("PowerTransformerEnd", end, end_props);
      b.add(tc_class, "tc" + std::to_string(i),
            {{"TapChanger.TapChangerControl", {ref("#tcc")}}, {end_property, {ref(std::string_view(end))}}});
      ++i;
    }
    const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:TapChangerControl-remoteQcontrol");
    if (!c.due) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"tcc", "eq452:TapChangerControl-remoteQcontrol", "TapChangerControl",
                                 "RegulatingControl.Terminal",
                                 "TapChangerControl in reactivePower mode controls a Terminal not associated with its "
                                 "PowerTransformerEnd.",
                                 "sh:Violation", "C:452:EQ:TapChangerControl:remoteQcontrol", ""}));
  }
}

// Both controls are in reactive power mode but lack one side of the comparison: the first names no
// regulated terminal, the second has no end that can be found. Neither may be reported.
TEST(RemoteQControl, ControlWithoutRegulatedTerminalOrEnds) {
  ModelBuilder b = builder();
  b.add("TapChangerControl", "no_terminal", {{"RegulatingControl.mode", {ref("RegulatingControlModeKind.reactivePower")}}});
  b.add("TapChangerControl", "no_ends",
        {{"RegulatingControl.mode", {ref("RegulatingControlModeKind.reactivePower")}},
         {"RegulatingControl.Terminal", {ref("reg")}}});
  // This end sits on "other", so the first control does have an end with a terminal, and its
  // missing regulated terminal is the reason for silence.
  b.add("PowerTransformerEnd", "e", {{"TransformerEnd.Terminal", {ref("other")}}});
  b.add("RatioTapChanger", "tc",
        {{"TapChanger.TapChangerControl", {ref("no_terminal")}}, {"RatioTapChanger.TransformerEnd", {ref("e")}}});
  // The end "gone" is not in the model, so following this tap changer must lead to no end instead
  // of a mismatch.
  b.add("RatioTapChanger", "end_missing",
        {{"TapChanger.TapChangerControl", {ref("no_ends")}}, {"RatioTapChanger.TransformerEnd", {ref("gone")}}});
  EXPECT_TRUE(of_rule(check_equipment_rules(b.take()), "eq452:TapChangerControl-remoteQcontrol").empty());
}

// --- Two-terminal equipment on one node ------------------------------------------------------------

TEST(TerminalConnection, CasesOfTerminals) {
  // Null numbers and nodes are left out of the terminal by add_terminal.
  struct Case {
    const char* name;
    const char* equipment_class;
    const char* number1;
    const char* node1;
    const char* number2;
    const char* node2;
    bool due;
  };
  // Sharing a node is not enough: without sequence numbers the same "cn" on both sides gives no
  // finding. Node references are compared as written, so "#cn" and "cn" count as different here.
  // No ConnectivityNode is added by this test, so the due cases must work from the references
  // alone.
  const Case cases[] = {
      {"both on one node", "ACLineSegment", "1", "cn", "2", "cn", true},
      {"two nodes", "ACLineSegment", "1", "cn", "2", "cn2", false},
      {"no sequence numbers", "ACLineSegment", nullptr, "cn", nullptr, "cn", false},
      {"references compared unchanged", "ACLineSegment", "1", "#cn", "2", "cn", false},
      {"one node missing", "Breaker", "1", "cn", "2", nullptr, false},
      {"breaker on one node", "Breaker", "1", "cn", "2", "cn", true},
      {"not a two-terminal class", "PowerTransformer", "1", "cn", "2", "cn", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    b.add(c.equipment_class, "eq");
    add_terminal(b, "t1", "eq", c.number1, c.node1);
    // The equipment reference has a '#' here and none on the first terminal. Unlike the node
    // references, both forms must lead to the same equipment for the due cases to pass.
    add_terminal(b, "t2", "#eq", c.number2, c.node2);
    const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:Terminal-connection");
    if (!c.due) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    // The finding carries the general class ConductingEquipment, whether the case used a line or a
    // breaker.
    EXPECT_EQ(found[0], (FindingTexts{"eq", "eq452:Terminal-connection", "ConductingEquipment", "rdf:type",
                                 "Terminals of a two-terminal equipment connect to the same ConnectivityNode.",
                                 "sh:Violation", "C:452:EQ:Terminal:connection", ""}));
  }
}

}  // namespace
}  // namespace wren::validation
