/*
 * Checks how the operation rules judge the terminal of a measurement, given its type, its terminal
 * and its power system resource. A table drives one small network, two pieces of equipment and
 * three terminals, to which a single measurement is added per row. Each row expects either no
 * finding or exactly one, compared in full. A second test fixes the sequence of findings across
 * the measurement classes.
 */
#include "validation/rules/families.h"

#include <gtest/gtest.h>

#include <vector>

#include "rule_test_support.h"

namespace wren::validation {
namespace {

using testing::cgmes_registry;
using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;

TEST(Operation, MeasurementCases) {
  struct Case {
    const char* name;
    const char* cls;
    const char* type;      // null: absent
    const char* terminal;  // null: absent
    const char* resource;  // null: absent
    const char* expected;  // null: no finding
  };
  // The type is looked at first: SwitchPosition and TapPosition forbid a terminal, even one that
  // belongs to the resource, and other types require one. The match is case-sensitive, so
  // "switchposition" counts as an ordinary type. Only then is the terminal's equipment compared
  // with the resource, and that needs both references. Leading '#' signs are dropped before
  // comparing and in the message. An id absent from the model, such as "t_elsewhere", is not
  // reported, but "sw", present as a Breaker, is.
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
    b.add("Terminal", "t_bare");
    // A null column leaves the property out altogether instead of writing an empty value, which is
    // how the rows express absence.
    std::vector<Prop> props;
    if (c.type != nullptr) props.push_back({"Measurement.measurementType", {lit(c.type)}});
    if (c.terminal != nullptr) props.push_back({"Measurement.Terminal", {ref(c.terminal)}});
    if (c.resource != nullptr) props.push_back({"Measurement.PowerSystemResource", {ref(c.resource)}});
    b.add(c.cls, "m", props);
    const Findings all = check_operation_rules(b.take());
    if (c.expected == nullptr) {
      EXPECT_TRUE(all.empty());
      continue;
    }
    // Fatal, because all[0] is read next; a failure here also ends the remaining rows.
    ASSERT_EQ(all.size(), 1u);
    const FindingTexts expected{"m",        "opn452:Measurement.Terminal-requiredCases",
                           c.cls,      "Terminal",
                           c.expected, "sh:Violation",
                           "C:452:OP:Measurement.Terminal:requiredCases", ""};
    EXPECT_EQ(all[0], expected);
  }
}

// Every object lacks both type and terminal, so each gives one finding. The objects are added as
// s, a, m, d, c but expected as m, a, d, c, s, which shows that the class sequence decides and not
// the order of insertion.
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
