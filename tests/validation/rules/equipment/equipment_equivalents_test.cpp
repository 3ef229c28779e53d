// EQ rules on the equivalent network and on generating units.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/equipment/equipment.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;
using testing::run_rule;

// --- Aggregate flag on equivalents ------------------------------------------------------------

TEST(EquivalentAggregate, PropertyPresentWhateverItsValue) {
  // The three values "true", "false" and "x" are all reported, so the rule asks only whether the
  // property is there and never reads it.
  ModelBuilder b = builder();
  // Written in the reverse of the pass order: findings come branch, shunt, injection.
  b.add("EquivalentInjection", "ei", {{"Equipment.aggregate", {lit("true")}}});
  b.add("EquivalentShunt", "es", {{"Equipment.aggregate", {lit("false")}}});
  // Has no aggregate property, which shows that the class alone is not what gets reported.
  b.add("EquivalentShunt", "es_plain");
  b.add("EquivalentBranch", "eb", {{"Equipment.aggregate", {lit("x")}}});
  // The property is left alone on classes that are not equivalents, so this transformer adds no
  // fourth finding.
  b.add("PowerTransformer", "pt", {{"Equipment.aggregate", {lit("true")}}});
  const Findings found = run_rule(b.take(), "equ:Equipment.aggregate-notUsed");
  ASSERT_EQ(found.size(), 3u);
  // Focus and class in the order of the findings, which follows the classes as the rule goes
  // through them, not the order in which the objects were added.
  const char* const expected[][2] = {
      {"eb", "EquivalentBranch"}, {"es", "EquivalentShunt"}, {"ei", "EquivalentInjection"}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(found[k], (FindingTexts{expected[k][0], "equ:Equipment.aggregate-notUsed", expected[k][1],
                                 "Equipment.aggregate", "Not allowed property (attribute).", "sh:Violation",
                                 "C:301:EQ:Equipment.aggregate:notUsed", ""}));
  }
}

// --- Asymmetrical equivalent branches -------------------------------------------------------------

TEST(EquivalentBranchAsymmetry, ReverseValueDiffers) {
  // A finding needs both values present and readable, and then unequal; one value alone says
  // nothing about asymmetry.
  struct Case {
    const char* forward;  // null: absent
    const char* reverse;
    bool found;
  };
  // The comparison is between numbers, not texts: " 0.1" equals "0.10" and 0 equals -0. It is also
  // an exact inequality, so NaN against NaN counts as different. The unreadable "x" is treated
  // like an absent value.
  const Case cases[] = {
      {"0.1", "0.1", false}, {"0.1", "0.2", true},   {"0.1", nullptr, false}, {nullptr, "0.2", false},
      {"0.1", "x", false},   {"NaN", "NaN", true},    {"0", "-0", false},      {" 0.1", "0.10", false},
  };
  // Resistance and reactance follow the same logic under separate keys, so the cases are written
  // once and run for each attribute.
  struct Attribute {
    const char* forward;
    const char* reverse;
    const char* key;
    const char* rule;
    const char* message;
  };
  const Attribute attributes[] = {
      {"EquivalentBranch.r", "EquivalentBranch.r21", "equ:EquivalentBranch.r21-usage",
       "C:301:EQ:EquivalentBranch.r21:usage",
       "Asymmetrical EquivalentBranch is modelled as EquivalentBranch.r is different from EquivalentBranch.r21."},
      {"EquivalentBranch.x", "EquivalentBranch.x21", "equ:EquivalentBranch.x21-usage",
       "C:301:EQ:EquivalentBranch.x21:usage",
       "Asymmetrical EquivalentBranch is modelled as EquivalentBranch.x is different from EquivalentBranch.x21."},
  };
  // Two attributes times eight cases make sixteen small models, each with one branch that has only
  // the pair under test.
  for (const Attribute& a : attributes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(a.reverse) + " " + (c.forward ? c.forward : "-") + "/" + (c.reverse ? c.reverse : "-"));
      std::vector<Prop> props;
      if (c.forward != nullptr) props.push_back({a.forward, {lit(c.forward)}});
      if (c.reverse != nullptr) props.push_back({a.reverse, {lit(c.reverse)}});
      ModelBuilder b = builder();
      b.add("EquivalentBranch", "eb", props);
      const Findings found = run_rule(b.take(), a.key);
      if (!c.found) {
        EXPECT_TRUE(found.empty());
        continue;
      }
      ASSERT_EQ(found.size(), 1u);
      // The severity is sh:Info, since asymmetry is a matter of modelling and not a violation, and
      // the path is the reverse attribute rather than the forward one.
      EXPECT_EQ(found[0], (FindingTexts{"eb", a.key, "EquivalentBranch", a.reverse, a.message, "sh:Info", a.rule, ""}));
    }
  }
}

// --- Capability curve of an equivalent injection ------------------------------------------------------

TEST(InjectionCapabilityCurve, CurveOnlyWhereRegulationIsAllowed) {
  struct Case {
    const char* capability;  // null: absent
    bool curve;
    bool found;
  };
  // With a curve present, only the value "true" avoids the finding. Blanks around it are ignored,
  // but case is not, so "True" is reported like "false". An absent capability gives no finding,
  // and neither does "false" without a curve.
  const Case cases[] = {
      {"false", true, true}, {"true", true, false},   {nullptr, true, false},
      {"false", false, false}, {"True", true, true}, {" true ", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.capability ? c.capability : "(none)") + (c.curve ? " with curve" : ""));
    std::vector<Prop> props;
    if (c.capability != nullptr) props.push_back({"EquivalentInjection.regulationCapability", {lit(c.capability)}});
    // No object with the id "curve" is added: the reference on the injection is all the rule
    // needs.
    if (c.curve) props.push_back({"EquivalentInjection.ReactiveCapabilityCurve", {ref("curve")}});
    ModelBuilder b = builder();
    b.add("EquivalentInjection", "ei", props);
    const Findings found = run_rule(b.take(), "equ:EquivalentInjection.regulationCapability-associatedCurve");
    if (!c.found) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"ei", "equ:EquivalentInjection.regulationCapability-associatedCurve",
                                 "EquivalentInjection", "EquivalentInjection.regulationCapability",
                                 "The value does not allow a ReactiveCapabilityCurve to be associated.",
                                 "sh:Violation", "C:301:EQ:EquivalentInjection.regulationCapability:associatedCurve",
                                 ""}));
  }
}

// --- Nominal power of a unit ---------------------------------------------------------------------------

constexpr std::string_view nominal_p_key = "equ:GeneratingUnit.nominalP-valueRangePair";

// Sets both properties the rule needs from a machine. Tests of a machine lacking one of them build
// it by hand.
void add_machine(ModelBuilder& b, std::string_view cls, std::string_view id, const char* unit, const char* rated_s) {
  b.add(cls, id, {{"RotatingMachine.GeneratingUnit", {ref(unit)}}, {"RotatingMachine.ratedS", {lit(rated_s)}}});
}

// Takes the numbers as the message prints them, which may differ from the text in the model: a
// ratedS of "250.0" appears as 250.
std::string nominal_p_message(const char* p, const char* s) {
  return std::string("The value (") + p + ") is either negative, zero or greater than RotatingMachine.ratedS (" + s +
         ").";
}

TEST(UnitNominalP, AgainstTheSmallestRatedSOfItsMachines) {
  struct Case {
    const char* nominal_p;
    const char* message_s;  // null: no finding
  };
  // The smallest ratedS among the machines is 90, so 100 is too large while 90 itself is allowed.
  // Zero and negative values are reported whatever the ratedS. NaN passes because every ordered
  // comparison with it is false, and "x" because there is no value to compare.
  const Case cases[] = {
      {"100", "90"}, {"90", nullptr}, {"89.5", nullptr}, {"0", "90"}, {"-5", "90"}, {"NaN", nullptr}, {"x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nominal_p);
    ModelBuilder b = builder();
    // The machines spread over two classes and write the unit as "#gu" and "gu". All must land in
    // one entry: if the 90 of the asynchronous machine were missed, the limit would be 120 and a
    // nominalP of 100 would pass.
    add_machine(b, "SynchronousMachine", "sm", "#gu", "120");
    add_machine(b, "AsynchronousMachine", "am", "gu", "90");
    // A machine without ratedS or with an unparsable one lowers nothing.
    add_machine(b, "SynchronousMachine", "sm_x", "gu", "x");
    // A NaN ratedS must neither replace the minimum nor spoil it, so the limit stays at 90.
    add_machine(b, "SynchronousMachine", "sm_nan", "gu", "NaN");
    b.add("GeneratingUnit", "gu", {{"GeneratingUnit.nominalP", {lit(c.nominal_p)}}});
    const Findings found = run_rule(b.take(), nominal_p_key);
    if (c.message_s == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"gu", std::string(nominal_p_key), "GeneratingUnit", "GeneratingUnit.nominalP",
                                 nominal_p_message(c.nominal_p, c.message_s), "sh:Violation",
                                 "C:301:EQ:GeneratingUnit.nominalP:valueRangePair", ""}));
  }
}

TEST(UnitNominalP, UnitsWithoutMachinesAndMachinesWithoutRatedS) {
  {
    SCOPED_TRACE("no machine has both a unit and a ratedS");
    ModelBuilder b = builder();
    // One machine has a unit but no ratedS, the other a ratedS but no unit, so no limit arises for
    // gu. Its nominalP of -5 would be reported if there were one: even a negative value is judged
    // only against an entry.
    b.add("SynchronousMachine", "sm", {{"RotatingMachine.GeneratingUnit", {ref("gu")}}});
    b.add("SynchronousMachine", "sm2", {{"RotatingMachine.ratedS", {lit("10")}}});
    b.add("GeneratingUnit", "gu", {{"GeneratingUnit.nominalP", {lit("-5")}}});
    EXPECT_TRUE(run_rule(b.take(), nominal_p_key).empty());
  }
  {
    SCOPED_TRACE("a unit no machine refers to");
    ModelBuilder b = builder();
    // Here a limit does exist, but for the unit "other", so gu is still not judged.
    add_machine(b, "SynchronousMachine", "sm", "other", "10");
    b.add("GeneratingUnit", "gu", {{"GeneratingUnit.nominalP", {lit("-5")}}});
    EXPECT_TRUE(run_rule(b.take(), nominal_p_key).empty());
  }
  {
    SCOPED_TRACE("machines giving only NaN leave the entry at inf");
    ModelBuilder b = builder();
    // The text "nan" is read as a number, so gu does get an entry, yet NaN never lowers it from
    // its starting value of inf. With an entry present the unit is judged: -1 is reported, and the
    // message prints inf as the ratedS.
    add_machine(b, "SynchronousMachine", "sm", "gu", "nan");
    b.add("GeneratingUnit", "gu", {{"GeneratingUnit.nominalP", {lit("-1")}}});
    // No machine refers to gu_ok, so it has no entry and adds no finding.
    b.add("GeneratingUnit", "gu_ok", {{"GeneratingUnit.nominalP", {lit("1e300")}}});
    const Findings found = run_rule(b.take(), nominal_p_key);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, nominal_p_message("-1", "inf"));
  }
}

TEST(UnitNominalP, ClassIsTheTypeKeyWalkedOneFindingPerListing) {
  ModelBuilder b = builder();
  add_machine(b, "SynchronousMachine", "sm", "tu", "50");
  // Written with a decimal so that the last check can show the message prints the parsed number,
  // 250, and not the text from the model.
  add_machine(b, "SynchronousMachine", "sm2", "hu", "250.0");
  b.add("SolarGeneratingUnit", "hu", {{"GeneratingUnit.nominalP", {lit("300")}}});
  b.add("ThermalGeneratingUnit", "tu", {{"GeneratingUnit.nominalP", {lit("60")}}});
  // Lists tu under the general class as well as its own. The rule visits each list, so the unit is
  // reported once per listing, each time with the class of that list.
  b.list_only("GeneratingUnit", "tu");
  const Findings found = run_rule(b.take(), nominal_p_key);
  // Two findings for tu, 60 against 50, and one for hu, 300 against 250. They come in the rule's
  // order of classes, thermal before solar, although hu was added first.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].focus, "tu");
  EXPECT_EQ(found[0].focus_class, "GeneratingUnit");
  EXPECT_EQ(found[1].focus, "tu");
  EXPECT_EQ(found[1].focus_class, "ThermalGeneratingUnit");
  EXPECT_EQ(found[2].focus, "hu");
  EXPECT_EQ(found[2].focus_class, "SolarGeneratingUnit");
  EXPECT_EQ(found[2].message, nominal_p_message("300", "250"));
}

// --- A unit assigned twice to one control area ------------------------------------------------------------

constexpr std::string_view assignment_key = "equ:ControlAreaGeneratingUnit.GeneratingUnit-instance";

// A null area or unit leaves the reference out, which gives an incomplete assignment rather than
// one pointing to an empty id.
void add_assignment(ModelBuilder& b, std::string_view id, const char* area, const char* unit) {
  std::vector<Prop> props;
  if (area != nullptr) props.push_back({"ControlAreaGeneratingUnit.ControlArea", {ref(area)}});
  if (unit != nullptr) props.push_back({"ControlAreaGeneratingUnit.GeneratingUnit", {ref(unit)}});
  b.add("ControlAreaGeneratingUnit", id, props);
}

TEST(ControlAreaUnits, RepeatedAssignmentsToOneArea) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> assignments;  // (area, unit)
    std::vector<std::string> reported;
  };
  // What counts is a repeated pair of area and unit. Leading hashes are ignored, so "#a" and "##u"
  // match "a" and "u", and a third assignment of the same pair adds nothing. In the fourth case
  // the pair with u2 repeats at the third assignment and the one with u1 at the fourth, so u2 is
  // reported first. An assignment lacking either reference forms no pair.
  const std::vector<Case> cases = {
      {"two to one area", {{"a", "u"}, {"a", "u"}}, {"u"}},
      {"three to one area", {{"a", "u"}, {"#a", "u"}, {"a", "##u"}}, {"u"}},
      {"two areas", {{"a", "u"}, {"b", "u"}}, {}},
      {"two such units, in order of their repeat", {{"a", "u1"}, {"a", "u2"}, {"a", "u2"}, {"a", "u1"}}, {"u2", "u1"}},
      {"missing area or unit", {{"a", "u"}, {nullptr, "u"}, {"a", nullptr}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    for (std::size_t k = 0; k < c.assignments.size(); ++k) {
      // Each assignment gets its own id, so repeats here are truly separate objects, unlike one
      // object listed twice.
      add_assignment(b, "cagu" + std::to_string(k), c.assignments[k].first, c.assignments[k].second);
    }
    // The result below consists of string views, which do not own their text, so the model is held
    // in a variable instead of being passed as a temporary. It also serves the full rule run that
    // follows.
    const model::ModelIndex m = b.take();
    const std::vector<std::string_view> units = control_area_units_assigned_twice(m);
    // Copied into strings because vectors of views and of strings cannot be compared with each
    // other.
    EXPECT_EQ(std::vector<std::string>(units.begin(), units.end()), c.reported);
    const Findings found = run_rule(m, assignment_key);
    // A fatal check, so that the loop may index both lists with the same k.
    ASSERT_EQ(found.size(), c.reported.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      // The focus is the unit, not the assignment object. No unit object exists in these models,
      // so its class in the finding cannot have come from one.
      EXPECT_EQ(found[k], (FindingTexts{c.reported[k], std::string(assignment_key), "GeneratingUnit",
                                   "ControlAreaGeneratingUnit.GeneratingUnit",
                                   "The GeneratingUnit is assigned to more than once in a ControlArea.",
                                   "sh:Violation", "C:301:EQ:ControlAreaGeneratingUnit.GeneratingUnit:instance", ""}));
    }
  }
}

// A file that describes one assignment twice lists it twice: that is not a
// second assignment of its unit.
TEST(ControlAreaUnits, AssignmentListedTwiceIsOneAssignment) {
  ModelBuilder b = builder();
  add_assignment(b, "cagu", "a", "u");
  // The same object appears twice in its class list, so its pair (a, u) is met twice under one id
  // and must count once.
  b.list_again("cagu");
  const model::ModelIndex m = b.take();
  EXPECT_TRUE(control_area_units_assigned_twice(m).empty());
  EXPECT_TRUE(run_rule(m, assignment_key).empty());
}

TEST(ControlAreaUnits, OneFindingPerReportedUnit) {
  const std::vector<std::string_view> units = {"u2", "u1"};
  // The step that turns units into findings is called directly, without a model. It keeps the
  // order it is given, u2 before u1, and returns nothing for an empty list.
  const Findings found = check_control_area_unit_assignment(units);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].focus, "u2");
  EXPECT_EQ(found[1].focus, "u1");
  EXPECT_TRUE(check_control_area_unit_assignment({}).empty());
}

}  // namespace
}  // namespace wren::validation
