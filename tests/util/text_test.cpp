#include "util/text.h"

#include <string>

#include <gtest/gtest.h>

namespace wren::util {
namespace {

TEST(Text, LossyDecodingReplacesEachBrokenSequence) {
  EXPECT_EQ(to_utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_utf8_lossy("a\xE2\x80"), "a\xEF\xBF\xBD");  // a character cut by a read limit
  EXPECT_EQ(to_utf8_lossy("\xE2\x80x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(to_utf8_lossy("\xC3\xA9"), "\xC3\xA9");
}

TEST(Text, TrimAndCount) {
  EXPECT_EQ(trim_unicode("\xE3\x80\x80 a b\t\xC2\xA0"), "a b");
  EXPECT_EQ(trim_unicode("\xC2\x85"), "");
  // Either end alone may need the trim; white space inside stays.
  EXPECT_EQ(trim_unicode("a \xC2\xA0" "b"), "a \xC2\xA0" "b");
  EXPECT_EQ(trim_unicode("a\xC2\xA0"), "a");
  EXPECT_EQ(trim_unicode("\xE2\x80\x8A" "a"), "a");
  EXPECT_EQ(trim_unicode("\ra"), "a");
  EXPECT_EQ(trim_unicode("a\x0B"), "a");
  EXPECT_EQ(trim_unicode("\x1F\x0E"), "\x1F\x0E");  // controls that are not White_Space
  EXPECT_TRUE(is_blank_unicode("\f\v\xE2\x80\xA8"));
  EXPECT_FALSE(is_blank_unicode("\xE2\x80\x8B"));  // zero width space is not White_Space
  EXPECT_EQ(count_chars("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(char_offset("a\xC3\xA9z", 2), 3u);
}

}  // namespace
}  // namespace wren::util
