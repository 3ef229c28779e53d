/*
 * Looks up an object under several spellings of its id and writes its label.
 */
#include "mcp/object_text.h"

#include "util/text.h"

namespace wren::mcp {

const model::CimObject* find_object_by_mrid(const model::ModelIndex& model, std::string_view mrid) {
  std::string_view written = util::trim_unicode(mrid);
  while (!written.empty() && written.front() == '#') written.remove_prefix(1);
  std::string_view core = written;
  // Example: `#urn:uuid:_ab` gives the written id `urn:uuid:_ab` and the core `ab`, so the lookups
  // are `urn:uuid:_ab`, `_ab`, `ab` and `urn:uuid:ab`.
  constexpr std::string_view urn_prefix = "urn:uuid:";
  if (core.size() > 8 && core.substr(0, urn_prefix.size()) == urn_prefix) core.remove_prefix(urn_prefix.size());
  // Comes after the URN prefix is cut, since the underscore may stand behind it.
  if (!core.empty() && core.front() == '_') core.remove_prefix(1);
  if (const auto* o = model.find_object(written)) return o;
  if (const auto* o = model.find_object("_" + std::string(core))) return o;
  if (const auto* o = model.find_object(core)) return o;
  return model.find_object(std::string(urn_prefix) + std::string(core));
}

std::string object_label(const model::CimObject& object) {
  std::string out = std::string(object.primary_class->type_key) + " " + std::string(object.id);
  // An empty name counts as none, so no bare pair of quotes is written.
  const auto name = model::literal_value(object, "IdentifiedObject.name");
  if (name && !name->empty()) out += " \"" + std::string(*name) + "\"";
  return out;
}

}  // namespace wren::mcp
