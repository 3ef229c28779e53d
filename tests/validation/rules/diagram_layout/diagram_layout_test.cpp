/*
 * Runs the diagram layout check over one small in-memory model and compares the complete findings,
 * text by text. The model mixes diagram objects that point at layout objects, at equipment, at an
 * unknown id, at two targets and at nothing. Three of them must be reported, and their order in
 * the result is part of the expectation.
 */
#include "validation/rules/families.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "rule_test_support.h"

namespace wren::validation {
namespace {

using testing::cgmes_registry;
using testing::ModelBuilder;
using testing::ref;

constexpr std::string_view layout_message =
    "The value type shall not be an instance of cim:Diagram, cim:DiagramObject, cim:VisibilityLayer, "
    "cim:DiagramStyle, cim:DiagramObjectStyle or cim:TextDiagramObject.";

TEST(DiagramLayout, DepictedObjectClass) {
  ModelBuilder b(cgmes_registry());
  b.add("VisibilityLayer", "layer");
  b.add("Diagram", "diagram");
  b.add("ACLineSegment", "line");
  b.add("DiagramObject", "d_layer", {{"DiagramObject.IdentifiedObject", {ref("#layer")}}});
  b.add("DiagramObject", "d_line", {{"DiagramObject.IdentifiedObject", {ref("line")}}});
  // No object has the id elsewhere, so the target's class cannot be known and no finding is
  // expected.
  b.add("DiagramObject", "d_other_file", {{"DiagramObject.IdentifiedObject", {ref("elsewhere")}}});
  // Layer or diagram alone is reported for the other objects, yet this pair of values on one
  // reference yields nothing.
  b.add("DiagramObject", "d_two", {{"DiagramObject.IdentifiedObject", {ref("layer"), ref("diagram")}}});
  b.add("DiagramObject", "d_none");
  b.add("DiagramObject", "d_self", {{"DiagramObject.IdentifiedObject", {ref("d_line")}}});
  b.add("TextDiagramObject", "t_diagram", {{"DiagramObject.IdentifiedObject", {ref("diagram")}}});
  const Findings all = check_diagram_layout_rules(b.take());
  // The loop below indexes up to all[2], so a wrong count has to end the test here.
  ASSERT_EQ(all.size(), 3u);
  const char* foci[] = {"d_layer", "d_self", "t_diagram"};
  const char* classes[] = {"DiagramObject", "DiagramObject", "TextDiagramObject"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(foci[i]);
    const FindingTexts expected{foci[i],
                           "dlu:DiagramObject.IdentifiedObject-DLvalueType",
                           classes[i],
                           "DiagramObject.IdentifiedObject",
                           std::string(layout_message),
                           "sh:Violation",
                           "C:301:DL:DiagramObject.IdentifiedObject:internalValueType",
                           ""};
    EXPECT_EQ(all[i], expected);
  }
}

}  // namespace
}  // namespace wren::validation
