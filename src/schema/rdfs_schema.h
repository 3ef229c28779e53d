#pragma once
// One family's vocabulary as read from its RDFS profile files: the hand-over
// point between the file reader, the post-processing, the conversion into a
// model::Vocabulary and the SHACL shape import. Keys are local names, so two
// things of one local name in different namespaces share an entry. The maps
// are unordered; every accessor that hands out an order sorts.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "schema/schema_family.h"

namespace wren::schema {

struct RdfsAttribute {
  std::string name;   // "Class.attribute"
  std::string label;
  std::string namespace_iri;
  std::string comment;
  std::string multiplicity;      // as read, "...#M:0..n"
  std::string association_used;  // lower case
  std::string is_fixed;
  std::string inverse_role_name;
  std::string stereotype;
  std::string range;
  std::string data_type;
  std::string value_type;  // set by the post-processing for literals
  std::string domain;
  std::string type_name;
  std::string keyword;
  std::vector<std::string> profiles;
  std::vector<std::string> categories;
  bool many = false;
  bool exchanged = true;
  bool is_primitive = false;
  bool is_enumeration = false;
  bool is_datatype = false;
};

struct RdfsClass {
  std::string name;
  std::string label;
  std::string namespace_iri;
  std::string comment;
  std::string stereotype;
  std::string type_name;
  std::string superclass;
  std::string keyword;
  std::vector<std::string> profiles;  // home profile first after post-processing
  std::vector<std::string> concrete_profiles;
  std::vector<std::string> categories;
  std::vector<RdfsAttribute> attributes;
};

struct RdfsEnumLiteral {
  std::string name;  // "Enumeration.literal"
  std::string label;
  std::string comment;
  std::string stereotype;
  std::string enumeration_name;
};

struct RdfsEnumeration {
  std::string name;
  std::string label;
  std::string namespace_iri;
  std::string comment;
  std::string stereotype;
  std::string type_name;
  std::string keyword;
  std::vector<std::string> profiles;
  std::vector<RdfsEnumLiteral> literals;
};

struct RdfsPrimitive {
  std::string name;
  std::string label;
  std::string namespace_iri;
  std::string comment;
  std::string stereotype;
  std::string type_name;
};

struct RdfsDatatype {
  std::string name;
  std::string label;
  std::string namespace_iri;
  std::string comment;
  std::string stereotype;
  std::string type_name;
  std::string value_type;  // set by the post-processing
  std::string category;
  std::vector<RdfsAttribute> attributes;
};

// The ontology header of one vocabulary file.
struct RdfsProfile {
  std::string name;
  std::string namespace_iri;
  std::string version_iri;
  std::string version_info;
  std::string keyword;
  std::string type_name;
  std::string title;
  std::uint32_t number = 0;  // set by the post-processing
};

struct RdfsSchema {
  const SchemaFamily* family = nullptr;
  std::string version;
  std::unordered_map<std::string, std::string> prefixes;       // "base" holds xml:base
  std::unordered_map<std::string, std::string> used_prefixes;  // filled by the post-processing
  std::unordered_map<std::string, RdfsProfile> profiles;
  std::unordered_map<std::string, RdfsClass> classes;
  std::unordered_map<std::string, RdfsEnumeration> enumerations;
  std::unordered_map<std::string, RdfsPrimitive> primitives;
  std::unordered_map<std::string, RdfsDatatype> datatypes;
};

RdfsSchema new_rdfs_schema(const SchemaFamily& family);

// (prefix, namespace) of used_prefixes, by prefix then namespace.
std::vector<std::pair<std::string_view, std::string_view>> sorted_rdfs_prefixes(const RdfsSchema& schema);
// (keyword, version IRI) of the profiles that have a version IRI, by keyword then IRI.
std::vector<std::pair<std::string_view, std::string_view>> sorted_rdfs_profiles(const RdfsSchema& schema);
// The namespace of an enumeration attribute's enumeration, else empty.
std::string_view enum_namespace_of(const RdfsSchema& schema, const RdfsAttribute& attribute);
std::vector<const RdfsEnumeration*> sorted_rdfs_enumerations(const RdfsSchema& schema);

// Completes the schema after the last file is read: attribute kinds and value
// types, profile numbers and order, namespaces, prefixes in use, attribute order.
void postprocess_schema(RdfsSchema& schema);

// Appends '#' to a namespace that ends in neither '#' nor '/'; a bare "#"
// then becomes the base namespace.
void complete_namespace(std::string& namespace_iri, std::string_view base);

}  // namespace wren::schema
