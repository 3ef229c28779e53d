// EQ rules on end reactances, unit ratings, hydro unit types, the substation
// count and tap changer neutral voltages, on small in-memory models.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/equipment/equipment.h"
#include "validation/rules/equipment/equipment_internal.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::lit;
using testing::messages;
using testing::ModelBuilder;
using testing::of_rule;
using testing::Prop;
using testing::ref;

// --- End reactances by the number of windings -----------------------------------------------

struct EndX {
  // The end number stays text because it goes into the model as a literal and also into the trace
  // of a failing case.
  const char* number;
  const char* x;  // null: absent
};

// Runs the whole rule family on one transformer per case and looks at a single rule. With ends 1
// and 2, the x of end 1 must be above zero and the x of end 2 zero; with three ends, an x of zero
// is reported. A missing x on an end silences the rule in both forms.
TEST(EndXValue, CasesOfWindings) {
  struct Case {
    // The order here is the order in which the ends are added, which need not follow their
    // numbers. The case with end 2 first still expects the message to name end 1 (-1) before end 2
    // (0).
    std::vector<EndX> ends;
    const char* message;  // null: no finding
  };
  // NaN behaves differently in the two forms. A NaN on end 1 of a two-winding transformer is not
  // above zero, so it is reported, while with three windings NaN does not equal zero and passes. A
  // value of -0 equals 0 as a number, so it is accepted on end 2 of two windings and reported with
  // three, where the message keeps the text "-0".
  const Case cases[] = {
      {{{"1", "10"}, {"2", "0"}}, nullptr},
      {{{"1", "10"}, {"2", "-0"}}, nullptr},
      {{{"1", "10"}, {"2", "0.5"}},
       "For a two-winding transformer PowerTransformerEnd.x of end 1 (10) must be positive and of end 2 (0.5) zero."},
      {{{"1", "0"}, {"2", "0"}},
       "For a two-winding transformer PowerTransformerEnd.x of end 1 (0) must be positive and of end 2 (0) zero."},
      {{{"1", "NaN"}, {"2", "0"}},
       "For a two-winding transformer PowerTransformerEnd.x of end 1 (NaN) must be positive and of end 2 (0) zero."},
      {{{"2", "0"}, {"1", "-1"}},
       "For a two-winding transformer PowerTransformerEnd.x of end 1 (-1) must be positive and of end 2 (0) zero."},
      {{{"1", "10"}, {"2", nullptr}}, nullptr},
      {{{"1", nullptr}, {"2", "3"}}, nullptr},
      {{{"1", "10"}, {"3", "0.5"}}, nullptr},  // no end 2
      {{{"1", "5"}, {"2", "0"}, {"3", "3"}},
       "PowerTransformerEnd.x cannot be zero for a three-winding transformer (5, 0, 3)."},
      {{{"1", "5"}, {"2", "4"}, {"3", "-0"}},
       "PowerTransformerEnd.x cannot be zero for a three-winding transformer (5, 4, -0)."},
      {{{"1", "5"}, {"2", "4"}, {"3", "3"}}, nullptr},
      {{{"1", "5"}, {"2", "0"}, {"3", nullptr}}, nullptr},
      {{{"1", "NaN"}, {"2", "4"}, {"3", "3"}}, nullptr},
      {{{"1", "10"}, {"2", "0"}, {"2", "7"}}, nullptr},  // the first end 2 counts
  };
  for (const Case& c : cases) {
    std::string trace;
    // Builds a label such as "1:10 2:0 " with "-" for an absent x, so that a failure shows which
    // ends were under test.
    for (const EndX& e : c.ends) trace += std::string(e.number) + ":" + (e.x ? e.x : "-") + " ";
    SCOPED_TRACE(trace);
    // A fresh builder for each case keeps the ends of earlier cases out of the model; otherwise
    // they would add to the windings of the same "pt".
    ModelBuilder b = builder();
    b.add("PowerTransformer", "pt");
    int i = 0;
    for (const EndX& e : c.ends) {
      // The reference is written with a leading "#" here and without one in other tests of this
      // file. Both spellings have to lead to the same object.
      std::vector<Prop> props = {{"PowerTransformerEnd.PowerTransformer", {ref("#pt")}},
                                 {"TransformerEnd.endNumber", {lit(e.number)}}};
      // An absent x means that the property is left out altogether, which is not the same case as
      // an empty or unreadable value.
      if (e.x != nullptr) props.push_back({"PowerTransformerEnd.x", {lit(e.x)}});
      // Ids come from the position and not from the end number, so two ends that both carry number
      // 2 remain separate objects, e1 and e2.
      b.add("PowerTransformerEnd", "e" + std::to_string(i++), props);
    }
    // The call runs the other equipment rules too, and these sparse models may well break some of
    // them. Filtering by key keeps such findings out of the count.
    const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:PowerTransformerEnd.x-value");
    // A null message has to be handled before the comparison below, which uses it as text.
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    // ASSERT rather than EXPECT, because found[0] must not be read from an empty result. A failure
    // here ends the test and the remaining cases do not run.
    ASSERT_EQ(found.size(), 1u);
    // The finding sits on the transformer and not on one of its ends, which is why the focus is
    // "pt" and the property is rdf:type. Both values appear in the one message.
    EXPECT_EQ(found[0], (FindingTexts{"pt", "eq452:PowerTransformerEnd.x-value", "PowerTransformer", "rdf:type", c.message,
                                 "sh:Violation", "C:452:EQ:PowerTransformerEnd.x:value", ""}));
  }
}

// --- Maximum operating power against the rated power of the machines ---------------------------

TEST(MaxOperatingPRatedS, CasesOfMachines) {
  struct Case {
    const char* name;
    const char* max_p;                 // null: absent
    // A null entry stands for a machine that exists but has no ratedS, whereas an empty list means
    // that no machine refers to the unit.
    std::vector<const char*> rated_s;  // one machine each, the first synchronous, the rest asynchronous
    const char* message;               // null: no finding
  };
  // The comparison is strict, so 200 against 100 + 100 passes. Without a single rating there is no
  // finding, although 200 would exceed an empty sum of 0. A NaN rating makes the sum NaN, and no
  // number is greater than that. The fractions 0.25 and 0.125 add up exactly to 0.375 in binary,
  // so the text of the message is stable.
  const Case cases[] = {
      {"above the sum", "200", {"100", "90"},
       "GeneratingUnit.maxOperatingP (200) is greater than sum of RotatingMachine.ratedS (190)."},
      {"equal to the sum", "200", {"100", "100"}, nullptr},
      {"below", "50", {"100"}, nullptr},
      {"no maxOperatingP", nullptr, {"100"}, nullptr},
      {"no machine", "200", {}, nullptr},
      {"machine without ratedS", "200", {nullptr}, nullptr},
      {"NaN rating", "200", {"NaN"}, nullptr},
      {"fractions", "0.5", {"0.25", "0.125"},
       "GeneratingUnit.maxOperatingP (0.5) is greater than sum of RotatingMachine.ratedS (0.375)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    std::vector<Prop> unit;
    if (c.max_p != nullptr) unit.push_back({"GeneratingUnit.maxOperatingP", {lit(c.max_p)}});
    // A subclass of GeneratingUnit is used on purpose: the expected finding names
    // ThermalGeneratingUnit as the class of the focus, while the property keeps the GeneratingUnit
    // prefix.
    b.add("ThermalGeneratingUnit", "u", unit);
    int i = 0;
    for (const char* s : c.rated_s) {
      std::vector<Prop> props = {{"RotatingMachine.GeneratingUnit", {ref("#u")}}};
      if (s != nullptr) props.push_back({"RotatingMachine.ratedS", {lit(s)}});
      // Mixing the two machine classes shows that the sum covers both. If synchronous machines
      // alone counted, the case of 200 against 100 + 100 would be reported as 200 against 100.
      b.add(i == 0 ? "SynchronousMachine" : "AsynchronousMachine", "m" + std::to_string(i), props);
      ++i;
    }
    const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:GeneratingUnit.maxOperatingP-ratedS");
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"u", "eq452:GeneratingUnit.maxOperatingP-ratedS", "ThermalGeneratingUnit",
                                 "GeneratingUnit.maxOperatingP", c.message, "sh:Violation",
                                 "C:452:EQ:GeneratingUnit:maxOperatingP:ratedS", ""}));
  }
}

TEST(MaxOperatingPRatedS, UnitClassesInOrderWithTheirClass) {
  // Units are added as solar, plain, hydro but expected as plain, hydro, solar: the findings
  // follow the order of the unit classes and not the order in which the objects were added.
  ModelBuilder b = builder();
  b.add("SolarGeneratingUnit", "solar", {{"GeneratingUnit.maxOperatingP", {lit("20")}}});
  b.add("GeneratingUnit", "plain", {{"GeneratingUnit.maxOperatingP", {lit("20")}}});
  b.add("HydroGeneratingUnit", "hydro", {{"GeneratingUnit.maxOperatingP", {lit("20")}}});
  for (const char* u : {"solar", "plain", "hydro"}) {
    // Every unit gets a machine of its own rated 10 against a maximum of 20, so each of the three
    // must produce a finding.
    b.add("SynchronousMachine", std::string("m_") + u,
          {{"RotatingMachine.GeneratingUnit", {ref(u)}}, {"RotatingMachine.ratedS", {lit("10")}}});
  }
  const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:GeneratingUnit.maxOperatingP-ratedS");
  // The indexed checks below need exactly three entries, so the test stops here if the count
  // differs.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].focus, "plain");
  EXPECT_EQ(found[0].focus_class, "GeneratingUnit");
  EXPECT_EQ(found[1].focus, "hydro");
  EXPECT_EQ(found[1].focus_class, "HydroGeneratingUnit");
  EXPECT_EQ(found[2].focus, "solar");
  EXPECT_EQ(found[2].focus_class, "SolarGeneratingUnit");
}

// A file that describes a machine twice lists it twice; its rating must count
// once, or the doubled sum would hide the finding.
TEST(MaxOperatingPRatedS, MachineListedTwiceCountsOnce) {
  ModelBuilder b = builder();
  // The limit of 150 lies between the true sum of 120 and the doubled sum of 240, so double
  // counting of both machines would remove the finding.
  b.add("GeneratingUnit", "u", {{"GeneratingUnit.maxOperatingP", {lit("150")}}});
  b.add("SynchronousMachine", "sm", {{"RotatingMachine.GeneratingUnit", {ref("u")}}, {"RotatingMachine.ratedS", {lit("100")}}});
  b.add("AsynchronousMachine", "am", {{"RotatingMachine.GeneratingUnit", {ref("u")}}, {"RotatingMachine.ratedS", {lit("20")}}});
  b.list_again("sm").list_again("am");
  const Findings found = of_rule(check_equipment_rules(b.take()), "eq452:GeneratingUnit.maxOperatingP-ratedS");
  // Comparing the message also catches a partial error. If just the asynchronous machine counted
  // twice, the sum would be 140, still below 150, and the finding would remain but with the wrong
  // number.
  EXPECT_EQ(messages(found), std::vector<std::string>{
                                 "GeneratingUnit.maxOperatingP (150) is greater than sum of RotatingMachine.ratedS (120)."});
}

// --- Hydro unit capability against the machine type ---------------------------------------------

TEST(HydroTypeConsistency, CasesOfCapabilityAndType) {
  struct Case {
    const char* capability;  // null: absent
    const char* type;        // null: absent
    const char* message;     // null: no finding
  };
  // Capability "generator" accepts the types generator and generatorOrCondenser here and refuses
  // motor and generatorOrMotor. Capability "pumpAndGenerator" accepts the three listed types that
  // include a motor and refuses plain generator. Any finding needs both values, and a capability
  // other than these two is not judged.
  const Case cases[] = {
      {"HydroEnergyConversionKind.generator", "SynchronousMachineKind.generatorOrCondenser", nullptr},
      {"HydroEnergyConversionKind.generator", "SynchronousMachineKind.generator", nullptr},
      {"HydroEnergyConversionKind.generator", "SynchronousMachineKind.motor",
       "HydroGeneratingUnit as generator but associated SynchronousMachine type is 'SynchronousMachineKind.motor'."},
      {"HydroEnergyConversionKind.generator", "SynchronousMachineKind.generatorOrMotor",
       "HydroGeneratingUnit as generator but associated SynchronousMachine type is "
       "'SynchronousMachineKind.generatorOrMotor'."},
      {"HydroEnergyConversionKind.pumpAndGenerator", "SynchronousMachineKind.generatorOrMotor", nullptr},
      {"HydroEnergyConversionKind.pumpAndGenerator", "SynchronousMachineKind.motor", nullptr},
      {"HydroEnergyConversionKind.pumpAndGenerator", "SynchronousMachineKind.generatorOrCondenserOrMotor", nullptr},
      {"HydroEnergyConversionKind.pumpAndGenerator", "SynchronousMachineKind.generator",
       "HydroGeneratingUnit as pumpAndGenerator but associated SynchronousMachine type is "
       "'SynchronousMachineKind.generator'."},
      {"HydroEnergyConversionKind.other", "SynchronousMachineKind.motor", nullptr},
      {"HydroEnergyConversionKind.Generator", "SynchronousMachineKind.motor", nullptr},  // compared exactly
      {nullptr, "SynchronousMachineKind.motor", nullptr},
      {"HydroEnergyConversionKind.generator", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.capability ? c.capability : "-") + " / " + (c.type ? c.type : "-"));
    ModelBuilder b = builder();
    std::vector<Prop> unit;
    // Capability and machine type are enumeration values, so they are set as references and not as
    // literals like the numbers in the other tests.
    if (c.capability != nullptr) unit.push_back({"HydroGeneratingUnit.energyConversionCapability", {ref(c.capability)}});
    b.add("HydroGeneratingUnit", "hu", unit);
    std::vector<Prop> machine = {{"RotatingMachine.GeneratingUnit", {ref("#hu")}}};
    if (c.type != nullptr) machine.push_back({"SynchronousMachine.type", {ref(c.type)}});
    b.add("SynchronousMachine", "sm", machine);
    const Findings found =
        of_rule(check_equipment_rules(b.take()), "eq452:HydroGeneratingUnit.energyConversionCapability-typeConsistency");
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    // The unit is the focus although the machine carries the type in question; the machine's type
    // appears in the message, but its id does not.
    EXPECT_EQ(found[0], (FindingTexts{"hu", "eq452:HydroGeneratingUnit.energyConversionCapability-typeConsistency",
                                 "HydroGeneratingUnit", "HydroGeneratingUnit.energyConversionCapability", c.message,
                                 "sh:Violation",
                                 "C:452:EQ:HydroGeneratingUnit.energyConversionCapability:typeConsistency", ""}));
  }
}

// The first machine is a motor and would be reported against a generator unit; the second one
// fits. No finding is expected, so a change that judged the first machine, or each machine in
// turn, would fail here.
TEST(HydroTypeConsistency, LastMachineOfTheUnitCounts) {
  ModelBuilder b = builder();
  b.add("HydroGeneratingUnit", "hu",
        {{"HydroGeneratingUnit.energyConversionCapability", {ref("HydroEnergyConversionKind.generator")}}});
  b.add("SynchronousMachine", "m1",
        {{"RotatingMachine.GeneratingUnit", {ref("hu")}}, {"SynchronousMachine.type", {ref("SynchronousMachineKind.motor")}}});
  b.add("SynchronousMachine", "m2",
        {{"RotatingMachine.GeneratingUnit", {ref("hu")}},
         {"SynchronousMachine.type", {ref("SynchronousMachineKind.generator")}}});
  EXPECT_TRUE(of_rule(check_equipment_rules(b.take()),
                      "eq452:HydroGeneratingUnit.energyConversionCapability-typeConsistency")
                  .empty());
}

// --- Substation count ----------------------------------------------------------------------------

TEST(SubstationCount, CasesOfCounts) {
  struct Case {
    int substations;
    int levels;
    // Must not exceed the number of substations, because the ids listed again are taken from s0
    // upwards and have to exist already.
    int listed_again_substations;  // ids listed a second time
    int listed_again_levels;
    // True when there is exactly one substation, or when there is at least one and as many as
    // voltage levels. The pair 0 and 0 is equal but not due.
    bool due;
  };
  // The repeated ids are chosen so that raw counting shows up. With 3 substations, one listed
  // again, and 4 levels, raw counts would be 4 and 4 and give a false warning. With 1 substation
  // listed twice and 2 levels, raw counts of 2 and 2 would also warn, but with the wrong number in
  // the message.
  const Case cases[] = {
      {1, 0, 0, 0, true},  {1, 7, 0, 0, true},  {4, 4, 0, 0, true}, {3, 4, 0, 0, false},
      {0, 0, 0, 0, false}, {0, 3, 0, 0, false}, {2, 5, 0, 0, false},
      // Each listed id counts once.
      {3, 3, 1, 0, true},  {1, 2, 1, 0, true},  {2, 2, 0, 1, true},  {3, 4, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.substations) + "/" + std::to_string(c.levels) + " again " +
                 std::to_string(c.listed_again_substations) + "/" + std::to_string(c.listed_again_levels));
    ModelBuilder b = builder();
    for (int i = 0; i < c.substations; ++i) b.add("Substation", "s" + std::to_string(i));
    for (int i = 0; i < c.levels; ++i) b.add("VoltageLevel", "v" + std::to_string(i));
    for (int i = 0; i < c.listed_again_substations; ++i) b.list_again("s" + std::to_string(i));
    for (int i = 0; i < c.listed_again_levels; ++i) b.list_again("v" + std::to_string(i));
    const Findings found = of_rule(check_equipment_rules(b.take()), "eq600:Substation-count");
    if (!c.due) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    // The rule concerns the model as a whole, so the focus is the word "global" and not an object
    // id. It is a warning, unlike the violations elsewhere in this file, and carries a description
    // in the last field.
    EXPECT_EQ(found[0],
              (FindingTexts{"global", "eq600:Substation-count", "Substation", "rdf:type",
                       "The model has either one Substation or a Substation per VoltageLevel. Number of Substation-s: " +
                           std::to_string(c.substations) +
                           ". Number of VoltageLevel-s: " + std::to_string(c.levels) + ".",
                       "sh:Warning", "C:600:EQ:Substation:count",
                       "The number of Substation-s shall reflect the design of the power system. Cases of a single "
                       "Substation in a power system model or having a Substation per VoltageLevel are reported as "
                       "warnings."}));
  }
}

// --- Tap changer neutral voltage against the end's rated voltage ---------------------------------

TEST(TapChangerNeutralU, CasesOfRatedU) {
  struct Case {
    const char* rated_u;    // null: absent
    const char* neutral_u;  // null: absent
    const char* message;    // null: no finding
  };
  // Spaces around a number are ignored, and the comparison has a small tolerance: a gap of
  // 0.0000005 passes and one of 0.000002 is reported. Text that is not a number, NaN on either
  // side or a missing value gives no finding, because there is nothing to compare.
  const Case cases[] = {
      {" 110 ", "110", nullptr},
      {"110.5", "110", "TapChanger.neutralU (110) is not equal to PowerTransformerEnd.ratedU (110.5)."},
      {"110.0000005", "110", nullptr},
      {"110.000002", "110", "TapChanger.neutralU (110) is not equal to PowerTransformerEnd.ratedU (110.000002)."},
      {nullptr, "110", nullptr},
      {"abc", "110", nullptr},
      {"NaN", "110", nullptr},
      {"110", nullptr, nullptr},
      {"110", "NaN", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rated_u ? c.rated_u : "-") + " / " + (c.neutral_u ? c.neutral_u : "-"));
    ModelBuilder b = builder();
    std::vector<Prop> end;
    if (c.rated_u != nullptr) end.push_back({"PowerTransformerEnd.ratedU", {lit(c.rated_u)}});
    b.add("PowerTransformerEnd", "e", end);
    std::vector<Prop> tc = {{"RatioTapChanger.TransformerEnd", {ref("#e")}}};
    if (c.neutral_u != nullptr) tc.push_back({"TapChanger.neutralU", {lit(c.neutral_u)}});
    // The tap changer holds neutralU and the end holds ratedU, so the rule has to follow the
    // reference between them to compare the two.
    b.add("RatioTapChanger", "rtc", tc);
    const Findings found = of_rule(check_equipment_rules(b.take()), "eq600:TapChanger.neutralU-valueRangePair");
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"rtc", "eq600:TapChanger.neutralU-valueRangePair", "RatioTapChanger",
                                 "TapChanger.neutralU", c.message, "sh:Violation",
                                 "C:600:EQ:TapChanger.neutralU:ValueRangePair", ""}));
  }
}

TEST(TapChangerNeutralU, FiveClassesInOrderNonLinearNotWalked) {
  ModelBuilder b = builder();
  // Every tap changer below has neutralU 1 against this 220, so a missing finding means that the
  // object was not walked or its end not found, never that the voltages agree.
  b.add("PowerTransformerEnd", "e", {{"PowerTransformerEnd.ratedU", {lit("220")}}});
  b.add("PhaseTapChangerTabular", "tab", {{"PhaseTapChanger.TransformerEnd", {ref("e")}}, {"TapChanger.neutralU", {lit("1")}}});
  b.add("PhaseTapChangerNonLinear", "nl", {{"PhaseTapChanger.TransformerEnd", {ref("e")}}, {"TapChanger.neutralU", {lit("1")}}});
  b.add("PhaseTapChangerSymmetrical", "sym", {{"PhaseTapChanger.TransformerEnd", {ref("e")}}, {"TapChanger.neutralU", {lit("1")}}});
  b.add("PhaseTapChangerLinear", "lin", {{"PhaseTapChanger.TransformerEnd", {ref("e")}}, {"TapChanger.neutralU", {lit("1")}}});
  b.add("PhaseTapChangerAsymmetrical", "asym", {{"PhaseTapChanger.TransformerEnd", {ref("e")}}, {"TapChanger.neutralU", {lit("1")}}});
  b.add("RatioTapChanger", "ratio", {{"RatioTapChanger.TransformerEnd", {ref("e")}}, {"TapChanger.neutralU", {lit("1")}}});
  // A ratio tap changer names its end through its own property only.
  b.add("RatioTapChanger", "wrong_property", {{"PhaseTapChanger.TransformerEnd", {ref("e")}}, {"TapChanger.neutralU", {lit("1")}}});
  // The reference leads to an existing object, but that is a tap changer and not a transformer
  // end, so no rated voltage is compared.
  b.add("RatioTapChanger", "not_an_end", {{"RatioTapChanger.TransformerEnd", {ref("tab")}}, {"TapChanger.neutralU", {lit("1")}}});
  const Findings found = of_rule(check_equipment_rules(b.take()), "eq600:TapChanger.neutralU-valueRangePair");
  // Id and class are kept together so that one comparison covers the order of the classes, the
  // class reported for each object and the absence of "nl", "wrong_property" and "not_an_end".
  std::vector<std::pair<std::string, std::string>> got;
  for (const Finding& f : found) got.emplace_back(f.focus, f.focus_class);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"ratio", "RatioTapChanger"},
                                                                   {"asym", "PhaseTapChangerAsymmetrical"},
                                                                   {"lin", "PhaseTapChangerLinear"},
                                                                   {"sym", "PhaseTapChangerSymmetrical"},
                                                                   {"tab", "PhaseTapChangerTabular"}}));
}

TEST(TapChangerNeutralU, CheckTakesItsArgumentsInOrder) {
  ModelBuilder b = builder();
  b.add("PowerTransformerEnd", "e", {{"PowerTransformerEnd.ratedU", {lit("400")}}});
  b.add("PowerTransformer", "pt");
  // The index is kept in a variable because the four direct calls below share it, whereas the
  // other tests pass it straight to the whole rule family.
  const model::ModelIndex m = b.take();
  Findings out;
  // The tap changer's id, neutral voltage and class come from the arguments; no object "tc" exists
  // in this model. Only the end is looked up, and 380 against its 400 gives the finding.
  check_tap_changer_neutral_u(m, out, "tc", 380.0, "e", "PhaseTapChangerTabular");
  check_tap_changer_neutral_u(m, out, "tc2", 400.0, "e", "RatioTapChanger");
  check_tap_changer_neutral_u(m, out, "tc3", 380.0, "pt", "RatioTapChanger");    // not an end
  check_tap_changer_neutral_u(m, out, "tc4", 380.0, "gone", "RatioTapChanger");  // no object
  // All four calls append to the same list, so a size of one also proves that the equal voltage
  // and the two unusable ends added nothing.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (FindingTexts{"tc", "eq600:TapChanger.neutralU-valueRangePair", "PhaseTapChangerTabular",
                             "TapChanger.neutralU",
                             "TapChanger.neutralU (380) is not equal to PowerTransformerEnd.ratedU (400).",
                             "sh:Violation", "C:600:EQ:TapChanger.neutralU:ValueRangePair", ""}));
}

}  // namespace
}  // namespace wren::validation

namespace wren::validation {
namespace {

// --- The passes of these rules in the family's order -----------------------------------------------

TEST(EquipmentPassOrder, CurveSwitchAndRatingPassesInTheirPlaces) {
  // Builds one model that breaks many rules at once, so that the order of the passes can be read
  // from the order of the findings. Removing or correcting an object here can drop a key from the
  // expected list.
  ModelBuilder b = builder();
  b.add("BaseVoltage", "bv110", {{"BaseVoltage.nominalVoltage", {lit("110")}}});
  b.add("BaseVoltage", "bv220", {{"BaseVoltage.nominalVoltage", {lit("220")}}});
  b.add("VoltageLevel", "vl1", {{"VoltageLevel.BaseVoltage", {ref("bv110")}}});
  b.add("VoltageLevel", "vl2", {{"VoltageLevel.BaseVoltage", {ref("bv220")}}});
  b.add("ConnectivityNode", "n1", {{"ConnectivityNode.ConnectivityNodeContainer", {ref("vl1")}}});
  b.add("ConnectivityNode", "n2", {{"ConnectivityNode.ConnectivityNodeContainer", {ref("vl2")}}});
  b.add("Substation", "s1");
  const auto terminal = [&](const char* id, const char* equipment, const char* number, const char* node) {
    b.add("Terminal", id,
          {{"Terminal.ConductingEquipment", {ref(equipment)}},
           {"ACDCTerminal.sequenceNumber", {lit(number)}},
           {"Terminal.ConnectivityNode", {ref(node)}}});
  };
  // The breaker joins n1 in the 110 level to n2 in the 220 level, while both terminals of the line
  // "ln" are on n1.
  b.add("Breaker", "br");
  terminal("tb1", "br", "1", "n1");
  terminal("tb2", "br", "2", "n2");
  b.add("ACLineSegment", "ln");
  terminal("tl1", "ln", "1", "n1");
  terminal("tl2", "ln", "2", "n1");
  b.add("CurrentTransformer", "ct", {{"AuxiliaryEquipment.Terminal", {ref("tl1")}}});
  b.add("OperationalLimitSet", "ols", {{"OperationalLimitSet.Terminal", {ref("tl1")}}});
  b.add("PowerTransformer", "pt");
  // Both ends have x 0, which breaks the two-winding rule through end 1. The ratedU of 110 on this
  // end is there for the tap changer "rtc", whose neutralU is 100.
  b.add("PowerTransformerEnd", "e1",
        {{"PowerTransformerEnd.PowerTransformer", {ref("pt")}},
         {"TransformerEnd.endNumber", {lit("1")}},
         {"PowerTransformerEnd.x", {lit("0")}},
         {"PowerTransformerEnd.ratedU", {lit("110")}},
         {"TransformerEnd.Terminal", {ref("tb1")}}});
  b.add("PowerTransformerEnd", "e2",
        {{"PowerTransformerEnd.PowerTransformer", {ref("pt")}},
         {"TransformerEnd.endNumber", {lit("2")}},
         {"PowerTransformerEnd.x", {lit("0")}}});
  // The control regulates reactive power at tl2, a terminal of the line, while the tap changer
  // using it sits on an end connected to tb1.
  b.add("TapChangerControl", "tcc",
        {{"RegulatingControl.mode", {ref("RegulatingControlModeKind.reactivePower")}},
         {"RegulatingControl.Terminal", {ref("tl2")}}});
  b.add("RatioTapChanger", "rtc",
        {{"TapChanger.TapChangerControl", {ref("tcc")}},
         {"RatioTapChanger.TransformerEnd", {ref("e1")}},
         {"TapChanger.neutralU", {lit("100")}}});
  // This unit serves two rules: its maximum of 500 exceeds the 100 of its one machine, and its
  // capability "generator" does not accept the machine's type "condenser".
  b.add("HydroGeneratingUnit", "hu",
        {{"HydroGeneratingUnit.energyConversionCapability", {ref("HydroEnergyConversionKind.generator")}},
         {"GeneratingUnit.minOperatingP", {lit("0")}},
         {"GeneratingUnit.maxOperatingP", {lit("500")}}});
  b.add("SynchronousMachine", "sm",
        {{"RotatingMachine.GeneratingUnit", {ref("hu")}},
         {"RotatingMachine.ratedS", {lit("100")}},
         {"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("c1")}},
         {"SynchronousMachine.type", {ref("SynchronousMachineKind.condenser")}}});
  b.add("ReactiveCapabilityCurve", "c1",
        {{"Curve.xUnit", {ref("UnitSymbol.W")}},
         {"Curve.y1Unit", {ref("UnitSymbol.W")}},
         {"Curve.y2Unit", {ref("UnitSymbol.VAr")}}});
  // Both points share the x value 10, and the rule on CurveData.xvalue appears twice in the
  // expected list.
  for (const char* point : {"d1", "d2"}) {
    b.add("CurveData", point,
          {{"CurveData.Curve", {ref("c1")}},
           {"CurveData.xvalue", {lit("10")}},
           {"CurveData.y1value", {lit("1")}},
           {"CurveData.y2value", {lit("1")}}});
  }
  // The order is part of the expectation, with the eq452 keys ahead of the eq600 ones. A new rule
  // is not noticed here until its key is added, and it then needs an object above that triggers
  // it.
  const std::vector<std::string> keys_in_order = {
      "eq452:CurveData-reactive",
      "eq452:CurveData.xvalue-value",
      "eq452:CurveData.xvalue-value",
      "eq452:Switch-connection",
      "eq452:OperationalLimitSet-limits",
      "eq452:TapChangerControl-remoteQcontrol",
      "eq452:ReactiveCapabilityCurve-xvalue",
      "eq452:PowerTransformerEnd.x-value",
      "eq452:GeneratingUnit.maxOperatingP-ratedS",
      "eq452:HydroGeneratingUnit.energyConversionCapability-typeConsistency",
      "eq452:Terminal-connection",
      "eq452:ReactiveCapabilityCurve-reactiveCountP",
      "eq600:ReactiveCapabilityCurve-units",
      "eq600:Substation-count",
      "eq600:TapChanger.neutralU-valueRangePair",
  };
  // Other rules of the family report on this model too; only these keys are compared.
  std::vector<std::string> got;
  for (const Finding& f : check_equipment_rules(b.take())) {
    // Repeated findings are kept and nothing is sorted, so a rule that reports once too often
    // fails the comparison just as a swapped pass does.
    if (std::find(keys_in_order.begin(), keys_in_order.end(), f.shape()) != keys_in_order.end()) got.push_back(std::string(f.shape()));
  }
  EXPECT_EQ(got, keys_in_order);
}

}  // namespace
}  // namespace wren::validation
