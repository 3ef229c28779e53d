/*
 * Checks how SPARQL values are read, combined, compared, ordered and written. In the table-driven
 * operator tests the strings of a row become terms in the fixture's overlay dictionary, one
 * operator runs on them, and show or tri turns the outcome back into text for the comparison. An
 * error is an expected outcome like any other, so rows spell it out as "error". Googletest builds
 * a new fixture for each test, so no interned term carries over from one to the next.
 */
#include "sparql/expr_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "expr_test_util.h"

namespace wren::sparql {
namespace {

using testing::show;
using testing::term;

std::string tri(Tri t) {
  switch (t) {
    case Tri::False: return "false";
    case Tri::True: return "true";
    case Tri::Error: return "error";
  }
  // Each enumerator returns above, so only a value outside the enum gets here.
  return "?";
}

class Operators : public ::testing::Test {
 protected:
  Value t(std::string_view s) { return term(cx, s); }

  // Members are initialised in declaration order: overlay is built from base and cx from overlay,
  // so these three lines cannot be reordered.
  TermDictionary base;
  TermDictionary overlay{base};
  EvalContext cx{overlay};
};

// Doubles and floats read as the C library reads them, to the bit, in every
// written form the lexical space allows: signs, leading zeros, a bare point,
// exponents, values that round, denormals, values out of range, and plain
// decimals whose digits are at and past the exact range of a double.
TEST(NumberLexicals, DoublesAndFloatsReadAsStrtodReadsThem) {
  std::vector<std::string> texts = {"0",     "-0",      "+1",    "1.",      ".5",       "007.250", "1e5",
                                    "1E-5",  "+2.5e+3", "-.0e0", "4e-320",  "1e-400",   "1e400",   "-1e400",
                                    "3.4e38", "3.5e38", "1e-46", "0.1",     "123456789012345678901234567890"};
  // The constant seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937_64 random(61);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = random();
    double d = 0;
    // Random bits taken as a double spread over the whole exponent range, denormals included,
    // which random numbers from an interval would hardly reach. Infinities and NaNs are skipped
    // because printf writes them as words, not digits.
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    char buf[64];
    // With %.6f a large double has over 300 digits, so snprintf cuts the text to 63 characters.
    // That does no harm: what is left is still a number, and both readers are given the same cut
    // text.
    std::snprintf(buf, sizeof buf, i % 3 == 0 ? "%.17g" : i % 3 == 1 ? "%.9e" : "%.6f", d);
    texts.push_back(buf);
  }
  // Short plain decimals, the form model values take: up to 2^53 and past
  // it, the point anywhere up to 24 places from the end.
  for (int i = 0; i < 20000; ++i) {
    // Even rounds keep 54 bits, so values fall on both sides of 2^53; odd rounds keep between 52
    // and 3 bits, which gives short numbers too.
    const std::uint64_t m = random() >> (i % 2 == 0 ? 10 : 12 + random() % 50);
    std::string t = std::to_string(m);
    const std::size_t places = random() % 25;
    // Zeros are added in front until the point has enough digits to its right: 7 with 3 places
    // becomes 007 and then .007. Every fifth text gets no point and keeps such zeros as leading
    // zeros of a whole number.
    if (places > t.size()) t.insert(0, places - t.size(), '0');
    if (i % 5 != 0) t.insert(t.size() - places, ".");
    texts.push_back((i % 3 == 0 ? "-" : i % 7 == 0 ? "+" : "") + t);
  }
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t m = random() >> (12 + random() % 52);
    // Exponents run from -30 to 30, past the largest power of ten a double holds exactly, 10^22,
    // in both directions. The point is put in only where at least one digit stays before it, and a
    // negative exponent brings its own sign from to_string.
    const int e = static_cast<int>(random() % 61) - 30;
    const int places = static_cast<int>(random() % 8);
    std::string t = std::to_string(m);
    if (places > 0 && static_cast<std::size_t>(places) < t.size()) t.insert(t.size() - places, ".");
    texts.push_back((i % 2 == 0 ? "-" : "") + t + (i % 3 == 0 ? "E" : "e") + (e >= 0 && i % 4 == 0 ? "+" : "") +
                    std::to_string(e));
  }
  // These sit on the limits of exact arithmetic. 9007199254740992 is 2^53, and the next integer
  // lies halfway between two doubles, so it must round to the even one. The exponents 22 and 23
  // lie on each side of the last power of ten that is exact in a double.
  texts.insert(texts.end(), {"9007199254740991", "9007199254740992", "9007199254740993", "0.9007199254740993",
                             "-0.0", "1.0000000000000000000001", ".0000000000000000000001", "0e+000", "-0e-999999",
                             "0e9999999", "5e22", "5e23", "9007199254740991e22", "1e-22", "1e-23", "1.5e-21",
                             "123.456e+002"});
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    const std::optional<double> d = parse_double_lexical(t);
    const std::optional<float> f = parse_float_lexical(t);
    // Stops the test before either empty optional could be dereferenced below.
    ASSERT_TRUE(d && f);
    const double want_d = std::strtod(t.c_str(), nullptr);
    // The float is checked against strtof on the same text, not against the narrowed double, since
    // rounding twice can end on a different float.
    const float want_f = std::strtof(t.c_str(), nullptr);
    // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
    EXPECT_EQ(std::memcmp(&*d, &want_d, sizeof want_d), 0) << *d << " " << want_d;
    EXPECT_EQ(std::memcmp(&*f, &want_f, sizeof want_f), 0) << *f << " " << want_f;
  }
}

TEST_F(Operators, EffectiveBooleanValue) {
  // An ill-typed number or boolean counts as false, not as an error, so "abc"^^xsd:integer and
  // "maybe"^^xsd:boolean are false. IRIs, blank nodes, dates and unknown datatypes have no truth
  // value and give an error.
  struct Case {
    std::string_view value, expected;
  } cases[] = {
      {"true", "true"},        {"false", "false"},      {"\"\"", "false"},         {"\"a\"", "true"},
      {"\"a\"@en", "true"},    {"0", "false"},          {"0.0", "false"},          {"0e0", "false"},
      {"\"NaN\"^^xsd:double", "false"},                 {"-1", "true"},            {"0.1", "true"},
      {"\"abc\"^^xsd:integer", "false"},                {"\"maybe\"^^xsd:boolean", "false"},
      {"<http://e/a>", "error"}, {"_:b", "error"},      {"\"x\"^^<http://e/dt>", "error"},
      {"\"2011-01-10T14:45:13Z\"^^xsd:dateTime", "error"}, {"error", "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    EXPECT_EQ(tri(effective_boolean(cx.terms(), t(c.value))), c.expected);
  }
}

TEST_F(Operators, LogicFollowsTheErrorTable) {
  // Both tables below are indexed in this order, the left operand choosing the row.
  // expected_or[1][2] is false || error, which stays an error, while expected_or[0][2] is true ||
  // error, which is true. Reordering this array means reordering both tables.
  const Tri all[] = {Tri::True, Tri::False, Tri::Error};
  // SPARQL's table: error || true = true, error && false = false, else error.
  const char* expected_or[3][3] = {{"true", "true", "true"}, {"true", "false", "error"}, {"true", "error", "error"}};
  const char* expected_and[3][3] = {
      {"true", "false", "error"}, {"false", "false", "false"}, {"error", "false", "error"}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(tri(logical_or(all[i], all[j])), expected_or[i][j]);
      EXPECT_EQ(tri(logical_and(all[i], all[j])), expected_and[i][j]);
    }
  EXPECT_EQ(logical_not(Tri::Error), Tri::Error);
  EXPECT_EQ(logical_not(Tri::True), Tri::False);
}

TEST_F(Operators, ArithmeticPromotesTypes) {
  // Rows expect the datatype as well as the number. Derived types such as xsd:int give
  // xsd:integer, and dividing two integers gives a decimal, so 4 / 2 is 2.0. Division by zero is
  // an error for integers and decimals, but INF or NaN once a double takes part. The last row
  // doubles 2^127 - 1, and the overflow must give an error, not a wrapped number.
  struct Case {
    char op;
    std::string_view a, b, expected;
  } cases[] = {
      {'+', "1", "2", "\"3\"^^xsd:integer"},
      {'+', "1", "2.5", "\"3.5\"^^xsd:decimal"},
      {'+', "0.1", "0.2", "\"0.3\"^^xsd:decimal"},  // exact, not 0.30000000000000004
      {'+', "1", "1e0", "\"2.0E0\"^^xsd:double"},
      {'+', "\"1\"^^xsd:float", "1", "\"2.0E0\"^^xsd:float"},
      {'+', "\"1.5\"^^xsd:float", "1e0", "\"2.5E0\"^^xsd:double"},
      {'+', "\"1\"^^xsd:int", "\"2\"^^xsd:short", "\"3\"^^xsd:integer"},
      {'-', "1", "2", "\"-1\"^^xsd:integer"},
      {'-', "1.5", "0.5", "\"1.0\"^^xsd:decimal"},
      {'*', "3", "4", "\"12\"^^xsd:integer"},
      {'*', "1.5", "1.5", "\"2.25\"^^xsd:decimal"},
      {'/', "1", "2", "\"0.5\"^^xsd:decimal"},
      {'/', "4", "2", "\"2.0\"^^xsd:decimal"},
      {'/', "1", "3", "\"0.333333333333333333333333\"^^xsd:decimal"},
      {'/', "1", "0", "error"},
      {'/', "1.0", "0.0", "error"},
      {'/', "1e0", "0e0", "\"INF\"^^xsd:double"},
      {'/', "-1e0", "0", "\"-INF\"^^xsd:double"},
      {'/', "0e0", "0e0", "\"NaN\"^^xsd:double"},
      {'+', "\"1\"", "1", "error"},
      {'+', "<http://e/a>", "1", "error"},
      {'+', "error", "1", "error"},
      {'+', "\"abc\"^^xsd:integer", "1", "error"},
      {'*', "\"170141183460469231731687303715884105727\"^^xsd:integer", "2", "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.op + " " + std::string(c.b));
    Value a = t(c.a), b = t(c.b);
    // Any operator character other than +, - and * means division.
    Value r = c.op == '+' ? op_add(cx, a, b) : c.op == '-' ? op_subtract(cx, a, b)
            : c.op == '*' ? op_multiply(cx, a, b) : op_divide(cx, a, b);
    EXPECT_EQ(show(cx, r), c.expected);
  }
  EXPECT_EQ(show(cx, op_negate(cx, t("2.5"))), "\"-2.5\"^^xsd:decimal");
  EXPECT_EQ(show(cx, op_negate(cx, t("\"x\""))), "error");
  // Unary plus hands back the term as written, so the leading zero of 07 survives, where a
  // computed result would get a new lexical form. It still rejects a string that merely looks like
  // a number.
  EXPECT_EQ(show(cx, op_plus(cx, t("\"07\"^^xsd:integer"))), "\"07\"^^xsd:integer");
  EXPECT_EQ(show(cx, op_plus(cx, t("\"7\""))), "error");
}

// A float result comes from operands promoted to float and one operation in
// single precision; narrowing the double result instead gives a different
// float in each row marked "was".
TEST_F(Operators, FloatArithmeticIsSinglePrecision) {
  // In 1 + 16777217 the integer first rounds to the float 16777216; the sum 16777217 again has no
  // float and rounds to 16777216. Added in double the sum is 16777218, which a float can hold. The
  // long literals near 1 lie just above the midpoint between two floats: rounding once goes up to
  // 1.0000001, whereas passing through a double loses the excess and leaves a tie, which goes down
  // to 1.
  struct Case {
    char op;
    std::string_view a, b, expected;
  } cases[] = {
      // float with float
      {'+', "\"0.1\"^^xsd:float", "\"0.2\"^^xsd:float", "\"3.0E-1\"^^xsd:float"},
      {'-', "\"0.1\"^^xsd:float", "\"0.3\"^^xsd:float", "\"-2.0000002E-1\"^^xsd:float"},
      {'*', "\"0.1\"^^xsd:float", "\"0.1\"^^xsd:float", "\"1.0000001E-2\"^^xsd:float"},
      {'/', "\"1\"^^xsd:float", "\"3\"^^xsd:float", "\"3.3333334E-1\"^^xsd:float"},
      // float with decimal, either side
      {'+', "\"0.1\"^^xsd:float", "0.6", "\"7.0000005E-1\"^^xsd:float"},  // was 7.0E-1
      {'+', "0.6", "\"0.1\"^^xsd:float", "\"7.0000005E-1\"^^xsd:float"},
      {'-', "\"0.1\"^^xsd:float", "0.1", "\"0.0E0\"^^xsd:float"},  // was 1.4901161E-9
      {'-', "0.3", "\"0.1\"^^xsd:float", "\"2.0000002E-1\"^^xsd:float"},
      {'*', "\"0.1\"^^xsd:float", "0.2", "\"2.0000001E-2\"^^xsd:float"},  // was 2.0E-2
      {'*', "0.2", "\"0.1\"^^xsd:float", "\"2.0000001E-2\"^^xsd:float"},
      {'/', "\"0.1\"^^xsd:float", "0.3", "\"3.333333E-1\"^^xsd:float"},  // was 3.3333334E-1
      {'/', "1.3", "\"0.1\"^^xsd:float", "\"1.2999999E1\"^^xsd:float"},  // was 1.3E1
      // float with integer: past 2^24 an integer rounds to a float first
      {'+', "\"1\"^^xsd:float", "16777217", "\"1.6777216E7\"^^xsd:float"},  // was 1.6777218E7
      {'-', "16777217", "\"1\"^^xsd:float", "\"1.6777215E7\"^^xsd:float"},  // was 1.6777216E7
      {'*', "\"3\"^^xsd:float", "\"16777217\"^^xsd:int", "\"5.033165E7\"^^xsd:float"},  // was 5.0331652E7
      {'/', "\"1\"^^xsd:float", "16777217", "\"5.9604645E-8\"^^xsd:float"},  // was 5.960464E-8
      {'/', "\"1\"^^xsd:float", "0", "\"INF\"^^xsd:float"},
      {'/', "\"-1\"^^xsd:float", "0.0", "\"-INF\"^^xsd:float"},
      {'/', "\"0\"^^xsd:float", "0", "\"NaN\"^^xsd:float"},
      // one rounding from the exact value, for a literal and for a promoted decimal
      {'+', "\"1.00000005960464477539062500000001\"^^xsd:float", "0", "\"1.0000001E0\"^^xsd:float"},
      {'+', "\"0\"^^xsd:float", "1.00000005960464477539062500000001", "\"1.0000001E0\"^^xsd:float"},
      {'+', "\"0\"^^xsd:float", "1.000000059604644775390625", "\"1.0E0\"^^xsd:float"},  // a tie: to even
      // double with float: the float widens exactly, the operation is double
      {'+', "\"0.1\"^^xsd:float", "0e0", "\"1.0000000149011612E-1\"^^xsd:double"},
      {'-', "1e-1", "\"0.1\"^^xsd:float", "\"-1.4901161138336505E-9\"^^xsd:double"},
      {'*', "1e0", "\"0.1\"^^xsd:float", "\"1.0000000149011612E-1\"^^xsd:double"},
      {'/', "\"1\"^^xsd:float", "3e0", "\"3.333333333333333E-1\"^^xsd:double"},
      // double with decimal stays double arithmetic
      {'+', "1e-1", "0.2", "\"3.0000000000000004E-1\"^^xsd:double"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.op + " " + std::string(c.b));
    Value a = t(c.a), b = t(c.b);
    Value r = c.op == '+' ? op_add(cx, a, b) : c.op == '-' ? op_subtract(cx, a, b)
            : c.op == '*' ? op_multiply(cx, a, b) : op_divide(cx, a, b);
    // Comparing text checks the datatype and every printed digit, so a result one float away from
    // the right one fails.
    EXPECT_EQ(show(cx, r), c.expected);
  }
  EXPECT_EQ(show(cx, op_negate(cx, t("\"0.1\"^^xsd:float"))), "\"-1.0E-1\"^^xsd:float");
  // SUM and AVG fold decoded numbers with the same promotion.
  std::optional<Numeric> x = numeric_value(cx.terms(), t("\"0.1\"^^xsd:float").id);
  // This path skips op_add: the terms are decoded to Numeric, added, and made into a term only at
  // the end. It must reach the same result as the 0.1 + 0.6 row above.
  std::optional<Numeric> y = numeric_value(cx.terms(), t("0.6").id);
  ASSERT_TRUE(x && y);
  std::optional<Numeric> sum = add_numbers(*x, *y);
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ(show(cx, make_numeric(cx, *sum)), "\"7.0000005E-1\"^^xsd:float");
}

// Comparing a float with an integer or decimal promotes that side to float,
// whichever side it is on.
TEST_F(Operators, FloatComparisonsPromote) {
  // The float nearest 0.1 is slightly above 0.1. A decimal 0.1 is promoted to that same float and
  // is equal to it, but a double 1e-1 keeps its precision and is less. From 2^24 on, floats are 2
  // apart, so 16777217 rounds to 16777216 and compares equal, while 16777218 is held exactly and
  // is greater.
  struct Case {
    std::string_view a, op, b, expected;
  } cases[] = {
      {"0.1", "=", "\"0.1\"^^xsd:float", "true"},
      {"\"0.1\"^^xsd:float", "=", "0.1", "true"},
      {"0.1", "<", "\"0.1\"^^xsd:float", "false"},
      {"\"0.1\"^^xsd:float", ">", "0.1", "false"},
      {"16777217", "=", "\"16777216\"^^xsd:float", "true"},
      {"\"16777216\"^^xsd:float", "=", "16777217", "true"},
      {"\"16777216\"^^xsd:float", "<", "16777217", "false"},
      {"16777218", ">", "\"16777216\"^^xsd:float", "true"},
      {"1e-1", "<", "\"0.1\"^^xsd:float", "true"},  // double: the float widens
      {"1e-1", "=", "\"0.1\"^^xsd:float", "false"},
      {"0.1", "<", "1e-1", "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + std::string(c.op) + " " + std::string(c.b));
    Value a = t(c.a), b = t(c.b);
    Tri r = c.op == "=" ? op_equal(cx.terms(), a, b) : c.op == "<" ? op_less(cx.terms(), a, b)
                                                                    : op_greater(cx.terms(), a, b);
    EXPECT_EQ(tri(r), c.expected);
  }
}

TEST(Arithmetic, ResultHeldByTheStoreKeepsItsId) {
  TermDictionary base;
  // The term must be in base before the sum is computed. The addition then has to find this id
  // through the overlay and not create a second one for 3, because terms are compared by id.
  TermId three = base.intern_typed_literal("3", xsd::integer);
  TermDictionary overlay(base);
  EvalContext cx(overlay);
  EXPECT_EQ(op_add(cx, make_integer(cx, 1), make_integer(cx, 2)).id, three);
}

TEST_F(Operators, ComparisonsByValue) {
  // The expected column separates false from error: a plain string and a language string are known
  // to differ, but a string and a number cannot be compared at all. In the zoneless rows, 09:00
  // without a zone and 20:00Z are 11 hours apart, within the 14, so their order is unknown; 23
  // August in UTC and a zoneless 22 August are 24 hours apart, so theirs is certain.
  struct Case {
    std::string_view a, op, b, expected;
  } cases[] = {
      {"1", "=", "1.0", "true"},
      {"1", "=", "\"01\"^^xsd:integer", "true"},
      {"1", "=", "1e0", "true"},
      {"1", "!=", "2", "true"},
      {"1", "<", "2.5", "true"},
      {"\"NaN\"^^xsd:double", "=", "\"NaN\"^^xsd:double", "true"},  // the same term
      {"\"NaN\"^^xsd:double", "=", "\"NaN\"^^xsd:float", "false"},
      {"\"NaN\"^^xsd:double", "<", "1", "false"},
      {"\"a\"", "=", "\"a\"", "true"},
      {"\"a\"", "=", "\"b\"", "false"},
      {"\"a\"", "<", "\"b\"", "true"},
      {"\"B\"", "<", "\"a\"", "true"},
      {"\"é\"", ">", "\"z\"", "true"},
      {"\"a\"@en", "=", "\"a\"@EN", "true"},
      {"\"a\"@en", "=", "\"a\"@fr", "false"},
      {"\"a\"@en", "<", "\"b\"@en", "error"},
      {"\"a\"", "=", "\"a\"@en", "false"},
      {"\"a\"@en", "!=", "\"a\"^^<http://e/dt>", "true"},
      {"\"a\"", "=", "1", "error"},
      {"\"a\"", "!=", "1", "error"},
      {"\"a\"", "<", "1", "error"},
      {"true", ">", "false", "true"},
      {"true", "=", "\"1\"^^xsd:boolean", "true"},
      {"\"2011-01-10T14:45:13Z\"^^xsd:dateTime", "=", "\"2011-01-10T09:45:13-05:00\"^^xsd:dateTime", "true"},
      {"\"2011-01-10T14:45:13Z\"^^xsd:dateTime", "<", "\"2011-01-10T14:45:13.5Z\"^^xsd:dateTime", "true"},
      // A zoneless value is known to be earlier or later than a zoned one
      // only when they are more than 14 hours apart.
      {"\"2006-08-23\"^^xsd:date", "=", "\"2006-08-23Z\"^^xsd:date", "error"},
      {"\"2006-08-23\"^^xsd:date", "!=", "\"2001-01-01Z\"^^xsd:date", "true"},
      {"\"2006-08-23Z\"^^xsd:date", ">", "\"2006-08-22\"^^xsd:date", "true"},
      {"\"2006-08-23T09:00:00\"^^xsd:dateTime", "<", "\"2006-08-23T20:00:00Z\"^^xsd:dateTime", "error"},
      {"\"2006-08-23T09:00:00+01:00\"^^xsd:dateTime", "=", "\"2006-08-23\"^^xsd:date", "false"},
      {"\"2006-08-23T09:00:00+01:00\"^^xsd:dateTime", "<", "\"2006-08-23\"^^xsd:date", "error"},
      {"\"x\"^^<http://e/dt>", "=", "\"x\"^^<http://e/dt>", "true"},
      {"\"x\"^^<http://e/dt>", "=", "\"y\"^^<http://e/dt>", "error"},
      {"\"x\"^^<http://e/dt>", "<", "\"y\"^^<http://e/dt>", "error"},
      {"<http://e/a>", "=", "<http://e/a>", "true"},
      {"<http://e/a>", "=", "<http://e/b>", "false"},
      {"<http://e/a>", "=", "\"http://e/a\"", "false"},
      {"<http://e/a>", "<", "<http://e/b>", "error"},
      {"_:a", "=", "_:b", "false"},
      {"error", "=", "1", "error"},
      {"1", "<=", "1.0", "true"},
      {"2", ">=", "3", "false"},
      {"\"a\"", ">=", "\"a\"", "true"},
      {"\"a\"@en", "<=", "\"a\"@en", "error"},  // no order on language strings
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + std::string(c.op) + " " + std::string(c.b));
    Value a = t(c.a), b = t(c.b);
    const TermDictionary& d = cx.terms();
    // The last branch takes any name not matched before it as >=, so a new operator in the table
    // needs its own branch here.
    Tri r = c.op == "=" ? op_equal(d, a, b) : c.op == "!=" ? op_not_equal(d, a, b)
          : c.op == "<" ? op_less(d, a, b) : c.op == ">" ? op_greater(d, a, b)
          : c.op == "<=" ? op_less_equal(d, a, b) : op_greater_equal(d, a, b);
    EXPECT_EQ(tri(r), c.expected);
  }
}

// The open-world equality cases: eight terms written "xyz" (simple,
// language en and EN, xsd:string, ill-typed xsd:integer, unknown datatype,
// blank node, IRI) and eight written "abc", compared pairwise with = and !=.
TEST_F(Operators, OpenWorldEqualityCounts) {
  // The position in this list is the kind of term, and both texts go through the same eight forms,
  // so each call to count covers 64 ordered pairs.
  auto forms = [&](std::string_view text) {
    std::string q = "\"" + std::string(text) + "\"";
    return std::vector<Value>{t(q), t(q + "@en"), t(q + "@EN"), t(q + "^^xsd:string"),
                              t(q + "^^xsd:integer"), t(q + "^^<http://example/unknown>"),
                              t("_:" + std::string(text)), t("<http://example/" + std::string(text) + ">")};
  };
  std::vector<Value> xs = forms("xyz"), ys = forms("abc");
  auto count = [&](const std::vector<Value>& as, const std::vector<Value>& bs, bool equal) {
    int n = 0;
    // Only Tri::True adds to the count, so a pair that gives an error is missing from both the
    // equal and the unequal totals.
    for (Value a : as)
      for (Value b : bs) n += (equal ? op_equal(cx.terms(), a, b) : op_not_equal(cx.terms(), a, b)) == Tri::True;
    return n;
  };
  // The simple and xsd:string forms equal each other and themselves, 4 pairs; en and EN give 4
  // more; the other four terms equal only themselves, which makes 12. Of the 64 pairs, 42 are
  // unequal, leaving 10 undecided. Against the other text nothing is equal, and 12 are undecided:
  // different texts of an unknown datatype, for one, might still mean the same value.
  EXPECT_EQ(count(xs, xs, true), 12);
  EXPECT_EQ(count(xs, xs, false), 42);
  EXPECT_EQ(count(xs, ys, true), 0);
  EXPECT_EQ(count(xs, ys, false), 52);
}

TEST_F(Operators, InAndSameTerm) {
  const Value list[] = {t("\"a\""), t("2"), t("<http://e/x>")};
  const TermDictionary& d = cx.terms();
  // IN acts as a chain of = joined by ||, so the match with 2 wins although comparing 2.0 with "a"
  // is an error. Without a match, that error becomes the result, and an empty list is false.
  EXPECT_EQ(op_in(d, t("2.0"), list), Tri::True);
  EXPECT_EQ(op_in(d, t("<http://e/x>"), list), Tri::True);
  EXPECT_EQ(op_in(d, t("3"), list), Tri::Error);  // 3 = "a" is an error
  const Value numbers[] = {t("1"), t("2")};
  EXPECT_EQ(op_in(d, t("3"), numbers), Tri::False);
  EXPECT_EQ(op_in(d, t("3"), {}), Tri::False);
  // Identity of terms, not of values: 1 and 1.0 are equal numbers but different terms, while the
  // shorthand 1 and its long form are the same term.
  EXPECT_EQ(same_term(t("1"), t("1.0")), Tri::False);
  EXPECT_EQ(same_term(t("1"), t("\"1\"^^xsd:integer")), Tri::True);
}

// Sorting needs an answer for each pair, even where the < operator gives an error. Values that are
// equal, such as 1, 1.0 and 1e0, must therefore still be told apart, and NaN needs a fixed place,
// here before the other numbers.
TEST_F(Operators, OrderByIsTotalAcrossKinds) {
  // Listed in the order ORDER BY must give.
  const std::string_view sorted[] = {
      "unbound",
      "_:a",
      "_:b",
      "<http://e/a>",
      "<http://e/b>",
      "\"\"",
      "\"B\"",
      "\"a\"",
      "\"a\"@en",
      "\"b\"@de",
      "\"NaN\"^^xsd:double",
      "-2",
      "\"-1.5\"^^xsd:float",
      "1",
      "1.0",
      "1e0",
      "2.5",
      "10",
      "false",
      "true",
      "\"2010-01-01T00:00:00Z\"^^xsd:dateTime",
      "\"2010-01-01T03:00:00+02:00\"^^xsd:dateTime",
      "\"2011-01-01T00:00:00Z\"^^xsd:dateTime",
      "\"abc\"^^xsd:integer",  // ill-typed: with the unknown types, by lexical form
      "\"x\"^^<http://e/dt>",
  };
  std::vector<TermId> ids;
  // The word unbound is not part of the shorthand; term would take it for an ill-typed integer, so
  // it is turned into no_term first.
  for (std::string_view s : sorted) ids.push_back(s == "unbound" ? no_term : t(s).id);
  const TermDictionary& d = cx.terms();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(order_compare(d, ids[i], ids[i]), 0);
    // Each pair is compared both ways round, since a comparison that answered "less" in both
    // directions would break std::sort.
    for (std::size_t j = i + 1; j < ids.size(); ++j) {
      SCOPED_TRACE(std::string(sorted[i]) + " vs " + std::string(sorted[j]));
      EXPECT_LT(order_compare(d, ids[i], ids[j]), 0);
      EXPECT_GT(order_compare(d, ids[j], ids[i]), 0);
    }
  }
  // Starting from the reverse order makes the sort move the elements. std::sort does not keep the
  // order of ties, so an exact match with ids relies on no two of these terms comparing as equal.
  std::vector<TermId> shuffled(ids.rbegin(), ids.rend());
  std::sort(shuffled.begin(), shuffled.end(), [&](TermId a, TermId b) { return order_compare(d, a, b) < 0; });
  EXPECT_EQ(shuffled, ids);
  // Keys made once per term give the same order.
  std::vector<OrderKey> keys;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) keys.push_back(make_order_key(d, *it));
  std::sort(keys.begin(), keys.end(),
            [&](const OrderKey& a, const OrderKey& b) { return compare_order_keys(d, a, b) < 0; });
  std::vector<TermId> by_key;
  for (const OrderKey& k : keys) by_key.push_back(k.id);
  EXPECT_EQ(by_key, ids);
}

TEST(DateTime, ParsesTheLexicalSpace) {
  // The parser accepts a date alone as well as a date with a time, but not a time without seconds.
  // Hour 24 is allowed only as exactly 24:00:00. A year has at least four digits and, if longer,
  // no leading zero, so 12011 is valid and 02011 is not. February 29 depends on the year: 2012 has
  // one, 2011 does not.
  struct Case {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"2011-01-10T14:45:13Z", true},        {"2011-01-10T14:45:13.815-05:00", true},
      {"2011-01-10T14:45:13", true},         {"2012-02-29T00:00:00", true},
      {"-0044-03-15T12:00:00", true},        {"12011-01-10T14:45:13", true},
      {"2011-01-10T24:00:00", true},         {"2011-01-10", true},
      {"2011-02-29T00:00:00", false},        {"2011-13-01T00:00:00", false},
      {"2011-01-10T24:00:01", false},        {"2011-01-10T14:60:00", false},
      {"2011-01-10T14:45:13+15:00", false},  {"2011-01-10T14:45", false},
      {"11-01-10T14:45:13", false},          {"02011-01-10T14:45:13", false},
      {"2011-01-10T14:45:13.", false},       {"2011-01-10T14:45:13Zjunk", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(parse_date_time(c.text).has_value(), c.valid);
  }
  DateTime t = parse_date_time("2011-01-10T14:45:13.815-05:30").value();
  EXPECT_EQ(t.year, 2011);
  // The fields stay as written and are not shifted to UTC, so the hour is 14 despite the offset.
  // The sign covers both parts of the offset: -05:30 is -(5 * 60 + 30) = -330 minutes. Seconds are
  // kept as an exact decimal.
  EXPECT_EQ(t.hour, 14);
  EXPECT_EQ(t.second.to_decimal_text(), "13.815");
  EXPECT_EQ(t.tz_minutes, -330);
}

TEST(CanonicalForms, Doubles) {
  // The form has one digit before the point and at least one after it, so 100 is 1.0E2 and not
  // 1E2.
  EXPECT_EQ(canonical_double(1.5), "1.5E0");
  EXPECT_EQ(canonical_double(-10200), "-1.02E4");
  EXPECT_EQ(canonical_double(0.1), "1.0E-1");
  EXPECT_EQ(canonical_double(100), "1.0E2");
  EXPECT_EQ(canonical_double(0), "0.0E0");
  EXPECT_EQ(canonical_double(1.0 / 0.0), "INF");
  // Floats need their own function: widened to double, 0.1f would print as 1.0000000149011612E-1.
  EXPECT_EQ(canonical_float(0.1f), "1.0E-1");
  EXPECT_EQ(canonical_float(3.333e1f), "3.333E1");
}

}  // namespace
}  // namespace wren::sparql
