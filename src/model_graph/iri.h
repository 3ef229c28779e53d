#pragma once
// How a decoded model looks as RDF: object ids to IRIs and back, and the
// three tables taken from the CGMES vocabulary that the graph build, the
// query runner and the tool's output share (predeclared prefixes, class
// namespaces, attribute terms).
//
// The process-wide tables are built once, on first use, from the CGMES family
// of the process-wide type registry and read-only afterwards. The functions
// that take a `LookupTables` serve callers (and tests) with a vocabulary of
// their own.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/base.h"
#include "model/type_registry.h"
#include "model/vocabulary.h"

namespace wren::model_graph {

// The IRI space of object ids that are neither UUIDs nor absolute IRIs. The
// host lies under ".invalid", which can never resolve, so no object IRI can
// be mistaken for a real address.
inline constexpr std::string_view object_base_iri = "http://model.wrenserve.invalid/id/";
inline constexpr std::string_view uuid_iri_prefix = "urn:uuid:";
// Classes and properties the CGMES vocabulary does not name get this one.
inline constexpr std::string_view fallback_cim_namespace = "http://iec.ch/TC57/CIM100#";

enum class AttributeTermKind : std::uint8_t {
  Literal = 0,
  Reference = 1,
  Enumeration = 2,
  // Marks a property name that the attribute table does not hold.
  Unknown = 255,
};

// How the values of one attribute become RDF terms.
struct AttributeTerm {
  std::string_view predicate_namespace;
  // Literal: the datatype IRI; Reference: empty; Enumeration: the
  // enumeration's namespace IRI.
  std::string_view value_text;
  AttributeTermKind kind = AttributeTermKind::Literal;
};

using PrefixList = std::vector<std::pair<std::string_view, std::string_view>>;

struct LookupTables {
  PrefixList prefixes;  // (prefix, namespace IRI), in binding order
  std::unordered_map<std::string_view, std::string_view> class_namespaces;  // class name -> namespace
  std::unordered_map<std::string_view, AttributeTerm> attribute_table;     // "Class.attr" -> term
  std::deque<std::string> datatype_iris;  // one per distinct datatype; never moves
};

// The tables of one CGMES vocabulary, whose records must outlive them.
// A literal attribute without an XSD datatype name gets xsd:string, so its
// values become simple literals rather than literals typed with the bare
// XML Schema namespace.
LookupTables build_lookup_tables(const model::Vocabulary& cgmes);
// The tables of the registry's "cgmes" family; stops the program when the
// registry has none.
LookupTables build_lookup_tables(const model::TypeRegistry& registry);

// The process-wide tables, from the process-wide type registry.
const LookupTables& lookup_tables();

// The predeclared prefixes: the CGMES vocabulary's, then "xsd".
const PrefixList& standard_prefixes();
// The namespace IRI of a CGMES class, by name.
std::optional<std::string_view> class_namespace(std::string_view class_name);
std::optional<std::string_view> class_namespace(const LookupTables& tables, std::string_view class_name);

// An object id as an IRI: an absolute IRI unchanged, a UUID (with or without
// one leading "_") as "urn:uuid:", anything else under the object base IRI.
// Whether the result is a valid IRI is for the caller to test.
std::string mrid_to_iri(std::string_view id);
// The same, written over `out`, so that a load making one for each object
// keeps one buffer. True when the IRI is valid by its making (a UUID's, or an
// id of ASCII letters, digits and "-._~" under the object base): such a load
// need not parse it.
bool mrid_to_iri(std::string_view id, std::string& out);

// The id of the model's object that the IRI names, or none.
std::optional<std::string_view> iri_to_mrid(std::string_view iri, const model::ModelIndex& model);

// A stored reference value as an IRI: an object of the model by its id, else
// "Class.literal" under the class's namespace, else as an object id.
std::string value_to_iri(std::string_view value, const model::ModelIndex& model);
std::string value_to_iri(const LookupTables& tables, std::string_view value, const model::ModelIndex& model);

}  // namespace wren::model_graph
