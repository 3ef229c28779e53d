/*
 * Turns a packed table of numbers into records made of string views and spans. One plan sums the
 * room for all seven arrays, a single block is made from it, and the arrays are then filled in
 * dependency order: list items, then the attributes and classes that cut ranges from them, and
 * literals before enumerations. Text numbers are looked up in the table's texts along the way.
 */
#include "model/packed_vocabulary.h"

#include <cassert>

namespace wren::model {

using util::part;

VocabularyRecords expand_vocabulary(const PackedVocabulary& t) {
  util::ArrayBlock::Plan plan;
  // The place returned here goes to block.array below with the same type and count; change both
  // together.
  const std::size_t items_at = plan.add<std::string_view>(t.text_lists.size());
  const std::size_t attributes_at = plan.add<AttributeDef>(t.attributes.size());
  const std::size_t classes_at = plan.add<ClassDef>(t.classes.size());
  const std::size_t literals_at = plan.add<EnumLiteralDef>(t.literals.size());
  const std::size_t enumerations_at = plan.add<EnumerationDef>(t.enumerations.size());
  const std::size_t profiles_at = plan.add<ProfileDef>(t.profiles.size());
  const std::size_t prefixes_at = plan.add<PrefixDef>(t.prefixes.size());
  VocabularyRecords out;
  out.storage = util::ArrayBlock(plan);
  // A reference, so the arrays land in the storage that is returned with the spans viewing them.
  util::ArrayBlock& block = out.storage;
  const util::PackedTexts& text = t.texts;

  // Each array is filled before any later one views it.
  auto items = block.array<std::string_view>(items_at, t.text_lists.size());
  for (std::uint32_t i : t.text_lists) items.push(text[i]);
  out.list_items = items.done();

  auto attributes = block.array<AttributeDef>(attributes_at, t.attributes.size());
  for (const PackedAttribute& a : t.attributes) {
    attributes.emplace(text[a.name], text[a.namespace_iri], text[a.range], text[a.datatype], text[a.enum_namespace],
                       part(out.list_items, a.profiles), text[a.description], static_cast<AttributeKind>(a.kind),
                       a.many, a.exchanged);
  }
  out.attributes = attributes.done();

  auto classes = block.array<ClassDef>(classes_at, t.classes.size());
  for (const PackedClass& c : t.classes) {
    // A superclass stays an index, so it may name a class not yet filled: with 5 classes, 4 passes
    // even for the first one, 5 fails.
    assert((c.superclass == util::packed_none || c.superclass < t.classes.size()) && "superclass out of range");
    // Index 0 is a real class, so having no superclass becomes nullopt rather than 0.
    classes.emplace(c.superclass == util::packed_none ? std::nullopt : std::optional<std::uint32_t>(c.superclass),
                    text[c.namespace_iri], text[c.name], text[c.type_key], part(out.attributes, c.attributes),
                    part(out.list_items, c.profiles), text[c.description], c.concrete);
  }
  out.classes = classes.done();

  auto literals = block.array<EnumLiteralDef>(literals_at, t.literals.size());
  for (const PackedEnumLiteral& l : t.literals) literals.emplace(text[l.name], text[l.description]);
  out.literals = literals.done();

  auto enumerations = block.array<EnumerationDef>(enumerations_at, t.enumerations.size());
  for (const PackedEnumeration& e : t.enumerations) {
    enumerations.emplace(text[e.namespace_iri], text[e.name], text[e.description], part(out.literals, e.literals));
  }
  out.enumerations = enumerations.done();

  auto profiles = block.array<ProfileDef>(profiles_at, t.profiles.size());
  for (const PackedProfile& p : t.profiles) profiles.emplace(text[p.keyword], text[p.iri]);
  out.profiles = profiles.done();
  auto prefixes = block.array<PrefixDef>(prefixes_at, t.prefixes.size());
  for (const PackedPrefix& p : t.prefixes) prefixes.emplace(text[p.prefix], text[p.namespace_iri]);
  out.prefixes = prefixes.done();

  // Attributes and literals are not passed on their own: they are reached through their classes
  // and enumerations.
  out.vocabulary = {out.classes, out.profiles, out.prefixes, out.enumerations};
  return out;
}

}  // namespace wren::model
