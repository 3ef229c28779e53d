// The constraint evaluator: the values of a path for one focus node, the test
// of each constraint kind, logical constraints and closed shapes.

#include "validation/bag.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/base.h"
#include "util/list_ops.h"
#include "util/text.h"
#include "validation/accessors.h"
#include "validation/bag_internal.h"

namespace wren::validation {

using schema::shacl::ConstraintKind;
using schema::shacl::LogicalConstraint;
using schema::shacl::LogicalKind;
using schema::shacl::PathKind;
using schema::shacl::PathStep;
using schema::shacl::PathStepKind;

namespace {

// Compared in validate_focus_node with the property of a plain predicate path, to find the shapes
// whose minimum count is waived for an about-only focus node.
constexpr std::string_view mrid_property = "IdentifiedObject.mRID";

// get_if gives null when the operand holds another alternative, so a constraint without a text
// operand yields an empty text here rather than an exception.
std::string_view operand_text(const Constraint& c) {
  const auto* t = std::get_if<std::string_view>(&c.operand);
  return t ? *t : std::string_view();
}

// An operand that is not a list reads as an empty list. The callers' helpers then decide the
// outcome: any_class_in finds no match in it, while any_class_not_in answers true at once.
std::span<const std::string_view> operand_list(const Constraint& c) {
  const auto* l = std::get_if<std::span<const std::string_view>>(&c.operand);
  return l ? *l : std::span<const std::string_view>();
}

// NaN stands for a missing bound. Each comparison in the four range constraints is false against
// NaN, so a constraint without a numeric operand reports no violation.
double operand_number(const Constraint& c) {
  const auto* d = std::get_if<double>(&c.operand);
  return d ? *d : std::numeric_limits<double>::quiet_NaN();
}

// Trims before parsing, so white space around a number in the model does not turn it into a
// non-number. Empty when the text does not parse.
std::optional<double> number_of(std::string_view text) { return parse_model_number(util::trim_unicode(text)); }

// Some literal text that is a number (not NaN) for which the test holds.
template <class Test>
bool some_number(const PathValues& values, Test test) {
  // Texts that are not numbers are passed over, so a range constraint stays silent about them;
  // reporting them is left to the Datatype constraint.
  for (std::string_view t : values.literal_texts()) {
    const auto v = number_of(t);
    if (v && !std::isnan(*v) && test(*v)) return true;
  }
  return false;
}

// Compares each number of the path with each number of the other property on the same focus node,
// and one failing pair is enough. With path values 1 and 5 and an other value of 3, the pair 5 and
// 3 fails, so the constraint is violated.
bool less_than_violated(const model::CimObject& focus, const PathValues& values, const Constraint& c, bool or_equal) {
  const PathValues other = property_values(focus, operand_text(c));
  // An absent property, or one that holds references, leaves nothing to compare and so no
  // violation.
  if (other.kind != PathValues::Kind::LiteralTexts) return false;
  for (std::string_view xt : values.literal_texts()) {
    const auto x = number_of(xt);
    if (!x) continue;
    for (std::string_view yt : other.literal_texts()) {
      const auto y = number_of(yt);
      if (!y) continue;
      // A NaN on either side compares false, so it counts as not less.
      const bool holds = or_equal ? (*x <= *y) : (*x < *y);
      if (!holds) return true;
    }
  }
  return false;
}

// Accepts an optional plus sign and then ASCII digits whose value fits in 64 bits. A lone "+" or
// an empty text is refused. The caller trims first, because a space is not a digit here.
bool is_unsigned_integer(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  if (body.empty()) return false;
  std::uint64_t value = 0;
  for (char c : body) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a digit 5 passes, because (max - 5) / 10 is that same number and gives
    // exactly the 64-bit maximum; a digit 6 lowers the limit to 1844674407370955160 and the text
    // is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    value = value * 10 + d;
  }
  return true;
}

// The path is a string that ends with this call, so it is not passed through FindingText::view as
// the other texts are. The rule is kept by address: pass the record inside the shape row, not a
// local copy.
void append_finding(Findings& out, const FocusNode& focus, const schema::shacl::RuleRecord& rule, std::string path,
                    std::string_view message) {
  // The focus and its class are texts of the model and the registry, the
  // message and the rule's record parts of the shape rows: all outlive the
  // run's result.
  out.push_back(Finding{FindingText::view(focus.id()), FindingText::view(focus.focus_class()), FindingText(path),
                        FindingText::view(message), &rule});
}

std::string step_text(const PathStep& step) {
  switch (step.kind) {
    case PathStepKind::Predicate:
      return std::string(step.property);
    case PathStepKind::Inverse:
      return "^" + std::string(step.property);
    case PathStepKind::TypeStep:
      return {};
  }
  return {};
}

// A key missing from the index means that nothing was counted for it and reads as 0. The index
// covers just the property names gathered for the pass, so a new use of inverse paths must also
// have its names indexed.
std::uint32_t inverse_count(const ShapeEvalContext& context, std::string_view id, std::string_view property) {
  const auto it = context.index->inverse_counts.find({id, property});
  return it == context.index->inverse_counts.end() ? 0 : it->second;
}

// Walks the steps with a working list of node ids that starts as the focus node; each step
// replaces the list with what it reaches. The result is Collected and keeps repeats, which
// value_count() later removes. A reference that cannot be followed makes the whole path
// Unresolved, not just that node.
PathValues sequence_values(const ShapeEvalContext& context, const model::CimObject& focus_object,
                           std::string_view focus_id, std::span<const PathStep> steps) {
  PathValues result;
  result.kind = PathValues::Kind::Collected;
  result.references = true;
  // For one property followed by a type step the values are the property's own, so they are
  // borrowed without a copy. A missing property also stays Absent here, where the loop below would
  // give an empty Collected; HasValue tells the two apart.
  if (steps.size() == 2 && steps[0].kind == PathStepKind::Predicate && steps[1].kind == PathStepKind::TypeStep) {
    return property_values(focus_object, steps[0].property);
  }
  std::vector<std::string_view> nodes{focus_id};
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const PathStep& step = steps[s];
    const bool last = s + 1 == steps.size();
    switch (step.kind) {
      case PathStepKind::TypeStep:
        // A type step ends the walk and yields the ids reached so far, not their classes.
        // Constraints that need the classes look the ids up themselves.
        result.collected = std::move(nodes);
        return result;
      case PathStepKind::Inverse: {
        // Sources are appended per node, so an object that refers to two of the current nodes is
        // listed twice. Nodes without an index entry add nothing.
        std::vector<std::string_view> next;
        for (std::string_view node : nodes) {
          const auto it = context.index->inverse_sources.find({node, step.property});
          if (it != context.index->inverse_sources.end()) next.insert(next.end(), it->second.begin(), it->second.end());
        }
        if (last) {
          result.collected = std::move(next);
          return result;
        }
        nodes = std::move(next);
        break;
      }
      case PathStepKind::Predicate: {
        std::vector<std::string_view> literals;
        std::vector<std::string_view> references;
        for (std::string_view node : nodes) {
          const model::CimObject* object = &focus_object;
          // The focus object is already at hand, so it needs neither a lookup nor the family test.
          if (node != focus_id) {
            object = context.model->find_object(node);
            // The equality means that the object is of the other family: in a CGMES pass is_cgmes
            // is true, and an NC object makes both sides true. Such a node, like an id with no
            // object, ends the walk as Unresolved, which check_constraint treats as not violated.
            if (!object || is_nc_object(*object) == context.is_cgmes) {
              PathValues unresolved;
              unresolved.kind = PathValues::Kind::Unresolved;
              return unresolved;
            }
          }
          const model::PropertyValue* v = model::find_property(*object, step.property);
          // An object without the property adds no value but does not stop the walk, unlike an
          // object that cannot be found.
          if (!v) continue;
          const auto items = v->items();
          auto& into = v->is_literal() ? literals : references;
          into.insert(into.end(), items.begin(), items.end());
        }
        if (last) {
          // A result is either literals or references, as the single references flag requires.
          // When the nodes gave both, the literals are returned.
          if (!literals.empty()) {
            result.collected = std::move(literals);
            result.references = false;
          } else {
            result.collected = std::move(references);
          }
          return result;
        }
        // Literals have no object to step to, so a type step after them changes nothing and the
        // literals are the result.
        if (steps[s + 1].kind == PathStepKind::TypeStep && !literals.empty()) {
          result.collected = std::move(literals);
          result.references = false;
          return result;
        }
        // With another step to come, just the references go on. If there are none, the list is
        // empty and the remaining steps yield an empty Collected.
        nodes = std::move(references);
        break;
      }
    }
  }
  // No steps at all: the focus node itself.
  result.collected = std::move(nodes);
  return result;
}

// True when some constraint of the branch's property shapes is violated;
// none when a path cannot be resolved.
std::optional<bool> branch_violated(const ShapeEvalContext& context, const FocusNode& focus,
                                    std::span<const PropertyShape> properties) {
  // Stops at the first violated constraint or unresolved path, so the order of the shapes matters:
  // a violation found before an unresolvable path still gives true, while the reverse order gives
  // none.
  for (const PropertyShape& property : properties) {
    const PathValues values = path_values(context, *focus.properties, focus.id(), property.path);
    if (values.kind == PathValues::Kind::Unresolved) return std::nullopt;
    for (const Constraint& c : property.constraints) {
      if (check_constraint(*context.model, *focus.properties, values, c)) return true;
    }
  }
  return false;
}

// True when the logical constraint is violated; none when it is abandoned.
std::optional<bool> logical_violated(const ShapeEvalContext& context, const FocusNode& focus,
                                     const LogicalConstraint& logical) {
  // Counts the branches that hold; the logical kind is then just a test on that count. With three
  // branches of which two hold, And is violated, Or is satisfied and Xone is violated.
  std::size_t held = 0;
  for (const auto& branch : logical.branches) {
    bool violated = false;
    // A branch without property shapes has nothing to violate, so it holds when plain and fails
    // when negated.
    if (!branch.properties.empty()) {
      const auto v = branch_violated(context, focus, branch.properties);
      // One branch that cannot be decided abandons the whole constraint, even if the branches
      // before it would settle the result.
      if (!v) return std::nullopt;
      violated = *v;
    }
    // A plain branch holds when it is not violated (false == false), a negated one when it is
    // (true == true).
    if (violated == branch.negated) ++held;
  }
  switch (schema::shacl::logical_kind(logical)) {
    case LogicalKind::And:
      return held != logical.branches.size();
    case LogicalKind::Or:
      return held == 0;
    case LogicalKind::Xone:
      return held != 1;
  }
  return held != logical.branches.size();
}

}  // namespace

// For Collected the span points into this object's own vector, so it must not outlive the
// PathValues. Other kinds give an empty span, which lets the constraint loops run over it without
// testing the kind.
std::span<const std::string_view> PathValues::literal_texts() const {
  if (kind == Kind::LiteralTexts) return borrowed;
  if (kind == Kind::Collected && !references) return collected;
  return {};
}

std::span<const std::string_view> PathValues::reference_ids() const {
  if (kind == Kind::ReferenceIds) return borrowed;
  if (kind == Kind::Collected && references) return collected;
  return {};
}

namespace {

// The values of a path are a set, as in RDF: the same text written twice (in
// one file, or in a reference list gathered from several files of a set) is
// one value.
std::uint32_t distinct_count(std::span<const std::string_view> texts) {
  // Zero or one text cannot contain a repeat, which spares the common short lists the search.
  if (texts.size() < 2) return static_cast<std::uint32_t>(texts.size());
  std::uint32_t n = 0;
  for_each_distinct(texts, [&n](std::string_view) { ++n; });
  return n;
}

}  // namespace

std::uint32_t PathValues::stored_count() const {
  switch (kind) {
    case Kind::LiteralTexts:
    case Kind::ReferenceIds:
      return static_cast<std::uint32_t>(borrowed.size());
    case Kind::Collected:
      return static_cast<std::uint32_t>(collected.size());
    case Kind::Count:
      return count;
    case Kind::Absent:
    case Kind::Unresolved:
      return 0;
  }
  return 0;
}

std::uint32_t PathValues::value_count() const {
  switch (kind) {
    case Kind::LiteralTexts:
    case Kind::ReferenceIds:
      return distinct_count(borrowed);
    case Kind::Collected:
      return distinct_count(collected);
    case Kind::Count:
      // A Count carries no texts to compare, so it is returned as it was computed.
      return count;
    case Kind::Absent:
    case Kind::Unresolved:
      return 0;
  }
  return 0;
}

bool is_nc_object(const model::CimObject& object) {
  // An object without a primary class is not NC and therefore falls to the CGMES family.
  return object.primary_class && object.primary_class->type_key.starts_with("nc:");
}

// Borrows the stored texts without copying them, so the object must outlive the result.
PathValues property_values(const model::CimObject& object, std::string_view name) {
  PathValues values;
  const model::PropertyValue* v = model::find_property(object, name);
  if (!v) return values;
  values.kind = v->is_literal() ? PathValues::Kind::LiteralTexts : PathValues::Kind::ReferenceIds;
  values.borrowed = v->items();
  return values;
}

PathValues path_values(const ShapeEvalContext& context, const model::CimObject& focus_object,
                       std::string_view focus_id, const ShapePath& path) {
  switch (path.kind) {
    case PathKind::Predicate:
      return property_values(focus_object, path.property);
    case PathKind::Inverse: {
      PathValues values;
      // A plain inverse path gives a number without the referring ids. Constraints that look at
      // texts see empty lists for it, while MinCount and MaxCount work as usual.
      values.kind = PathValues::Kind::Count;
      values.count = inverse_count(context, focus_id, path.property);
      return values;
    }
    case PathKind::Alternative: {
      PathValues values;
      values.kind = PathValues::Kind::Count;
      for (std::size_t i = 0; i < path.steps.size(); ++i) {
        const PathStep& m = path.steps[i];
        // A member listed twice must add its values once, so a step equal in kind and property to
        // an earlier one is skipped.
        const bool repeated = std::any_of(path.steps.begin(), path.steps.begin() + static_cast<std::ptrdiff_t>(i),
                                          [&](const PathStep& e) { return e.kind == m.kind && e.property == m.property; });
        if (repeated) continue;
        if (m.kind == PathStepKind::Inverse) {
          values.count += inverse_count(context, focus_id, m.property);
        } else if (m.kind == PathStepKind::Predicate) {
          // Adds the distinct values of each property. If p holds a, a, b and q holds c, the count
          // is 2 + 1 = 3.
          values.count += property_values(focus_object, m.property).value_count();
        }
      }
      return values;
    }
    case PathKind::Sequence:
      return sequence_values(context, focus_object, focus_id, path.steps);
  }
  return {};
}

// One matching class is enough, so an object with classes A and B passes a list holding just A. An
// object without classes matches nothing.
bool any_class_in(const model::CimObject& object, std::span<const std::string_view> type_keys) {
  if (object.primary_class && util::holds(type_keys, object.primary_class->type_key)) return true;
  for (const model::ClassDef* c : object.extra_classes) {
    if (util::holds(type_keys, c->type_key)) return true;
  }
  return false;
}

// The counterpart for TypeIn, where each class of the object must be listed: classes A and B
// against a list holding just A give true. It is not the negation of any_class_in, which is also
// true for that object.
bool any_class_not_in(const model::CimObject& object, std::span<const std::string_view> type_keys) {
  // With an empty list the answer is true even for an object that has no class at all, which the
  // loop below would answer with false.
  if (type_keys.empty()) return true;
  if (object.primary_class && !util::holds(type_keys, object.primary_class->type_key)) return true;
  for (const model::ClassDef* c : object.extra_classes) {
    if (!util::holds(type_keys, c->type_key)) return true;
  }
  return false;
}

// The datatype name is compared exactly, case included. The date forms are tested for their length
// and separators, not for valid months or days, and a name that is not handled accepts any text.
bool matches_datatype(std::string_view datatype, std::string_view text) {
  const std::string_view t = util::trim_unicode(text);
  static constexpr std::string_view signed_names[] = {"int",     "long",           "byte",
                                                      "short",   "integer",        "negativeInteger",
                                                      "nonPositiveInteger"};
  static constexpr std::string_view unsigned_names[] = {"unsignedInt",   "unsignedLong",    "unsignedByte",
                                                        "unsignedShort", "positiveInteger", "nonNegativeInteger"};
  if (util::holds(signed_names, datatype)) return parse_model_integer(t).has_value();
  if (util::holds(unsigned_names, datatype)) return is_unsigned_integer(t);
  if (datatype == "float" || datatype == "double" || datatype == "decimal") return parse_model_number(t).has_value();
  if (datatype == "boolean") return t == "0" || t == "1" || t == "true" || t == "false";
  // The length test must come first: it keeps the character positions read after it inside the
  // text. Text beyond the tenth character, such as a time zone, is allowed.
  if (datatype == "date") return t.size() >= 10 && t[4] == '-' && t[7] == '-';
  if (datatype == "dateTime" || datatype == "dateTimeStamp") {
    return t.size() >= 19 && t[4] == '-' && t[7] == '-' && t[10] == 'T';
  }
  if (datatype == "gMonthDay") return t.size() >= 7 && t.starts_with("--");
  if (datatype == "anyURI") return !t.empty();
  return true;
}

bool check_constraint(const model::ModelIndex& model, const model::CimObject& focus_object, const PathValues& values,
                      const Constraint& c) {
  using Kind = PathValues::Kind;
  // Values that could not be determined prove nothing. Without this exit the zero count of
  // Unresolved would violate each MinCount above 0.
  if (values.kind == Kind::Unresolved) return false;
  switch (c.kind) {
    // Repeats are looked for only when the stored count alone cannot decide.
    case ConstraintKind::MinCount:
      if (values.stored_count() < c.count) return true;
      // A stored count of at least 1 already means one distinct value, so repeats matter from a
      // minimum of 2. The values a, a, a pass the first test for a minimum of 2, but are one
      // distinct value and violate it.
      return c.count > 1 && values.value_count() < c.count;
    case ConstraintKind::MaxCount:
      // The distinct count cannot exceed the stored one, so the search for repeats runs just when
      // the stored count is too high. For a maximum of 1, the values a, a store 2 but count as 1
      // and are accepted.
      return values.stored_count() > c.count && values.value_count() > c.count;
    case ConstraintKind::Datatype:
      for (std::string_view t : values.literal_texts()) {
        if (!matches_datatype(operand_text(c), t)) return true;
      }
      return false;
    case ConstraintKind::NodeKind:
      if (schema::shacl::node_kind_expects_literal(c.node_kind)) {
        // Any value of the other sort is a violation. A path without values passes either way.
        return !values.reference_ids().empty();
      }
      return !values.literal_texts().empty();
    case ConstraintKind::Class:
      for (std::string_view id : values.reference_ids()) {
        const model::CimObject* object = model.find_object(id);
        // A reference to an object that the model does not hold is passed over, since its classes
        // are unknown. TypeIn and NotClass do the same.
        if (object && !any_class_in(*object, operand_list(c))) return true;
      }
      return false;
    case ConstraintKind::In: {
      const auto allowed = operand_list(c);
      for (std::string_view t : values.literal_texts()) {
        // Literals are trimmed before the comparison and ids are compared as stored. One value
        // outside the list is enough, and a path without values passes.
        if (!util::holds(allowed, util::trim_unicode(t))) return true;
      }
      for (std::string_view id : values.reference_ids()) {
        if (!util::holds(allowed, id)) return true;
      }
      return false;
    }
    case ConstraintKind::HasValue: {
      const std::string_view wanted = operand_text(c);
      // Without values to search, an absent property or a bare count is not reported. An empty
      // Collected goes on to the loops, finds no match and is a violation.
      if (values.kind == Kind::Count || values.kind == Kind::Absent) return false;
      for (std::string_view t : values.literal_texts()) {
        if (util::trim_unicode(t) == wanted) return false;
      }
      for (std::string_view id : values.reference_ids()) {
        if (id == wanted) return false;
      }
      return true;
    }
    case ConstraintKind::MaxLength:
      for (std::string_view t : values.literal_texts()) {
        // Lengths are taken on the text as stored, so surrounding white space counts here, unlike
        // in the value comparisons. MinLength and Length measure the same way.
        if (util::count_chars(t) > c.count) return true;
      }
      return false;
    case ConstraintKind::MinLength:
      for (std::string_view t : values.literal_texts()) {
        if (util::count_chars(t) < c.count) return true;
      }
      return false;
    case ConstraintKind::TypeIn:
      for (std::string_view id : values.reference_ids()) {
        const model::CimObject* object = model.find_object(id);
        if (object && any_class_not_in(*object, operand_list(c))) return true;
      }
      return false;
    case ConstraintKind::MinInclusive:
      // The lambda states the violation, not the rule: for a bound of 10, the value 10 passes the
      // inclusive kinds and fails the exclusive ones.
      return some_number(values, [&](double v) { return v < operand_number(c); });
    case ConstraintKind::MaxInclusive:
      return some_number(values, [&](double v) { return v > operand_number(c); });
    case ConstraintKind::MinExclusive:
      return some_number(values, [&](double v) { return v <= operand_number(c); });
    case ConstraintKind::MaxExclusive:
      return some_number(values, [&](double v) { return v >= operand_number(c); });
    case ConstraintKind::LessThan:
      return less_than_violated(focus_object, values, c, false);
    case ConstraintKind::LessThanOrEquals:
      return less_than_violated(focus_object, values, c, true);
    case ConstraintKind::NotClass:
      for (std::string_view id : values.reference_ids()) {
        const model::CimObject* object = model.find_object(id);
        if (object && any_class_in(*object, operand_list(c))) return true;
      }
      return false;
    case ConstraintKind::QualifiedMinCount: {
      const auto qualifying = operand_list(c);
      std::uint32_t n = 0;
      for (std::string_view t : values.literal_texts()) {
        if (util::holds(qualifying, util::trim_unicode(t))) ++n;
      }
      for (std::string_view id : values.reference_ids()) {
        if (util::holds(qualifying, id)) ++n;
      }
      // With x and y qualifying, the values x and z give n = 1, which violates a minimum of 2. An
      // absent property leaves n at 0.
      return n < c.count;
    }
    case ConstraintKind::Length:
      for (std::string_view t : values.literal_texts()) {
        if (util::count_chars(t) != c.count) return true;
      }
      return false;
  }
  return false;
}

std::string path_text(const ShapePath& path) {
  switch (path.kind) {
    case PathKind::Predicate:
      return std::string(path.property);
    case PathKind::Inverse:
      return "^" + std::string(path.property);
    case PathKind::Alternative:
    case PathKind::Sequence:
      // Alternatives and sequences are named by their first step alone, so paths that begin alike
      // get the same text. A leading type step gives an empty text.
      return path.steps.empty() ? std::string() : step_text(path.steps.front());
  }
  return {};
}

void validate_focus_node(const ShapeEvalContext& context, const NodeShape& shape, const FocusNode& focus,
                         Findings& out) {
  const model::CimObject& object = *focus.properties;
  for (const PropertyShape* property : shape.properties) {
    // Objects only described through rdf:about carry no mRID of their own;
    // requiring one there would flag every reference-only description.
    const bool exempt = focus.about_only && property->path.kind == PathKind::Predicate &&
                        property->path.property == mrid_property;
    // Evaluated once per property shape and shared by its constraints, as a sequence path can be
    // costly to walk.
    const PathValues values = path_values(context, object, focus.id(), property->path);
    for (const Constraint& c : property->constraints) {
      // Just the minimum count is waived; the other constraints still apply to an mRID that is
      // present.
      if (exempt && c.kind == ConstraintKind::MinCount) continue;
      if (check_constraint(*context.model, object, values, c)) {
        append_finding(out, focus, c.rule, path_text(property->path), c.message);
      }
    }
  }

  for (const LogicalConstraint& logical : shape.logical) {
    const auto violated = logical_violated(context, focus, logical);
    // An abandoned constraint has no value here and gives no finding, the same as one that holds.
    if (violated && *violated) {
      // A logical constraint can span several paths, so the rule name takes the place of the path.
      append_finding(out, focus, logical.rule, std::string(logical.rule.rule_name), logical.message);
    }
  }

  if (shape.closed) {
    const schema::shacl::ClosedSpec& closed = *shape.closed;
    std::vector<std::string_view> disallowed;
    for (const model::Property& p : object.properties) {
      if (!util::holds(closed.allowed, p.name())) disallowed.push_back(p.name());
    }
    // Sorting makes the order of the findings independent of the order in which the object stores
    // its properties.
    std::sort(disallowed.begin(), disallowed.end());
    for (std::string_view name : disallowed) {
      append_finding(out, focus, closed.rule, std::string(name), closed.message);
    }
  }
}

}  // namespace wren::validation
