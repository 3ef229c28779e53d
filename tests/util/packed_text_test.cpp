#include "util/packed_text.h"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace wren {
namespace {

// Texts are read where their offsets say, overlapping or not; an empty text
// anywhere is a default-made view, as an empty text of a table written with
// pointers was.
TEST(PackedText, ViewsReadTheirBytes) {
  constexpr std::string_view chars = "classnameclass";
  constexpr PackedText texts[] = {{0, 0}, {0, 5}, {5, 4}, {9, 5}, {2, 3}, {14, 0}, {3, 0}};
  const std::vector<std::string_view> views = text_views({chars, texts});
  ASSERT_EQ(views.size(), 7u);
  const std::string_view want[] = {"", "class", "name", "class", "ass", "", ""};
  for (std::size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(views[i], want[i]);
    if (want[i].empty()) {
      EXPECT_EQ(views[i].data(), nullptr);
    } else {
      EXPECT_EQ(views[i].data(), chars.data() + texts[i].offset);  // a view, not a copy
    }
  }
  EXPECT_TRUE(text_views({}).empty());
}

TEST(PackedText, SpanOfARange) {
  const std::vector<int> items = {10, 11, 12, 13};
  EXPECT_TRUE(packed_span(items, {0, 0}).empty());
  EXPECT_TRUE(packed_span(items, {4, 0}).empty());
  const std::span<const int> middle = packed_span(items, {1, 2});
  ASSERT_EQ(middle.size(), 2u);
  EXPECT_EQ(middle.data(), items.data() + 1);
  const std::span<const int> all = packed_span(items, {0, 4});
  EXPECT_EQ(all.data(), items.data());
  EXPECT_EQ(all.size(), 4u);
}

}  // namespace
}  // namespace wren
