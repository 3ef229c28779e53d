#pragma once
// Path and constraint component resolution: a parsed property shape's step
// texts become a shape path, and one parsed constraint becomes the check part
// of an engine constraint (kind, count, node kind, operand). Refusals are
// values: the caller leaves the property shape or the constraint out.
//
// The results here own their texts; the shape loader interns them into the
// process-lifetime rows of shape_row.h.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "schema/shacl/class_index.h"
#include "schema/shacl/shape_graph.h"
#include "schema/shacl/shape_row.h"
#include "util/result.h"

namespace wren::schema::shacl {

struct OwnedPathStep {
  PathStepKind kind = PathStepKind::Predicate;
  std::string property;  // empty for TypeStep

  bool operator==(const OwnedPathStep&) const = default;
};

// The owned form of ShapePath.
struct OwnedShapePath {
  PathKind kind = PathKind::Predicate;
  std::string property;              // Predicate, Inverse
  std::vector<OwnedPathStep> steps;  // Alternative, Sequence

  bool operator==(const OwnedShapePath&) const = default;
};

// The owned form of ConstraintOperand.
using OwnedOperand = std::variant<double, std::string, std::vector<std::string>>;

// The check part of a Constraint; the caller adds the five texts.
struct ResolvedCheck {
  ConstraintKind kind = ConstraintKind::MinCount;
  std::uint32_t count = 0;
  std::uint8_t node_kind = node_kind_iri;
  OwnedOperand operand{};
};

// The error texts of resolve_path.
inline constexpr std::string_view no_path_error = "shape has no resolvable path";
inline constexpr std::string_view instance_count_path_error =
    "instance count of a class (`[ sh:inversePath rdf:type ]`), written by hand";
inline constexpr std::string_view unsupported_path_error = "unsupported path form";
inline constexpr std::string_view type_step_error = "rdf:type before the end of a sequence path";
inline constexpr std::string_view alternative_in_sequence_error = "alternative path inside a sequence path";

// The engine path of a list of step texts ("p", "^p", "|a|^b"; several steps
// make a sequence, whose last step may be "rdf:type"). Errors have code
// Unsupported and one of the texts above.
util::Result<OwnedShapePath> resolve_path(std::span<const std::string> steps);

// True for a sequence path ending in a type step: its constraints speak of
// the types of the values reached.
bool is_type_mode(const OwnedShapePath& path);

// The check of one constraint, or nothing when it is refused (unknown
// component, missing or ill-kinded parameter, empty class closure, a count
// that is negative or does not fit 32 bits).
std::optional<ResolvedCheck> resolve_component(const ParsedConstraint& constraint, const ClassIndex& index,
                                               const PrefixMap& prefixes, bool type_mode);

// The value the engine compares for sh:hasValue and each IRI or string
// member of sh:in: a literal of the file unchanged, else the IRI's part after
// its last '#'. (Number and boolean members of sh:in keep their lexical form
// when their datatype is that of the values, and are dropped otherwise.)
std::string resolve_has_value(const ParsedConstraint& constraint, std::string_view value, const PrefixMap& prefixes);

// The part after the last ':' (the whole text without one).
std::string_view resolve_datatype(std::string_view text);

// A count parameter as a bound: nothing for a negative value or one beyond
// 32 bits, which no bound can represent.
std::optional<std::uint32_t> count_bound(std::int64_t value);

}  // namespace wren::schema::shacl
