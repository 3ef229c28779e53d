/*
 * Answers what the schema says about a name, which may be an enumeration, an enumeration value, an
 * attribute or a class. run_describe_class tries enumerations first, then takes a text with a dot
 * as an attribute and the rest as a class. The describe functions append blocks that end in a
 * blank line, and finish trims the last one. A name can match in both the CGMES and the NC
 * vocabulary, so each block carries a family label.
 */
#include "mcp/tools_internal.h"

#include <string>
#include <string_view>
#include <vector>

#include "mcp/class_names.h"
#include "schema/vocabulary_source.h"
#include "util/ascii_case.h"

namespace wren::mcp {

namespace {

constexpr std::size_t max_subclasses_shown = 40;
constexpr std::size_t description_chars = 200;
constexpr const char* no_definition = "(no definition in the vocabulary)";

// Falls back to `?` when no family is found for the key, so the label is never blank.
std::string label_of_key(const model::TypeRegistry& registry, std::string_view type_key) {
  const auto family = model::family_of_key(registry, type_key);
  return family ? util::ascii_upper(*family) : "?";
}

std::string join(const std::vector<std::string_view>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// Copies the views, not the characters, to reuse the vector form.
std::string join(std::span<const std::string_view> items, std::string_view sep) {
  return join(std::vector<std::string_view>(items.begin(), items.end()), sep);
}

// The text ends with exactly one line break.
std::string finish(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' || text.back() == '\r')) {
    text.pop_back();
  }
  text += "\n";
  return text;
}

// Builds the part after the attribute's name. A literal with range `Boolean` and datatype
// `boolean` gives `Boolean (xsd:boolean)`; a reference to many terminals gives `→ Terminal
// [0..*]`. A single-valued attribute gets no multiplicity mark.
std::string multiplicity_text(const model::AttributeDef& a) {
  std::string out;
  switch (a.kind) {
    case model::AttributeKind::Reference:
      out = "\u2192 " + std::string(a.range);
      break;
    case model::AttributeKind::Enumeration:
      out = "enum " + std::string(a.range);
      break;
    case model::AttributeKind::Literal:
      out = std::string(a.range);
      if (!a.datatype.empty()) out += " (xsd:" + std::string(a.datatype) + ")";
      break;
  }
  if (a.many) out += " [0..*]";
  if (!a.exchanged) out += " (not exchanged)";
  return out;
}

// Enumeration values and enumerations; empty when the text names neither.
std::string describe_enumerations(const model::TypeRegistry& registry, std::string_view text) {
  std::string_view name = text;
  // Without a prefix both families are searched, CGMES first, and each may add a block.
  std::vector<std::string_view> families = {"cgmes", "nc"};
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    name = text.substr(colon + 1);
    // `nc:` limits the search to NC; another prefix, such as `cim:`, limits it to CGMES.
    families = {(colon == 2 && text.substr(0, 2) == "nc") ? "nc" : "cgmes"};
  }
  std::string out;
  for (std::string_view family : families) {
    const model::Vocabulary* vocabulary = model::find_family(registry, family);
    if (!vocabulary) continue;
    const std::string label = util::ascii_upper(family);
    // A value is tried before an enumeration, so within one family a name yields one block at
    // most.
    if (const auto value = model::find_enum_literal(*vocabulary, name)) {
      const model::EnumerationDef& e = *value->enumeration;
      const model::EnumLiteralDef& l = *value->literal;
      out += std::string(l.name) + " (" + label + "): value of enumeration " + std::string(e.name) + "\n";
      out += "  " + (l.description.empty() ? std::string(no_definition) : std::string(l.description)) + "\n";
      if (!e.description.empty()) out += "  " + std::string(e.name) + ": " + std::string(e.description) + "\n";
      out += "  written as rdf:resource=\"" + std::string(e.namespace_iri) + std::string(l.name) + "\"\n\n";
    } else if (const model::EnumerationDef* e = model::find_enumeration(*vocabulary, name)) {
      out += std::string(e->name) + " (" + label + " enumeration) \u2014 namespace " + std::string(e->namespace_iri) +
             "\n";
      if (!e->description.empty()) out += "  " + std::string(e->description) + "\n";
      out += "  values (" + std::to_string(e->literals.size()) + "):\n";
      for (const model::EnumLiteralDef& l : e->literals) {
        out += "    " + std::string(l.name);
        if (!l.description.empty()) out += " \u2014 " + std::string(l.description);
        out += "\n";
      }
      out += "\n";
    }
  }
  return out;
}

// The text must contain a dot, which the caller has checked. It is split at the first one:
// `Switch.open` gives the class `Switch` and the attribute `open`.
ToolOutcome describe_attribute(const model::TypeRegistry& registry, std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view class_part = text.substr(0, dot);
  const std::string_view attr_part = text.substr(dot + 1);
  const auto classes = resolve_class_name(registry, class_part);
  if (classes.empty()) return ToolOutcome::err(unknown_class_message(registry, class_part));
  std::string out;
  std::vector<std::string_view> missing;
  for (const model::ClassDef* cls : classes) {
    // Built from the class's own name, so a prefix the caller typed does not get into the lookup.
    const std::string qualified = std::string(cls->name) + "." + std::string(attr_part);
    const model::AttributeDef* found = model::class_attribute(registry, *cls, qualified);
    if (!found) {
      // When the qualified name is not found, the first of the class's attributes that matches the
      // part after the dot is taken.
      for (const model::AttributeDef* a : model::class_attributes(registry, *cls)) {
        if (attribute_matches(a->name, attr_part)) {
          found = a;
          break;
        }
      }
    }
    if (!found) {
      // Misses are reported only if no class has the attribute; one hit is enough for a normal
      // answer, which then leaves the others out.
      missing.push_back(cls->type_key);
      continue;
    }
    out += std::string(found->name) + " (" + label_of_key(registry, cls->type_key) + "): " +
           multiplicity_text(*found) + "\n";
    if (!found->profiles.empty()) out += "  profiles: " + join(found->profiles, ", ") + "\n";
    out += "  " + (found->description.empty() ? std::string(no_definition) : std::string(found->description)) + "\n\n";
  }
  if (out.empty()) {
    return ToolOutcome::err(join(missing, " and ") + " has no attribute `" + std::string(attr_part) +
                            "`; describe_class `" + std::string(class_part) + "` lists them");
  }
  return ToolOutcome::ok(finish(std::move(out)));
}

ToolOutcome describe_classes(const model::TypeRegistry& registry, std::string_view text, bool include_unused) {
  const auto classes = resolve_class_name(registry, text);
  if (classes.empty()) return ToolOutcome::err(unknown_class_message(registry, text));
  std::string out;
  for (const model::ClassDef* cls : classes) {
    out += std::string(cls->type_key) + " (" + label_of_key(registry, cls->type_key) +
           (cls->concrete ? "" : ", abstract") + ") \u2014 namespace " + std::string(cls->namespace_iri) + "\n";
    if (!cls->description.empty()) out += "  " + std::string(cls->description) + "\n";
    const auto ancestry = model::class_ancestry(registry, *cls);
    std::vector<std::string_view> names;
    for (const model::ClassDef* a : ancestry) names.push_back(a->name);
    out += "  inherits: " + join(names, " \u2192 ") + "\n";
    if (!cls->profiles.empty()) out += "  profiles: " + join(cls->profiles, ", ") + "\n";
    std::vector<std::string_view> others;
    for (std::string_view key : model::concrete_subclasses(registry, cls->type_key)) {
      // The class itself may be among its concrete subclasses, so it is skipped to keep the count
      // to the others.
      if (key != cls->type_key) others.push_back(key);
    }
    if (!others.empty()) {
      out += "  concrete subclasses (" + std::to_string(others.size()) + "): ";
      // The count above is the full number while the list is cut: 45 subclasses show as `(45)`, 40
      // names and an ellipsis.
      for (std::size_t i = 0; i < others.size() && i < max_subclasses_shown; ++i) {
        if (i) out += ", ";
        out += others[i];
      }
      if (others.size() > max_subclasses_shown) out += ", \u2026";
      out += "\n";
    }
    std::size_t hidden = 0;
    for (const model::ClassDef* ancestor : ancestry) {
      // Gathered apart from the output so that an ancestor with nothing to show gets no `from`
      // heading.
      std::string group;
      for (const model::AttributeDef& a : ancestor->attributes) {
        // With include_unused set nothing is hidden: these attributes are listed, marked `(not
        // exchanged)`, and the closing note is dropped because the count stays 0.
        if (!a.exchanged && !include_unused) {
          ++hidden;
          continue;
        }
        group += "    " + std::string(a.name) + ": " + multiplicity_text(a);
        if (!a.profiles.empty()) group += "  {" + join(a.profiles, ", ") + "}";
        group += "\n";
        // Shortened to keep a long class readable; describe_attribute gives the definition in
        // full.
        if (!a.description.empty()) group += "      " + truncate_chars(a.description, description_chars) + "\n";
      }
      if (!group.empty()) out += "  from " + std::string(ancestor->name) + ":\n" + group;
    }
    if (hidden != 0) {
      out += "  (" + std::to_string(hidden) +
             " association end(s) no profile exchanges not shown; include_unused lists them)\n";
    }
    out += "\n";
  }
  return ToolOutcome::ok(finish(std::move(out)));
}

}  // namespace

ToolOutcome run_describe_class(Session&, const nlohmann::json& args, const ToolDefaults&) {
  const auto text = text_arg(args, "class");
  if (!text) return ToolOutcome::err("`class` is required");
  const model::TypeRegistry& registry = schema::type_registry();
  // Must come before the dot test: a value such as `WindingConnection.D` has a dot too and would
  // otherwise be looked up as an attribute of a class.
  std::string enums = describe_enumerations(registry, *text);
  if (!enums.empty()) return ToolOutcome::ok(finish(std::move(enums)));
  if (text->find('.') != std::string::npos) return describe_attribute(registry, *text);
  // The flag matters only here; enumerations and single attributes are described without it.
  return describe_classes(registry, *text, flag_arg(args, "include_unused"));
}

}  // namespace wren::mcp
