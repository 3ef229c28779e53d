/*
 * Expands a packed shape table, whose records refer to each other by number, into shape rows that
 * refer to each other by spans and pointers. A single pass plans one memory block for all the
 * arrays, then fills them from the simplest records up to the node shapes, so that each record
 * finds the arrays it views already complete. Texts are not copied: the rows view the characters
 * of the table, which therefore has to outlive them.
 */
#include "validation/packed_shapes.h"

#include <cassert>

namespace wren::validation {

using namespace schema::shacl;

using util::part;

namespace {

// Reads the table's records into runtime rows, array by array: each array is
// filled before any later one views it.
class Expander {
 public:
  explicit Expander(const PackedShapeTable& table) : table_(table) {}

  // Works in two phases: the plan fixes the place of every array, then each array is filled and
  // published in `out`. An array added here needs the same element type and count in both phases,
  // and has to be filled after whatever its records view.
  ShapeRows run() {
    const PackedShapeTable& t = table_;
    util::ArrayBlock::Plan plan;
    const std::size_t items_at = plan.add<std::string_view>(t.text_lists.size());
    const std::size_t steps_at = plan.add<PathStep>(t.steps.size());
    const std::size_t constraints_at = plan.add<Constraint>(t.constraints.size());
    const std::size_t properties_at = plan.add<PropertyShape>(t.properties.size());
    const std::size_t pointers_at = plan.add<const PropertyShape*>(t.properties.size());
    const std::size_t branches_at = plan.add<LogicalBranch>(t.branches.size());
    const std::size_t logical_at = plan.add<LogicalConstraint>(t.logical.size());
    const std::size_t closed_at = plan.add<ClosedSpec>(t.closed.size());
    const std::size_t targets_at = plan.add<ShapeTarget>(t.targets.size());
    const std::size_t rows_at = plan.add<NodeShape>(t.rows.size());
    ShapeRows out;
    // The block gets its memory once, before anything is filled, because the spans and pointers
    // made below point into it.
    out.storage = util::ArrayBlock(plan);
    util::ArrayBlock& block = out.storage;

    auto items = block.array<std::string_view>(items_at, t.text_lists.size());
    // Text numbers turn into views here, so a range of text_lists is valid unchanged as a range of
    // list_items.
    for (std::uint32_t text : t.text_lists) items.push(t.texts[text]);
    out.list_items = items.done();

    auto steps = block.array<PathStep>(steps_at, t.steps.size());
    for (const PackedStep& s : t.steps) steps.emplace(static_cast<PathStepKind>(s.kind), t.texts[s.property]);
    out.steps = steps.done();

    auto constraints = block.array<Constraint>(constraints_at, t.constraints.size());
    for (const PackedConstraint& c : t.constraints) constraints.push(constraint(c, out.list_items));
    out.constraints = constraints.done();

    auto properties = block.array<PropertyShape>(properties_at, t.properties.size());
    auto pointers = block.array<const PropertyShape*>(pointers_at, t.properties.size());
    for (const PackedProperty& p : t.properties) {
      properties.emplace(ShapePath{static_cast<PathKind>(p.path_kind), t.texts[p.path_property], part(out.steps, p.steps)},
                         part(out.constraints, p.constraints));
      // Taking the address is sound because the array has its full size from the start and never
      // moves its elements. Both arrays share one numbering, so a range can pick from either:
      // branches take the property shapes themselves, node shapes take the pointers.
      pointers.push(&properties.back());
    }
    out.properties = properties.done();
    out.property_pointers = pointers.done();

    auto branches = block.array<LogicalBranch>(branches_at, t.branches.size());
    for (const PackedBranch& b : t.branches) branches.emplace(part(out.properties, b.properties), b.negated);
    out.branches = branches.done();

    auto logical = block.array<LogicalConstraint>(logical_at, t.logical.size());
    for (const PackedLogical& l : t.logical) {
      const PackedReport& r = report(l.report);
      logical.emplace(part(out.branches, l.branches), rule_record(r), t.texts[r.message], l.kind);
    }
    out.logical = logical.done();

    auto closed = block.array<ClosedSpec>(closed_at, t.closed.size());
    for (const PackedClosed& c : t.closed) {
      const PackedReport& r = report(c.report);
      closed.emplace(part(out.list_items, c.allowed), rule_record(r), t.texts[r.message]);
    }
    out.closed = closed.done();

    auto targets = block.array<ShapeTarget>(targets_at, t.targets.size());
    for (const PackedTarget& x : t.targets) {
      targets.emplace(static_cast<TargetKind>(x.kind), part(out.list_items, x.type_keys), t.texts[x.property]);
    }
    out.targets = targets.done();

    auto rows = block.array<NodeShape>(rows_at, t.rows.size());
    for (const PackedNodeShape& row : t.rows) {
      assert((row.closed == util::packed_none || row.closed < out.closed.size()) && "closed spec out of range");
      // packed_none marks a row without a closed spec and becomes a null pointer, which readers of
      // the row have to expect.
      rows.emplace(part(out.targets, row.targets), part(out.property_pointers, row.properties),
                   part(out.logical, row.logical), part(out.list_items, row.keys), t.texts[row.source],
                   row.closed == util::packed_none ? nullptr : &out.closed[row.closed]);
    }
    out.rows = rows.done();
    return out;
  }

 private:
  // The bound is a precondition on the table: assert tests it only in builds without NDEBUG.
  const PackedReport& report(std::uint32_t i) const {
    assert(i < table_.reports.size() && "report out of range");
    return table_.reports[i];
  }

  // The fields are filled by position, and the order differs from PackedReport, where the message
  // stands before the description. The message is left out because callers store it beside the
  // record.
  schema::shacl::RuleRecord rule_record(const PackedReport& r) const {
    const util::PackedTexts& texts = table_.texts;
    return {texts[r.shape], texts[r.rule_name], texts[r.description], texts[r.severity]};
  }

  Constraint constraint(const PackedConstraint& c, std::span<const std::string_view> list_items) const {
    const util::PackedTexts& texts = table_.texts;
    Constraint out;
    out.kind = static_cast<ConstraintKind>(c.kind);
    out.node_kind = c.node_kind;
    out.count = c.count;
    // operand_kind decides how the operand number is read. With Texts, an operand of 4 and an
    // operand_count of 3 select entries 4, 5 and 6 of list_items; with Number or Text,
    // operand_count is not read.
    switch (c.operand_kind) {
      case PackedOperand::Number:
        assert(c.operand < table_.numbers.size() && "number out of range");
        out.operand.emplace<double>(table_.numbers[c.operand]);
        break;
      case PackedOperand::Text:
        out.operand.emplace<std::string_view>(texts[c.operand]);
        break;
      case PackedOperand::Texts:
        // Views the expanded list, not the table's numbers, which is why list_items has to be
        // complete before the first constraint is built.
        out.operand.emplace<std::span<const std::string_view>>(part(list_items, {c.operand, c.operand_count}));
        break;
    }
    const PackedReport& r = report(c.report);
    out.rule = rule_record(r);
    out.message = texts[r.message];
    return out;
  }

  // Held by reference, which is enough as an Expander lives only for the one call in
  // expand_shapes.
  const PackedShapeTable& table_;
};

}  // namespace

ShapeRows expand_shapes(const PackedShapeTable& table) { return Expander(table).run(); }

}  // namespace wren::validation
