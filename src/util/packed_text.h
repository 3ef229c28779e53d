#pragma once
// Building blocks of the tables compiled into the program. A pointer in a
// constant table of a position-independent program is rewritten by the
// dynamic loader at every start, so those tables hold no pointer: a text is
// an offset and a length into one character array of its table, a list a
// range of one of its arrays, a reference a 32-bit index. Readers turn them
// into views once, at first use.

#include <cassert>
#include <cstdint>
#include <span>
#include <string_view>

namespace wren::util {

// `length` bytes from `offset` of a table's characters.
struct PackedText {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// `count` consecutive entries of one of a table's arrays, from `first`.
struct PackedRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// The entries of `items` that `range` names, a view. An empty range, wherever
// it starts, is an empty view with no data, as a default-made span is.
template <class T>
std::span<const T> part(std::span<const T> items, PackedRange range) {
  assert(std::size_t{range.first} + range.count <= items.size() && "range out of its array");
  if (range.count == 0) return {};
  return items.subspan(range.first, range.count);
}

// A reference that is absent, where an index may be missing.
inline constexpr std::uint32_t packed_none = 0xFFFFFFFFu;

// The texts of a table, by number; text 0 is the empty text.
struct PackedTexts {
  std::string_view chars;
  std::span<const PackedText> texts;

  // Text `i`, a view of the characters. An empty text is an empty view with
  // no data, as a default-made view is.
  std::string_view operator[](std::uint32_t i) const {
    assert(i < texts.size() && "text number out of range");
    const PackedText t = texts[i];
    assert(std::size_t{t.offset} + t.length <= chars.size() && "packed text outside its characters");
    return t.length == 0 ? std::string_view() : std::string_view(chars.data() + t.offset, t.length);
  }
};

}  // namespace wren::util
