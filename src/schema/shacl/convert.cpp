/*
 * Turns parsed shape files into owned rows that name classes by type key. For each file with group
 * keys, convert_shapes first gathers the classes its closed shapes target, then converts each node
 * shape: targets first, then property shapes, logical constraints and the closed list. The whole
 * run reads one ClassIndex built at the start. A helper reports a part it cannot represent with an
 * empty optional, and its caller carries on without that part.
 */
#include "schema/shacl/convert.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "schema/shacl/class_index.h"
#include "util/list_ops.h"

namespace wren::schema::shacl {

namespace {

constexpr std::string_view violation = "sh:Violation";

std::string or_default(const std::string& text, const std::string& fallback) {
  return text.empty() ? fallback : text;
}

// Drops the prefix of a name: "cim:Terminal.phases" becomes "Terminal.phases". Text without a
// colon is returned whole.
std::string after_last_colon(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  return std::string(colon == std::string_view::npos ? text : text.substr(colon + 1));
}

// Null means the key has no entry, which differs from an entry with an empty list. The pointer is
// valid as long as the index is.
const std::vector<std::string>* lookup(const TypeKeyLists& lists, std::string_view key) {
  const auto it = lists.find(key);
  return it == lists.end() ? nullptr : &it->second;
}

// An unsigned decimal index: an optional '+', then digits only.
std::optional<std::size_t> parse_index(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::size_t digit = static_cast<std::size_t>(c - '0');
    // Tested before the multiplication, so value * 10 + digit cannot wrap around; a number that is
    // too large gives nothing instead of a wrong index. "+12" runs through 1 and then 1 * 10 + 2 =
    // 12.
    if (value > (SIZE_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool is_min_count_zero(const ParsedConstraint& constraint) {
  if (constraint.component != "sh:MinCountConstraintComponent") return false;
  const ParamValue* p = constraint.param("minCount");
  return p != nullptr && p->integer() != nullptr && *p->integer() == 0;
}

// Targets of the two rows a node shape can give: main for its property and logical constraints,
// closed for its list of allowed properties. An entry is added to closed only alongside one in
// main, so an empty main means an empty closed as well.
struct Targets {
  std::vector<ImportedTarget> main;
  std::vector<ImportedTarget> closed;
};

// Class targets are resolved in the own family only, and a name it does not know is skipped.
// Target kinds other than the three tested here add nothing.
Targets convert_targets(const ClassIndex& index, const ParsedNodeShape& shape, const PrefixMap& prefixes,
                        std::span<const std::string> closed_classes) {
  Targets out;
  const bool is_closed = shape.closed.has_value();
  for (const ParsedTarget& target : shape.targets) {
    if (target.kind == "targetClass" || target.kind == "targetNode") {
      const std::optional<std::string_view> x = resolve_target_class(index, target.value, prefixes);
      if (!x) continue;
      const std::vector<std::string>* below = lookup(index.concrete_descendants, *x);
      // A class is in its own descendant list exactly when it is concrete.
      const bool concrete = below != nullptr && util::holds(*below, *x);
      ImportedTarget main;
      // A concrete class stands for itself alone, while an abstract one is replaced by the
      // concrete classes below it.
      if (concrete) {
        main.type_keys = {std::string(*x)};
      } else if (below != nullptr) {
        main.type_keys = *below;
      }
      // An abstract class without concrete descendants selects no objects, so it adds no target.
      // Past this line, below is known to be non-null in the abstract case, which the loop over
      // *below relies on.
      if (main.type_keys.empty()) continue;
      out.main.push_back(std::move(main));
      if (!is_closed) continue;
      ImportedTarget closed;
      if (concrete) {
        closed.type_keys = {std::string(*x)};
      } else {
        // Several closed shapes may reach the same concrete class through different ancestors; the
        // filter leaves it to the more specific one.
        for (const std::string& c : *below) {
          if (closed_target_filter(index, *x, c, closed_classes)) closed.type_keys.push_back(c);
        }
      }
      if (!closed.type_keys.empty()) out.closed.push_back(std::move(closed));
    } else if (target.kind == "targetSubjectsOf") {
      ImportedTarget subjects;
      subjects.kind = TargetKind::TargetSubjectsOf;
      subjects.property = after_last_colon(target.value);
      // Copied here because the next line moves subjects away.
      if (is_closed) out.closed.push_back(subjects);
      out.main.push_back(std::move(subjects));
    }
  }
  return out;
}

// Gives nothing when the path cannot be resolved or when none of the constraints survives, so a
// property shape in a row has at least one constraint.
std::optional<ImportedPropertyShape> convert_property_shape(const ClassIndex& index, const ParsedPropertyShape& shape,
                                                            const PrefixMap& prefixes) {
  util::Result<OwnedShapePath> path = resolve_path(shape.path);
  if (!path.ok()) return std::nullopt;
  const bool type_mode = is_type_mode(path.value());
  ImportedPropertyShape out;
  for (const ParsedConstraint& constraint : shape.constraints) {
    std::optional<ResolvedCheck> check = resolve_component(constraint, index, prefixes, type_mode);
    if (!check) continue;
    ImportedConstraint c;
    c.check = std::move(*check);
    // Id, name and description fall back to those of the property shape when the constraint has
    // none of its own. The message has no such fallback and may stay empty.
    c.shape = or_default(constraint.shape, shape.id);
    c.rule_name = or_default(constraint.name, shape.name);
    c.message = constraint.message;
    c.description = or_default(constraint.description, shape.description);
    c.severity = constraint.severity.empty() ? std::string(violation) : constraint.severity;
    // A required property stands for sh:minCount 1 with sh:maxCount 1: the
    // upper bound is checked too, right after the lower one, with the same
    // texts, as the shape's own sh:maxCount would be.
    const bool exactly_one = constraint.component == "sh:RequiredConstraintComponent";
    out.constraints.push_back(std::move(c));
    if (exactly_one) {
      // c has been moved from, so the copy is taken from the stored element. It is a full copy,
      // not a reference, because the push_back below may reallocate the vector.
      ImportedConstraint upper = out.constraints.back();
      upper.check.kind = ConstraintKind::MaxCount;
      upper.check.count = 1;
      out.constraints.push_back(std::move(upper));
    }
  }
  if (out.constraints.empty()) return std::nullopt;
  out.path = std::move(path.value());
  return out;
}

constexpr std::string_view not_component = "sh:NotConstraintComponent";

// sh:not is evaluated as an And of its one negated branch: it holds exactly
// when the inner shape is violated.
std::optional<LogicalKind> logical_kind_of(std::string_view component) {
  if (component == "sh:AndConstraintComponent" || component == not_component) return LogicalKind::And;
  if (component == "sh:OrConstraintComponent") return LogicalKind::Or;
  if (component == "sh:XoneConstraintComponent") return LogicalKind::Xone;
  return std::nullopt;
}

// `left_out` counts the constraints that could not be represented (a
// minimum count of 0, which never fails, is no loss).
ImportedBranch convert_branch(const ClassIndex& index, const std::vector<ParsedConstraint>& constraints,
                              const PrefixMap& prefixes, bool negated, std::size_t& left_out) {
  // Each constraint in a branch carries its own path, so the property shapes are rebuilt here by
  // grouping on equal paths. Constraints on p, q and p again give two properties, the first with
  // two constraints.
  ImportedBranch branch;
  branch.negated = negated;
  for (const ParsedConstraint& constraint : constraints) {
    util::Result<OwnedShapePath> path = resolve_path(constraint.path);
    if (!path.ok()) {
      ++left_out;
      continue;
    }
    // Has to come before resolve_component, so that a minimum of 0 is skipped without being
    // counted in left_out, which would discard an enclosing sh:not.
    if (is_min_count_zero(constraint)) continue;
    std::optional<ResolvedCheck> check =
        resolve_component(constraint, index, prefixes, is_type_mode(path.value()));
    if (!check) {
      ++left_out;
      continue;
    }
    // Only the check is filled in. The texts and the severity of a logical constraint are kept
    // once, on the ImportedLogical that holds the branches.
    ImportedConstraint c;
    c.check = std::move(*check);
    auto same = std::find_if(branch.properties.begin(), branch.properties.end(),
                             [&](const ImportedPropertyShape& p) { return p.path == path.value(); });
    if (same != branch.properties.end()) {
      same->constraints.push_back(std::move(c));
    } else {
      ImportedPropertyShape p;
      p.path = std::move(path.value());
      p.constraints.push_back(std::move(c));
      branch.properties.push_back(std::move(p));
    }
  }
  return branch;
}

// Returns nothing for a component that is not logical, which lets convert_node_shape pass it each
// constraint of the shape without sorting them first.
std::optional<ImportedLogical> convert_logical(const ClassIndex& index, const ParsedConstraint& constraint,
                                               const PrefixMap& prefixes) {
  const std::optional<LogicalKind> kind = logical_kind_of(constraint.component);
  if (!kind) return std::nullopt;
  if (const ParamValue* unsupported = constraint.param("unsupported")) {
    // A non-empty list of unsupported parts drops the whole logical constraint; an empty or absent
    // one has no effect.
    const std::vector<std::string>* list = unsupported->texts();
    if (list != nullptr && !list->empty()) return std::nullopt;
  }
  const ParamValue* branches = constraint.param("branches");
  const ParamShapes* shapes = branches == nullptr ? nullptr : branches->shapes();
  if (shapes == nullptr) return std::nullopt;

  // Holds the zero-based positions of the negated branches, given as text: "0" marks the first
  // one. Text that is not a valid index is skipped.
  std::vector<std::size_t> negated;
  if (const ParamValue* n = constraint.param("negated"); n != nullptr && n->texts() != nullptr) {
    for (const std::string& text : *n->texts()) {
      if (const auto i = parse_index(text)) negated.push_back(*i);
    }
  }

  ImportedLogical out;
  out.kind = *kind;
  // Counts losses across all the branches together; only sh:not acts on the result.
  std::size_t left_out = 0;
  for (std::size_t i = 0; i < shapes->size(); ++i) {
    const bool is_negated = std::find(negated.begin(), negated.end(), i) != negated.end();
    // A branch is stored even if nothing in it could be converted, so the number of branches stays
    // that of the source.
    out.branches.push_back(convert_branch(index, (*shapes)[i], prefixes, is_negated, left_out));
  }
  // A negation of less than the whole inner shape would report focus nodes
  // that do not conform to it: such an sh:not is left out.
  if (constraint.component == not_component && left_out > 0) return std::nullopt;
  out.shape = constraint.shape;
  out.rule_name = constraint.name;
  out.message = constraint.message;
  out.description = constraint.description;
  out.severity = constraint.severity.empty() ? std::string(violation) : constraint.severity;
  return out;
}

// Appends zero, one or two rows. The main row and the closed row are independent: a shape with
// only a closed list gives just the second.
void convert_node_shape(const ClassIndex& index, const ParsedNodeShape& shape, const ShapesFile& file,
                        std::span<const std::string> keys, std::span<const std::string> closed_classes,
                        std::vector<ImportedShape>& rows) {
  Targets targets = convert_targets(index, shape, file.prefixes, closed_classes);
  // No closed target can exist without a main one, so this test covers both rows.
  if (targets.main.empty()) return;

  std::vector<ImportedPropertyShape> properties;
  for (const ParsedPropertyShape& property : shape.properties) {
    if (auto p = convert_property_shape(index, property, file.prefixes)) properties.push_back(std::move(*p));
  }
  std::vector<ImportedLogical> logical;
  for (const ParsedConstraint& constraint : shape.constraints) {
    if (auto l = convert_logical(index, constraint, file.prefixes)) logical.push_back(std::move(*l));
  }

  // Targets alone check nothing, so a shape whose constraints were all left out gets no main row.
  if (!properties.empty() || !logical.empty()) {
    rows.push_back(build_imported_shape(keys, file.stem, std::move(targets.main), std::move(properties),
                                        std::nullopt, std::move(logical)));
  }
  if (shape.closed && !targets.closed.empty()) {
    ImportedClosed closed;
    // Allowed properties are stored without their prefix, the same form a targetSubjectsOf
    // property takes.
    for (const std::string& entry : *shape.closed) closed.allowed.push_back(after_last_colon(entry));
    closed.shape = shape.id;
    closed.rule_name = shape.name;
    closed.message = shape.description;
    closed.description = shape.description;
    // A closed shape has a fixed severity, whereas property and logical constraints carry their
    // own and default to sh:Violation.
    closed.severity = "sh:Info";
    rows.push_back(build_imported_shape(keys, file.stem, std::move(targets.closed), {}, std::move(closed), {}));
  }
}

}  // namespace

bool closed_target_filter(const ClassIndex& index, std::string_view x, std::string_view c,
                          std::span<const std::string> closed_classes) {
  // With no closed classes collected there is nothing to compare against, so the class stays.
  if (closed_classes.empty()) return true;
  const std::vector<std::string>* chain = lookup(index.ancestry, c);
  if (chain == nullptr) return true;
  // Walks from c upwards. Say C is below B, B is below A, and closed shapes target A and B. For x
  // = A and c = C, the walk reaches B, whose own ancestry contains A, so C is dropped from A's
  // closed shape. For x = B it reaches A, whose ancestry lacks B, so C stays.
  for (const std::string& r : *chain) {
    if (r == x || !util::holds(closed_classes, r)) continue;
    // An ancestry list begins with the class itself, and r differs from x here, so finding x in it
    // means that r lies strictly below x.
    const std::vector<std::string>* above = lookup(index.ancestry, r);
    if (above != nullptr && util::holds(*above, x)) return false;
  }
  return true;
}

ImportedShape build_imported_shape(std::span<const std::string> keys, std::string_view stem,
                                   std::vector<ImportedTarget> targets,
                                   std::vector<ImportedPropertyShape> properties,
                                   std::optional<ImportedClosed> closed, std::vector<ImportedLogical> logical) {
  ImportedShape row;
  row.targets = std::move(targets);
  row.properties = std::move(properties);
  row.logical = std::move(logical);
  row.keys.assign(keys.begin(), keys.end());
  row.source = std::string(stem);
  row.closed = std::move(closed);
  return row;
}

std::vector<ImportedShape> convert_shapes(const RdfsSchema& own, std::span<const RdfsSchema* const> others,
                                          std::span<const ShapesFile> files, const GroupMap& groups) {
  // Built once and shared by all files, since it depends only on the schemas and not on a file's
  // prefixes.
  const ClassIndex index = build_class_index(own, others);
  std::vector<ImportedShape> rows;
  for (const ShapesFile& file : files) {
    const auto group = groups.find(file.stem);
    // A file without group keys gives no rows at all.
    if (group == groups.end() || group->second.empty()) continue;

    // Must be complete before the first shape of the file is converted, because the filter also
    // has to see closed shapes that come later in the file. It starts empty for each file, so
    // closed shapes in different files do not affect one another.
    std::vector<std::string> closed_classes;
    for (const ParsedNodeShape& shape : file.node_shapes) {
      if (!shape.closed) continue;
      for (const ParsedTarget& target : shape.targets) {
        if (target.kind != "targetClass") continue;
        if (const auto x = resolve_target_class(index, target.value, file.prefixes)) {
          closed_classes.emplace_back(*x);
        }
      }
    }
    for (const ParsedNodeShape& shape : file.node_shapes) {
      convert_node_shape(index, shape, file, group->second, closed_classes, rows);
    }
  }
  return rows;
}

}  // namespace wren::schema::shacl
