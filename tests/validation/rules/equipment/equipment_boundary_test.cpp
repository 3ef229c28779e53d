/*
 * Checks which findings check_equipment_boundary_rules gives for tie flows at boundary points. The
 * tests build a small model through the two helpers, one for line ends and one for boundary
 * points, and compare the returned findings. The link under test runs from a point's connectivity
 * node to a line terminal at that node, then to a TieFlow naming that terminal; the exclusion flag
 * decides which message, if any, is due.
 */
#include "validation/rules/families.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_test_support.h"

namespace wren::validation {
namespace {

using testing::cgmes_registry;
using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;

// Both outcomes are expected under the same rule key, so only these texts tell them apart.
constexpr std::string_view required_message = "TieFlow is required but not modelled for this BoundaryPoint.";
constexpr std::string_view modelled_message = "TieFlow is modelled but isExcludedFromAreaInterchange is true.";

void terminal(ModelBuilder& b, const char* id, const char* equipment, const char* number, const char* node) {
  b.add("Terminal", id,
        {{"Terminal.ConductingEquipment", {ref(equipment)}},
         {"ACDCTerminal.sequenceNumber", {lit(number)}},
         {"Terminal.ConnectivityNode", {ref(node)}}});
}

// A null flag leaves the property out, which is not the same model as one saying false, though the
// cases expect both to count as not excluded.
void point(ModelBuilder& b, const char* id, const char* node, const char* excluded) {
  std::vector<Prop> props = {{"BoundaryPoint.ConnectivityNode", {ref(node)}}};
  if (excluded != nullptr) props.push_back({"BoundaryPoint.isExcludedFromAreaInterchange", {lit(excluded)}});
  b.add("BoundaryPoint", id, props);
}

TEST(EquipmentBoundary, TieFlowAgainstExclusion) {
  struct Case {
    const char* name;
    const char* excluded;     // null: absent
    const char* tie_flow_at;  // terminal named by a TieFlow, or null
    const char* number1;      // sequence number text of the boundary-side terminal
    const char* other_node;   // node of the line's other end
    std::string_view expected;  // empty: no finding
  };
  // Blanks around the flag are dropped but case matters, so " true " excludes and "True" does not.
  // The sequence number is read as an integer: 01 and +1 count as 1, while with 3 or 1.0 the point
  // gives no finding even without a tie flow. A line with both ends at the node gives none either.
  const Case cases[] = {
      {"tie flow, not excluded", "false", "#t1", "1", "far", {}},
      {"tie flow, absent flag", nullptr, "t1", "1", "far", {}},
      {"tie flow, excluded", "true", "t1", "1", "far", modelled_message},
      {"tie flow, excluded with blanks", " true ", "t1", "1", "far", modelled_message},
      {"tie flow, True is not excluded", "True", "t1", "1", "far", {}},
      {"no tie flow, not excluded", "false", nullptr, "1", "far", required_message},
      {"no tie flow, True", "True", nullptr, "1", "far", required_message},
      {"no tie flow, excluded", "true", nullptr, "1", "far", {}},
      {"tie flow on the other end", nullptr, "t2", "1", "far", required_message},
      {"both terminals at the node", nullptr, nullptr, "1", "bnode", {}},
      {"sequence 01 counts", nullptr, nullptr, "01", "far", required_message},
      {"sequence +1 counts", nullptr, nullptr, "+1", "far", required_message},
      {"sequence 3 ignored", nullptr, nullptr, "3", "far", {}},
      {"sequence 1.0 ignored", nullptr, nullptr, "1.0", "far", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b(cgmes_registry());
    b.add("ACLineSegment", "line");
    // The references mix no, one and two leading # marks on purpose; all must lead to the same
    // object.
    terminal(b, "t1", "#line", c.number1, "#bnode");
    terminal(b, "t2", "line", "2", c.other_node);
    if (c.tie_flow_at != nullptr) b.add("TieFlow", "tf", {{"TieFlow.Terminal", {ref(c.tie_flow_at)}}});
    point(b, "bp", "##bnode", c.excluded);
    const Findings all = check_equipment_boundary_rules(b.take());
    if (c.expected.empty()) {
      EXPECT_TRUE(all.empty());
      continue;
    }
    // Stops the test on a wrong count, since all[0] below would be out of range for an empty
    // result.
    ASSERT_EQ(all.size(), 1u);
    const FindingTexts expected{"bp",
                           "eqbdn301:BoundaryPoint.isExcludedFromAreaInterchange-requiredTieFlow",
                           "BoundaryPoint",
                           "isExcludedFromAreaInterchange",
                           std::string(c.expected),
                           "sh:Violation",
                           "C:301:EQBD:BoundaryPoint.isExcludedFromAreaInterchange:requiredTieFlow",
                           ""};
    EXPECT_EQ(all[0], expected);
  }
}

TEST(EquipmentBoundary, TwoLinesAtOneNodeAndTwoPoints) {
  ModelBuilder b(cgmes_registry());
  terminal(b, "a1", "lineA", "1", "bnode");
  terminal(b, "a2", "lineA", "2", "x");
  terminal(b, "b1", "lineB", "2", "bnode");
  terminal(b, "b2", "lineB", "1", "y");
  b.add("TieFlow", "tf", {{"TieFlow.Terminal", {ref("b1")}}});
  // The tie flow at b1 serves the whole node, so both excluded points are reported although lineA
  // has none there. p2 is added before p1 to show that findings follow model order, not id order.
  point(b, "p2", "bnode", "true");
  point(b, "p1", "bnode", "true");
  point(b, "p3", "x", nullptr);  // lineA's far end: no tie flow there
  // A node that no terminal touches, and a point with no node at all, both stay silent.
  point(b, "p4", "nowhere", nullptr);
  b.add("BoundaryPoint", "p5");
  const Findings all = check_equipment_boundary_rules(b.take());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].focus, "p2");
  EXPECT_EQ(all[0].message, modelled_message);
  EXPECT_EQ(all[1].focus, "p1");
  EXPECT_EQ(all[2].focus, "p3");
  EXPECT_EQ(all[2].message, required_message);
}

TEST(EquipmentBoundary, FirstEndOfEachNumberCounts) {
  ModelBuilder b(cgmes_registry());
  terminal(b, "t1", "line", "1", "bnode");
  terminal(b, "t2", "line", "2", "far");
  terminal(b, "t3", "line", "1", "other");  // a further sequence-1 end is ignored
  b.add("TieFlow", "tf", {{"TieFlow.Terminal", {ref("t3")}}});
  point(b, "bp", "bnode", nullptr);
  point(b, "bq", "other", nullptr);
  // If t3 replaced t1 as the first end, bp would sit at no line end and the result would be empty.
  const Findings all = check_equipment_boundary_rules(b.take());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].focus, "bp");
}

}  // namespace
}  // namespace wren::validation
