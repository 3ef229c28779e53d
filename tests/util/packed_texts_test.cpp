#include "util/packed_text.h"

#include <cstdint>
#include <iterator>
#include <string_view>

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

}  // namespace
}  // namespace wren::util
