#include "util/ascii_case.h"

#include <string_view>

#include <gtest/gtest.h>

namespace wren::util {
namespace {

// The folding is ASCII only and locale-free: bytes outside A-Z/a-z, the ASCII
// neighbours of the letters and non-ASCII bytes included, stand for themselves.
TEST(AsciiCase, EqualityTable) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"SELECT", "select", true},
      {"en-GB", "EN-gb", true},
      {"utf-8", "UTF-8", true},
      {"INF", "inf", true},
      {"ab", "abc", false},
      {"@", "`", false},    // the bytes before 'A' and 'a'
      {"[", "{", false},    // the bytes after 'Z' and 'z'
      {"\xC3\x84", "\xC3\xA4", false},  // not folded beyond ASCII
      {"\xC9", "\xE9", false},          // Latin-1 bytes are not letters here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ascii_iequals(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(AsciiCase, LowerFoldsOnlyUpperCaseLetters) {
  EXPECT_EQ(ascii_lower('A'), 'a');
  EXPECT_EQ(ascii_lower('Z'), 'z');
  EXPECT_EQ(ascii_lower('@'), '@');
  EXPECT_EQ(ascii_lower('['), '[');
  EXPECT_EQ(ascii_lower('a'), 'a');
  EXPECT_EQ(ascii_lower("Yes\xC3\x84"), "yes\xC3\x84");
  static_assert(ascii_iequals("OPTIONAL", "optional"));
}

TEST(AsciiCase, UpperFoldsOnlyLowerCaseLetters) {
  EXPECT_EQ(ascii_upper('a'), 'A');
  EXPECT_EQ(ascii_upper('z'), 'Z');
  EXPECT_EQ(ascii_upper('`'), '`');
  EXPECT_EQ(ascii_upper('{'), '{');
  EXPECT_EQ(ascii_upper('A'), 'A');
  EXPECT_EQ(ascii_upper("nc_Set\xC3\xA4"), "NC_SET\xC3\xA4");
}

}  // namespace
}  // namespace wren::util
