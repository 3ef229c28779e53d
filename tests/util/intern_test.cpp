/*
 * Checks that interning gives views of copies held for an InternMap: equal texts come back at one
 * address, and the views stay readable after the argument is gone and more texts are added.
 * Comparing data() pointers tells sharing apart from mere equality.
 */
#include "util/intern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wren::util {
namespace {

TEST(InternStatic, EqualTextsShareOneCopyPerMap) {
  InternMap map;
  std::string a = "IdentifiedObject.name";
  std::string b = a;
  std::string_view first = intern_static(map, a);
  std::string_view second = intern_static(map, b);
  EXPECT_EQ(first, a);
  EXPECT_EQ(first.data(), second.data());
  EXPECT_NE(first.data(), a.data());  // a copy, not a view of the argument
  a.assign(a.size(), 'x');            // the caller's text may change or go
  EXPECT_EQ(first, "IdentifiedObject.name");

  std::string_view empty1 = intern_static(map, "");
  std::string_view empty2 = intern_static(map, std::string());
  EXPECT_TRUE(empty1.empty());
  EXPECT_EQ(empty1.data(), empty2.data());
  // Four calls left two entries, the name and the empty text.
  EXPECT_EQ(map.size(), 2u);

  InternMap other;
  EXPECT_NE(intern_static(other, b).data(), first.data());
}

TEST(InternStatic, LongTextsAndManyTextsStayIntact) {
  InternMap map;
  std::vector<std::string_view> kept;
  // Each argument is a temporary that dies with its statement, so a view into it would dangle.
  // Length and letter together repeat every 97 * 26 = 2522 steps, so the 5000 calls mix new texts
  // with repeats.
  for (int i = 0; i < 5000; ++i) kept.push_back(intern_static(map, std::string(i % 97, 'a' + i % 26)));
  std::string big(100000, 'z');
  std::string_view big_kept = intern_static(map, big);
  // Reading back only after the last insertion catches views that a growing map would have moved
  // or freed.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(kept[i], std::string(i % 97, 'a' + i % 26)) << i;
  EXPECT_EQ(big_kept, big);
}

TEST(InternStatic, AllKeepsLengthOrderAndRepeats) {
  InternMap map;
  std::vector<std::string> texts = {"SV", "TP", "SV", ""};
  std::span<const std::string_view> kept = intern_static_all(map, texts);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0], "SV");
  EXPECT_EQ(kept[1], "TP");
  EXPECT_EQ(kept[2], "SV");
  EXPECT_EQ(kept[3], "");
  EXPECT_EQ(kept[0].data(), kept[2].data());
  EXPECT_EQ(kept[0].data(), intern_static(map, "SV").data());
  std::vector<std::string_view> views = {"TP"};
  // A list of views interns like a list of strings, and reaches the copy made by the earlier call.
  EXPECT_EQ(intern_static_all(map, views)[0].data(), kept[1].data());
  EXPECT_TRUE(intern_static_all(map, std::vector<std::string>{}).empty());
}

}  // namespace
}  // namespace wren::util
