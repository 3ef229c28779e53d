/*
 * Runs the network code rules and their helpers over small in-memory models and compares the
 * findings with exact expected values. A test fills a ModelBuilder made on the shared type
 * registry, calls take() to turn it into a model index, and passes that index to check_nc_rules,
 * check_nc_dataset_rules or a lower-level helper. Most expectations first narrow the findings to
 * one shape with of_rule, since a model built for one rule may also break others; where the
 * unfiltered list is counted, the test also proves that no other rule fired. Expected lists are
 * ordered, so a change in visiting order fails them too.
 */
#include "validation/rules/network_code/nc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/type_registry.h"
#include "model/vocabulary.h"
#include "rule_test_support.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::foci_in_order;
using testing::lit;
using testing::ModelBuilder;
using testing::of_rule;
using testing::Prop;
using testing::ref;

// Two namespaces are needed because HydroPowerPlant exists in both tables: under the plain key
// HydroPowerPlant in the first and under nc:HydroPowerPlant in the second. The hydro plant tests
// use both keys.
constexpr std::string_view cim = "http://example.org/CIM#";
constexpr std::string_view ncn = "http://example.org/nc#";
constexpr std::string_view profiles[] = {"ER"};

// Sorted by name; superclass indexes point into the list.
constexpr model::ClassDef cgmes[] = {
    {std::nullopt, cim, "HydroPowerPlant", "HydroPowerPlant", {}, profiles, "", true},
};
// The first field of an entry is the zero-based position of its superclass in this array. Position
// 4 is CommonResponsibilityPoint and 13 is PointOfCommonCoupling, so GridConnectionPoint at 9
// climbs to 13 and from there to 4. A class inserted ahead of either parent shifts these
// positions, and the numbers must then move with it.
constexpr model::ClassDef nc[] = {
    {std::nullopt, ncn, "BiddingZoneBorder", "nc:BiddingZoneBorder", {}, profiles, "", true},
    {4u, ncn, "BoundaryPoint", "nc:BoundaryPoint", {}, profiles, "", true},
    {std::nullopt, ncn, "BoundaryPointBorder", "nc:BoundaryPointBorder", {}, profiles, "", true},
    {std::nullopt, ncn, "BoundaryPointBorderLink", "nc:BoundaryPointBorderLink", {}, profiles, "", true},
    {std::nullopt, ncn, "CommonResponsibilityPoint", "nc:CommonResponsibilityPoint", {}, profiles, "", false},
    {std::nullopt, ncn, "CrossZonalLine", "nc:CrossZonalLine", {}, profiles, "", true},
    {std::nullopt, ncn, "Dataset", "nc:Dataset", {}, profiles, "", true},
    {std::nullopt, ncn, "DifferenceSet", "nc:DifferenceSet", {}, profiles, "", true},
    {13u, ncn, "EnergyExchangePoint", "nc:EnergyExchangePoint", {}, profiles, "", true},
    {13u, ncn, "GridConnectionPoint", "nc:GridConnectionPoint", {}, profiles, "", true},
    {std::nullopt, ncn, "HydroGeneratingUnit", "nc:HydroGeneratingUnit", {}, profiles, "", true},
    {std::nullopt, ncn, "HydroPowerPlant", "nc:HydroPowerPlant", {}, profiles, "", true},
    {std::nullopt, ncn, "HydroPump", "nc:HydroPump", {}, profiles, "", true},
    {4u, ncn, "PointOfCommonCoupling", "nc:PointOfCommonCoupling", {}, profiles, "", false},
    {std::nullopt, ncn, "SynchronousMachine", "nc:SynchronousMachine", {}, profiles, "", true},
};

// Builds the registry on the first call and returns the same object afterwards, so a reference to
// it stays valid across tests and outlives the models built on it.
const model::TypeRegistry& registry() {
  static const model::TypeRegistry r =
      model::build_type_registry(model::Vocabulary{cgmes, {}, {}, {}}, model::Vocabulary{nc, {}, {}, {}});
  return r;
}

// Gives an empty model on each call, so ids such as p1 or plant can be reused between tests and
// table cases without meeting objects from an earlier one.
ModelBuilder builder() { return ModelBuilder(registry()); }

using Ids = std::vector<std::string>;

// --- Frame ---------------------------------------------------------------------

TEST(NcFrame, ObjectsOfClasses) {
  // The grid connection point is added before the boundary points, so a result in plain insertion
  // order would start with g1 and fail the second expectation below.
  ModelBuilder b = builder();
  b.add("nc:GridConnectionPoint", "g1");
  b.add("nc:BoundaryPoint", "p1");
  b.add("nc:BoundaryPoint", "p2");
  b.list_again("p1");
  const model::ModelIndex m = b.take();
  const auto ids = [&](std::vector<std::string_view> keys) {
    Ids out;
    for (const NcObject& o : objects_of_classes(m, registry(), keys)) {
      // An entry carries both the listed id and a pointer to the object it resolves to; the two
      // must agree for repeated entries as well.
      EXPECT_EQ(o.object->id, o.id);
      out.emplace_back(o.id);
    }
    return out;
  };
  // Within one class the ids follow the order of listing and repeats are kept, hence p1, p2 and
  // then p1 again.
  EXPECT_EQ(ids({"nc:BoundaryPoint"}), (Ids{"p1", "p2", "p1"}));
  // The abstract root has no objects of its own, so the call expands it to its subclasses.
  // BoundaryPoint is a direct child, while GridConnectionPoint is reached through
  // PointOfCommonCoupling, which shows that the expansion goes down more than one level.
  EXPECT_EQ(ids({"nc:CommonResponsibilityPoint"}), (Ids{"p1", "p2", "p1", "g1"}));
  // A key that the registry doesn't know contributes nothing and doesn't stop the others. The
  // order of the requested keys decides the order of the groups, so g1 now comes before the
  // boundary points.
  EXPECT_EQ(ids({"nc:Unknown", "nc:GridConnectionPoint", "nc:BoundaryPoint"}), (Ids{"g1", "p1", "p2", "p1"}));
}

// An abstract class listed beside its own subclasses reaches each type key
// once, at its first position; ids listed twice under one key still come twice.
TEST(NcFrame, ObjectsOfClassesVisitsEachTypeKeyOnce) {
  ModelBuilder b = builder();
  b.add("nc:GridConnectionPoint", "g1");
  b.add("nc:EnergyExchangePoint", "e1");
  b.add("nc:BoundaryPoint", "p1");
  b.list_again("p1");
  const model::ModelIndex m = b.take();
  const auto ids = [&](std::vector<std::string_view> keys) {
    Ids out;
    for (const NcObject& o : objects_of_classes(m, registry(), keys)) out.emplace_back(o.id);
    return out;
  };
  // The abstract key at the front already yields EnergyExchangePoint and GridConnectionPoint,
  // giving e1 and g1. The same two classes named later in the list add nothing, and p1 comes twice
  // only because it was listed twice.
  EXPECT_EQ(ids({"nc:PointOfCommonCoupling", "nc:BoundaryPoint", "nc:GridConnectionPoint", "nc:EnergyExchangePoint"}),
            (Ids{"e1", "g1", "p1", "p1"}));
  // With the concrete class in front, g1 takes the first place, and the abstract class after it
  // adds just the subclass not yet visited, which gives e1.
  EXPECT_EQ(ids({"nc:GridConnectionPoint", "nc:PointOfCommonCoupling"}), (Ids{"g1", "e1"}));
  // Naming a key twice doesn't double its objects: the two entries are the two listings of p1,
  // where a second visit would give four.
  EXPECT_EQ(ids({"nc:BoundaryPoint", "nc:BoundaryPoint"}), (Ids{"p1", "p1"}));
  EXPECT_EQ(ids({"nc:CommonResponsibilityPoint", "nc:PointOfCommonCoupling"}), (Ids{"p1", "p1", "e1", "g1"}));
}

// One violating grid connection point gives one finding, although the rule's
// class list names both the abstract point of common coupling and the point.
TEST(NcEquipmentReliability, CommonResponsibilityPointReportedOnce) {
  ModelBuilder b = builder();
  // This point has both kinds of node and e has neither, and both states break the rule. The
  // object ok has exactly one node and must stay out of the result.
  b.add("nc:GridConnectionPoint", "g", {{"CommonResponsibilityPoint.DCNode", {ref("d")}},
                                        {"CommonResponsibilityPoint.ConnectivityNode", {ref("n")}}});
  b.add("nc:EnergyExchangePoint", "e");
  b.add("nc:EnergyExchangePoint", "ok", {{"CommonResponsibilityPoint.DCNode", {ref("d")}}});
  const Findings found = of_rule(check_nc_rules(b.take(), registry()), "erc:CommonResponsibilityPoint-requiredAssociation");
  // The order follows the classes and not the insertion: EnergyExchangePoint is visited before
  // GridConnectionPoint, so e precedes g although g was added first.
  EXPECT_EQ(foci_in_order(found), (Ids{"e", "g"}));
}

TEST(NcFrame, Referrers) {
  ModelBuilder b = builder();
  b.add("nc:BoundaryPoint", "p");
  // The same target is given twice in one property. The index keeps one entry per reference and
  // not per referring object, so l1 is expected twice below.
  b.add("nc:BoundaryPointBorderLink", "l1", {{"BoundaryPointBorderLink.BoundaryPoint", {ref("p"), ref("p")}}});
  b.add("nc:BoundaryPointBorderLink", "l2", {{"BoundaryPointBorderLink.BoundaryPoint", {ref("p")}},
                                             {"BoundaryPointBorderLink.BoundaryPointBorder", {ref("p")}}});
  const model::ModelIndex m = b.take();
  const ReferrerIndex index = build_referrer_index(m);
  Ids got;
  for (const NcObject& o : referrers(index, "BoundaryPointBorderLink.BoundaryPoint", "p")) got.emplace_back(o.id);
  EXPECT_EQ(got, (Ids{"l1", "l1", "l2"}));
  // Empty although l2 points to p through this very property. A reference in the model is
  // therefore no guarantee of an entry in the index, and a rule that wants to look up a further
  // property must first check that the index covers it.
  EXPECT_TRUE(referrers(index, "BoundaryPointBorderLink.BoundaryPointBorder", "p").empty());
  // The id must match exactly as it is stored; a leading hash is not stripped before the lookup.
  EXPECT_TRUE(referrers(index, "BoundaryPointBorderLink.BoundaryPoint", "#p").empty());
}

TEST(NcFrame, FindingShape) {
  // The fields are shape, rule name, path, message and severity. The message reads "unused"
  // because nc_finding receives its own text, and the expectation below shows that "msg" replaces
  // the one in the descriptor.
  const RuleDescriptor d{"s", "r", "p", "unused", "sh:Warning"};
  ModelBuilder b = builder();
  b.add("nc:Dataset", "x");
  const model::ModelIndex m = b.take();
  EXPECT_EQ(nc_finding("x", d, *m.find_object("x")->primary_class, "msg"),
            (FindingTexts{"x", "s", "nc:Dataset", "p", "msg", "sh:Warning", "r", ""}));
  // A model without objects gives no findings, even when its builder was not handed a registry.
  EXPECT_TRUE(check_nc_rules(ModelBuilder().take(), registry()).empty());
}

// --- Equipment reliability --------------------------------------------------------

TEST(NcEquipmentReliability, HydroPlantModes) {
  struct Case {
    const char* name;
    const char* mode_a;
    const char* mode_b;  // of the pump's machine
    bool twice;          // machine a reached through a second unit
    bool expected;
  };
  // The rule looks at the distinct operating modes among the machines of a plant. One mode is
  // consistent, two machines sharing M.generator are consistent, and M.generator beside
  // M.condenser is not. The last case makes sure that reaching one machine by two routes doesn't
  // count as two modes.
  const Case cases[] = {
      {"one mode", "M.generator", nullptr, false, false},
      {"same modes", "M.generator", "M.generator", false, false},
      {"two modes through a pump", "M.generator", "M.condenser", false, true},
      {"machine reached twice", "M.generator", nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    b.add("nc:HydroPowerPlant", "plant");
    // This plant has no units or pumps in any case and must stay without a finding, as the
    // expected count of at most one shows.
    b.add("HydroPowerPlant", "cgmes_plant");
    b.add("nc:HydroGeneratingUnit", "u1", {{"HydroGeneratingUnit.HydroPowerPlant", {ref("plant")}}});
    if (c.twice) b.add("nc:HydroGeneratingUnit", "u2", {{"HydroGeneratingUnit.HydroPowerPlant", {ref("plant")}}});
    // On this route the links run towards the plant: the machine names its generating unit and the
    // unit names the plant. In the case with twice set, the machine names both u1 and u2, which
    // belong to the same plant.
    std::vector<Prop> a = {{"RotatingMachine.GeneratingUnit", c.twice ? std::vector{ref("u1"), ref("u2")}
                                                                      : std::vector{ref("u1")}},
                           {"SynchronousMachine.operatingMode", {ref(c.mode_a)}}};
    b.add("nc:SynchronousMachine", "ma", a);
    if (c.mode_b != nullptr) {
      b.add("nc:SynchronousMachine", "mb", {{"SynchronousMachine.operatingMode", {ref(c.mode_b)}}});
      // The pump route runs the other way at its second step: the pump names both the plant and
      // the machine, and the machine holds no link back. A null mode_b leaves out the pump
      // together with its machine.
      b.add("nc:HydroPump", "pump",
            {{"HydroPump.HydroPowerPlant", {ref("plant")}}, {"HydroPump.RotatingMachine", {ref("mb")}}});
    }
    const Findings all = of_rule(check_nc_rules(b.take(), registry()), "erc:HydroPowerPlant-operatingMode");
    if (!c.expected) {
      EXPECT_TRUE(all.empty());
      continue;
    }
    // An assertion is used here because the next statement reads the first element, which would
    // not exist in an empty list.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], (FindingTexts{"plant", "erc:HydroPowerPlant-operatingMode", "nc:HydroPowerPlant", "rdf:type",
                               "The SynchronousMachine.operatingMode is not consistent for all SynchronousMachine "
                               "objects part of a HydroPowerPlant.",
                               "sh:Violation", "C:NC:ER:HydroPowerPlant:operatingMode", ""}));
  }
}

// The plant of the plain vocabulary is subject to the same rule. Its two pumps lead to machines in
// modes M.b and M.a, so one finding is expected, and its class text carries no nc: prefix. The
// unfiltered count also shows that the model breaks no other rule.
TEST(NcEquipmentReliability, CgmesPlantCounts) {
  ModelBuilder b = builder();
  b.add("HydroPowerPlant", "cp");
  b.add("nc:HydroPump", "p1", {{"HydroPump.HydroPowerPlant", {ref("cp")}}, {"HydroPump.RotatingMachine", {ref("m1")}}});
  b.add("nc:HydroPump", "p2", {{"HydroPump.HydroPowerPlant", {ref("cp")}}, {"HydroPump.RotatingMachine", {ref("m2")}}});
  b.add("nc:SynchronousMachine", "m1", {{"SynchronousMachine.operatingMode", {ref("M.b")}}});
  b.add("nc:SynchronousMachine", "m2", {{"SynchronousMachine.operatingMode", {ref("M.a")}}});
  const Findings all = check_nc_rules(b.take(), registry());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].focus_class, "HydroPowerPlant");
}

TEST(NcEquipmentReliability, BiddingZoneBorders) {
  struct Case {
    const char* name;
    std::vector<const char*> borders;
    bool expected;
  };
  // A finding needs two different borders with the same ordered pair of zones. A to B beside B to
  // A differs in direction, so it passes, while ab with ab2 repeats the pair and fails. Listing ab
  // twice is still one border, and a border from A to A is not a fault by itself.
  const Case cases[] = {
      {"A to B with B to A", {"ab", "ba"}, false},
      {"A to B twice", {"ab", "ab2"}, true},
      {"one border with equal zones", {"aa"}, false},
      {"a border that names no object", {"ab", "ghost"}, false},
      {"same border listed twice", {"ab", "ab"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    const auto border = [&](const char* id, const char* from, const char* to) {
      b.add("nc:BiddingZoneBorder", id,
            {{"BiddingZoneBorder.FromBiddingZone", {ref(from)}}, {"BiddingZoneBorder.ToBiddingZone", {ref(to)}}});
    };
    // All four borders exist in each case; what varies is which of them the line refers to. The id
    // ghost is deliberately not added, so that reference finds no object.
    border("ab", "A", "B");
    border("ab2", "A", "B");
    border("ba", "B", "A");
    border("aa", "A", "A");
    std::vector<testing::Value> values;
    for (const char* id : c.borders) values.push_back(ref(id));
    b.add("nc:CrossZonalLine", "line", {{"CrossZonalNetworkElement.BiddingZoneBorder", values}});
    const model::ModelIndex m = b.take();
    const Findings all = of_rule(check_nc_rules(m, registry()), "erc:CrossZonalNetworkElement.BiddingZoneBorder-usage");
    EXPECT_EQ(all.size(), c.expected ? 1u : 0u);
    using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
    // The helper returns the zones as from and to in that order, and an unknown id gives an empty
    // list rather than an error.
    EXPECT_EQ(bidding_zone_pairs(m, "ab"), (Pairs{{"A", "B"}}));
    EXPECT_TRUE(bidding_zone_pairs(m, "ghost").empty());
  }
}

// The points are chosen to separate three rules. A point needs either a direct border or a link
// but not both, it needs exactly one kind of node, and a link is justified only when the links of
// its point lead to more than one distinct border. For example, served has links to b1 and b2, so
// s1 and s2 pass, while both links of same lead to b1, so e1 and e2 are reported.
TEST(NcEquipmentReliability, BoundaryPointsAndLinks) {
  ModelBuilder b = builder();
  b.add("nc:BoundaryPoint", "both", {{"BoundaryPoint.BoundaryPointBorder", {ref("x")}}});
  b.add("nc:BoundaryPoint", "neither");
  b.add("nc:BoundaryPoint", "border_only",
        {{"BoundaryPoint.BoundaryPointBorder", {ref("x")}}, {"CommonResponsibilityPoint.ConnectivityNode", {ref("n")}}});
  // One link satisfies the association rule for this point, yet that link is itself reported by
  // the usage rule, because it doesn't give the point more than one border.
  b.add("nc:BoundaryPoint", "link_only", {{"CommonResponsibilityPoint.DCNode", {ref("n")}}});
  b.add("nc:BoundaryPoint", "served");
  b.add("nc:BoundaryPoint", "same");
  b.add("nc:BoundaryPointBorderLink", "l_both", {{"BoundaryPointBorderLink.BoundaryPoint", {ref("both")}}});
  b.add("nc:BoundaryPointBorderLink", "l_only", {{"BoundaryPointBorderLink.BoundaryPoint", {ref("link_only")}}});
  b.add("nc:BoundaryPointBorderLink", "s1", {{"BoundaryPointBorderLink.BoundaryPoint", {ref("served")}},
                                             {"BoundaryPointBorderLink.BoundaryPointBorder", {ref("b1")}}});
  b.add("nc:BoundaryPointBorderLink", "s2", {{"BoundaryPointBorderLink.BoundaryPoint", {ref("served")}},
                                             {"BoundaryPointBorderLink.BoundaryPointBorder", {ref("b2")}}});
  b.add("nc:BoundaryPointBorderLink", "e1", {{"BoundaryPointBorderLink.BoundaryPoint", {ref("same")}},
                                             {"BoundaryPointBorderLink.BoundaryPointBorder", {ref("b1")}}});
  b.add("nc:BoundaryPointBorderLink", "e2", {{"BoundaryPointBorderLink.BoundaryPoint", {ref("same")}},
                                             {"BoundaryPointBorderLink.BoundaryPointBorder", {ref("b1")}}});
  // The connectivity node is a literal here and not a reference. It still counts as present, so
  // the point has both kinds of node and is reported.
  b.add("nc:GridConnectionPoint", "g_both", {{"CommonResponsibilityPoint.DCNode", {ref("d")}},
                                             {"CommonResponsibilityPoint.ConnectivityNode", {lit("n")}}});
  b.add("nc:GridConnectionPoint", "g_one", {{"CommonResponsibilityPoint.DCNode", {ref("d")}}});
  const Findings all = check_nc_rules(b.take(), registry());
  EXPECT_EQ(foci_in_order(of_rule(all, "erc:BoundaryPoint-requiredAssociation")), (Ids{"both", "neither"}));
  const Findings assoc = of_rule(all, "erc:BoundaryPoint-requiredAssociation");
  EXPECT_EQ(assoc[0], (FindingTexts{"both", "erc:BoundaryPoint-requiredAssociation", "nc:BoundaryPoint", "rdf:type",
                               "BoundaryPoint is not associated with neither BoundaryPointBorder nor "
                               "BoundaryPointBorderLink.",
                               "sh:Violation", "C:NC:ER:BoundaryPoint:requiredAssociation", ""}));
  // The grid connection point leads although it was added last. The points served and same pass
  // the association rule through their links but have no node, so they appear here.
  EXPECT_EQ(foci_in_order(of_rule(all, "erc:CommonResponsibilityPoint-requiredAssociation")),
            (Ids{"g_both", "both", "neither", "served", "same"}));
  const Findings usage = of_rule(all, "erc:BoundaryPointBorderLink-usage");
  EXPECT_EQ(foci_in_order(usage), (Ids{"l_both", "l_only", "e1", "e2"}));
  EXPECT_EQ(usage[0].path, "BoundaryPointBorderLink.BoundaryPoint");
  EXPECT_EQ(usage[0].rule_name(), "C:NC:ER:BoundaryPointBorderLink:usage");
  EXPECT_EQ(usage[0].message,
            "BoundaryPointBorderLink is used for a BoundaryPoint that is not associated with more than one "
            "BoundaryPointBorder.");
  EXPECT_EQ(of_rule(all, "erc:CommonResponsibilityPoint-requiredAssociation")[0].message,
            "CommonResponsibilityPoint in not associated with neither DCNode nor ConnectivityNode or it is "
            "associated with both.");
}

TEST(NcEquipmentReliability, Naming) {
  struct Case {
    const char* name;
    std::vector<const char*> names;
    std::vector<const char*> one;
    std::vector<const char*> two;
    bool expected;
  };
  // The expected name is party one, a hyphen and party two, compared without trimming, so "X - Y"
  // fails against X and Y. When one party is absent there is nothing to compare and even the name
  // Q passes, but a missing name with both parties present is a finding. With parties X and Z, the
  // name X-Y fits X and Y but not Z and Y.
  const Case cases[] = {
      {"X-Y", {"X-Y"}, {"X"}, {"Y"}, false},
      {"blanks around the hyphen", {"X - Y"}, {"X"}, {"Y"}, true},
      {"no name", {}, {"X"}, {"Y"}, true},
      {"two party-one values", {"X-Y"}, {"X", "Z"}, {"Y"}, true},
      {"no party two", {"Q"}, {"X"}, {}, false},
      {"no party one", {"Q"}, {}, {"Y"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the same data for both classes; the party property names are parameters because the
    // two classes spell them differently.
    const auto props = [&](const char* one, const char* two) {
      std::vector<Prop> p;
      const auto add = [&](const char* n, const std::vector<const char*>& v) {
        // An empty list leaves the property out altogether, so the cases test a missing property
        // and not one present without values.
        if (v.empty()) return;
        Prop prop{n, {}, true};
        for (const char* t : v) prop.values.push_back(lit(t));
        p.push_back(prop);
      };
      add("IdentifiedObject.name", c.names);
      add(one, c.one);
      add(two, c.two);
      p.push_back({"IdentifiedObject.mRID", {lit("m")}});
      return p;
    };
    ModelBuilder b = builder();
    b.add("nc:BoundaryPoint", "bp", props("BoundaryPoint.partyOneResourceName", "BoundaryPoint.partyTwoResourceName"));
    b.add("nc:BoundaryPointBorder", "bb", props("BoundaryPointBorder.partyOneName", "BoundaryPointBorder.partyTwoName"));
    const Findings all = check_nc_rules(b.take(), registry());
    const Findings point = of_rule(all, "erc:BoundaryPoint-naming");
    const Findings border = of_rule(all, "erc:BoundaryPointBorder-naming");
    ASSERT_EQ(point.size(), c.expected ? 1u : 0u);
    ASSERT_EQ(border.size(), c.expected ? 1u : 0u);
    if (!c.expected) continue;
    EXPECT_EQ(point[0], (FindingTexts{"bp", "erc:BoundaryPoint-naming", "nc:BoundaryPoint", "IdentifiedObject.name",
                                 "BoundaryPoint name is not consistent with partyOneResourceName and "
                                 "partyTwoResourceName.",
                                 "sh:Violation", "C:NC:ER:BoundaryPoint:naming", ""}));
    EXPECT_EQ(border[0], (FindingTexts{"bb", "erc:BoundaryPointBorder-naming", "nc:BoundaryPointBorder",
                                  "IdentifiedObject.name",
                                  "BoundaryPointBorder name is not consistent with partyOneName and partyTwoName.",
                                  "sh:Violation", "C:NC:ER:BoundaryPointBorder:naming", ""}));
  }
}

// --- Dataset metadata -----------------------------------------------------------------

constexpr const char* frame = "https://energy.referencedata.eu/Frame/BoundaryModel";

// Each of the two datasets receives a count for both classes in the model, which makes four, and
// the untagged description of d1 adds the fifth. The counts come before the header findings.
// Datasets keep their order of insertion, so d2 leads, while BoundaryPoint comes before Dataset
// although it was added later.
TEST(NcDataset, ClassCountsPerDatasetFirst) {
  ModelBuilder b = builder();
  b.add("nc:Dataset", "d2", {{"conformsTo", {ref("x")}}});
  b.add("nc:Dataset", "d1", {{"description", {lit("text")}}});
  b.add("nc:BoundaryPoint", "p1");
  b.add("nc:BoundaryPoint", "p2");
  const Findings all = check_nc_dataset_rules(b.take(), registry());
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0], (FindingTexts{"d2", "cc:ClassCount-property", "nc:Dataset", "rdf:type",
                             "The class nc:BoundaryPoint appears 2 times in the data graph.", "sh:Info", "ClassCount",
                             ""}));
  EXPECT_EQ(all[1].message, "The class nc:Dataset appears 2 times in the data graph.");
  EXPECT_EQ(all[2].focus, "d1");
  EXPECT_EQ(all[4], (FindingTexts{"d1", "dm:description.langTag-presence", "nc:Dataset", "description",
                             "Language tag is not declared or it is not en.", "sh:Violation",
                             "description.langTag-presence", ""}));
}

TEST(NcDataset, HeaderRules) {
  struct Case {
    const char* name;
    std::vector<Prop> props;
    std::vector<std::pair<const char*, const char*>> tags;
    std::vector<std::string> expected_shapes;
  };
  // A missing conformsTo is reported only if spatial refers to a frame other than the boundary
  // one; one such reference is enough, and a literal doesn't count. For language tags the number
  // of "en" entries is held against the number of values: two descriptions with one tag fail, with
  // two tags they pass, and "en-GB" is not counted as "en".
  const Case cases[] = {
      {"nothing", {}, {}, {}},
      {"no conformsTo, no spatial", {{"title", {lit("t")}}}, {}, {}},
      {"spatial names another frame", {{"spatial", {ref("https://x/Frame/Other")}}}, {}, {"dm:conformsTo-NC-cardinality"}},
      {"spatial names the boundary frame", {{"spatial", {ref(frame)}}}, {}, {}},
      {"spatial names both", {{"spatial", {ref(frame), ref("https://x/Frame/Other")}}}, {},
       {"dm:conformsTo-NC-cardinality"}},
      {"conformsTo present", {{"conformsTo", {ref("p")}}, {"spatial", {ref("o")}}}, {}, {}},
      {"spatial literal", {{"spatial", {lit("o")}}}, {}, {}},
      {"description without tag", {{"description", {lit("d")}}}, {}, {"dm:description.langTag-presence"}},
      {"description en", {{"description", {lit("d")}}}, {{"description", "en"}}, {}},
      {"description en-GB", {{"description", {lit("d")}}}, {{"description", "en-GB"}},
       {"dm:description.langTag-presence"}},
      {"two descriptions, one en", {{"description", {lit("d"), lit("e")}}}, {{"description", "en"}},
       {"dm:description.langTag-presence"}},
      {"two descriptions, two en", {{"description", {lit("d"), lit("e")}}},
       {{"description", "en"}, {"description", "en"}}, {}},
      {"version notes without tag", {{"versionNotes", {lit("v")}}}, {}, {"dm:versionNotes.langTag-presence"}},
      {"alternative only", {{"alternativeVersionOf", {ref("a")}}}, {}, {"dm:alternativeVersionAndPreferredVersion-dependency"}},
      {"both versions", {{"alternativeVersionOf", {ref("a")}}, {"preferredVersion", {ref("b")}}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    // A DifferenceSet is used because it gets the header rules without the class counts that a
    // Dataset would add, so the case with no properties can expect an empty list.
    b.add("nc:DifferenceSet", "ds", c.props);
    // Tags are recorded beside the values, by object and property, and not on a single literal.
    // Repeated entries must survive, since the case with two English descriptions depends on both.
    for (const auto& [p, t] : c.tags) b.language("ds", p, t);
    const Findings all = check_nc_dataset_rules(b.take(), registry());
    std::vector<std::string> shapes;
    for (const Finding& f : all) {
      shapes.push_back(std::string(f.shape()));
      EXPECT_EQ(f.focus_class, "nc:DifferenceSet");
    }
    EXPECT_EQ(shapes, c.expected_shapes);
  }
}

TEST(NcDataset, FixedTexts) {
  ModelBuilder b = builder();
  // One object breaks three rules at once, which fixes their order as well as their texts. Here
  // preferredVersion stands alone, the mirror of the table case with alternativeVersionOf alone,
  // so the dependency holds in both directions.
  b.add("nc:DifferenceSet", "ds",
        {{"spatial", {ref("o")}}, {"versionNotes", {lit("v")}}, {"preferredVersion", {ref("p")}}});
  const Findings all = check_nc_dataset_rules(b.take(), registry());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (FindingTexts{"ds", "dm:conformsTo-NC-cardinality", "nc:DifferenceSet", "rdf:type",
                             "Cardinality violation. Missing required property.", "sh:Violation",
                             "C:MD:ALL:Dataset.conformsTo:cardinality", ""}));
  EXPECT_EQ(all[1], (FindingTexts{"ds", "dm:versionNotes.langTag-presence", "nc:DifferenceSet", "versionNotes",
                             "Language tag is not declared.", "sh:Violation", "versionNotes.langTag-presence", ""}));
  EXPECT_EQ(all[2], (FindingTexts{"ds", "dm:alternativeVersionAndPreferredVersion-dependency", "nc:DifferenceSet",
                             "rdf:type",
                             "One of the properties dcatcim:alternativeVersionOf or dcatcim:preferredVersion is not "
                             "present.",
                             "sh:Violation", "alternativeVersionAndPreferredVersion-dependency", ""}));
  // The comparison is exact in case and limited to the named property: "EN" is skipped, the title
  // entry belongs to another property, and one match remains.
  const model::LanguageTag tags[] = {{"description", "en"}, {"description", "EN"}, {"title", "en"}};
  EXPECT_EQ(count_en_literals(tags, "description"), 1u);
}

}  // namespace
}  // namespace wren::validation
