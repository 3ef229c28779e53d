#pragma once
// The compiled-in shape tables in the form they are generated in: plain
// numbers, no pointer (see util/packed_text.h for why). A text is a number
// into the table's texts, a list a range of one of its arrays. expand_shapes
// turns a table into the shape rows every consumer reads, once per process.
//
// Records hold the fields of their row type in shape_row.h, in its order.

#include <cstdint>
#include <span>
#include <string_view>

#include "schema/shacl/shape_row.h"
#include "util/array_block.h"
#include "util/packed_text.h"

namespace wren::validation {

// Which alternative of a ConstraintOperand a constraint holds.
enum class PackedOperand : std::uint8_t {
  Number = 0,  // operand: index into numbers
  Text = 1,    // operand: a text
  Texts = 2,   // operand, operand_count: a range of text_lists
};

// The texts a finding of a check quotes.
struct PackedReport {
  std::uint32_t shape = 0;
  std::uint32_t rule_name = 0;
  std::uint32_t message = 0;
  std::uint32_t description = 0;
  std::uint32_t severity = 0;
};

struct PackedConstraint {
  std::uint8_t kind = 0;  // a ConstraintKind
  std::uint8_t node_kind = 0;
  std::uint32_t count = 0;
  PackedOperand operand_kind = PackedOperand::Number;
  std::uint32_t operand = 0;
  std::uint32_t operand_count = 0;
  std::uint32_t report = 0;  // into reports
};

struct PackedStep {
  std::uint8_t kind = 0;  // a PathStepKind
  std::uint32_t property = 0;
};

struct PackedProperty {
  std::uint8_t path_kind = 0;  // a PathKind
  std::uint32_t path_property = 0;
  util::PackedRange steps;
  util::PackedRange constraints;
};

struct PackedBranch {
  util::PackedRange properties;  // held by value: a range of properties
  bool negated = false;
};

struct PackedLogical {
  util::PackedRange branches;
  std::uint32_t report = 0;
  std::uint8_t kind = 0;
};

struct PackedClosed {
  util::PackedRange allowed;  // of text_lists
  std::uint32_t report = 0;
};

struct PackedTarget {
  std::uint8_t kind = 0;  // a TargetKind
  util::PackedRange type_keys;  // of text_lists
  std::uint32_t property = 0;
};

struct PackedNodeShape {
  util::PackedRange targets;
  util::PackedRange properties;  // a row's own property shapes follow each other
  util::PackedRange logical;
  util::PackedRange keys;  // of text_lists
  std::uint32_t source = 0;
  std::uint32_t closed = util::packed_none;  // into closed
};

struct PackedShapeTable {
  util::PackedTexts texts;
  std::span<const std::uint32_t> text_lists;  // texts by number; ranges of it are lists
  std::span<const double> numbers;
  std::span<const PackedReport> reports;
  std::span<const PackedStep> steps;
  std::span<const PackedConstraint> constraints;
  std::span<const PackedProperty> properties;
  std::span<const PackedBranch> branches;
  std::span<const PackedLogical> logical;
  std::span<const PackedClosed> closed;
  std::span<const PackedTarget> targets;
  std::span<const PackedNodeShape> rows;
};

// The shape rows of a packed table and the arrays they view, all in one
// block; texts view the table's characters. Kept as long as any row is read;
// moving keeps the arrays in place.
struct ShapeRows {
  util::ArrayBlock storage;  // every array below
  std::span<const std::string_view> list_items;
  std::span<const schema::shacl::PathStep> steps;
  std::span<const schema::shacl::Constraint> constraints;
  std::span<const schema::shacl::PropertyShape> properties;
  std::span<const schema::shacl::PropertyShape* const> property_pointers;  // one per property
  std::span<const schema::shacl::LogicalBranch> branches;
  std::span<const schema::shacl::LogicalConstraint> logical;
  std::span<const schema::shacl::ClosedSpec> closed;
  std::span<const schema::shacl::ShapeTarget> targets;
  std::span<const schema::shacl::NodeShape> rows;
};

// Every index and range of the table must lie inside its array.
ShapeRows expand_shapes(const PackedShapeTable& table);

}  // namespace wren::validation
