#pragma once
// Shape rows: the declarative checks the validation engine runs. One
// NodeShape per SHACL node shape, with its targets, property shapes and their
// constraints, node-level logical constraints and an optional closed-shape
// check.
//
// Rows are plain, immutable data that live for the whole process: every text
// is a std::string_view into storage that is never freed (a literal of a
// compiled-in table, or a text interned with intern_static), every list a
// std::span over such storage. So rows are shared between threads without
// locks, and a generated table can be a constexpr array of them.
//
// The numbers of ConstraintKind, the target, path and step kinds and the
// logical kinds are fixed: compiled-in tables and the shape import both
// produce exactly these numbers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "schema/shacl/rule_record.h"

namespace wren::model {
struct CimObject;
}  // namespace wren::model

namespace wren::schema::shacl {

// How the focus nodes of a node shape are found.
enum class TargetKind : std::uint8_t {
  TargetClass = 0,       // type_keys: the objects holding one of these classes (concrete ones only)
  TargetSubjectsOf = 1,  // property: every object of the family that has it
};

struct ShapeTarget {
  TargetKind kind = TargetKind::TargetClass;
  std::span<const std::string_view> type_keys;  // TargetClass
  std::string_view property;                    // TargetSubjectsOf
};

// One member of an alternative path or one step of a sequence path.
enum class PathStepKind : std::uint8_t {
  Predicate = 0,
  Inverse = 1,
  TypeStep = 2,  // the rdf:type of the values reached so far; no property
};

struct PathStep {
  PathStepKind kind = PathStepKind::Predicate;
  std::string_view property;  // empty for TypeStep
};

enum class PathKind : std::uint8_t {
  Predicate = 0,    // a plain predicate
  Inverse = 1,      // sh:inversePath
  Alternative = 2,  // sh:alternativePath: Predicate or Inverse members only
  Sequence = 3,     // an RDF list path; a TypeStep only as the last step
};

struct ShapePath {
  PathKind kind = PathKind::Predicate;
  std::string_view property;         // Predicate, Inverse
  std::span<const PathStep> steps;   // Alternative (members), Sequence (first step first)
};

// The nineteen checks of the constraint evaluator, by number.
enum class ConstraintKind : std::uint8_t {
  MinCount = 0,            // count: fewer values fail
  MaxCount = 1,            // count: more values fail
  Datatype = 2,            // text: XSD local name ("float", "dateTime", ...)
  NodeKind = 3,            // node_kind: 0 reference expected, 1 literal expected
  Class = 4,               // texts: type keys a referenced object must have one of
  In = 5,                  // texts: allowed values
  HasValue = 6,            // text: the required value
  MaxLength = 7,           // count
  MinLength = 8,           // count
  TypeIn = 9,              // texts: type keys; a referenced object's classes must be among them
  MinInclusive = 10,       // number
  MaxInclusive = 11,       // number
  MinExclusive = 12,       // number
  MaxExclusive = 13,       // number
  LessThan = 14,           // text: the other property's name
  LessThanOrEquals = 15,   // text: the other property's name
  NotClass = 16,           // texts: type keys a referenced object must not have
  QualifiedMinCount = 17,  // texts: qualifying values; count: how many are needed
  Length = 18,             // count: exact length
};

inline constexpr std::size_t constraint_kind_count = 19;

// The enumerator names, indexed by number (for diagnostics and tests).
inline constexpr std::array<std::string_view, constraint_kind_count> constraint_kind_names = {
    "MinCount",  "MaxCount",     "Datatype",     "NodeKind",     "Class",
    "In",        "HasValue",     "MaxLength",    "MinLength",    "TypeIn",
    "MinInclusive", "MaxInclusive", "MinExclusive", "MaxExclusive", "LessThan",
    "LessThanOrEquals", "NotClass", "QualifiedMinCount", "Length"};

constexpr std::string_view constraint_kind_name(ConstraintKind kind) {
  return constraint_kind_names[static_cast<std::size_t>(kind)];
}

// node_kind values of a NodeKind constraint.
inline constexpr std::uint8_t node_kind_iri = 0;
inline constexpr std::uint8_t node_kind_literal = 1;
inline constexpr std::uint8_t node_kind_blank_node = 2;  // produced for sh:BlankNode; checked as an IRI

// True when a NodeKind constraint expects literals; every value other than 1
// (the blank-node value included) expects a reference.
constexpr bool node_kind_expects_literal(std::uint8_t node_kind) { return node_kind == node_kind_literal; }

// The operand of a constraint, by kind: a numeric bound, a text (datatype,
// value, other property) or a list of texts (type keys, values).
using ConstraintOperand = std::variant<double, std::string_view, std::span<const std::string_view>>;

struct Constraint {
  ConstraintKind kind = ConstraintKind::MinCount;
  std::uint8_t node_kind = node_kind_iri;
  std::uint32_t count = 0;
  ConstraintOperand operand{};
  // Filled for the constraints of a node shape's property shapes; empty (and
  // never read) inside logical branches, which report with their own texts.
  // The rule key is e.g. "gl13:CoordinateSystem.crsUrn-epsg", its name
  // "C:13:GL:CoordinateSystem.crsUrn:epsg".
  RuleRecord rule;
  std::string_view message;
};

struct PropertyShape {
  ShapePath path;
  std::span<const Constraint> constraints;  // evaluated in order
};

enum class LogicalKind : std::uint8_t {
  And = 0,   // every branch holds
  Or = 1,    // at least one branch holds
  Xone = 2,  // exactly one branch holds
};

// A branch holds when no constraint of its property shapes is violated; a
// negated branch (sh:not) holds when at least one is.
struct LogicalBranch {
  std::span<const PropertyShape> properties;  // held by value
  bool negated = false;
};

struct LogicalConstraint {
  std::span<const LogicalBranch> branches;
  RuleRecord rule;
  std::string_view message;
  std::uint8_t kind = 0;  // a LogicalKind; any other value is read as And
};

// The kind a logical constraint is evaluated as.
constexpr LogicalKind logical_kind(const LogicalConstraint& constraint) {
  return constraint.kind <= static_cast<std::uint8_t>(LogicalKind::Xone) ? static_cast<LogicalKind>(constraint.kind)
                                                                          : LogicalKind::And;
}

// The closed-shape check (sh:closed) of a node shape.
struct ClosedSpec {
  std::span<const std::string_view> allowed;  // property names the focus node may carry
  RuleRecord rule;
  std::string_view message;
};

struct NodeShape {
  std::span<const ShapeTarget> targets;              // empty: selects nothing
  std::span<const PropertyShape* const> properties;  // evaluated in order
  std::span<const LogicalConstraint> logical;        // after the property shapes
  // "HDR", "COMMON", a profile keyword ("EQ"), keyword + "!NS", "X:" +
  // keyword, or (NC) an NC keyword or "ALL".
  std::span<const std::string_view> keys;
  std::string_view source;             // stem of the SHACL file
  const ClosedSpec* closed = nullptr;  // evaluated last
};

// One object a node shape is applied to: built by the shape pass, read by the
// evaluator. It borrows from the model and lives no longer than the
// validation call.
struct FocusNode {
  std::string_view id;                       // as keyed in the model index
  std::string_view class_key;                // type key of the primary class
  const model::CimObject* object = nullptr;  // whose properties (name -> value) are read
  bool about_only = false;                   // CGMES: described only through rdf:about; NC: false
};

}  // namespace wren::schema::shacl
