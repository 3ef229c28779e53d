/*
 * Exercises the common rule checks: identifier syntax, duplicate mRIDs, special float values and
 * model headers. A test builds a small model through ModelBuilder, takes the finished index and
 * compares the findings with expected texts, whose order matters in many cases. Some tests call
 * one check directly, while others run check_common_rules and filter its result by rule with
 * of_rule. The last tests fix the order in which the combined run emits its findings and require
 * the same result for different worker counts.
 */
#include "validation/rules/common/common.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/par.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::lit;
using testing::ModelBuilder;
using testing::of_rule;
using testing::Prop;
using testing::ref;

// "shape focus path" per finding, in order.
std::vector<std::string> lines(const Findings& findings) {
  std::vector<std::string> out;
  // Building the line from an explicit std::string lets the later parts be appended with +. Class,
  // message and severity are dropped, so a test that uses these lines checks only which findings
  // appear and in what order.
  for (const Finding& f : findings) out.push_back(std::string(f.shape()) + " " + f.focus + " " + f.path);
  return out;
}

constexpr std::string_view uuid = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
// Same digits in upper case, used to show that the UUID check accepts hex letters in either case.
constexpr std::string_view uuid_upper = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";

// --- Identifiers ------------------------------------------------------------------

TEST(CommonIdentifiers, Genc4AndGenc5Table) {
  // A true flag means the rule is expected to report the ID, not that the ID is valid.
  struct Case {
    std::string id;
    bool genc4;
    bool genc5;
  };
  // The two rules are independent. A bare UUID passes GENC4 but fails GENC5 for lack of an
  // underscore, while "urn:uuid:not-a-uuid" does the reverse. GENC5 accepts the lower-case
  // "urn:uuid:" prefix only, whereas GENC4 also accepts it in upper case. The length limit
  // includes the underscore: 59 x's make 60 characters and pass, 60 make 61 and fail. A lone "_"
  // fails both, and one extra digit or underscore around a UUID breaks GENC4.
  const Case cases[] = {
      {"_" + std::string(uuid), false, false},
      {"_" + std::string(uuid_upper), false, false},
      {std::string(uuid), false, true},
      {"urn:uuid:" + std::string(uuid), false, false},
      {"URN:UUID:" + std::string(uuid), false, true},
      {"urn:uuid:not-a-uuid", true, false},
      {"_" + std::string(59, 'x'), true, false},
      {"_" + std::string(60, 'x'), true, true},
      {"_", true, true},
      {"_abc", true, false},
      {"_" + std::string(uuid) + "0", true, false},
      {"__" + std::string(uuid), true, false},
  };
  ModelBuilder b = builder();
  b.add("ACLineSegment", "_x");
  const model::ModelIndex m = b.take();
  // The object supplies the class name for the finding. The ID under test is passed separately, so
  // the expected focus is c.id and not "_x".
  const model::CimObject& o = *m.find_object("_x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::optional<Finding> g4 = check_uuid_syntax(c.id, o);
    const std::optional<Finding> g5 = check_id_form(c.id, o);
    EXPECT_EQ(g4.has_value(), c.genc4);
    EXPECT_EQ(g5.has_value(), c.genc5);
    // The guard keeps the optional from being dereferenced when no finding is expected; the
    // presence check above has already covered that case.
    if (g4) {
      EXPECT_EQ(*g4, (FindingTexts{c.id, "all600:All-GENC4", "ACLineSegment", "rdf:ID",
                              "Invalid syntax of ID (rdf:ID or rdf:about). UUID expected.", "sh:Info",
                              "C:600:ALL:NA:GENC4", ""}));
    }
    if (g5) {
      EXPECT_EQ(*g5, (FindingTexts{c.id, "all600:All-GENC5", "ACLineSegment", "rdf:ID",
                              "The ID string is more than 60 characters or the string does not begin with underscore.",
                              "sh:Violation", "C:600:ALL:NA:GENC5", ""}));
    }
  }
}

TEST(CommonIdentifiers, MridIsLastLiteralUntrimmedAndNonEmpty) {
  ModelBuilder b = builder();
  // With several literals the last one counts, and its surrounding spaces are part of the value.
  b.add("ACLineSegment", "_a", {{"IdentifiedObject.mRID", {lit("one"), lit(" two ")}}});
  // A reference is not a literal, so this property gives no mRID, just as if it were absent.
  b.add("ACLineSegment", "_b", {{"IdentifiedObject.mRID", {ref("x")}}});
  b.add("ACLineSegment", "_c");
  const model::ModelIndex m = b.take();
  EXPECT_EQ(object_mrid(*m.find_object("_a")), std::optional<std::string_view>(" two "));
  EXPECT_EQ(object_mrid(*m.find_object("_b")), std::nullopt);
  EXPECT_EQ(object_mrid(*m.find_object("_c")), std::nullopt);
}

// Objects sharing an mRID form a group in which the smallest ID is spared and the others are
// reported. For "m" the group is _b, _k and _z, so _k and _z are reported. The findings are then
// ordered by ID across groups, which puts _two between them.
TEST(CommonIdentifiers, Genc1ReportsAllButSmallestIdSortedByteForByte) {
  ModelBuilder b = builder();
  b.add("FullModel", "h", {{"Model.created", {lit("2020Z")}}, {"Model.modelingAuthoritySet", {lit("a")}}});
  b.add("ACLineSegment", "_z", {{"IdentifiedObject.mRID", {lit("m")}}});
  b.add("Terminal", "_b", {{"IdentifiedObject.mRID", {lit("m")}}});
  b.add("ACLineSegment", "_k", {{"IdentifiedObject.mRID", {lit("m")}}});
  b.add("ACLineSegment", "_M", {{"IdentifiedObject.mRID", {lit("M")}}});  // differs in case only
  // Only the last literal "n" takes part in the comparison, so this object collides with _n. Since
  // "_n" sorts before "_two", _two is the one reported.
  b.add("ACLineSegment", "_two", {{"IdentifiedObject.mRID", {lit("other"), lit("n")}}});
  b.add("ACLineSegment", "_n", {{"IdentifiedObject.mRID", {lit("n")}}});
  const model::ModelIndex m = b.take();
  const Findings genc1 = of_rule(check_common_rules(m), "all600:All-GENC1");
  ASSERT_EQ(genc1.size(), 3u);
  EXPECT_EQ(genc1[0], (FindingTexts{"_k", "all600:All-GENC1", "ACLineSegment", "IdentifiedObject.mRID",
                               "Not a unique identifier.", "sh:Violation", "C:600:ALL:NA:GENC1", ""}));
  EXPECT_EQ(genc1[1].focus, "_two");
  EXPECT_EQ(genc1[2].focus, "_z");
}

// --- Float special values -----------------------------------------------------------

TEST(CommonFloats, SpecialTextsInDoubleOtherAndUndefinedAttributes) {
  struct Case {
    std::string text;
    bool special;
  };
  // Names match without regard to case, with an optional sign and surrounding blanks, but must be
  // complete: "Infinit" and "NaNa" do not count. Numbers count when they overflow a double, whose
  // maximum is about 1.8e308. A 1 with 309 zeros is 1e309 and overflows, while 300 nines stay
  // below 1e300 and fit.
  const Case cases[] = {
      {"INF", true},      {"-inf", true},       {"+Infinity", true},    {"NaN", true},     {"nan", true},
      {"1e400", true},    {"-1E+999", true},    {" INF ", true},        {"1e308", false},  {"1.5", false},
      {"1" + std::string(309, '0'), true},      {"9" + std::string(299, '9'), false},
      {"Infinit", false}, {"NaNa", false},      {"in f", false},        {"", false},       {"-", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ModelBuilder b = builder();
    // The same text goes into three attributes here and an integer one below. Exactly one finding
    // is expected, for ACLineSegment.r, which shows that the declared type and the object's class
    // decide whether a value is checked.
    b.add("ACLineSegment", "_l",
          {{"ACLineSegment.r", {lit(c.text)}},     // double, own
           {"IdentifiedObject.name", {lit(c.text)}},  // string
           {"Terminal.sequence", {lit(c.text)}}});    // not of this class
    b.add("Terminal", "_t", {{"ACDCTerminal.sequenceNumber", {lit(c.text)}}});  // integer
    const model::ModelIndex m = b.take();
    EXPECT_EQ(has_special_float_literal(*m.find_object("_l")), c.special);
    const Findings floats = of_rule(check_common_rules(m), "all600:Float-specialValues");
    if (c.special) {
      ASSERT_EQ(floats.size(), 1u);
      EXPECT_EQ(floats[0], (FindingTexts{"_l", "all600:Float-specialValues", "ACLineSegment", "ACLineSegment.r",
                                    "INF or NaN used in an attribute defined as float.", "sh:Violation",
                                    "C:301:ALL:Float:specialValues", ""}));
    } else {
      EXPECT_TRUE(floats.empty());
    }
  }
}

TEST(CommonFloats, ListWithOneSpecialValueAndOrderByName) {
  ModelBuilder b = builder();
  // One special value among several is enough to report the attribute, and it is reported once.
  // Properties are added out of name order on purpose: x, length, bch must come back as bch, x,
  // length, with the inherited Conductor.length last.
  b.add("ACLineSegment", "_l",
        {{"ACLineSegment.x", {lit("1"), lit("NaN")}, true},
         {"Conductor.length", {lit("inf")}},  // inherited
         {"ACLineSegment.bch", {lit("-INF")}},
         {"ACLineSegment.r", {lit("2")}}});
  const model::ModelIndex m = b.take();
  const Findings f = check_float_attributes("_l", *m.find_object("_l"));
  EXPECT_EQ(lines(f), (std::vector<std::string>{"all600:Float-specialValues _l ACLineSegment.bch",
                                                "all600:Float-specialValues _l ACLineSegment.x",
                                                "all600:Float-specialValues _l Conductor.length"}));
}

// --- Headers --------------------------------------------------------------------------

TEST(CommonHeaders, DatesAuthoritySetsAndOrder) {
  ModelBuilder b = builder();
  // Three failures in one header: a time without a zone, a numeric offset in place of Z, and an
  // authority set holding only blanks.
  b.add("FullModel", "f1",
        {{"Model.created", {lit("2020-01-01T00:00:00")}},
         {"Model.scenarioTime", {lit("2020-01-01T00:00:00+01:00")}},
         {"Model.modelingAuthoritySet", {lit("  ")}}});
  // A lower-case z is not accepted. The missing scenarioTime causes no finding, but the missing
  // authority set does.
  b.add("DifferenceModel", "d1", {{"Model.created", {lit("2020-01-01T00:00:00z")}}});
  // No finding is expected for f2: its first created value lacks the Z, but the second is valid.
  b.add("FullModel", "f2",
        {{"Model.created", {lit("2020-01-01T00:00"), lit("2020-01-01T00:00:00Z")}},
         {"Model.scenarioTime", {lit("2020-01-01T00:00:00Z")}},
         {"Model.modelingAuthoritySet", {lit("http://x")}}});
  // Two bad dates still give a single finding, and an authority set given as a reference counts as
  // empty.
  b.add("FullModel", "f3", {{"Model.created", {lit("x"), lit("y")}}, {"Model.modelingAuthoritySet", {ref("r")}}});
  const model::ModelIndex m = b.take();
  const Findings f = check_header_rules(m);
  // Date findings for all headers come before the authority set findings. Within each part
  // FullModel headers precede DifferenceModel ones, so d1 comes last although it was added second.
  EXPECT_EQ(lines(f), (std::vector<std::string>{
                          "all600:Model.created-HGEN4 f1 Model.created",
                          "all600:Model.scenarioTime-HGEN4 f1 Model.scenarioTime",
                          "all600:Model.created-HGEN4 f3 Model.created",
                          "all600:Model.created-HGEN4 d1 Model.created",
                          "all600:Model.modelingAuthoritySet-marp10-12 f1 Model.modelingAuthoritySet",
                          "all600:Model.modelingAuthoritySet-marp10-12 f3 Model.modelingAuthoritySet",
                          "all600:Model.modelingAuthoritySet-marp10-12 d1 Model.modelingAuthoritySet",
                      }));
  EXPECT_EQ(f[0], (FindingTexts{"f1", "all600:Model.created-HGEN4", "FullModel", "Model.created",
                           "File header Model.created is not a valid UTC date time (missing 'Z').", "sh:Violation",
                           "C:600:ALL:Model.created:HGEN4", ""}));
  EXPECT_EQ(f[1].message, "File header Model.scenarioTime is not a valid UTC date time (missing 'Z').");
  EXPECT_EQ(f[1].rule_name(), "C:600:ALL:Model.scenarioTime:HGEN4");
  EXPECT_EQ(f[3].focus_class, "DifferenceModel");
  EXPECT_EQ(f[4], (FindingTexts{"f1", "all600:Model.modelingAuthoritySet-marp10-12", "FullModel",
                           "Model.modelingAuthoritySet", "The modelingAuthoritySet property is defined as empty.",
                           "sh:Violation", "C:600:ALL:Model.modelingAuthoritySet:marp10-12", ""}));
}

// A model without a header gets one finding with the focus "global", because there is no object to
// attach it to.
TEST(CommonHeaders, MissingHeader) {
  const FindingTexts hgen2{"global", "all600:All-HGEN2", "FullModel", "^rdf:type", "File header is missing.",
                      "sh:Violation", "C:600:ALL:NA:HGEN2", ""};
  {
    const model::ModelIndex empty;
    EXPECT_EQ(texts_of(check_common_rules(empty)), std::vector<FindingTexts>{hgen2});
  }
  {
    ModelBuilder b = builder();
    // The ID is well formed so that no identifier finding joins the expected one.
    b.add("ACLineSegment", "_" + std::string(uuid));
    EXPECT_EQ(texts_of(check_common_rules(b.take())), std::vector<FindingTexts>{hgen2});
  }
  {
    ModelBuilder b = builder();
    b.add("DifferenceModel", "_" + std::string(uuid));
    // A DifferenceModel alone counts as a header. The filter is needed because this one lacks an
    // authority set, which is reported under another rule.
    EXPECT_TRUE(of_rule(check_common_rules(b.take()), "all600:All-HGEN2").empty());
  }
}

// --- The family -------------------------------------------------------------------------

TEST(CommonFamily, OrderPerObjectThenGenc1ThenHeaders) {
  ModelBuilder b = builder();
  // Added before "a" so that the per-object findings can be seen to follow insertion order, while
  // the duplicate mRID rule still spares "a" as the smaller ID.
  b.add("ACLineSegment", "b", {{"IdentifiedObject.mRID", {lit("m")}}, {"ACLineSegment.r", {lit("NaN")}}});
  b.add("ACLineSegment", "a", {{"IdentifiedObject.mRID", {lit("m")}}});
  b.add("FullModel", "_" + std::string(uuid), {{"Model.created", {lit("2020")}}});
  const model::ModelIndex m = b.take();
  EXPECT_EQ(lines(check_common_rules(m)),
            (std::vector<std::string>{
                "all600:All-GENC4 b rdf:ID",
                "all600:All-GENC5 b rdf:ID",
                "all600:Float-specialValues b ACLineSegment.r",
                "all600:All-GENC4 a rdf:ID",
                "all600:All-GENC5 a rdf:ID",
                "all600:All-GENC1 b IdentifiedObject.mRID",
                "all600:Model.created-HGEN4 _" + std::string(uuid) + " Model.created",
                "all600:Model.modelingAuthoritySet-marp10-12 _" + std::string(uuid) + " Model.modelingAuthoritySet",
            }));
}

model::ModelIndex generated_model(std::size_t n) {
  ModelBuilder b = builder();
  for (std::size_t i = 0; i < n; ++i) {
    // 7919 and 100003 share no factor, so the numbers are distinct for n up to 100003 while their
    // order is scattered. Each seventh ID starts with "x" and thus lacks the underscore.
    const std::string id = (i % 7 == 0 ? "x" : "_") + std::to_string(i * 7919 % 100003);
    std::vector<Prop> props;
    // Multiples of 997 all get "m5", which the object with i = 5 also has; the other mRIDs are
    // unique.
    const std::string mrid = "m" + std::to_string(i % 997 == 0 ? 5 : i);
    props.push_back({"IdentifiedObject.mRID", {lit(mrid)}});
    if (i % 131 == 0) props.push_back({"ACLineSegment.r", {lit("INF")}});
    b.add("ACLineSegment", id, props);
  }
  return b.take();
}

TEST(CommonFamily, SameFindingsForAnyWorkerCount) {
  const model::ModelIndex m = generated_model(20500);
  // Makes sure the model is large enough for several workers where the machine has several cores;
  // otherwise the comparisons below would prove little.
  ASSERT_GE(worker_count(m.object_count()), util::core_count() < 8 ? util::core_count() : 8);
  const Findings one = check_common_rules(m, 1);
  // Below 20500 there are 21 multiples of 997, counting 0. With i = 5 that makes 22 objects
  // sharing "m5", and all but the smallest ID are reported.
  EXPECT_EQ(of_rule(one, "all600:All-GENC1").size(), 21u);
  // Multiples of 131 from 0 to 156 * 131 = 20436 give 157 objects with INF.
  EXPECT_EQ(of_rule(one, "all600:Float-specialValues").size(), 157u);
  EXPECT_EQ(check_common_rules(m), one);
  EXPECT_EQ(check_common_rules(m, 8), one);
  // Three workers do not divide 20500 objects evenly, so the result must not depend on equal
  // shares.
  EXPECT_EQ(check_common_rules(m, 3), one);

  // At 19999 objects the work stays on one worker, which covers the serial side of the size
  // threshold.
  const model::ModelIndex small = generated_model(19999);
  EXPECT_EQ(worker_count(small.object_count()), 1u);
  EXPECT_EQ(check_common_rules(small), check_common_rules(small, 1));
}

}  // namespace
}  // namespace wren::validation
