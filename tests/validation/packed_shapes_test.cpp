/*
 * Checks that packed shape tables expand into node shapes with every index resolved. A packed
 * table is a set of flat arrays that refer to each other by index or by a first-and-count range,
 * ending in texts that are offset and length pairs over one character block. A tiny hand-written
 * table is expanded and compared field by field, and moved to show that its inner pointers hold.
 * The generated tables are then checked for bounds, text layout and constraint totals, since they
 * are too large to compare by hand.
 */
#include "validation/packed_shapes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "validation/generated/compiled_shapes.h"

namespace wren::validation {
namespace {

using namespace schema::shacl;

// Copies the views into a vector because std::span has no equality operator for the comparisons
// below.
std::vector<std::string_view> list(std::span<const std::string_view> items) { return {items.begin(), items.end()}; }

// Two rows that reach every record kind and every operand kind: a row with a
// predicate and a sequence path, and a row with a subjects-of target, an
// sh:or of a plain and a negated branch, and a closed-shape check.
class TinyTable : public ::testing::Test {
 protected:
  // The texts sit end to end without separators, so changing the length of one shifts the offset
  // of each text after it in the array below.
  static constexpr std::string_view chars =
      "LineBaseLine.rrule:rR:1Too few.Some text.sh:Violationfloatab"
      "Line.xEQSSHfile-ash:Warning";
  // Each pair is offset and length: {8, 6} is "Line.r" and {71, 6} is "file-a". Entry 0 is the
  // empty text, which other records use to say that they have no text in that place.
  static constexpr util::PackedText texts[] = {{0, 0},   {0, 4},   {4, 4},   {8, 6},   {14, 6},  {20, 3},
                                         {23, 8},  {31, 10}, {41, 12}, {53, 5},  {58, 1},  {59, 1},
                                         {60, 6},  {66, 2},  {68, 3},  {71, 6},  {77, 10}};
  // Holds text indexes, which other records cut into ranges: {0, 2} is Line and Base, {2, 2} is a
  // and b, {4, 1} is EQ, {5, 2} is EQ and SSH, and {7, 2} is Line.r and Line.x. Inserting an item
  // means moving the ranges behind it.
  static constexpr std::uint32_t lists[] = {1, 2, 10, 11, 13, 13, 14, 3, 12};
  static constexpr double numbers[] = {0.0, 2.5};
  // Text indexes for shape, rule name, message, description and severity. The second report has 0
  // as its description, so it must expand to an empty one.
  static constexpr PackedReport reports[] = {{4, 5, 6, 7, 8}, {4, 5, 6, 0, 16}};
  static constexpr PackedStep steps[] = {{0, 12}, {2, 0}};
  // The fields are kind, node kind, count, operand kind, operand, operand count and report. The
  // operand is an index into numbers, texts or lists, as its kind says, so the In row's 2, 2 means
  // the list items a and b. Count constraints keep their limit in the count field and still point
  // at number 0.
  static constexpr PackedConstraint constraints[] = {
      {0, 0, 1, PackedOperand::Number, 0, 0, 0},   // MinCount 1
      {10, 0, 0, PackedOperand::Number, 1, 0, 0},  // MinInclusive 2.5
      {5, 0, 0, PackedOperand::Texts, 2, 2, 0},    // In a, b
      {2, 0, 0, PackedOperand::Text, 9, 0, 0},     // Datatype float
      {4, 0, 0, PackedOperand::Texts, 0, 0, 0},    // Class of no type key
      {3, 1, 0, PackedOperand::Number, 0, 0, 1},   // NodeKind literal
      {1, 0, 3, PackedOperand::Number, 0, 0, 1},   // MaxCount 3
  };
  // Path kind, path property, steps and constraints. The first two belong to the first row; the
  // last two, an inverse path on Line.r and a plain one on Line.x, are reached only through the
  // branches.
  static constexpr PackedProperty properties[] = {
      {0, 3, {0, 0}, {0, 4}},
      {3, 0, {0, 2}, {4, 1}},
      {1, 3, {0, 0}, {5, 1}},
      {0, 12, {0, 0}, {6, 1}},
  };
  static constexpr PackedBranch branches[] = {{{2, 1}, false}, {{3, 1}, true}};
  static constexpr PackedLogical logical[] = {{{0, 2}, 1, 1}};
  static constexpr PackedClosed closed[] = {{{7, 2}, 1}};
  // A class target uses the type key range and leaves the property at 0; a subjects-of target does
  // the reverse, here with text 3, Line.r.
  static constexpr PackedTarget targets[] = {{0, {0, 2}, 0}, {1, {0, 0}, 3}};
  // The ranges are targets, properties, logical constraints and keys, then the source text and the
  // index of the closed record. As 0 is a valid closed index, a row without one needs packed_none.
  static constexpr PackedNodeShape rows[] = {
      {{0, 1}, {0, 2}, {0, 0}, {4, 1}, 15, util::packed_none},
      {{1, 1}, {0, 0}, {0, 1}, {5, 2}, 15, 0},
  };
  static PackedShapeTable table() {
    return {{chars, texts}, lists, numbers, reports, steps, constraints, properties, branches, logical, closed, targets,
            rows};
  }
};

TEST_F(TinyTable, ExpandsEveryField) {
  // The result must stay alive while out is in use, because out is only a view of its rows.
  const ShapeRows expanded = expand_shapes(table());
  const std::span<const NodeShape> out = expanded.rows;
  ASSERT_EQ(out.size(), 2u);

  const NodeShape& first = out[0];
  ASSERT_EQ(first.targets.size(), 1u);
  EXPECT_EQ(first.targets[0].kind, TargetKind::TargetClass);
  EXPECT_EQ(list(first.targets[0].type_keys), (std::vector<std::string_view>{"Line", "Base"}));
  EXPECT_TRUE(first.targets[0].property.empty());
  EXPECT_EQ(list(first.keys), std::vector<std::string_view>{"EQ"});
  EXPECT_EQ(first.source, "file-a");
  EXPECT_EQ(first.closed, nullptr);
  EXPECT_TRUE(first.logical.empty());
  ASSERT_EQ(first.properties.size(), 2u);

  const PropertyShape& r = *first.properties[0];
  EXPECT_EQ(r.path.kind, PathKind::Predicate);
  EXPECT_EQ(r.path.property, "Line.r");
  EXPECT_TRUE(r.path.steps.empty());
  ASSERT_EQ(r.constraints.size(), 4u);
  const Constraint& min_count = r.constraints[0];
  EXPECT_EQ(min_count.kind, ConstraintKind::MinCount);
  EXPECT_EQ(min_count.count, 1u);
  // The operand is a variant whose index tells the form: 0 a number, 1 a text, 2 a list of texts.
  // MinCount has its limit in count, so its operand is just the 0.0 at number 0.
  ASSERT_EQ(min_count.operand.index(), 0u);
  EXPECT_EQ(std::get<double>(min_count.operand), 0.0);
  EXPECT_EQ(min_count.rule.shape, "rule:r");
  EXPECT_EQ(min_count.rule.rule_name, "R:1");
  EXPECT_EQ(min_count.message, "Too few.");
  EXPECT_EQ(min_count.rule.description, "Some text.");
  EXPECT_EQ(min_count.rule.severity_text, "sh:Violation");
  EXPECT_EQ(r.constraints[1].kind, ConstraintKind::MinInclusive);
  EXPECT_EQ(std::get<double>(r.constraints[1].operand), 2.5);
  EXPECT_EQ(r.constraints[2].kind, ConstraintKind::In);
  ASSERT_EQ(r.constraints[2].operand.index(), 2u);
  EXPECT_EQ(list(std::get<2>(r.constraints[2].operand)), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(r.constraints[3].kind, ConstraintKind::Datatype);
  ASSERT_EQ(r.constraints[3].operand.index(), 1u);
  EXPECT_EQ(std::get<1>(r.constraints[3].operand), "float");

  const PropertyShape& sequence = *first.properties[1];
  EXPECT_EQ(sequence.path.kind, PathKind::Sequence);
  EXPECT_TRUE(sequence.path.property.empty());
  ASSERT_EQ(sequence.path.steps.size(), 2u);
  EXPECT_EQ(sequence.path.steps[0].kind, PathStepKind::Predicate);
  EXPECT_EQ(sequence.path.steps[0].property, "Line.x");
  EXPECT_EQ(sequence.path.steps[1].kind, PathStepKind::TypeStep);
  EXPECT_TRUE(sequence.path.steps[1].property.empty());
  ASSERT_EQ(sequence.constraints.size(), 1u);
  EXPECT_EQ(sequence.constraints[0].kind, ConstraintKind::Class);
  ASSERT_EQ(sequence.constraints[0].operand.index(), 2u);  // an empty list is still a list
  EXPECT_TRUE(std::get<2>(sequence.constraints[0].operand).empty());

  const NodeShape& second = out[1];
  ASSERT_EQ(second.targets.size(), 1u);
  EXPECT_EQ(second.targets[0].kind, TargetKind::TargetSubjectsOf);
  EXPECT_TRUE(second.targets[0].type_keys.empty());
  EXPECT_EQ(second.targets[0].property, "Line.r");
  EXPECT_TRUE(second.properties.empty());
  EXPECT_EQ(list(second.keys), (std::vector<std::string_view>{"EQ", "SSH"}));
  ASSERT_EQ(second.logical.size(), 1u);
  const LogicalConstraint& any = second.logical[0];
  EXPECT_EQ(logical_kind(any), LogicalKind::Or);
  EXPECT_EQ(any.rule.shape, "rule:r");
  EXPECT_TRUE(any.rule.description.empty());
  EXPECT_EQ(any.rule.severity_text, "sh:Warning");
  ASSERT_EQ(any.branches.size(), 2u);
  EXPECT_FALSE(any.branches[0].negated);
  EXPECT_TRUE(any.branches[1].negated);
  ASSERT_EQ(any.branches[0].properties.size(), 1u);
  EXPECT_EQ(any.branches[0].properties[0].path.kind, PathKind::Inverse);
  const Constraint& node_kind = any.branches[0].properties[0].constraints[0];
  EXPECT_EQ(node_kind.kind, ConstraintKind::NodeKind);
  EXPECT_EQ(node_kind.node_kind, node_kind_literal);
  ASSERT_EQ(any.branches[1].properties.size(), 1u);
  EXPECT_EQ(any.branches[1].properties[0].path.property, "Line.x");
  EXPECT_EQ(any.branches[1].properties[0].constraints[0].count, 3u);
  ASSERT_NE(second.closed, nullptr);
  EXPECT_EQ(list(second.closed->allowed), (std::vector<std::string_view>{"Line.r", "Line.x"}));
  EXPECT_EQ(second.closed->rule.severity_text, "sh:Warning");
  EXPECT_EQ(second.closed->message, "Too few.");

  // Texts view the table's characters, not copies of them.
  EXPECT_EQ(first.source.data(), chars.data() + 71);
  // Both rows name text 15 as their source, so they must share one address and not merely equal
  // characters.
  EXPECT_EQ(second.source.data(), first.source.data());
}

TEST_F(TinyTable, MovedRowsStayValid) {
  ShapeRows expanded = expand_shapes(table());
  // Rows point into the properties and closed arrays of the same ShapeRows. Moving must hand over
  // the storage without relocating elements, or those pointers would be left dangling.
  const NodeShape* row = expanded.rows.data();
  const ShapeRows kept = std::move(expanded);
  ASSERT_EQ(kept.rows.data(), row);
  EXPECT_EQ(kept.rows[0].properties[0], &kept.properties[0]);
  EXPECT_EQ(kept.rows[1].closed, &kept.closed[0]);
}

// The first index or range of a compiled table that lies outside its array,
// or "" when there is none.
std::string first_out_of_range(const PackedShapeTable& t) {
  const std::size_t texts = t.texts.texts.size();
  const std::size_t items = t.text_lists.size();
  // Widens before adding, so the sum is not cut to a narrower type. The end may equal the size:
  // {7, 2} fits nine items, {8, 2} does not, and an empty range may start right at the end.
  auto in = [](util::PackedRange r, std::size_t n) { return std::size_t{r.first} + r.count <= n; };
  auto at = [](const char* what, std::size_t i) { return std::string(what) + " " + std::to_string(i); };
  // The test for no texts comes first, as it guards the read of entry 0. That entry must be empty
  // because index 0 stands for an absent text.
  if (texts == 0 || t.texts.texts[0].length != 0) return "text 0 is not the empty text";
  for (std::size_t i = 0; i < texts; ++i) {
    if (std::size_t{t.texts.texts[i].offset} + t.texts.texts[i].length > t.texts.chars.size()) return at("text", i);
  }
  for (std::size_t i = 0; i < items; ++i) {
    if (t.text_lists[i] >= texts) return at("list item", i);
  }
  for (std::size_t i = 0; i < t.reports.size(); ++i) {
    const PackedReport& r = t.reports[i];
    for (std::uint32_t x : {r.shape, r.rule_name, r.message, r.description, r.severity}) {
      if (x >= texts) return at("report", i);
    }
  }
  for (std::size_t i = 0; i < t.steps.size(); ++i) {
    if (t.steps[i].kind > 2 || t.steps[i].property >= texts) return at("step", i);
  }
  // The operand kind decides which array bounds the operand; only a Texts operand is a range, the
  // other two are single indexes.
  for (std::size_t i = 0; i < t.constraints.size(); ++i) {
    const PackedConstraint& c = t.constraints[i];
    bool ok = c.kind < constraint_kind_count && c.report < t.reports.size();
    switch (c.operand_kind) {
      case PackedOperand::Number: ok = ok && c.operand < t.numbers.size(); break;
      case PackedOperand::Text: ok = ok && c.operand < texts; break;
      case PackedOperand::Texts: ok = ok && in({c.operand, c.operand_count}, items); break;
    }
    if (!ok) return at("constraint", i);
  }
  for (std::size_t i = 0; i < t.properties.size(); ++i) {
    const PackedProperty& p = t.properties[i];
    if (p.path_kind > 3 || p.path_property >= texts || !in(p.steps, t.steps.size()) ||
        !in(p.constraints, t.constraints.size())) {
      return at("property", i);
    }
  }
  for (std::size_t i = 0; i < t.branches.size(); ++i) {
    if (!in(t.branches[i].properties, t.properties.size())) return at("branch", i);
  }
  for (std::size_t i = 0; i < t.logical.size(); ++i) {
    if (!in(t.logical[i].branches, t.branches.size()) || t.logical[i].report >= t.reports.size()) return at("logical", i);
  }
  for (std::size_t i = 0; i < t.closed.size(); ++i) {
    if (!in(t.closed[i].allowed, items) || t.closed[i].report >= t.reports.size()) return at("closed", i);
  }
  for (std::size_t i = 0; i < t.targets.size(); ++i) {
    const PackedTarget& x = t.targets[i];
    if (x.kind > 1 || !in(x.type_keys, items) || x.property >= texts) return at("target", i);
  }
  // The closed index is checked only when it is not packed_none, which would otherwise count as
  // out of range.
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const PackedNodeShape& r = t.rows[i];
    if (!in(r.targets, t.targets.size()) || !in(r.properties, t.properties.size()) ||
        !in(r.logical, t.logical.size()) || !in(r.keys, items) || r.source >= texts ||
        (r.closed != util::packed_none && r.closed >= t.closed.size())) {
      return at("row", i);
    }
  }
  return "";
}

// The generated tables: every reference inside its array, the texts laid end
// to end over the characters with none twice, and the rows read back once,
// viewing the table's characters.
TEST(PackedShapes, CompiledTablesHoldTogether) {
  struct Case {
    std::string_view family;
    PackedShapeTable table;
    std::span<const NodeShape> (*compiled)();
    std::size_t rows;
    std::size_t constraints;  // of node shapes' property shapes and logical branches
  };
  const Case cases[] = {
      {"cgmes", generated::packed_cgmes_shapes(), compiled_cgmes_shapes, 848, 22831 + 22},  // 22 in logical branches
      {"nc", generated::packed_nc_shapes(), compiled_nc_shapes, 1671, 12856},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    EXPECT_EQ(first_out_of_range(c.table), "");
    EXPECT_EQ(c.table.rows.size(), c.rows);

    // Each non-empty text must start where the one before ended, and the last must end with the
    // characters, so there is no gap, overlap or unused tail. The set then catches the same text
    // stored twice at different offsets.
    std::size_t end = 0;
    std::set<std::string_view> seen;
    for (const util::PackedText& t : c.table.texts.texts) {
      if (t.length == 0) continue;
      EXPECT_EQ(t.offset, end);
      end = t.offset + t.length;
      EXPECT_TRUE(seen.insert(c.table.texts.chars.substr(t.offset, t.length)).second) << t.offset;
    }
    EXPECT_EQ(end, c.table.texts.chars.size());

    const std::span<const NodeShape> rows = c.compiled();
    // Two calls must return the same address, which shows that the rows are not expanded anew for
    // each caller.
    EXPECT_EQ(rows.data(), c.compiled().data());
    ASSERT_EQ(rows.size(), c.rows);
    const char* first = c.table.texts.chars.data();
    const char* last = first + c.table.texts.chars.size();
    // An empty view passes whatever its address, since it need not point into the table; any other
    // must lie wholly within the characters.
    auto inside = [&](std::string_view s) { return s.empty() || (s.data() >= first && s.data() + s.size() <= last); };
    std::size_t constraints = 0;
    for (const NodeShape& row : rows) {
      EXPECT_TRUE(inside(row.source)) << row.source;
      for (const PropertyShape* p : row.properties) {
        for (const Constraint& k : p->constraints) {
          ++constraints;
          EXPECT_TRUE(inside(k.rule.shape) && inside(k.message) && inside(k.rule.severity_text)) << k.rule.shape;
        }
      }
      for (const LogicalConstraint& l : row.logical) {
        for (const LogicalBranch& b : l.branches) {
          for (const PropertyShape& p : b.properties) constraints += p.constraints.size();
        }
      }
    }
    // Counts constraints as the rows reach them, then compares with the array's length. A property
    // shape used by two rows would count twice and one used by none not at all, so either alone
    // would upset the match.
    EXPECT_EQ(constraints, c.constraints);
    EXPECT_EQ(c.table.constraints.size(), c.constraints);
  }
}

}  // namespace
}  // namespace wren::validation
