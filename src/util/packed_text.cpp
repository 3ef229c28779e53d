/*
 * Expands a table's offset and length pairs into views, in table order; the characters are not
 * copied, so they must outlive the result.
 */
#include "util/packed_text.h"

#include <cassert>

namespace wren {

std::vector<std::string_view> text_views(const PackedTexts& table) {
  std::vector<std::string_view> views;
  views.reserve(table.texts.size());
  for (const PackedText& t : table.texts) {
    assert(std::size_t{t.offset} + t.length <= table.chars.size() && "packed text outside its characters");
    views.push_back(t.length == 0 ? std::string_view() : table.chars.substr(t.offset, t.length));
  }
  return views;
}

}  // namespace wren
