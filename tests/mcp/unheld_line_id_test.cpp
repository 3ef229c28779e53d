#include "mcp/unheld_line_id.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/json_line.h"

namespace wren::mcp {
namespace {

// The id found in `line` fed in pieces cut at `cuts` (rising), written back
// as a parsed id is; none when none is found.
std::optional<std::string> id_of(const std::string& line, const std::vector<std::size_t>& cuts = {}) {
  UnheldLineId scan;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    scan.feed(std::string_view(line).substr(from, cut - from));
    from = cut;
  }
  scan.feed(std::string_view(line).substr(from));
  const std::optional<std::string_view> id = scan.finish();
  if (!id) return std::nullopt;
  auto parsed = parse_json_line(*id);
  EXPECT_TRUE(parsed.ok()) << *id;
  return parsed.ok() ? std::optional<std::string>(write_json(parsed.value())) : std::nullopt;
}

// What a held line's answer carries: its top-level id, written back; none
// when the line is not a JSON object or has no id.
std::optional<std::string> held_id(const std::string& line) {
  auto parsed = parse_json_line(line);
  if (!parsed.ok() || !parsed.value().is_object() || !parsed.value().contains("id")) return std::nullopt;
  return write_json(parsed.value()["id"]);
}

struct IdCase {
  std::string line;
  std::optional<std::string> id;  // as written back
};

std::vector<IdCase> id_cases() {
  const std::string pad(300, 'p');
  const std::string long_text(max_unheld_id_bytes - 2, 'x');  // with its quotes, exactly the bound
  return {
      // Where the id stands: first, last (as SDKs write it), between.
      {R"({"id":7,"method":"tools/call","params":{"arguments":{"q":")" + pad + R"("}}})", "7"},
      {R"({"method":"tools/call","params":{"arguments":{"q":")" + pad + R"("}},"jsonrpc":"2.0","id":7})", "7"},
      {R"({"method":"ping","id":"mid","params":{"pad":")" + pad + R"("}})", R"("mid")"},
      // Every kind of id, written back as parsed.
      {R"({"id":"abc"})", R"("abc")"},
      {R"({"id":-1.50e3})", "-1500.0"},
      {R"({"id":0})", "0"},
      {R"({"id":18446744073709551615})", "18446744073709551615"},
      {R"({"id":null})", "null"},
      {R"({"id":true})", "true"},
      {R"({"id":false})", "false"},
      {R"({"id":{"b":[1,{"id":2}],"a":"x"}})", R"({"a":"x","b":[1,{"id":2}]})"},
      {R"({"id":[1, "x" ,[]]})", R"([1,"x",[]])"},
      {R"({"id":"a\"b\\\u00e9\ud83d\ude00"})", "\"a\\\"b\\\\\u00e9\U0001F600\""},
      // Space anywhere JSON allows it; a carriage return left at the end.
      {" \t{ \"id\" :\t12 , \"x\" : [ ] } \r", "12"},
      // A key is read with its escapes; only `id` itself counts.
      {R"({"\u0069d":8})", "8"},
      {R"({"i\u0064":8})", "8"},
      {R"({"id\u0000":8})", std::nullopt},
      {R"({"idx":8,"i":9,"":10,"ID":11})", std::nullopt},
      {"{\"\xC3\xAD" "d\":8}", std::nullopt},
      // Ids inside other members are not the message's.
      {R"({"method":"x","params":{"id":5,"requestId":6}})", std::nullopt},
      {R"({"params":{"id":5},"a":[{"id":4}],"id":6})", "6"},
      {R"({"pad":"{\"id\":1,","id":2})", "2"},
      // Strings with escaped quotes and reverse solidi before the id.
      {R"({"pad":"a\"b\\","q":"\\\"","id":9})", "9"},
      // A repeated id keeps its last value, as a parsed line does.
      {R"({"id":1,"id":2})", "2"},
      {R"({"id":1,"method":"x","id":"two"})", R"("two")"},
      {R"({"id":"x","id":")" + long_text + "x\"}", std::nullopt},
      // The bound: an id of exactly max_unheld_id_bytes as written is kept.
      {R"({"id":")" + long_text + R"("})", "\"" + long_text + "\""},
      {R"({"id":")" + long_text + R"(y"})", std::nullopt},
      // Not JSON after where a held start would have ended: no id.
      {R"({"id":1,"x":")" + pad + R"("} x)", std::nullopt},
      {R"({"id":1,"x":")" + pad + R"(",})", std::nullopt},
      {R"({"id":1,"x":")" + pad + R"(")", std::nullopt},
      {R"({"id":1,"x":")" + pad + "\"}}", std::nullopt},
      {R"({"id":1,"x":")" + pad + "\xFF\"}", std::nullopt},
      {R"({"id":1,"x":")" + pad + "\xE2\x82\"}", std::nullopt},
      {R"({"id":1,"x":")" + pad + "\xED\xA0\x80\"}", std::nullopt},
      {R"({"id":1,"x":")" + pad + "\t\"}", std::nullopt},
      {R"({"id":1,"x":")" + pad + R"(\q"})", std::nullopt},
      {R"({"id":1,"x":"\uDC00"})", std::nullopt},
      {R"({"id":1,"x":"\uD800\u0041"})", std::nullopt},
      {R"({"id":1,"x":"\uD800x"})", std::nullopt},
      {R"({"id":1,"x":1e400})", std::nullopt},
      {R"({"id":1,"x":01})", std::nullopt},
      {R"({"id":1,"x":1.})", std::nullopt},
      {R"({"id":1,"x":-})", std::nullopt},
      {R"({"id":1,"x":1e+})", std::nullopt},
      {R"({"id":1,"x":tru})", std::nullopt},
      {R"({"id":1,"x":nulll})", std::nullopt},
      {R"({"id":1,"x":[1,]})", std::nullopt},
      {R"({"id":1,"x":[1 2]})", std::nullopt},
      {R"({"id":1 "x":2})", std::nullopt},
      {R"({"id":1,"x" 2})", std::nullopt},
      {R"({"id":1,2:3})", std::nullopt},
      {R"({"id":1,"x":[}])", std::nullopt},
      {R"({"id":1} {"id":2})", std::nullopt},
      {"{\"id\":1}\f", std::nullopt},
      // Not an object: no id, as a held line's answer has none.
      {R"([{"id":1,"method":"ping"}])", std::nullopt},
      {R"("{\"id\":1}")", std::nullopt},
      {"7", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
}

// Each case, fed whole, a byte at a time and cut in two at every byte.
TEST(UnheldLineId, FindsTheTopLevelIdOfAWholeJsonObjectInAnyPieces) {
  for (const IdCase& c : id_cases()) {
    SCOPED_TRACE(c.line.substr(0, 120));
    EXPECT_EQ(id_of(c.line), c.id);
    // The answer a held line gets carries the same id, but where the bound
    // leaves one too long to keep.
    if (c.line.size() < max_unheld_id_bytes) {
      EXPECT_EQ(held_id(c.line), c.id);
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t k = 1; k < c.line.size(); ++k) every_byte.push_back(k);
    EXPECT_EQ(id_of(c.line, every_byte), c.id);
    for (std::size_t k = 0; k <= c.line.size() && !::testing::Test::HasFailure(); ++k) {
      EXPECT_EQ(id_of(c.line, {k}), c.id) << "cut at " << k;
    }
  }
}

// Lines at the edges of what parse_json_line takes (nesting, the range of a
// double, every cut of a request): an id is found exactly where a held line
// has one.
TEST(UnheldLineId, FindsAnIdExactlyWhereAParsedLineHasOne) {
  std::vector<std::string> lines;
  const auto with_value = [&](const std::string& value) { lines.push_back(R"({"x":)" + value + R"(,"id":1})"); };
  with_value(std::string(126, '[') + std::string(126, ']'));
  with_value(std::string(127, '[') + std::string(127, ']'));
  with_value(std::string(63, '[') + "{\"a\":" + std::string(62, '[') + std::string(62, ']') + "}" +
             std::string(63, ']'));
  // 2^1024 - 2^970: the least magnitude that parses as out of range.
  const std::string least = "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977"
                            "587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845"
                            "817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559"
                            "699508093042880177904174497792";
  ASSERT_EQ(least.size(), 309u);
  std::string below = least;
  below.back() = '1';
  for (const std::string& number :
       {least, below, least + "0", below + "9", "-" + least, "-" + below, "0." + least + "e309", "0." + below + "e309",
        least + ".0e-1", least + "e-1", below + ".99999999999999999999", "0.0000" + least + "e313",
        "0.0000" + below + "e313", std::string("1.7976931348623157e308"), std::string("1.7976931348623158e308"),
        std::string("1.7976931348623159e308"), std::string("17976931348623158e292"),
        std::string("17976931348623159e292"), std::string("1e308"), std::string("10e308"), std::string("0.1e310"),
        std::string("0.01e311"), std::string("1e309"), std::string("-1e309"), std::string("1e-400"),
        std::string("0e999999999999999999999"), std::string("0.000e400"), std::string("-0"),
        std::string("123456789012345678901234567890"), std::string("1E+2"), std::string("1e99999999999999999999"),
        std::string("1e-99999999999999999999")}) {
    with_value(number);
  }
  const std::string request =
      R"({"jsonrpc":"2.0","id":[1,{"x":-2.5e-3}],"method":"tools/call","params":{"name":"s\u00e9",)"
      R"("arguments":{"limit":0,"flag":true,"n":null,"q":"\"\\\/\b\f\n\r\t\ud83d\ude00 é"}}})";
  for (std::size_t n = 0; n <= request.size(); ++n) lines.push_back(request.substr(0, n));
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 120));
    EXPECT_EQ(id_of(line), held_id(line));
  }
}

}  // namespace
}  // namespace wren::mcp
