/*
 * Converts an imported RDFS schema into the vocabulary form the type registry takes, and refuses
 * one whose superclass chains run too deep. load_rdfs_schema joins the directory with the family's
 * file pattern, imports the files, hands the result to convert_rdfs_schema and checks the depth
 * last, because that check walks the superclass indexes the conversion assigns. Schema texts go
 * through one intern map per load and finished lists through keep_forever, so the returned
 * vocabulary depends on neither the imported schema nor the map.
 */
#include "schema/vocabulary_import.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "schema/rdfs_reader.h"
#include "util/text.h"

namespace wren::schema {

// The test here is the one that picks the Literal kind in convert_rdfs_attributes, so the name is
// empty exactly when the kind is not Literal. A value type outside the list becomes "string", and
// "Float" becomes "double". The returned views point at string literals, so they need no
// interning.
std::string_view xsd_datatype_name(const RdfsAttribute& attribute) {
  if (attribute.is_enumeration || !(attribute.is_primitive || attribute.is_datatype)) return {};
  const std::string& v = attribute.value_type;
  if (v == "URI") return "anyURI";
  if (v == "Date") return "date";
  if (v == "Float") return "double";
  if (v == "Integer") return "integer";
  if (v == "Boolean") return "boolean";
  if (v == "DateTime") return "dateTime";
  if (v == "MonthDay") return "gMonthDay";
  return "string";
}

// The keys are views, so the texts behind `names` must outlive the map. When a name occurs twice,
// emplace keeps the first position.
std::unordered_map<std::string_view, std::uint32_t> index_by_name(const std::vector<std::string_view>& names) {
  std::unordered_map<std::string_view, std::uint32_t> index;
  index.reserve(names.size());
  for (std::uint32_t i = 0; i < names.size(); ++i) index.emplace(names[i], i);
  return index;
}

std::vector<model::AttributeDef> convert_rdfs_attributes(const std::vector<RdfsAttribute>& attributes,
                                                         const RdfsSchema& schema, util::InternMap& interned) {
  std::vector<model::AttributeDef> out;
  out.reserve(attributes.size());
  for (const RdfsAttribute& a : attributes) {
    model::AttributeDef d;
    d.name = util::intern_static(interned, a.name);
    d.namespace_iri = util::intern_static(interned, a.namespace_iri);
    d.range = util::intern_static(interned, a.range.empty() ? a.data_type : a.range);
    d.datatype = xsd_datatype_name(a);
    d.enum_namespace = util::intern_static(interned, enum_namespace_of(schema, a));
    d.profiles = util::intern_static_all(interned, a.profiles);
    d.description = util::intern_static(interned, a.comment);
    // Enumeration is tested first, so an attribute flagged both as enumeration and as datatype
    // becomes an Enumeration; xsd_datatype_name applies the same precedence and leaves its
    // datatype empty.
    d.kind = a.is_enumeration                     ? model::AttributeKind::Enumeration
             : (a.is_primitive || a.is_datatype) ? model::AttributeKind::Literal
                                                 : model::AttributeKind::Reference;
    d.many = a.many;
    d.exchanged = a.exchanged;
    out.push_back(d);
  }
  return out;
}

model::Vocabulary convert_rdfs_schema(const RdfsSchema& schema, util::InternMap& interned) {
  std::vector<std::string_view> names;
  names.reserve(schema.classes.size());
  for (const auto& [name, cls] : schema.classes) names.push_back(name);
  // A class's position in this sorted list is its index in the vocabulary, so indexes depend on
  // the names alone. The loop below must push exactly one class per name in this order; skipping
  // or reordering one would make superclass indexes point at the wrong classes.
  std::sort(names.begin(), names.end());
  const auto index = index_by_name(names);
  const std::string_view prefix = schema.family->class_prefix;

  std::vector<model::ClassDef> classes;
  classes.reserve(names.size());
  for (std::string_view name : names) {
    const RdfsClass& cls = schema.classes.at(std::string(name));
    model::ClassDef d;
    d.attributes = util::keep_forever(convert_rdfs_attributes(cls.attributes, schema, interned));
    d.type_key = util::intern_static(interned, std::string(prefix) + cls.name);
    d.namespace_iri = util::intern_static(interned, cls.namespace_iri);
    d.name = util::intern_static(interned, cls.name);
    // A superclass that is empty or not among the schema's classes leaves the field unset, and the
    // class then counts as a root. With the sorted names A, B, C and C as superclass of B, B
    // stores index 2.
    if (auto it = index.find(cls.superclass); !cls.superclass.empty() && it != index.end()) {
      d.superclass = it->second;
    }
    d.profiles = util::intern_static_all(interned, cls.profiles);
    d.description = util::intern_static(interned, cls.comment);
    // A class counts as concrete as soon as one profile lists it so.
    d.concrete = !cls.concrete_profiles.empty();
    classes.push_back(d);
  }

  std::vector<model::ProfileDef> profiles;
  for (const auto& [keyword, iri] : sorted_rdfs_profiles(schema)) {
    profiles.push_back({util::intern_static(interned, keyword), util::intern_static(interned, iri)});
  }
  std::vector<model::PrefixDef> prefixes;
  for (const auto& [p, ns] : sorted_rdfs_prefixes(schema)) {
    prefixes.push_back({util::intern_static(interned, p), util::intern_static(interned, ns)});
  }
  std::vector<model::EnumerationDef> enumerations;
  for (const RdfsEnumeration* e : sorted_rdfs_enumerations(schema)) {
    std::vector<model::EnumLiteralDef> literals;
    literals.reserve(e->literals.size());
    for (const RdfsEnumLiteral& lit : e->literals) {
      literals.push_back({util::intern_static(interned, lit.name), util::intern_static(interned, lit.comment)});
    }
    enumerations.push_back({util::intern_static(interned, e->namespace_iri), util::intern_static(interned, e->name),
                            util::intern_static(interned, e->comment), util::keep_forever(std::move(literals))});
  }

  model::Vocabulary v;
  v.classes = util::keep_forever(std::move(classes));
  v.profiles = util::keep_forever(std::move(profiles));
  v.prefixes = util::keep_forever(std::move(prefixes));
  v.enumerations = util::keep_forever(std::move(enumerations));
  return v;
}

namespace {

// Real vocabularies nest classes a dozen levels deep. Every class keeps its
// whole ancestry, so a chain thousands of levels deep would cost time and
// memory growing with the square of its length: such a vocabulary is refused.
constexpr std::size_t max_class_depth = 256;

// The first class whose superclass chain is longer than max_class_depth, or
// null. Each class is walked once; a cycle ends a walk.
const model::ClassDef* too_deep_class(std::span<const model::ClassDef> classes) {
  enum : std::uint8_t { Unseen, Walking, Done };
  std::vector<std::uint8_t> state(classes.size(), Unseen);
  std::vector<std::size_t> depth(classes.size(), 0);
  std::vector<std::size_t> walk;
  for (std::size_t start = 0; start < classes.size(); ++start) {
    std::size_t i = start;
    // Climbs until it meets a root, a class measured by an earlier walk, or a class already on
    // this walk, which means a cycle. If the start itself is measured, nothing is pushed and the
    // loop below does nothing.
    while (state[i] == Unseen) {
      state[i] = Walking;
      walk.push_back(i);
      if (!classes[i].superclass) break;
      i = *classes[i].superclass;
    }
    // A measured ancestor passes on its depth; a root or a cycle starts from 0. For A under B
    // under C, the walk unwinds as C, B, A with depths 1, 2, 3; a later D under A starts from 3
    // and gets 4.
    std::size_t base = state[i] == Done ? depth[i] : 0;
    while (!walk.empty()) {
      const std::size_t w = walk.back();
      walk.pop_back();
      depth[w] = ++base;
      state[w] = Done;
      // A depth of 256 passes and 257 is reported. Unwinding runs from the ancestor end, so the
      // class named is the one nearest the top that exceeds the limit.
      if (depth[w] > max_class_depth) return &classes[w];
    }
  }
  return nullptr;
}

}  // namespace

util::Result<model::Vocabulary> load_rdfs_schema(const SchemaFamily& family, std::string_view directory) {
  // Joined with one separator, as the platform joins paths.
  std::filesystem::path joined = std::filesystem::path(std::string(directory)) / std::string(rdfs_file_pattern(family));
  util::Result<RdfsSchema> imported = import_rdfs(util::to_utf8_lossy(joined.string()), family);
  if (!imported.ok()) return imported.take_error();
  util::InternMap interned;
  model::Vocabulary vocabulary = convert_rdfs_schema(imported.value(), interned);
  if (const model::ClassDef* deep = too_deep_class(vocabulary.classes)) {
    return util::make_error(util::ErrorCode::Limit, "class " + std::string(deep->name) + " is more than " +
                                            std::to_string(max_class_depth) + " subclass levels deep");
  }
  return vocabulary;
}

}  // namespace wren::schema
