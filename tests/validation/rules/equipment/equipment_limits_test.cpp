// EQ rules on converter units and limit type usage, and the place of the
// load response, shunt, connectivity, equivalent and limit passes in the
// family's order.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/decode.h"
#include "rule_test_support.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;
using testing::run_rule;

// --- Converter units with a current-source converter ----------------------------------------------

constexpr std::string_view csc_key = "equ:DCConverterUnit-cscPowerTransformer";

// The rule reports on the unit, not on the converter: c1 and c2 both sit in "bare", yet one
// finding is expected. The other converters cover containers that must stay silent: a unit with a
// transformer, a Substation, an id that names no object, and no container at all.
TEST(CscPowerTransformer, UnitWithoutTransformerReportedOnce) {
  ModelBuilder b = builder();
  b.add("DCConverterUnit", "bare");
  b.add("DCConverterUnit", "with_pt");
  b.add("Substation", "sub");
  // The transformer names its unit with two leading hashes, so "with_pt" stays silent here just
  // when the rule strips both before it compares ids.
  b.add("PowerTransformer", "pt", {{"Equipment.EquipmentContainer", {ref("##with_pt")}}});
  // c1 and c2 spell the same container as "#bare" and "bare". A rule that grouped by raw reference
  // text would see two units and break the count of one below.
  b.add("CsConverter", "c1", {{"Equipment.EquipmentContainer", {ref("#bare")}}});
  b.add("CsConverter", "c2", {{"Equipment.EquipmentContainer", {ref("bare")}}});
  b.add("CsConverter", "c3", {{"Equipment.EquipmentContainer", {ref("with_pt")}}});
  b.add("CsConverter", "c4", {{"Equipment.EquipmentContainer", {ref("sub")}}});
  b.add("CsConverter", "c5", {{"Equipment.EquipmentContainer", {ref("gone")}}});
  b.add("CsConverter", "c6");
  b.add("VsConverter", "v1", {{"Equipment.EquipmentContainer", {ref("with_pt")}}});
  const Findings found = run_rule(b.take(), csc_key);
  ASSERT_EQ(found.size(), 1u);
  // FindingTexts takes its fields by position: focus id, rule key, focus class, path, message,
  // severity, rule name, description. Neighbouring fields are all text, so swapped values still
  // compile and show up just as a failed comparison.
  EXPECT_EQ(found[0], (FindingTexts{"bare", std::string(csc_key), "DCConverterUnit", "Equipment.EquipmentContainer",
                               "A DCConverterUnit that contains CsConverter does not contain a PowerTransformer.",
                               "sh:Violation", "C:301:EQ:DCConverterUnit:cscPowerTransformer", ""}));
}

// --- PATL and TC limit types --------------------------------------------------------------------------

struct Limit {
  // Class the limit is added under. It matters to the result: two VoltageLimit objects in one set
  // give no PATL finding, but they do give a TC finding.
  const char* cls;
  // This is reference text, not an id, so "s" and "#s" name the same set. No OperationalLimitSet
  // object is added to the model, which means the rules must group limits by the reference alone.
  const char* set;  // null: no set
};

// One limit type of the kind with one attribute (null: absent), and limits
// of it; `twice` lists the first limit a second time.
model::ModelIndex limit_model(const char* kind, const char* attribute, const char* value,
                              const std::vector<Limit>& limits, bool twice = false) {
  // The model holds a single type with the fixed id "olt", which is the focus both tables below
  // expect in their findings.
  ModelBuilder b = builder();
  // The kind goes in exactly as the case spells it. That is how "#LimitKind.patl" reaches the rule
  // with its hash and is shown not to count as the PATL kind.
  std::vector<Prop> props = {{"OperationalLimitType.kind", {ref(kind)}}};
  // A null value leaves the property out altogether, which is a different input from a value that
  // is present but cannot be parsed, such as "x" in the TC table.
  if (value != nullptr) props.push_back({attribute, {lit(value)}});
  b.add("OperationalLimitType", "olt", props);
  for (std::size_t k = 0; k < limits.size(); ++k) {
    // Limits point at "#olt" while the type is stored as "olt", so every finding in these tables
    // also depends on the hash being dropped when the type is looked up.
    std::vector<Prop> lp = {{"OperationalLimit.OperationalLimitType", {ref("#olt")}}};
    if (limits[k].set != nullptr) lp.push_back({"OperationalLimit.OperationalLimitSet", {ref(limits[k].set)}});
    // The running index gives each limit its own id (lim0, lim1). Two limits of the same class in
    // the same set are therefore two distinct objects, which is what separates them from one limit
    // listed twice.
    b.add(limits[k].cls, "lim" + std::to_string(k), lp);
  }
  // Needs at least one entry in `limits`, since lim0 must exist to be listed again. Both tables
  // set `twice` just on rows with a single limit.
  if (twice) b.list_again("lim0");
  return b.take();
}

constexpr std::string_view patl_key = "equ:LimitKind.patl-numberOfLimitType";
constexpr std::string_view tc_key = "equ:LimitKind.tc-duration";

// One text serves both causes of a PATL finding, so the flag at its end is the sole part that
// varies. `value` is the flag as the rule reads it: the input "1" is shown as "false".
std::string patl_message(const char* value) {
  return std::string(
             "Either there is more than one PATL defined for a given OperationalLimitSet or "
             "OperationalLimitType.isInfiniteDuration is not set to true for PATL type. The "
             "OperationalLimitType.isInfiniteDuration is: ") +
         value + ".";
}

// `value` is the duration as the rule prints it, not as the file spells it: "60.0" comes out as
// "60", and a missing attribute as the word "absent".
std::string tc_message(const char* value) {
  return std::string(
             "Either OperationalLimitType.acceptableDuration is present and different than 0 or there is more than "
             "one limit with TC type. The OperationalLimitType.acceptableDuration is: ") +
         value + ".";
}

// The rows fix two ways to fail. A flag of false is reported as soon as one counted limit of the
// type has a set; a flag of true is reported when two such limits share a set. Without the flag
// there is no finding, even with two limits in one set.
TEST(PatlLimitCount, InfiniteDurationAgainstLimitsPerSet) {
  struct Case {
    const char* name;
    const char* kind;
    const char* infinite;  // null: absent
    std::vector<Limit> limits;
    const char* reported;  // null: no finding
    bool twice = false;
  };
  // Traced for flag true: the sets "s" and "#s" are one set with two limits, so the type is
  // reported, while "s1" and "s2" hold one limit each and pass. Limits of different classes add up
  // within a set, as the ApparentPowerLimit and ActivePowerLimit row shows.
  const std::vector<Case> cases = {
      {"no isInfiniteDuration, two in one set", "LimitKind.patl", nullptr,
       {{"CurrentLimit", "s"}, {"CurrentLimit", "s"}}, nullptr},
      {"false, used once", "LimitKind.patl", "false", {{"CurrentLimit", "s"}}, "false"},
      {"other text is false", "LimitKind.patl", "1", {{"ActivePowerLimit", "s"}}, "false"},
      {"true, two in one set", "LimitKind.patl", "true", {{"CurrentLimit", "s"}, {"CurrentLimit", "#s"}}, "true"},
      {"true, two classes in one set", "LimitKind.patl", "true",
       {{"ApparentPowerLimit", "s"}, {"ActivePowerLimit", "s"}}, "true"},
      {"true, used once", "LimitKind.patl", "true", {{"CurrentLimit", "s"}}, nullptr},
      {"false, unused", "LimitKind.patl", "false", {}, nullptr},
      {"false, used only without a set", "LimitKind.patl", "false", {{"CurrentLimit", nullptr}}, nullptr},
      {"true, two sets", "LimitKind.patl", "true", {{"CurrentLimit", "s1"}, {"CurrentLimit", "s2"}}, nullptr},
      {"voltage limits are not counted", "LimitKind.patl", "true",
       {{"VoltageLimit", "s"}, {"VoltageLimit", "s"}}, nullptr},
      {"kind with a hash is no PATL kind", "#LimitKind.patl", "false", {{"CurrentLimit", "s"}}, nullptr},
      {"TATL kind", "LimitKind.tatl", "false", {{"CurrentLimit", "s"}}, nullptr},
      // A limit described twice in the file is still one limit of its set.
      {"true, one limit listed twice", "LimitKind.patl", "true", {{"CurrentLimit", "s"}}, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::ModelIndex m =
        limit_model(c.kind, "OperationalLimitType.isInfiniteDuration", c.infinite, c.limits, c.twice);
    const Findings found = run_rule(m, patl_key);
    // Silent rows must leave the loop body here, because `reported` is null for them and
    // patl_message would append a null pointer to a string.
    if (c.reported == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    // A fatal assertion, since the next line indexes found[0]. It also ends the whole test, so
    // rows after a wrong count are not run.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"olt", std::string(patl_key), "OperationalLimitType", "OperationalLimitType.kind",
                                 patl_message(c.reported), "sh:Violation",
                                 "C:301:EQ:LimitKind.patl:numberOfLimitType", ""}));
  }
}

// Differs from the PATL table in two points: a missing attribute does not exempt the type from the
// count per set, and voltage limits are counted. A non-zero duration needs just one limit with a
// set to be reported.
TEST(TcDuration, AcceptableDurationAgainstLimitsPerSet) {
  struct Case {
    const char* name;
    const char* duration;  // null: absent
    std::vector<Limit> limits;
    const char* reported;  // null: no finding
    bool twice = false;
  };
  // Durations are compared as numbers. "60.0" parses to 60, differs from 0 and is reported; "x"
  // does not parse, is treated as absent, and its single limit then passes. NaN is unequal to 0,
  // so it is reported even for one limit.
  const std::vector<Case> cases = {
      {"0, used once", "0", {{"CurrentLimit", "s"}}, nullptr},
      {"60, used once", "60", {{"CurrentLimit", "s"}}, "60"},
      {"60.0 written whole", "60.0", {{"VoltageLimit", "s"}}, "60"},
      {"absent, two in one set", nullptr, {{"CurrentLimit", "s"}, {"CurrentLimit", "s"}}, "absent"},
      {"absent, used once", nullptr, {{"CurrentLimit", "s"}}, nullptr},
      {"60, unused", "60", {}, nullptr},
      {"0, two in one set", "0", {{"ApparentPowerLimit", "s"}, {"ActivePowerLimit", "s"}}, "0"},
      {"absent, two voltage limits in one set", nullptr, {{"VoltageLimit", "s"}, {"VoltageLimit", "s"}}, "absent"},
      {"0, two sets", "0", {{"CurrentLimit", "s1"}, {"CurrentLimit", "s2"}}, nullptr},
      {"NaN differs from 0", "NaN", {{"CurrentLimit", "s"}}, "NaN"},
      {"unparsable is absent", "x", {{"CurrentLimit", "s"}}, nullptr},
      {"used only without a set", "60", {{"CurrentLimit", nullptr}}, nullptr},
      // A limit described twice in the file is still one limit of its set.
      {"0, one limit listed twice", "0", {{"CurrentLimit", "s"}}, nullptr, true},
      {"absent, one limit listed twice", nullptr, {{"CurrentLimit", "s"}}, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::ModelIndex m =
        limit_model("LimitKind.tc", "OperationalLimitType.acceptableDuration", c.duration, c.limits, c.twice);
    const Findings found = run_rule(m, tc_key);
    if (c.reported == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"olt", std::string(tc_key), "OperationalLimitType", "OperationalLimitType.kind",
                                 tc_message(c.reported), "sh:Violation", "C:301:EQ:LimitKind.tc:duration", ""}));
  }
}

// Ids and limits are arranged against the expected order: p2 comes first in the type list,
// although p1 sorts before it and l1, the first limit, belongs to p1. Only a walk over the type
// list gives p2, then p1.
TEST(LimitTypes, EachTypeOnceInFirstSeenOrder) {
  ModelBuilder b = builder();
  b.add("OperationalLimitType", "p2", {{"OperationalLimitType.kind", {ref("LimitKind.patl")}},
                                       {"OperationalLimitType.isInfiniteDuration", {lit("false")}}});
  b.add("OperationalLimitType", "p1", {{"OperationalLimitType.kind", {ref("LimitKind.patl")}},
                                       {"OperationalLimitType.isInfiniteDuration", {lit("false")}}});
  // Puts p2 in the list a second time, after p1. The count of two below fails if the pass reports
  // a repeated entry again, and found[0] fails if the later position replaces the first.
  b.list_again("p2");
  b.add("CurrentLimit", "l1", {{"OperationalLimit.OperationalLimitType", {ref("p1")}},
                               {"OperationalLimit.OperationalLimitSet", {ref("s")}}});
  b.add("CurrentLimit", "l2", {{"OperationalLimit.OperationalLimitType", {ref("p2")}},
                               {"OperationalLimit.OperationalLimitSet", {ref("s")}}});
  const Findings found = run_rule(b.take(), patl_key);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].focus, "p2");
  EXPECT_EQ(found[1].focus, "p1");
}

// --- Order of the passes ------------------------------------------------------------------------------------

// One failing object per rule, written in the reverse of the pass order, so
// the order of the findings can only come from the passes.
constexpr std::string_view order_file = R"(<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:cim="http://iec.ch/TC57/CIM100#" xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <cim:OperationalLimitType rdf:ID="_tc">
    <cim:OperationalLimitType.kind rdf:resource="http://iec.ch/TC57/CIM100#LimitKind.tc"/>
    <cim:OperationalLimitType.acceptableDuration>60</cim:OperationalLimitType.acceptableDuration>
  </cim:OperationalLimitType>
  <cim:CurrentLimit rdf:ID="_cl_tc">
    <cim:OperationalLimit.OperationalLimitType rdf:resource="#_tc"/>
    <cim:OperationalLimit.OperationalLimitSet rdf:resource="#_set"/>
  </cim:CurrentLimit>
  <cim:CurrentLimit rdf:ID="_cl_patl">
    <cim:OperationalLimit.OperationalLimitType rdf:resource="#_patl"/>
    <cim:OperationalLimit.OperationalLimitSet rdf:resource="#_set"/>
  </cim:CurrentLimit>
  <cim:CsConverter rdf:ID="_csc">
    <cim:Equipment.EquipmentContainer rdf:resource="#_dcu"/>
  </cim:CsConverter>
  <cim:DCConverterUnit rdf:ID="_dcu"/>
  <cim:ControlAreaGeneratingUnit rdf:ID="_cagu2">
    <cim:ControlAreaGeneratingUnit.ControlArea rdf:resource="#_ca"/>
    <cim:ControlAreaGeneratingUnit.GeneratingUnit rdf:resource="#_gu"/>
  </cim:ControlAreaGeneratingUnit>
  <cim:ControlAreaGeneratingUnit rdf:ID="_cagu1">
    <cim:ControlAreaGeneratingUnit.ControlArea rdf:resource="#_ca"/>
    <cim:ControlAreaGeneratingUnit.GeneratingUnit rdf:resource="#_gu"/>
  </cim:ControlAreaGeneratingUnit>
  <cim:GeneratingUnit rdf:ID="_gu">
    <cim:GeneratingUnit.nominalP>-1</cim:GeneratingUnit.nominalP>
  </cim:GeneratingUnit>
  <cim:SynchronousMachine rdf:ID="_sm">
    <cim:RotatingMachine.ratedS>100</cim:RotatingMachine.ratedS>
    <cim:RotatingMachine.GeneratingUnit rdf:resource="#_gu"/>
  </cim:SynchronousMachine>
  <cim:EquivalentInjection rdf:ID="_ei">
    <cim:Equipment.aggregate>false</cim:Equipment.aggregate>
    <cim:EquivalentInjection.regulationCapability>false</cim:EquivalentInjection.regulationCapability>
    <cim:EquivalentInjection.ReactiveCapabilityCurve rdf:resource="#_curve"/>
  </cim:EquivalentInjection>
  <cim:GeographicalRegion rdf:ID="_gr2"/>
  <cim:GeographicalRegion rdf:ID="_gr1"/>
  <cim:EquivalentShunt rdf:ID="_es">
    <cim:Equipment.aggregate>false</cim:Equipment.aggregate>
  </cim:EquivalentShunt>
  <cim:EquivalentBranch rdf:ID="_eb">
    <cim:Equipment.aggregate>false</cim:Equipment.aggregate>
    <cim:EquivalentBranch.r>1</cim:EquivalentBranch.r>
    <cim:EquivalentBranch.r21>2</cim:EquivalentBranch.r21>
    <cim:EquivalentBranch.x>1</cim:EquivalentBranch.x>
    <cim:EquivalentBranch.x21>2</cim:EquivalentBranch.x21>
  </cim:EquivalentBranch>
  <cim:Terminal rdf:ID="_tn2">
    <cim:Terminal.phases rdf:resource="http://iec.ch/TC57/CIM100#PhaseCode.AB"/>
    <cim:Terminal.ConnectivityNode rdf:resource="#_cn"/>
  </cim:Terminal>
  <cim:Terminal rdf:ID="_tn1">
    <cim:Terminal.phases rdf:resource="http://iec.ch/TC57/CIM100#PhaseCode.ABC"/>
    <cim:Terminal.ConnectivityNode rdf:resource="#_cn"/>
  </cim:Terminal>
  <cim:VoltageLimit rdf:ID="_vlim">
    <cim:OperationalLimit.OperationalLimitType rdf:resource="#_patl"/>
  </cim:VoltageLimit>
  <cim:OperationalLimitType rdf:ID="_patl">
    <cim:OperationalLimitType.kind rdf:resource="http://iec.ch/TC57/CIM100#LimitKind.patl"/>
    <cim:OperationalLimitType.isInfiniteDuration>false</cim:OperationalLimitType.isInfiniteDuration>
    <cim:OperationalLimitType.acceptableDuration>0</cim:OperationalLimitType.acceptableDuration>
  </cim:OperationalLimitType>
  <cim:LinearShuntCompensator rdf:ID="_lsc">
    <cim:ShuntCompensator.nomU>200</cim:ShuntCompensator.nomU>
    <cim:Equipment.EquipmentContainer rdf:resource="#_vl"/>
  </cim:LinearShuntCompensator>
  <cim:VoltageLevel rdf:ID="_vl">
    <cim:VoltageLevel.BaseVoltage rdf:resource="#_bv"/>
  </cim:VoltageLevel>
  <cim:BaseVoltage rdf:ID="_bv">
    <cim:BaseVoltage.nominalVoltage>100</cim:BaseVoltage.nominalVoltage>
  </cim:BaseVoltage>
  <cim:NonlinearShuntCompensatorPoint rdf:ID="_pt1">
    <cim:NonlinearShuntCompensatorPoint.NonlinearShuntCompensator rdf:resource="#_nsc"/>
  </cim:NonlinearShuntCompensatorPoint>
  <cim:NonlinearShuntCompensator rdf:ID="_nsc">
    <cim:ShuntCompensator.maximumSections>2</cim:ShuntCompensator.maximumSections>
  </cim:NonlinearShuntCompensator>
  <cim:LoadResponseCharacteristic rdf:ID="_lrc">
    <cim:LoadResponseCharacteristic.exponentModel>false</cim:LoadResponseCharacteristic.exponentModel>
  </cim:LoadResponseCharacteristic>
  <cim:Terminal rdf:ID="_trc"/>
  <cim:RegulatingControl rdf:ID="_rc">
    <cim:RegulatingControl.Terminal rdf:resource="#_trc"/>
  </cim:RegulatingControl>
</rdf:RDF>
)";

// Runs the whole family on a model read by the real RDF/XML decoder instead of one put together by
// ModelBuilder. Ids keep their leading underscore from rdf:ID, so the expected focus is "_rc" and
// not "rc".
TEST(EquipmentNetworkPasses, OrderOnADecodedFile) {
  // Some entries belong together. The aggregate rule reports branch, shunt and injection in that
  // order, though the file lists them the other way round. The region finding stands between the
  // r21 and x21 findings of the same branch, and its focus is "global" because it concerns the
  // number of regions. "_cn" is reported although the file has just references to it and no such
  // object.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"C:301:EQ:RegulatingControl:terminalConnectivityNode", "_rc"},
      {"C:301:EQ:LoadResponseCharacteristic.exponentModel:coefficient", "_lrc"},
      {"C:301:EQ:NonlinearShuntCompensatorPoint:numberOfInstances", "_nsc"},
      {"C:301:EQ:ShuntCompensator.nomU:nominalVoltageDifference", "_lsc"},
      {"C:301:EQ:LimitKind.patl:allowedType", "_vlim"},
      {"C:301:EQ:Terminal.phases:consistencyConnectivityNode", "_cn"},
      {"C:301:EQ:Equipment.aggregate:notUsed", "_eb"},
      {"C:301:EQ:Equipment.aggregate:notUsed", "_es"},
      {"C:301:EQ:Equipment.aggregate:notUsed", "_ei"},
      {"C:301:EQ:EquivalentBranch.r21:usage", "_eb"},
      {"C:600:EQ:GeographicalRegion:EQ__4", "global"},
      {"C:301:EQ:EquivalentBranch.x21:usage", "_eb"},
      {"C:301:EQ:EquivalentInjection.regulationCapability:associatedCurve", "_ei"},
      {"C:301:EQ:GeneratingUnit.nominalP:valueRangePair", "_gu"},
      {"C:301:EQ:ControlAreaGeneratingUnit.GeneratingUnit:instance", "_gu"},
      {"C:301:EQ:DCConverterUnit:cscPowerTransformer", "_dcu"},
      {"C:301:EQ:LimitKind.patl:numberOfLimitType", "_patl"},
      {"C:301:EQ:LimitKind.tc:duration", "_tc"},
  };
  const auto decoded = model::decode_rdfxml(order_file, testing::cgmes_registry());
  // Must come before decoded.value() is used; on failure it stops the test and prints the
  // decoder's message.
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  // Other passes of the family may report on these objects too; only the
  // rules of this group are compared.
  std::vector<std::pair<std::string, std::string>> got;
  for (const Finding& f : check_equipment_rules(decoded.value())) {
    // Filters by rule name alone, not by object. A listed rule that starts to report on a further
    // object in the file therefore lands in `got` and fails the comparison.
    const bool ours =
        std::any_of(expected.begin(), expected.end(), [&](const auto& e) { return e.first == f.rule_name(); });
    if (ours) got.emplace_back(f.rule_name(), f.focus);
  }
  // Compares whole sequences, so a missing, additional or misplaced finding each fails.
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace wren::validation
