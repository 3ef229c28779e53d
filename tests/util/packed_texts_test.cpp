#include "util/packed_text.h"

#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace wren::util {
namespace {

// Texts are read where their offsets say, overlapping or not; an empty text
// anywhere is a default-made view, as an empty text of a table written with
// pointers was.
TEST(PackedTexts, ViewsReadTheirBytes) {
  constexpr std::string_view chars = "classnameclass";
  constexpr PackedText texts[] = {{0, 0}, {0, 5}, {5, 4}, {9, 5}, {2, 3}, {14, 0}, {3, 0}};
  const PackedTexts table{chars, texts};
  const std::string_view want[] = {"", "class", "name", "class", "ass", "", ""};
  for (std::uint32_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i], want[i]);
    if (want[i].empty()) {
      EXPECT_EQ(table[i].data(), nullptr);
    } else {
      EXPECT_EQ(table[i].data(), chars.data() + texts[i].offset);  // a view, not a copy
    }
  }
}

// A range is a view of the entries it names; an empty one, wherever it
// starts (at the end of the array included), views nothing.
TEST(PackedRanges, ViewTheirEntries) {
  constexpr std::uint32_t items[] = {10, 11, 12, 13};
  const std::span<const std::uint32_t> all(items);
  struct Case {
    PackedRange range;
    std::vector<std::uint32_t> want;
  };
  const Case cases[] = {
      {{0, 4}, {10, 11, 12, 13}}, {{1, 2}, {11, 12}}, {{3, 1}, {13}}, {{0, 0}, {}}, {{2, 0}, {}}, {{4, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.range.first << "+" << c.range.count);
    const std::span<const std::uint32_t> got = part(all, c.range);
    EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.end()), c.want);
    if (c.want.empty()) {
      EXPECT_EQ(got.data(), nullptr);
    } else {
      EXPECT_EQ(got.data(), items + c.range.first);  // a view, not a copy
    }
  }
}

}  // namespace
}  // namespace wren::util
