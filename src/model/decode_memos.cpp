/*
 * Does the less frequent work behind the header's inline lookups: sorting names when an object
 * differs from its class's last one, handing a slot to another class, and storing a resolved
 * element name.
 */
#include "model/decode_memos.h"

#include <algorithm>
#include <cstring>

namespace wren::model::internal {

const std::vector<std::uint32_t>& order_by_name(std::span<const Property> properties,
                                                std::vector<std::uint32_t>& order) {
  order.clear();
  const auto by_name = [](const Property& a, const Property& b) { return a.name() < b.name(); };
  if (std::is_sorted(properties.begin(), properties.end(), by_name)) return order;
  order.resize(properties.size());
  for (std::size_t i = 0; i < properties.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  // Sorts places, not properties: names b, c, a give 2, 0, 1.
  std::sort(order.begin(), order.end(),
            [&properties](std::uint32_t a, std::uint32_t b) { return properties[a].name() < properties[b].name(); });
  return order;
}

void ClassLayout::learn_order(std::span<const Property> properties) {
  order_by_name(properties, order);
  names.clear();
  // Kept in list order, not sorted, since order_of compares them place by place, by address and
  // length.
  for (const Property& p : properties) names.push_back(p.name());
}

void ClassLayouts::take_slot(ClassLayout& layout, const ClassDef* cls, const TypeRegistry& registry) {
  // Another class held the slot: what its objects wrote says nothing here.
  layout.cls = cls;
  layout.attributes = class_attribute_map(registry, *cls);
  layout.elements.clear();
  layout.names.clear();
  layout.order.clear();
}

void ElementClasses::keep(std::string_view qualified, const ClassDef* cls) {
  ElementMemo& memo = slots_[memo_slot(qualified, slots_.size())];
  // A name over 47 bytes leaves the slot's earlier entry intact; the limit also lets the size fit
  // its one byte.
  if (qualified.size() > memo.text.size()) return;
  memo.table_version = table_version_;
  memo.cls = cls;
  memo.size = static_cast<std::uint8_t>(qualified.size());
  std::memcpy(memo.text.data(), qualified.data(), qualified.size());
}

}  // namespace wren::model::internal
