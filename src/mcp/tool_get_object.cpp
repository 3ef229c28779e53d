/*
 * Describes one object of a model set in full: its label, class chain, extra types, fields and the
 * objects that refer to it. The object is looked up by its id, and references to it are found by
 * scanning the properties of all objects in the model. Enumeration values and references are
 * turned into readable text on the way. The fields are written first and count as the head of the
 * answer, so the reference rows share whatever budget is left.
 */
#include "mcp/tools_internal.h"

#include <algorithm>
#include <string>
#include <vector>

#include "mcp/object_text.h"
#include "schema/vocabulary_source.h"
#include "workspace/model_set_cache.h"

namespace wren::mcp {

namespace {

constexpr std::size_t literal_chars = 500;
constexpr std::size_t enum_description_chars = 120;

// One incoming reference. Both members point into the model, which must outlive the row.
struct ReferenceRow {
  const model::CimObject* from;
  std::string_view property;
};

// Removes all leading '#' characters, so `#_a1` becomes `_a1`; a '#' further inside stays.
std::string strip_hashes(std::string_view s) {
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  return std::string(s);
}

// Gives one text per item of the property. Literals are only shortened, enumeration values become
// a name with its description, and other values become an arrow with the target's label.
std::vector<std::string> field_row_text(const model::TypeRegistry& registry, const model::ModelIndex& m,
                                        const model::CimObject& object, const model::Property& p) {
  std::vector<std::string> out;
  if (p.value.is_literal()) {
    for (std::string_view text : p.value.items()) out.push_back(truncate_chars(text, literal_chars));
    return out;
  }
  // Gives null for a property the schema does not know; its values are then treated as object
  // references.
  const model::AttributeDef* attr = model::resolve_attribute(registry, *object.primary_class, p.name());
  for (std::string_view id : p.value.items()) {
    if (attr && attr->kind == model::AttributeKind::Enumeration) {
      // Keeps what follows the last '#', so `x#Kind.a` is looked up as `Kind.a`. If no described
      // literal is found, this tail is shown as it stands.
      const std::size_t hash = id.rfind('#');
      const std::string_view tail = hash == std::string_view::npos ? id : id.substr(hash + 1);
      const auto lit = model::find_enum_literal_for_class(registry, *object.primary_class, tail);
      if (lit && !lit->literal->description.empty()) {
        out.push_back(std::string(lit->literal->name) + " (" +
                      truncate_chars(lit->literal->description, enum_description_chars) + ")");
      } else {
        out.emplace_back(tail);
      }
      continue;
    }
    if (const model::CimObject* target = find_object_by_mrid(m, id)) {
      out.push_back("\u2192 " + object_label(*target));
    } else {
      // A target outside the loaded files is still shown by its id, so a dangling reference stays
      // visible.
      out.push_back("\u2192 " + std::string(id) + " (not in this model set)");
    }
  }
  return out;
}

// Walks all objects, since a reference is stored only on the side that holds it. `id` is compared
// exactly and must come without a leading '#'. An object that refers to itself is listed as well.
std::vector<ReferenceRow> find_references_to(const model::ModelIndex& m, std::string_view id) {
  std::vector<ReferenceRow> rows;
  for (const model::CimObject& o : m.objects()) {
    for (const model::Property& p : o.properties) {
      if (!p.value.is_reference()) continue;
      for (std::string_view target : p.value.items()) {
        if (strip_hashes(target) == id) {
          rows.push_back({&o, p.name()});
          // One row per property is enough, even if it names the same target twice. Another
          // property of the same object can still add its own row.
          break;
        }
      }
    }
  }
  return rows;
}

}  // namespace

ToolOutcome run_get_object(Session& session, const nlohmann::json& args, const ToolDefaults& defaults) {
  const auto mrid = text_arg(args, "mrid");
  if (!mrid) return ToolOutcome::err("`mrid` is required");
  const std::uint64_t limit = limit_arg(args, defaults.limit);
  const auto path = text_arg(args, "path");
  auto opened = workspace::open_model_set(session.workspace, path, session.stop, &session.dropper);
  if (!opened.ok()) return ToolOutcome::err(opened.take_error().message);
  const model::ModelIndex& m = *opened.value()->model;
  const model::CimObject* object = find_object_by_mrid(m, *mrid);
  if (!object) return ToolOutcome::err("no object `" + *mrid + "` in this model set; find_objects searches by name");

  const model::TypeRegistry& registry = schema::type_registry();
  std::string out = object_label(*object) + "\n";
  const auto ancestry = model::class_ancestry(registry, *object->primary_class);
  // A chain of fewer than two classes would add nothing to the label, so it is left out.
  if (ancestry.size() >= 2) {
    out += "class chain: ";
    for (std::size_t i = 0; i < ancestry.size(); ++i) {
      if (i) out += " \u2192 ";
      out += ancestry[i]->name;
    }
    out += "\n";
  }
  if (!object->extra_classes.empty()) {
    out += "also typed: ";
    for (std::size_t i = 0; i < object->extra_classes.size(); ++i) {
      if (i) out += ", ";
      out += object->extra_classes[i]->type_key;
    }
    out += "\n";
  }
  out += "\nFields:\n";
  for (const model::Property& p : object->properties) {
    out += "  " + std::string(p.name()) + " = ";
    const auto texts = field_row_text(registry, m, *object, p);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) out += "; ";
      out += texts[i];
    }
    // binary_search relies on `repeated` being sorted by the same string order; in an unsorted
    // list, names could be missed.
    if (std::binary_search(object->repeated.begin(), object->repeated.end(), p.name())) {
      out += "  (written more than once)";
    }
    out += "\n";
  }
  // Uses the id as the model stores it rather than the caller's text, because the comparison with
  // reference targets is exact.
  auto rows = find_references_to(m, object->id);
  if (!rows.empty()) {
    // Groups the rows by property, then by the referring object's type key, with the id as the
    // last tie-break for a steady order.
    std::sort(rows.begin(), rows.end(), [](const ReferenceRow& a, const ReferenceRow& b) {
      if (a.property != b.property) return a.property < b.property;
      if (a.from->primary_class->type_key != b.from->primary_class->type_key) {
        return a.from->primary_class->type_key < b.from->primary_class->type_key;
      }
      return a.from->id < b.from->id;
    });
    out += "\nReferenced by (" + std::to_string(rows.size()) + "):\n";
    // Built only after the heading is written, because RowCut measures what `out` already holds.
    RowCut listed(out, answer_budget(session), limit, "; raise `limit`");
    for (const ReferenceRow& row : rows) {
      if (!listed.open()) break;
      listed.add("  " + object_label(*row.from) + " via " + std::string(row.property) + "\n");
    }
    listed.finish(rows.size());
  }
  return ToolOutcome::ok(std::move(out));
}

}  // namespace wren::mcp
