/*
 * Pins down how malformed and well-formed UTF-8 is judged, decoded and repaired. Two tests feed
 * byte strings to is_valid and check, and compare the verdict and the exact error text. The
 * decoding table then runs the same bytes through three readers with different strictness: decode
 * refuses a bad sequence, next_char assembles whatever the lead byte's bit pattern asks for, and
 * to_utf8_lossy puts U+FFFD in place of what it cannot keep. The last test checks that decoding
 * respects the end of the view it is given.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace wren::util::utf8 {
namespace {

// An empty message doubles as the expectation that check succeeds; otherwise it is the whole error
// text, compared exactly, so rewording an error in the library breaks these rows.
struct Utf8Case {
  const char* what;
  std::string_view text;
  std::string_view message;  // empty for valid text
};

TEST(Utf8, IsValid) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii text long enough to use the fast path", true},
      {"\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80", true},
      {"\xC0\x80", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x80", false},          // cut short
      {"\x80", false},
      {"abcdefgh\xFF", false},
  };
  for (const auto& [s, ok] : cases) EXPECT_EQ(is_valid(s), ok) << s;
}

// The count in an "invalid" message is the number of bytes that still formed a possible start of a
// character, at least 1. For F0 9F ( the first two bytes fit and the parenthesis does not, which
// gives 2 bytes from index 0. "Incomplete" is kept for text that ends while the sequence could
// still be finished. E0 80 also ends early, but 80 can never follow E0, so it is reported as
// invalid with 1 byte.
TEST(Utf8, FaultsAndTheirTexts) {
  using namespace std::string_view_literals;
  // The row holding a NUL needs the sv suffix: a view made from a plain char pointer would stop at
  // the NUL and test just "a".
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
      // Has to be an ASSERT, because the next lines read error(), which is meaningful for a failed
      // status alone.
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().code, ErrorCode::Encoding);
      EXPECT_EQ(s.error().message, c.message);
    }
  }
}

TEST(Utf8, EveryCutOfValidTextIsValidOrIncomplete) {
  // Characters of one, two, three, four and one bytes, 11 in total. Cuts at 0, 1, 3, 6, 10 and 11
  // fall between characters; the others, such as 4 and 5 inside E2 82 AC, split one.
  const std::string_view text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Status s = check(text.substr(0, cut));
    if (!s.ok()) {
      // rfind with position 0 can match at the very start or not at all, so this is a prefix test
      // that leaves the index at the end of the message open.
      EXPECT_EQ(s.error().message.rfind("incomplete utf-8 byte sequence from index ", 0), 0u);
    }
  }
}


// Each sequence read strictly (IRI checks), by bit pattern one character at a
// time (query string functions, vocabulary text), and repaired for display.
TEST(Utf8, DecodeStrictlyAndByPattern) {
  using namespace std::string_view_literals;
  struct Case {
    const char* what;
    std::string_view text;
    std::size_t strict_length;  // of the character at index 0; 0 when refused
    // Compared just when strict_length is not 0; the 0x0 in refused rows is a filler.
    char32_t strict_code_point;
    // No range checks apply here, so overlong forms, surrogates and values above U+10FFFF come out
    // as numbers: F5 80 80 80 carries 5 in its lead byte, and 5 << 18 is 0x140000. Where the
    // pattern itself is broken, next_char yields U+FFFD and moves on by one byte, so E2 82 ( reads
    // as FFFD, FFFD, 28.
    std::vector<char32_t> by_pattern;  // next_char to the end
    // One U+FFFD (EF BF BD) stands for each longest run that could have begun a character: the cut
    // E2 82 becomes one, while C0 80 becomes two because C0 can begin nothing.
    std::string_view lossy;
  };
  const Case cases[] = {
      {"ASCII", "A"sv, 1, 0x41, {0x41}, "A"sv},
      {"NUL", "\x00"sv, 1, 0x0, {0x0}, "\x00"sv},
      {"two bytes", "\xC3\xA9"sv, 2, 0xE9, {0xE9}, "\xC3\xA9"sv},
      {"three bytes", "\xE2\x82\xAC"sv, 3, 0x20AC, {0x20AC}, "\xE2\x82\xAC"sv},
      {"four bytes", "\xF0\x9F\x98\x80"sv, 4, 0x1F600, {0x1F600}, "\xF0\x9F\x98\x80"sv},
      {"highest code point", "\xF4\x8F\xBF\xBF"sv, 4, 0x10FFFF, {0x10FFFF}, "\xF4\x8F\xBF\xBF"sv},
      {"lone continuation", "\x80"sv, 0, 0x0, {0xFFFD}, "\xEF\xBF\xBD"sv},
      {"overlong two-byte NUL", "\xC0\x80"sv, 0, 0x0, {0x0}, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"overlong slash C1", "\xC1\xBF"sv, 0, 0x0, {0x7F}, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"overlong three-byte", "\xE0\x80\xAF"sv, 0, 0x0, {0x2F}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF"sv, 0, 0x0, {0xFFFF}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"surrogate D800", "\xED\xA0\x80"sv, 0, 0x0, {0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"surrogate DFFF", "\xED\xBF\xBF"sv, 0, 0x0, {0xDFFF}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"above U+10FFFF", "\xF4\x90\x80\x80"sv, 0, 0x0, {0x110000}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"lead F5", "\xF5\x80\x80\x80"sv, 0, 0x0, {0x140000}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"lead F7 top", "\xF7\xBF\xBF\xBF"sv, 0, 0x0, {0x1FFFFF}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"lead F8", "\xF8\x88\x80\x80\x80"sv, 0, 0x0, {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
      {"lead FF", "\xFF"sv, 0, 0x0, {0xFFFD}, "\xEF\xBF\xBD"sv},
      {"cut two-byte", "\xC3"sv, 0, 0x0, {0xFFFD}, "\xEF\xBF\xBD"sv},
      {"cut three-byte", "\xE2\x82"sv, 0, 0x0, {0xFFFD, 0xFFFD}, "\xEF\xBF\xBD"sv},
      {"cut four-byte", "\xF0\x9F\x98"sv, 0, 0x0, {0xFFFD, 0xFFFD, 0xFFFD}, "\xEF\xBF\xBD"sv},
      {"bad second byte", "\xC3("sv, 0, 0x0, {0xFFFD, 0x28}, "\xEF\xBF\xBD("sv},
      {"bad third byte", "\xE2\x82("sv, 0, 0x0, {0xFFFD, 0xFFFD, 0x28}, "\xEF\xBF\xBD("sv},
      {"bad fourth byte", "\xF0\x9F\x98("sv, 0, 0x0, {0xFFFD, 0xFFFD, 0xFFFD, 0x28}, "\xEF\xBF\xBD("sv},
      {"overlong space", "\xC0\xA0x"sv, 0, 0x0, {0x20, 0x78}, "\xEF\xBF\xBD\xEF\xBF\xBDx"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded strict = decode(c.text, 0);
    EXPECT_EQ(strict.length, c.strict_length);
    if (c.strict_length != 0) {
      EXPECT_EQ(strict.code_point, c.strict_code_point);
    }
    std::vector<char32_t> read;
    // There is no increment because next_char advances i through its reference parameter.
    for (std::size_t i = 0; i < c.text.size();) {
      const std::size_t before = i;
      read.push_back(next_char(c.text, i));
      // Must stop the test at once: if i stood still, the loop would never end and read would keep
      // growing.
      ASSERT_GT(i, before);
      ASSERT_LE(i, c.text.size());
    }
    EXPECT_EQ(read, c.by_pattern);
    EXPECT_EQ(util::to_utf8_lossy(c.text), c.lossy);
  }
}

// A character is read only from the bytes before the end given, as IRI
// checks read one part of a longer text.
TEST(Utf8, DecodeStopsAtTheEndOfTheView) {
  const std::string_view text = "\xE2\x82\xAC";
  // The shortened views still point into the full literal, so the missing bytes lie right behind
  // the view. A decoder that looked past the end would find a complete character and return 3.
  for (std::size_t cut = 1; cut < text.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(decode(text.substr(0, cut), 0).length, 0u);
    // Even the lenient form refuses a cut character; it relaxes which values are accepted, not how
    // many bytes must be present.
    EXPECT_EQ(decode<Form::Pattern>(text.substr(0, cut), 0).length, 0u);
  }
  // Shows that the zeros above come from the cut and not from the bytes themselves.
  EXPECT_EQ(decode(text, 0).length, 3u);
}

}  // namespace
}  // namespace wren::util::utf8
