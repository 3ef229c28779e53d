#pragma once
// Which engine classes the class names of a shape import denote. Shape files
// name classes as prefixed names (cim:ACLineSegment); the engine selects and
// checks objects by type key (class prefix + name: "ACLineSegment",
// "nc:ACLineSegment"). One index is built per import from the family's own
// vocabulary and the other families' ones, and dropped after it. It also
// tells the datatype of each attribute's values, which sh:in needs to compare
// a value with a number or boolean member.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "schema/rdfs_schema.h"
#include "schema/shacl/turtle_reader.h"

namespace wren::schema::shacl {

// Key of a (namespace IRI, class name) pair in the maps below.
std::string class_ref_key(std::string_view namespace_iri, std::string_view name);

using ClassKeyMap = TextMap<std::string>;                 // class_ref_key -> type key
using TypeKeyLists = TextMap<std::vector<std::string>>;   // type key -> type keys

struct SchemaClassMaps {
  ClassKeyMap class_keys;
  // Type key -> the concrete classes at or below it (sorted, unique); every
  // class has an entry.
  TypeKeyLists concrete_descendants;
};

struct ClassIndex {
  ClassKeyMap class_keys;                 // own family
  TypeKeyLists concrete_descendants;      // own family
  ClassKeyMap all_class_keys;             // own family, then the others (later ones replace)
  TypeKeyLists all_concrete_descendants;  // all families
  TypeKeyLists ancestry;                  // own family: the class, its superclass, ... (at most 64)
  // Property name ("Class.attribute") -> XSD local name of its values'
  // datatype ("boolean", "integer", "double", ...), as the model's values
  // are typed; own family first, a name of another family only when the own
  // one lacks it. References and enumerations have no entry.
  TextMap<std::string> value_datatypes;
};

// Superclass chains longer than this are cut (they can only be cycles).
inline constexpr std::size_t max_class_ancestry = 64;

SchemaClassMaps schema_class_maps(const RdfsSchema& schema);

ClassIndex build_class_index(const RdfsSchema& own, std::span<const RdfsSchema* const> others);

// The own-family type key a prefixed class name denotes under the file's
// bindings, or nothing (no ':', unbound prefix, unknown class).
std::optional<std::string_view> resolve_target_class(const ClassIndex& index, std::string_view name,
                                                     const PrefixMap& prefixes);

// The concrete classes of any family that the names admit: each known class
// replaced by its concrete descendants (or kept when it has none); sorted,
// unique. Unknown names are skipped.
std::vector<std::string> class_closure(const ClassIndex& index, std::span<const std::string> names,
                                       const PrefixMap& prefixes);

}  // namespace wren::schema::shacl
