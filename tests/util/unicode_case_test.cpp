/*
 * Checks the full Unicode mappings, unicode_lower and unicode_upper, and the ASCII helpers, which
 * leave other bytes alone. The expected texts are spelled as UTF-8 bytes, since a mapping can
 * change the length of a text or depend on the letters around it.
 */
#include "util/unicode_case.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace wren::util {
namespace {

TEST(UnicodeCase, FullLowercaseMapping) {
  // A capital sigma lowers to CF 82 only where it ends a word after another letter, and to CF 83
  // elsewhere, so it cannot be mapped without its neighbours. The space in the longer case ends
  // the word just as the end of the text does.
  const std::pair<std::string, std::string> cases[] = {
      {"ACLineSegment", "aclinesegment"},
      {"\xC3\x84PFEL", "\xC3\xA4pfel"},                    // Ä
      {"\xC4\xB0", "i\xCC\x87"},                            // İ lowers to two characters
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},             // ΟΣ: final sigma
      {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},             // ΣΟ: not final
      {"\xCE\xA3", "\xCF\x83"},                             // alone: not final
      {"\xCE\x9F\xCE\xA3 x", "\xCE\xBF\xCF\x82 x"},
      {"\xE2\x84\xAA", "k"},                                // Kelvin sign
      {"\xC7\x85", "\xC7\x86"},                             // titlecase Dž
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},             // Deseret
      {"\xE2\x80\xA6", "\xE2\x80\xA6"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(unicode_lower(in), out) << in;
}

TEST(UnicodeCase, FullUppercaseMapping) {
  // Output can outgrow input: CE 90 is two bytes and gives six. Nor does lowering undo this
  // mapping: CF 82 becomes CE A3, which alone lowers to CF 83.
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"Switch.open", "SWITCH.OPEN"},
      {"stra\xC3\x9F" "e", "STRASSE"},                              // ß becomes two letters
      {"\xEF\xAC\x81ne", "FINE"},                                    // ﬁ ligature
      {"\xC5\x89", "\xCA\xBCN"},                                    // ŉ
      {"\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81"},                     // ΐ: three code points
      {"\xC7\x85", "\xC7\x84"},                                     // titlecase Dž
      {"\xC3\xA4pfel", "\xC3\x84PFEL"},
      {"\xCF\x82", "\xCE\xA3"},                                     // final sigma
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},                     // Deseret
      {"\xE2\x80\xA6", "\xE2\x80\xA6"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(unicode_upper(c.in), c.out);
  }
}

TEST(UnicodeCase, AsciiFolding) {
  EXPECT_TRUE(ascii_iequals("Switch.OPEN", "switch.open"));
  // The last bytes, 84 and A4, differ by 0x20 just as 'A' and 'a' do, but lie outside ASCII and
  // must not fold.
  EXPECT_FALSE(ascii_iequals("\xC3\x84", "\xC3\xA4"));
  EXPECT_FALSE(ascii_iequals("ab", "abc"));
  EXPECT_EQ(ascii_lower("A\xC3\x84z"), "a\xC3\x84z");
}

}  // namespace
}  // namespace wren::util
