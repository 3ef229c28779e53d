/*
 * Turns parsed SHACL paths and constraints into owned paths and checks with plain local names,
 * numeric limits and class lists. resolve_path classifies the steps first, is_type_mode tells
 * whether the path ends in rdf:type, and that answer selects the branch of resolve_component that
 * treats values as classes. A path with no resolved form is an error with a fixed message, while a
 * constraint with none is an empty optional. Parameters are read through small typed getters that
 * treat a missing parameter and one of the wrong type alike. No state is kept between calls.
 */
#include "schema/shacl/resolve.h"

#include "schema/shacl/string_length_query.h"

#include <algorithm>
#include <limits>

namespace wren::schema::shacl {

namespace {

// Cuts at the last ':', unlike the function of the same name in the manifest reader, which cuts at
// the first. Text without a colon comes back whole.
std::string_view local_name(std::string_view step) {
  const std::size_t colon = step.rfind(':');
  return colon == std::string_view::npos ? step : step.substr(colon + 1);
}

util::Error path_error(std::string_view text) { return util::make_error(util::ErrorCode::Unsupported, std::string(text)); }

// Copies the name, so the resolved path does not depend on the lifetime of the parsed steps.
OwnedPathStep step_of(PathStepKind kind, std::string_view name) {
  return OwnedPathStep{kind, std::string(local_name(name))};
}

// Null covers both an absent parameter and one that does not hold a single text, so callers need
// just one test. The text is borrowed from the constraint.
const std::string* text_param(const ParsedConstraint& c, std::string_view name) {
  const ParamValue* v = c.param(name);
  return v == nullptr ? nullptr : v->text();
}

const std::vector<std::string>* texts_param(const ParsedConstraint& c, std::string_view name) {
  const ParamValue* v = c.param(name);
  return v == nullptr ? nullptr : v->texts();
}

// A value outside the 32-bit range is treated like a missing one: the constraint gives no check
// instead of a clamped limit.
std::optional<std::uint32_t> count_param(const ParsedConstraint& c, std::string_view name) {
  const ParamValue* v = c.param(name);
  if (v == nullptr || v->integer() == nullptr) return std::nullopt;
  return count_bound(*v->integer());
}

// Accepts both number forms and widens an integer to double, so 5 and 5.0 give the same bound.
std::optional<double> bound_param(const ParsedConstraint& c, std::string_view name) {
  const ParamValue* v = c.param(name);
  if (v == nullptr) return std::nullopt;
  if (const auto* i = v->integer()) return static_cast<double>(*i);
  if (const auto* d = v->number()) return *d;
  return std::nullopt;
}

ResolvedCheck check(ConstraintKind kind) {
  ResolvedCheck r;
  r.kind = kind;
  return r;
}

ResolvedCheck count_check(ConstraintKind kind, std::uint32_t count) {
  ResolvedCheck r = check(kind);
  r.count = count;
  return r;
}

ResolvedCheck operand_check(ConstraintKind kind, OwnedOperand operand) {
  ResolvedCheck r = check(kind);
  r.operand = std::move(operand);
  return r;
}

// The names are expanded through the class index into one list. If that list is empty no check is
// made, so a check built here has at least one class to compare with.
std::optional<ResolvedCheck> class_check(ConstraintKind kind, const ClassIndex& index,
                                         std::span<const std::string> names, const PrefixMap& prefixes) {
  std::vector<std::string> closure = class_closure(index, names, prefixes);
  if (closure.empty()) return std::nullopt;
  return operand_check(kind, std::move(closure));
}

// The part after the last '#' of a value written as an IRI or prefixed name.
std::string resolve_iri_value(std::string_view value, const PrefixMap& prefixes) {
  // With prefix p bound to "urn:x#", both "<urn:x#Kind.a>" and "p:Kind.a" give "Kind.a". With p
  // bound to "urn:x/", "p:a" gives "urn:x/a", since there is no '#' to cut at.
  std::string iri;
  if (value.starts_with('<')) {
    std::string_view inner = value.substr(1);
    while (!inner.empty() && inner.back() == '>') inner.remove_suffix(1);
    iri = std::string(inner);
  } else if (const std::size_t colon = value.find(':'); colon != std::string_view::npos) {
    auto it = prefixes.find(value.substr(0, colon));
    // Without a declaration the local part is the best result available, and it equals what a
    // prefix ending in '#' would have given for a plain name.
    if (it == prefixes.end()) return std::string(value.substr(colon + 1));
    iri = it->second;
    iri.append(value.substr(colon + 1));
  } else {
    iri = std::string(value);
  }
  const std::size_t hash = iri.rfind('#');
  return hash == std::string::npos ? iri : iri.substr(hash + 1);
}

// The XSD datatype of the literal values a path reaches: that of the
// property of its last step when that step is a plain predicate; empty when
// the path ends otherwise or the vocabulary does not type the property.
std::string_view path_value_datatype(const ClassIndex& index, std::span<const std::string> steps) {
  if (steps.empty()) return {};
  const std::string_view last = steps.back();
  // An inverse or alternative step does not name a single property whose datatype could be looked
  // up. The empty result makes has_values drop the members that carry a datatype.
  if (last.empty() || last.front() == '^' || last.front() == '|') return {};
  const auto it = index.value_datatypes.find(local_name(last));
  return it == index.value_datatypes.end() ? std::string_view() : std::string_view(it->second);
}

// The texts the engine compares for the members of an sh:in list. A number
// or boolean member (one with an entry in "datatypes") equals a value only
// when the value has the member's datatype and the same lexical form, as RDF
// term equality has it: it is kept as written when its datatype is that of
// the values, and dropped otherwise, since no value can equal it.
std::vector<std::string> has_values(const ParsedConstraint& c, std::span<const std::string> values,
                                    const PrefixMap& prefixes, std::string_view value_datatype) {
  // The literals are sorted once: a long sh:in list would otherwise cost a
  // scan of them per member.
  std::vector<std::string_view> literals;
  // The views point into the constraint's own list, which outlives this function.
  if (const auto* list = texts_param(c, "literals")) literals.assign(list->begin(), list->end());
  std::sort(literals.begin(), literals.end());
  const std::vector<std::string>* datatypes = texts_param(c, "datatypes");
  std::vector<std::string> out;
  out.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string& v = values[i];
    // The list runs parallel to `values`: entry i describes member i. A missing or empty entry
    // means a plain text or IRI member, handled below.
    if (datatypes != nullptr && i < datatypes->size() && !(*datatypes)[i].empty()) {
      // With members 1 and 2.5 typed integer and decimal, and integer values on the path, only "1"
      // is kept. When the datatype of the values is unknown it is empty, matches no entry, and
      // both are dropped.
      if ((*datatypes)[i] == value_datatype) out.push_back(v);
      continue;
    }
    const bool literal = std::binary_search(literals.begin(), literals.end(), std::string_view(v));
    // A literal must skip IRI resolution, which would damage text that merely looks like a name:
    // the literal "a:b" would become "b" if no prefix a is declared.
    out.push_back(literal ? v : resolve_iri_value(v, prefixes));
  }
  return out;
}

// Here the values are classes, so sh:in and sh:hasValue become one TypeIn check over a class
// closure instead of a comparison of texts. Components not handled below, such as datatype or
// length, give no check in this mode.
std::optional<ResolvedCheck> resolve_type_mode(const ParsedConstraint& c, const ClassIndex& index,
                                               const PrefixMap& prefixes) {
  const std::string& component = c.component;
  if (component == "sh:InConstraintComponent") {
    const auto* in = texts_param(c, "in");
    if (in == nullptr) return std::nullopt;
    return class_check(ConstraintKind::TypeIn, index, *in, prefixes);
  }
  if (component == "sh:HasValueConstraintComponent") {
    const std::string* value = text_param(c, "hasValue");
    if (value == nullptr) return std::nullopt;
    // The one-element span lets a single name use the same path as a list without copying it.
    return class_check(ConstraintKind::TypeIn, index, std::span<const std::string>(value, 1), prefixes);
  }
  if (component == "sh:NodeKindConstraintComponent") {
    const std::string* kind = text_param(c, "nodeKind");
    // Just sh:IRI gives a check here, while resolve_component also accepts literals and blank
    // nodes on ordinary paths.
    if (kind == nullptr || *kind != "sh:IRI") return std::nullopt;
    ResolvedCheck r = check(ConstraintKind::NodeKind);
    r.node_kind = node_kind_iri;
    return r;
  }
  if (component == "sh:RequiredConstraintComponent") return count_check(ConstraintKind::MinCount, 1);
  if (component == "sh:MinCountConstraintComponent") {
    auto n = count_param(c, "minCount");
    if (!n) return std::nullopt;
    return count_check(ConstraintKind::MinCount, *n);
  }
  if (component == "sh:MaxCountConstraintComponent") {
    auto n = count_param(c, "maxCount");
    if (!n) return std::nullopt;
    return count_check(ConstraintKind::MaxCount, *n);
  }
  return std::nullopt;
}

// Needs both a usable count and a nested shape that amounts to a list of permitted values;
// anything else gives no check. The result carries the count and the list together.
std::optional<ResolvedCheck> qualified_min_count(const ParsedConstraint& c, const ClassIndex& index,
                                                 const PrefixMap& prefixes) {
  auto n = count_param(c, "qualifiedMinCount");
  const ParamValue* shape = c.param("shape");
  if (!n || shape == nullptr || shape->shapes() == nullptr || shape->shapes()->empty()) return std::nullopt;
  const std::vector<ParsedConstraint>& first = shape->shapes()->front();
  // A second nested constraint could not be expressed in the value list, and ignoring it would
  // count values the shape does not accept.
  if (first.size() != 1) return std::nullopt;
  const ParsedConstraint& nested = first.front();
  std::vector<std::string> values;
  if (nested.component == "sh:InConstraintComponent") {
    const auto* in = texts_param(nested, "in");
    if (in == nullptr) return std::nullopt;
    // The qualified shape speaks of the values of the outer path.
    values = has_values(nested, *in, prefixes, path_value_datatype(index, c.path));
  } else if (nested.component == "sh:HasValueConstraintComponent") {
    const std::string* value = text_param(nested, "hasValue");
    if (value == nullptr) return std::nullopt;
    // A single value becomes a one-element list, so both nested forms produce the same operand
    // type.
    values.push_back(resolve_has_value(nested, *value, prefixes));
  } else {
    return std::nullopt;
  }
  ResolvedCheck r = operand_check(ConstraintKind::QualifiedMinCount, std::move(values));
  r.count = *n;
  return r;
}

// Ties a component to the parameter that holds its limit and to the kind it resolves to. The table
// a row is in decides how the parameter is read: count_rows as a 32-bit count, bound_rows as a
// double.
struct CountRow {
  std::string_view component;
  std::string_view parameter;
  ConstraintKind kind;
};

// Used for ordinary paths only; resolve_type_mode handles the minimum and maximum count itself.
constexpr CountRow count_rows[] = {
    {"sh:MinCountConstraintComponent", "minCount", ConstraintKind::MinCount},
    {"sh:MaxCountConstraintComponent", "maxCount", ConstraintKind::MaxCount},
    {"sh:LengthConstraintComponent", "length", ConstraintKind::Length},
    {"sh:MinLengthConstraintComponent", "minLength", ConstraintKind::MinLength},
    {"sh:MaxLengthConstraintComponent", "maxLength", ConstraintKind::MaxLength},
};

// These limits apply to values, not to how many there are, so negative and fractional numbers such
// as -10.5 are valid.
constexpr CountRow bound_rows[] = {
    {"sh:MinInclusiveConstraintComponent", "minInclusive", ConstraintKind::MinInclusive},
    {"sh:MaxInclusiveConstraintComponent", "maxInclusive", ConstraintKind::MaxInclusive},
    {"sh:MinExclusiveConstraintComponent", "minExclusive", ConstraintKind::MinExclusive},
    {"sh:MaxExclusiveConstraintComponent", "maxExclusive", ConstraintKind::MaxExclusive},
};

}  // namespace

// The range is tested in 64 bits before the cast: 4294967295 passes, while 4294967296 and -1 are
// refused. A bare cast would wrap them to 0 and 4294967295.
std::optional<std::uint32_t> count_bound(std::int64_t value) {
  if (value < 0 || value > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// "xsd:integer" gives "integer". The view refers to the argument, so callers here copy it into a
// string at once. It also shortens the property names of the less-than constraints.
std::string_view resolve_datatype(std::string_view text) { return local_name(text); }

// The step text carries its own kind: a leading '^' is an inverse, a leading '|' a list of
// alternatives, and more than one step makes a sequence. Names are cut to their local part
// throughout.
util::Result<OwnedShapePath> resolve_path(std::span<const std::string> steps) {
  if (steps.empty()) return path_error(no_path_error);
  OwnedShapePath path;
  if (steps.size() == 1) {
    std::string_view s = steps.front();
    // Must come before the general '^' case, which would accept this as an ordinary inverse of a
    // property called "type".
    if (s == "^rdf:type") return path_error(instance_count_path_error);
    if (s.empty()) return path_error(unsupported_path_error);
    if (s.front() == '^') {
      path.kind = PathKind::Inverse;
      path.property = std::string(local_name(s.substr(1)));
      return path;
    }
    if (s.front() == '|') {
      path.kind = PathKind::Alternative;
      // "|a:x|^b:y" gives a predicate step x and an inverse step y. Empty pieces are skipped, so
      // "|" or "||" yields no steps and ends in the error below.
      std::string_view rest = s.substr(1);
      while (!rest.empty()) {
        const std::size_t bar = rest.find('|');
        const std::string_view piece = rest.substr(0, bar);
        // The last piece needs its own case: npos + 1 wraps to 0, so the same text would be taken
        // again and the loop would not end.
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        if (piece.empty()) continue;
        if (piece.front() == '^') {
          path.steps.push_back(step_of(PathStepKind::Inverse, piece.substr(1)));
        } else {
          path.steps.push_back(step_of(PathStepKind::Predicate, piece));
        }
      }
      if (path.steps.empty()) return path_error(unsupported_path_error);
      return path;
    }
    // A lone "rdf:type" also lands here, as a predicate named "type". It is no sequence, so
    // is_type_mode is false for it.
    path.kind = PathKind::Predicate;
    path.property = std::string(local_name(s));
    return path;
  }
  path.kind = PathKind::Sequence;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string_view s = steps[i];
    if (s == "rdf:type") {
      // is_type_mode looks at the last step alone, so a type step anywhere else would go unnoticed
      // there.
      if (i + 1 != steps.size()) return path_error(type_step_error);
      // The kind says everything about this step, so its name stays empty.
      path.steps.push_back(OwnedPathStep{PathStepKind::TypeStep, std::string()});
    } else if (s.starts_with('|')) {
      return path_error(alternative_in_sequence_error);
    } else if (s.starts_with('^')) {
      path.steps.push_back(step_of(PathStepKind::Inverse, s.substr(1)));
    } else {
      path.steps.push_back(step_of(PathStepKind::Predicate, s));
    }
  }
  return path;
}

// The emptiness test comes before back(), which is undefined on an empty vector. A sequence built
// by resolve_path has at least two steps.
bool is_type_mode(const OwnedShapePath& path) {
  return path.kind == PathKind::Sequence && !path.steps.empty() && path.steps.back().kind == PathStepKind::TypeStep;
}

// A value listed under "literals" stays as written; any other is resolved as an IRI or prefixed
// name. A plain scan is enough for one value, where has_values sorts the list because it looks up
// many.
std::string resolve_has_value(const ParsedConstraint& constraint, std::string_view value, const PrefixMap& prefixes) {
  if (const auto* literals = texts_param(constraint, "literals")) {
    if (std::find(literals->begin(), literals->end(), value) != literals->end()) return std::string(value);
  }
  return resolve_iri_value(value, prefixes);
}

// An empty result means the constraint yields no check: its component is not handled, its
// parameter is missing or of another type, or its value is out of range. Callers cannot tell these
// cases apart. In type mode the first line decides, and nothing below it runs.
std::optional<ResolvedCheck> resolve_component(const ParsedConstraint& c, const ClassIndex& index,
                                               const PrefixMap& prefixes, bool type_mode) {
  if (type_mode) return resolve_type_mode(c, index, prefixes);
  const std::string& component = c.component;

  if (component == "sh:RequiredConstraintComponent") return count_check(ConstraintKind::MinCount, 1);
  if (component == "sh:SPARQLConstraintComponent") {
    const std::string* select = text_param(c, "select");
    if (select == nullptr) return std::nullopt;
    // A query is never run here. If string_length_bound recognises it as a length limit, it
    // becomes the same kind of check as a length constraint; otherwise it gives none.
    const std::optional<LengthBound> bound = string_length_bound(*select);
    if (!bound) return std::nullopt;
    return count_check(bound->kind, bound->count);
  }
  for (const CountRow& row : count_rows) {
    if (component != row.component) continue;
    auto n = count_param(c, row.parameter);
    // Once the component has matched, an unusable parameter ends the search, since no later branch
    // handles the same component.
    if (!n) return std::nullopt;
    return count_check(row.kind, *n);
  }
  for (const CountRow& row : bound_rows) {
    if (component != row.component) continue;
    auto bound = bound_param(c, row.parameter);
    if (!bound) return std::nullopt;
    return operand_check(row.kind, *bound);
  }
  if (component == "sh:DatatypeConstraintComponent") {
    const std::string* dt = text_param(c, "datatype");
    if (dt == nullptr) return std::nullopt;
    std::string_view text = *dt;
    while (!text.empty() && text.back() == '>') text.remove_suffix(1);
    return operand_check(ConstraintKind::Datatype, std::string(resolve_datatype(text)));
  }
  if (component == "sh:NodeKindConstraintComponent") {
    const std::string* kind = text_param(c, "nodeKind");
    if (kind == nullptr) return std::nullopt;
    ResolvedCheck r = check(ConstraintKind::NodeKind);
    if (*kind == "sh:IRI") {
      r.node_kind = node_kind_iri;
    } else if (*kind == "sh:Literal") {
      r.node_kind = node_kind_literal;
    } else if (*kind == "sh:BlankNode") {
      r.node_kind = node_kind_blank_node;
    } else {
      return std::nullopt;
    }
    return r;
  }
  if (component == "sh:ClassConstraintComponent" || component == "sh:NotClassConstraintComponent") {
    const std::string* name = text_param(c, "class");
    if (name == nullptr) return std::nullopt;
    // Both components read the same parameter and expand it to the same class list; just the kind
    // tells the engine whether membership is required or forbidden.
    const ConstraintKind kind =
        component == "sh:ClassConstraintComponent" ? ConstraintKind::Class : ConstraintKind::NotClass;
    return class_check(kind, index, std::span<const std::string>(name, 1), prefixes);
  }
  if (component == "sh:OrClassConstraintComponent") {
    const auto* names = texts_param(c, "classes");
    if (names == nullptr) return std::nullopt;
    // The names go into one closure and one Class check. Separate checks would require a value to
    // satisfy each class instead of one of them.
    return class_check(ConstraintKind::Class, index, *names, prefixes);
  }
  if (component == "sh:InConstraintComponent") {
    const auto* in = texts_param(c, "in");
    if (in == nullptr) return std::nullopt;
    // The list can end up empty when has_values drops its members, and the check is still made.
    // Leaving it out would hide a constraint that no value can meet.
    return operand_check(ConstraintKind::In, has_values(c, *in, prefixes, path_value_datatype(index, c.path)));
  }
  if (component == "sh:HasValueConstraintComponent") {
    const std::string* value = text_param(c, "hasValue");
    if (value == nullptr) return std::nullopt;
    return operand_check(ConstraintKind::HasValue, resolve_has_value(c, *value, prefixes));
  }
  if (component == "sh:LessThanConstraintComponent" || component == "sh:LessThanOrEqualsConstraintComponent") {
    const bool strict = component == "sh:LessThanConstraintComponent";
    const std::string* other = text_param(c, strict ? "lessThan" : "lessThanOrEquals");
    if (other == nullptr) return std::nullopt;
    // The other property is reduced to its local name, the same form resolve_path gives to the
    // property of a path.
    return operand_check(strict ? ConstraintKind::LessThan : ConstraintKind::LessThanOrEquals,
                         std::string(resolve_datatype(*other)));
  }
  if (component == "sh:QualifiedMinCountConstraintComponent") return qualified_min_count(c, index, prefixes);
  return std::nullopt;
}

}  // namespace wren::schema::shacl
