#pragma once
// Reading SHACL node shapes, property shapes, paths and constraint parameters
// out of a TurtleGraph into plain records. Constraint components stay named
// ("sh:MinCountConstraintComponent") and their parameters stay as read;
// nothing is resolved against a vocabulary here. Nothing here fails: what
// cannot be read is left out.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "schema/shacl/turtle_reader.h"

namespace wren::schema::shacl {

struct ParsedConstraint;

// Nested shapes of a parameter: each a list of constraints.
using ParamShapes = std::vector<std::vector<ParsedConstraint>>;

enum class ParamTag : std::uint8_t {
  Text = 0,     // class, datatype, nodeKind, hasValue, pattern, flags, lessThan, lessThanOrEquals, complex
  Integer = 1,  // minCount, maxCount, length, minLength, maxLength, qualifiedMinCount
  Float = 2,    // minExclusive, maxExclusive, minInclusive, maxInclusive
  Texts = 4,    // in, literals, datatypes, classes, negated, unsupported
  Shapes = 5,   // branches, shape
};

// Nested shapes held through a pointer: the constraints inside hold
// parameters in turn, so the value type cannot hold them directly.
class NestedShapes {
 public:
  NestedShapes();
  NestedShapes(ParamShapes shapes);  // NOLINT: implicit, so a ParamValue can be made from shapes
  NestedShapes(const NestedShapes& other);
  NestedShapes(NestedShapes&& other) noexcept;
  NestedShapes& operator=(const NestedShapes& other);
  NestedShapes& operator=(NestedShapes&& other) noexcept;
  ~NestedShapes();

  // The shapes; empty when none were given (or after a move).
  const ParamShapes& get() const;

 private:
  std::unique_ptr<ParamShapes> shapes_;
};

struct ParamValue {
  std::variant<std::string, std::int64_t, double, std::vector<std::string>, NestedShapes> value;

  ParamTag tag() const;
  // The payload when the value has that tag, else null.
  const std::string* text() const { return std::get_if<std::string>(&value); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value); }
  const double* number() const { return std::get_if<double>(&value); }
  const std::vector<std::string>* texts() const { return std::get_if<std::vector<std::string>>(&value); }
  const ParamShapes* shapes() const {
    const NestedShapes* nested = std::get_if<NestedShapes>(&value);
    return nested == nullptr ? nullptr : &nested->get();
  }
};

// One constraint component occurrence.
struct ParsedConstraint {
  std::vector<std::string> path;  // the owning property shape's path; empty at node level
  std::string severity;
  std::string message;
  std::string name;
  std::string description;
  std::string component;  // e.g. "sh:MinCountConstraintComponent"
  std::string shape;      // id of the shape read from; empty inside branches and qualified shapes
  // By name; a small list, looked up with param().
  std::vector<std::pair<std::string, ParamValue>> parameters;

  const ParamValue* param(std::string_view parameter) const;
  // Sets (or replaces) a parameter.
  void set_param(std::string_view parameter, ParamValue value);
};

struct ParsedTarget {
  std::string kind;   // "targetClass", "targetNode", "targetSubjectsOf", "targetObjectsOf", "sparqlTarget"
  std::string value;  // the class, node, property or target node as read
};

// One record type for node shapes and property shapes.
struct ParsedNodeShape {
  std::string id;                      // the subject as the reader gives it
  std::vector<ParsedTarget> targets;   // node shapes only
  std::vector<std::string> path;       // property shapes only: step texts
  std::string name;
  std::string description;
  // Property shape: its constraint components. Node shape: its logical
  // constraints (sh:xone, sh:or, sh:and, then sh:not as one negated branch).
  std::vector<ParsedConstraint> constraints;
  std::vector<ParsedNodeShape> properties;         // node shapes only
  std::optional<std::vector<std::string>> closed;  // node shapes with sh:closed true
  bool deactivated = false;
};

using ParsedPropertyShape = ParsedNodeShape;

// One shape file as read.
struct ShapesFile {
  std::string stem;                         // file name without ".ttl"
  std::vector<ParsedNodeShape> node_shapes; // in byte order of their subjects
  PrefixMap prefixes;                       // the file's bindings
};

// Limits on reading the shapes of logical branches, which may reach
// themselves through sh:property: a shape already being read is not read
// again below itself, nesting stops at max_branch_depth, and the branches of
// one node shape (or one read_property_shapes call) read at most
// max_branch_shapes shapes together. What lies beyond is dropped.
inline constexpr std::size_t max_branch_depth = 32;
inline constexpr std::size_t max_branch_shapes = 4096;

// A node shape; nothing when it has no target.
std::optional<ParsedNodeShape> read_node_shape(const TurtleGraph& graph, std::string_view subject);

// A property shape; nothing when the subject is not one or yields no constraint.
std::optional<ParsedPropertyShape> read_property_shape(const TurtleGraph& graph, std::string_view subject);

// The objects of "sh:property": resources, and the resource members of collections.
std::vector<std::string> property_subjects(const TurtleGraph& graph, std::string_view shape);

// Path step texts: "p", "^p", "|a|^b|c"; several steps make a sequence.
std::vector<std::string> read_shape_path(const TurtleGraph& graph, std::string_view shape);

// The "|..." step of a node with an sh:alternativePath list, or nothing.
std::optional<std::string> read_alternative_path(const TurtleGraph& graph, std::string_view node);

// The count-like constraints (minCount, maxCount, hasValue, in) of a branch
// or qualified value shape.
std::vector<ParsedConstraint> read_count_constraints(const TurtleGraph& graph, std::string_view shape);

struct BranchShapes {
  std::vector<ParsedConstraint> constraints;
  std::vector<std::string> unsupported;  // predicates held that are not represented
};

// The constraints of a logical branch shape, following its sh:property shapes.
BranchShapes read_property_shapes(const TurtleGraph& graph, std::string_view shape);

// The predicates of the shape's triples, in reading order and once per
// triple, that are neither represented in a branch nor in `extra`.
std::vector<std::string> unrepresented_predicates(const TurtleGraph& graph, std::string_view shape,
                                                  std::initializer_list<std::string_view> extra = {});

// A record with that one parameter, the path, and every text empty.
ParsedConstraint push_constraint(std::string_view component, std::string_view parameter, ParamValue value,
                                 std::vector<std::string> path);

}  // namespace wren::schema::shacl
