/*
 * Checks the diagram layout rules and the measurement terminal rules on models built in memory.
 * The layout test runs one model with many diagram objects, while the measurement test builds a
 * fresh model for each table row so that at most one measurement can produce a finding. A last
 * test puts five measurement classes into one model and looks at the order of the findings alone.
 * Every test hands its finished model to a check function and compares what comes back with
 * literal texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/diagram_layout/diagram_layout.h"
#include "validation/rules/operation/operation.h"

namespace wren::validation {
namespace {

using testing::cgmes_registry;
using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;

constexpr std::string_view layout_message =
    "The value type shall not be an instance of cim:Diagram, cim:DiagramObject, cim:VisibilityLayer, "
    "cim:DiagramStyle, cim:DiagramObjectStyle or cim:TextDiagramObject.";

TEST(DiagramLayout, DepictedObjectClass) {
  ModelBuilder b(cgmes_registry());
  b.add("VisibilityLayer", "layer");
  b.add("Diagram", "diagram");
  b.add("ACLineSegment", "line");
  // The leading '#' is dropped before the lookup, so this resolves to the object added as layer
  // and is reported like a plain id.
  b.add("DiagramObject", "d_layer", {{"DiagramObject.IdentifiedObject", {ref("#layer")}}});
  b.add("DiagramObject", "d_line", {{"DiagramObject.IdentifiedObject", {ref("line")}}});
  b.add("DiagramObject", "d_other_file", {{"DiagramObject.IdentifiedObject", {ref("elsewhere")}}});
  b.add("DiagramObject", "d_two", {{"DiagramObject.IdentifiedObject", {ref("layer"), ref("diagram")}}});
  b.add("DiagramObject", "d_none");
  // Despite its id this object points at d_line, another DiagramObject, and that class is itself
  // among the disallowed targets.
  b.add("DiagramObject", "d_self", {{"DiagramObject.IdentifiedObject", {ref("d_line")}}});
  b.add("TextDiagramObject", "t_diagram", {{"DiagramObject.IdentifiedObject", {ref("diagram")}}});
  const Findings all = check_diagram_layout_rules(b.take());
  ASSERT_EQ(all.size(), 3u);
  const char* foci[] = {"d_layer", "d_self", "t_diagram"};
  const char* classes[] = {"DiagramObject", "DiagramObject", "TextDiagramObject"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(foci[i]);
    const Finding expected{foci[i],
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

// Each row puts one measurement beside the same line, breaker and three terminals. With type
// SwitchPosition or TapPosition a terminal is reported, even when it belongs to the named
// resource; with another type, or none, a missing terminal is reported. When both terminal and
// resource are given, they must belong together.
TEST(Operation, MeasurementCases) {
  struct Case {
    const char* name;
    const char* cls;
    const char* type;      // null: absent
    const char* terminal;  // null: absent
    const char* resource;  // null: absent
    const char* expected;  // null: no finding
  };
  // The type is compared exactly, so switchposition counts as an ordinary type and needs a
  // terminal, and messages quote the value with its case and spaces kept. Ids in messages lose
  // their leading '#' characters: #t_sw and ##line appear as t_sw and line. An id that resolves to
  // a breaker is reported as a wrong terminal, while t_elsewhere, which resolves to nothing, is
  // not.
  const Case cases[] = {
      {"switch position with terminal", "Analog", "SwitchPosition", "t_sw", "sw",
       "Measurement.Terminal should not be exchanged for measurementType 'SwitchPosition'."},
      {"tap position with terminal", "Discrete", "TapPosition", "t_sw", nullptr,
       "Measurement.Terminal should not be exchanged for measurementType 'TapPosition'."},
      {"switch position without terminal", "Analog", "SwitchPosition", nullptr, "sw", nullptr},
      {"type in lower case, no terminal", "Discrete", "switchposition", nullptr, nullptr,
       "Measurement.Terminal is required for measurementType 'switchposition'."},
      {"no type, no terminal", "Measurement", nullptr, nullptr, nullptr,
       "Measurement.Terminal is required for measurementType ''."},
      {"type quoted untrimmed", "Accumulator", " ThreePhaseActivePower ", nullptr, nullptr,
       "Measurement.Terminal is required for measurementType ' ThreePhaseActivePower '."},
      {"terminal without resource", "Analog", "ThreePhaseActivePower", "t_line", nullptr, nullptr},
      {"terminal of the resource", "Analog", "ThreePhaseActivePower", "t_line", "line", nullptr},
      {"terminal of the resource with '#'", "StringMeasurement", "X", "##t_line", "#line", nullptr},
      {"terminal of another equipment", "Analog", "ThreePhaseActivePower", "#t_sw", "##line",
       "Terminal t_sw is not a terminal of PowerSystemResource line."},
      {"terminal without equipment", "Analog", "X", "t_bare", "line",
       "Terminal t_bare is not a terminal of PowerSystemResource line."},
      {"id of another class", "Analog", "X", "sw", "line", "Terminal sw is not a terminal of PowerSystemResource line."},
      {"terminal of another file", "Analog", "ThreePhaseActivePower", "t_elsewhere", "line", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b(cgmes_registry());
    b.add("ACLineSegment", "line");
    b.add("Breaker", "sw");
    b.add("Terminal", "t_line", {{"Terminal.ConductingEquipment", {ref("line")}}});
    b.add("Terminal", "t_sw", {{"Terminal.ConductingEquipment", {ref("sw")}}});
    // This terminal has no equipment reference, so it can never match the resource of a row.
    b.add("Terminal", "t_bare");
    std::vector<Prop> props;
    // A null column leaves the property out altogether, which is a different input from a property
    // with an empty value.
    if (c.type != nullptr) props.push_back({"Measurement.measurementType", {lit(c.type)}});
    if (c.terminal != nullptr) props.push_back({"Measurement.Terminal", {ref(c.terminal)}});
    if (c.resource != nullptr) props.push_back({"Measurement.PowerSystemResource", {ref(c.resource)}});
    b.add(c.cls, "m", props);
    const Findings all = check_operation_rules(b.take());
    if (c.expected == nullptr) {
      EXPECT_TRUE(all.empty());
      continue;
    }
    ASSERT_EQ(all.size(), 1u);
    // The path column holds the short name Terminal, while the shape and the rule name carry
    // Measurement.Terminal.
    const Finding expected{"m",        "opn452:Measurement.Terminal-requiredCases",
                           c.cls,      "Terminal",
                           c.expected, "sh:Violation",
                           "C:452:OP:Measurement.Terminal:requiredCases", ""};
    EXPECT_EQ(all[0], expected);
  }
}

// None of the five measurements has a type or a terminal, so each gives one finding for the
// missing terminal. They are added as s, a, m, d, c and expected as m, a, d, c, s, which shows
// that the order follows the classes and not the insertion.
TEST(Operation, ClassByClassInTableOrder) {
  ModelBuilder b(cgmes_registry());
  b.add("StringMeasurement", "s");
  b.add("Analog", "a");
  b.add("Measurement", "m");
  b.add("Discrete", "d");
  b.add("Accumulator", "c");
  const Findings all = check_operation_rules(b.take());
  ASSERT_EQ(all.size(), 5u);
  const char* order[] = {"m", "a", "d", "c", "s"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(all[i].focus, order[i]);
}

}  // namespace
}  // namespace wren::validation
