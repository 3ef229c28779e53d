/*
 * Assembles SHACL shape tables by hand for tests. Texts, paths, constraints and targets are
 * combined into property shapes, and shape() joins those into a node shape. Lists and built
 * strings go into the builder's own deques, and what comes back views or points into them, so a
 * ShapeRows object must outlive the rows it built. Paths, constraints, targets and branches are
 * returned by value, while property(), closed() and shape() return pointers to stored elements.
 */
#pragma once
// Builds shape rows in test code. Rows view their lists and texts, so the
// builder keeps every list it hands out alive (deques never move elements).

#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "schema/shacl/shape_row.h"

namespace wren::validation::testing {

using schema::shacl::ClosedSpec;
using schema::shacl::Constraint;
using schema::shacl::ConstraintKind;
using schema::shacl::ConstraintOperand;
using schema::shacl::LogicalBranch;
using schema::shacl::LogicalConstraint;
using schema::shacl::LogicalKind;
using schema::shacl::NodeShape;
using schema::shacl::PathKind;
using schema::shacl::PathStep;
using schema::shacl::PathStepKind;
using schema::shacl::PropertyShape;
using schema::shacl::ShapePath;
using schema::shacl::ShapeTarget;
using schema::shacl::TargetKind;

class ShapeRows {
 public:
  std::span<const std::string_view> texts(std::initializer_list<std::string_view> items) {
    // The list is filled completely before it is returned as a span, since a later push_back could
    // move the vector's buffer.
    auto& kept = texts_.emplace_back();
    for (std::string_view t : items) kept.push_back(keep(t));
    return kept;
  }

  // Short strings may hold their characters inside the std::string object itself, so these views
  // stay valid only because growing the deque leaves existing elements where they are.
  std::string_view keep(std::string_view text) { return strings_.emplace_back(text); }

  // Static, so the text does not go through keep(): for a string built on the fly, call keep()
  // first and pass its result.
  static ShapePath predicate(std::string_view p) { return ShapePath{PathKind::Predicate, p, {}}; }
  static ShapePath inverse(std::string_view p) { return ShapePath{PathKind::Inverse, p, {}}; }
  ShapePath sequence(std::initializer_list<PathStep> steps) {
    // The array behind an initializer_list dies with the caller's expression, so the steps are
    // copied into a kept vector.
    return ShapePath{PathKind::Sequence, {}, steps_.emplace_back(steps)};
  }
  ShapePath alternative(std::initializer_list<PathStep> steps) {
    return ShapePath{PathKind::Alternative, {}, steps_.emplace_back(steps)};
  }
  static PathStep step(std::string_view p) { return PathStep{PathStepKind::Predicate, p}; }
  static PathStep inverse_step(std::string_view p) { return PathStep{PathStepKind::Inverse, p}; }
  static PathStep type_step() { return PathStep{PathStepKind::TypeStep, {}}; }

  // A constraint reporting with shape key `key` and message "<key> failed".
  Constraint constraint(ConstraintKind kind, std::string_view key, std::uint32_t count = 0,
                        ConstraintOperand operand = {}) {
    Constraint c;
    c.kind = kind;
    c.count = count;
    // Stored as given: a text or list viewed by the operand must be kept by the caller, for
    // example with keep() or texts().
    c.operand = operand;
    c.rule.shape = keep(key);
    // The joined string is a temporary, so it must be kept before it is viewed. Key "k1" gives
    // rule name "rule:k1", message "k1 failed" and description "about k1".
    c.rule.rule_name = keep("rule:" + std::string(key));
    c.message = keep(std::string(key) + " failed");
    c.rule.description = keep("about " + std::string(key));
    c.rule.severity_text = "sh:Violation";
    return c;
  }

  const PropertyShape* property(ShapePath path, std::initializer_list<Constraint> constraints) {
    return &properties_.emplace_back(PropertyShape{path, constraints_.emplace_back(constraints)});
  }

  ShapeTarget class_target(std::initializer_list<std::string_view> keys) {
    return ShapeTarget{TargetKind::TargetClass, texts(keys), {}};
  }
  static ShapeTarget subjects_of(std::string_view p) { return ShapeTarget{TargetKind::TargetSubjectsOf, {}, p}; }

  // Takes property shapes by value, unlike shape(), which takes the pointers that property()
  // returns.
  LogicalBranch branch(std::initializer_list<PropertyShape> properties, bool negated = false) {
    return LogicalBranch{branch_properties_.emplace_back(properties), negated};
  }
  LogicalConstraint logical(LogicalKind kind, std::string_view key, std::initializer_list<LogicalBranch> branches) {
    LogicalConstraint l;
    l.branches = branches_.emplace_back(branches);
    l.rule.shape = keep(key);
    l.rule.rule_name = keep("rule:" + std::string(key));
    l.message = keep(std::string(key) + " failed");
    // Logical constraints differ from constraint() here: the description is empty and the severity
    // is a warning, which lets a test tell the two apart.
    l.rule.description = "";
    l.rule.severity_text = "sh:Warning";
    l.kind = static_cast<std::uint8_t>(kind);
    return l;
  }
  const ClosedSpec* closed(std::initializer_list<std::string_view> allowed, std::string_view key) {
    return &closed_.emplace_back(ClosedSpec{
        texts(allowed), {keep(key), "PropertyNotInProfile", "closed description", "sh:Info"}, "not in profile"});
  }

  // Left at their defaults, the last arguments give a row that is not closed, has the single key
  // "EQ" and names "test" as its source.
  const NodeShape* shape(std::initializer_list<ShapeTarget> targets,
                         std::initializer_list<const PropertyShape*> properties,
                         std::initializer_list<LogicalConstraint> logical = {}, const ClosedSpec* closed = nullptr,
                         std::initializer_list<std::string_view> keys = {"EQ"}, std::string_view source = "test") {
    NodeShape s;
    s.targets = targets_.emplace_back(targets);
    s.properties = property_lists_.emplace_back(properties);
    s.logical = logicals_.emplace_back(logical);
    s.closed = closed;
    s.keys = texts(keys);
    s.source = keep(source);
    // Rows are stored in a deque, so they do not form one array. A test that needs a contiguous
    // table must copy them into one, and the copies still view this builder's lists.
    return &shapes_.emplace_back(s);
  }

 private:
  std::deque<std::string> strings_;
  std::deque<std::vector<std::string_view>> texts_;
  std::deque<std::vector<PathStep>> steps_;
  std::deque<std::vector<Constraint>> constraints_;
  std::deque<PropertyShape> properties_;
  std::deque<std::vector<PropertyShape>> branch_properties_;
  std::deque<std::vector<LogicalBranch>> branches_;
  std::deque<std::vector<LogicalConstraint>> logicals_;
  std::deque<ClosedSpec> closed_;
  std::deque<std::vector<ShapeTarget>> targets_;
  std::deque<std::vector<const PropertyShape*>> property_lists_;
  std::deque<NodeShape> shapes_;
};

}  // namespace wren::validation::testing
