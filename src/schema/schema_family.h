#pragma once
// The fixed descriptors of the two vocabulary families.

#include <optional>
#include <span>
#include <string_view>

namespace wren::schema {

struct PrefixPair {
  std::string_view prefix;
  std::string_view namespace_iri;
};

struct ShapeFileRow {
  std::string_view stem;       // SHACL file name without extension
  std::string_view group_key;  // "HDR", "COMMON", "EQ", "DL!NS", "X:SV", ...
};

struct SchemaFamily {
  std::string_view name;
  std::string_view class_prefix;
  // Layout of the published profile library; only the last component (the
  // file-name pattern) is used to find vocabulary files in a directory.
  std::string_view rdfs_pattern;
  std::span<const PrefixPair> extra_prefixes;
  std::optional<std::string_view> core_profile;
  std::span<const ShapeFileRow> shape_files;  // empty when the family has none
  bool stereotype_rule;  // pick the first kind-giving stereotype, not the last
};

const SchemaFamily& cgmes_family();
const SchemaFamily& nc_family();

// Exact name, no trimming or case folding.
const SchemaFamily* family_by_name(std::string_view name);

// The part of the family's pattern after its last '/'.
std::string_view rdfs_file_pattern(const SchemaFamily& family);

}  // namespace wren::schema
