/*
 * Reads SHACL shapes out of a Turtle graph into parsed node and property shapes, whose constraints
 * carry named, typed parameters. read_node_shape collects targets first, then hands each property
 * shape to read_property_shape, which runs a fixed sequence of readers that append to one
 * constraint list. Logical constraints take another route: each branch is walked recursively and
 * flattened into a list of count and value constraints, with predicates that list cannot express
 * reported beside it. A guard shared by the branches of one node shape bounds that walk. Terms of
 * an unexpected kind are mostly skipped, and a shape without usable content comes back as nullopt.
 */
#include "schema/shacl/shape_graph.h"

#include <algorithm>
#include <array>
#include <string>

#include "util/list_ops.h"

namespace wren::schema::shacl {

NestedShapes::NestedShapes() = default;
// The shapes live behind a pointer because the types are recursive: a constraint holds parameters,
// and a parameter may hold lists of constraints.
NestedShapes::NestedShapes(ParamShapes shapes) : shapes_(std::make_unique<ParamShapes>(std::move(shapes))) {}
// Copies the whole tree, so the two objects share nothing afterwards. A null pointer stays null
// instead of becoming an allocated empty list; get() reads both alike.
NestedShapes::NestedShapes(const NestedShapes& other)
    : shapes_(other.shapes_ ? std::make_unique<ParamShapes>(*other.shapes_) : nullptr) {}
// The moved-from object is left with a null pointer, which get() reports as an empty list, so it
// can still be read.
NestedShapes::NestedShapes(NestedShapes&& other) noexcept = default;
NestedShapes& NestedShapes::operator=(const NestedShapes& other) {
  // The new tree is built before the old one is released, so a copy that throws leaves this object
  // as it was. The self check only spares a needless deep copy.
  if (this != &other) shapes_ = other.shapes_ ? std::make_unique<ParamShapes>(*other.shapes_) : nullptr;
  return *this;
}
NestedShapes& NestedShapes::operator=(NestedShapes&& other) noexcept = default;
NestedShapes::~NestedShapes() = default;

// Gives a reference in every case: without shapes of its own, the object lends one shared empty
// list that lives until the process ends. Otherwise the reference is good only as long as this
// object keeps its tree.
const ParamShapes& NestedShapes::get() const {
  static const ParamShapes empty;
  return shapes_ ? *shapes_ : empty;
}

// Maps the position of the held alternative to its tag, so the case numbers must follow the order
// in which the variant lists its types. Reordering or inserting an alternative there without
// changing this switch would mislabel parameters silently.
ParamTag ParamValue::tag() const {
  switch (value.index()) {
    case 0: return ParamTag::Text;
    case 1: return ParamTag::Integer;
    case 2: return ParamTag::Float;
    case 3: return ParamTag::Texts;
    default: return ParamTag::Shapes;
  }
}

// A linear search by exact name, null when the parameter is not set. The pointer leads into the
// parameter list itself, so do not keep it across a set_param that may append.
const ParamValue* ParsedConstraint::param(std::string_view parameter) const {
  for (const auto& [n, v] : parameters) {
    if (n == parameter) return &v;
  }
  return nullptr;
}

// Replaces the value in place when the name is already there, so a name occurs once and keeps its
// first position. set_has_value and set_in rely on this: they set again the parameter that
// push_constraint has already put in.
void ParsedConstraint::set_param(std::string_view parameter, ParamValue value) {
  for (auto& [n, v] : parameters) {
    if (n == parameter) {
      v = std::move(value);
      return;
    }
  }
  parameters.emplace_back(std::string(parameter), std::move(value));
}

namespace {

ParamValue text_param(std::string_view text) { return ParamValue{std::string(text)}; }
ParamValue integer_param(std::int64_t v) { return ParamValue{v}; }
ParamValue float_param(double v) { return ParamValue{v}; }
ParamValue texts_param(std::vector<std::string> v) { return ParamValue{std::move(v)}; }
ParamValue shapes_param(ParamShapes v) { return ParamValue{NestedShapes(std::move(v))}; }

bool is_blank(std::string_view text) { return text.starts_with("_:"); }

// Looks at one object only: when that term is no integer the result is null, and no further object
// of the predicate is tried. Callers therefore treat an ill-typed value just like a missing one.
const TurtleTerm* integer_object(const TurtleGraph& g, std::string_view s, std::string_view p) {
  const TurtleTerm* t = first_object(g, s, p);
  return t != nullptr && t->is_integer() ? t : nullptr;
}

// The same rule as integer_object, for values that must name something: a literal gives null.
const TurtleTerm* resource_object(const TurtleGraph& g, std::string_view s, std::string_view p) {
  const TurtleTerm* t = first_object(g, s, p);
  return t != nullptr && t->is_resource() ? t : nullptr;
}

bool has_predicate(const TurtleGraph& g, std::string_view s, std::string_view p) {
  return first_object(g, s, p) != nullptr;
}

// Compares texts as they stand, so both the predicate and the type must be in prefixed form, such
// as rdf:type and sh:PropertyShape. A subject without triples has no type.
bool has_type(const TurtleGraph& g, std::string_view s, std::string_view type) {
  if (const auto* list = triples_of(g, s)) {
    for (const auto& [p, o] : *list) {
      if (p == "rdf:type" && o.is_resource() && o.text == type) return true;
    }
  }
  return false;
}

// An absent value, a term of another kind and a boolean false all count as not true, so flags such
// as sh:closed and sh:deactivated are off by default.
bool first_is_true(const TurtleGraph& g, std::string_view s, std::string_view p) {
  const TurtleTerm* t = first_object(g, s, p);
  return t != nullptr && t->tag == TurtleTermTag::Boolean && t->boolean;
}

// Callers cannot tell a missing text from an empty one; both give an empty string.
std::string text_or_empty(const TurtleGraph& g, std::string_view s, std::string_view p) {
  auto t = object_text(g, s, p);
  return t ? std::string(*t) : std::string();
}

// "hasValue" and "literals" of a resource or literal value.
void set_has_value(ParsedConstraint& c, const TurtleTerm& value) {
  // The text alone does not show what kind of term it came from, so the second parameter does: for
  // the literal "x" the literals are {"x"}, for the resource ex:A the list is set but empty.
  c.set_param("hasValue", text_param(value.text));
  std::vector<std::string> literals;
  if (value.is_literal()) literals.push_back(value.text);
  c.set_param("literals", texts_param(std::move(literals)));
}

// A number or boolean that the reader knows the lexical form and datatype of.
bool is_typed_value(const TurtleTerm& t) {
  const bool typed_tag =
      t.tag == TurtleTermTag::Integer || t.tag == TurtleTermTag::Double || t.tag == TurtleTermTag::Boolean;
  return typed_tag && !t.datatype.empty();
}

bool is_in_member(const TurtleTerm& t) { return t.is_resource() || t.is_literal() || is_typed_value(t); }

// "in" (every member's text: resources, literals, and the lexical forms of
// numbers and booleans), "literals" (the literal members) and, when a member
// is a number or a boolean, "datatypes": one entry per member of "in", its
// XSD datatype, empty for resources and literals. A typed member equals a
// value only of its own datatype, so the datatype has to travel with it.
void set_in(ParsedConstraint& c, const TurtleTerm& list) {
  std::vector<std::string> in;
  std::vector<std::string> literals;
  std::vector<std::string> datatypes;
  bool any_typed = false;
  for (const TurtleTerm& m : list.items) {
    // A skipped member must add to none of the lists, or the entries of "in" and "datatypes" would
    // no longer line up by index.
    if (!is_in_member(m)) continue;
    in.push_back(m.text);
    if (m.is_literal()) literals.push_back(m.text);
    const bool typed = is_typed_value(m);
    // An empty string holds the place of an untyped member. For the list (ex:A "x" 5) "in" is
    // {ex:A, x, 5}, "literals" is {x} and "datatypes" has two empty entries followed by the
    // datatype of 5.
    datatypes.push_back(typed ? m.datatype : std::string());
    any_typed = any_typed || typed;
  }
  c.set_param("in", texts_param(std::move(in)));
  c.set_param("literals", texts_param(std::move(literals)));
  if (any_typed) c.set_param("datatypes", texts_param(std::move(datatypes)));
}

// The step of a blank path node: its inverse step or its alternative step.
std::optional<std::string> blank_path_step(const TurtleGraph& g, std::string_view node) {
  // The caret in front marks an inverse step, so [ sh:inversePath ex:p ] becomes "^ex:p". Only a
  // node without a usable inverse is tried as an alternative.
  if (const TurtleTerm* x = resource_object(g, node, "sh:inversePath")) return "^" + x->text;
  return read_alternative_path(g, node);
}

// Bounds the walk over nested property shapes in two ways: the stack limits depth and finds
// cycles, while the visit count limits the total work and never goes down.
struct BranchGuard {
  std::vector<std::string> stack;  // shapes being read, outermost first
  std::size_t visits = 0;
};

// Appends the constraints of a shape and of the property shapes below it to one flat list. Each
// constraint keeps the path of the shape it was read from, so the nesting itself is not recorded.
// The shape's own constraints come before those of its children.
void read_branch_shape(const TurtleGraph& g, std::string_view shape, BranchGuard& guard, BranchShapes& out) {
  // Both limits are tested before anything is pushed or counted, so an early return leaves the
  // stack balanced.
  if (guard.stack.size() >= max_branch_depth || guard.visits >= max_branch_shapes) return;
  // Only shapes now being read are refused, which stops cycles but not repeats. If A leads to B
  // and C, and C leads to B as well, B is read twice and the walk costs four visits.
  if (std::find(guard.stack.begin(), guard.stack.end(), shape) != guard.stack.end()) return;
  ++guard.visits;
  guard.stack.emplace_back(shape);

  std::vector<ParsedConstraint> counts = read_count_constraints(g, shape);
  out.constraints.insert(out.constraints.end(), std::make_move_iterator(counts.begin()),
                         std::make_move_iterator(counts.end()));
  // These three predicates are dealt with further down in this function, so they are exempt here;
  // otherwise every nested shape would be reported as unsupported.
  std::vector<std::string> extra =
      unrepresented_predicates(g, shape, {"sh:property", "sh:qualifiedValueShape", "sh:qualifiedMinCount"});
  out.unsupported.insert(out.unsupported.end(), extra.begin(), extra.end());

  if (const TurtleTerm* qmc = integer_object(g, shape, "sh:qualifiedMinCount")) {
    const TurtleTerm* q = resource_object(g, shape, "sh:qualifiedValueShape");
    if (q == nullptr) {
      // Without a shape to count against, the minimum has no meaning that can be kept, so it is
      // reported instead of being dropped silently.
      out.unsupported.emplace_back("sh:qualifiedMinCount");
    } else {
      // No predicates are exempt here: only the counts and values directly on the qualified shape
      // are read, so an sh:property inside it is not followed and has to be reported.
      std::vector<std::string> more = unrepresented_predicates(g, q->text);
      out.unsupported.insert(out.unsupported.end(), more.begin(), more.end());
      ParsedConstraint c = push_constraint("sh:QualifiedMinCountConstraintComponent", "qualifiedMinCount",
                                           integer_param(qmc->integer), read_shape_path(g, shape));
      ParamShapes nested;
      nested.push_back(read_count_constraints(g, q->text));
      c.set_param("shape", shapes_param(std::move(nested)));
      out.constraints.push_back(std::move(c));
    }
  }

  // The children share the guard and the output, so their visits count against the same budget and
  // their constraints join the same list.
  for (const std::string& p : property_subjects(g, shape)) read_branch_shape(g, p, guard, out);
  // Takes the shape off the stack once its children are done, so that a sibling may lead to it
  // again without being taken for a cycle. Each push needs exactly one pop.
  guard.stack.pop_back();
}

BranchShapes read_property_shapes_guarded(const TurtleGraph& g, std::string_view shape, BranchGuard& guard) {
  BranchShapes out;
  read_branch_shape(g, shape, guard, out);
  return out;
}

// Predicates a branch may carry without being reported: those that read_count_constraints and
// read_shape_path read, and those that only describe or classify the shape. Add one here only when
// it is read or sets no condition, since a listed predicate disappears from the unsupported list.
constexpr std::array<std::string_view, 12> represented_predicates = {
    "sh:in",      "sh:path",    "sh:name",     "rdf:type",    "sh:order",    "sh:group",
    "sh:minCount", "sh:maxCount", "sh:hasValue", "sh:message", "sh:severity", "sh:description"};

}  // namespace

// Accepts both ways of writing several property shapes: repeated sh:property objects and a
// collection as the object. Order and duplicates are kept, and literals are skipped.
std::vector<std::string> property_subjects(const TurtleGraph& graph, std::string_view shape) {
  std::vector<std::string> out;
  for (const TurtleTerm* o : objects_of(graph, shape, "sh:property")) {
    if (o->is_resource()) {
      out.push_back(o->text);
    } else if (o->is_collection()) {
      for (const TurtleTerm& m : o->items) {
        if (m.is_resource()) out.push_back(m.text);
      }
    }
  }
  return out;
}

// Builds one step text for the whole alternative, so that it can stand as a single entry in a list
// of steps. The list ( ex:a [ sh:inversePath ex:b ] ) gives "|ex:a|^ex:b".
std::optional<std::string> read_alternative_path(const TurtleGraph& graph, std::string_view node) {
  const TurtleTerm* list = first_object(graph, node, "sh:alternativePath");
  if (list == nullptr || !list->is_collection() || list->items.empty()) return std::nullopt;
  std::string step;
  for (const TurtleTerm& m : list->items) {
    // One unreadable member refuses the whole path. Leaving it out would give a narrower path,
    // which reaches fewer values than the shape means.
    if (!m.is_resource()) return std::nullopt;
    // The bar goes before each member, not between them, so even an alternative of one member,
    // "|ex:a", can be told from a plain predicate step.
    step.push_back('|');
    if (!is_blank(m.text)) {
      step += m.text;
      continue;
    }
    const TurtleTerm* x = resource_object(graph, m.text, "sh:inversePath");
    if (x == nullptr) return std::nullopt;
    step.push_back('^');
    step += x->text;
  }
  return step;
}

// Gives one text per step. A plain or blank path gives a single step, and the sequence ( ex:a [
// sh:inversePath ex:b ] ) gives {"ex:a", "^ex:b"}. An empty result means that there is no path or
// none that could be read.
std::vector<std::string> read_shape_path(const TurtleGraph& graph, std::string_view shape) {
  const TurtleTerm* p = first_object(graph, shape, "sh:path");
  if (p == nullptr) return {};
  if (p->is_resource()) {
    // A blank label is never returned as a step: it only names a node in this graph, so the
    // inverse or alternative written on that node is read instead.
    if (!is_blank(p->text)) return {p->text};
    if (auto step = blank_path_step(graph, p->text)) return {std::move(*step)};
    return {};
  }
  if (!p->is_collection()) return {};
  std::vector<std::string> steps;
  for (const TurtleTerm& m : p->items) {
    if (!m.is_resource()) continue;
    if (!is_blank(m.text)) {
      steps.push_back(m.text);
    } else if (auto step = blank_path_step(graph, m.text)) {
      steps.push_back(std::move(*step));
    }
  }
  return steps;
}

// Builds a constraint outside a property shape, with path, component and one parameter only.
// Severity, message and names stay at their defaults, since within a logical constraint those
// texts are set on the enclosing constraint by add_logical.
ParsedConstraint push_constraint(std::string_view component, std::string_view parameter, ParamValue value,
                                 std::vector<std::string> path) {
  ParsedConstraint c;
  c.path = std::move(path);
  c.component = std::string(component);
  c.set_param(parameter, std::move(value));
  return c;
}

// Reads the counts and values written directly on the shape and does not go into its property
// shapes. Unlike read_counts it keeps a minimum of 1 and a maximum of 1 as two constraints, not
// one "required" constraint. Every constraint gets its own copy of the path.
std::vector<ParsedConstraint> read_count_constraints(const TurtleGraph& graph, std::string_view shape) {
  std::vector<std::string> path = read_shape_path(graph, shape);
  std::vector<ParsedConstraint> out;
  if (const TurtleTerm* t = integer_object(graph, shape, "sh:minCount")) {
    out.push_back(push_constraint("sh:MinCountConstraintComponent", "minCount", integer_param(t->integer), path));
  }
  if (const TurtleTerm* t = integer_object(graph, shape, "sh:maxCount")) {
    out.push_back(push_constraint("sh:MaxCountConstraintComponent", "maxCount", integer_param(t->integer), path));
  }
  if (const TurtleTerm* t = first_object(graph, shape, "sh:hasValue"); t != nullptr && (t->is_resource() || t->is_literal())) {
    ParsedConstraint c = push_constraint("sh:HasValueConstraintComponent", "hasValue", text_param(t->text), path);
    set_has_value(c, *t);
    out.push_back(std::move(c));
  }
  if (const TurtleTerm* t = first_object(graph, shape, "sh:in"); t != nullptr && t->is_collection()) {
    // A list without a usable member gives no constraint here, so it does not count as content
    // when the caller asks whether a branch is empty.
    const bool any = std::any_of(t->items.begin(), t->items.end(), is_in_member);
    if (any) {
      // The empty list only holds the place of the parameter; set_in replaces it with the members
      // and adds the parameters that go with them.
      ParsedConstraint c = push_constraint("sh:InConstraintComponent", "in", texts_param({}), path);
      set_in(c, *t);
      out.push_back(std::move(c));
    }
  }
  return out;
}

// Works through triples, not distinct predicates, so a predicate with three objects is listed
// three times. The caller may exempt further predicates that it handles itself.
std::vector<std::string> unrepresented_predicates(const TurtleGraph& graph, std::string_view shape,
                                                  std::initializer_list<std::string_view> extra) {
  std::vector<std::string> out;
  const auto* list = triples_of(graph, shape);
  if (list == nullptr) return out;
  for (const auto& [p, o] : *list) {
    const bool known = std::find(represented_predicates.begin(), represented_predicates.end(), p) !=
                           represented_predicates.end() ||
                       std::find(extra.begin(), extra.end(), p) != extra.end();
    if (!known) out.push_back(p);
  }
  return out;
}

// Starts with a fresh guard, so each call has the full budget. read_node_shape uses the guarded
// form instead, to spread one budget over its branches.
BranchShapes read_property_shapes(const TurtleGraph& graph, std::string_view shape) {
  BranchGuard guard;
  return read_property_shapes_guarded(graph, shape, guard);
}

namespace {

// The severity a property shape gives its constraints: its sh:severity's
// text, else its first resource, else sh:Violation.
std::string read_severity(const TurtleGraph& graph, std::string_view subject) {
  if (auto t = object_text(graph, subject, "sh:severity")) return std::string(*t);
  for (const TurtleTerm* o : objects_of(graph, subject, "sh:severity")) {
    if (o->is_resource()) return o->text;
  }
  return "sh:Violation";
}

// Adds constraints to a property shape, each with what the shape gives them
// all (path, severity, message, name, description).
class PropertyConstraints {
 public:
  // Keeps a reference to the shape, which must outlive this object. The severity and message are
  // held here because they are copied onto each constraint.
  PropertyConstraints(ParsedPropertyShape& shape, std::string severity, std::string message)
      : shape_(shape), severity_(std::move(severity)), message_(std::move(message)) {}

  // Copies the shape's id, path, name and description as they are at the time of the call, so
  // these must be filled in before the first add.
  ParsedConstraint& add(std::string_view component) {
    ParsedConstraint c;
    c.path = shape_.path;
    c.severity = severity_;
    c.message = message_;
    c.name = shape_.name;
    c.description = shape_.description;
    c.component = std::string(component);
    c.shape = shape_.id;
    shape_.constraints.push_back(std::move(c));
    // The reference points into a growing vector and goes stale at the next add. Callers finish
    // setting parameters on one constraint before they add another.
    return shape_.constraints.back();
  }

 private:
  ParsedPropertyShape& shape_;
  std::string severity_;
  std::string message_;
};

// 1. Counts; minCount 1 with maxCount 1 is one "required" constraint.
void read_counts(const TurtleGraph& graph, std::string_view subject, PropertyConstraints& out) {
  const TurtleTerm* min_count = integer_object(graph, subject, "sh:minCount");
  const TurtleTerm* max_count = integer_object(graph, subject, "sh:maxCount");
  if (min_count != nullptr) {
    // Only the exact pair 1 and 1 is merged. A minimum of 1 with a maximum of 2 gives two
    // constraints, the minimum first.
    if (max_count != nullptr && min_count->integer == 1 && max_count->integer == 1) {
      ParsedConstraint& c = out.add("sh:RequiredConstraintComponent");
      c.set_param("minCount", integer_param(1));
      c.set_param("maxCount", integer_param(1));
    } else {
      out.add("sh:MinCountConstraintComponent").set_param("minCount", integer_param(min_count->integer));
      if (max_count != nullptr) {
        out.add("sh:MaxCountConstraintComponent").set_param("maxCount", integer_param(max_count->integer));
      }
    }
  } else if (max_count != nullptr) {
    out.add("sh:MaxCountConstraintComponent").set_param("maxCount", integer_param(max_count->integer));
  }
}

// 2 to 7: the values' datatype, node kind, every class, the values allowed,
// a value required, a pattern.
void read_value_constraints(const TurtleGraph& graph, std::string_view subject, PropertyConstraints& out) {
  if (const TurtleTerm* t = resource_object(graph, subject, "sh:datatype")) {
    out.add("sh:DatatypeConstraintComponent").set_param("datatype", text_param(t->text));
  }
  if (const TurtleTerm* t = resource_object(graph, subject, "sh:nodeKind")) {
    out.add("sh:NodeKindConstraintComponent").set_param("nodeKind", text_param(t->text));
  }
  // Several sh:class values each become a constraint of their own, since a value must belong to
  // all of the classes. Alternatives between classes are written with sh:or.
  for (const TurtleTerm* o : objects_of(graph, subject, "sh:class")) {
    if (o->is_resource()) out.add("sh:ClassConstraintComponent").set_param("class", text_param(o->text));
  }
  if (const TurtleTerm* t = first_object(graph, subject, "sh:in"); t != nullptr && t->is_collection()) {
    set_in(out.add("sh:InConstraintComponent"), *t);
  }
  if (const TurtleTerm* t = first_object(graph, subject, "sh:hasValue");
      t != nullptr && (t->is_resource() || t->is_literal())) {
    set_has_value(out.add("sh:HasValueConstraintComponent"), *t);
  }
  if (auto pattern = object_text(graph, subject, "sh:pattern")) {
    ParsedConstraint& c = out.add("sh:PatternConstraintComponent");
    c.set_param("pattern", text_param(*pattern));
    // Flags are stored only beside a pattern, because they change how it matches and mean nothing
    // alone.
    if (auto flags = object_text(graph, subject, "sh:flags")) c.set_param("flags", text_param(*flags));
  }
}

// 8, 9: lengths, then bounds.
void read_ranges(const TurtleGraph& graph, std::string_view subject, PropertyConstraints& out) {
  struct IntRow {
    std::string_view predicate, component, parameter;
  };
  static constexpr std::array<IntRow, 3> lengths = {{
      {"sh:length", "sh:LengthConstraintComponent", "length"},
      {"sh:minLength", "sh:MinLengthConstraintComponent", "minLength"},
      {"sh:maxLength", "sh:MaxLengthConstraintComponent", "maxLength"},
  }};
  // Lengths must be integers; a value of another kind gives no constraint. The order of the rows
  // is the order in which the constraints are added.
  for (const IntRow& row : lengths) {
    if (const TurtleTerm* t = integer_object(graph, subject, row.predicate)) {
      out.add(row.component).set_param(row.parameter, integer_param(t->integer));
    }
  }
  static constexpr std::array<IntRow, 4> bounds = {{
      {"sh:minExclusive", "sh:MinExclusiveConstraintComponent", "minExclusive"},
      {"sh:maxExclusive", "sh:MaxExclusiveConstraintComponent", "maxExclusive"},
      {"sh:minInclusive", "sh:MinInclusiveConstraintComponent", "minInclusive"},
      {"sh:maxInclusive", "sh:MaxInclusiveConstraintComponent", "maxInclusive"},
  }};
  for (const IntRow& row : bounds) {
    // Bounds may be integers or decimals and are both stored as a double, so sh:minInclusive 0
    // becomes 0.0 and later code has one kind to handle. A bound of another kind, such as a
    // string, gives no constraint.
    const TurtleTerm* t = first_object(graph, subject, row.predicate);
    if (t == nullptr) continue;
    if (t->is_integer()) {
      out.add(row.component).set_param(row.parameter, float_param(static_cast<double>(t->integer)));
    } else if (t->tag == TurtleTermTag::Double) {
      out.add(row.component).set_param(row.parameter, float_param(t->number));
    }
  }
}

// 10 to 12: sh:or of classes and of paths, comparisons with another
// property, sh:not of a class.
void read_logical_and_pairs(const TurtleGraph& graph, std::string_view subject, PropertyConstraints& out) {
  for (const TurtleTerm* o : objects_of(graph, subject, "sh:or")) {
    if (!o->is_collection()) continue;
    std::vector<std::string> classes;
    bool any_path = false;
    for (const TurtleTerm& m : o->items) {
      if (!m.is_resource()) continue;
      // Takes the first class that is a resource from each member and then goes on to the next, so
      // a member adds at most one entry. Members without a class add nothing.
      for (const TurtleTerm* c : objects_of(graph, m.text, "sh:class")) {
        if (c->is_resource()) {
          classes.push_back(c->text);
          break;
        }
      }
      // Any sh:path on a member sets this, whether it is inverse or not.
      if (has_predicate(graph, m.text, "sh:path")) any_path = true;
    }
    if (!classes.empty()) out.add("sh:OrClassConstraintComponent").set_param("classes", texts_param(std::move(classes)));
    // The parameter is a fixed marker that says such an sh:or was found; the members' paths
    // themselves are not stored. A list that has both classes and paths gives both constraints.
    if (any_path) out.add("sh:OrInversePathConstraintComponent").set_param("complex", text_param("sh:or+inversePath"));
  }
  if (const TurtleTerm* t = resource_object(graph, subject, "sh:lessThan")) {
    out.add("sh:LessThanConstraintComponent").set_param("lessThan", text_param(t->text));
  }
  if (const TurtleTerm* t = resource_object(graph, subject, "sh:lessThanOrEquals")) {
    out.add("sh:LessThanOrEqualsConstraintComponent").set_param("lessThanOrEquals", text_param(t->text));
  }
  for (const TurtleTerm* n : objects_of(graph, subject, "sh:not")) {
    if (!n->is_resource()) continue;
    // Only the negation of a class is read here; an sh:not around anything else gives no
    // constraint.
    if (const TurtleTerm* c = resource_object(graph, n->text, "sh:class")) {
      out.add("sh:NotClassConstraintComponent").set_param("class", text_param(c->text));
    }
  }
}

// 13. The query and the message of a SPARQL constraint are kept: its
// results carry the constraint's own message, and resolution understands
// one simple form of query. 14. A qualified count of values that conform to
// a shape of counts.
void read_sparql_and_qualified(const TurtleGraph& graph, std::string_view subject, PropertyConstraints& out) {
  if (has_predicate(graph, subject, "sh:sparql")) {
    // The constraint is added even when no query can be read, and then simply has no "select"
    // parameter.
    ParsedConstraint& c = out.add("sh:SPARQLConstraintComponent");
    if (const TurtleTerm* q = resource_object(graph, subject, "sh:sparql")) {
      if (auto select = object_text(graph, q->text, "sh:select")) c.set_param("select", text_param(*select));
      // Replaces the message that add copied from the property shape, for this constraint only.
      if (auto own = object_text(graph, q->text, "sh:message")) c.message = std::string(*own);
    }
  }
  if (const TurtleTerm* qmc = integer_object(graph, subject, "sh:qualifiedMinCount")) {
    if (const TurtleTerm* q = resource_object(graph, subject, "sh:qualifiedValueShape")) {
      std::vector<ParsedConstraint> nested = read_count_constraints(graph, q->text);
      // A nested shape from which nothing could be read would be met by every value, and the
      // qualified count would turn into a plain one; the constraint is left out instead.
      if (!nested.empty()) {
        ParsedConstraint& c = out.add("sh:QualifiedMinCountConstraintComponent");
        c.set_param("qualifiedMinCount", integer_param(qmc->integer));
        ParamShapes shapes;
        shapes.push_back(std::move(nested));
        c.set_param("shape", shapes_param(std::move(shapes)));
      }
    }
  }
}

}  // namespace

// A named subject must have a path or the type sh:PropertyShape to be read. A blank one is taken
// without either, since it was written in place where a property shape is expected.
std::optional<ParsedPropertyShape> read_property_shape(const TurtleGraph& graph, std::string_view subject) {
  if (!has_predicate(graph, subject, "sh:path") && !has_type(graph, subject, "sh:PropertyShape") &&
      !is_blank(subject)) {
    return std::nullopt;
  }
  ParsedPropertyShape ps;
  ps.id = std::string(subject);
  ps.path = read_shape_path(graph, subject);
  ps.name = text_or_empty(graph, subject, "sh:name");
  ps.description = text_or_empty(graph, subject, "sh:description");
  std::string message = text_or_empty(graph, subject, "sh:message");
  // From here on the shape's id, path, name and description are copied onto each constraint, so
  // they are set above. The reader calls below decide the order of the list.
  PropertyConstraints out(ps, read_severity(graph, subject), std::move(message));
  // The constraints in the order they are listed (and reported) in.
  read_counts(graph, subject, out);
  read_value_constraints(graph, subject, out);
  read_ranges(graph, subject, out);
  read_logical_and_pairs(graph, subject, out);
  read_sparql_and_qualified(graph, subject, out);
  ps.deactivated = first_is_true(graph, subject, "sh:deactivated");
  // A shape with a path but no readable constraint is dropped. Its path still matters to a closed
  // node shape, which is why read_node_shape goes back to the graph for it.
  if (ps.constraints.empty()) return std::nullopt;
  return ps;
}

// Needs at least one target, or there would be no focus nodes to check. Once it has one, the shape
// is returned even if it has no properties or constraints.
std::optional<ParsedNodeShape> read_node_shape(const TurtleGraph& graph, std::string_view subject) {
  ParsedNodeShape ns;
  ns.id = std::string(subject);

  // 1. Targets, each key once.
  std::vector<std::string> keys;
  // The key decides what counts as a duplicate and is separate from the stored value. The first
  // target with a given key is kept and later ones are ignored.
  auto add_target = [&](std::string_view kind, const std::string& value, std::string key) {
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
    keys.push_back(std::move(key));
    ns.targets.push_back(ParsedTarget{std::string(kind), value});
  };
  for (const TurtleTerm* o : objects_of(graph, subject, "sh:targetClass")) {
    if (o->is_resource()) add_target("targetClass", o->text, o->text);
  }
  for (const TurtleTerm* o : objects_of(graph, subject, "sh:targetNode")) {
    if (o->is_resource()) add_target("targetNode", o->text, o->text);
  }
  for (std::string_view kind : {std::string_view("targetSubjectsOf"), std::string_view("targetObjectsOf")}) {
    const std::string predicate = "sh:" + std::string(kind);
    for (const TurtleTerm* o : objects_of(graph, subject, predicate)) {
      // The kind is part of the key, so one predicate can be a target both ways: for ex:p the keys
      // are "targetSubjectsOf:ex:p" and "targetObjectsOf:ex:p".
      if (o->is_resource()) add_target(kind, o->text, std::string(kind) + ":" + o->text);
    }
  }
  for (const TurtleTerm* o : objects_of(graph, subject, "sh:target")) {
    if (o->is_resource() && has_type(graph, o->text, "sh:SPARQLTarget")) add_target("sparqlTarget", o->text, o->text);
  }
  // 2.
  if (ns.targets.empty()) return std::nullopt;

  // 3. Property shapes, then those written inside logical lists. The shape
  // under a node-level sh:not is no property shape of the node: it is read
  // as the negated branch of step 5.
  const std::vector<std::string> property_ids = property_subjects(graph, subject);
  for (const std::string& p : property_ids) {
    if (auto ps = read_property_shape(graph, p)) ns.properties.push_back(std::move(*ps));
  }
  for (std::string_view predicate : {"sh:or", "sh:and", "sh:xone"}) {
    for (const TurtleTerm* o : objects_of(graph, subject, predicate)) {
      if (o->is_collection()) {
        for (const TurtleTerm& m : o->items) {
          // Members of a logical list may be node shapes or plain conditions, so only those
          // explicitly typed as property shapes are read here.
          if (m.is_resource() && has_type(graph, m.text, "sh:PropertyShape")) {
            if (auto ps = read_property_shape(graph, m.text)) ns.properties.push_back(std::move(*ps));
          }
        }
      } else if (o->is_resource() && is_blank(o->text)) {
        if (auto ps = read_property_shape(graph, o->text)) ns.properties.push_back(std::move(*ps));
      }
    }
  }

  // 4.
  ns.name = text_or_empty(graph, subject, "sh:name");
  ns.description = text_or_empty(graph, subject, "sh:description");
  std::string severity = "sh:Violation";
  if (auto t = object_text(graph, subject, "sh:severity")) severity = std::string(*t);
  const std::string message = text_or_empty(graph, subject, "sh:message");

  // 5. Logical constraints.
  struct LogicalRow {
    std::string_view predicate, component;
  };
  static constexpr std::array<LogicalRow, 3> logical = {{
      {"sh:xone", "sh:XoneConstraintComponent"},
      {"sh:or", "sh:OrConstraintComponent"},
      {"sh:and", "sh:AndConstraintComponent"},
  }};
  BranchGuard guard;  // one budget for all branches of this node shape
  // Wraps the branches in one constraint with the node shape's own texts. No path is set, because
  // the condition is about the focus node. All three parameters are set even when their lists are
  // empty.
  auto add_logical = [&](std::string_view component, ParamShapes branches, std::vector<std::string> negated,
                         std::vector<std::string> unsupported) {
    // Several branches may report the same predicate, and one mention of each is enough.
    util::sort_unique(unsupported);
    ParsedConstraint c;
    c.severity = severity;
    c.message = message;
    c.name = ns.name;
    c.description = ns.description;
    c.component = std::string(component);
    c.shape = ns.id;
    c.set_param("branches", shapes_param(std::move(branches)));
    c.set_param("negated", texts_param(std::move(negated)));
    c.set_param("unsupported", texts_param(std::move(unsupported)));
    ns.constraints.push_back(std::move(c));
  };
  for (const LogicalRow& row : logical) {
    for (const TurtleTerm* o : objects_of(graph, subject, row.predicate)) {
      if (!o->is_collection()) continue;
      ParamShapes branches;
      std::vector<std::string> negated;
      std::vector<std::string> unsupported;
      for (const TurtleTerm& m : o->items) {
        if (!m.is_resource()) continue;
        std::string_view branch = m.text;
        const TurtleTerm* inner = nullptr;
        for (const TurtleTerm* n : objects_of(graph, m.text, "sh:not")) {
          if (n->is_resource()) {
            inner = n;
            break;
          }
        }
        if (inner != nullptr) {
          // When a member is read through its sh:not, the member's own remaining predicates would
          // go unnoticed, so they are checked here before the branch switches to the inner shape.
          std::vector<std::string> extra = unrepresented_predicates(graph, m.text, {"sh:not"});
          unsupported.insert(unsupported.end(), extra.begin(), extra.end());
          branch = inner->text;
        }
        BranchShapes read = read_property_shapes_guarded(graph, branch, guard);
        unsupported.insert(unsupported.end(), read.unsupported.begin(), read.unsupported.end());
        if (read.constraints.empty()) continue;
        // Records the position the branch is about to take among those kept, not its position in
        // the source list. If the first member is dropped as empty and the second is negated, the
        // index is "0". This must therefore run before the push and after the empty check.
        if (inner != nullptr) negated.push_back(std::to_string(branches.size()));
        branches.push_back(std::move(read.constraints));
      }
      // A choice or combination needs at least two branches. With fewer left the whole constraint
      // is dropped, together with its list of unsupported predicates.
      if (branches.size() < 2) continue;
      add_logical(row.component, std::move(branches), std::move(negated), std::move(unsupported));
    }
  }
  // sh:not: a focus node fails when it conforms to the inner shape, so the
  // inner shape is one negated branch. An inner shape of which nothing could
  // be read would fail every focus node; it is left out instead.
  for (const TurtleTerm* o : objects_of(graph, subject, "sh:not")) {
    if (!o->is_resource()) continue;
    BranchShapes read = read_property_shapes_guarded(graph, o->text, guard);
    if (read.constraints.empty()) continue;
    ParamShapes branches;
    branches.push_back(std::move(read.constraints));
    // With a single branch, the negated index can only be 0.
    add_logical("sh:NotConstraintComponent", std::move(branches), {"0"}, std::move(read.unsupported));
  }

  // 6. Closed: the paths of the property shapes plus the ignored properties.
  if (first_is_true(graph, subject, "sh:closed")) {
    std::vector<std::string> allowed;
    // Goes through the property ids, not the parsed properties: a property shape without
    // constraints is missing from ns.properties, yet its path is still allowed on a closed shape.
    for (const std::string& p : property_ids) {
      std::vector<std::string> steps = read_shape_path(graph, p);
      allowed.insert(allowed.end(), std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
    }
    for (const TurtleTerm* o : objects_of(graph, subject, "sh:ignoredProperties")) {
      if (!o->is_collection()) continue;
      for (const TurtleTerm& m : o->items) {
        if (m.is_resource()) allowed.push_back(m.text);
      }
    }
    util::sort_unique(allowed);
    ns.closed = std::move(allowed);
  }

  // 7.
  ns.deactivated = first_is_true(graph, subject, "sh:deactivated");
  return ns;
}

}  // namespace wren::schema::shacl
