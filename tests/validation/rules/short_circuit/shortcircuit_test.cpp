/*
 * Runs check_short_circuit_rules on small models built in memory and compares the findings with
 * the expected ones in order. A ModelBuilder collects the objects, take() yields the ModelIndex
 * that the rules read, and keyed() cuts a finding down to its focus and shape where the full text
 * doesn't matter. A few comparisons with FindingTexts pin messages, severity and rule names as
 * well. Since the results are compared element by element, a change in the order of the rules
 * fails these tests even when the same findings come out.
 */
#include "validation/rules/families.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_test_support.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::keyed;
using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;

using Lines = std::vector<std::string>;

// --- Short circuit ------------------------------------------------------------

TEST(ShortCircuitRules, VaristorFlagAgainstAttributes) {
  // The flag text together with the presence of the two attributes it governs: usage findings want
  // a present attribute under a false flag, required findings a missing one under a true flag.
  struct Case {
    const char* present;  // null: absent
    bool current;
    bool threshold;
    Lines expected;
  };
  const std::string usage_c = "s scu:SeriesCompensator.varistorRatedCurrent-usage";
  const std::string usage_t = "s scu:SeriesCompensator.varistorVoltageThreshold-usage";
  const std::string req_c = "s sc600:SeriesCompensator.varistorRatedCurrent-required";
  const std::string req_t = "s sc600:SeriesCompensator.varistorVoltageThreshold-required";
  // Blanks around true are ignored, but its case is not: " true " asks for both attributes, while
  // "True", "TRUE" and "1" land on the false side, where a present attribute is reported. Without
  // the flag neither rule has anything to say, whichever attributes are there.
  const Case cases[] = {
      {"false", true, true, {usage_c, usage_t}},
      {"false", false, true, {usage_t}},
      {"false", false, false, {}},
      {"True", true, false, {usage_c}},
      {"1", false, true, {usage_t}},
      {"TRUE", true, true, {usage_c, usage_t}},
      {" true ", false, false, {req_c, req_t}},
      {"true", true, false, {req_t}},
      {"true", true, true, {}},
      {nullptr, true, true, {}},
      {nullptr, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.present ? c.present : "(absent)") + " " + std::to_string(c.current) +
                 std::to_string(c.threshold));
    std::vector<Prop> props;
    if (c.present) props.push_back({"SeriesCompensator.varistorPresent", {lit(c.present)}});
    // A non-numeric value and a reference are present all the same.
    if (c.current) props.push_back({"SeriesCompensator.varistorRatedCurrent", {lit("n/a")}});
    if (c.threshold) props.push_back({"SeriesCompensator.varistorVoltageThreshold", {ref("x")}});
    ModelBuilder b = builder();
    b.add("SeriesCompensator", "s", props);
    const model::ModelIndex m = b.take();
    EXPECT_EQ(keyed(check_short_circuit_rules(m)), c.expected);
  }
}

// A line that a later description also lists as a series compensator is
// checked as one, once, after the objects of that class alone.
TEST(ShortCircuitRules, ObjectWithSeriesCompensatorAsFurtherClass) {
  ModelBuilder b = builder();
  b.add("ACLineSegment", "line",
        {{"SeriesCompensator.varistorPresent", {lit("false")}},
         {"SeriesCompensator.varistorRatedCurrent", {lit("1")}}});
  b.extra_class("line", "SeriesCompensator");
  b.add("SeriesCompensator", "s",
        {{"SeriesCompensator.varistorPresent", {lit("true")}},
         {"SeriesCompensator.varistorRatedCurrent", {lit("1")}}});
  const model::ModelIndex m = b.take();
  // The order follows the rules, not the objects: line breaks the usage rule with a false flag and
  // a rated current, and s breaks the required rule, which reports later, since its flag is true
  // and the threshold is missing.
  EXPECT_EQ(keyed(check_short_circuit_rules(m)),
            (Lines{"line scu:SeriesCompensator.varistorRatedCurrent-usage",
                   "s sc600:SeriesCompensator.varistorVoltageThreshold-required"}));
}

TEST(ShortCircuitRules, GroundingEarthingTextsAndOrder) {
  // One row drives two objects: first stands for rground and earthingStarPointR, second for
  // xground and earthingStarPointX, so either both objects give a finding or neither does.
  struct Case {
    const char* flag;
    bool first;
    bool second;
    bool fires;
  };
  // One missing attribute is enough to fire, so a true flag is satisfied only by the row with
  // both. A false or absent flag asks for nothing.
  const Case cases[] = {{"true", true, true, false},  {"true", true, false, true},    {"true", false, true, true},
                        {"true", false, false, true}, {"false", false, false, false}, {nullptr, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flag ? c.flag : "(absent)") + std::to_string(c.first) + std::to_string(c.second));
    std::vector<Prop> end, machine;
    if (c.flag) end.push_back({"TransformerEnd.grounded", {lit(c.flag)}});
    if (c.first) end.push_back({"TransformerEnd.rground", {lit("1")}});
    if (c.second) end.push_back({"TransformerEnd.xground", {lit("1")}});
    if (c.flag) machine.push_back({"SynchronousMachine.earthing", {lit(c.flag)}});
    if (c.first) machine.push_back({"SynchronousMachine.earthingStarPointR", {lit("1")}});
    if (c.second) machine.push_back({"SynchronousMachine.earthingStarPointX", {lit("1")}});
    ModelBuilder b = builder();
    // The machine is added before the transformer end, yet the end's finding is expected first,
    // which shows that the insertion order doesn't decide across classes.
    b.add("SynchronousMachine", "m", machine).add("PowerTransformerEnd", "e", end);
    const model::ModelIndex m = b.take();
    const Findings out = check_short_circuit_rules(m);
    if (!c.fires) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    // An assertion rather than an expectation, because the comparisons below index into out.
    ASSERT_EQ(out.size(), 2u);
    // The property is the bare "grounded", without the class prefix that the series compensator
    // findings carry.
    EXPECT_EQ(out[0], (FindingTexts{"e", "sc452:TransformerEnd-grounding", "PowerTransformerEnd", "grounded",
                               "Missing required properties .rground or .xground when grounded=true.", "sh:Violation",
                               "C:452:SC:PowerTransformerEnd.grounded:grounding", ""}));
    EXPECT_EQ(out[1], (FindingTexts{"m", "sc452:SynchronousMachine-attributes", "SynchronousMachine", "earthing",
                               "Missing required properties .earthingStarPointR or .earthingStarPointX when "
                               "earthing=true.",
                               "sh:Violation", "C:452:SC:SynchronousMachine.earthing:attributes", ""}));
  }
}

TEST(ShortCircuitRules, PassOrderAndMessages) {
  ModelBuilder b = builder();
  // s1 lacks both attributes under a true flag and s2 has a rated current under a false one.
  // Although s1 comes first in the model, its findings come last: usage findings lead, grounding
  // follows and the required ones close.
  b.add("SeriesCompensator", "s1", {{"SeriesCompensator.varistorPresent", {lit("true")}}});
  b.add(
      "SeriesCompensator", "s2",
      {{"SeriesCompensator.varistorPresent", {lit("false")}}, {"SeriesCompensator.varistorRatedCurrent", {lit("5")}}});
  b.add("PowerTransformerEnd", "e", {{"TransformerEnd.grounded", {lit("true")}}});
  const model::ModelIndex m = b.take();
  const Findings out = check_short_circuit_rules(m);
  EXPECT_EQ(keyed(out),
            (Lines{"s2 scu:SeriesCompensator.varistorRatedCurrent-usage", "e sc452:TransformerEnd-grounding",
                   "s1 sc600:SeriesCompensator.varistorRatedCurrent-required",
                   "s1 sc600:SeriesCompensator.varistorVoltageThreshold-required"}));
  EXPECT_EQ(out[0], (FindingTexts{"s2", "scu:SeriesCompensator.varistorRatedCurrent-usage", "SeriesCompensator",
                             "SeriesCompensator.varistorRatedCurrent",
                             "The attribute is present and SeriesCompensator.varistorPresent is false.", "sh:Violation",
                             "C:301:SC:SeriesCompensator.varistorRatedCurrent:usage", ""}));
  EXPECT_EQ(out[3], (FindingTexts{"s1", "sc600:SeriesCompensator.varistorVoltageThreshold-required", "SeriesCompensator",
                             "SeriesCompensator.varistorVoltageThreshold",
                             "The attribute is missing when SeriesCompensator.varistorPresent is true.", "sh:Violation",
                             "C:600:SC:SeriesCompensator.varistorVoltageThreshold:required", ""}));
  // A model without objects must pass through the rules and give no finding.
  const model::ModelIndex empty = builder().take();
  EXPECT_TRUE(check_short_circuit_rules(empty).empty());
}

}  // namespace
}  // namespace wren::validation
