/*
 * Builds small models in memory and compares what check_equipment_not_solved_mas_rules finds in
 * them with literal texts. Table tests turn a row of property texts into a model, run the whole
 * rule family on it and compare the complete list of findings, so an extra finding from an
 * unrelated pass fails the row too. Separate tests compare all fields of a finding, because the
 * table rows look only at focus, key and message. The last part puts objects for several passes
 * into one model to fix the order in which findings come out, and checks that a model without
 * objects gives none.
 */
#include "validation/rules/equipment/equipment_not_solved_mas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::keyed_messages;
using testing::lit;
using testing::maybe_lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::rf;

using Lines = std::vector<std::string>;

// Leaves the property out altogether when the text is null, so a row can tell a missing reference
// from one that leads nowhere, such as "tn999" or "t9".
void maybe_ref(std::vector<Prop>& props, std::string_view name, const char* text) {
  if (text != nullptr) props.push_back({name, {rf(text)}});
}

// --- Line end voltages ------------------------------------------------------------

struct LineTerminal {
  const char* id;
  // Kept as text rather than an integer so that rows can try spellings: " +1 " counts as 1, while
  // "2.0" counts as no number.
  const char* number;  // null: no sequence number
  // Passed on as written, with or without a leading "#". The spelling matters, because the rule
  // for two ends on one node compares the references as they stand.
  const char* node;    // the TopologicalNode reference; null: none
};

// Topological nodes "tn400", "tn380", "tn220", "tn0" and "tnnan" with base
// voltages of those nominal voltages, "tnx" without a base voltage; line "L".
model::ModelIndex line_model(const std::vector<LineTerminal>& terminals) {
  ModelBuilder b = builder();
  // Each voltage text becomes part of the ids and also the literal value, so "nan" and "0" reach
  // the check as real nominal voltages. A row picks a voltage simply by naming its node.
  for (const char* v : {"400", "380", "220", "0", "nan"}) {
    const std::string bv = std::string("bv") + v;
    const std::string tn = std::string("tn") + v;
    b.add("BaseVoltage", bv, {{"BaseVoltage.nominalVoltage", {lit(v)}}});
    b.add("TopologicalNode", tn, {{"TopologicalNode.BaseVoltage", {rf("#" + bv)}}});
  }
  b.add("TopologicalNode", "tnx");
  b.add("ACLineSegment", "L");
  // Terminals enter the model in row order. The row with two terminals numbered 1 depends on this,
  // since the later one wins.
  for (const LineTerminal& t : terminals) {
    std::vector<Prop> props = {{"Terminal.ConductingEquipment", {rf("L")}}};
    maybe_lit(props, "ACDCTerminal.sequenceNumber", t.number);
    maybe_ref(props, "Terminal.TopologicalNode", t.node);
    b.add("Terminal", t.id, props);
  }
  return b.take();
}

// Any difference between the two end voltages gives the warning; the second finding needs more
// than 10% as well. For 400 and 380 the gap of 20 is about 5% of either value, so only the warning
// comes. For 400 and 220 the gap of 180 is 45% of the larger value, so both come, the warning
// first.
TEST(EquipmentNotSolvedMas, LineEndVoltages) {
  const std::string warn =
      "L eqn301:ACLineSegment-baseVoltage: The ACLineSegment has different "
      "BaseVoltage.nominalVoltage at the two ends. ";
  const std::string diff =
      "L eqn600:ACLineSegment-BaseVoltageDiff: More than 10% difference of "
      "BaseVoltage.nominalVoltage at the two ends ";
  struct Case {
    const char* name;
    std::vector<LineTerminal> terminals;
    Lines want;
  };
  // Ends are told apart by sequence number, not by position: the second row lists terminal 2 first
  // and still reports 220 as end 1. Both numbers 1 and 2 must be present and lead to a base
  // voltage, otherwise nothing is reported. In the row with three terminals, t3 replaces t1 as
  // number 1, so the ends are 400 and 400 and no finding is due; keeping t1 would compare 220 with
  // 400. A NaN pair can give the warning but not the 10% finding.
  const Case cases[] = {
      {"400 and 220",
       {{"t1", "1", "tn400"}, {"t2", "2", "tn220"}},
       {warn + "Voltage at end 1 is: 400. Voltage at end 2 is: 220.", diff + "(V1: 400, V2: 220)."}},
      {"220 and 400",
       {{"t2", "2", "tn400"}, {"t1", "1", "tn220"}},
       {warn + "Voltage at end 1 is: 220. Voltage at end 2 is: 400.", diff + "(V1: 220, V2: 400)."}},
      {"400 and 380: within 10%",
       {{"t1", "1", "tn400"}, {"t2", "2", "tn380"}},
       {warn + "Voltage at end 1 is: 400. Voltage at end 2 is: 380."}},
      {"equal voltages", {{"t1", "1", "tn400"}, {"t2", "2", "#tn400"}}, {}},
      // NaN differs from itself: only the node exemption keeps the warning away.
      {"one node", {{"t1", "1", "tnnan"}, {"t2", "2", "tnnan"}}, {}},
      {"one node written two ways",
       {{"t1", "1", "tnnan"}, {"t2", "2", "#tnnan"}},
       {warn + "Voltage at end 1 is: NaN. Voltage at end 2 is: NaN."}},
      {"zero at one end",
       {{"t1", "1", "tn0"}, {"t2", "2", "tn400"}},
       {warn + "Voltage at end 1 is: 0. Voltage at end 2 is: 400.", diff + "(V1: 0, V2: 400)."}},
      {"one numbered terminal", {{"t1", "1", "tn400"}, {"t2", nullptr, "tn220"}}, {}},
      {"terminals 1 and 3", {{"t1", "1", "tn400"}, {"t2", "3", "tn220"}}, {}},
      {"no node at end 2", {{"t1", "1", "tn400"}, {"t2", "2", nullptr}}, {}},
      {"node without base voltage", {{"t1", "1", "tn400"}, {"t2", "2", "tnx"}}, {}},
      {"missing node", {{"t1", "1", "tn400"}, {"t2", "2", "tn999"}}, {}},
      {"a later terminal 1 replaces the earlier",
       {{"t1", "1", "tn220"}, {"t2", "2", "tn400"}, {"t3", " +1 ", "tn400"}},
       {}},
      {"sequence number 2.0 is no number", {{"t1", "1", "tn400"}, {"t2", "2.0", "tn220"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::ModelIndex m = line_model(c.terminals);
    // Comparing the whole list checks the order and the absence of further findings, which a
    // search for one expected line would miss.
    EXPECT_EQ(keyed_messages(check_equipment_not_solved_mas_rules(m)), c.want);
  }
}

// Covers what the table above leaves out: class, property, severity and rule name. The two
// findings on the same line differ here, a warning on ACLineSegment.BaseVoltage and a violation on
// rdf:type.
TEST(EquipmentNotSolvedMas, LineFindingFields) {
  const model::ModelIndex m = line_model({{"t1", "1", "tn400"}, {"t2", "2", "tn220"}});
  const Findings out = check_equipment_not_solved_mas_rules(m);
  // Has to be an ASSERT, since the indexing below would read past the end if a finding were
  // missing.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (FindingTexts{"L", "eqn301:ACLineSegment-baseVoltage", "ACLineSegment", "ACLineSegment.BaseVoltage",
                             "The ACLineSegment has different BaseVoltage.nominalVoltage at the two ends. Voltage at "
                             "end 1 is: 400. Voltage at end 2 is: 220.",
                             "sh:Warning", "C:301:EQ:ACLineSegment:baseVoltage", ""}));
  EXPECT_EQ(out[1], (FindingTexts{"L", "eqn600:ACLineSegment-BaseVoltageDiff", "ACLineSegment", "rdf:type",
                             "More than 10% difference of BaseVoltage.nominalVoltage at the two ends (V1: 400, V2: "
                             "220).",
                             "sh:Violation", "C:600:EQ:ACLineSegment:BaseVoltageDiff", ""}));
}

// The table groups terminals by the equipment they name, with leading "#" signs removed, so "#L",
// "L" and "##L" share one entry. Three of the six objects are left out: a3 has no readable number,
// a5 names no equipment, and a6 has the right properties but is not a Terminal. That leaves a1, a2
// and a4 under the single key "L".
TEST(EquipmentNotSolvedMas, SequenceNumberTable) {
  ModelBuilder b = builder();
  b.add("Terminal", "a1", {{"Terminal.ConductingEquipment", {rf("#L")}}, {"ACDCTerminal.sequenceNumber", {lit("1")}}});
  b.add("Terminal", "a2", {{"Terminal.ConductingEquipment", {rf("L")}}, {"ACDCTerminal.sequenceNumber", {lit("2")}}});
  b.add("Terminal", "a3", {{"Terminal.ConductingEquipment", {rf("L")}}, {"ACDCTerminal.sequenceNumber", {lit("x")}}});
  b.add("Terminal", "a4", {{"Terminal.ConductingEquipment", {rf("##L")}}, {"ACDCTerminal.sequenceNumber", {lit("1")}}});
  b.add("Terminal", "a5", {{"ACDCTerminal.sequenceNumber", {lit("1")}}});
  b.add("ACLineSegment", "a6",
        {{"Terminal.ConductingEquipment", {rf("L")}}, {"ACDCTerminal.sequenceNumber", {lit("2")}}});
  const model::ModelIndex m = b.take();
  const TerminalsBySequenceNumber table = terminals_by_sequence_number(m);
  ASSERT_EQ(table.size(), 1u);
  const auto list = table.find("L");
  // Stops the test before the list is dereferenced, which would be undefined behaviour on an empty
  // optional.
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 3u);
  // Both a1 and a4 carry number 1 and both stay in the list; the lookup settles the duplicate by
  // returning the later one.
  EXPECT_EQ(numbered_terminal(*list, 1)->id, "a4");
  EXPECT_EQ(numbered_terminal(*list, 2)->id, "a2");
  // A number that no terminal in the list carries gives null, so callers must test the result
  // before using it.
  EXPECT_EQ(numbered_terminal(*list, 3), nullptr);
}

// --- Tap changer reach of a voltage target ----------------------------------------------

struct ControlCase {
  // The defaults describe a control whose target is within reach, and each row names only what it
  // changes. Designated initializers must follow the declaration order of the fields, so moving a
  // field here can stop the rows from compiling. Null leaves a property out, except for
  // control_class and nominal, which are used without a null test and need a text.
  const char* name;
  const char* control_class = "RegulatingControl";
  const char* mode = "RegulatingControlModeKind.voltage";
  const char* enabled = "true";
  const char* target = "240";
  const char* terminal = "#t";
  const char* nominal = "220";
  const char* control_enabled = "true";
  // A percentage of the nominal voltage per step. With steps 19, 10 and 1 the reach is 1 + (19 -
  // 10) * 1.25 / 100 = 1.1125 at the top and 1 + (1 - 10) * 1.25 / 100 = 0.8875 at the bottom.
  const char* increment = "1.25";
  const char* high = "19";
  const char* neutral = "10";
  const char* low = "1";
  Lines want;
};

// Lays out the whole chain the check has to follow: tap changer "rtc" to control "rc", to terminal
// "t", to node "cn", to voltage level "vl", to base voltage "bv". A break in it, such as a missing
// terminal, leaves no nominal voltage to divide by, and the rows expect no finding then.
model::ModelIndex control_model(const ControlCase& c) {
  ModelBuilder b = builder();
  b.add("BaseVoltage", "bv", {{"BaseVoltage.nominalVoltage", {lit(c.nominal)}}});
  b.add("VoltageLevel", "vl", {{"VoltageLevel.BaseVoltage", {rf("#bv")}}});
  b.add("ConnectivityNode", "cn", {{"ConnectivityNode.ConnectivityNodeContainer", {rf("vl")}}});
  b.add("Terminal", "t", {{"Terminal.ConnectivityNode", {rf("#cn")}}});
  std::vector<Prop> control;
  maybe_ref(control, "RegulatingControl.mode", c.mode);
  maybe_lit(control, "RegulatingControl.enabled", c.enabled);
  maybe_lit(control, "RegulatingControl.targetValue", c.target);
  maybe_ref(control, "RegulatingControl.Terminal", c.terminal);
  b.add(c.control_class, "rc", control);
  std::vector<Prop> tc = {{"TapChanger.TapChangerControl", {rf("#rc")}}};
  maybe_lit(tc, "TapChanger.controlEnabled", c.control_enabled);
  maybe_lit(tc, "RatioTapChanger.stepVoltageIncrement", c.increment);
  maybe_lit(tc, "TapChanger.highStep", c.high);
  maybe_lit(tc, "TapChanger.neutralStep", c.neutral);
  maybe_lit(tc, "TapChanger.lowStep", c.low);
  b.add("RatioTapChanger", "rtc", tc);
  return b.take();
}

TEST(EquipmentNotSolvedMas, TargetValueReach) {
  const std::string key = "rc eqn452:RegulatingControl.targetValue-tapChanger: ";
  // The target is divided by the nominal voltage and compared with the reach. 240 / 220 is about
  // 1.091 and lies inside, 250 / 220 is about 1.136 and lies above 1.1125, and 180 / 220 is about
  // 0.818 and lies below 0.8875. Flags are trimmed but case-sensitive: " true " enables the
  // control, "True" does not. A nominal voltage of 0 or -0 gives no finding instead of an infinite
  // ratio. In the extreme row the high and neutral steps are equal, so the upper limit is exactly
  // 1.
  const ControlCase cases[] = {
      {.name = "240 within [0.8875, 1.1125]"},
      {.name = "250 above",
       .target = "250",
       .want = {key + "Target value PU (1.1363636363636365) is outside TapChanger capability limits [0.8875, "
                      "1.1125]."}},
      {.name = "180 below",
       .target = "180",
       .want = {key + "Target value PU (0.8181818181818182) is outside TapChanger capability limits [0.8875, "
                      "1.1125]."}},
      {.name = "a TapChangerControl",
       .control_class = "TapChangerControl",
       .target = "250",
       .want = {key + "Target value PU (1.1363636363636365) is outside TapChanger capability limits [0.8875, "
                      "1.1125]."}},
      {.name = "reactive power mode", .mode = "RegulatingControlModeKind.reactivePower", .target = "250"},
      {.name = "mode without the enumeration",
       .mode = "voltage",
       .target = "250",
       .want = {key + "Target value PU (1.1363636363636365) is outside TapChanger capability limits [0.8875, "
                      "1.1125]."}},
      {.name = "disabled", .enabled = "false", .target = "250"},
      {.name = "enabled True", .enabled = "True", .target = "250"},
      {.name = "enabled with blanks",
       .enabled = " true ",
       .target = "250",
       .want = {key + "Target value PU (1.1363636363636365) is outside TapChanger capability limits [0.8875, "
                      "1.1125]."}},
      {.name = "tap changer not under control", .target = "250", .control_enabled = "false"},
      {.name = "no target", .target = nullptr},
      {.name = "target no number", .target = "high"},
      {.name = "no terminal", .target = "250", .terminal = nullptr},
      {.name = "terminal missing", .target = "250", .terminal = "t9"},
      {.name = "nominal 0", .target = "250", .nominal = "0"},
      {.name = "nominal -0", .target = "250", .nominal = "-0"},
      {.name = "no low step", .target = "250", .low = nullptr},
      {.name = "step 1.5 is no integer", .target = "250", .neutral = "1.5"},
      {.name = "no increment", .target = "250", .increment = nullptr},
      {.name = "NaN target", .target = "nan"},
      // The step differences span the whole 64-bit range without overflow.
      {.name = "extreme steps",
       .target = "300",
       .high = "9223372036854775807",
       .neutral = "9223372036854775807",
       .low = "-9223372036854775808",
       .want = {key + "Target value PU (1.3636363636363635) is outside TapChanger capability limits "
                      "[-230584300921369400, 1]."}},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    const model::ModelIndex m = control_model(c);
    EXPECT_EQ(keyed_messages(check_equipment_not_solved_mas_rules(m)), c.want);
  }
}

TEST(EquipmentNotSolvedMas, TargetValueFindingPerTapChanger) {
  ModelBuilder b = builder();
  b.add("BaseVoltage", "bv", {{"BaseVoltage.nominalVoltage", {lit("100")}}});
  b.add("VoltageLevel", "vl", {{"VoltageLevel.BaseVoltage", {rf("bv")}}});
  b.add("ConnectivityNode", "cn", {{"ConnectivityNode.ConnectivityNodeContainer", {rf("vl")}}});
  b.add("Terminal", "t", {{"Terminal.ConnectivityNode", {rf("cn")}}});
  b.add("TapChangerControl", "tcc",
        {{"RegulatingControl.mode", {rf("RegulatingControlModeKind.voltage")}},
         {"RegulatingControl.enabled", {lit("true")}},
         {"RegulatingControl.targetValue", {lit("150")}},
         {"RegulatingControl.Terminal", {rf("t")}}});
  for (const char* id : {"r1", "r2"}) {
    b.add("RatioTapChanger", id,
          {{"TapChanger.TapChangerControl", {rf("tcc")}},
           {"TapChanger.controlEnabled", {lit("true")}},
           {"RatioTapChanger.stepVoltageIncrement", {lit("1")}},
           {"TapChanger.highStep", {lit("20")}},
           {"TapChanger.neutralStep", {lit("10")}},
           {"TapChanger.lowStep", {lit("0")}}});
  }
  // Another class of tap changer on the same control is not read.
  b.add("PhaseTapChangerLinear", "p1", {{"TapChanger.TapChangerControl", {rf("tcc")}}});
  const model::ModelIndex m = b.take();
  const Findings out = check_equipment_not_solved_mas_rules(m);
  ASSERT_EQ(out.size(), 2u);
  for (const Finding& f : out) {
    // The class field reads RegulatingControl although the object is a TapChangerControl; it names
    // the class the rule is written for, not that of the object.
    EXPECT_EQ(f, (FindingTexts{"tcc", "eqn452:RegulatingControl.targetValue-tapChanger", "RegulatingControl",
                          "RegulatingControl.targetValue",
                          "Target value PU (1.5) is outside TapChanger capability limits [0.9, 1.1].", "sh:Violation",
                          "C:452:EQ:RegulatingControl.targetValue:tapChanger", ""}));
  }
}

// --- Boundary nodes -------------------------------------------------------------------

struct Attached {
  const char* equipment_class;  // null: the terminal names an equipment that is missing
  const char* node;
};

// A node gets at most one of the two findings. Without two-terminal equipment it gets bppl3,
// whether or not an injection is there; only when such equipment is present does a missing
// injection give bppl1Bppl2. That is why the row without terminals expects a single line.
TEST(EquipmentNotSolvedMas, BoundaryNodeConnections) {
  const std::string bppl3 =
      " eqn600:BoundaryPoint-bppl3: Boundary Point ConnectivityNode does not have a "
      "two-terminal ConductingEquipment connected.";
  const std::string bppl12 =
      " eqn600:BoundaryPoint-bppl1Bppl2: Boundary Point ConnectivityNode does not have an "
      "EquivalentInjection connected.";
  struct Case {
    const char* name;
    std::vector<const char*> boundary_points;  // their node references
    std::vector<Attached> attached;
    Lines want;
  };
  // The class of the equipment decides whether it counts as two-terminal, not how many terminals
  // the model holds: each piece has just one here, and the breaker still counts. Two boundary
  // points on one node, written "n" and "#n", give one finding. A node is passed over when it has
  // no name, is of another class or does not exist.
  const Case cases[] = {
      {"no terminal", {"n"}, {}, {"n" + bppl3}},
      {"a breaker only", {"n"}, {{"Breaker", "n"}}, {"n" + bppl12}},
      {"a line and an injection", {"n"}, {{"ACLineSegment", "#n"}, {"EquivalentInjection", "n"}}, {}},
      {"a transformer and an injection", {"n"}, {{"PowerTransformer", "n"}, {"EquivalentInjection", "n"}}, {}},
      {"an injection only", {"n"}, {{"EquivalentInjection", "n"}}, {"n" + bppl3}},
      {"a missing equipment", {"n"}, {{nullptr, "n"}, {"EquivalentInjection", "n"}}, {"n" + bppl3}},
      {"equipment at another node", {"n"}, {{"ACLineSegment", "m"}}, {"n" + bppl3}},
      {"two boundary points on one node", {"n", "#n"}, {{"Breaker", "n"}}, {"n" + bppl12}},
      {"nodes in sorted order", {"n", "m"}, {{"Breaker", "m"}}, {"m" + bppl12, "n" + bppl3}},
      {"node without a name", {"unnamed"}, {}, {}},
      {"node of another class", {"tn"}, {}, {}},
      {"node missing", {"gone"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    for (const char* id : {"n", "m"}) b.add("ConnectivityNode", id, {{"IdentifiedObject.name", {lit(id)}}});
    b.add("ConnectivityNode", "unnamed");
    b.add("TopologicalNode", "tn", {{"IdentifiedObject.name", {lit("tn")}}});
    // Shared by both loops below, so the numbers run on: two boundary points take bp0 and bp1, and
    // the first equipment is then eq2.
    int k = 0;
    for (const char* node : c.boundary_points) {
      b.add("BoundaryPoint", "bp" + std::to_string(k++), {{"BoundaryPoint.ConnectivityNode", {rf(node)}}});
    }
    for (const Attached& a : c.attached) {
      const std::string eq = "eq" + std::to_string(k++);
      // With a null class the object is not added, but the terminal below still refers to its id.
      // This gives the dangling reference for the row with missing equipment.
      if (a.equipment_class != nullptr) b.add(a.equipment_class, eq);
      b.add("Terminal", "t" + eq,
            {{"Terminal.ConnectivityNode", {rf(a.node)}}, {"Terminal.ConductingEquipment", {rf(eq)}}});
    }
    const model::ModelIndex m = b.take();
    EXPECT_EQ(keyed_messages(check_equipment_not_solved_mas_rules(m)), c.want);
  }
}

// Besides the remaining fields, this fixes that nodes are sorted by id. Node "n" is added first
// and its name "X" sorts before "Y", yet "m" is reported first. The severities differ as well: a
// missing injection is a violation, missing two-terminal equipment only an information.
TEST(EquipmentNotSolvedMas, BoundaryNodeFindingFields) {
  ModelBuilder b = builder();
  b.add("ConnectivityNode", "n", {{"IdentifiedObject.name", {lit("X")}}});
  b.add("BoundaryPoint", "bp", {{"BoundaryPoint.ConnectivityNode", {rf("n")}}});
  b.add("ConnectivityNode", "m", {{"IdentifiedObject.name", {lit("Y")}}});
  b.add("BoundaryPoint", "bq", {{"BoundaryPoint.ConnectivityNode", {rf("m")}}});
  b.add("Breaker", "br");
  b.add("Terminal", "t", {{"Terminal.ConnectivityNode", {rf("m")}}, {"Terminal.ConductingEquipment", {rf("br")}}});
  const model::ModelIndex m = b.take();
  const Findings out = check_equipment_not_solved_mas_rules(m);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (FindingTexts{"m", "eqn600:BoundaryPoint-bppl1Bppl2", "ConnectivityNode", "rdf:type",
                             "Boundary Point ConnectivityNode does not have an EquivalentInjection connected.",
                             "sh:Violation", "C:600:EQ:BoundaryPoint:bppl1Bppl2", ""}));
  EXPECT_EQ(out[1], (FindingTexts{"n", "eqn600:BoundaryPoint-bppl3", "ConnectivityNode", "rdf:type",
                             "Boundary Point ConnectivityNode does not have a two-terminal ConductingEquipment "
                             "connected.",
                             "sh:Info", "C:600:EQ:BoundaryPoint:bppl3", ""}));
}

// --- Regulation at AC boundary points ---------------------------------------------------

TEST(EquipmentNotSolvedMas, InjectionRegulationNotHvdc) {
  struct Case {
    const char* name;
    std::vector<const char*> direct_current;  // isDirectCurrent of the boundary points on the node, in order
    const char* capability;
    // The reference alone is enough: no object with the id "curve" is ever added.
    bool curve;
    bool at_boundary = true;
    bool want;
  };
  // The regulation finding needs a boundary point whose direct-current flag is present and not
  // "true"; even "1" counts as AC, while a missing flag rules the finding out. When several
  // boundary points share the node, the last one decides. A curve counts only if
  // regulationCapability is present too: with "false" it gives the finding, with no capability it
  // does not.
  const Case cases[] = {
      {"AC, false, no curve", {"false"}, "false", false, true, false},
      {"AC, false, a curve", {"false"}, "false", true, true, true},
      {"AC, true", {"false"}, " true ", false, true, true},
      {"AC, True", {"false"}, "True", false, true, false},
      {"AC, no capability", {"false"}, nullptr, true, true, false},
      {"DC, true", {"true"}, "true", true, true, false},
      {"any text but true is AC", {"1"}, "true", false, true, true},
      {"no direct-current flag", {nullptr}, "true", false, true, false},
      {"the later boundary point decides", {"true", "false"}, "true", false, true, true},
      {"the later boundary point decides DC", {"false", "true"}, "true", false, true, false},
      {"not at a boundary node", {"false"}, "true", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No ConnectivityNode object is added, only references to one. The boundary node pass
    // therefore has nothing to report, and the regulation finding can be expected alone.
    ModelBuilder b = builder();
    int k = 0;
    for (const char* dc : c.direct_current) {
      // Written "##n" here and "n" at the terminal, so the rows that expect a finding also show
      // that both spellings lead to the same node.
      std::vector<Prop> props = {{"BoundaryPoint.ConnectivityNode", {rf("##n")}}};
      maybe_lit(props, "BoundaryPoint.isDirectCurrent", dc);
      b.add("BoundaryPoint", "bp" + std::to_string(k++), props);
    }
    std::vector<Prop> props;
    maybe_lit(props, "EquivalentInjection.regulationCapability", c.capability);
    if (c.curve) props.push_back({"EquivalentInjection.ReactiveCapabilityCurve", {rf("curve")}});
    b.add("EquivalentInjection", "ei", props);
    b.add("Terminal", "t",
          {{"Terminal.ConnectivityNode", {rf(c.at_boundary ? "n" : "elsewhere")}},
           {"Terminal.ConductingEquipment", {rf("#ei")}}});
    const model::ModelIndex m = b.take();
    const Findings out = check_equipment_not_solved_mas_rules(m);
    if (!c.want) {
      EXPECT_EQ(keyed_messages(out), Lines{});
      // Leaves the row here because the list is empty and the comparison below reads its first
      // element.
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (FindingTexts{"ei", "eqn600:EquivalentInjection.regulationCapability-notHVDC", "EquivalentInjection",
                               "EquivalentInjection.regulationCapability",
                               "EquivalentInjection at non-HVDC BoundaryPoint has regulationCapability=true or a "
                               "ReactiveCapabilityCurve.",
                               "sh:Violation", "C:600:EQ:EquivalentInjection.regulationCapability:notHvdc", ""}));
  }
}

// --- The order of the passes --------------------------------------------------------------

TEST(EquipmentNotSolvedMas, PassOrder) {
  // Findings come out pass by pass, not object by object and not in the order the objects are
  // added: the injection is added first and reported last, and the two findings on line "L" have
  // the control's finding between them.
  ModelBuilder b = builder();
  // An injection at an AC boundary node that may regulate; the node has no line.
  b.add("ConnectivityNode", "n", {{"IdentifiedObject.name", {lit("X")}}});
  // The flag has to be given, because a boundary point without it yields no regulation finding.
  b.add("BoundaryPoint", "bp",
        {{"BoundaryPoint.ConnectivityNode", {rf("n")}}, {"BoundaryPoint.isDirectCurrent", {lit("false")}}});
  b.add("EquivalentInjection", "ei", {{"EquivalentInjection.regulationCapability", {lit("true")}}});
  // As the only equipment at "n", the injection leaves the node without a two-terminal connection,
  // so this one terminal serves two passes.
  b.add("Terminal", "tei", {{"Terminal.ConnectivityNode", {rf("n")}}, {"Terminal.ConductingEquipment", {rf("ei")}}});
  // A line from 400 to 220 kV.
  for (const char* v : {"400", "220"}) {
    b.add("BaseVoltage", std::string("bv") + v, {{"BaseVoltage.nominalVoltage", {lit(v)}}});
    b.add("TopologicalNode", std::string("tn") + v, {{"TopologicalNode.BaseVoltage", {rf(std::string("bv") + v)}}});
  }
  b.add("ACLineSegment", "L");
  b.add("Terminal", "t1",
        {{"Terminal.ConductingEquipment", {rf("L")}},
         {"ACDCTerminal.sequenceNumber", {lit("1")}},
         {"Terminal.TopologicalNode", {rf("tn400")}}});
  b.add("Terminal", "t2",
        {{"Terminal.ConductingEquipment", {rf("L")}},
         {"ACDCTerminal.sequenceNumber", {lit("2")}},
         {"Terminal.TopologicalNode", {rf("tn220")}}});
  // A voltage control out of its tap changer's reach.
  b.add("BaseVoltage", "bv", {{"BaseVoltage.nominalVoltage", {lit("100")}}});
  b.add("VoltageLevel", "vl", {{"VoltageLevel.BaseVoltage", {rf("bv")}}});
  b.add("ConnectivityNode", "cn", {{"ConnectivityNode.ConnectivityNodeContainer", {rf("vl")}}});
  b.add("Terminal", "t", {{"Terminal.ConnectivityNode", {rf("cn")}}});
  b.add("RegulatingControl", "rc",
        {{"RegulatingControl.mode", {rf("RegulatingControlModeKind.voltage")}},
         {"RegulatingControl.enabled", {lit("true")}},
         {"RegulatingControl.targetValue", {lit("150")}},
         {"RegulatingControl.Terminal", {rf("t")}}});
  // These settings reach from 0.9 to 1.1, while the target is 150 / 100 = 1.5, so exactly one
  // finding comes from this control.
  b.add("RatioTapChanger", "r",
        {{"TapChanger.TapChangerControl", {rf("rc")}},
         {"TapChanger.controlEnabled", {lit("true")}},
         {"RatioTapChanger.stepVoltageIncrement", {lit("1")}},
         {"TapChanger.highStep", {lit("20")}},
         {"TapChanger.neutralStep", {lit("10")}},
         {"TapChanger.lowStep", {lit("0")}}});
  const model::ModelIndex m = b.take();
  std::vector<std::string> keys;
  for (const Finding& f : check_equipment_not_solved_mas_rules(m)) keys.push_back(f.focus + " " + std::string(f.rule_name()));
  // A changed order fails here even if the set of findings stays the same. Moving or adding a pass
  // means updating this list.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "L C:301:EQ:ACLineSegment:baseVoltage", "rc C:452:EQ:RegulatingControl.targetValue:tapChanger",
                      "L C:600:EQ:ACLineSegment:BaseVoltageDiff", "n C:600:EQ:BoundaryPoint:bppl3",
                      "ei C:600:EQ:EquivalentInjection.regulationCapability:notHvdc"}));
}

// Uses a default-constructed index rather than one from the builder, so the passes must cope with
// lookups that find no object of any class.
TEST(EquipmentNotSolvedMas, EmptyModel) {
  const model::ModelIndex m;
  EXPECT_TRUE(check_equipment_not_solved_mas_rules(m).empty());
}

}  // namespace
}  // namespace wren::validation
