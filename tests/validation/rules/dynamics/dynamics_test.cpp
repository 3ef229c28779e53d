/*
 * Exercises the dynamics rules on small in-memory models and finally on one decoded RDF/XML text.
 * Tables of cases mostly send a single object through a helper and compare short lines of object
 * id and shape, or complete finding texts made by a second helper. Rules that follow references
 * build several linked objects instead. Results are compared as whole sequences, so the order in
 * which the check emits findings is tested along with their content.
 */
#include "validation/rules/dynamics/dynamics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/decode.h"
#include "rule_test_support.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::cgmes_registry;
using testing::keyed;
using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;
using testing::Value;

using Lines = std::vector<std::string>;

// The object's id is fixed as o, which is why the expected short lines in the tables start with
// that letter. It is alone in the model, so a reference to another object cannot resolve here;
// rules that follow links need a model of their own.
Findings run_one(std::string_view cls, const std::vector<Prop>& props) {
  ModelBuilder b = builder();
  b.add(cls, "o", props);
  const model::ModelIndex m = b.take();
  return check_dynamics_rules(m);
}

// Severity and the trailing empty text are the same for all findings compared through this helper,
// so callers leave them out. Severity sits between message and rule name in the aggregate, which
// means the parameters do not map one to one onto its positions.
FindingTexts violation(std::string focus, std::string shape, std::string cls, std::string path, std::string message,
                       std::string rule_name) {
  return FindingTexts{std::move(focus), std::move(shape), std::move(cls), std::move(path), std::move(message),
                      "sh:Violation",   std::move(rule_name), ""};
}

// A default-constructed index holds no objects, so the rule groups must cope with classes that
// have no instances.
TEST(DynamicsRules, EmptyModelGivesNothing) { EXPECT_TRUE(check_dynamics_rules(model::ModelIndex()).empty()); }

// A different letter in each position makes a swap of two fields visible. The record's first
// member has to arrive as the shape and its second as the rule name.
TEST(DynamicsRules, FindingForm) {
  static constexpr RuleRecord rule{"s", "r"};
  EXPECT_EQ(dynamics_finding("f", rule, "c", "p", "m"), violation("f", "s", "c", "p", "m", "r"));
}

// --- Excitation system ranges ---------------------------------------------------

TEST(DynamicsRules, ExciterRangeGuards) {
  struct Case {
    const char* cls;
    std::vector<Prop> props;
    // Short lines of id and shape, in the order the check emits them.
    Lines expected;
  };
  // A finding needs both the tested value and its guard. With kpr = -1, a missing kir or kir = 0.5
  // gives nothing, while kir = 0 gives a finding; kpr = 0 is still reported and 0.1 is not. A
  // guard of -0 counts as zero, and NaN on either side makes the rule silent. For td and kc the
  // guard is a positive kd or tc instead. In the AC7B row kpa is reported before kpr although kpr
  // is supplied first. A reference in place of the number for tc acts like a missing guard.
  const Case cases[] = {
      {"ExcAC8B", {{"ExcAC8B.kpr", {lit("-1")}}}, {}},
      {"ExcAC8B", {{"ExcAC8B.kpr", {lit("-1")}}, {"ExcAC8B.kir", {lit("0.5")}}}, {}},
      {"ExcAC8B", {{"ExcAC8B.kpr", {lit("-1")}}, {"ExcAC8B.kir", {lit("0")}}}, {"o dyu:ExcAC8B.kpr-valueRange"}},
      {"ExcAC8B", {{"ExcAC8B.kpr", {lit("0")}}, {"ExcAC8B.kir", {lit("0")}}}, {"o dyu:ExcAC8B.kpr-valueRange"}},
      {"ExcAC8B", {{"ExcAC8B.kpr", {lit("0.1")}}, {"ExcAC8B.kir", {lit("0")}}}, {}},
      {"ExcAC8B", {{"ExcAC8B.kpr", {lit("NaN")}}, {"ExcAC8B.kir", {lit("0")}}}, {}},
      {"ExcAC8B", {{"ExcAC8B.kpr", {lit("-1")}}, {"ExcAC8B.kir", {lit("NaN")}}}, {}},
      {"ExcIEEEAC8B",
       {{"ExcIEEEAC8B.kpr", {lit("-2")}}, {"ExcIEEEAC8B.kir", {lit("-0")}}},
       {"o dyu:ExcIEEEAC8B.kpr-valueRange"}},
      {"ExcIEEEAC7B",
       {{"ExcIEEEAC7B.kpr", {lit("0")}},
        {"ExcIEEEAC7B.kir", {lit("0")}},
        {"ExcIEEEAC7B.kpa", {lit("-1")}},
        {"ExcIEEEAC7B.kia", {lit("0")}}},
       {"o dyu:ExcIEEEAC7B.kpa-valueRange", "o dyu:ExcIEEEAC7B.kpr-valueRange"}},
      {"ExcIEEEDC4B", {{"ExcIEEEDC4B.td", {lit("0")}}, {"ExcIEEEDC4B.kd", {lit("0")}}}, {}},
      {"ExcIEEEDC4B",
       {{"ExcIEEEDC4B.td", {lit("0")}}, {"ExcIEEEDC4B.kd", {lit("0.2")}}},
       {"o dyu:ExcIEEEDC4B.td-valueRange"}},
      {"ExcIEEEDC4B", {{"ExcIEEEDC4B.td", {lit("0.1")}}, {"ExcIEEEDC4B.kd", {lit("0.2")}}}, {}},
      {"ExcSEXS", {{"ExcSEXS.kc", {lit("-1")}}, {"ExcSEXS.tc", {lit("1")}}}, {"o dyu:ExcSEXS.kc-valueRange"}},
      {"ExcSEXS", {{"ExcSEXS.kc", {lit("-1")}}}, {}},
      {"ExcSEXS", {{"ExcSEXS.kc", {lit("-1")}}, {"ExcSEXS.tc", {ref("x")}}}, {}},
  };
  for (const Case& c : cases) {
    // The subtraction gives the row index because c is a reference into the array; with a copy in
    // the loop the two pointers would not belong to the same array.
    SCOPED_TRACE(std::string(c.cls) + " case " + std::to_string(&c - cases));
    EXPECT_EQ(keyed(run_one(c.cls, c.props)), c.expected);
  }
}

TEST(DynamicsRules, ExcBbcK) {
  struct Case {
    const char* value;  // null: absent
    bool fires;
  };
  // The rule compares a parsed number with zero, not the text, so 0.0, -0 and a zero with spaces
  // around it all fire. Text that is no number, NaN and a missing attribute do not.
  const Case cases[] = {{"0", true},     {"0.0", true},  {"-0", true},   {" 0 ", true},
                        {"NaN", false},  {"abc", false}, {"0.1", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    std::vector<Prop> props;
    if (c.value) props.push_back({"ExcBBC.k", {lit(c.value)}});
    const Findings out = run_one("ExcBBC", props);
    if (!c.fires) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    // Element 0 is read next, so an empty result must stop the test first.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], violation("o", "dyu:ExcBBC.k-valueRange", "ExcBBC", "ExcBBC.k", "The value is 0.",
                                "C:302:DY:ExcBBC.k:valueRange"));
  }
}

// The short form used in the range table hides messages and rule names, so one failing object per
// class is compared here in full. The objects are added as a7, a8, ia8, sx, d4 but expected as a8,
// ia8, a7, d4, sx, which ties the order to the rules and not to insertion.
TEST(DynamicsRules, ExciterRangeTexts) {
  ModelBuilder b = builder();
  b.add("ExcIEEEAC7B", "a7",
        {{"ExcIEEEAC7B.kpr", {lit("0")}},
         {"ExcIEEEAC7B.kir", {lit("0")}},
         {"ExcIEEEAC7B.kpa", {lit("-1")}},
         {"ExcIEEEAC7B.kia", {lit("0")}}});
  b.add("ExcAC8B", "a8", {{"ExcAC8B.kpr", {lit("0")}}, {"ExcAC8B.kir", {lit("0")}}});
  b.add("ExcIEEEAC8B", "ia8", {{"ExcIEEEAC8B.kpr", {lit("0")}}, {"ExcIEEEAC8B.kir", {lit("0")}}});
  // Zero is the boundary of the range and counts as a failure once tc is positive; the range table
  // covers the negative side with -1.
  b.add("ExcSEXS", "sx", {{"ExcSEXS.kc", {lit("0")}}, {"ExcSEXS.tc", {lit("1")}}});
  b.add("ExcIEEEDC4B", "d4", {{"ExcIEEEDC4B.td", {lit("0")}}, {"ExcIEEEDC4B.kd", {lit("1")}}});
  const model::ModelIndex m = b.take();
  // The message names the guard with its own condition: = 0 for the kpr and kpa rules, > 0 for td
  // and kc. Object a7 breaks two rules and so appears twice, kpa first.
  const std::vector<FindingTexts> expected = {
      violation("a8", "dyu:ExcAC8B.kpr-valueRange", "ExcAC8B", "ExcAC8B.kpr",
                "The value negative or zero when ExcAC8B.kir = 0.", "C:302:DY:ExcAC8B.kpr:valueRange"),
      violation("ia8", "dyu:ExcIEEEAC8B.kpr-valueRange", "ExcIEEEAC8B", "ExcIEEEAC8B.kpr",
                "The value negative or zero when ExcIEEEAC8B.kir = 0.", "C:302:DY:ExcIEEEAC8B.kpr:valueRange"),
      violation("a7", "dyu:ExcIEEEAC7B.kpa-valueRange", "ExcIEEEAC7B", "ExcIEEEAC7B.kpa",
                "The value negative or zero when ExcIEEEAC7B.kia = 0.", "C:302:DY:ExcIEEEAC7B.kpa:valueRange"),
      violation("a7", "dyu:ExcIEEEAC7B.kpr-valueRange", "ExcIEEEAC7B", "ExcIEEEAC7B.kpr",
                "The value negative or zero when ExcIEEEAC7B.kir = 0.", "C:302:DY:ExcIEEEAC7B.kpr:valueRange"),
      violation("d4", "dyu:ExcIEEEDC4B.td-valueRange", "ExcIEEEDC4B", "ExcIEEEDC4B.td",
                "The value negative or zero when ExcIEEEDC4B.kd > 0.", "C:302:DY:ExcIEEEDC4B.td:valueRange"),
      violation("sx", "dyu:ExcSEXS.kc-valueRange", "ExcSEXS", "ExcSEXS.kc",
                "The value negative or zero when ExcSEXS.tc > 0.", "C:302:DY:ExcSEXS.kc:valueRange"),
  };
  EXPECT_EQ(texts_of(check_dynamics_rules(m)), expected);
}

TEST(DynamicsRules, GovSteamFv3T5) {
  struct Case {
    const char* value;
    bool fires;
  };
  // The rule asks for a value strictly below zero. Neither 0 nor -0 is less than zero, so both
  // pass, and a comparison with NaN is false. Negative infinity is read as a number and fires like
  // -0.001.
  const Case cases[] = {{"0", false}, {"-0", false}, {"-0.001", true}, {"NaN", false}, {"-inf", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Findings out = run_one("GovSteamFV3", {{"GovSteamFV3.t5", {lit(c.value)}}});
    if (!c.fires) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], violation("o", "dyu:GovSteamFV3.t5-valueRange", "GovSteamFV3", "GovSteamFV3.t5",
                                "The value is negative.", "C:302:DY:GovSteamFV3.t5:valueRange"));
  }
}

// --- Stabiliser input signals ---------------------------------------------------------

TEST(DynamicsRules, StabiliserInputSignals) {
  struct Case {
    // An empty list means the property is not added at all, so the pair with one missing signal
    // tests absence and not an empty value.
    std::vector<Value> first;  // empty: absent
    std::vector<Value> second;
    bool fires;
  };
  // Two equal references fire, but two equal literals do not, so the kind of value matters as well
  // as its text. A leading '#' on one side also makes the pair count as different, unlike links
  // between objects, where the '#' is ignored in the lookup.
  const Case cases[] = {
      {{ref("InputSignalKind.rotorSpeed")}, {ref("InputSignalKind.rotorSpeed")}, true},
      {{ref("InputSignalKind.rotorSpeed")}, {ref("InputSignalKind.busFrequency")}, false},
      {{ref("InputSignalKind.rotorSpeed")}, {}, false},
      {{lit("InputSignalKind.rotorSpeed")}, {lit("InputSignalKind.rotorSpeed")}, false},
      {{ref("#InputSignalKind.rotorSpeed")}, {ref("InputSignalKind.rotorSpeed")}, false},
  };
  // Both stabiliser classes follow the same rule, with the class name built into the shape, the
  // path and the rule name. For Pss2ST the shape is dyu:Pss2ST-inputSignals and the path is
  // Pss2ST.inputSignal1Type.
  for (const std::string_view cls : {"Pss2ST", "PssWECC"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(cls) + " case " + std::to_string(&c - cases));
      const std::string p1 = std::string(cls) + ".inputSignal1Type";
      const std::string p2 = std::string(cls) + ".inputSignal2Type";
      std::vector<Prop> props;
      if (!c.first.empty()) props.push_back({p1, c.first});
      if (!c.second.empty()) props.push_back({p2, c.second});
      const Findings out = run_one(cls, props);
      if (!c.fires) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      ASSERT_EQ(out.size(), 1u);
      // The finding is attached to the first signal's path even though it concerns the pair.
      EXPECT_EQ(out[0], violation("o", "dyu:" + std::string(cls) + "-inputSignals", std::string(cls), p1,
                                  "Input signal #1 and input signal #2 are not different.",
                                  "C:302:DY:" + std::string(cls) + ":inputSignals"));
    }
  }
}

// --- Saturation factors --------------------------------------------------------------

TEST(DynamicsRules, SaturationFactorOrder) {
  struct Case {
    const char* s;  // null: absent
    const char* s120;
    bool fires;
  };
  // The first factor must be strictly greater than the second to fire: 1.2 against 1.1 does, 1.1
  // against 1.1 does not. With one factor missing or NaN there is nothing to compare and no
  // finding.
  const Case cases[] = {{"1.1", "1.1", false}, {"1.2", "1.1", true},   {"1.0", "1.1", false},
                        {"1.2", nullptr, false}, {"NaN", "1.1", false}, {"1.2", "NaN", false}};
  // One synchronous and one asynchronous class stand for the machines that carry these attributes.
  // The attribute names keep the RotatingMachineDynamics prefix for both, so the class text is the
  // part of the finding that changes.
  for (const std::string_view cls : {"SynchronousMachineTimeConstantReactance", "AsynchronousMachineUserDefined"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(cls) + " " + (c.s ? c.s : "-") + " " + (c.s120 ? c.s120 : "-"));
      std::vector<Prop> props;
      if (c.s) props.push_back({"RotatingMachineDynamics.saturationFactor", {lit(c.s)}});
      if (c.s120) props.push_back({"RotatingMachineDynamics.saturationFactor120", {lit(c.s120)}});
      const Findings out = run_one(cls, props);
      if (!c.fires) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      ASSERT_EQ(out.size(), 1u);
      // The path is the 120 attribute, while the message names the factor it is compared with.
      EXPECT_EQ(out[0], violation("o", "dyu:RotatingMachineDynamics.saturationFactor120-valueRange", std::string(cls),
                                  "RotatingMachineDynamics.saturationFactor120",
                                  "The value is less than RotatingMachineDynamics.saturationFactor.",
                                  "C:302:DY:RotatingMachineDynamics.saturationFactor120:valueRange"));
    }
  }
}

TEST(DynamicsRules, SimplifiedMachineSaturation) {
  // Two separate rules can fire on this class: the comparison of the two factors, and the ban on
  // having either of them.
  const std::string order = "o dyu:RotatingMachineDynamics.saturationFactor120-valueRange";
  const std::string simplified = "o dyu:SynchronousMachineSimplified-requiredAttributes";
  struct Case {
    std::vector<Prop> props;
    Lines expected;
  };
  // The ban looks at presence and not at the value, so a zero and even the unreadable text x are
  // reported. In the last row 1.2 is greater than 1.1, so the order rule fires too, and its
  // finding comes first.
  const Case cases[] = {
      {{}, {}},
      {{{"RotatingMachineDynamics.saturationFactor", {lit("0")}}}, {simplified}},
      {{{"RotatingMachineDynamics.saturationFactor120", {lit("x")}}}, {simplified}},
      {{{"RotatingMachineDynamics.saturationFactor", {lit("1.2")}},
        {"RotatingMachineDynamics.saturationFactor120", {lit("1.1")}}},
       {order, simplified}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(keyed(run_one("SynchronousMachineSimplified", c.props)), c.expected);
  }
  // The table compares short lines, so one case is repeated to pin the full texts. The path is
  // rdf:type because the finding is about the object's class and not about a particular attribute.
  const Findings out =
      run_one("SynchronousMachineSimplified", {{"RotatingMachineDynamics.saturationFactor", {lit("0")}}});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], violation("o", "dyu:SynchronousMachineSimplified-requiredAttributes",
                              "SynchronousMachineSimplified", "rdf:type",
                              "Saturation related attributes are not needed for SynchronousMachineSimplified.",
                              "C:302:DY:SynchronousMachineSimplified:requiredAttributes"));
}

// --- GovHydro4 -------------------------------------------------------------------------

TEST(DynamicsRules, GovHydro4ByModel) {
  // The model kind decides which attributes are checked. Simple and francisPelton both reject a
  // nonzero bmax while kaplan accepts it, and a nonzero pgv3 is rejected for simple but not for
  // francisPelton.
  const char* simple = "GovHydro4ModelKind.simple";
  const char* francis = "GovHydro4ModelKind.francisPelton";
  const char* kaplan = "GovHydro4ModelKind.kaplan";
  struct Case {
    // The kind is added to the properties in the loop, so the rows list the remaining attributes
    // alone.
    const char* kind;  // null: no model reference
    std::vector<Prop> props;
    Lines expected;
  };
  // Kind names are case-sensitive: Simple with a capital matches no branch. For the zero checks
  // NaN counts as nonzero, so bgv5 = NaN fires, whereas in the gv comparisons NaN stays silent.
  // Gate values must rise strictly from one to the next: gv1 = gv0 = 0.2 fires and 0.3 over 0.2
  // does not. With gv1 to gv4 at 0.2, 0.1, 0.3, 0.3, gv2 and gv4 fail. gv5 must also stay below 1,
  // so 1.0 over 0.8 fires and 0.9 does not. Under simple, gv1 = 0.5 is reported when gv0 is
  // present but not without it.
  const Case cases[] = {
      {nullptr, {{"GovHydro4.bmax", {lit("2")}}, {"GovHydro4.pgv3", {lit("1")}}}, {}},
      {"GovHydro4ModelKind.Simple", {{"GovHydro4.bmax", {lit("2")}}, {"GovHydro4.pgv3", {lit("1")}}}, {}},
      {kaplan, {{"GovHydro4.bmax", {lit("2")}}}, {}},
      {simple, {{"GovHydro4.bmax", {lit("2")}}}, {"o dyu:GovHydro4.bmax-valueRange"}},
      {francis, {{"GovHydro4.bmax", {lit("2")}}}, {"o dyu:GovHydro4.bmax-valueRange"}},
      {francis, {{"GovHydro4.bgv5", {lit("NaN")}}, {"GovHydro4.bgv0", {lit("0")}}}, {"o dyu:GovHydro4.bgv5-valueRange"}},
      {francis, {{"GovHydro4.pgv3", {lit("0.4")}}}, {}},
      {simple, {{"GovHydro4.pgv3", {lit("0.4")}}}, {"o dyu:GovHydro4.pgv3-valueRange"}},
      {simple,
       {{"GovHydro4.pgv5", {lit("1")}}, {"GovHydro4.gv0", {lit("0.1")}}, {"GovHydro4.bgv1", {lit("1")}}},
       {"o dyu:GovHydro4.bgv1-valueRange", "o dyu:GovHydro4.gv0-valueRange", "o dyu:GovHydro4.pgv5-valueRange"}},
      {simple, {{"GovHydro4.gv1", {lit("0.5")}}}, {}},
      {simple, {{"GovHydro4.gv1", {lit("0.5")}}, {"GovHydro4.gv0", {lit("0")}}}, {"o dyu:GovHydro4.gv1-valueRange"}},
      {kaplan, {{"GovHydro4.gv1", {lit("0.2")}}, {"GovHydro4.gv0", {lit("0.2")}}}, {"o dyu:GovHydro4.gv1-valueRange"}},
      {kaplan, {{"GovHydro4.gv1", {lit("0.3")}}, {"GovHydro4.gv0", {lit("0.2")}}}, {}},
      {kaplan, {{"GovHydro4.gv1", {lit("NaN")}}, {"GovHydro4.gv0", {lit("0.2")}}}, {}},
      {francis, {{"GovHydro4.gv5", {lit("1.0")}}, {"GovHydro4.gv4", {lit("0.8")}}}, {"o dyu:GovHydro4.gv5-valueRange"}},
      {francis, {{"GovHydro4.gv5", {lit("0.9")}}, {"GovHydro4.gv4", {lit("0.8")}}}, {}},
      {francis, {{"GovHydro4.gv5", {lit("0.7")}}, {"GovHydro4.gv4", {lit("0.8")}}}, {"o dyu:GovHydro4.gv5-valueRange"}},
      {francis,
       {{"GovHydro4.gv1", {lit("0.2")}},
        {"GovHydro4.gv2", {lit("0.1")}},
        {"GovHydro4.gv3", {lit("0.3")}},
        {"GovHydro4.gv4", {lit("0.3")}}},
       {"o dyu:GovHydro4.gv2-valueRange", "o dyu:GovHydro4.gv4-valueRange"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind ? c.kind : "(none)") + " case " + std::to_string(&c - cases));
    // The row is const, so the model reference is appended to a copy.
    std::vector<Prop> props = c.props;
    if (c.kind) props.push_back({"GovHydro4.model", {ref(c.kind)}});
    EXPECT_EQ(keyed(run_one("GovHydro4", props)), c.expected);
  }
}

TEST(DynamicsRules, GovHydro4Texts) {
  ModelBuilder b = builder();
  b.add("GovHydro4", "s",
        {{"GovHydro4.model", {ref("GovHydro4ModelKind.simple")}},
         {"GovHydro4.bgv3", {lit("1")}},
         {"GovHydro4.pgv0", {lit("1")}}});
  // With gv3 absent, gv4 has no neighbour below it and is not reported. gv1 fails because it
  // equals gv0, and gv5 fails because 1 is not less than 1, although it is above gv4 = 0.5.
  b.add("GovHydro4", "f",
        {{"GovHydro4.model", {ref("GovHydro4ModelKind.francisPelton")}},
         {"GovHydro4.bmax", {lit("1")}},
         {"GovHydro4.gv0", {lit("0.2")}},
         {"GovHydro4.gv1", {lit("0.2")}},
         {"GovHydro4.gv4", {lit("0.5")}},
         {"GovHydro4.gv5", {lit("1")}}});
  const model::ModelIndex m = b.take();
  const std::string simple_msg = "The value is not 0 when GovHydro4.model is simple.";
  // Both findings of s come before those of f, so pgv0 precedes bmax and the list is not sorted by
  // attribute across objects. The gv messages name francisPelton and kaplan together because one
  // rule serves both kinds; the bmax message names the object's own kind.
  const std::vector<FindingTexts> expected = {
      violation("s", "dyu:GovHydro4.bgv3-valueRange", "GovHydro4", "GovHydro4.bgv3", simple_msg,
                "C:302:DY:GovHydro4.bgv3:valueRange"),
      violation("s", "dyu:GovHydro4.pgv0-valueRange", "GovHydro4", "GovHydro4.pgv0", simple_msg,
                "C:302:DY:GovHydro4.pgv0:valueRange"),
      violation("f", "dyu:GovHydro4.bmax-valueRange", "GovHydro4", "GovHydro4.bmax",
                "The value is not 0 when GovHydro4.model is francisPelton.", "C:302:DY:GovHydro4.bmax:valueRange"),
      violation("f", "dyu:GovHydro4.gv1-valueRange", "GovHydro4", "GovHydro4.gv1",
                "The value is not greater than GovHydro4.gv0 when GovHydro4.model is francisPelton or kaplan.",
                "C:302:DY:GovHydro4.gv1:valueRange"),
      violation("f", "dyu:GovHydro4.gv5-valueRange", "GovHydro4", "GovHydro4.gv5",
                "The value is either not greater than GovHydro4.gv4 or it is not less than 1 when GovHydro4.model is "
                "francisPelton or kaplan.",
                "C:302:DY:GovHydro4.gv5:valueRange"),
  };
  EXPECT_EQ(texts_of(check_dynamics_rules(m)), expected);
}

// --- Static loads ------------------------------------------------------------------------

TEST(DynamicsRules, LoadStaticKinds) {
  // These eight coefficients are exactly what zIP1 accepts; the larger sets for zIP2 and
  // exponential are built on top of them.
  const std::vector<Prop> pq = {
      {"LoadStatic.kp1", {lit("1")}}, {"LoadStatic.kp2", {lit("1")}}, {"LoadStatic.kp3", {lit("1")}},
      {"LoadStatic.kpf", {lit("1")}}, {"LoadStatic.kq1", {lit("1")}}, {"LoadStatic.kq2", {lit("1")}},
      {"LoadStatic.kq3", {lit("1")}}, {"LoadStatic.kqf", {lit("1")}}};
  // The six exponents are needed by the exponential kind together with the eight coefficients,
  // fourteen attributes in all. One of them added to a complete zIP2 set is already too many.
  const std::vector<Prop> exponents = {
      {"LoadStatic.ep1", {lit("1")}}, {"LoadStatic.ep2", {lit("1")}}, {"LoadStatic.ep3", {lit("1")}},
      {"LoadStatic.eq1", {lit("1")}}, {"LoadStatic.eq2", {lit("1")}}, {"LoadStatic.eq3", {lit("1")}}};
  // The first list is taken by value, so the shared base lists stay unchanged for later rows.
  // Nothing is replaced: adding a name that is already in the list gives the property twice.
  auto with = [](std::vector<Prop> a, const std::vector<Prop>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Removes all properties with the given name from a copy, which turns a complete set into one
  // with a gap.
  auto without = [](std::vector<Prop> a, std::string_view name) {
    std::erase_if(a, [&](const Prop& p) { return p.name == name; });
    return a;
  };
  const std::vector<Prop> k4 = {{"LoadStatic.kp4", {lit("1")}}, {"LoadStatic.kq4", {lit("1")}}};
  // The ten attributes of zIP2: the eight shared coefficients plus kp4 and kq4.
  const std::vector<Prop> zip2 = with(pq, k4);
  struct Case {
    const char* kind;  // null: no kind
    std::vector<Prop> props;
    // The kind's name as it appears in the message and the rule name.
    const char* word;  // null: no finding
  };
  // The attribute set has to match the kind exactly, so a gap and an extra both give the same
  // finding. Presence counts and not the value: kp4 = 0 is still too much for zIP1, and kpf = 0
  // for constantZ. Supplying kp1 twice leaves the zIP2 set complete. An exponential load without
  // eq3 has thirteen of its fourteen attributes and is reported. The kind exponential1 and a
  // missing kind select no rule.
  const Case cases[] = {
      {"StaticLoadModelKind.zIP2", zip2, nullptr},
      {"StaticLoadModelKind.zIP2", with(zip2, {{"LoadStatic.ep1", {lit("1")}}}), "zIP2"},
      {"StaticLoadModelKind.zIP2", without(zip2, "LoadStatic.kq4"), "zIP2"},
      {"StaticLoadModelKind.zIP2", with(zip2, {{"LoadStatic.kp1", {lit("2")}}}), nullptr},
      {"StaticLoadModelKind.zIP1", pq, nullptr},
      {"StaticLoadModelKind.zIP1", with(pq, {{"LoadStatic.kp4", {lit("0")}}}), "zIP1"},
      {"StaticLoadModelKind.constantZ", {}, nullptr},
      {"StaticLoadModelKind.constantZ", {{"LoadStatic.kpf", {lit("0")}}}, "constantZ"},
      {"StaticLoadModelKind.exponential", with(pq, exponents), nullptr},
      {"StaticLoadModelKind.exponential", without(with(pq, exponents), "LoadStatic.eq3"), "exponential"},
      {"StaticLoadModelKind.exponential1", {}, nullptr},
      {"StaticLoadModelKind.zIP1", zip2, "zIP1"},
      {nullptr, zip2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind ? c.kind : "(none)") + " case " + std::to_string(&c - cases));
    std::vector<Prop> props = c.props;
    if (c.kind) props.push_back({"LoadStatic.staticLoadModelType", {ref(c.kind)}});
    const Findings out = run_one("LoadStatic", props);
    if (c.word == nullptr) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    const std::string word = c.word;
    // constantZ allows none of these attributes, so it has a message of its own; the other kinds
    // share one text with the name filled in.
    const std::string message =
        word == "constantZ"
            ? "The load is represented as a constant impedance but other properties (attributes) are defined."
            : "Required properties (attributes) for " + word +
                  " model type are not defined or there are unnecessary properties defined.";
    // The shape for the exponential kind is spelled exponental, while the message and the rule
    // name use exponential, so the word is mapped for the shape alone.
    EXPECT_EQ(out[0], violation("o", "dyu:LoadStatic.staticLoadModelType-" + (word == "exponential" ? "exponental" : word),
                                "LoadStatic", "LoadStatic.staticLoadModelType", message,
                                "C:302:DY:StaticLoadModelKind." + word + ":requiredAttributes"));
  }
}

// Keys are passed without the LoadStatic prefix. Of the four asked for, kp1 and kp3 are present,
// which gives 2; kp3 counts although it holds a reference, and kq1 does not because it was not
// asked for. An empty key list gives 0.
TEST(DynamicsRules, CountPresentKeys) {
  ModelBuilder b = builder();
  b.add("LoadStatic", "o", {{"LoadStatic.kp1", {lit("1")}}, {"LoadStatic.kp3", {ref("x")}}, {"LoadStatic.kq1", {lit("1")}}});
  const model::ModelIndex m = b.take();
  const std::string_view names[] = {"kp1", "kp2", "kp3", "kpf"};
  EXPECT_EQ(count_present_keys(*m.find_object("o"), names), 2);
  EXPECT_EQ(count_present_keys(*m.find_object("o"), {}), 0);
}

// --- Exciter on a simplified machine ---------------------------------------------------

TEST(DynamicsRules, ExciterOnSimplifiedMachine) {
  struct Case {
    const char* target;
    bool fires;
  };
  // One or more leading '#' characters make no difference to the lookup. The id tcr resolves to a
  // machine of another class and elsewhere to nothing; neither is reported.
  const Case cases[] = {{"sms", true}, {"#sms", true}, {"##sms", true}, {"tcr", false}, {"elsewhere", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ModelBuilder b = builder();
    // Both machines are present in all cases, so the exciter's target is the one thing that
    // varies.
    b.add("SynchronousMachineSimplified", "sms");
    b.add("SynchronousMachineTimeConstantReactance", "tcr");
    b.add("ExcST1A", "ex", {{"ExcitationSystemDynamics.SynchronousMachineDynamics", {ref(c.target)}}});
    const model::ModelIndex m = b.take();
    const Findings out = check_dynamics_rules(m);
    if (!c.fires) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    // The shape runs the association name and the class name together without a separator, and the
    // focus is the exciter, not the machine it points to.
    EXPECT_EQ(out[0],
              violation("ex", "dy457:ExcitationSystemDynamics.SynchronousMachineDynamicsSynchronousMachineSimplified-valueType",
                        "ExcST1A", "ExcitationSystemDynamics.SynchronousMachineDynamics",
                        "The association ExcitationSystemDynamics.SynchronousMachineDynamics points to an object of "
                        "type SynchronousMachineSimplified.",
                        "C:457:DY:ExcitationSystemDynamics.SynchronousMachineDynamics:reference"));
  }
}

// --- Machine model types -------------------------------------------------------------------

TEST(DynamicsRules, MachineModelTypes) {
  const char* subtransient = "SynchronousMachineModelKind.subtransient";
  const char* simplified = "SynchronousMachineModelKind.subtransientSimplified";
  const char* round = "RotorKind.roundRotor";
  const char* salient = "RotorKind.salientPole";
  // All six attributes must be present for a subtransient machine with a round rotor. Zero is
  // accepted for the saturation factors, so that rule asks whether they are given and not how
  // large they are.
  const std::vector<Prop> round_attrs = {
      {"SynchronousMachineDetailed.saturationFactorQAxis", {lit("0")}},
      {"SynchronousMachineDetailed.saturationFactor120QAxis", {lit("0")}},
      {"RotatingMachineDynamics.saturationFactor", {lit("0")}},
      {"RotatingMachineDynamics.saturationFactor120", {lit("0")}},
      {"SynchronousMachineTimeConstantReactance.xQuadTrans", {lit("0.3")}},
      {"SynchronousMachineTimeConstantReactance.tpqo", {lit("0.5")}},
  };
  // Leaves off the last two entries, xQuadTrans and tpqo, so the order of the list above matters
  // to this case.
  const std::vector<Prop> round_missing_q(round_attrs.begin(), round_attrs.end() - 2);
  const std::string rr = "o dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientRoundRotor";
  const std::string sp = "o dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientSalientPole";
  const std::string rrs = "o dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientRoundRotorSimplified";
  // Three variants of the q-axis factors: nonzero, not a number, and exactly zero. They separate
  // the rules that demand a zero from those that ask for mere presence.
  const Prop qaxis{"SynchronousMachineDetailed.saturationFactorQAxis", {lit("0.1")}};
  const Prop qaxis120_nan{"SynchronousMachineDetailed.saturationFactor120QAxis", {lit("NaN")}};
  const Prop zero_q{"SynchronousMachineDetailed.saturationFactorQAxis", {lit("0")}};
  auto rs = [](const char* v) { return Prop{"RotatingMachineDynamics.statorResistance", {lit(v)}}; };
  struct Case {
    const char* mt;  // null: absent
    const char* rt;
    std::vector<Prop> props;
    Lines expected;
  };
  // For subtransient with a salient pole, q-axis factors may be absent or zero; 0.1 or NaN fires,
  // even beside a valid zero. For subtransientSimplified with a round rotor, nothing is reported
  // while statorResistance is absent, even with a nonzero q-axis factor. Once it is present, both
  // it and the factor must be zero: 0 alone passes, while 0.002, NaN, or 0 together with a factor
  // of 0.1 fires. The simplified kind with a salient pole has no such check, and a missing model
  // type or rotor type gives nothing.
  const Case cases[] = {
      {subtransient, round, round_attrs, {}},
      {subtransient, round, round_missing_q, {rr}},
      {subtransient, round, {}, {rr}},
      {subtransient, nullptr, {}, {}},
      {nullptr, round, {}, {}},
      {subtransient, salient, {}, {}},
      {subtransient, salient, {zero_q}, {}},
      {subtransient, salient, {qaxis}, {sp}},
      {subtransient, salient, {zero_q, qaxis120_nan}, {sp}},
      {simplified, round, {qaxis}, {}},
      {simplified, round, {rs("0")}, {}},
      {simplified, round, {rs("0.002")}, {rrs}},
      {simplified, round, {rs("0"), qaxis}, {rrs}},
      {simplified, round, {rs("NaN")}, {rrs}},
      {simplified, salient, {rs("0.002"), qaxis}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    std::vector<Prop> props = c.props;
    if (c.mt) props.push_back({"SynchronousMachineTimeConstantReactance.modelType", {ref(c.mt)}});
    if (c.rt) props.push_back({"SynchronousMachineTimeConstantReactance.rotorType", {ref(c.rt)}});
    EXPECT_EQ(keyed(run_one("SynchronousMachineTimeConstantReactance", props)), c.expected);
  }
}

TEST(DynamicsRules, MachineModelTypeTexts) {
  ModelBuilder b = builder();
  // Has the two type references and nothing else, so all the attributes required for a round rotor
  // are missing.
  b.add("SynchronousMachineTimeConstantReactance", "a",
        {{"SynchronousMachineTimeConstantReactance.modelType", {ref("SynchronousMachineModelKind.subtransient")}},
         {"SynchronousMachineTimeConstantReactance.rotorType", {ref("RotorKind.roundRotor")}}});
  // Here the 120 variant of the q-axis factor is the nonzero one, so either factor can trigger the
  // salient-pole rule.
  b.add("SynchronousMachineTimeConstantReactance", "b",
        {{"SynchronousMachineTimeConstantReactance.modelType", {ref("SynchronousMachineModelKind.subtransient")}},
         {"SynchronousMachineTimeConstantReactance.rotorType", {ref("RotorKind.salientPole")}},
         {"SynchronousMachineDetailed.saturationFactor120QAxis", {lit("0.2")}}});
  b.add("SynchronousMachineTimeConstantReactance", "c",
        {{"SynchronousMachineTimeConstantReactance.modelType",
          {ref("SynchronousMachineModelKind.subtransientSimplified")}},
         {"SynchronousMachineTimeConstantReactance.rotorType", {ref("RotorKind.roundRotor")}},
         {"RotatingMachineDynamics.statorResistance", {lit("1")}}});
  const model::ModelIndex m = b.take();
  const std::string cls = "SynchronousMachineTimeConstantReactance";
  const std::string path = "SynchronousMachineTimeConstantReactance.modelType";
  // The rule names speak of RotatingMachineDynamics while the shapes use the concrete machine
  // class. The path is the model type in all three, even where the cause is another attribute such
  // as statorResistance.
  const std::vector<FindingTexts> expected = {
      violation("a", "dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientRoundRotor", cls, path,
                "Missing attributes or default values not provided according to 61970-457 Annex A "
                "(subtransient/roundRotor).",
                "C:457:DY:RotatingMachineDynamics:modelType-SubtransientRoundRotor"),
      violation("b", "dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientSalientPole", cls, path,
                "Missing attributes or default values not provided according to 61970-457 Annex A "
                "(subtransient/salientPole).",
                "C:457:DY:RotatingMachineDynamics:modelType-SubtransientSalientPole"),
      violation("c", "dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientRoundRotorSimplified", cls,
                path,
                "Missing attributes or default values not provided according to 61970-457 Annex A "
                "(subtransientSimplified/roundRotor).",
                "C:457:DY:RotatingMachineDynamics:modelType-SubtransientRoundRotorSimplified"),
  };
  EXPECT_EQ(texts_of(check_dynamics_rules(m)), expected);
}

// --- Governor MW base -----------------------------------------------------------------------

TEST(DynamicsRules, GovernorMwbase) {
  const std::string mismatch = "The value {} does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS ({}).";
  // This text also covers the case where both ratings are missing, although the table leaves out
  // one at a time.
  const std::string missing =
      "Either both or one of RotatingMachine.ratedPowerFactor and RotatingMachine.ratedS are not defined.";
  struct Case {
    const char* pf;  // null: absent
    const char* s;
    const char* mwbase;
    std::string message;  // empty: no finding
  };
  // The expected value is 0.5 * 200 = 100. A difference of 0.0005 is tolerated, while 100.5 and
  // 99.9 are reported. A missing or NaN mwbase is silent when both ratings exist, but a missing
  // rating is reported even without a mwbase. With ratedS infinite the product is infinite too and
  // matches an infinite mwbase, although the difference of the two would be NaN. Messages write
  // numbers in short form, 100 and not 100.0.
  const Case cases[] = {
      {"0.5", "200", "100", ""},
      {"0.5", "200", "100.0005", ""},
      {"0.5", "200", "100.5",
       "The value 100.5 does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS (100)."},
      {"0.5", "200", "99.9",
       "The value 99.9 does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS (100)."},
      {"0.5", "200", nullptr, ""},
      {"0.5", "200", "NaN", ""},
      {"0.5", "inf", "inf", ""},
      {nullptr, "200", nullptr, missing},
      {"0.9", nullptr, "100", missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    std::vector<Prop> machine;
    if (c.pf) machine.push_back({"RotatingMachine.ratedPowerFactor", {lit(c.pf)}});
    if (c.s) machine.push_back({"RotatingMachine.ratedS", {lit(c.s)}});
    // The rule needs two hops: from the governor to the machine dynamics object, and from there to
    // the machine that holds the ratings. Both references carry a '#' here, so each hop has to
    // ignore it.
    std::vector<Prop> governor = {{"TurbineGovernorDynamics.SynchronousMachineDynamics", {ref("#dyn")}}};
    if (c.mwbase) governor.push_back({"GovHydro4.mwbase", {lit(c.mwbase)}});
    ModelBuilder b = builder();
    b.add("SynchronousMachine", "sm", machine);
    b.add("SynchronousMachineUserDefined", "dyn", {{"SynchronousMachineDynamics.SynchronousMachine", {ref("#sm")}}});
    b.add("GovHydro4", "gov", governor);
    const model::ModelIndex m = b.take();
    const Findings out = check_dynamics_rules(m);
    if (c.message.empty()) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    // The path is the bare name mwbase, with no class prefix, although the property read from the
    // model is GovHydro4.mwbase.
    EXPECT_EQ(out[0], violation("gov", "dyn457:TurbineGovernorDynamics-mbaseEquation", "GovHydro4", "mwbase",
                                c.message, "C:457:DY:mwbase:equation"));
  }
}

TEST(DynamicsRules, GovernorChainBreaks) {
  // The machine dynamics object missing (another file), the machine missing,
  // and a mwbase read under the governor's own class name only.
  ModelBuilder b = builder();
  // The ratings give 100, so a mwbase of 5 or 1 that is really compared must be reported. Silence
  // for the broken chains therefore cannot come from a matching value.
  b.add("SynchronousMachine", "sm",
        {{"RotatingMachine.ratedPowerFactor", {lit("0.5")}}, {"RotatingMachine.ratedS", {lit("200")}}});
  b.add("SynchronousMachineUserDefined", "dyn", {{"SynchronousMachineDynamics.SynchronousMachine", {ref("sm")}}});
  // The dynamics object exists but its machine does not. A machine that cannot be found gives no
  // finding, unlike a machine found without its ratings.
  b.add("SynchronousMachineUserDefined", "dyn_far", {{"SynchronousMachineDynamics.SynchronousMachine", {ref("far")}}});
  b.add("GovSteam0", "g_other_file",
        {{"TurbineGovernorDynamics.SynchronousMachineDynamics", {ref("elsewhere")}}, {"GovSteam0.mwbase", {lit("5")}}});
  b.add("GovSteam0", "g_no_machine",
        {{"TurbineGovernorDynamics.SynchronousMachineDynamics", {ref("dyn_far")}}, {"GovSteam0.mwbase", {lit("5")}}});
  // The chain is complete, but the value stands under GovHydro4 on a GovSteam0 object. It is
  // treated as absent, and an absent mwbase with known ratings is silent.
  b.add("GovSteam0", "g_wrong_name",
        {{"TurbineGovernorDynamics.SynchronousMachineDynamics", {ref("dyn")}}, {"GovHydro4.mwbase", {lit("5")}}});
  b.add("GovSteam0", "g", {{"TurbineGovernorDynamics.SynchronousMachineDynamics", {ref("dyn")}},
                           {"GovSteam0.mwbase", {lit("5")}}});
  b.add("GovCT1", "ct", {{"TurbineGovernorDynamics.SynchronousMachineDynamics", {ref("dyn")}},
                         {"GovCT1.mwbase", {lit("1")}}});
  const model::ModelIndex m = b.take();
  // The GovCT1 object comes first although it was added last, so the governors are visited by
  // class and not in insertion order.
  EXPECT_EQ(keyed(check_dynamics_rules(m)),
            (Lines{"ct dyn457:TurbineGovernorDynamics-mbaseEquation", "g dyn457:TurbineGovernorDynamics-mbaseEquation"}));
}

// --- Group order through the decoder ----------------------------------------------------------

// Objects are written in the reverse of the group order, so the order of the
// findings can only come from the groups.
constexpr std::string_view order_file = R"(<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:cim="http://iec.ch/TC57/CIM100#" xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <cim:GovSteamFV3 rdf:ID="_fv3">
    <cim:GovSteamFV3.t5>-1</cim:GovSteamFV3.t5>
  </cim:GovSteamFV3>
  <cim:SynchronousMachineSimplified rdf:ID="_sms">
    <cim:RotatingMachineDynamics.saturationFactor>1.2</cim:RotatingMachineDynamics.saturationFactor>
    <cim:RotatingMachineDynamics.saturationFactor120>1.1</cim:RotatingMachineDynamics.saturationFactor120>
  </cim:SynchronousMachineSimplified>
  <cim:LoadStatic rdf:ID="_ls">
    <cim:LoadStatic.staticLoadModelType rdf:resource="http://iec.ch/TC57/CIM100#StaticLoadModelKind.constantZ"/>
    <cim:LoadStatic.kpf>0</cim:LoadStatic.kpf>
  </cim:LoadStatic>
  <cim:GovHydro4 rdf:ID="_gh4">
    <cim:GovHydro4.model rdf:resource="http://iec.ch/TC57/CIM100#GovHydro4ModelKind.simple"/>
    <cim:GovHydro4.bmax>2</cim:GovHydro4.bmax>
    <cim:GovHydro4.mwbase>100</cim:GovHydro4.mwbase>
    <cim:TurbineGovernorDynamics.SynchronousMachineDynamics rdf:resource="#_tcr"/>
  </cim:GovHydro4>
  <cim:PssWECC rdf:ID="_pss">
    <cim:PssWECC.inputSignal1Type rdf:resource="http://iec.ch/TC57/CIM100#InputSignalKind.rotorSpeed"/>
    <cim:PssWECC.inputSignal2Type rdf:resource="http://iec.ch/TC57/CIM100#InputSignalKind.rotorSpeed"/>
  </cim:PssWECC>
  <cim:ExcBBC rdf:ID="_bbc">
    <cim:ExcBBC.k>0</cim:ExcBBC.k>
  </cim:ExcBBC>
  <cim:SynchronousMachine rdf:ID="_sm">
    <cim:RotatingMachine.ratedS>200</cim:RotatingMachine.ratedS>
  </cim:SynchronousMachine>
  <cim:SynchronousMachineTimeConstantReactance rdf:ID="_tcr">
    <cim:SynchronousMachineTimeConstantReactance.modelType rdf:resource="http://iec.ch/TC57/CIM100#SynchronousMachineModelKind.subtransient"/>
    <cim:SynchronousMachineTimeConstantReactance.rotorType rdf:resource="http://iec.ch/TC57/CIM100#RotorKind.roundRotor"/>
    <cim:SynchronousMachineDynamics.SynchronousMachine rdf:resource="#_sm"/>
  </cim:SynchronousMachineTimeConstantReactance>
  <cim:ExcST1A rdf:ID="_st1a">
    <cim:ExcitationSystemDynamics.SynchronousMachineDynamics rdf:resource="#_sms"/>
  </cim:ExcST1A>
</rdf:RDF>
)";

// The earlier tests feed the rules from a builder; here the decoder supplies the model, so full
// resource addresses for enumeration values and '#' links between objects have to reach the rules
// in a form they recognise. Comparing rule name and object id is enough to fix the order of the
// groups.
TEST(DynamicsRules, GroupOrderOnADecodedFile) {
  const auto decoded = model::decode_rdfxml(order_file, cgmes_registry());
  // The value is read below, so a decoding error must end the test here and show its message.
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  std::vector<std::pair<std::string, std::string>> got;
  for (const Finding& f : check_dynamics_rules(decoded.value())) got.emplace_back(f.rule_name(), f.focus);
  // The 457 rules come first, then the 302 rules. Object _gh4 appears in both parts: its machine
  // has ratedS but no ratedPowerFactor, which the MW base rule reports, and its bmax of 2 is not
  // allowed for the simple model. Object _sms appears twice in a row, since 1.2 is greater than
  // 1.1 and a simplified machine should carry neither factor; it is also the machine that makes
  // _st1a fail. Ids keep their leading underscore.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"C:457:DY:ExcitationSystemDynamics.SynchronousMachineDynamics:reference", "_st1a"},
      {"C:457:DY:RotatingMachineDynamics:modelType-SubtransientRoundRotor", "_tcr"},
      {"C:457:DY:mwbase:equation", "_gh4"},
      {"C:302:DY:ExcBBC.k:valueRange", "_bbc"},
      {"C:302:DY:PssWECC:inputSignals", "_pss"},
      {"C:302:DY:GovHydro4.bmax:valueRange", "_gh4"},
      {"C:302:DY:StaticLoadModelKind.constantZ:requiredAttributes", "_ls"},
      {"C:302:DY:RotatingMachineDynamics.saturationFactor120:valueRange", "_sms"},
      {"C:302:DY:SynchronousMachineSimplified:requiredAttributes", "_sms"},
      {"C:302:DY:GovSteamFV3.t5:valueRange", "_fv3"},
  };
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace wren::validation
