/*
 * Exercises the modelling-quality checks one at a time on small built models, then all together
 * through check_quality_rules. Most tests put objects that should be reported next to near misses
 * in one model and compare the ordered foci, while the table tests build a new model per row.
 * Recurring themes are ids listed twice, references written with a leading '#', and properties
 * holding several references, because each could distort a count or a lookup. The helpers that
 * build properties are shared between sections, and expect_row checks the fields that stay
 * constant for a rule. The last test pins the sequence of the rules and that repeated runs agree.
 */
#include "validation/rules/quality/quality.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_helpers.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::foci_in_order;
using testing::focus_messages;
using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;

// Compares the columns that are fixed per rule, including the warning severity and the empty
// description. Focus and message vary with the model, so the callers check them. The expectations
// are non-fatal, so one call shows all columns that differ.
void expect_row(const Finding& f, std::string_view key, std::string_view name, std::string_view cls,
                std::string_view path) {
  EXPECT_EQ(f.shape(), key);
  EXPECT_EQ(f.rule_name(), name);
  EXPECT_EQ(f.focus_class, cls);
  EXPECT_EQ(f.path, path);
  EXPECT_EQ(f.severity_text(), "sh:Warning");
  EXPECT_EQ(f.description(), "");
}

// --- Model-level counts --------------------------------------------------------

TEST(QualityCounts, RulesOneToThreeTable) {
  // Each row lists one object per class and the rule keys expected, in the sequence r1, r2, r3 in
  // which the checks are run below.
  struct Case {
    std::string_view name;
    std::vector<std::string_view> classes;  // one object of each
    std::vector<std::string> keys;
  };
  const std::string r1 = "quality:PowerTransformer.noTapChangerControl";
  const std::string r2 = "quality:RegulatingControl.noRegulatingControl";
  const std::string r3 = "quality:ShuntCompensator.notFound";
  // r1 needs a PowerTransformer and no TapChangerControl; a plain RegulatingControl does not
  // satisfy it. r2 needs a regulating device and neither kind of control, so a TapChangerControl
  // does silence r2. The abstract ShuntCompensator counts neither as a device for r2 nor as a
  // shunt for r3. An empty model raises nothing, and a lone StaticVarCompensator raises r2 but not
  // r3.
  const Case cases[] = {
      {"empty", {}, {}},
      {"transformer and machine", {"PowerTransformer", "SynchronousMachine"}, {r1, r2, r3}},
      {"transformer only", {"PowerTransformer"}, {r1, r3}},
      {"tap changer control only", {"PowerTransformer", "TapChangerControl", "SynchronousMachine"}, {r3}},
      {"lines only", {"ACLineSegment"}, {r3}},
      {"lines and nonlinear shunt", {"ACLineSegment", "NonlinearShuntCompensator"}, {r2}},
      {"abstract shunt", {"ACLineSegment", "ShuntCompensator"}, {r3}},
      {"static var compensator", {"StaticVarCompensator"}, {r2}},
      {"regulating control", {"PowerTransformer", "RegulatingControl", "LinearShuntCompensator"}, {r1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    // The running number gives every object of a row its own id, even if a class were listed
    // twice.
    int n = 0;
    for (const std::string_view cls : c.classes) b.add(cls, "_o" + std::to_string(n++));
    const model::ModelIndex m = b.take();
    // The three results are joined in rule order, because the comparison with the expected keys is
    // sensitive to sequence.
    Findings all = check_no_tap_changer_control(m);
    for (Finding& f : check_no_regulating_control(m)) all.push_back(std::move(f));
    for (Finding& f : check_no_shunt_compensator(m)) all.push_back(std::move(f));
    std::vector<std::string> keys;
    for (const Finding& f : all) {
      keys.push_back(std::string(f.shape()));
      // These findings concern the model as a whole, so they carry the word "global" where others
      // carry an object id.
      EXPECT_EQ(f.focus, "global");
    }
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(QualityCounts, ExactTexts) {
  const model::ModelIndex m = builder().add("PowerTransformer", "_t").add("SynchronousMachine", "_s").take();
  const Findings f1 = check_no_tap_changer_control(m);
  const Findings f2 = check_no_regulating_control(m);
  const Findings f3 = check_no_shunt_compensator(m);
  // The sizes are asserted before the rows are read, so a check that reports nothing stops the
  // test instead of indexing an empty list.
  ASSERT_EQ(f1.size(), 1u);
  ASSERT_EQ(f2.size(), 1u);
  ASSERT_EQ(f3.size(), 1u);
  expect_row(f1[0], "quality:PowerTransformer.noTapChangerControl", "No TapChangerControls found", "PowerTransformer",
             "RegulatingControl");
  EXPECT_EQ(f1[0].message,
            "No TapChangerControls are found. None of the PowerTransformers are used for voltage regulation.");
  expect_row(f2[0], "quality:RegulatingControl.noRegulatingControl", "No RegulatingControls found",
             "RegulatingControl", "rdf:type");
  EXPECT_EQ(f2[0].message,
            "No RegulatingControls are found. None of the RegulatingCondEqs (SynchronousMachine, ShuntCompensator, "
            "StaticVarCompensator) are used for voltage regulation.");
  expect_row(f3[0], "quality:ShuntCompensator.notFound", "No ShuntCompensator objects found", "ShuntCompensator",
             "rdf:type");
  EXPECT_EQ(f3[0].message,
            "No ShuntCompensator objects (LinearShuntCompensator, NonlinearShuntCompensator) are found; at least one "
            "is expected.");
}

// The rules ask whether a class is present, so a second listing of the same id must not add a
// second finding. The regulating control check stays silent because a transformer is not one of
// its regulating devices.
TEST(QualityCounts, IdListedTwiceIsStillOnePresence) {
  const model::ModelIndex m = builder().add("PowerTransformer", "_t").list_again("_t").take();
  EXPECT_EQ(check_no_tap_changer_control(m).size(), 1u);
  EXPECT_EQ(check_no_shunt_compensator(m).size(), 1u);
  EXPECT_TRUE(check_no_regulating_control(m).empty());
}

// --- Line segments -------------------------------------------------------------

TEST(QualityLines, ConductorLocation) {
  // A model without any Location object yields nothing, although the line has none. The larger
  // model below contains Locations, and there lines without one are reported.
  EXPECT_TRUE(check_conductor_location(builder().add("ACLineSegment", "_L1").take()).empty());

  // Only _L1 is located, through a reference whose '#' signs are ignored. The two-valued reference
  // of _loc2 credits neither _L3 nor _L4, and _loc3 refers to nothing. _L2 is listed twice but
  // reported once.
  const model::ModelIndex m = builder()
                                  .add("DCLineSegment", "_D1")
                                  .add("ACLineSegment", "_L1")
                                  .add("ACLineSegment", "_L2")
                                  .add("ACLineSegment", "_L3")
                                  .add("ACLineSegment", "_L4")
                                  .list_again("_L2")
                                  .add("Location", "_loc1", {{"Location.PowerSystemResources", {ref("##_L1")}}})
                                  .add("Location", "_loc2",
                                       {{"Location.PowerSystemResources", {ref("_L3"), ref("_L4")}, true}})
                                  .add("Location", "_loc3")
                                  .take();
  const Findings f = check_conductor_location(m);
  // AC lines come before DC lines although _D1 was added first; within a class the order of
  // insertion holds.
  EXPECT_EQ(focus_messages(f), (std::vector<std::string>{"_L2|No Location is associated with this ACLineSegment.",
                                                "_L3|No Location is associated with this ACLineSegment.",
                                                "_L4|No Location is associated with this ACLineSegment.",
                                                "_D1|No Location is associated with this DCLineSegment."}));
  expect_row(f[0], "quality:Conductor.noLocation", "No Location for ACLineSegment", "ACLineSegment", "Location");
  // The rule name and class column follow the class of the line, while the key is the same for
  // both.
  expect_row(f[3], "quality:Conductor.noLocation", "No Location for DCLineSegment", "DCLineSegment", "Location");
}

TEST(QualityLines, XrRatioTable) {
  struct Case {
    std::vector<Prop> props;
    std::string message;  // empty: no finding
  };
  // The ratio is printed with four decimals, the threshold without any.
  const std::string ratio60 = "ACLineSegment.x/ACLineSegment.r ratio (60.0000) exceeds the threshold of 50.";
  // The limit is exclusive and the quotient keeps its sign: 50/1 passes, -60/-1 gives 60 and is
  // reported, 60/-1 gives -60 and passes. A zero, absent or unreadable r gives no ratio to judge.
  // Blanks around a number are ignored. 1/0.003 prints as 333.3333, and 1e308/1e-308 overflows to
  // infinity, which still exceeds 50. A nan ratio compares false and is not reported.
  const Case cases[] = {
      {{{"ACLineSegment.x", {lit("60")}}, {"ACLineSegment.r", {lit("1")}}}, ratio60},
      {{{"ACLineSegment.x", {lit("50")}}, {"ACLineSegment.r", {lit("1")}}}, ""},
      {{{"ACLineSegment.x", {lit("-60")}}, {"ACLineSegment.r", {lit("-1")}}}, ratio60},
      {{{"ACLineSegment.x", {lit("60")}}, {"ACLineSegment.r", {lit("-1")}}}, ""},
      {{{"ACLineSegment.x", {lit("60")}}, {"ACLineSegment.r", {lit("0")}}}, ""},
      {{{"ACLineSegment.x", {lit("0")}}, {"ACLineSegment.r", {lit("1")}}}, ""},
      {{{"ACLineSegment.x", {lit("60")}}}, ""},
      {{{"ACLineSegment.x", {lit("60")}}, {"ACLineSegment.r", {lit("one")}}}, ""},
      {{{"ACLineSegment.x", {lit("60")}}, {"ACLineSegment.r", {lit("  1  ")}}}, ratio60},
      {{{"ACLineSegment.x", {lit("1")}}, {"ACLineSegment.r", {lit("0.003")}}},
       "ACLineSegment.x/ACLineSegment.r ratio (333.3333) exceeds the threshold of 50."},
      {{{"ACLineSegment.x", {lit("1e308")}}, {"ACLineSegment.r", {lit("1e-308")}}},
       "ACLineSegment.x/ACLineSegment.r ratio (inf) exceeds the threshold of 50."},
      {{{"ACLineSegment.x", {lit("nan")}}, {"ACLineSegment.r", {lit("1")}}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The line is listed twice in every row, so the size check below also proves that it is
    // visited once.
    const model::ModelIndex m = builder().add("ACLineSegment", "_L", c.props).list_again("_L").take();
    const Findings f = check_xr_ratio(m);
    if (c.message.empty()) {
      EXPECT_TRUE(f.empty());
      continue;
    }
    ASSERT_EQ(f.size(), 1u);
    expect_row(f[0], "quality:ACLineSegment.xrRatioTooLarge", "ACLineSegment x/r ratio too large", "ACLineSegment",
               "ACLineSegment.x");
    EXPECT_EQ(f[0].focus, "_L");
    EXPECT_EQ(f[0].message, c.message);
  }
}

// --- Connectivity --------------------------------------------------------------

Prop node_of(std::string_view id) { return {"Terminal.ConnectivityNode", {ref(id)}}; }
// These helpers pass the id on unchanged, so a test can write a leading '#' and check that the
// lookup copes with it.
Prop equipment_of(std::string_view id) { return {"Terminal.ConductingEquipment", {ref(id)}}; }
Prop container_of(std::string_view id) { return {"ConnectivityNode.ConnectivityNodeContainer", {ref(id)}}; }

TEST(QualityConnectivity, OpenEndedNodes) {
  // A node is open-ended with exactly one distinct terminal, so _N2 with two and _N3 with none are
  // left out. _T4 is listed twice but counts once, and the two-valued reference of _T4l counts for
  // neither node, which leaves _N4 with one. _T5 counts although it is marked as not connected.
  // _Nx has a terminal but no node object, so there is nothing to report on.
  const model::ModelIndex m = builder()
                                  .add("ConnectivityNode", "_N1")
                                  .add("ConnectivityNode", "_N2")
                                  .add("ConnectivityNode", "_N3")
                                  .add("ConnectivityNode", "_N4")
                                  .add("ConnectivityNode", "_N5")
                                  .list_again("_N5")
                                  .add("Terminal", "_T1", {node_of("#_N1")})
                                  .add("Terminal", "_T2a", {node_of("_N2")})
                                  .add("Terminal", "_T2b", {node_of("_N2")})
                                  .add("Terminal", "_T4", {node_of("_N4")})
                                  .list_again("_T4")  // one terminal described twice
                                  .add("Terminal", "_T4l", {{"Terminal.ConnectivityNode", {ref("_N4"), ref("_N3")}, true}})
                                  .add("Terminal", "_T5", {node_of("_N5"), {"ACDCTerminal.connected", {lit("false")}}})
                                  .add("Terminal", "_Tx", {node_of("_Nx")})
                                  .take();
  const Findings f = check_open_ended_nodes(m);
  EXPECT_EQ(foci_in_order(f), (std::vector<std::string>{"_N1", "_N4", "_N5"}));
  expect_row(f[0], "quality:ConnectivityNode.openEnded", "ConnectivityNode is open-ended", "ConnectivityNode",
             "Terminal");
  EXPECT_EQ(f[0].message, "The ConnectivityNode is open-ended: only one Terminal is connected to it.");
}

TEST(QualityConnectivity, ConformLoadContainer) {
  // Gives a load its container; the id may carry a '#', as for "_two".
  auto load = [](std::string_view container) {
    return std::vector<Prop>{{"Equipment.EquipmentContainer", {ref(container)}}};
  };
  // A load is reported when the container of its node has another id than its own. _bay shows that
  // the ids are compared as they stand, without going from a bay to a voltage level; the
  // containers are not even objects in this model. Loads lacking a container, a terminal or a node
  // with a container are passed over. NonConformLoad and EnergyConsumer are not checked, though
  // _nc and _ec have the same mismatch as _other.
  const model::ModelIndex m = builder()
                                  .add("ConnectivityNode", "_Na", {container_of("_VLa")})
                                  .add("ConnectivityNode", "_Nb", {container_of("_VLb")})
                                  .add("ConnectivityNode", "_Nbay", {container_of("_BAYa")})
                                  .add("ConnectivityNode", "_Nnone")
                                  .add("ConformLoad", "_same", load("_VLa"))
                                  .add("ConformLoad", "_other", load("_VLa"))
                                  .add("ConformLoad", "_two", load("#_VLa"))
                                  .add("ConformLoad", "_bay", load("_VLa"))
                                  .add("ConformLoad", "_nocontainer")
                                  .add("ConformLoad", "_noterminal", load("_VLa"))
                                  .add("ConformLoad", "_nodecontainerless", load("_VLa"))
                                  .add("NonConformLoad", "_nc", load("_VLa"))
                                  .add("EnergyConsumer", "_ec", load("_VLa"))
                                  .list_again("_other")
                                  .add("Terminal", "_t1", {equipment_of("_same"), node_of("_Na")})
                                  .add("Terminal", "_t2", {equipment_of("_other"), node_of("_Nb")})
                                  .add("Terminal", "_t3", {equipment_of("_two"), node_of("_Nb")})
                                  .add("Terminal", "_t4", {equipment_of("_two"), node_of("_Nb")})
                                  .add("Terminal", "_t5", {equipment_of("_bay"), node_of("_Nbay")})
                                  .add("Terminal", "_t6", {equipment_of("_nocontainer"), node_of("_Nb")})
                                  .add("Terminal", "_t7", {equipment_of("_nodecontainerless"), node_of("_Nnone")})
                                  .add("Terminal", "_t8", {equipment_of("_nc"), node_of("_Nb")})
                                  .add("Terminal", "_t9", {equipment_of("_ec"), node_of("_Nb")})
                                  .take();
  const Findings f = check_conform_load_container(m);
  // _other is listed twice and _two has two terminals on a foreign node, yet each load appears
  // once.
  EXPECT_EQ(foci_in_order(f), (std::vector<std::string>{"_other", "_two", "_bay"}));
  expect_row(f[0], "quality:ConformLoad.crossContainer", "ConformLoad crosses EquipmentContainer", "ConformLoad",
             "EquipmentContainer");
  EXPECT_EQ(f[0].message,
            "The ConformLoad and its connected TopologicalNodes are not contained by the same EquipmentContainer.");
}

// --- Containers ----------------------------------------------------------------

TEST(QualityContainers, ControlAreaChildren) {
  // One TieFlow or one ControlAreaGeneratingUnit is enough for an area to have children. The
  // two-valued reference of _g2 counts for neither of its targets, so _none and _listed are both
  // reported, the latter once despite its second listing.
  const model::ModelIndex m =
      builder()
          .add("ControlArea", "_tie")
          .add("ControlArea", "_unit")
          .add("ControlArea", "_none")
          .add("ControlArea", "_listed")
          .add("TieFlow", "_tf", {{"TieFlow.ControlArea", {ref("#_tie")}}})
          .add("ControlAreaGeneratingUnit", "_g1", {{"ControlAreaGeneratingUnit.ControlArea", {ref("_unit")}}})
          .add("ControlAreaGeneratingUnit", "_g2",
               {{"ControlAreaGeneratingUnit.ControlArea", {ref("_none"), ref("_listed")}, true}})
          .list_again("_listed")
          .take();
  const Findings f = check_control_area_children(m);
  EXPECT_EQ(foci_in_order(f), (std::vector<std::string>{"_none", "_listed"}));
  expect_row(f[0], "quality:ControlArea.noChildren", "ControlArea has no children", "ControlArea",
             "ControlAreaGeneratingUnit");
  EXPECT_EQ(f[0].message,
            "The ControlArea has no child instances (no ControlAreaGeneratingUnits and no TieFlows reference it).");
}

TEST(QualityContainers, SubstationVoltageLevels) {
  // A VoltageLevel or a ConnectivityNode placed directly in the substation prevents the finding.
  // Equipment does not: _equipmentonly holds a Breaker and is reported just like _empty.
  const model::ModelIndex m = builder()
                                  .add("Substation", "_withlevel")
                                  .add("Substation", "_withnode")
                                  .add("Substation", "_equipmentonly")
                                  .add("Substation", "_empty")
                                  .add("VoltageLevel", "_vl", {{"VoltageLevel.Substation", {ref("#_withlevel")}}})
                                  .add("ConnectivityNode", "_n", {container_of("_withnode")})
                                  .add("Breaker", "_b", {{"Equipment.EquipmentContainer", {ref("_equipmentonly")}}})
                                  .take();
  const Findings f = check_substation_voltage_levels(m);
  EXPECT_EQ(foci_in_order(f), (std::vector<std::string>{"_equipmentonly", "_empty"}));
  expect_row(f[0], "quality:Substation.noVoltageLevel", "Substation has no VoltageLevels", "Substation",
             "VoltageLevel");
  EXPECT_EQ(f[0].message, "The Substation has no child VoltageLevels and is not referenced by any instance.");
}

TEST(QualityContainers, DisconnectorVoltageLevels) {
  ModelBuilder b = builder();
  b.add("VoltageLevel", "_VL1").add("VoltageLevel", "_VL2").add("Bay", "_BAY");
  b.add("ConnectivityNode", "_n1", {container_of("_VL1")})
      .add("ConnectivityNode", "_n1b", {container_of("_VL1")})
      .add("ConnectivityNode", "_n2", {container_of("_VL2")})
      .add("ConnectivityNode", "_nbay", {container_of("_BAY")});
  // Each entry is a disconnector with the nodes of its terminals, one terminal per node. Two
  // different voltage levels among them are enough, so _three is reported for VL1, VL1, VL2. A
  // node in a bay contributes no voltage level, which keeps _bay silent, and _single has just one
  // node to look at.
  const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> disconnectors = {
      {"_same", {"_n1", "_n1b"}},     {"_cross", {"_n1", "_n2"}}, {"_three", {"_n1", "_n1b", "_n2"}},
      {"_bay", {"_n1", "_nbay"}},      {"_single", {"_n2"}},       {"#_hash", {"_n1", "_n2"}},
  };
  // Counts across all disconnectors, so that terminal ids stay unique in the model.
  int t = 0;
  for (const auto& [id, nodes] : disconnectors) {
    // The object is stored under the bare id while its terminals keep the written form, so
    // "#_hash" tests that the two are matched.
    const std::string_view plain = reference_id(id);
    b.add("Disconnector", plain);
    for (const std::string_view n : nodes) b.add("Terminal", "_t" + std::to_string(t++), {equipment_of(id), node_of(n)});
  }
  // Two terminals without any node leave no voltage levels to compare, so this one must not
  // appear.
  b.add("Disconnector", "_nonode").add("Terminal", "_tn1", {equipment_of("_nonode")});
  b.add("Terminal", "_tn2", {equipment_of("_nonode")});
  const Findings f = check_disconnector_voltage_levels(b.take());
  EXPECT_EQ(foci_in_order(f), (std::vector<std::string>{"_cross", "_three", "_hash"}));
  expect_row(f[0], "quality:Disconnector.crossVoltageLevel", "Disconnector spans VoltageLevels", "Disconnector",
             "Terminal.ConnectivityNode");
  EXPECT_EQ(f[0].message, "The two ConnectivityNodes the Disconnector connects are in different VoltageLevels.");
}

// --- Voltages ------------------------------------------------------------------

Prop nominal(std::string_view v) { return {"BaseVoltage.nominalVoltage", {lit(v)}}; }

TEST(QualityVoltages, DuplicateNominalVoltageTable) {
  struct Case {
    std::string_view name;
    std::vector<std::string_view> voltages;  // "" for no value
    std::vector<std::string> lines;
  };
  // Takes the voltage and the count already formatted, so each row spells out the exact digits
  // expected, such as 110.0000 and 2.
  auto msg = [](std::string_view v, std::string_view n) {
    return "BaseVoltage.nominalVoltage (" + std::string(v) + " kV) is shared by " + std::string(n) +
           " BaseVoltage instances.";
  };
  // Grouping uses the parsed number, so 110, 110.0 and 1.1e2 form one group of three. Zero and
  // negative zero are kept apart: "0" and "-0" give nothing, and adding "-0.0" makes a group of
  // two that prints as -0.0000. Absent and unreadable values join no group. Groups appear in the
  // order their value was first seen, so 220, 110, 110, 220 yields _b0, _b3, _b1, _b2.
  const Case cases[] = {
      {"110 110 220", {"110", "110", "220"}, {"_b0|" + msg("110.0000", "2"), "_b1|" + msg("110.0000", "2")}},
      {"three 110",
       {"110", "110", "110"},
       {"_b0|" + msg("110.0000", "3"), "_b1|" + msg("110.0000", "3"), "_b2|" + msg("110.0000", "3")}},
      {"spellings", {"110", "110.0", "1.1e2"},
       {"_b0|" + msg("110.0000", "3"), "_b1|" + msg("110.0000", "3"), "_b2|" + msg("110.0000", "3")}},
      {"zeros", {"0", "-0"}, {}},
      {"zeros twice", {"0", "-0", "-0.0"}, {"_b1|" + msg("-0.0000", "2"), "_b2|" + msg("-0.0000", "2")}},
      {"unreadable", {"110", "x", ""}, {}},
      {"groups in first-seen order", {"220", "110", "110", "220"},
       {"_b0|" + msg("220.0000", "2"), "_b3|" + msg("220.0000", "2"), "_b1|" + msg("110.0000", "2"),
        "_b2|" + msg("110.0000", "2")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    int n = 0;
    for (const std::string_view v : c.voltages) {
      // The number advances for rows without a value too, so the id always tells the position in
      // the list.
      const std::string id = "_b" + std::to_string(n++);
      if (v.empty()) {
        b.add("BaseVoltage", id);
      } else {
        b.add("BaseVoltage", id, {nominal(v)});
      }
    }
    const Findings f = check_duplicate_nominal_voltage(b.take());
    EXPECT_EQ(focus_messages(f), c.lines);
    // Rows that expect no findings have no first row to inspect; the comparison above has already
    // covered them.
    if (!f.empty()) {
      expect_row(f[0], "quality:BaseVoltage.duplicateNominalVoltage", "Duplicate BaseVoltage nominalVoltage",
                 "BaseVoltage", "BaseVoltage.nominalVoltage");
    }
  }
}

// A single object listed twice must not pair with itself. The second voltage, 20, differs, so no
// group of two arises.
TEST(QualityVoltages, BaseVoltageListedTwiceIsNoGroup) {
  const model::ModelIndex m =
      builder().add("BaseVoltage", "_b", {nominal("110")}).list_again("_b").add("BaseVoltage", "_c", {nominal("20")}).take();
  EXPECT_TRUE(check_duplicate_nominal_voltage(m).empty());
}

TEST(QualityVoltages, TransformerEndsTable) {
  struct Case {
    std::string_view name;
    std::vector<std::string_view> rated;  // "" for no value; all ends of "_T"
    bool listed_twice;                     // the first end listed twice
    bool finding;
  };
  // The ends must all agree: 110/110/20 is fine although two of them match. An unreadable value is
  // left out, so 110/110/x is judged on the first two. At least two distinct ends are needed,
  // hence one end listed twice does not count as a pair. Zero voltages are skipped, and nan is not
  // equal to itself.
  const Case cases[] = {
      {"110/110", {"110", "110"}, false, true},
      {"110/20", {"110", "20"}, false, false},
      {"0/0", {"0", "0"}, false, false},
      {"one end", {"110"}, false, false},
      {"one end listed twice", {"110"}, true, false},
      {"unreadable third", {"110", "110", "x"}, false, true},
      {"110/110/20", {"110", "110", "20"}, false, false},
      {"nan", {"nan", "nan"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    int n = 0;
    for (const std::string_view v : c.rated) {
      const std::string id = "_e" + std::to_string(n++);
      // Only the ends are added, not the transformer. The finding is still expected on "_T", so
      // the focus comes from the ends' references with the '#' removed.
      std::vector<Prop> props = {{"PowerTransformerEnd.PowerTransformer", {ref("#_T")}}};
      if (!v.empty()) props.push_back({"PowerTransformerEnd.ratedU", {lit(v)}});
      b.add("PowerTransformerEnd", id, props);
    }
    if (c.listed_twice) b.list_again("_e0");
    const Findings f = check_transformer_end_voltages(b.take());
    if (!c.finding) {
      EXPECT_TRUE(f.empty());
      continue;
    }
    ASSERT_EQ(f.size(), 1u);
    expect_row(f[0], "quality:PowerTransformer.endsSameNominalVoltage", "PowerTransformer ends share nominalVoltage",
               "PowerTransformer", "PowerTransformerEnd.ratedU");
    EXPECT_EQ(f[0].focus, "_T");
    EXPECT_EQ(f[0].message,
              "All PowerTransformerEnds have the same ratedU (110.0000 kV); no voltage transformation occurs.");
  }
}

// The defaults describe an enabled voltage control on a node with a nominal 110 kV, so a row names
// only what it changes. The rows use designated initializers, which must follow the declaration
// order of these fields; moving a field breaks the table.
struct ControlCase {
  std::string_view name;
  std::string_view target;      // "" for none
  std::string_view multiplier;  // "" for none
  std::string_view nominal = "110";
  std::string_view enabled = "true";
  std::string_view mode = "RegulatingControlModeKind.voltage";
  std::string_view node = "_N";  // the controlled terminal's node
  std::string message = {};     // empty: no finding
};

// Lays out the path the check has to follow: control, terminal, node, voltage level, base voltage.
// The node _NB hangs under a bay instead, so a row can choose it to break that path. The class of
// the control is a parameter, so that the same network can be tried with another kind.
model::ModelIndex control_model(const ControlCase& c, std::string_view control_class = "RegulatingControl") {
  ModelBuilder b = builder();
  b.add("BaseVoltage", "_BV", {nominal(c.nominal)})
      .add("VoltageLevel", "_VL", {{"VoltageLevel.BaseVoltage", {ref("#_BV")}}})
      .add("Bay", "_BAY", {{"Bay.VoltageLevel", {ref("_VL")}}})
      .add("ConnectivityNode", "_N", {container_of("_VL")})
      .add("ConnectivityNode", "_NB", {container_of("_BAY")})
      .add("Terminal", "_T", {node_of(c.node)});
  // The terminal is set in every row, while an empty field leaves its property out, so absence can
  // be tested apart from a wrong value.
  std::vector<Prop> props = {{"RegulatingControl.Terminal", {ref("_T")}}};
  if (!c.mode.empty()) props.push_back({"RegulatingControl.mode", {ref(c.mode)}});
  if (!c.enabled.empty()) props.push_back({"RegulatingControl.enabled", {lit(c.enabled)}});
  if (!c.target.empty()) props.push_back({"RegulatingControl.targetValue", {lit(c.target)}});
  if (!c.multiplier.empty()) props.push_back({"RegulatingControl.targetValueUnitMultiplier", {ref(c.multiplier)}});
  b.add(control_class, "_RC", props);
  return b.take();
}

// The arguments are already formatted: voltages with four decimals in kV, the deviation with one.
std::string deviation_message(std::string_view target, std::string_view deviation, std::string_view nominal_kv) {
  return "RegulatingControl target voltage (" + std::string(target) + " kV) deviates " + std::string(deviation) +
         "% from the nominal voltage (" + std::string(nominal_kv) + " kV) of the regulated node.";
}

TEST(QualityVoltages, TargetVoltageMismatchTable) {
  // Targets are converted to kV first: 0.11 M, 0.00011 G, 110000 with none and 110000000 with m
  // all equal 110. Without a multiplier the value is taken as kV. 99 is off by 11/110, or 10.0%,
  // and is reported; 100 is off by about 9.1% and is not. A nan target is reported, unlike a nan
  // line ratio. Blanks around "true" are ignored, but a '#' before the mode stops it from
  // matching. Bay nodes, unknown nodes and a zero nominal voltage give no finding.
  const ControlCase cases[] = {
      {.name = "99", .target = "99", .multiplier = "", .message = deviation_message("99.0000", "10.0", "110.0000")},
      {.name = "100", .target = "100", .multiplier = ""},
      {.name = "0.11 M", .target = "0.11", .multiplier = "UnitMultiplier.M"},
      {.name = "0.11 plain M", .target = "0.11", .multiplier = "M"},
      {.name = "0.11 k", .target = "0.11", .multiplier = "UnitMultiplier.k",
       .message = deviation_message("0.1100", "99.9", "110.0000")},
      {.name = "0.11 no multiplier", .target = "0.11", .multiplier = "",
       .message = deviation_message("0.1100", "99.9", "110.0000")},
      {.name = "0.00011 G", .target = "0.00011", .multiplier = "http://iec.ch/TC57/CIM100#UnitMultiplier.G"},
      {.name = "volts", .target = "110000", .multiplier = "UnitMultiplier.none"},
      {.name = "millivolts", .target = "110000000", .multiplier = "UnitMultiplier.m"},
      {.name = "volts off", .target = "99000", .multiplier = "UnitMultiplier.none",
       .message = deviation_message("99.0000", "10.0", "110.0000")},
      {.name = "nan target", .target = "nan", .multiplier = "", .message = deviation_message("NaN", "NaN", "110.0000")},
      {.name = "no target", .target = "", .multiplier = ""},
      {.name = "disabled", .target = "50", .multiplier = "", .enabled = "false"},
      {.name = "no enabled", .target = "50", .multiplier = "", .enabled = ""},
      {.name = "enabled padded", .target = "50", .multiplier = "", .enabled = " true ",
       .message = deviation_message("50.0000", "54.5", "110.0000")},
      {.name = "other mode", .target = "50", .multiplier = "", .mode = "RegulatingControlModeKind.reactivePower"},
      {.name = "mode with hash", .target = "50", .multiplier = "", .mode = "#RegulatingControlModeKind.voltage"},
      {.name = "node in bay", .target = "50", .multiplier = "", .node = "_NB"},
      {.name = "unknown node", .target = "50", .multiplier = "", .node = "_X"},
      {.name = "zero nominal", .target = "50", .multiplier = "", .nominal = "0"},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Findings f = check_target_voltage_mismatch(control_model(c));
    // An empty message stands for no finding, so a row that expects one must set the text.
    if (c.message.empty()) {
      EXPECT_TRUE(f.empty());
      continue;
    }
    ASSERT_EQ(f.size(), 1u);
    expect_row(f[0], "quality:RegulatingControl.targetVoltageMismatch", "RegulatingControl target voltage mismatch",
               "RegulatingControl", "RegulatingControl.targetValue");
    EXPECT_EQ(f[0].focus, "_RC");
    EXPECT_EQ(f[0].message, c.message);
  }
}

// The first expectation shows that 50 kV against 110 kV is reported for a RegulatingControl. Only
// then does the silence for TapChangerControl prove that the class, not the network, makes the
// difference.
TEST(QualityVoltages, TapChangerControlNotVisited) {
  const ControlCase c{.name = "tcc", .target = "50", .multiplier = ""};
  EXPECT_EQ(check_target_voltage_mismatch(control_model(c)).size(), 1u);
  EXPECT_TRUE(check_target_voltage_mismatch(control_model(c, "TapChangerControl")).empty());
}

// --- The family ----------------------------------------------------------------

TEST(QualityFamily, TableOrderAndRepeatable) {
  // One model sets off twelve rules at once. The target voltage rule cannot join them: it needs a
  // RegulatingControl, and the presence of one would silence the noRegulatingControl rule.
  ModelBuilder b = builder();
  // The objects depend on each other. The unattached Location turns the conductor check on. _VL1
  // points to _S2, which leaves _S without a level. _n1 carries _t1 and _t3, so only _n2 is
  // open-ended. _t3 also links a load in _VL2 to a node in _VL1, which produces the container
  // finding. Adding an object or a terminal here can easily change several expected lines.
  b.add("PowerTransformer", "_PT")
      .add("SynchronousMachine", "_SM")
      .add("Substation", "_S")
      .add("ControlArea", "_CA")
      .add("Location", "_loc")
      .add("ACLineSegment", "_L", {{"ACLineSegment.x", {lit("60")}}, {"ACLineSegment.r", {lit("1")}}})
      .add("BaseVoltage", "_b1", {nominal("20")})
      .add("BaseVoltage", "_b2", {nominal("20")})
      .add("PowerTransformerEnd", "_e1",
           {{"PowerTransformerEnd.PowerTransformer", {ref("_PT")}}, {"PowerTransformerEnd.ratedU", {lit("20")}}})
      .add("PowerTransformerEnd", "_e2",
           {{"PowerTransformerEnd.PowerTransformer", {ref("_PT")}}, {"PowerTransformerEnd.ratedU", {lit("20")}}})
      .add("VoltageLevel", "_VL1", {{"VoltageLevel.Substation", {ref("_S2")}}})
      .add("VoltageLevel", "_VL2")
      .add("ConnectivityNode", "_n1", {container_of("_VL1")})
      .add("ConnectivityNode", "_n2", {container_of("_VL2")})
      .add("Disconnector", "_D")
      .add("Terminal", "_t1", {equipment_of("_D"), node_of("_n1")})
      .add("Terminal", "_t2", {equipment_of("_D"), node_of("_n2")})
      .add("ConformLoad", "_CL", {{"Equipment.EquipmentContainer", {ref("_VL2")}}})
      .add("Terminal", "_t3", {equipment_of("_CL"), node_of("_n1")});
  const model::ModelIndex m = b.take();
  const Findings first = check_quality_rules(m);
  std::vector<std::string> keys;
  for (const Finding& f : first) keys.push_back(std::string(f.shape()) + " " + f.focus);
  // The sequence is that of the rules, independent of insertion: the substation finding precedes
  // the one for the line, and the two duplicate base voltages stay together.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "quality:PowerTransformer.noTapChangerControl global",
                      "quality:RegulatingControl.noRegulatingControl global",
                      "quality:ShuntCompensator.notFound global",
                      "quality:Substation.noVoltageLevel _S",
                      "quality:ControlArea.noChildren _CA",
                      "quality:Conductor.noLocation _L",
                      "quality:ACLineSegment.xrRatioTooLarge _L",
                      "quality:BaseVoltage.duplicateNominalVoltage _b1",
                      "quality:BaseVoltage.duplicateNominalVoltage _b2",
                      "quality:PowerTransformer.endsSameNominalVoltage _PT",
                      "quality:ConnectivityNode.openEnded _n2",
                      "quality:Disconnector.crossVoltageLevel _D",
                      "quality:ConformLoad.crossContainer _CL",
                  }));
  // The same model is checked again several times, so state left behind by a run or an unstable
  // ordering would show up as a difference in key, focus or message.
  for (int run = 0; run < 3; ++run) {
    const Findings again = check_quality_rules(m);
    // Fatal, because the loop below reads both lists with the same index.
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(again[i].shape(), first[i].shape());
      EXPECT_EQ(again[i].focus, first[i].focus);
      EXPECT_EQ(again[i].message, first[i].message);
    }
  }
}

}  // namespace
}  // namespace wren::validation
