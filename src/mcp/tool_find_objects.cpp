/*
 * Searches a model set for objects that pass each filter given (class, text, attribute with an
 * optional value) and answers with a sorted list of labels. The filter arguments are checked
 * before the model set is opened, so a bad call costs no load. One pass over the objects collects
 * pointers into the model, together with the attribute text that made an object match. The sorted
 * matches then go through RowCut, which stops at the row limit or the answer budget while the head
 * still gives the full count.
 */
#include "mcp/tools_internal.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "mcp/class_names.h"
#include "mcp/object_text.h"
#include "schema/vocabulary_source.h"
#include "util/text.h"
#include "util/unicode_case.h"
#include "workspace/model_set_cache.h"

namespace wren::mcp {

namespace {

// `object` points into the loaded model and is not owned. `bracket` stays empty when no attribute
// filter was given; otherwise it holds the text shown in square brackets after the label.
struct Match {
  const model::CimObject* object;
  std::optional<std::string> bracket;
};

// Compares the text, ignoring ASCII case, with the name and type key of each class the object has
// and of that class's ancestors, so asking for a base class also finds objects of its subclasses.
bool object_in_class(const model::TypeRegistry& registry, const model::CimObject& o, std::string_view class_text) {
  for (const model::ClassDef* cls : model::object_classes(o)) {
    if (util::ascii_iequals(cls->name, class_text) || util::ascii_iequals(cls->type_key, class_text)) return true;
    for (const model::ClassDef* a : model::class_ancestry(registry, *cls)) {
      if (util::ascii_iequals(a->name, class_text) || util::ascii_iequals(a->type_key, class_text)) return true;
    }
  }
  return false;
}

// `needle` must already be lowered with unicode_lower, since only the object's side is lowered
// here. An object that lacks one of these literals is still tested on the others.
bool matches_text(const model::CimObject& o, const std::string& needle) {
  if (util::unicode_lower(o.id).find(needle) != std::string::npos) return true;
  for (std::string_view name : {"IdentifiedObject.name", "IdentifiedObject.description", "IdentifiedObject.shortName"}) {
    const auto v = model::literal_value(o, name);
    if (v && util::unicode_lower(*v).find(needle) != std::string::npos) return true;
  }
  return false;
}

std::string_view after_last_hash(std::string_view s) {
  const std::size_t h = s.rfind('#');
  return h == std::string_view::npos ? s : s.substr(h + 1);
}

std::string_view without_underscore(std::string_view s) {
  if (!s.empty() && s.front() == '_') s.remove_prefix(1);
  return s;
}

// True when one item equals the wanted value. Both sides lose everything up to their last '#' and
// may differ in ASCII case or by one leading underscore: wanted `_ab12` matches the item `#AB12`,
// because `ab12` is compared with `AB12`.
bool value_matches(const model::PropertyValue& value, std::string_view wanted_arg) {
  const std::string_view wanted = after_last_hash(wanted_arg);
  const std::string_view bare = without_underscore(wanted);
  for (std::string_view item : value.items()) {
    const std::string_view v = after_last_hash(util::trim_unicode(item));
    if (util::ascii_iequals(v, wanted) || util::ascii_iequals(without_underscore(v), bare)) return true;
  }
  return false;
}

// Describes the first property that passes, or gives nothing. A property with the right name but
// another value does not end the search. The value only selects the property: all its items are
// written out, not just the one that matched.
std::optional<std::string> attribute_value_text(const model::CimObject& o, std::string_view attribute,
                                                const std::optional<std::string>& value) {
  for (const model::Property& p : o.properties) {
    if (!attribute_matches(p.name(), attribute)) continue;
    if (value && !value_matches(p.value, *value)) continue;
    std::string out = std::string(p.name()) + " = ";
    bool first = true;
    for (std::string_view item : p.value.items()) {
      if (!first) out += ", ";
      out += item;
      first = false;
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace

ToolOutcome run_find_objects(Session& session, const nlohmann::json& args, const ToolDefaults& defaults) {
  const auto class_text = text_arg(args, "class");
  const auto text = text_arg(args, "text");
  const auto attribute = text_arg(args, "attribute");
  const auto value = text_arg(args, "value");
  const std::uint64_t limit = limit_arg(args, defaults.limit);
  if (value && !attribute) return ToolOutcome::err("`value` needs `attribute`");
  const model::TypeRegistry& registry = schema::type_registry();
  // A class text must resolve as a key, as a key with the `nc:` prefix added, or as a class name.
  // Without this check a misspelt class would read as a search that found nothing.
  if (class_text && !model::class_by_key(registry, *class_text) &&
      !model::class_by_key(registry, "nc:" + *class_text) && resolve_class_name(registry, *class_text).empty()) {
    return ToolOutcome::err(unknown_class_message(registry, *class_text));
  }
  const auto path = text_arg(args, "path");
  auto opened = workspace::open_model_set(session.workspace, path, session.stop, &session.dropper);
  if (!opened.ok()) return ToolOutcome::err(opened.take_error().message);
  const model::ModelIndex& m = *opened.value()->model;

  const std::optional<std::string> needle = text ? std::optional<std::string>(util::unicode_lower(*text)) : std::nullopt;
  std::vector<Match> matches;
  for (const model::CimObject& o : m.objects()) {
    if (class_text && !object_in_class(registry, o, *class_text)) continue;
    if (needle && !matches_text(o, *needle)) continue;
    std::optional<std::string> bracket;
    if (attribute) {
      bracket = attribute_value_text(o, *attribute, value);
      if (!bracket) continue;
    }
    matches.push_back({&o, std::move(bracket)});
  }
  if (matches.empty()) return ToolOutcome::ok("No matching objects.");
  auto name_of = [](const model::CimObject& o) {
    const auto n = model::literal_value(o, "IdentifiedObject.name");
    return n ? *n : std::string_view{};
  };
  // Orders by type key, then name, then id. std::sort is not stable, so the id is what gives
  // objects of the same class and name a fixed order.
  std::sort(matches.begin(), matches.end(), [&](const Match& a, const Match& b) {
    const std::string_view ka = a.object->primary_class->type_key, kb = b.object->primary_class->type_key;
    if (ka != kb) return ka < kb;
    const std::string_view na = name_of(*a.object), nb = name_of(*b.object);
    if (na != nb) return na < nb;  // an empty name sorts first
    return a.object->id < b.object->id;
  });
  std::string out = std::to_string(matches.size()) + " matching object(s):\n";
  // RowCut measures `out` when it is built, so the head line has to be in place first.
  RowCut rows(out, answer_budget(session), limit, "; raise `limit` or narrow the search");
  std::string row;
  for (const Match& match : matches) {
    if (!rows.open()) break;
    row = object_label(*match.object);
    if (match.bracket) row += "  [" + *match.bracket + "]";
    row += "\n";
    rows.add(row);
  }
  rows.finish(matches.size());
  return ToolOutcome::ok(std::move(out));
}

}  // namespace wren::mcp
