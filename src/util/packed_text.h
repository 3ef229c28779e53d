#pragma once
// Building blocks of the tables compiled into the program. A pointer in a
// constant table of a position-independent program is rewritten by the
// dynamic loader at every start, so those tables hold no pointer: a text is
// an offset and a length into one character array of its table, a list a
// range of one of its arrays, a reference a 32-bit index. Readers turn them
// into views once, at first use.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace wren {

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

// A reference that is absent, where an index may be missing.
inline constexpr std::uint32_t packed_none = 0xFFFFFFFFu;

// The texts of a table, by number: text 0 is the empty text, which is kept
// as an empty view with no data, as a default-made view is.
struct PackedTexts {
  std::string_view chars;
  std::span<const PackedText> texts;
};

// One view per text, in order; every text must lie inside the characters.
std::vector<std::string_view> text_views(const PackedTexts& table);

// The entries of `range` of `items`; the range must lie inside them.
template <class T>
std::span<const T> packed_span(const std::vector<T>& items, PackedRange range) {
  if (range.count == 0) return {};
  return std::span<const T>(items).subspan(range.first, range.count);
}

}  // namespace wren
