#include "validation/packed_shapes.h"

#include <cassert>
#include <utility>

namespace wren::validation {

using namespace schema::shacl;

namespace {

// Reads the table's records into runtime rows. Every array is sized before it
// is filled, so the spans into it stay valid.
class Expander {
 public:
  Expander(const PackedShapeTable& table, ShapeRows& out) : table_(table), out_(out) {}

  void run() {
    out_.texts = text_views(table_.texts);
    out_.list_items.reserve(table_.text_lists.size());
    for (std::uint32_t t : table_.text_lists) out_.list_items.push_back(text(t));

    out_.steps.reserve(table_.steps.size());
    for (const PackedStep& s : table_.steps) out_.steps.push_back({static_cast<PathStepKind>(s.kind), text(s.property)});

    out_.constraints.reserve(table_.constraints.size());
    for (const PackedConstraint& c : table_.constraints) out_.constraints.push_back(constraint(c));

    out_.properties.reserve(table_.properties.size());
    out_.property_pointers.reserve(table_.properties.size());
    for (const PackedProperty& p : table_.properties) {
      out_.properties.push_back({{static_cast<PathKind>(p.path_kind), text(p.path_property), span(out_.steps, p.steps)},
                                 span(out_.constraints, p.constraints)});
      out_.property_pointers.push_back(&out_.properties.back());
    }

    out_.branches.reserve(table_.branches.size());
    for (const PackedBranch& b : table_.branches) out_.branches.push_back({span(out_.properties, b.properties), b.negated});

    out_.logical.reserve(table_.logical.size());
    for (const PackedLogical& l : table_.logical) {
      const PackedReport& r = report(l.report);
      out_.logical.push_back({span(out_.branches, l.branches), text(r.shape), text(r.rule_name), text(r.message),
                              text(r.description), text(r.severity), l.kind});
    }

    out_.closed.reserve(table_.closed.size());
    for (const PackedClosed& c : table_.closed) {
      const PackedReport& r = report(c.report);
      out_.closed.push_back({span(out_.list_items, c.allowed), text(r.shape), text(r.rule_name), text(r.message),
                             text(r.description), text(r.severity)});
    }

    out_.targets.reserve(table_.targets.size());
    for (const PackedTarget& t : table_.targets) {
      out_.targets.push_back({static_cast<TargetKind>(t.kind), span(out_.list_items, t.type_keys), text(t.property)});
    }

    out_.rows.reserve(table_.rows.size());
    for (const PackedNodeShape& row : table_.rows) {
      assert((row.closed == packed_none || row.closed < out_.closed.size()) && "closed spec out of range");
      out_.rows.push_back({span(out_.targets, row.targets), span(out_.property_pointers, row.properties),
                           span(out_.logical, row.logical), span(out_.list_items, row.keys), text(row.source),
                           row.closed == packed_none ? nullptr : &out_.closed[row.closed]});
    }
  }

 private:
  std::string_view text(std::uint32_t i) const {
    assert(i < out_.texts.size() && "text number out of range");
    return out_.texts[i];
  }

  const PackedReport& report(std::uint32_t i) const {
    assert(i < table_.reports.size() && "report out of range");
    return table_.reports[i];
  }

  template <class T>
  static std::span<const T> span(const std::vector<T>& items, PackedRange range) {
    assert(std::size_t{range.first} + range.count <= items.size() && "range out of its array");
    return packed_span(items, range);
  }

  Constraint constraint(const PackedConstraint& c) const {
    Constraint out;
    out.kind = static_cast<ConstraintKind>(c.kind);
    out.node_kind = c.node_kind;
    out.count = c.count;
    switch (c.operand_kind) {
      case PackedOperand::Number:
        assert(c.operand < table_.numbers.size() && "number out of range");
        out.operand.emplace<double>(table_.numbers[c.operand]);
        break;
      case PackedOperand::Text:
        out.operand.emplace<std::string_view>(text(c.operand));
        break;
      case PackedOperand::Texts:
        out.operand.emplace<std::span<const std::string_view>>(span(out_.list_items, {c.operand, c.operand_count}));
        break;
    }
    const PackedReport& r = report(c.report);
    out.shape = text(r.shape);
    out.rule_name = text(r.rule_name);
    out.message = text(r.message);
    out.description = text(r.description);
    out.severity = text(r.severity);
    return out;
  }

  const PackedShapeTable& table_;
  ShapeRows& out_;
};

}  // namespace

ShapeRows expand_shapes(const PackedShapeTable& table) {
  ShapeRows out;
  Expander(table, out).run();
  return out;
}

}  // namespace wren::validation
