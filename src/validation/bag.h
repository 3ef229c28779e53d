#pragma once
// The shape validation pass: applies a list of node shapes (shape rows) to
// one decoded model and returns the findings in a fixed order, and the
// constraint evaluator that tests one node shape against one focus node.
//
// A pass belongs to one family (is_cgmes): only objects of that family are
// focus nodes, or are counted as referring objects of inverse paths. An
// object is of the NC family when its primary class's type key begins with
// "nc:", otherwise of the CGMES family.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "schema/shacl/shape_row.h"
#include "util/stop.h"
#include "validation/finding.h"
#include "validation/finding_lists.h"

namespace wren::model {
struct CimObject;
class ModelIndex;
}  // namespace wren::model

namespace wren::validation {

using schema::shacl::Constraint;
using schema::shacl::NodeShape;
using schema::shacl::PropertyShape;
using schema::shacl::ShapePath;

// One object a node shape is applied to; borrows from the model. Its id and
// class are read from the object rather than held: the shape pass lists
// hundreds of thousands of nodes.
struct FocusNode {
  const model::CimObject* properties = nullptr;  // the object, read for its property map
  bool about_only = false;                       // CGMES pass only: described only through rdf:about

  std::string_view id() const;
  // The type key of the primary class.
  std::string_view focus_class() const;
};

struct IdPropertyHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& key) const;
};

// The reverse-reference index of one pass, built only for the property names
// its paths and targets need.
struct ShapeIndex {
  using Key = std::pair<std::string_view, std::string_view>;  // (referenced id, property name)
  // Looked up by key, never walked for output.
  std::unordered_map<Key, std::uint32_t, IdPropertyHash> inverse_counts;
  std::unordered_map<Key, std::vector<std::string_view>, IdPropertyHash> inverse_sources;
  // One entry per subject property, sorted by name: the family's objects
  // holding that property, in the model's order.
  std::vector<std::pair<std::string_view, std::vector<FocusNode>>> subjects;

  const std::vector<FocusNode>* subjects_of(std::string_view property) const;
};

// What the evaluator reads; shared read-only by every thread of a pass.
struct ShapeEvalContext {
  const model::ModelIndex* model = nullptr;
  const ShapeIndex* index = nullptr;
  bool is_cgmes = true;
  const util::StopFlag* stop = nullptr;  // the pass's stop flag, read per focus node
};

// The values of one path for one focus node.
struct PathValues {
  enum class Kind : std::uint8_t { LiteralTexts, ReferenceIds, Count, Absent, Collected, Unresolved };
  Kind kind = Kind::Absent;
  std::span<const std::string_view> borrowed;  // LiteralTexts, ReferenceIds: the property's own texts
  std::vector<std::string_view> collected;     // Collected
  bool references = false;                     // Collected: the texts are object ids
  std::uint32_t count = 0;                     // Count

  // Literal texts: LiteralTexts, or Collected literals.
  std::span<const std::string_view> literal_texts() const;
  // Reference ids: ReferenceIds, or Collected ids.
  std::span<const std::string_view> reference_ids() const;
  // The number of distinct values; 0 for Absent and Unresolved.
  std::uint32_t value_count() const;
  // The number of values as stored, repeats included: an upper bound of
  // value_count() that costs nothing.
  std::uint32_t stored_count() const;
};

// --- The pass ----------------------------------------------------------------

// Choices of a shape pass that tests and benchmarks force; a run leaves them
// as they are.
struct ShapePassOptions {
  // When not 0, replaces worker_count for every stage (tests compare thread
  // counts with it).
  std::size_t workers = 0;
  // The mixed stage lists a class's focus nodes once and keeps them for the
  // shapes after it. Off: it lists them again for each target; the findings
  // come out the same.
  bool class_focus_memo = true;
};

// The findings of the shapes on the model: class-target stage, subject-target
// stage, then the mixed shapes, with later duplicates (same focus, shape, path
// and message) removed. A class target selects an object by any class it
// holds, its primary one or a further one (ModelIndex::further_listed), and
// a shape applies to an object once however many of its classes it targets;
// the objects listed under a class come before those holding it further.
// Large models are indexed and validated in parallel; the result does not
// depend on the number of threads (see ShapePassOptions::workers).
// The stop flag is read per object and per focus node: once it is raised the
// pass ends early with findings that are incomplete, for the caller to drop.
FindingLists validate_shapes(const model::ModelIndex& model, bool is_cgmes, std::span<const NodeShape* const> shapes,
                             const ShapePassOptions& options = {}, const util::StopFlag* stop = nullptr);

// True when the object belongs to the NC family.
bool is_nc_object(const model::CimObject& object);

// --- The evaluator -----------------------------------------------------------

// Appends the findings of one (node shape, focus node) pair: property shapes,
// then logical constraints, then the closed-shape check.
void validate_focus_node(const ShapeEvalContext& context, const NodeShape& shape, const FocusNode& focus,
                         Findings& out);

PathValues path_values(const ShapeEvalContext& context, const model::CimObject& focus_object,
                       std::string_view focus_id, const ShapePath& path);

// LiteralTexts or ReferenceIds of the property's value, Absent without one.
PathValues property_values(const model::CimObject& object, std::string_view name);

// True when the constraint is violated by the values.
bool check_constraint(const model::ModelIndex& model, const model::CimObject& focus_object, const PathValues& values,
                      const Constraint& constraint);

// The lexical test of an XSD datatype (by local name) on a trimmed text.
bool matches_datatype(std::string_view datatype, std::string_view text);

// Some class of the object (primary first, then extra) has a type key in the list.
bool any_class_in(const model::CimObject& object, std::span<const std::string_view> type_keys);
// Some class of the object has a type key not in the list.
bool any_class_not_in(const model::CimObject& object, std::span<const std::string_view> type_keys);

// The result path of a shape evaluator finding for the path.
std::string path_text(const ShapePath& path);

}  // namespace wren::validation
