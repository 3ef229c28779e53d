/*
 * Runs SPARQL builtins and casts on terms written as text and compares the printed results with
 * expected text. Most tests are tables of rows: a fixture looks each function up by name, turns
 * the argument texts into values in one evaluation context, calls the builtin by its id and prints
 * what comes back. Results that can't be written down beforehand, such as random numbers, the
 * clock, UUIDs and blank nodes, are checked by calling the builtin directly and testing its
 * properties. The remaining tests cover the lookup table itself and the two helpers that choose
 * between values already evaluated. Context settings such as the base IRI, the current time and
 * the solution persist within a test, so the order of its steps matters.
 */
#include "sparql/functions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "expr_test_util.h"

namespace wren::sparql {
namespace {

using testing::show;
using testing::term;

// One table row. The members are views that own nothing, so rows must be built from string
// literals or other text that outlives the check; a temporary std::string here would leave a
// dangling view.
struct Call {
  std::string_view function;  // keyword, or "xsd:name" for a cast
  // Each text goes through term(), so it is written as a term: quotes belong to the text of a
  // string literal, and the bare word error stands for an argument whose evaluation failed.
  std::vector<std::string_view> args;
  // Compared character by character with what show() prints, so the datatype and the lexical form
  // count too: "2.0"^^xsd:decimal and "2"^^xsd:integer are different results. A type error prints
  // as the word error.
  std::string_view expected;
};

// GoogleTest builds a new fixture for each TEST_F, so a base IRI or a time set in one test doesn't
// reach another. Rows of one test do share the dictionaries and the context.
class Functions : public ::testing::Test {
 protected:
  // Finds the function's table row, makes the arguments and dispatches on the row's id. The
  // argument count is not compared with the row's min_args and max_args here, so a table row has
  // to supply a suitable number itself.
  std::string run(const Call& c) {
    // Casts are found by full IRI and other functions by keyword. For a cast, the four characters
    // of "xsd:" are dropped and the namespace put in front, so "xsd:integer" is looked up as the
    // namespace followed by "integer".
    const BuiltinInfo* info = c.function.starts_with("xsd:")
                                  ? find_cast(std::string(xsd::ns) + std::string(c.function.substr(4)))
                                  : find_builtin(c.function);
    // No row expects this text, so a misspelled function name shows up as an ordinary mismatch
    // instead of a null dereference on the call below.
    if (info == nullptr) return "no such function";
    std::vector<Value> args;
    // Arguments are made in the same context that runs the call, because values refer to terms by
    // id and an id has meaning only with its dictionary.
    for (std::string_view a : c.args) args.push_back(term(cx, a));
    return show(cx, call_builtin(cx, info->id, args));
  }
  void check(std::span<const Call> calls) {
    for (const Call& c : calls) {
      std::string trace(c.function);
      for (std::string_view a : c.args) trace += " " + std::string(a);
      // The trace names the function and its arguments in a failure message, which would otherwise
      // show only the two result texts. It lives for one pass of the loop, so a failure carries
      // its own row alone.
      SCOPED_TRACE(trace);
      // EXPECT rather than ASSERT, so one wrong row doesn't hide the results of those after it.
      EXPECT_EQ(run(c), c.expected);
    }
  }

  TermDictionary base;
  // The overlay is constructed from base and the context from the overlay. Members are initialised
  // in the order of declaration, so these three must stay in this order.
  TermDictionary overlay{base};
  EvalContext cx{overlay, 42};
};

TEST_F(Functions, TermAccessorsAndTests) {
  // The rows pin down how strict the argument types are. isNumeric looks at the value as well as
  // the datatype: "1200"^^xsd:byte is false because a byte ends at 127, while
  // "255"^^xsd:unsignedByte is just in range. sameTerm compares terms and not values, so 1 and 01
  // differ although both are the integer one. LANGMATCHES matches whole subtags, so "en" covers
  // "en-US" but not "english".
  const Call calls[] = {
      {"STR", {"<http://e/a>"}, "\"http://e/a\""},
      {"STR", {"\"chat\"@fr"}, "\"chat\""},
      {"STR", {"\"1\"^^xsd:integer"}, "\"1\""},
      {"STR", {"_:b"}, "error"},
      {"STR", {"error"}, "error"},
      {"LANG", {"\"chat\"@fr"}, "\"fr\""},
      {"LANG", {"\"chat\""}, "\"\""},
      {"LANG", {"<http://e/a>"}, "error"},
      {"DATATYPE", {"\"a\""}, "<http://www.w3.org/2001/XMLSchema#string>"},
      {"DATATYPE", {"\"a\"@en"}, "<http://www.w3.org/1999/02/22-rdf-syntax-ns#langString>"},
      {"DATATYPE", {"\"x\"^^<http://e/dt>"}, "<http://e/dt>"},
      {"DATATYPE", {"<http://e/a>"}, "error"},
      {"LANGMATCHES", {"\"en-US\"", "\"en\""}, "true"},
      {"LANGMATCHES", {"\"EN\"", "\"en\""}, "true"},
      {"LANGMATCHES", {"\"fr\"", "\"*\""}, "true"},
      {"LANGMATCHES", {"\"\"", "\"*\""}, "false"},
      {"LANGMATCHES", {"\"english\"", "\"en\""}, "false"},
      {"LANGMATCHES", {"\"fr\"@en", "\"fr\""}, "error"},
      {"sameTerm", {"1", "\"1\"^^xsd:integer"}, "true"},
      {"sameTerm", {"1", "01"}, "false"},
      {"sameTerm", {"1", "error"}, "error"},
      {"isIRI", {"<http://e/a>"}, "true"},
      {"isURI", {"\"a\""}, "false"},
      {"isBlank", {"_:b"}, "true"},
      {"isLiteral", {"\"a\"@en"}, "true"},
      {"isLiteral", {"error"}, "error"},
      {"isNumeric", {"12"}, "true"},
      {"isNumeric", {"\"12\""}, "false"},
      {"isNumeric", {"\"1200\"^^xsd:byte"}, "false"},
      {"isNumeric", {"\"-1\"^^xsd:nonNegativeInteger"}, "false"},
      {"isNumeric", {"\"255\"^^xsd:unsignedByte"}, "true"},
      {"isNumeric", {"\"NaN\"^^xsd:double"}, "true"},
      {"isNumeric", {"\"abc\"^^xsd:decimal"}, "false"},
      {"STRLANG", {"\"chat\"", "\"fr\""}, "\"chat\"@fr"},
      {"STRLANG", {"\"chat\"@en", "\"fr\""}, "error"},
      {"STRLANG", {"\"chat\"", "\"\""}, "error"},
      {"STRLANG", {"\"chat\"", "\"not a tag\""}, "error"},
      {"STRDT", {"\"123\"", "<http://www.w3.org/2001/XMLSchema#integer>"}, "\"123\"^^xsd:integer"},
      {"STRDT", {"\"abc\"", "<http://www.w3.org/2001/XMLSchema#string>"}, "\"abc\""},
      {"STRDT", {"\"abc\"@en", "<http://e/dt>"}, "error"},
      {"STRDT", {"\"abc\"", "\"http://e/dt\""}, "error"},
      {"IRI", {"\"http://e/x\""}, "<http://e/x>"},
      {"URI", {"<http://e/x>"}, "<http://e/x>"},
      {"IRI", {"\"not absolute\""}, "error"},
      {"IRI", {"\"http://e/x\"@en"}, "error"},
  };
  // These rows run before this test sets a base, so the base can't influence them. The relative
  // reference is tried only after set_base().
  check(calls);
  cx.set_base("http://example.org/dir/doc");
  // The last path segment "doc" is replaced and the fragment kept: "other#x" against /dir/doc
  // gives /dir/other#x.
  const Call with_base[] = {{"IRI", {"\"other#x\""}, "<http://example.org/dir/other#x>"}};
  check(with_base);
}

TEST_F(Functions, Numbers) {
  // Results keep the numeric type of the argument, so CEIL of the decimal 1.1 is the decimal 2.0
  // and not an integer. ROUND takes a half towards positive infinity: 2.5 gives 3 but -2.5 gives
  // -2. Rounding the double -0.4 keeps the sign, hence -0.0E0. Floats print with a float's digits:
  // ABS of -0.1 is 1.0E-1, where the same value widened to a double would print as 0.10000000149
  // and so on.
  const Call calls[] = {
      {"ABS", {"-2"}, "\"2\"^^xsd:integer"},
      {"ABS", {"-1.6"}, "\"1.6\"^^xsd:decimal"},
      {"ABS", {"\"-1.5\"^^xsd:float"}, "\"1.5E0\"^^xsd:float"},
      {"ABS", {"\"x\""}, "error"},
      {"CEIL", {"-1.6"}, "\"-1.0\"^^xsd:decimal"},
      {"CEIL", {"1.1"}, "\"2.0\"^^xsd:decimal"},
      {"CEIL", {"-2"}, "\"-2\"^^xsd:integer"},
      {"FLOOR", {"-1.6"}, "\"-2.0\"^^xsd:decimal"},
      {"FLOOR", {"2.5e0"}, "\"2.0E0\"^^xsd:double"},
      {"ROUND", {"2.5"}, "\"3.0\"^^xsd:decimal"},
      {"ROUND", {"-2.5"}, "\"-2.0\"^^xsd:decimal"},
      {"ROUND", {"-1.6"}, "\"-2.0\"^^xsd:decimal"},
      {"ROUND", {"-0.4e0"}, "\"-0.0E0\"^^xsd:double"},
      {"ROUND", {"\"NaN\"^^xsd:double"}, "\"NaN\"^^xsd:double"},
      {"ABS", {"\"-0.1\"^^xsd:float"}, "\"1.0E-1\"^^xsd:float"},
      {"CEIL", {"\"1.5\"^^xsd:float"}, "\"2.0E0\"^^xsd:float"},
      {"FLOOR", {"\"-1.5\"^^xsd:float"}, "\"-2.0E0\"^^xsd:float"},
      {"ROUND", {"\"2.5\"^^xsd:float"}, "\"3.0E0\"^^xsd:float"},
  };
  check(calls);
  // RAND has no fixed result, so only its type and its range are checked: zero may occur, one may
  // not.
  Value r = call_builtin(cx, Builtin::Rand, {});
  std::optional<Numeric> n = numeric_value(cx.terms(), r.id);
  // Must be an ASSERT, since the lines below dereference the optional.
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->type, NumericType::Double);
  EXPECT_GE(n->approx, 0.0);
  EXPECT_LT(n->approx, 1.0);
}

TEST_F(Functions, Strings) {
  // SUBSTR counts characters from 1 and keeps the positions p with start <= p < start + length,
  // clipped to the text. Start 0 with length 3 covers 0, 1 and 2, so "12345" gives "12"; start -3
  // with length 5 ends before 2 and gives "1". For functions of two strings, the second may be
  // untagged or carry the first one's language; another tag is an error. STRBEFORE and STRAFTER
  // give the first argument's tag to a match, but a search that fails returns an untagged literal.
  // CONCAT keeps a tag only if all its arguments share it.
  const Call calls[] = {
      {"STRLEN", {"\"chat\""}, "\"4\"^^xsd:integer"},
      {"STRLEN", {"\"食べ物\"@ja"}, "\"3\"^^xsd:integer"},
      {"STRLEN", {"\"\xF0\x90\x90\x80\""}, "\"1\"^^xsd:integer"},
      {"STRLEN", {"1"}, "error"},
      {"SUBSTR", {"\"foobar\"", "4"}, "\"bar\""},
      {"SUBSTR", {"\"foobar\"@en", "4", "1"}, "\"b\"@en"},
      {"SUBSTR", {"\"motor car\"", "6"}, "\" car\""},
      {"SUBSTR", {"\"metadata\"", "4", "3"}, "\"ada\""},
      {"SUBSTR", {"\"12345\"", "1.5", "2.6"}, "error"},
      {"SUBSTR", {"\"12345\"", "0", "3"}, "\"12\""},
      {"SUBSTR", {"\"12345\"", "5", "-3"}, "\"\""},
      {"SUBSTR", {"\"12345\"", "-3", "5"}, "\"1\""},
      {"SUBSTR", {"\"食べ物\"", "2", "1"}, "\"べ\""},
      // Code points beyond the BMP count once (a family emoji: 7 code points).
      {"STRLEN", {"\"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6\""}, "\"7\"^^xsd:integer"},
      {"SUBSTR", {"\"\xF0\x9F\x91\xAAx\"", "2"}, "\"x\""},
      {"ENCODE_FOR_URI", {"\"\xF0\x9F\x91\xAA\""}, "\"%F0%9F%91%AA\""},
      {"SUBSTR", {"\"abc\"", "\"2\""}, "error"},
      {"UCASE", {"\"foo\"@en"}, "\"FOO\"@en"},
      {"UCASE", {"\"éa\""}, "\"ÉA\""},
      {"LCASE", {"\"BAR\""}, "\"bar\""},
      {"LCASE", {"<http://e/A>"}, "error"},
      {"CONCAT", {"\"foo\"", "\"bar\""}, "\"foobar\""},
      {"CONCAT", {"\"foo\"@en", "\"bar\"@en"}, "\"foobar\"@en"},
      {"CONCAT", {"\"foo\"@en", "\"bar\""}, "\"foobar\""},
      {"CONCAT", {"\"foo\"@en", "\"bar\"@fr"}, "\"foobar\""},
      {"CONCAT", {}, "\"\""},
      {"CONCAT", {"\"a\"", "1"}, "error"},
      {"ENCODE_FOR_URI", {"\"Los Angeles\""}, "\"Los%20Angeles\""},
      {"ENCODE_FOR_URI", {"\"~bébé\"@fr"}, "\"~b%C3%A9b%C3%A9\""},
      {"ENCODE_FOR_URI", {"\"100%\""}, "\"100%25\""},
      {"CONTAINS", {"\"foobar\"", "\"bar\""}, "true"},
      {"CONTAINS", {"\"foobar\"@en", "\"bar\"@en"}, "true"},
      {"CONTAINS", {"\"foobar\"@en", "\"bar\""}, "true"},
      {"CONTAINS", {"\"foobar\"", "\"bar\"@en"}, "error"},
      {"CONTAINS", {"\"foobar\"@en", "\"bar\"@fr"}, "error"},
      {"STRSTARTS", {"\"foobar\"", "\"foo\""}, "true"},
      {"STRSTARTS", {"\"foobar\"", "\"bar\""}, "false"},
      {"STRENDS", {"\"foobar\"", "\"bar\""}, "true"},
      {"STRENDS", {"\"foobar\"", "1"}, "error"},
      {"STRBEFORE", {"\"abc\"", "\"b\""}, "\"a\""},
      {"STRBEFORE", {"\"abc\"@en", "\"bc\""}, "\"a\"@en"},
      {"STRBEFORE", {"\"abc\"@en", "\"b\"@cy"}, "error"},
      {"STRBEFORE", {"\"abc\"", "\"\""}, "\"\""},
      {"STRBEFORE", {"\"abc\"@en", "\"\""}, "\"\"@en"},
      {"STRBEFORE", {"\"abc\"@en", "\"z\""}, "\"\""},
      {"STRBEFORE", {"\"abc\"@en", "\"\"@en"}, "\"\"@en"},
      {"STRBEFORE", {"\"abc\"", "\"\"@en"}, "error"},
      {"STRAFTER", {"\"abc\"", "\"b\""}, "\"c\""},
      {"STRAFTER", {"\"abc\"@en", "\"ab\""}, "\"c\"@en"},
      {"STRAFTER", {"\"abc\"@en", "\"\""}, "\"abc\"@en"},
      {"STRAFTER", {"\"abc\"", "\"xyz\""}, "\"\""},
  };
  check(calls);
}

// SUBSTR(string, xsd:integer [, xsd:integer]): any other numeric type for
// the start or the length is a type error; integers of derived types, starts
// below 1 and lengths of 0 or less keep their meaning.
TEST_F(Functions, SubstrTakesIntegerPositions) {
  // The large rows need exact integer arithmetic. With start -100000000000000000000 and length
  // 100000000000000000003 the end is 3, so positions 1 and 2 remain and the result is "DE". A
  // double would lose the final 3, put the end at 0 and select nothing.
  const Call calls[] = {
      {"SUBSTR", {"\"DE\"", "1.5"}, "error"},
      {"SUBSTR", {"\"DE\"", "1.0"}, "error"},
      {"SUBSTR", {"\"DE\"", "1e0"}, "error"},
      {"SUBSTR", {"\"DE\"", "\"1\"^^xsd:float"}, "error"},
      {"SUBSTR", {"\"DE\"", "1", "1.0"}, "error"},
      {"SUBSTR", {"\"DE\"", "1", "\"1\"^^xsd:double"}, "error"},
      {"SUBSTR", {"\"DE\"", "1", "\"1\"^^xsd:float"}, "error"},
      {"SUBSTR", {"\"DE\"", "\"1\""}, "error"},
      {"SUBSTR", {"\"DE\"", "error"}, "error"},
      {"SUBSTR", {"\"DE\"", "1", "error"}, "error"},
      {"SUBSTR", {"\"DE\"", "\"x\"^^xsd:integer"}, "error"},
      {"SUBSTR", {"\"DE\"", "2"}, "\"E\""},
      {"SUBSTR", {"\"DE\"@de", "\"2\"^^xsd:int"}, "\"E\"@de"},
      {"SUBSTR", {"\"DEF\"", "\"1\"^^xsd:positiveInteger", "\"2\"^^xsd:unsignedByte"}, "\"DE\""},
      {"SUBSTR", {"\"DEF\"", "\"-1\"^^xsd:negativeInteger", "\"3\"^^xsd:long"}, "\"D\""},
      {"SUBSTR", {"\"DEF\"", "0"}, "\"DEF\""},
      {"SUBSTR", {"\"DEF\"", "2", "0"}, "\"\""},
      {"SUBSTR", {"\"DEF\"", "2", "-1"}, "\"\""},
      {"SUBSTR", {"\"DEF\"", "4"}, "\"\""},
      // Exact for integers past what a double holds.
      {"SUBSTR", {"\"DEF\"", "-100000000000000000000", "100000000000000000003"}, "\"DE\""},
      {"SUBSTR", {"\"DEF\"", "-99999999999999999999999999999999999999", "-99999999999999999999999999999999999999"},
       "\"\""},
      {"SUBSTR", {"\"DEF\"", "2", "99999999999999999999999999999999999999"}, "\"EF\""},
      {"SUBSTR", {"\"DEF\"", "99999999999999999999999999999999999999", "1"}, "\"\""},
  };
  check(calls);
}

// Text that is not UTF-8 is read by bit pattern: a byte that begins no
// character is one U+FFFD, a surrogate or an overlong form is read as its
// value. STRLEN counts the bytes that are no continuation byte.
TEST_F(Functions, TextThatIsNotUtf8) {
  // STRLEN and SUBSTR count broken text differently. In E2 82 x, SUBSTR sees three characters,
  // U+FFFD, U+FFFD and x, so starting at 2 leaves U+FFFD and x; STRLEN skips 82 as a continuation
  // byte and gives 2. The overlong pairs are decoded by their bits: C0 AF is 0x2F, a slash, and C0
  // A0 is 0x20, a space, which is why UCASE returns "A B".
  const Call calls[] = {
      {"SUBSTR", {"\"\xED\xA0\x80x\"", "1", "1"}, "\"\xED\xA0\x80\""},
      {"SUBSTR", {"\"\xC0\xAFx\"", "1", "1"}, "\"/\""},
      {"SUBSTR", {"\"\xE2\x82x\"", "2"}, "\"\xEF\xBF\xBDx\""},
      {"SUBSTR", {"\"\xF8\x88x\"", "2", "1"}, "\"\xEF\xBF\xBD\""},
      {"STRLEN", {"\"\xE2\x82x\""}, "\"2\"^^xsd:integer"},
      {"UCASE", {"\"a\xC0\xA0" "b\""}, "\"A B\""},
      {"LCASE", {"\"A\xE2\x82\""}, "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  check(calls);
}

// UCASE and LCASE apply Unicode's full case mappings: one character may
// become several, whatever the machine's locales.
TEST_F(Functions, CaseMappingIsFullUnicode) {
  // Some literals are split, as in "\x9F" "e", because a hex escape takes in every hex digit that
  // follows; joined, the e would become part of the escape. The sigma row shows that LCASE needs
  // context: a capital sigma at the end of a word becomes U+03C2, elsewhere U+03C3.
  const Call calls[] = {
      {"UCASE", {"\"stra\xC3\x9F" "e\""}, "\"STRASSE\""},                         // ß
      {"UCASE", {"\"\xEF\xAC\x81ne\""}, "\"FINE\""},                              // ﬁ ligature
      {"UCASE", {"\"\xC5\x89\""}, "\"\xCA\xBCN\""},                              // ŉ
      {"UCASE", {"\"\xC7\x86\"@hr"}, "\"\xC7\x84\"@hr"},                         // ǆ
      {"UCASE", {"\"\xF0\x90\x90\xA8\""}, "\"\xF0\x90\x90\x80\""},               // Deseret
      {"UCASE", {"\"a\xFF\""}, "\"A\xEF\xBF\xBD\""},                              // a bad byte reads as U+FFFD
      {"LCASE", {"\"\xC4\xB0\""}, "\"i\xCC\x87\""},                              // İ: i and U+0307
      {"LCASE", {"\"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3\""}, "\"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82\""},  // final sigma
      {"LCASE", {"\"STRASSE\"@de"}, "\"strasse\"@de"},
      {"LCASE", {"\"\xC3\x9F\""}, "\"\xC3\x9F\""},
      {"UCASE", {"\"\""}, "\"\""},
      {"UCASE", {"1"}, "error"},
      {"LCASE", {"error"}, "error"},
  };
  check(calls);
}

TEST_F(Functions, RegexAndReplace) {
  // In a replacement, "$" must be followed by a digit or be escaped, or the call is an error. A
  // group that took no part in the match, or a number beyond the last group such as $9, inserts
  // nothing. With the flag "q" both pattern and replacement are plain text, so "$1" is copied as
  // it stands. A pattern that can match nothing, such as b*, is an error in REPLACE. Matches don't
  // overlap: in "banana" the first "ana" is replaced and the search goes on at "na", giving
  // "b*na".
  const Call calls[] = {
      {"REGEX", {"\"Alice\"", "\"^ali\"", "\"i\""}, "true"},
      {"REGEX", {"\"Alice\"", "\"^ali\""}, "false"},
      {"REGEX", {"\"Alice\"@en", "\"ice$\""}, "true"},
      {"REGEX", {"\"a\nb\"", "\"a.b\""}, "false"},
      {"REGEX", {"\"a\nb\"", "\"a.b\"", "\"s\""}, "true"},
      {"REGEX", {"\"x\nab\"", "\"^ab\"", "\"m\""}, "true"},
      {"REGEX", {"\"abc\"", "\"a b c\"", "\"x\""}, "true"},
      {"REGEX", {"\"a#b\"", "\"a # b\"", "\"x\""}, "true"},  // "#" is no comment
      {"REGEX", {"\"a b\"", "\"a[ ]b\"", "\"x\""}, "true"},  // space kept in a class
      {"REGEX", {"\"ab\n\"", "\"ab$\""}, "false"},           // "$" ends the string
      {"REGEX", {"\"ab\ncd\"", "\"ab$\"", "\"m\""}, "true"},
      {"REGEX", {"\"a.c\"", "\".\"", "\"q\""}, "true"},
      {"REGEX", {"\"abc\"", "\".\\\\.\"", "\"q\""}, "false"},
      {"REGEX", {"\"abc\"", "\"(\""}, "error"},
      {"REGEX", {"\"abc\"", "\"a\"", "\"k\""}, "error"},
      {"REGEX", {"<http://e/a>", "\"a\""}, "error"},
      {"REGEX", {"\"食べ物\"", "\"^.べ.$\""}, "true"},
      {"REPLACE", {"\"abcd\"", "\"b\"", "\"Z\""}, "\"aZcd\""},
      {"REPLACE", {"\"abab\"", "\"B\"", "\"Z\"", "\"i\""}, "\"aZaZ\""},
      {"REPLACE", {"\"abcd\"@en", "\"(b)(c)\"", "\"$2$1\""}, "\"acbd\"@en"},
      {"REPLACE", {"\"abcd\"", "\"b\"", "\"\\$\""}, "\"a$cd\""},
      {"REPLACE", {"\"abcd\"", "\"b\"", "\"\\\\$\""}, "error"},
      {"REPLACE", {"\"abcd\"", "\"b\"", "\"\\\\\""}, "\"a\\\\cd\""},
      {"REPLACE", {"\"abcd\"", "\"b\"", "\"$\""}, "error"},
      {"REPLACE", {"\"abcd\"", "\"b*\"", "\"Z\""}, "error"},
      {"REPLACE", {"\"a.b.c\"", "\".\"", "\"$1\"", "\"q\""}, "\"a$1b$1c\""},
      {"REPLACE", {"\"abc\"", "\"b\"", "\"$9\""}, "\"ac\""},
      {"REPLACE", {"\"banana\"", "\"ana\"", "\"*\""}, "\"b*na\""},
      {"REPLACE", {"\"abcd\"", "\"(ab)|(a)\"", "\"[1=$1][2=$2]\""}, "\"[1=ab][2=]cd\""},
      {"REPLACE", {"\"Bob\"", "\"[^a-z0-9]\"", "\"-\""}, "\"-ob\""},
  };
  check(calls);
}

TEST_F(Functions, DatesAndTimes) {
  // The parts are read from the time as written, without conversion to UTC: 14:45 at -05:00 has
  // HOURS 14, not 19. SECONDS is a decimal even for a whole number, so 02 gives 2.0. Without a
  // zone TIMEZONE is an error, while TZ still returns a string. The datatype alone is not enough:
  // 30 February is an error for YEAR although the year itself can be read.
  const Call calls[] = {
      {"YEAR", {"\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime"}, "\"2011\"^^xsd:integer"},
      {"MONTH", {"\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime"}, "\"1\"^^xsd:integer"},
      {"DAY", {"\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime"}, "\"10\"^^xsd:integer"},
      {"HOURS", {"\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime"}, "\"14\"^^xsd:integer"},
      {"MINUTES", {"\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime"}, "\"45\"^^xsd:integer"},
      {"SECONDS", {"\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime"}, "\"13.815\"^^xsd:decimal"},
      {"SECONDS", {"\"2011-01-10T14:45:02Z\"^^xsd:dateTime"}, "\"2.0\"^^xsd:decimal"},
      {"TIMEZONE", {"\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime"}, "\"-PT5H\"^^xsd:dayTimeDuration"},
      {"TIMEZONE", {"\"2011-01-10T14:45:13Z\"^^xsd:dateTime"}, "\"PT0S\"^^xsd:dayTimeDuration"},
      {"TIMEZONE", {"\"2011-01-10T14:45:13+05:30\"^^xsd:dateTime"}, "\"PT5H30M\"^^xsd:dayTimeDuration"},
      {"TIMEZONE", {"\"2011-01-10T14:45:13\"^^xsd:dateTime"}, "error"},
      {"TZ", {"\"2011-01-10T14:45:13.815-05:00\"^^xsd:dateTime"}, "\"-05:00\""},
      {"TZ", {"\"2011-01-10T14:45:13.815Z\"^^xsd:dateTime"}, "\"Z\""},
      {"TZ", {"\"2011-01-10T14:45:13.815\"^^xsd:dateTime"}, "\"\""},
      {"YEAR", {"\"2011-02-30T00:00:00Z\"^^xsd:dateTime"}, "error"},
      {"YEAR", {"\"2011-01-10\""}, "error"},
      {"YEAR", {"\"-0044-03-15T12:00:00\"^^xsd:dateTime"}, "\"-44\"^^xsd:integer"},
  };
  check(calls);
  // A fixed time makes NOW() predictable. It is set after the table, whose rows don't use it, and
  // its text must come back unchanged, the zero milliseconds included.
  cx.set_now("2026-12-14T10:00:00.000Z");
  EXPECT_EQ(show(cx, call_builtin(cx, Builtin::Now, {})), "\"2026-12-14T10:00:00.000Z\"^^xsd:dateTime");
  // NOW() from the clock is a valid dateTime, the same on every call.
  TermDictionary d2(base);
  // A second context with its own overlay, because the time of cx is now fixed; set_now() is not
  // called on this one.
  EvalContext fresh(d2);
  Value n1 = call_builtin(fresh, Builtin::Now, {});
  EXPECT_TRUE(date_time_value(fresh.terms(), n1.id).has_value()) << fresh.now();
  // Both calls go to the same context, so a second reading of the clock between them would show as
  // a difference.
  EXPECT_EQ(call_builtin(fresh, Builtin::Now, {}), n1);
}

TEST_F(Functions, HashesAndIdentifiers) {
  // The digests are printed as lower-case hexadecimal. Only plain strings are hashed: a language
  // tag or a number makes the call an error, it is not dropped or converted to text.
  const Call calls[] = {
      {"MD5", {"\"abc\""}, "\"900150983cd24fb0d6963f7d28e17f72\""},
      {"SHA1", {"\"abc\""}, "\"a9993e364706816aba3e25717850c26c9cd0d89d\""},
      {"SHA256", {"\"abc\""}, "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\""},
      {"SHA384",
       {"\"abc\""},
       "\"cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7\""},
      {"SHA512",
       {"\"abc\""},
       "\"ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f\""},
      {"MD5", {"\"abc\"@en"}, "error"},
      {"MD5", {"1"}, "error"},
  };
  check(calls);
  Value u1 = call_builtin(cx, Builtin::Uuid, {});
  Value u2 = call_builtin(cx, Builtin::Uuid, {});
  // Checked first because the id of the value is used below to read its text.
  ASSERT_FALSE(u1.is_error());
  EXPECT_NE(u1, u2);
  std::string_view iri = cx.terms().lexical(u1.id);
  // 45 is the 9 characters of "urn:uuid:" plus the 36 of the UUID. It is an ASSERT because a
  // character is read at a fixed index below.
  ASSERT_EQ(iri.size(), 45u);
  EXPECT_TRUE(iri.starts_with("urn:uuid:"));
  // Within the UUID the version digit follows 8 digits, a hyphen, 4 digits and a hyphen, which
  // puts it at offset 14, so at index 23 of the whole IRI.
  EXPECT_EQ(iri[9 + 14], '4');  // version 4
  Value s = call_builtin(cx, Builtin::StrUuid, {});
  // STRUUID returns a plain string and not an IRI, so its text is the 36 characters without the
  // prefix.
  EXPECT_EQ(cx.terms().kind(s.id), TermKind::SimpleLiteral);
  EXPECT_EQ(cx.terms().lexical(s.id).size(), 36u);

  // BNODE(): fresh each time; BNODE("x"): one node per label and solution.
  Value b1 = call_builtin(cx, Builtin::Bnode, {});
  Value b2 = call_builtin(cx, Builtin::Bnode, {});
  EXPECT_NE(b1, b2);
  Value x = make_string(cx, "x");
  Value y = make_string(cx, "y");
  // std::span(&x, 1) presents the single value as a list of one argument, without a vector.
  Value bx = call_builtin(cx, Builtin::Bnode, std::span(&x, 1));
  EXPECT_EQ(call_builtin(cx, Builtin::Bnode, std::span(&x, 1)), bx);
  EXPECT_NE(call_builtin(cx, Builtin::Bnode, std::span(&y, 1)), bx);
  // Ends the scope of the labels: from here "x" must get a new node. The checks that need the same
  // solution have to stay above this call.
  cx.next_solution();
  EXPECT_NE(call_builtin(cx, Builtin::Bnode, std::span(&x, 1)), bx);
  EXPECT_EQ(cx.terms().kind(bx.id), TermKind::Blank);
}

TEST_F(Functions, Casts) {
  // The source type decides how a value is converted. The string "1.5" is no integer and fails,
  // but the decimal -2.5 is cut towards zero to -2. The long decimal lies just above the midpoint
  // between 1 and the next float. Rounded to a double first it would become exactly that midpoint,
  // and the tie would then go down to 1; one rounding gives 1.0000001. 16777217 is 2^24 + 1, a
  // true tie, and goes to the even 16777216.
  const Call calls[] = {
      {"xsd:string", {"<http://e/z>"}, "\"http://e/z\""},
      {"xsd:string", {"\"0\"^^xsd:boolean"}, "\"false\""},
      {"xsd:string", {"\"1.0\"^^xsd:decimal"}, "\"1\""},
      {"xsd:string", {"\"0E1\"^^xsd:double"}, "\"0\""},
      {"xsd:string", {"\"1.25\"^^xsd:float"}, "\"1.25\""},
      {"xsd:string", {"\"1e7\"^^xsd:double"}, "\"1.0E7\""},
      {"xsd:string", {"_:b"}, "error"},
      {"xsd:boolean", {"\"0\""}, "false"},
      {"xsd:boolean", {"\"true\""}, "true"},
      {"xsd:boolean", {"\"1.5\""}, "error"},
      {"xsd:boolean", {"-1"}, "true"},
      {"xsd:boolean", {"0E1"}, "false"},
      {"xsd:boolean", {"\"NaN\"^^xsd:double"}, "false"},
      {"xsd:integer", {"\"13\""}, "\"13\"^^xsd:integer"},
      {"xsd:integer", {"\"1.5\""}, "error"},
      {"xsd:integer", {"\"-7.875\"^^xsd:float"}, "\"-7\"^^xsd:integer"},
      {"xsd:integer", {"-2.5"}, "\"-2\"^^xsd:integer"},
      {"xsd:integer", {"true"}, "\"1\"^^xsd:integer"},
      {"xsd:integer", {"\"INF\"^^xsd:double"}, "error"},
      {"xsd:integer", {"\"2002-10-10T17:00:00Z\""}, "error"},
      {"xsd:integer", {"<http://e/a>"}, "error"},
      {"xsd:integer", {"\"abc\"^^xsd:integer"}, "error"},
      {"xsd:decimal", {"\"+33.3300\""}, "\"33.33\"^^xsd:decimal"},
      {"xsd:decimal", {"\"1\""}, "\"1.0\"^^xsd:decimal"},
      {"xsd:decimal", {"\"1E0\""}, "error"},
      {"xsd:decimal", {"\"1.25\"^^xsd:float"}, "\"1.25\"^^xsd:decimal"},
      {"xsd:decimal", {"false"}, "\"0.0\"^^xsd:decimal"},
      {"xsd:double", {"\"-10.2E3\""}, "\"-1.02E4\"^^xsd:double"},
      {"xsd:double", {"\"+33.3300\""}, "\"3.333E1\"^^xsd:double"},
      {"xsd:double", {"\"string\""}, "error"},
      {"xsd:double", {"1"}, "\"1.0E0\"^^xsd:double"},
      {"xsd:double", {"true"}, "\"1.0E0\"^^xsd:double"},
      {"xsd:float", {"\"1.5\""}, "\"1.5E0\"^^xsd:float"},
      {"xsd:float", {"\"0.1\"^^xsd:double"}, "\"1.0E-1\"^^xsd:float"},
      // To float in one rounding from the exact value, never through a double.
      {"xsd:float", {"1.00000005960464477539062500000001"}, "\"1.0000001E0\"^^xsd:float"},
      {"xsd:float", {"\"1.00000005960464477539062500000001\""}, "\"1.0000001E0\"^^xsd:float"},
      {"xsd:float", {"16777217"}, "\"1.6777216E7\"^^xsd:float"},
      {"xsd:dateTime", {"\"2002-10-10T17:00:00Z\""}, "\"2002-10-10T17:00:00Z\"^^xsd:dateTime"},
      {"xsd:dateTime", {"\"2002-10-10\""}, "error"},
      {"xsd:dateTime", {"1"}, "error"},
      {"xsd:string", {"\"chat\"@fr"}, "error"},
  };
  check(calls);
}

TEST(FunctionTable, LooksUpKeywordsAndCasts) {
  // ASSERT, because the lookups that follow dereference their results directly.
  ASSERT_NE(find_builtin("strlen"), nullptr);
  EXPECT_EQ(find_builtin("StrLen")->id, Builtin::StrLen);
  EXPECT_EQ(find_builtin("isURI")->id, Builtin::IsUri);
  EXPECT_EQ(find_builtin("ENCODE_FOR_URI")->id, Builtin::EncodeForUri);
  // The evaluator's own (BOUND, COALESCE, IF) have rows too: the parser
  // reads every keyword and arity from this one table.
  ASSERT_NE(find_builtin("coalesce"), nullptr);
  EXPECT_EQ(find_builtin("coalesce")->id, Builtin::Coalesce);
  EXPECT_EQ(find_builtin("COALESCE")->max_args, variadic);
  EXPECT_EQ(find_builtin("Bound")->id, Builtin::Bound);
  EXPECT_EQ(find_builtin("IF")->min_args, 3);
  // The two lookups don't overlap: a cast's IRI is unknown to find_builtin(), so a caller has to
  // choose the lookup by the kind of name it holds, as run() does.
  EXPECT_EQ(find_builtin("http://www.w3.org/2001/XMLSchema#integer"), nullptr);
  ASSERT_NE(find_cast("http://www.w3.org/2001/XMLSchema#integer"), nullptr);
  EXPECT_EQ(find_cast("http://www.w3.org/2001/XMLSchema#dateTime")->id, Builtin::CastDateTime);
  // Being an XSD type is not enough; a type without a row in the table has no cast.
  EXPECT_EQ(find_cast("http://www.w3.org/2001/XMLSchema#date"), nullptr);
  EXPECT_EQ(builtin_info(Builtin::Concat).max_args, variadic);
  EXPECT_EQ(builtin_info(Builtin::Substr).min_args, 2);
  // A row's position must equal the number of its enumerator, so a new builtin has to be inserted
  // at the same place in the enum and in the table.
  for (std::size_t i = 0; i < builtin_table().size(); ++i)
    EXPECT_EQ(static_cast<std::size_t>(builtin_table()[i].id), i);
  // Every row is found by its own name, a keyword in any case, a cast only
  // as a cast.
  for (const BuiltinInfo& b : builtin_table()) {
    SCOPED_TRACE(b.name);
    if (b.name.starts_with("http://")) {
      // Compares addresses, so the lookup must return the table's own row, and two rows under one
      // name would fail for whichever is not found first.
      EXPECT_EQ(find_cast(b.name), &b);
      EXPECT_EQ(find_builtin(b.name), nullptr);
      continue;
    }
    std::string lower(b.name);
    // std::tolower is undefined for negative values other than EOF, and plain char may be signed,
    // hence the detour through unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(find_builtin(b.name), &b);
    EXPECT_EQ(find_builtin(lower), &b);
    EXPECT_EQ(find_cast(b.name), nullptr);
  }
}

TEST_F(Functions, CoalesceAndIf) {
  Value one = term(cx, "1");
  Value two = term(cx, "2");
  Value e = Value::error();
  // The error comes first, so that the full list shows it being skipped and a span of length 1
  // holds nothing but the error.
  const Value list[] = {e, one, two};
  EXPECT_EQ(coalesce(list), one);
  // With no usable value the result is an error, and the same holds for an empty list.
  EXPECT_EQ(coalesce(std::span(list, 1)), e);
  EXPECT_EQ(coalesce({}), e);
  EXPECT_EQ(if_then_else(cx.terms(), term(cx, "true"), one, two), one);
  EXPECT_EQ(if_then_else(cx.terms(), term(cx, "\"\""), one, two), two);
  // An IRI has no effective boolean value, so the result is an error rather than the else branch.
  EXPECT_EQ(if_then_else(cx.terms(), term(cx, "<http://e/a>"), one, two), e);
}

}  // namespace
}  // namespace wren::sparql
