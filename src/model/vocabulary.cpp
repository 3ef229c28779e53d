/*
 * Finds enumerations and their literals by name in one vocabulary, returning pointers into its
 * records.
 */
#include "model/vocabulary.h"

#include <algorithm>

namespace wren::model {

const EnumerationDef* find_enumeration(const Vocabulary& vocabulary, std::string_view name) {
  // Relies on the byte order of the names; the search stops at the first name not less than the
  // wanted one, so equality is checked after.
  auto it = std::lower_bound(vocabulary.enumerations.begin(), vocabulary.enumerations.end(), name,
                             [](const EnumerationDef& e, std::string_view n) { return e.name < n; });
  if (it == vocabulary.enumerations.end() || it->name != name) return nullptr;
  return &*it;
}

std::optional<EnumLiteralRef> find_enum_literal(const Vocabulary& vocabulary, std::string_view text) {
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const EnumerationDef* e = find_enumeration(vocabulary, text.substr(0, dot));
  if (e == nullptr) return std::nullopt;
  for (const EnumLiteralDef& lit : e->literals) {
    if (lit.name == text) return EnumLiteralRef{e, &lit};
  }
  return std::nullopt;
}

}  // namespace wren::model
