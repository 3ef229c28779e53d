/*
 * Checks hex digits in both directions: hex_value and is_hex_digit over all 256 byte values, then
 * append_hex_byte, whose output is also read back through hex_value.
 */
#include "util/hex.h"

#include <string>

#include <gtest/gtest.h>

namespace wren::util {
namespace {

// Digits and both letter cases read; the bytes next to each range, and bytes
// above 0x7F, do not.
TEST(Hex, ValueOfEachByte) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    // -1 stands for no digit. The ranges are tested on b, not c, because a signed char turns bytes
    // above 0x7F negative.
    int expected = -1;
    if (b >= '0' && b <= '9') expected = b - '0';
    if (b >= 'a' && b <= 'f') expected = b - 'a' + 10;
    if (b >= 'A' && b <= 'F') expected = b - 'A' + 10;
    SCOPED_TRACE(b);
    EXPECT_EQ(hex_value(c), expected);
    EXPECT_EQ(is_hex_digit(c), expected >= 0);
  }
  struct Case {
    char c;
    int value;
  };
  // 0xC6 is 'F' (0x46) with the top bit set, so a reader that dropped that bit would take it for
  // 15.
  const Case edges[] = {{'/', -1}, {'0', 0}, {'9', 9}, {':', -1}, {'@', -1}, {'A', 10}, {'F', 15},
                        {'G', -1}, {'`', -1}, {'a', 10}, {'f', 15},  {'g', -1}, {'\xC6', -1}};
  for (const Case& e : edges) {
    SCOPED_TRACE(e.c);
    EXPECT_EQ(hex_value(e.c), e.value);
  }
}

TEST(Hex, AppendsTwoDigitsPerByte) {
  struct Case {
    unsigned char byte;
    HexLetters letters;
    const char* text;
  };
  const Case cases[] = {
      {0x00, HexLetters::Lower, "00"}, {0x0A, HexLetters::Lower, "0a"}, {0xA0, HexLetters::Lower, "a0"},
      {0xFF, HexLetters::Lower, "ff"}, {0x1F, HexLetters::Upper, "1F"}, {0xFF, HexLetters::Upper, "FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The leading x shows that the text is appended to, not replaced, and puts the digits at 1 and
    // 2: 0x1F reads back as 1 * 16 + 15 = 31.
    std::string out = "x";
    append_hex_byte(out, c.byte, c.letters);
    EXPECT_EQ(out, std::string("x") + c.text);
    EXPECT_EQ(hex_value(out[1]) * 16 + hex_value(out[2]), c.byte);
  }
}

}  // namespace
}  // namespace wren::util
