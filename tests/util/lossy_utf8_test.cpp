/*
 * Checks to_utf8_lossy against a table: well-formed UTF-8 comes back unchanged, and ill-formed
 * input is replaced by U+FFFD (EF BF BD). The encoded surrogate ED A0 80, for one, yields three of
 * them.
 */
#include "util/text.h"

#include <gtest/gtest.h>

namespace wren::util {
namespace {

TEST(LossyUtf8, ReplacesEachInvalidByte) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                           // cut sequence
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(util::to_utf8_lossy(c.in), c.out);
  }
}

}  // namespace
}  // namespace wren::util
