#include "rdf/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rdf/decimal_internal.h"

namespace wren::rdf {
namespace {

std::string text(const std::optional<Decimal>& d) { return d ? d->to_decimal_text() : "none"; }

Decimal dec(std::string_view s) { return Decimal::parse(s).value(); }

TEST(Decimal, ParsesAndWritesCanonicalForms) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"0", "0.0"},       {"+33.3300", "33.33"}, {"-0.0", "0.0"},  {".5", "0.5"},
      {"5.", "5.0"},      {"-1.600", "-1.6"},    {"007", "7.0"},   {"0.000001", "0.000001"},
      {"12345678901234567890.123456789", "12345678901234567890.123456789"},
      {"", "none"},       {".", "none"},         {"1e0", "none"},  {"1.2.3", "none"},
      {"+", "none"},      {" 1", "none"},        {"1,5", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(text(Decimal::parse(c.in)), c.out);
  }
  EXPECT_FALSE(Decimal::parse_integer("1.0").has_value());
  EXPECT_EQ(Decimal::parse_integer("-042")->to_integer_text(), "-42");
}

TEST(Decimal, ArithmeticIsExact) {
  EXPECT_EQ(text(dec("0.1").add(dec("0.2"))), "0.3");
  EXPECT_EQ(text(dec("1.1").subtract(dec("2.2"))), "-1.1");
  EXPECT_EQ(text(dec("1.5").multiply(dec("-2.5"))), "-3.75");
  EXPECT_EQ(text(dec("1").divide(dec("4"))), "0.25");
  EXPECT_EQ(text(dec("1").divide(dec("3"))), "0.333333333333333333333333");
  EXPECT_EQ(text(dec("10").divide(dec("0.5"))), "20.0");
  EXPECT_EQ(text(dec("1").divide(dec("0"))), "none");
  // Past what 128 bits hold: a failure, not a silent rounding.
  Decimal big = dec("170141183460469231731687303715884105727");
  EXPECT_EQ(text(big.add(dec("1"))), "none");
  EXPECT_EQ(text(big.multiply(dec("10"))), "none");
}

TEST(Decimal, RoundsTheXPathWay) {
  struct Case {
    std::string_view in, floor, ceil, round;
  } cases[] = {
      {"2.5", "2", "3", "3"},    {"-2.5", "-3", "-2", "-2"}, {"-1.6", "-2", "-1", "-2"},
      {"1.1", "1", "2", "1"},    {"7", "7", "7", "7"},       {"-0.4", "-1", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    Decimal d = dec(c.in);
    EXPECT_EQ(d.floor().to_integer_text(), c.floor);
    EXPECT_EQ(d.ceil().to_integer_text(), c.ceil);
    EXPECT_EQ(d.round().to_integer_text(), c.round);
  }
  EXPECT_EQ(dec("-7.875").truncate().to_integer_text(), "-7");
}

TEST(Decimal, ComparesAndConverts) {
  EXPECT_EQ(dec("1.0").compare(dec("1")), 0);
  EXPECT_LT(dec("-2").compare(dec("1.5")), 0);
  EXPECT_GT(dec("0.11").compare(dec("0.1")), 0);
  EXPECT_EQ(text(Decimal::from_double(1.25)), "1.25");
  EXPECT_EQ(text(Decimal::from_double(0.1)), "0.1");
  EXPECT_EQ(text(Decimal::from_double(-1e20)), "-100000000000000000000.0");
  EXPECT_EQ(text(Decimal::from_double(1e-7)), "0.0000001");
  EXPECT_EQ(text(Decimal::from_double(1e300)), "none");
  EXPECT_DOUBLE_EQ(dec("-2.5").to_double(), -2.5);
  EXPECT_EQ(dec("12").to_int64(), 12);
  EXPECT_FALSE(dec("1.5").to_int64().has_value());
}

// The nearest float, ties to even, from the exact value: going through a
// double first rounds twice and misses it just above a tie.
TEST(Decimal, ToFloatRoundsOnce) {
  struct Case {
    std::string_view text;
    float expected;
  } cases[] = {
      {"0.1", 0.1f},
      {"-0.6", -0.6f},
      {"16777217", 0x1p24f},                                       // tie: to even
      {"16777219", 0x1.000004p24f},                                // tie: to even
      {"-9223372036854775809", -0x1p63f},                          // past 64 bits
      {"99999999999999999999999999999999999999", 1e38f},
      {"0.00000000000000000000000000000000000001", 1e-38f},
      {"1.000000059604644775390625", 1.0f},                        // tie: to even
      {"1.00000005960464477539062500000001", 0x1.000002p0f},       // just above
      {"1.00000005960464477539062499999999", 1.0f},                // just below
      {"0.3333333333", 0x1.555556p-2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(dec(c.text).to_float(), c.expected);
  }
}

__extension__ typedef unsigned __int128 U128;

// A decimal's text from its coefficient's magnitude, its scale and its sign.
std::string decimal_text(U128 magnitude, int scale, bool negative) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (static_cast<int>(digits.size()) <= scale) {
    digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
  }
  if (scale > 0) digits.insert(digits.size() - static_cast<std::size_t>(scale), 1, '.');
  return (negative ? "-" : "") + digits;
}

// to_double's paths without text (a whole number; 53 bits over up to 10^22;
// 63 bits over up to 10^27, its quotient halfway between two doubles going
// through text after all) must each give the double strtod reads from the
// text. Generated: both sides of 2^53 and 2^63, every scale from 0 to 30,
// both signs, coefficients ending in zeros, halves that tie, and a spread of
// others; rounding the long double quotient a second time missed the nearest
// double in about one of 6,000 of those.
TEST(Decimal, ToDoubleWithoutTextIsTheDoubleOfTheText) {
  const U128 two53 = U128{1} << 53, two63 = U128{1} << 63;
  std::vector<std::string> texts = {
      "-0.1151750177",       "91616702352.0769577", "-0.000027622361907", "0.14368778569",
      "-213979.11084768",    "9007199254740993",    "4503599627370496.5", "4503599627370497.5",
      "-4503599627370496.5", "18014398509481986",   "1.000",              "100000000000000000000",
  };
  for (U128 edge : {two53, two63}) {
    for (U128 c = edge - 3; c <= edge + 3; ++c) {
      for (int scale : {0, 1, 15, 21, 22, 23, 26, 27, 28, 30}) {
        for (bool negative : {false, true}) texts.push_back(decimal_text(c, scale, negative));
      }
    }
  }
  std::uint64_t seed = 0x9e3779b97f4a7c15ull;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 11;
  };
  for (int i = 0; i < 300000; ++i) {
    const int bits = 1 + static_cast<int>(next() % 72);
    U128 c = (U128{next()} << 53) | next();
    c &= (U128{1} << bits) - 1;
    // One in eight ends in zeros, so that the whole part keeps them.
    if (next() % 8 == 0) c *= 1000;
    texts.push_back(decimal_text(c, static_cast<int>(next() % 31), next() % 2 == 0));
  }
  int whole = 0, in_doubles = 0, in_long_doubles = 0, through_text = 0, differ = 0;
  for (const std::string& text : texts) {
    const std::optional<Decimal> d = Decimal::parse(text);
    ASSERT_TRUE(d) << text;
    const double fast = d->to_double();
    const double general = to_double_through_text(*d);
    if (fast != general && ++differ <= 10) ADD_FAILURE() << text << ": " << fast << " against " << general;
    // Which path it took, read from its canonical text.
    const std::string canonical = d->to_decimal_text();
    const std::size_t point = canonical.find('.');
    const bool is_whole = canonical.compare(point, std::string::npos, ".0") == 0;
    const int scale = is_whole ? 0 : static_cast<int>(canonical.size() - point - 1);
    std::string digits = canonical.substr(canonical[0] == '-' ? 1 : 0);
    digits.erase(digits.find('.'), is_whole ? 2 : 1);
    U128 magnitude = 0;
    for (char ch : digits) magnitude = magnitude * 10 + static_cast<unsigned>(ch - '0');
    if (is_whole) ++whole;
    else if (scale <= 22 && magnitude < two53) ++in_doubles;
    else if (scale <= 27 && magnitude < two63) ++in_long_doubles;
    else ++through_text;
  }
  EXPECT_EQ(differ, 0);
  // Every path met often enough that a fault in it shows.
  EXPECT_GT(whole, 10000);
  EXPECT_GT(in_doubles, 50000);
  EXPECT_GT(in_long_doubles, 50000);
  EXPECT_GT(through_text, 10000);
}

}  // namespace
}  // namespace wren::rdf
