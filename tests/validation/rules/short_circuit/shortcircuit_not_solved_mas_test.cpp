/*
 * Checks the rule that a mutual coupling must join two different line segments, and the lookup
 * from a terminal to its conducting equipment. The first two tests draw on one model builder that
 * takes the coupling's two terminal references and leaves out those given as null. The table test
 * builds a fresh model per case and compares the whole finding, the lookup test asks for terminals
 * directly, and the last test builds its own small model to pin the order of findings.
 */
#include "validation/rules/short_circuit/shortcircuit_not_solved_mas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::cgmes_registry;
using testing::ModelBuilder;
using testing::Prop;
using testing::rf;

// Equipment: lines "L1" and "L2", transformer "PT", equipment "E1" and "E2"
// of the abstract class Equipment, "NL" of class nc:ACLineSegment, "l1" (L1
// in other letters). Terminals: "tL1", "tL1b", "tL2", "tPT", "tE1", "tE2",
// "tNL", "tl1", "tGone" (names a missing equipment), "tHash" ("##L1"),
// "tBare" (no equipment), "tList" (two equipment references); "notT" is a
// line, not a terminal.
model::ModelIndex coupling_model(const char* first, const char* second) {
  ModelBuilder b(cgmes_registry());
  b.add("ACLineSegment", "L1");
  b.add("ACLineSegment", "L2");
  b.add("ACLineSegment", "l1");
  b.add("PowerTransformer", "PT");
  b.add("Equipment", "E1");
  b.add("Equipment", "E2");
  b.add("nc:ACLineSegment", "NL");
  // The equipment references come with no, one or two leading hashes, so that "L1", "#L1" and
  // "##L1" must all lead to the same line.
  const std::pair<const char*, const char*> terminals[] = {
      {"tL1", "L1"}, {"tL1b", "#L1"}, {"tL2", "L2"}, {"tPT", "PT"},     {"tE1", "E1"},
      {"tE2", "E2"}, {"tNL", "NL"},   {"tl1", "l1"}, {"tGone", "gone"}, {"tHash", "##L1"}};
  for (const auto& [id, eq] : terminals) b.add("Terminal", id, {{"Terminal.ConductingEquipment", {rf(eq)}}});
  b.add("Terminal", "tBare");
  b.add("Terminal", "tList", {{"Terminal.ConductingEquipment", {rf("L1"), rf("L2")}}});
  // Carries a usable equipment reference but has the wrong class, so a lookup that checked only
  // the property would wrongly accept it.
  b.add("ACLineSegment", "notT", {{"Terminal.ConductingEquipment", {rf("L1")}}});
  std::vector<Prop> props;
  // A null argument leaves the property out altogether, which is a different case from a reference
  // to a terminal that isn't there.
  if (first != nullptr) props.push_back({"MutualCoupling.First_Terminal", {rf(first)}});
  if (second != nullptr) props.push_back({"MutualCoupling.Second_Terminal", {rf(second)}});
  b.add("MutualCoupling", "mc", props);
  return b.take();
}

TEST(ShortCircuitNotSolvedMas, TerminalsAssignment) {
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    const char* types;  // "X. Type line 2: Y" of the message; null: no finding
  };
  // A finding needs both ends to resolve to equipment. Then it is raised when the two ids are
  // equal once leading hashes are gone, or when an end is neither ACLineSegment nor Equipment: E1
  // with E2 passes, E1 with E1 doesn't, and nc:ACLineSegment doesn't count as a line. Most cases
  // with an unresolved end put the transformer at the other, so the silence can't come from two
  // valid lines.
  const Case cases[] = {
      {"two lines", "tL1", "#tL2", nullptr},
      {"one line", "tL1", "tL1b", "ACLineSegment. Type line 2: ACLineSegment"},
      {"one terminal twice", "tL1", "##tL1", "ACLineSegment. Type line 2: ACLineSegment"},
      {"a line and a transformer", "tL1", "tPT", "ACLineSegment. Type line 2: PowerTransformer"},
      {"a transformer first", "tPT", "tL2", "PowerTransformer. Type line 2: ACLineSegment"},
      {"an unknown equipment", "tGone", "tL2", "unknown. Type line 2: ACLineSegment"},
      {"two Equipment objects", "tE1", "tE2", nullptr},
      {"one Equipment object", "tE1", "tE1", "Equipment. Type line 2: Equipment"},
      {"nc:ACLineSegment", "tL1", "tNL", "ACLineSegment. Type line 2: nc:ACLineSegment"},
      {"ids that differ in '#' only", "tHash", "tL1", "ACLineSegment. Type line 2: ACLineSegment"},
      {"ids that differ in case only", "tl1", "tL1", nullptr},
      {"no second terminal", "tL1", nullptr, nullptr},
      {"no first terminal", nullptr, "tPT", nullptr},
      {"first terminal missing", "tX", "tPT", nullptr},
      {"first terminal not a Terminal", "notT", "tPT", nullptr},
      {"second terminal without equipment", "tPT", "tBare", nullptr},
      {"second terminal with a reference list", "tPT", "tList", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::ModelIndex m = coupling_model(c.first, c.second);
    const Findings out = check_short_circuit_not_solved_mas_rules(m);
    if (c.types == nullptr) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (FindingTexts{"mc", "scn301:MutualCoupling-terminalsAssignment", "MutualCoupling",
                               "MutualCoupling.First_Terminal",
                               std::string("The terminals are either not related to ACLineSegment or the first and "
                                           "the second terminal associations are not pointing to different "
                                           "ACLineSegments. Type line 1: ") +
                                   c.types + ".",
                               "sh:Violation", "C:301:SC:MutualCoupling:terminalsAssignment", ""}));
  }
}

TEST(ShortCircuitNotSolvedMas, TerminalConductingEquipment) {
  const model::ModelIndex m = coupling_model(nullptr, nullptr);
  // Hashes are removed at both steps: "##tHash" finds the terminal tHash, and its "##L1" then
  // gives L1.
  const auto hash = terminal_conducting_equipment(m, "##tHash");
  ASSERT_TRUE(hash.has_value());
  EXPECT_EQ(hash->id, "L1");
  EXPECT_EQ(hash->type_key, std::optional<std::string_view>("ACLineSegment"));
  const auto gone = terminal_conducting_equipment(m, "tGone");
  // A reference to equipment that isn't in the model still gives a result, with the id but no
  // type. The rule needs this to report such an end as "unknown" rather than pass over it.
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(gone->id, "gone");
  EXPECT_EQ(gone->type_key, std::nullopt);
  EXPECT_FALSE(terminal_conducting_equipment(m, "tBare").has_value());
  EXPECT_FALSE(terminal_conducting_equipment(m, "notT").has_value());
  EXPECT_FALSE(terminal_conducting_equipment(m, "nothing").has_value());
}

// Couplings in list order, one listed twice visited twice; other classes are not walked.
TEST(ShortCircuitNotSolvedMas, CouplingOrder) {
  ModelBuilder b(cgmes_registry());
  b.add("PowerTransformer", "PT");
  b.add("Terminal", "t", {{"Terminal.ConductingEquipment", {rf("PT")}}});
  for (const char* id : {"m2", "m1"}) {
    // Both ends lead to the same transformer, so each visit to a coupling yields one finding and
    // the findings show the walk.
    b.add("MutualCoupling", id,
          {{"MutualCoupling.First_Terminal", {rf("t")}}, {"MutualCoupling.Second_Terminal", {rf("t")}}});
  }
  // Listing m2 again puts it after m1, hence the expected m2, m1, m2.
  b.list_again("m2");
  // Has the same two properties as the couplings, so only its class keeps it out of the result.
  b.add("ACLineSegment", "x",
        {{"MutualCoupling.First_Terminal", {rf("t")}}, {"MutualCoupling.Second_Terminal", {rf("t")}}});
  const model::ModelIndex m = b.take();
  std::vector<std::string> focus;
  for (const Finding& f : check_short_circuit_not_solved_mas_rules(m)) focus.push_back(f.focus);
  EXPECT_EQ(focus, (std::vector<std::string>{"m2", "m1", "m2"}));
}

}  // namespace
}  // namespace wren::validation
