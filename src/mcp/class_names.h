#pragma once
// Class and attribute texts from users matched against the vocabulary.

#include <string>
#include <string_view>
#include <vector>

#include "model/type_registry.h"

namespace wren::mcp {

// The classes whose name equals the text under ASCII case folding, "cgmes"
// before "nc", each in vocabulary order. A prefix before the first ':' picks
// the family: exactly "nc" for NC, anything else for CGMES.
std::vector<const model::ClassDef*> resolve_class_name(const model::TypeRegistry& registry, std::string_view text);

// "; did you mean {keys}?" with up to 12 type keys whose lower-cased class
// name holds the lower-cased tail of the text, or the empty text.
std::string did_you_mean(const model::TypeRegistry& registry, std::string_view text);

// Whether a stored property name is the attribute the user named: the whole
// name ignoring ASCII case, or, for an undotted text, the part after the
// name's last '.'.
bool attribute_matches(std::string_view property, std::string_view wanted);

// "unknown class `{}`{}" with the suggestions.
std::string unknown_class_message(const model::TypeRegistry& registry, std::string_view text);

}  // namespace wren::mcp
