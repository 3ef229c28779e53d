/*
 * Checks the steady-state hypothesis rules by building small models in memory and reading the
 * findings back. A test fills a ModelBuilder, turns it into a ModelIndex with take(), runs
 * check_ssh_rules over it and compares either whole findings or short lines of object id and rule
 * key. Edge cases sit in tables whose rows pair input text with the expected outcome. The
 * control-kind test instead loops over the rule tables of the code under test, while separate
 * tests fix the exact texts and the order of the findings.
 */
#include "validation/rules/steady_state_hypothesis/ssh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::keyed;
using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;

using Lines = std::vector<std::string>;

// --- Energy sources -----------------------------------------------------------

TEST(SshRules, EnergySourceConsumer) {
  struct Case {
    const char* value;
    bool fires;
  };
  // Blanks around the number are ignored, so " 12.5 " fires. The bound is strict: 0 and -0 stay
  // silent, as do negative values, text that is no number, and NaN. Infinity counts as greater
  // than 0.
  const Case cases[] = {{" 12.5 ", true}, {"0", false},   {"-0", false}, {"-3", false},
                        {"abc", false},   {"NaN", false}, {"inf", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ModelBuilder b = builder();
    b.add("EnergySource", "es", {{"EnergySource.activePower", {lit(c.value)}}});
    const model::ModelIndex m = b.take();
    const Findings out = check_ssh_rules(m);
    if (!c.fires) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    // ASSERT rather than EXPECT, because reading out[0] from an empty result would be undefined
    // behaviour. A failure here leaves the whole test, so the later rows do not run.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (FindingTexts{"es", "sshu:EnergySource.activePower-consumer", "EnergySource",
                               "EnergySource.activePower", "EnergySource that is a consumer (activePower > 0).",
                               "sh:Warning", "C:301:SSH:EnergySource.activePower:consumer", ""}));
  }
}

// --- Target deadband ----------------------------------------------------------

TEST(SshRules, TargetDeadbandAgainstDiscrete) {
  // What the model holds for targetDeadband: nothing, the literal "0.5", the literal "wide", a
  // reference, or an empty element. The trace below prints the state as its position, from 0 for
  // Absent to 4 for Blank.
  enum class Deadband { Absent, Number, Text, Reference, Blank };
  struct Case {
    const char* discrete;  // null: absent
    Deadband deadband;
    bool fires;
  };
  // A finding is due when discrete is true and no deadband is stored, or when discrete has another
  // value and a deadband is stored. "True" and "1" both count as not true, while " true " is
  // trimmed and counts as true. Without discrete the rule stays silent either way. Text and
  // Reference show that presence alone matters, not a readable number.
  const Case cases[] = {
      {"true", Deadband::Absent, true},     {"true", Deadband::Number, false},  {"false", Deadband::Number, true},
      {"false", Deadband::Absent, false},   {"True", Deadband::Number, true},   {"1", Deadband::Absent, false},
      {nullptr, Deadband::Number, false},   {nullptr, Deadband::Absent, false}, {"false", Deadband::Text, true},
      {"false", Deadband::Reference, true}, {"true", Deadband::Blank, true},    {" true ", Deadband::Absent, true},
  };
  // Both classes store the properties under the RegulatingControl prefix, but the finding must
  // name the class of the object itself.
  for (const std::string_view cls : {"RegulatingControl", "TapChangerControl"}) {
    for (const Case& c : cases) {
      // A null discrete has to be replaced before it is joined, since adding a null pointer to a
      // std::string is undefined.
      SCOPED_TRACE(std::string(cls) + " " + (c.discrete ? c.discrete : "(absent)") + " " +
                   std::to_string(static_cast<int>(c.deadband)));
      std::vector<Prop> props;
      if (c.discrete != nullptr) props.push_back({"RegulatingControl.discrete", {lit(c.discrete)}});
      if (c.deadband == Deadband::Number) props.push_back({"RegulatingControl.targetDeadband", {lit("0.5")}});
      if (c.deadband == Deadband::Text) props.push_back({"RegulatingControl.targetDeadband", {lit("wide")}});
      if (c.deadband == Deadband::Reference) props.push_back({"RegulatingControl.targetDeadband", {ref("x")}});
      // An empty element stores nothing, so the property is not there at all.
      ModelBuilder b = builder();
      // With discrete and deadband both absent, props is empty and the control is still added, so
      // the rule meets an object without either property.
      b.add(cls, "rc", props);
      const model::ModelIndex m = b.take();
      const Findings out = check_ssh_rules(m);
      if (!c.fires) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0], (FindingTexts{"rc", "sshu:RegulatingControl.targetDeadband-applicability", std::string(cls),
                                 "RegulatingControl.discrete",
                                 "Either RegulatingControl.targetDeadband is provided for a continuous control or it "
                                 "is not provided for a discrete control.",
                                 "sh:Violation", "C:301:SSH:RegulatingControl.targetDeadband:applicability", ""}));
    }
  }
}

TEST(SshRules, TargetDeadbandFunctionAndWalkOrder) {
  // The third argument says whether a deadband is present and the fourth how discrete was read.
  // Flag::Absent gives no finding for either value of the third, which matches the null rows of
  // the table above.
  EXPECT_FALSE(check_target_deadband("x", "RegulatingControl", true, Flag::Absent));
  EXPECT_FALSE(check_target_deadband("x", "RegulatingControl", false, Flag::Absent));
  EXPECT_TRUE(check_target_deadband("x", "RegulatingControl", false, Flag::True));
  EXPECT_TRUE(check_target_deadband("x", "RegulatingControl", true, Flag::False));

  ModelBuilder b = builder();
  const std::vector<Prop> bad = {{"RegulatingControl.discrete", {lit("true")}}};
  // The two classes are added alternately, so the order of the findings can't simply follow the
  // order of insertion.
  b.add("TapChangerControl", "t1", bad).add("RegulatingControl", "r1", bad).add("TapChangerControl", "t2", bad);
  b.add("RegulatingControl", "r2", bad).list_again("r1");
  const model::ModelIndex m = b.take();
  const std::string key = " sshu:RegulatingControl.targetDeadband-applicability";
  // All RegulatingControl objects come before the TapChangerControl ones, each class in list
  // order. Since list_again puts r1 in the list a second time, it is visited and reported twice:
  // r1, r2, r1.
  EXPECT_EQ(keyed(check_ssh_rules(m)), (Lines{"r1" + key, "r2" + key, "r1" + key, "t1" + key, "t2" + key}));
}

// --- Typical angle ranges ------------------------------------------------------

TEST(SshRules, ConverterAngleLimits) {
  struct Case {
    const char* mode;  // a reference; "lit:" prefix stores a literal
    const char* max;   // maxAlpha or maxGamma by the mode; null: absent
    const char* min;
    // The expected keys in order, the maximum before the minimum; an empty list means no finding.
    Lines expected;
  };
  const std::string max_a = "c sshu:CsConverter.maxAlpha-valueRangeTypical";
  const std::string min_a = "c sshu:CsConverter.minAlpha-valueRangeTypical";
  const std::string max_g = "c sshu:CsConverter.maxGamma-valueRangeTypical";
  const std::string min_g = "c sshu:CsConverter.minGamma-valueRangeTypical";
  // The bounds themselves are allowed: 18 and 10 pass for a rectifier, 20 and 17 for an inverter.
  // A minimum fails below its own bound or above the given maximum: with 25 and 30 the maximum
  // exceeds 18 and the minimum exceeds 25, so both are reported. With no maximum only the lower
  // bound counts, so 5 fails and 12 passes. An inverter with 15 and 16 breaks both conditions of
  // the minimum yet yields one finding.
  const Case cases[] = {
      {"CsOperatingModeKind.rectifier", "25", "30", {max_a, min_a}},
      {"CsOperatingModeKind.rectifier", "18", "10", {}},
      {"CsOperatingModeKind.rectifier", "18.0000001", "9.99", {max_a, min_a}},
      {"CsOperatingModeKind.rectifier", nullptr, "5", {min_a}},
      {"CsOperatingModeKind.rectifier", nullptr, "12", {}},
      {"CsOperatingModeKind.rectifier", "15", "15", {}},
      {"CsOperatingModeKind.rectifier", "15", "16", {min_a}},
      {"CsOperatingModeKind.rectifier", "NaN", "NaN", {}},
      {"CsOperatingModeKind.rectifier", "inf", "12", {max_a}},
      {"CsOperatingModeKind.inverter", "21", "16", {max_g, min_g}},
      {"CsOperatingModeKind.inverter", "15", "16", {min_g}},
      {"CsOperatingModeKind.inverter", "20", "17", {}},
      {"CsOperatingModeKind.inverter", "20", "18", {}},
      {"lit:CsOperatingModeKind.rectifier", "25", "30", {}},
      {"CsOperatingModeKind.Rectifier", "25", "30", {}},
  };
  for (const Case& c : cases) {
    const std::string mode = c.mode;
    SCOPED_TRACE(mode + " " + (c.max ? c.max : "-") + " " + (c.min ? c.min : "-"));
    // Picks which pair of properties receives max and min. The row with a literal mode and the one
    // with a capital R fall on the alpha side, where 25 and 30 would fire if the mode were
    // accepted.
    const bool inverter = mode.find("inverter") != std::string::npos;
    std::vector<Prop> props;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The mode text then begins four characters in, after "lit:".
    if (mode.rfind("lit:", 0) == 0) {
      props.push_back({"CsConverter.operatingMode", {lit(c.mode + 4)}});
    } else {
      props.push_back({"CsConverter.operatingMode", {ref(c.mode)}});
    }
    // The other mode's limits are always out of range: they must not be read.
    if (c.max) props.push_back({inverter ? "CsConverter.maxGamma" : "CsConverter.maxAlpha", {lit(c.max)}});
    if (c.min) props.push_back({inverter ? "CsConverter.minGamma" : "CsConverter.minAlpha", {lit(c.min)}});
    // For either mode 99 is above the maximum and 1 is below the minimum, so reading the wrong
    // pair would add findings to every row whose mode is recognised.
    props.push_back({inverter ? "CsConverter.maxAlpha" : "CsConverter.maxGamma", {lit("99")}});
    props.push_back({inverter ? "CsConverter.minAlpha" : "CsConverter.minGamma", {lit("1")}});
    ModelBuilder b = builder();
    b.add("CsConverter", "c", props);
    const model::ModelIndex m = b.take();
    EXPECT_EQ(keyed(check_ssh_rules(m)), c.expected);
  }
}

TEST(SshRules, AngleFindingTexts) {
  ModelBuilder b = builder();
  b.add("CsConverter", "r",
        {{"CsConverter.operatingMode", {ref("CsOperatingModeKind.rectifier")}},
         {"CsConverter.maxAlpha", {lit("25")}},
         {"CsConverter.minAlpha", {lit("5")}}});
  b.add("CsConverter", "i",
        {{"CsConverter.operatingMode", {ref("CsOperatingModeKind.inverter")}},
         {"CsConverter.maxGamma", {lit("25")}},
         {"CsConverter.minGamma", {lit("5")}}});
  const model::ModelIndex m = b.take();
  const Findings out = check_ssh_rules(m);
  // Both findings of one converter come together before the next converter starts, so the order is
  // r, r, i, i and not grouped by rule.
  ASSERT_EQ(out.size(), 4u);
  // The rule names carry EQ for the two maxima and SV for the two minima, so they can't be built
  // from one shared prefix.
  EXPECT_EQ(out[0], (FindingTexts{"r", "sshu:CsConverter.maxAlpha-valueRangeTypical", "CsConverter", "CsConverter.maxAlpha",
                             "The maxAlpha value is greater than 18 for a rectifier.", "sh:Warning",
                             "C:301:EQ:CsConverter.maxAlpha:valueRangeTypical", ""}));
  EXPECT_EQ(out[1], (FindingTexts{"r", "sshu:CsConverter.minAlpha-valueRangeTypical", "CsConverter", "CsConverter.minAlpha",
                             "The minAlpha value is less than 10 or greater than CsConverter.maxAlpha for a rectifier.",
                             "sh:Warning", "C:301:SV:CsConverter.minAlpha:valueRangeTypical", ""}));
  EXPECT_EQ(out[2], (FindingTexts{"i", "sshu:CsConverter.maxGamma-valueRangeTypical", "CsConverter", "CsConverter.maxGamma",
                             "The maxGamma value is greater than 20 for an inverter.", "sh:Warning",
                             "C:301:EQ:CsConverter.maxGamma:valueRangeTypical", ""}));
  EXPECT_EQ(out[3], (FindingTexts{"i", "sshu:CsConverter.minGamma-valueRangeTypical", "CsConverter", "CsConverter.minGamma",
                             "The minGamma value is less than 17 or greater than CsConverter.maxGamma for an inverter.",
                             "sh:Warning", "C:301:SV:CsConverter.minGamma:valueRangeTypical", ""}));
}

// --- Control-kind tables -------------------------------------------------------

struct TableCase {
  std::string_view cls;
  // The property that holds the control kind; the path of each rule row must be equal to it.
  std::string_view control;
  // A span does not own its rows, so the storage behind the accessor has to outlive the loops
  // below.
  std::span<const ConverterTargetRule> rules;
};

TEST(SshRules, EveryControlKindRowWithAndWithoutItsProperties) {
  const TableCase tables[] = {
      {"CsConverter", "CsConverter.pPccControl", cs_p_pcc_control_rules()},
      {"VsConverter", "VsConverter.pPccControl", vs_p_pcc_control_rules()},
      {"VsConverter", "VsConverter.qPccControl", vs_q_pcc_control_rules()},
  };
  // Fixes the table sizes, because the loops below would pass without checking anything if a table
  // were empty. Adding a rule row means changing the number here.
  EXPECT_EQ(tables[0].rules.size(), 3u);
  EXPECT_EQ(tables[1].rules.size(), 6u);
  EXPECT_EQ(tables[2].rules.size(), 4u);
  for (const TableCase& t : tables) {
    for (const ConverterTargetRule& rule : t.rules) {
      SCOPED_TRACE(rule.kind);
      EXPECT_EQ(rule.row.focus_class, t.cls);
      EXPECT_EQ(rule.row.path, t.control);
      // All present: nothing. Each one missing alone: exactly one finding.
      std::vector<Prop> all = {{t.control, {ref(rule.kind)}}};
      // The value "1" only makes the property present; the control-kind rules are tested here for
      // presence and not for range.
      for (const std::string_view p : rule.required) all.push_back({p, {lit("1")}});
      {
        ModelBuilder b = builder();
        b.add(t.cls, "c", all);
        const model::ModelIndex m = b.take();
        EXPECT_TRUE(check_ssh_rules(m).empty());
      }
      // Runs one step past the last index on purpose. For two required properties, skip 0 leaves
      // out the first, skip 1 the second and skip 2 both. A row with an empty required list would
      // fail, since the same model would be expected to give no finding above and one here.
      for (std::size_t skip = 0; skip <= rule.required.size(); ++skip) {
        std::vector<Prop> props = {{t.control, {ref(rule.kind)}}};
        for (std::size_t i = 0; i < rule.required.size(); ++i) {
          if (i != skip && skip != rule.required.size()) props.push_back({rule.required[i], {lit("1")}});
        }
        ModelBuilder b = builder();
        b.add(t.cls, "c", props);
        const model::ModelIndex m = b.take();
        const Findings out = check_ssh_rules(m);
        ASSERT_EQ(out.size(), 1u);
        // The expected finding is built from the row itself, so this proves which row fires but
        // not that its wording is right. ControlKindExactTexts covers wording for selected rows.
        EXPECT_EQ(out[0], make_finding(rule.row, "c", std::string(rule.message)));
      }
      // A longer kind that begins with the row's text, a literal and a list: nothing.
      const std::string longer = std::string(rule.kind) + "X";
      const std::vector<std::vector<Prop>> none = {
          {{t.control, {ref(std::string_view(longer))}}},
          {{t.control, {lit(rule.kind)}}},
          {{t.control, {ref(rule.kind), ref(rule.kind)}, true}},
      };
      for (const auto& props : none) {
        ModelBuilder b = builder();
        b.add(t.cls, "c", props);
        const model::ModelIndex m = b.take();
        EXPECT_TRUE(check_ssh_rules(m).empty());
      }
    }
  }
}

TEST(SshRules, ControlKindExactTexts) {
  ModelBuilder b = builder();
  // The converter has two of the three targets named in the droop message and one of the two in
  // the modulation message, so a partly filled set must still be reported.
  b.add("VsConverter", "v",
        {{"VsConverter.pPccControl", {ref("VsPpccControlKind.pPccAndUdcDroop")}},
         {"ACDCConverter.targetPpcc", {lit("1")}},
         {"ACDCConverter.targetUdc", {lit("1")}},
         {"VsConverter.qPccControl", {ref("VsQpccControlKind.pulseWidthModulation")}},
         {"VsConverter.targetPWMfactor", {lit("1")}}});
  b.add("CsConverter", "c", {{"CsConverter.pPccControl", {ref("CsPpccControlKind.dcCurrent")}}});
  const model::ModelIndex m = b.take();
  const Findings out = check_ssh_rules(m);
  // Although v was added first, c leads: the CsConverter control kinds are checked before those of
  // VsConverter.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0],
            (FindingTexts{"c", "sshu:CsConverter.pPccControl-targetValueIdc", "CsConverter", "CsConverter.pPccControl",
                     "CsConverter.targetIdc is not provided for a converter with CsPpccControlKind.dcCurrent.",
                     "sh:Violation", "C:301:SSH:CsPpccControlKind.dcCurrent:targetValueIdc", ""}));
  EXPECT_EQ(
      out[1],
      (FindingTexts{"v", "sshu:VsConverter.pPccControl-targetValuepPccAndUdcDroop", "VsConverter", "VsConverter.pPccControl",
               "One or all among ACDCConverter.targetPpcc, ACDCConverter.targetUdc and "
               "VsConverter.droop are not provided for VsPpccControlKind.pPccAndUdcDroop.",
               "sh:Violation", "C:301:SSH:VsPpccControlKind.pPccAndUdcDroop:targetValuepPccAndUdcDroop", ""}));
  EXPECT_EQ(out[2], (FindingTexts{"v", "sshu:VsConverter.qPccControl-targetValuepulseWidthModulation", "VsConverter",
                             "VsConverter.qPccControl",
                             "VsConverter.targetPWMfactor and/or VsConverter.targetPhasePcc are not provided for "
                             "VsQpccControlKind.pulseWidthModulation.",
                             "sh:Violation",
                             "C:301:SSH:VsQpccControlKind.pulseWidthModulation:targetValuepulseWidthModulation", ""}));
}

TEST(SshRules, PassOrderAndEmptyFile) {
  const model::ModelIndex empty = builder().take();
  EXPECT_TRUE(check_ssh_rules(empty).empty());

  ModelBuilder b = builder();
  // The objects are added in the reverse of the order in which their findings are expected, so
  // only the fixed order of the passes can produce the list below.
  b.add("VsConverter", "v",
        {{"VsConverter.pPccControl", {ref("VsPpccControlKind.udc")}},
         {"VsConverter.qPccControl", {ref("VsQpccControlKind.voltagePcc")}}});
  b.add("CsConverter", "c",
        {{"CsConverter.pPccControl", {ref("CsPpccControlKind.activePower")}},
         {"CsConverter.operatingMode", {ref("CsOperatingModeKind.rectifier")}},
         {"CsConverter.maxAlpha", {lit("30")}}});
  b.add("TapChangerControl", "t", {{"RegulatingControl.discrete", {lit("true")}}});
  b.add("EnergySource", "e", {{"EnergySource.activePower", {lit("1")}}});
  const model::ModelIndex m = b.take();
  // The angle pass runs before the control-kind passes, so c appears for maxAlpha first and for
  // pPccControl next. On the VsConverter, pPccControl comes before qPccControl.
  EXPECT_EQ(keyed(check_ssh_rules(m)), (Lines{
                                           "e sshu:EnergySource.activePower-consumer",
                                           "t sshu:RegulatingControl.targetDeadband-applicability",
                                           "c sshu:CsConverter.maxAlpha-valueRangeTypical",
                                           "c sshu:CsConverter.pPccControl-targetValuePpcc",
                                           "v sshu:VsConverter.pPccControl-targetValueUdc",
                                           "v sshu:VsConverter.qPccControl-targetValuevoltagePcc",
                                       }));
}

}  // namespace
}  // namespace wren::validation
