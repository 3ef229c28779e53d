/*
 * Translates prefixed class names into type keys and precomputes the class relations that shape
 * conversion asks for. schema_class_maps works on one schema; build_class_index runs it on the own
 * schema and on the others, and keeps the own result both apart and merged with the rest. Targets
 * are then resolved against the own maps only, while class_closure searches the merged ones. The
 * index is filled once and only read by the lookups.
 */
#include "schema/shacl/class_index.h"

#include "schema/vocabulary_import.h"
#include "util/list_ops.h"

namespace wren::schema::shacl {

namespace {

// Concrete-descendant lists stop after a class and this many ancestors.
constexpr std::size_t max_descendant_appends = max_class_ancestry + 1;

// A schema without a family gets no prefix, so its keys are the plain names.
std::string type_key_of(const RdfsSchema& schema, std::string_view name) {
  std::string key(schema.family != nullptr ? schema.family->class_prefix : std::string_view());
  key.append(name);
  return key;
}

// One profile that lists the class as concrete is enough.
bool is_concrete(const RdfsClass& c) { return !c.concrete_profiles.empty(); }

// Null means either a root class or a superclass the schema does not contain; both end a walk up
// the chain.
const RdfsClass* superclass_of(const RdfsSchema& schema, const RdfsClass& c) {
  if (c.superclass.empty()) return nullptr;
  auto it = schema.classes.find(c.superclass);
  return it == schema.classes.end() ? nullptr : &it->second;
}

// Splits "prefix:local" and finds the namespace the file binds to prefix.
std::optional<std::string> expand_class_name(std::string_view name, const PrefixMap& prefixes) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || prefixes.empty()) return std::nullopt;
  auto it = prefixes.find(name.substr(0, colon));
  if (it == prefixes.end()) return std::nullopt;
  return class_ref_key(it->second, name.substr(colon + 1));
}

// try_emplace keeps an entry that is already there, so the schema passed in first wins for a name
// that several share.
void add_value_datatypes(const RdfsSchema& schema, TextMap<std::string>& into) {
  for (const auto& [name, c] : schema.classes) {
    for (const RdfsAttribute& a : c.attributes) {
      const std::string_view datatype = xsd_datatype_name(a);
      if (!datatype.empty()) into.try_emplace(a.name, datatype);
    }
  }
}

}  // namespace

std::string class_ref_key(std::string_view namespace_iri, std::string_view name) {
  std::string key;
  key.reserve(namespace_iri.size() + 1 + name.size());
  key.append(namespace_iri);
  key.push_back('\0');  // no IRI holds a NUL, so the pair is unambiguous
  key.append(name);
  return key;
}

// Works from the bottom up: each concrete class appends its key to its own list and to that of
// each ancestor. If concrete A sits below abstract B, the lists of A and B both receive A.
SchemaClassMaps schema_class_maps(const RdfsSchema& schema) {
  SchemaClassMaps maps;
  for (const auto& [name, c] : schema.classes) {
    const std::string key = type_key_of(schema, c.name);
    maps.class_keys.insert_or_assign(class_ref_key(c.namespace_iri, c.name), key);
    if (!is_concrete(c)) {
      // Gives an abstract class an entry even if nothing concrete lies below it. A list already
      // filled by a descendant visited earlier is left alone.
      maps.concrete_descendants.try_emplace(key);
      continue;
    }
    const RdfsClass* a = &c;
    // The limit of 65 appends ends the walk when superclasses form a cycle. The repeats a cycle
    // leaves behind are removed by the sort_unique below.
    for (std::size_t appends = 0; a != nullptr && appends < max_descendant_appends; ++appends) {
      maps.concrete_descendants[type_key_of(schema, a->name)].push_back(key);
      a = superclass_of(schema, *a);
    }
  }
  for (auto& entry : maps.concrete_descendants) util::sort_unique(entry.second);
  return maps;
}

ClassIndex build_class_index(const RdfsSchema& own, std::span<const RdfsSchema* const> others) {
  ClassIndex index;
  SchemaClassMaps own_maps = schema_class_maps(own);
  // The merged maps start as copies of the own ones, which must be taken before own_maps is moved
  // from.
  index.all_class_keys = own_maps.class_keys;
  index.all_concrete_descendants = own_maps.concrete_descendants;
  index.class_keys = std::move(own_maps.class_keys);
  index.concrete_descendants = std::move(own_maps.concrete_descendants);

  for (const RdfsSchema* other : others) {
    if (other == nullptr) continue;
    SchemaClassMaps maps = schema_class_maps(*other);
    for (auto& [ref, key] : maps.class_keys) index.all_class_keys.insert_or_assign(ref, key);
    // Unlike class keys, lists under the same type key are joined rather than replaced, so no
    // family's descendants get lost.
    for (auto& [key, list] : maps.concrete_descendants) {
      std::vector<std::string>& into = index.all_concrete_descendants[key];
      into.insert(into.end(), list.begin(), list.end());
    }
  }
  // Appending has broken the order and may have brought in duplicates, so the lists are sorted
  // again once all families are in.
  for (auto& entry : index.all_concrete_descendants) util::sort_unique(entry.second);

  // The own schema has to come first, because the first datatype stored for a name stays.
  add_value_datatypes(own, index.value_datatypes);
  for (const RdfsSchema* other : others) {
    if (other != nullptr) add_value_datatypes(*other, index.value_datatypes);
  }

  for (const auto& [name, c] : own.classes) {
    std::vector<std::string> chain;
    // The chain starts with the class itself and stops at 64 entries, so a cycle ends here too.
    for (const RdfsClass* a = &c; a != nullptr && chain.size() < max_class_ancestry; a = superclass_of(own, *a)) {
      chain.push_back(type_key_of(own, a->name));
    }
    index.ancestry.insert_or_assign(type_key_of(own, c.name), std::move(chain));
  }
  return index;
}

// The returned view points into the index and must not outlive it.
std::optional<std::string_view> resolve_target_class(const ClassIndex& index, std::string_view name,
                                                     const PrefixMap& prefixes) {
  const std::optional<std::string> ref = expand_class_name(name, prefixes);
  if (!ref) return std::nullopt;
  auto it = index.class_keys.find(*ref);
  if (it == index.class_keys.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::vector<std::string> class_closure(const ClassIndex& index, std::span<const std::string> names,
                                       const PrefixMap& prefixes) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    const std::optional<std::string> ref = expand_class_name(name, prefixes);
    if (!ref) continue;
    auto it = index.all_class_keys.find(*ref);
    if (it == index.all_class_keys.end()) continue;
    auto desc = index.all_concrete_descendants.find(it->second);
    if (desc != index.all_concrete_descendants.end() && !desc->second.empty()) {
      out.insert(out.end(), desc->second.begin(), desc->second.end());
    } else {
      // A known class with no concrete class below it stands for itself, so its name still counts
      // in the result.
      out.push_back(it->second);
    }
  }
  util::sort_unique(out);
  return out;
}

}  // namespace wren::schema::shacl
