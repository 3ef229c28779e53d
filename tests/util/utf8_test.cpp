#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace wren::utf8 {
namespace {

struct Utf8Case {
  const char* what;
  std::string_view text;
  std::string_view message;  // empty for valid text
};

TEST(Utf8, FaultsAndTheirTexts) {
  using namespace std::string_view_literals;
  const Utf8Case cases[] = {
      {"empty", "", ""},
      {"ASCII longer than a word", "abcdefghijklmnopqrstuvwxyz", ""},
      {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", ""},
      {"NUL is valid", "a\0b"sv, ""},
      {"lone continuation", "abc\x80", "invalid utf-8 sequence of 1 bytes from index 3"},
      {"overlong lead C0", "\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"lead F5", "\xf5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"two-byte lead before ASCII", "\xc3(", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"overlong three bytes", "\xe0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"surrogate", "x\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"three-byte cut by ASCII", "\xe2\x82(", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"four-byte cut after three", "\xf0\x9f\x98(", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"four-byte cut after two", "\xf0\x9f(", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"ends after one of two", "ab\xc3", "incomplete utf-8 byte sequence from index 2"},
      {"ends after two of three", "12345678\xe2\x82", "incomplete utf-8 byte sequence from index 8"},
      {"ends after three of four", "\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
      {"ends after a bad second byte", "\xe0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Status s = check(c.text);
    EXPECT_EQ(is_valid(c.text), c.message.empty());
    if (c.message.empty()) {
      EXPECT_TRUE(s.ok());
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().code, ErrorCode::Encoding);
      EXPECT_EQ(s.error().message, c.message);
    }
  }
}

TEST(Utf8, EveryCutOfValidTextIsValidOrIncomplete) {
  const std::string_view text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Status s = check(text.substr(0, cut));
    if (!s.ok()) {
      EXPECT_EQ(s.error().message.rfind("incomplete utf-8 byte sequence from index ", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace wren::utf8
