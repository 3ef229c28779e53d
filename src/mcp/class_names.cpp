/*
 * Looks texts up in the registry in two ways. Resolving wants the whole class name and returns
 * pointers into the vocabularies, so the registry must outlive them. Suggesting accepts a part of
 * a name and only feeds the error message. Both skip a family the registry lacks.
 */
#include "mcp/class_names.h"

#include <algorithm>

#include "util/unicode_case.h"

namespace wren::mcp {

namespace {

constexpr std::string_view families[] = {"cgmes", "nc"};
constexpr std::size_t max_suggestions = 12;

}  // namespace

std::vector<const model::ClassDef*> resolve_class_name(const model::TypeRegistry& registry, std::string_view text) {
  std::string_view name = text;
  std::string_view filter;
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    name = text.substr(colon + 1);
    // The prefix is compared with case, so `NC:Foo` searches CGMES. Without a colon the filter
    // stays empty and both families are searched.
    filter = (colon == 2 && text.substr(0, 2) == "nc") ? "nc" : "cgmes";
  }
  std::vector<const model::ClassDef*> out;
  for (std::string_view family : families) {
    if (!filter.empty() && filter != family) continue;
    const model::Vocabulary* vocabulary = model::find_family(registry, family);
    if (!vocabulary) continue;
    for (const model::ClassDef& cls : vocabulary->classes) {
      if (util::ascii_iequals(cls.name, name)) out.push_back(&cls);
    }
  }
  return out;
}

std::string did_you_mean(const model::TypeRegistry& registry, std::string_view text) {
  // Splits at the last colon, where resolve_class_name splits at the first: `a:b:Foo` is resolved
  // as `b:Foo` but suggested for as `foo`.
  const std::size_t colon = text.rfind(':');
  const std::string needle = util::unicode_lower(colon == std::string_view::npos ? text : text.substr(colon + 1));
  std::vector<std::string_view> keys;
  for (std::string_view family : families) {
    const model::Vocabulary* vocabulary = model::find_family(registry, family);
    if (!vocabulary) continue;
    for (const model::ClassDef& cls : vocabulary->classes) {
      if (util::unicode_lower(cls.name).find(needle) != std::string::npos) keys.push_back(cls.type_key);
    }
  }
  // Sorting brings equal keys together, which std::unique needs, and settles which keys survive
  // the cut to max_suggestions.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  if (keys.empty()) return {};
  std::string out = "; did you mean ";
  for (std::size_t i = 0; i < keys.size() && i < max_suggestions; ++i) {
    if (i) out += ", ";
    out += keys[i];
  }
  out += "?";
  return out;
}

bool attribute_matches(std::string_view property, std::string_view wanted) {
  if (util::ascii_iequals(property, wanted)) return true;
  if (wanted.find('.') != std::string_view::npos) return false;
  const std::size_t dot = property.rfind('.');
  // `name` matches a stored `IdentifiedObject.name`, while `Other.name` was already turned down
  // above.
  return util::ascii_iequals(dot == std::string_view::npos ? property : property.substr(dot + 1), wanted);
}

std::string unknown_class_message(const model::TypeRegistry& registry, std::string_view text) {
  return "unknown class `" + std::string(text) + "`" + did_you_mean(registry, text);
}

}  // namespace wren::mcp
