#pragma once
// The vocabulary records of one family: classes with their own attributes,
// enumerations with their literals, profiles and namespace prefixes. Plain
// constant data: every text and list views storage that lives until the
// process ends (compiled-in tables, or copies made once by an import), so the
// same records serve both sources and can be written as constexpr tables.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace wren::model {

enum class AttributeKind : std::uint8_t {
  Literal = 0,      // primitive or datatype value
  Reference = 1,    // association end
  Enumeration = 2,  // one literal of an enumeration
};

// One attribute or association end.
struct AttributeDef {
  std::string_view name;            // "Class.attribute"; bare for dataset metadata terms
  std::string_view namespace_iri;   // namespace of the attribute
  std::string_view range;           // referenced class, enumeration, or datatype/primitive
  std::string_view datatype;        // XML Schema local name of a literal; empty otherwise
  std::string_view enum_namespace;  // namespace of the enumeration; empty otherwise
  std::span<const std::string_view> profiles;  // by profile number
  std::string_view description;
  AttributeKind kind = AttributeKind::Literal;
  bool many = false;       // upper bound of the multiplicity above 1
  bool exchanged = true;   // false for association ends no profile exchanges
};

struct ClassDef {
  std::optional<std::uint32_t> superclass;  // index into the same vocabulary's classes
  std::string_view namespace_iri;
  std::string_view name;                    // local name, such as "ACLineSegment"
  std::string_view type_key;                // family class prefix + name
  std::span<const AttributeDef> attributes; // own attributes, sorted by name
  std::span<const std::string_view> profiles;  // home profile first, never empty
  std::string_view description;
  bool concrete = false;
};

struct EnumLiteralDef {
  std::string_view name;  // "Enumeration.literal"
  std::string_view description;
};

struct EnumerationDef {
  std::string_view namespace_iri;
  std::string_view name;
  std::string_view description;
  std::span<const EnumLiteralDef> literals;  // vocabulary order
};

struct ProfileDef {
  std::string_view keyword;  // such as "EQ"
  std::string_view iri;      // versioned profile IRI
};

struct PrefixDef {
  std::string_view prefix;  // such as "cim"
  std::string_view namespace_iri;
};

// One family's vocabulary; every list is sorted by name, keyword or prefix in
// byte order.
struct Vocabulary {
  std::span<const ClassDef> classes;
  std::span<const ProfileDef> profiles;
  std::span<const PrefixDef> prefixes;
  std::span<const EnumerationDef> enumerations;
};

// Binary search of the enumerations by exact name.
const EnumerationDef* find_enumeration(const Vocabulary& vocabulary, std::string_view name);

struct EnumLiteralRef {
  const EnumerationDef* enumeration = nullptr;
  const EnumLiteralDef* literal = nullptr;
};

// "Enumeration.literal" to its enumeration and literal; only the first '.'
// splits, and the literal must match the whole text exactly.
std::optional<EnumLiteralRef> find_enum_literal(const Vocabulary& vocabulary, std::string_view text);

}  // namespace wren::model
