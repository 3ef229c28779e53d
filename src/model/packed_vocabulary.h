#pragma once
// The compiled-in vocabularies in the form they are generated in: plain
// numbers, no pointer (see util/packed_text.h for why). A text is a number
// into the table's texts, a list a range of one of its arrays.
// expand_vocabulary turns a table into the records every consumer reads,
// once per process.
//
// Records hold the fields of their record type in vocabulary.h, in its order.

#include <cstdint>
#include <span>
#include <string_view>

#include "model/vocabulary.h"
#include "util/array_block.h"
#include "util/packed_text.h"

namespace wren::model {

struct PackedAttribute {
  std::uint32_t name = 0;
  std::uint32_t namespace_iri = 0;
  std::uint32_t range = 0;
  std::uint32_t datatype = 0;
  std::uint32_t enum_namespace = 0;
  util::PackedRange profiles;  // of text_lists
  std::uint32_t description = 0;
  std::uint8_t kind = 0;  // an AttributeKind
  bool many = false;
  bool exchanged = true;
};

struct PackedClass {
  std::uint32_t superclass = util::packed_none;  // into classes
  std::uint32_t namespace_iri = 0;
  std::uint32_t name = 0;
  std::uint32_t type_key = 0;
  util::PackedRange attributes;
  util::PackedRange profiles;  // of text_lists
  std::uint32_t description = 0;
  bool concrete = false;
};

struct PackedEnumLiteral {
  std::uint32_t name = 0;
  std::uint32_t description = 0;
};

struct PackedEnumeration {
  std::uint32_t namespace_iri = 0;
  std::uint32_t name = 0;
  std::uint32_t description = 0;
  util::PackedRange literals;
};

struct PackedProfile {
  std::uint32_t keyword = 0;
  std::uint32_t iri = 0;
};

struct PackedPrefix {
  std::uint32_t prefix = 0;
  std::uint32_t namespace_iri = 0;
};

struct PackedVocabulary {
  util::PackedTexts texts;
  std::span<const std::uint32_t> text_lists;  // texts by number; ranges of it are lists
  std::span<const PackedAttribute> attributes;
  std::span<const PackedClass> classes;
  std::span<const PackedEnumLiteral> literals;
  std::span<const PackedEnumeration> enumerations;
  std::span<const PackedProfile> profiles;
  std::span<const PackedPrefix> prefixes;
};

// The records of a packed table and the arrays they view, all in one block;
// texts view the table's characters. Kept as long as any record is read;
// moving keeps the arrays in place.
struct VocabularyRecords {
  util::ArrayBlock storage;  // every array below
  std::span<const std::string_view> list_items;
  std::span<const AttributeDef> attributes;
  std::span<const ClassDef> classes;
  std::span<const EnumLiteralDef> literals;
  std::span<const EnumerationDef> enumerations;
  std::span<const ProfileDef> profiles;
  std::span<const PrefixDef> prefixes;
  Vocabulary vocabulary;  // views the arrays above
};

// Every index and range of the table must lie inside its array.
VocabularyRecords expand_vocabulary(const PackedVocabulary& table);

}  // namespace wren::model
