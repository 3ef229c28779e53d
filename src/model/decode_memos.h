#pragma once
// The decoder's memos of where names land (see Decoder, decode_internal.h):
// the class each object element name resolved to lately, and what the last
// object of each of a few classes wrote. They only spare work: resolved the
// general way each time (NameMemos::Off, decode.h), every name lands where a
// memo would have put it. Their lookups run once per element of a model
// file, so they are inline.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "model/base.h"
#include "model/type_registry.h"
#include "util/same_bytes.h"

namespace wren::model::internal {

// A slot of a table of 2^bits for a key: the top bits of its product with
// 2^64 over the golden ratio, which every bit of the key reaches (pointers,
// words of a name).
constexpr std::size_t spread_slot(std::uint64_t key, int bits) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// A slot of a table of `slots` (a power of two) for a name: its length and
// first and last eight bytes, mixed. Cheap next to hashing the whole name;
// names that share a slot only evict each other.
inline std::size_t memo_slot(std::string_view name, std::size_t slots) {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  if (name.size() >= 8) {
    std::memcpy(&head, name.data(), 8);
    std::memcpy(&tail, name.data() + name.size() - 8, 8);
  } else if (!name.empty()) {
    std::memcpy(&head, name.data(), name.size());
  }
  return spread_slot(head ^ std::rotl(tail, 7) ^ name.size(), std::countr_zero(slots));
}

// A property name by identity (its bytes' address and length): within one
// object a name always comes back as the same text (an attribute record's, or
// the decoder's interned copy).
struct SameText {
  std::size_t operator()(std::string_view s) const {
    return std::hash<const void*>()(s.data()) ^ (s.size() * 0x9E3779B97F4A7C15ull);
  }
  bool operator()(std::string_view a, std::string_view b) const {
    return a.data() == b.data() && a.size() == b.size();
  }
};

// The places of the properties in order of their names, into `order`, which
// it gives back; empty when they are in that order already, as exporters
// mostly write them.
const std::vector<std::uint32_t>& order_by_name(std::span<const Property> properties,
                                                std::vector<std::uint32_t>& order);

// A property element's local name as the decoder resolved it for an object
// of one class. `local` is as stable as `name`: the key of the class's
// attribute map, or the interned copy.
struct NameMemo {
  std::string_view local;
  std::string_view name;
};

// The last object of one class as the decoder read it: what each of its
// property elements resolved to, in document order, and its property names
// as listed (see Decoder::add_value) with their order by name.
struct ClassLayout {
  // Places past this many are not kept: a hostile object with very many
  // properties would otherwise grow its layout without end.
  static constexpr std::size_t max_elements = 64;

  const ClassDef* cls = nullptr;
  const AttributeMap* attributes = nullptr;  // class_attribute_map's, for the class
  std::vector<NameMemo> elements;    // by the element's place in the object
  std::vector<std::string_view> names;
  std::vector<std::uint32_t> order;  // empty when the names were in order

  // What the property element at `place` of the object resolved to last
  // time (an empty name: nothing yet), for the decoder to check and
  // overwrite; none past max_elements.
  NameMemo* element_at(std::size_t place) {
    if (place >= max_elements) return nullptr;
    if (place == elements.size()) elements.emplace_back();
    return &elements[place];
  }

  // order_by_name of the object's properties, remembered: the same name
  // texts (see Decoder::add_value) in the same order as the last object of
  // the class give the same order, without comparing a name.
  const std::vector<std::uint32_t>& order_of(std::span<const Property> properties) {
    const bool as_last = properties.size() == names.size() &&
                         std::equal(properties.begin(), properties.end(), names.begin(),
                                    [](const Property& p, std::string_view n) { return SameText()(p.name(), n); });
    if (!as_last) learn_order(properties);
    return order;
  }

 private:
  void learn_order(std::span<const Property> properties);
};

// What the last object of each of a few classes wrote, for the next one: an
// exporter writes the objects of a class alike, the same properties in the
// same order, though objects of other classes come between them.
class ClassLayouts {
 public:
  // The layout slot of the class, emptied if another class held it.
  ClassLayout& of(const ClassDef* cls, const TypeRegistry& registry) {
    ClassLayout& layout = slots_[spread_slot(reinterpret_cast<std::uintptr_t>(cls), std::countr_zero(slots_.size()))];
    if (layout.cls != cls) take_slot(layout, cls, registry);
    return layout;
  }

 private:
  static void take_slot(ClassLayout& layout, const ClassDef* cls, const TypeRegistry& registry);
  std::array<ClassLayout, 64> slots_{};
};

// An element name as Decoder::resolve_element_class resolved it (the class,
// or none) under one state of the decoder's prefix table. Names too long to hold are never kept.
struct ElementMemo {
  std::uint64_t table_version = 0;  // 0: holds nothing
  const ClassDef* cls = nullptr;
  std::uint8_t size = 0;
  std::array<char, 47> text{};
};

// Object element names resolved under the decoder's prefix table lately, by
// a cheap hash of the name: a file names a few dozen classes again and again.
class ElementClasses {
 public:
  // Whether the name was resolved under the present prefix table, and then
  // to what (the class, or none).
  bool find(std::string_view qualified, const ClassDef*& cls) const {
    const ElementMemo& memo = slots_[memo_slot(qualified, slots_.size())];
    if (memo.table_version != table_version_ ||
        !util::same_bytes(std::string_view(memo.text.data(), memo.size), qualified)) {
      return false;
    }
    cls = memo.cls;
    return true;
  }
  // Remembers what the name resolved to under the present prefix table.
  void keep(std::string_view qualified, const ClassDef* cls);
  // The prefix table changed: nothing resolved before holds now.
  void table_changed() { ++table_version_; }

 private:
  std::uint64_t table_version_ = 1;
  std::array<ElementMemo, 64> slots_{};
};

// Both memos of one decoder.
struct DecodeMemos {
  ElementClasses elements;
  ClassLayouts layouts;
};

}  // namespace wren::model::internal
