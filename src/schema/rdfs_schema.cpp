/*
 * Creates an empty schema for a family and provides sorted or looked-up views of a filled one. The
 * views and pointers handed out refer to strings and records inside the schema, so it must outlive
 * them and its entries must not be erased meanwhile.
 */
#include "schema/rdfs_schema.h"

#include <algorithm>

namespace wren::schema {

RdfsSchema new_rdfs_schema(const SchemaFamily& family) {
  RdfsSchema schema;
  // Only the address is kept, and post-processing reads through it, so the family must outlive the
  // schema.
  schema.family = &family;
  schema.version = "3.0.0";
  return schema;
}

std::vector<std::pair<std::string_view, std::string_view>> sorted_rdfs_prefixes(const RdfsSchema& schema) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  out.reserve(schema.used_prefixes.size());
  for (const auto& [prefix, ns] : schema.used_prefixes) out.emplace_back(prefix, ns);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<std::string_view, std::string_view>> sorted_rdfs_profiles(const RdfsSchema& schema) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (const auto& [keyword, profile] : schema.profiles) {
    if (!profile.version_iri.empty()) out.emplace_back(keyword, profile.version_iri);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string_view enum_namespace_of(const RdfsSchema& schema, const RdfsAttribute& attribute) {
  if (!attribute.is_enumeration) return {};
  // is_enumeration is set by classify_attributes, so before post-processing the result is empty.
  auto it = schema.enumerations.find(attribute.range);
  return it == schema.enumerations.end() ? std::string_view() : std::string_view(it->second.namespace_iri);
}

std::vector<const RdfsEnumeration*> sorted_rdfs_enumerations(const RdfsSchema& schema) {
  std::vector<const RdfsEnumeration*> out;
  out.reserve(schema.enumerations.size());
  // The pointers stay valid when the map grows, but not when an entry is erased.
  for (const auto& [name, e] : schema.enumerations) out.push_back(&e);
  std::sort(out.begin(), out.end(),
            [](const RdfsEnumeration* a, const RdfsEnumeration* b) { return a->name < b->name; });
  return out;
}

}  // namespace wren::schema
