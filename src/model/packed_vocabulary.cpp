#include "model/packed_vocabulary.h"

#include <cassert>

namespace wren::model {

namespace {

template <class T>
std::span<const T> span_of(const std::vector<T>& items, PackedRange range) {
  assert(std::size_t{range.first} + range.count <= items.size() && "range out of its array");
  return packed_span(items, range);
}

}  // namespace

VocabularyRecords expand_vocabulary(const PackedVocabulary& table) {
  VocabularyRecords out;
  out.texts = text_views(table.texts);
  auto text = [&](std::uint32_t i) {
    assert(i < out.texts.size() && "text number out of range");
    return out.texts[i];
  };
  // Every array is sized before it is filled, so the spans into it stay valid.
  out.list_items.reserve(table.text_lists.size());
  for (std::uint32_t t : table.text_lists) out.list_items.push_back(text(t));

  out.attributes.reserve(table.attributes.size());
  for (const PackedAttribute& a : table.attributes) {
    out.attributes.push_back({text(a.name), text(a.namespace_iri), text(a.range), text(a.datatype),
                              text(a.enum_namespace), span_of(out.list_items, a.profiles), text(a.description),
                              static_cast<AttributeKind>(a.kind), a.many, a.exchanged});
  }

  out.classes.reserve(table.classes.size());
  for (const PackedClass& c : table.classes) {
    assert((c.superclass == packed_none || c.superclass < table.classes.size()) && "superclass out of range");
    out.classes.push_back({c.superclass == packed_none ? std::nullopt : std::optional<std::uint32_t>(c.superclass),
                           text(c.namespace_iri), text(c.name), text(c.type_key), span_of(out.attributes, c.attributes),
                           span_of(out.list_items, c.profiles), text(c.description), c.concrete});
  }

  out.literals.reserve(table.literals.size());
  for (const PackedEnumLiteral& l : table.literals) out.literals.push_back({text(l.name), text(l.description)});

  out.enumerations.reserve(table.enumerations.size());
  for (const PackedEnumeration& e : table.enumerations) {
    out.enumerations.push_back(
        {text(e.namespace_iri), text(e.name), text(e.description), span_of(out.literals, e.literals)});
  }

  out.profiles.reserve(table.profiles.size());
  for (const PackedProfile& p : table.profiles) out.profiles.push_back({text(p.keyword), text(p.iri)});
  out.prefixes.reserve(table.prefixes.size());
  for (const PackedPrefix& p : table.prefixes) out.prefixes.push_back({text(p.prefix), text(p.namespace_iri)});

  out.vocabulary = {out.classes, out.profiles, out.prefixes, out.enumerations};
  return out;
}

}  // namespace wren::model
