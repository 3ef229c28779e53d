#include "util/same_bytes.h"

#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace wren::util {
namespace {

// Every length around the eight-byte steps, with one byte changed at each
// place in turn: a step that is skipped, or the overlapping last one
// misplaced, leaves some change unseen.
TEST(SameBytes, FindsAChangeAtEveryPlace) {
  for (std::size_t size = 0; size <= 41; ++size) {
    SCOPED_TRACE(size);
    std::string a(size, 'x');
    for (std::size_t i = 0; i < size; ++i) a[i] = static_cast<char>('a' + i % 26);
    const std::string b = a;
    EXPECT_TRUE(same_bytes(a.data(), b.data(), size));
    EXPECT_TRUE(same_bytes(std::string_view(a), std::string_view(b)));
    for (std::size_t at = 0; at < size; ++at) {
      SCOPED_TRACE(at);
      std::string c = a;
      c[at] = static_cast<char>(c[at] ^ 0x80);
      EXPECT_FALSE(same_bytes(a.data(), c.data(), size));
      EXPECT_FALSE(same_bytes(std::string_view(a), std::string_view(c)));
    }
  }
}

// Texts of different lengths differ, even where one begins the other; the
// byte form compares only the bytes it is told of.
TEST(SameBytes, LengthsDecideBeforeBytes) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  const Case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"Element.value", "Element.value0", false},
      {"SomeLongerElement.name", "SomeLongerElement.name", true},
      {"SomeLongerElement.nam", "SomeLongerElement.name", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(same_bytes(c.a, c.b), c.same);
  }
  EXPECT_TRUE(same_bytes("SomeLongerElement.name", "SomeLongerElement.nam_", 21));
}

}  // namespace
}  // namespace wren::util
