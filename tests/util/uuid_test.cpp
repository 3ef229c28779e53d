/*
 * Checks that is_uuid judges the written form and nothing else, both at run time over a table and
 * once during compilation.
 */
#include "util/uuid.h"

#include <string_view>

#include <gtest/gtest.h>

namespace wren::util {
namespace {

// The form alone: dashes at 8, 13, 18 and 23, hex digits of either case
// elsewhere, 36 characters in all.
TEST(Uuid, TextForm) {
  struct Case {
    const char* what;
    std::string_view text;
    bool uuid;
  };
  // Many refused rows are exactly 36 characters long, so the length check alone cannot reject
  // them. The leading underscore, for instance, replaces a dropped last digit and pushes the
  // dashes to 9, 14, 19 and 24. The g and G rows probe the letters just past the hex range in
  // either case.
  const Case cases[] = {
      {"lower case", "550e8400-e29b-41d4-a716-446655440000", true},
      {"upper case", "550E8400-E29B-41D4-A716-446655440000", true},
      {"mixed case", "550e8400-E29B-41d4-A716-446655440000", true},
      {"any version and variant", "00000000-0000-0000-0000-000000000000", true},
      {"empty", "", false},
      {"one short", "550e8400-e29b-41d4-a716-44665544000", false},
      {"one long", "550e8400-e29b-41d4-a716-4466554400000", false},
      {"underscore kept", "_550e8400-e29b-41d4-a716-44665544000", false},
      {"urn prefix kept", "urn:uuid:550e8400-e29b-41d4-a716-446655440000", false},
      {"no dashes", "550e8400e29b41d4a716446655440000abcd", false},
      {"dash moved", "550e840-0e29b-41d4-a716-446655440000", false},
      {"letter past f", "550e8400-e29b-41d4-a716-44665544000g", false},
      {"letter past F", "G50e8400-e29b-41d4-a716-446655440000", false},
      {"dash for a digit", "550e8400-e29b-41d4-a716-4466554400-0", false},
      {"space for a dash", "550e8400 e29b-41d4-a716-446655440000", false},
      {"non-ASCII byte", "550e8400-e29b-41d4-a716-44665544000\xC3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_uuid(c.text), c.uuid);
  }
  // Keeps is_uuid usable in constant expressions: if it stopped being constexpr, this file would
  // no longer compile.
  static_assert(is_uuid("550e8400-e29b-41d4-a716-446655440000"));
}

}  // namespace
}  // namespace wren::util
