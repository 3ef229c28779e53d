// EQ rules on load response characteristics and shunt compensators, and the
// shunt compensator inputs of the nominal-voltage rule.

#include <gtest/gtest.h>

#include <optional>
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

// --- Load response decision -------------------------------------------------------------

constexpr std::string_view lrc_key = "equ:LoadResponseCharacteristic.exponentModel-exponentCoefficient";
// Findings under lrc_key carry one of the three rule names below, so a test that checks the key
// alone could not tell which branch of the decision was taken.
constexpr const char* exponent_rule = "C:301:EQ:LoadResponseCharacteristic.exponentModel:exponent";
constexpr const char* coefficient_rule = "C:301:EQ:LoadResponseCharacteristic.exponentModel:coefficient";
constexpr const char* sum_rule = "C:301:EQ:LoadResponseCharacteristic.exponentModel:coefficientSum";
// Shared by both ways the exponential model fails: a missing exponent and a coefficient that is
// present. The expected rule and text are therefore the same for 0b0111 and for a stray
// pConstantImpedance.
constexpr const char* exponent_message =
    "Missing required properties (attributes) for the exponential voltage dependency model, or there is a mixture "
    "with coefficient model attributes.";
constexpr const char* coefficient_message =
    "Missing required properties (attributes) for the coefficient model, or there is a mixture with exponential "
    "model attributes.";

// One load response object, written as the texts that go into the model. Aggregate initialisation
// nulls whatever a case leaves out, so {"true", {"0.5"}, ...} sets pZ and leaves the other five
// coefficients absent.
struct Lrc {
  // Kept as text instead of a bool so that cases can pass forms such as "True" and " true ".
  const char* em;  // null: absent
  // pZ, pI, pP, qZ, qI, qP; null: absent
  const char* coefficients[6];
  int exponents;  // bit k: exponent property k present
};

// The order must match Lrc::coefficients, because add_lrc pairs the two arrays by index. The first
// three entries make up the P sum in the messages and the last three the Q sum.
constexpr const char* coefficient_names[6] = {
    "LoadResponseCharacteristic.pConstantImpedance", "LoadResponseCharacteristic.pConstantCurrent",
    "LoadResponseCharacteristic.pConstantPower",     "LoadResponseCharacteristic.qConstantImpedance",
    "LoadResponseCharacteristic.qConstantCurrent",   "LoadResponseCharacteristic.qConstantPower",
};
// Index k here is bit k of Lrc::exponents: 0b0111 leaves out qVoltageExponent and 0b1000 sets only
// that one.
constexpr const char* exponent_names[4] = {
    "LoadResponseCharacteristic.pFrequencyExponent", "LoadResponseCharacteristic.pVoltageExponent",
    "LoadResponseCharacteristic.qFrequencyExponent", "LoadResponseCharacteristic.qVoltageExponent",
};

// Turns a table row into one object, writing a property only where the row has a value. Absent and
// unparsable values thus stay distinct in the model, even where the rule treats them alike.
void add_lrc(ModelBuilder& b, std::string_view id, const Lrc& c) {
  std::vector<Prop> props;
  if (c.em != nullptr) props.push_back({"LoadResponseCharacteristic.exponentModel", {lit(c.em)}});
  for (int k = 0; k < 6; ++k) {
    // The text goes in unparsed, so "x" and "NaN" reach the rule as they would from a file.
    if (c.coefficients[k] != nullptr) props.push_back({coefficient_names[k], {lit(c.coefficients[k])}});
  }
  for (int k = 0; k < 4; ++k) {
    // The shift binds tighter than the mask, so this reads as (exponents >> k) & 1; 0b0101 adds
    // entries 0 and 2. The value is the same for all four because the cases vary only presence.
    if ((c.exponents >> k & 1) != 0) props.push_back({exponent_names[k], {lit("1.5")}});
  }
  b.add("LoadResponseCharacteristic", id, props);
}

// Each row yields no finding or exactly one. exponentModel selects the model, the required and
// forbidden attributes are judged next, and the sums matter only for a complete coefficient model.
TEST(LoadResponseModel, DecisionTable) {
  constexpr int all_exponents = 0b1111;
  struct Case {
    const char* name;
    Lrc lrc;
    const char* rule;  // null: no finding
    const char* message;
  };
  // Rows that depend on arithmetic: 0.3 + 0.3 + 0.3 is 0.8999999999999999 in doubles, about 0.1
  // away from 1, and the message prints that exact sum. NaN counts as a present number, or the row
  // would expect coefficient_rule, yet a NaN sum is not reported. Without exponentModel nothing is
  // judged, although 5 + 5 is far from 1 and two exponents are mixed in. "True" is read as false,
  // so its complete coefficients pass.
  const Case cases[] = {
      {"coefficients summing to 1", {"false", {"0.3", "0.3", "0.4", "0.5", "0.5", "0"}, 0}, nullptr, nullptr},
      {"P sum off by rounding order",
       {"false", {"0.3", "0.3", "0.3", "0.5", "0.5", "0"}, 0},
       sum_rule,
       "The sum of coefficients does not equal 1 (P sum: 0.8999999999999999, Q sum: 1)."},
      {"Q sum off", {"false", {"1", "0", "0", "0.5", "0.5", "0.5"}, 0}, sum_rule,
       "The sum of coefficients does not equal 1 (P sum: 1, Q sum: 1.5)."},
      // 1.000001 - 1 is 9.999999999177334e-7 in doubles: within the bound.
      {"difference of 1e-6 as written", {"false", {"1.000001", "0", "0", "0", "1", "0"}, 0}, nullptr, nullptr},
      // The next double up is the first sum outside it.
      {"just over 1e-6", {"false", {"1.0000010000000001", "0", "0", "0", "1", "0"}, 0}, sum_rule,
       "The sum of coefficients does not equal 1 (P sum: 1.0000010000000001, Q sum: 1)."},
      {"NaN sum", {"false", {"0", "NaN", "1", "0", "1", "0"}, 0}, nullptr, nullptr},
      {"no exponentModel", {nullptr, {"5", "5", nullptr, nullptr, nullptr, nullptr}, 0b0101}, nullptr, nullptr},
      {"exponent model complete", {"true", {}, all_exponents}, nullptr, nullptr},
      {"exponent model with pConstantImpedance", {"true", {"0.5"}, all_exponents}, exponent_rule, exponent_message},
      {"exponent model with pConstantCurrent", {"true", {nullptr, "0.5"}, all_exponents}, exponent_rule,
       exponent_message},
      {"exponent model missing an exponent", {"true", {}, 0b0111}, exponent_rule, exponent_message},
      {"exponent model, unparsable coefficient counts as absent",
       {"true", {"x"}, all_exponents}, nullptr, nullptr},
      {"coefficient model without pConstantCurrent",
       {"false", {"0.5", nullptr, "0.5", "0.5", "0.5", "0"}, 0}, coefficient_rule, coefficient_message},
      {"coefficient model with an unparsable pConstantCurrent",
       {"false", {"0.5", "x", "0.5", "0.5", "0.5", "0"}, 0}, coefficient_rule, coefficient_message},
      {"coefficient model missing qConstantPower", {"false", {"0.5", "0", "0.5", "0.5", "0.5", nullptr}, 0},
       coefficient_rule, coefficient_message},
      {"coefficient model with one exponent", {"false", {"0.3", "0.3", "0.4", "0.5", "0.5", "0"}, 0b1000},
       coefficient_rule, coefficient_message},
      {"other text than true is false", {"True", {"0.3", "0.3", "0.4", "0.5", "0.5", "0"}, 0}, nullptr, nullptr},
      {"true after trimming", {" true ", {}, all_exponents}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new builder for each row keeps one row's object out of the next and lets the id "lrc" be
    // reused.
    ModelBuilder b = builder();
    add_lrc(b, "lrc", c.lrc);
    const Findings found = run_rule(b.take(), lrc_key);
    if (c.rule == nullptr) {
      EXPECT_TRUE(found.empty());
      // Rows without a finding must stop here, since found[0] does not exist for them.
      continue;
    }
    // ASSERT rather than EXPECT, because found[0] is read next. A failure returns from the test,
    // so the remaining rows do not run.
    ASSERT_EQ(found.size(), 1u);
    // The parentheses around FindingTexts keep the preprocessor from splitting the braced list at
    // its commas. The key needs an explicit std::string, as a string_view does not convert
    // implicitly.
    EXPECT_EQ(found[0], (FindingTexts{"lrc", std::string(lrc_key), "LoadResponseCharacteristic",
                                 "LoadResponseCharacteristic.exponentModel", c.message, "sh:Violation", c.rule, ""}));
  }
}

// --- Points of non-linear compensators ------------------------------------------------------

constexpr std::string_view points_key = "equ:ShuntCompensator.maximumSections-numberOfInstances";

// Adds n points with ids prefix0, prefix1 and so on, all referring to the same compensator. Calls
// on one builder need prefixes that keep these ids apart. The reference is stored as given,
// including any leading hashes, and n = 0 adds nothing.
void add_points(ModelBuilder& b, std::string_view prefix, std::string_view compensator, int n) {
  for (int k = 0; k < n; ++k) {
    b.add("NonlinearShuntCompensatorPoint", std::string(prefix) + std::to_string(k),
          {{"NonlinearShuntCompensatorPoint.NonlinearShuntCompensator", {ref(compensator)}}});
  }
}

TEST(NonlinearPointCount, PointsAgainstMaximumSections) {
  struct Case {
    const char* name;
    // Text, so that a row can hold "3.0" or " +2 " as well as plain integers.
    const char* sections;  // null: absent
    int points;
    const char* message;  // null: no finding
  };
  // Zero points give no finding although 0 differs from 3, because the rule starts from the points
  // it sees. "3.0" is paired with 2 points on purpose: read as 3 it would be reported. A negative
  // number is compared like any other, so 1 point against -1 is a finding.
  const Case cases[] = {
      {"three of three", "3", 3, nullptr},
      {"two of three", "3", 2,
       "The number of NonlinearShuntCompenstorPoint instances (2) does not equal to maximumSections (3)."},
      {"four of three", "3", 4,
       "The number of NonlinearShuntCompenstorPoint instances (4) does not equal to maximumSections (3)."},
      {"no point", "3", 0, nullptr},
      {"negative sections", "-1", 1,
       "The number of NonlinearShuntCompenstorPoint instances (1) does not equal to maximumSections (-1)."},
      {"sections not a whole number", "3.0", 2, nullptr},
      {"sections absent", nullptr, 2, nullptr},
      {"sections trimmed", " +2 ", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    std::vector<Prop> props;
    if (c.sections != nullptr) props.push_back({"ShuntCompensator.maximumSections", {lit(c.sections)}});
    b.add("NonlinearShuntCompensator", "nsc", props);
    add_points(b, "p", "nsc", c.points);
    const Findings found = run_rule(b.take(), points_key);
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    // Guards the access to found[0]; a wrong count ends the whole table.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"nsc", std::string(points_key), "NonlinearShuntCompensator",
                                 "ShuntCompensator.maximumSections", c.message, "sh:Violation",
                                 "C:301:EQ:NonlinearShuntCompensatorPoint:numberOfInstances", ""}));
  }
}

// Every compensator allows 5 sections and has fewer points, so any one that is counted would show
// up as a finding. Only "a" and "b" may do so.
TEST(NonlinearPointCount, ReferencesStrippedUnknownCompensatorsPassedOverFirstSeenOrder) {
  ModelBuilder b = builder();
  // "b" is added before "a", while the first point refers to "a". The expected order a, b
  // therefore follows the points and not the order of the compensators.
  b.add("NonlinearShuntCompensator", "b", {{"ShuntCompensator.maximumSections", {lit("5")}}});
  b.add("NonlinearShuntCompensator", "a", {{"ShuntCompensator.maximumSections", {lit("5")}}});
  b.add("LinearShuntCompensator", "lin", {{"ShuntCompensator.maximumSections", {lit("5")}}});
  add_points(b, "pa", "#a", 1);
  add_points(b, "pb", "b", 1);
  // "##a" must lose both hashes to join the point from "#a", which gives "a" the count of 2
  // expected below. The id here is "pa20", distinct from "pa0".
  add_points(b, "pa2", "##a", 1);
  add_points(b, "pl", "lin", 1);       // not a non-linear compensator
  add_points(b, "px", "missing", 1);   // not in the file
  // A point with no compensator reference at all; it adds to no count.
  b.add("NonlinearShuntCompensatorPoint", "loose");
  const Findings found = run_rule(b.take(), points_key);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].focus, "a");
  EXPECT_EQ(found[0].message,
            "The number of NonlinearShuntCompenstorPoint instances (2) does not equal to maximumSections (5).");
  EXPECT_EQ(found[1].focus, "b");
}

// A file that describes a point twice lists it twice; it is still one point.
TEST(NonlinearPointCount, PointListedTwiceCountsOnce) {
  ModelBuilder b = builder();
  b.add("NonlinearShuntCompensator", "nsc", {{"ShuntCompensator.maximumSections", {lit("2")}}});
  add_points(b, "p", "nsc", 2);
  // Three listings but two distinct points. Counting listings would give 3 against 2 and a false
  // finding.
  b.list_again("p0");
  EXPECT_TRUE(run_rule(b.take(), points_key).empty());

  // The opposite direction: two points listed three times would match 3 sections and hide the
  // shortage if listings were counted.
  ModelBuilder b3 = builder();
  b3.add("NonlinearShuntCompensator", "nsc", {{"ShuntCompensator.maximumSections", {lit("3")}}});
  add_points(b3, "p", "nsc", 2);
  b3.list_again("p1");
  const Findings found = run_rule(b3.take(), points_key);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message,
            "The number of NonlinearShuntCompenstorPoint instances (2) does not equal to maximumSections (3).");
}

// --- Shunt compensator inputs --------------------------------------------------------------------

TEST(ShuntInputs, ExtractorsOnClassesAndValueForms) {
  struct Case {
    const char* name;
    const char* cls;
    // Passed to the builder unchanged, so a row controls how often a value occurs and whether it
    // is a literal, a reference or a list.
    std::vector<Prop> props;
    // Expected result of each of the four extractors. An empty optional means there is no usable
    // value, which differs from an empty string: the reference "#" yields "".
    std::optional<double> linear_u, nonlinear_u;
    std::optional<std::string> linear_c, nonlinear_c;
  };
  // Values that look usable but are refused include "110 kV", because of the trailing text, and
  // 110 given as a reference. Of two literals, 100 and 110, the second is expected. Containers are
  // stricter: two references give nothing, and so does a single one in list form, marked by the
  // third Prop member.
  const std::vector<Case> cases = {
      {"blanks around nomU", "LinearShuntCompensator", {{"ShuntCompensator.nomU", {lit(" 110 ")}}}, 110.0,
       std::nullopt, std::nullopt, std::nullopt},
      {"unit after the number", "LinearShuntCompensator", {{"ShuntCompensator.nomU", {lit("110 kV")}}}, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
      {"nomU given twice", "LinearShuntCompensator", {{"ShuntCompensator.nomU", {lit("100"), lit("110")}}}, 110.0,
       std::nullopt, std::nullopt, std::nullopt},
      {"nomU as a reference", "LinearShuntCompensator", {{"ShuntCompensator.nomU", {ref("110")}}}, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
      {"one leading hash", "LinearShuntCompensator", {{"Equipment.EquipmentContainer", {ref("#VL1")}}},
       std::nullopt, std::nullopt, "VL1", std::nullopt},
      {"two leading hashes", "LinearShuntCompensator", {{"Equipment.EquipmentContainer", {ref("##VL1")}}},
       std::nullopt, std::nullopt, "VL1", std::nullopt},
      {"no hash", "LinearShuntCompensator", {{"Equipment.EquipmentContainer", {ref("VL1")}}}, std::nullopt,
       std::nullopt, "VL1", std::nullopt},
      {"only a hash", "LinearShuntCompensator", {{"Equipment.EquipmentContainer", {ref("#")}}}, std::nullopt,
       std::nullopt, "", std::nullopt},
      {"two references", "LinearShuntCompensator", {{"Equipment.EquipmentContainer", {ref("VL1"), ref("VL2")}}},
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"one reference in list form", "LinearShuntCompensator",
       {{"Equipment.EquipmentContainer", {ref("VL1")}, true}}, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"container as a literal", "LinearShuntCompensator", {{"Equipment.EquipmentContainer", {lit("VL1")}}},
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"non-linear compensator", "NonlinearShuntCompensator",
       {{"ShuntCompensator.nomU", {lit("20")}}, {"Equipment.EquipmentContainer", {ref("#VL2")}}}, std::nullopt,
       20.0, std::nullopt, "VL2"},
      {"another class", "StaticVarCompensator",
       {{"ShuntCompensator.nomU", {lit("20")}}, {"Equipment.EquipmentContainer", {ref("VL2")}}}, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    b.add(c.cls, "sc", c.props);
    // Held in a local because o is a reference obtained from it and all four calls below still use
    // it.
    const model::ModelIndex m = b.take();
    const model::CimObject& o = *m.find_object("sc");
    // All four extractors run on every object, so each row also checks that the linear pair
    // ignores a non-linear compensator and the reverse.
    EXPECT_EQ(linear_shunt_nominal_voltage(o), c.linear_u);
    EXPECT_EQ(nonlinear_shunt_nominal_voltage(o), c.nonlinear_u);
    EXPECT_EQ(linear_shunt_container(o), c.linear_c);
    EXPECT_EQ(nonlinear_shunt_container(o), c.nonlinear_c);
  }
}

// --- Rated voltage against the voltage level --------------------------------------------------

constexpr std::string_view nom_u_key = "equ:ShuntCompensator.nomU-nominalVoltageDifference";

// Base model for the nominal-voltage tests. Only "vl" leads all the way to a voltage, 100; the
// other containers each break the path from container to base voltage at a different step.
ModelBuilder levels() {
  ModelBuilder b = builder();
  b.add("BaseVoltage", "bv100", {{"BaseVoltage.nominalVoltage", {lit("100")}}});
  // Exists but has no nominalVoltage, so the path ends at its last step.
  b.add("BaseVoltage", "bv_none");
  b.add("VoltageLevel", "vl", {{"VoltageLevel.BaseVoltage", {ref("#bv100")}}});
  b.add("VoltageLevel", "vl_no_bv");
  b.add("VoltageLevel", "vl_bv_none", {{"VoltageLevel.BaseVoltage", {ref("bv_none")}}});
  // "gone" is never added, so this reference leads nowhere. The tests also use the same id as a
  // container that does not exist.
  b.add("VoltageLevel", "vl_bv_missing", {{"VoltageLevel.BaseVoltage", {ref("gone")}}});
  // Carries a working link to 100, so a shunt of 111 in it would be reported if the container's
  // class were not checked.
  b.add("Bay", "bay", {{"VoltageLevel.BaseVoltage", {ref("bv100")}}});
  return b;
}

// nom_u and container are stored as written, which lets rows try "abc", " 111 " and "#vl".
void add_shunt(ModelBuilder& b, std::string_view cls, std::string_view id, const char* nom_u,
               std::string_view container) {
  b.add(cls, id, {{"ShuntCompensator.nomU", {lit(nom_u)}}, {"Equipment.EquipmentContainer", {ref(container)}}});
}

TEST(ShuntNominalVoltage, WithinTenPercentOfTheLevel) {
  struct Case {
    const char* nom_u;
    const char* container;
    bool warned;
  };
  // With a level of 100 the allowed difference is 10, limits included: 90 and 110 pass, 89 and 111
  // are warned about. Infinity is out of range, while NaN gives no warning. The last five rows use
  // 111, which would be reported if a voltage were found, so they show that a broken path keeps
  // the rule silent.
  const Case cases[] = {
      {"89", "vl", true},        {"90", "vl", false},          {"100", "vl", false},       {"110", "vl", false},
      {"111", "vl", true},       {"abc", "vl", false},         {" 111 ", "#vl", true},     {"NaN", "vl", false},
      {"inf", "vl", true},       {"111", "bay", false},        {"111", "vl_no_bv", false}, {"111", "vl_bv_none", false},
      {"111", "vl_bv_missing", false},                         {"111", "gone", false},
  };
  // Both classes must give the same outcome for every row.
  for (const char* cls : {"LinearShuntCompensator", "NonlinearShuntCompensator"}) {
    for (const Case& c : cases) {
      // The rows have no name, so the trace is built from the inputs that identify them.
      SCOPED_TRACE(std::string(cls) + " " + c.nom_u + " in " + c.container);
      ModelBuilder b = levels();
      add_shunt(b, cls, "sc", c.nom_u, c.container);
      const Findings found = run_rule(b.take(), nom_u_key);
      ASSERT_EQ(found.size(), c.warned ? 1u : 0u);
      // No finding to inspect here; the count above has already settled the row.
      if (!c.warned) continue;
      EXPECT_EQ(found[0].focus, "sc");
      EXPECT_EQ(found[0].severity_text(), "sh:Warning");
    }
  }
}

// Findings come grouped by class, linear first, and within the linear group in the order added.
// "n1" goes in first to show that insertion order does not decide between the classes.
TEST(ShuntNominalVoltage, FindingTextsLinearBeforeNonlinear) {
  ModelBuilder b = levels();
  add_shunt(b, "NonlinearShuntCompensator", "n1", "89", "vl");
  add_shunt(b, "LinearShuntCompensator", "l1", "111", "vl");
  add_shunt(b, "LinearShuntCompensator", "l2", "50.5", "vl");
  const Findings found = run_rule(b.take(), nom_u_key);
  ASSERT_EQ(found.size(), 3u);
  // The third text is the general class ShuntCompensator, not the concrete class of "l1", unlike
  // the point count rule, which names NonlinearShuntCompensator.
  EXPECT_EQ(found[0], (FindingTexts{"l1", std::string(nom_u_key), "ShuntCompensator", "ShuntCompensator.nomU",
                               "The value nomU (111) differs with more than 10% of the nominal voltage (100).",
                               "sh:Warning", "C:301:EQ:ShuntCompensator.nomU:nominalVoltageDifference", ""}));
  EXPECT_EQ(found[1].focus, "l2");
  // A fractional value appears in the message as 50.5, while whole numbers such as 111 and 100 are
  // printed without decimals.
  EXPECT_EQ(found[1].message, "The value nomU (50.5) differs with more than 10% of the nominal voltage (100).");
  EXPECT_EQ(found[2].focus, "n1");
}

}  // namespace
}  // namespace wren::validation
