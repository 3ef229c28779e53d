/*
 * Checks network code rules on models of a few objects: limits needing an assessed element,
 * exclusive dependencies, time point attributes and references to nothing. The classes come from a
 * small table in this code, from which registry() builds the type registry used both to build each
 * model and to run the rules. The tests compare the complete result of check_nc_rules without
 * filtering by rule. A model must therefore break no rule besides the one it is meant to show, or
 * the expected count no longer holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/type_registry.h"
#include "model/vocabulary.h"
#include "model_builder.h"
#include "validation/rules/families.h"
#include "validation/rules/network_code/nc.h"
#include "validation/rules/rule_helpers.h"
#include "finding_texts.h"

namespace wren::validation {
namespace {

using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;

constexpr std::string_view ncn = "http://example.org/nc#";
constexpr std::string_view profiles[] = {"AE"};

// Sorted by name.
constexpr model::ClassDef nc[] = {
    {std::nullopt, ncn, "AssessedElement", "nc:AssessedElement", {}, profiles, "", true},
    {std::nullopt, ncn, "BaseCaseCurrentLimit", "nc:BaseCaseCurrentLimit", {}, profiles, "", true},
    {std::nullopt, ncn, "OutageDependency", "nc:OutageDependency", {}, profiles, "", true},
    {std::nullopt, ncn, "PowerBidDependency", "nc:PowerBidDependency", {}, profiles, "", true},
    {std::nullopt, ncn, "PowerBidScheduleTimePoint", "nc:PowerBidScheduleTimePoint", {}, profiles, "", true},
    {std::nullopt, ncn, "ThermalGeneratingUnitDependency", "nc:ThermalGeneratingUnitDependency", {}, profiles, "",
     true},
};

const model::TypeRegistry& registry() {
  // Built at the first call and then kept for the whole run, so all tests share one registry and
  // the returned reference stays valid.
  static const model::TypeRegistry r = model::build_type_registry(model::Vocabulary{}, model::Vocabulary{nc, {}, {}, {}});
  return r;
}

TEST(NcAssessedElements, BaseCaseLimits) {
  // expected tells whether a finding is expected, not whether the limit is in order.
  struct Case {
    const char* name;
    std::vector<const char*> in_base_case;  // one assessed element per value; "-" for no property
    bool expected;
  };
  // Only the text "true" counts, with blanks around it ignored; "True" and "1" leave the limit
  // reported. One matching assessed element is enough, so "false" followed by "true" gives no
  // finding.
  const Case cases[] = {
      {"no assessed element", {}, true},
      {"true with blanks", {" true "}, false},
      {"True", {"True"}, true},
      {"1", {"1"}, true},
      {"false and true", {"false", "true"}, false},
      {"without inBaseCase", {"-"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b(registry());
    b.add("nc:BaseCaseCurrentLimit", "lim");
    int n = 0;
    for (const char* v : c.in_base_case) {
      const std::string id = "ae" + std::to_string(n++);
      std::vector<Prop> props = {{"AssessedElement.OperationalLimit", {ref("lim")}}};
      // "-" stands for an absent property. The view is needed to compare the text instead of the
      // pointer.
      if (std::string_view(v) != "-") props.push_back({"AssessedElement.inBaseCase", {lit(v)}});
      b.add("nc:AssessedElement", id, props);
    }
    // Every rule of the family runs and nothing is filtered out, so the list has to be empty or
    // hold just this one finding.
    const Findings all = check_nc_rules(b.take(), registry());
    if (!c.expected) {
      EXPECT_TRUE(all.empty());
      continue;
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], (FindingTexts{"lim", "aec:OperationalLimit.AssessedElement-required", "nc:BaseCaseCurrentLimit",
                               "rdf:type",
                               "BaseCaseCurrentLimit is not associated with an AssessedElement with "
                               "AssessedElement.inBaseCase set to true.",
                               "sh:Violation", "C:NC:AE:OperationalLimit.AssessedElement:required", ""}));
  }
}

TEST(NcAssessedElements, ExclusiveDependencies) {
  const std::string message =
      "Some of the following attributes are defined: PeerTemporalDependency.overlap, "
      "PeerTemporalDependency.startToStartLag, PeerTemporalDependency.finishToStartLag, "
      "PeerTemporalDependency.finishToFinishLag when PeerTemporalDependency.constraintKind is set to "
      "DependencyConstraintKind.exclusive.";
  // The three classes share one condition and one message, and differ in the shape and rule name
  // that are reported.
  struct Row {
    const char* cls;
    const char* shape;
    const char* rule;
  };
  const Row rows[] = {
      {"nc:OutageDependency", "asc:PeerTemporalDependency.constraintKind-exclusive",
       "C:NC:AS:PeerTemporalDependency.constraintKind:exclusive"},
      {"nc:ThermalGeneratingUnitDependency", "erc:PeerTemporalDependency.constraintKind-exclusive",
       "C:NC:ER:PeerTemporalDependency.constraintKind:exclusive"},
      {"nc:PowerBidDependency", "sisc:PeerTemporalDependency.constraintKind-exclusive",
       "C:NC:SIS:PeerTemporalDependency.constraintKind:exclusive"},
  };
  ModelBuilder b(registry());
  // Added in reverse row order: the findings still come row by row.
  for (int i = 2; i >= 0; --i) {
    // The index in the id ties an object to its row, so d0 objects belong to the first row even
    // though they are added last.
    const std::string base = "d" + std::to_string(i);
    b.add(rows[i].cls, base + "_lag",
          {{"PeerTemporalDependency.constraintKind", {ref("DependencyConstraintKind.exclusive")}},
           {"PeerTemporalDependency.finishToStartLag", {lit("PT1H")}}});
    // A lag attribute is allowed when the kind is not exclusive, so this object must stay silent.
    b.add(rows[i].cls, base + "_other",
          {{"PeerTemporalDependency.constraintKind", {ref("DependencyConstraintKind.inclusive")}},
           {"PeerTemporalDependency.overlap", {lit("PT1H")}}});
    // An exclusive kind without any of the four attributes is in order as well.
    b.add(rows[i].cls, base + "_nolag",
          {{"PeerTemporalDependency.constraintKind", {ref("DependencyConstraintKind.exclusive")}}});
    // Here the kind has the right text but is stored as a literal, not a reference, and must not
    // be taken as exclusive.
    b.add(rows[i].cls, base + "_literal",
          {{"PeerTemporalDependency.constraintKind", {lit("DependencyConstraintKind.exclusive")}},
           {"PeerTemporalDependency.overlap", {lit("PT1H")}}});
  }
  const Findings all = check_nc_rules(b.take(), registry());
  ASSERT_EQ(all.size(), 3u);
  // The same index reads findings and rows: all[0] must be d0_lag, although d2_lag was added
  // first. Of the four objects per row, the one ending in _lag is the one reported.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].cls);
    EXPECT_EQ(all[i], (FindingTexts{"d" + std::to_string(i) + "_lag", rows[i].shape, rows[i].cls, "rdf:type", message,
                               "sh:Violation", rows[i].rule, ""}));
  }
}

TEST(NcAssessedElements, PowerBidTimePoints) {
  struct Case {
    const char* name;
    std::vector<const char*> props;
    bool expected;
  };
  // The attributes fall into three groups: activationCost, shutdownCost, and the five that include
  // p and price. Attributes from two groups give a finding, as with shutdownCost and
  // stepIncrementP. Two from the same group, such as p and reservePrice, do not, and neither does
  // having none.
  const Case cases[] = {
      {"activationCost and price", {"activationCost", "price"}, true},
      {"activationCost and shutdownCost", {"activationCost", "shutdownCost"}, true},
      {"shutdownCost alone", {"shutdownCost"}, false},
      {"p and reservePrice", {"p", "reservePrice"}, false},
      {"nothing", {}, false},
      {"shutdownCost and stepIncrementP", {"shutdownCost", "stepIncrementP"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names;
    // All names are completed before any property is made from them, so the strings neither move
    // nor go away while props is in use.
    for (const char* p : c.props) names.push_back(std::string("PowerBidScheduleTimePoint.") + p);
    std::vector<Prop> props;
    // The value is "1" throughout; the cases differ only in which attributes are present.
    for (const std::string& n : names) props.push_back({n, {lit("1")}});
    ModelBuilder b(registry());
    b.add("nc:PowerBidScheduleTimePoint", "tp", props);
    const Findings all = check_nc_rules(b.take(), registry());
    if (!c.expected) {
      EXPECT_TRUE(all.empty());
      continue;
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], (FindingTexts{"tp", "sisc:PowerBidScheduleTimePoint-attributes", "nc:PowerBidScheduleTimePoint",
                               "rdf:type",
                               "PowerBidScheduleTimePoint does not have one of the following combinations of "
                               "optional attributes: 1) activationCost, 2) shutdownCost or 3) any of the following "
                               "p, minimumActivationP, price, reservePrice, stepIncrementP.",
                               "sh:Violation", "C:NC:SIS:PowerBidScheduleTimePoint:attributes", ""}));
  }
}

}  // namespace
}  // namespace wren::validation

namespace wren::validation {
namespace {

// Two of the references are expected to dangle. "_a" and "_1234" name objects in the model, a lone
// "_" and the kind value are not candidates, and "_nothing" is a literal. The exclusive kind has
// no lag attribute beside it, so that rule adds no finding.
TEST(NcDanglingReferences, CandidatesThatNameNoObject) {
  ModelBuilder b(registry());
  b.add("nc:OutageDependency", "_z",
        {{"PeerTemporalDependency.constraintKind", {testing::ref("DependencyConstraintKind.exclusive")}},
         {"B.ref", {testing::ref("_missing")}},
         {"A.ref", {testing::ref("urn:uuid:1234"), testing::ref("_a"), testing::ref("_")}}});
  b.add("nc:AssessedElement", "_a", {{"X.ref", {testing::ref("_1234")}}, {"Y.lit", {testing::lit("_nothing")}}});
  // An object "_1234" exists, yet "urn:uuid:1234" is still reported: the two spellings are not
  // taken for the same id.
  b.add("nc:AssessedElement", "_1234");
  const Findings all = check_nc_rules(b.take(), registry());
  ASSERT_EQ(all.size(), 2u);
  // The A.ref finding comes before the B.ref one although B.ref was given first to the builder.
  EXPECT_EQ(all[0], (FindingTexts{"_z", "com:All-DanglingReferences", "nc:OutageDependency", "A.ref",
                             "Dangling reference to 'urn:uuid:1234'.", "sh:Violation", "C:600:ALL:NA:FBOD4", ""}));
  EXPECT_EQ(all[1].message, "Dangling reference to '_missing'.");
  EXPECT_EQ(all[1].path, "B.ref");
  EXPECT_TRUE(is_candidate_reference("_x"));
  // A prefix with nothing after it is not a reference to look up, so the lone underscore is turned
  // down.
  EXPECT_FALSE(is_candidate_reference("_"));
  EXPECT_FALSE(is_candidate_reference("urn:uuid"));
  EXPECT_FALSE(is_candidate_reference("Kind.value"));
}

}  // namespace
}  // namespace wren::validation
