#include "rdf/decimal.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

}  // namespace
}  // namespace wren::rdf
