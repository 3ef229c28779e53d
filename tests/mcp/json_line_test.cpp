/*
 * Checks how one line of JSON is parsed, written back and read for its head. One fault table feeds
 * two tests: the first compares the error texts of parse_json_line, the other demands that
 * read_message_head fail on the same lines with the same texts. Further tests pin the nesting
 * limit, the form write_json gives a value and the members a head keeps. No test changes shared
 * state, so their order does not matter.
 */
#include "mcp/json_line.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace wren::mcp {
namespace {

struct FaultCase {
  std::string line;
  std::string message;
};

const std::vector<FaultCase>& fault_cases() {
  // Columns count bytes from 1, and an early end reports the last byte read: "[1" ends at column
  // 2. A broken UTF-8 sequence is reported at its lead byte, so x C3 28 gives column 2, although a
  // lone x already fails at column 1.
  static const std::vector<FaultCase> cases = {
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"\f{}", "expected value at line 1 column 1"},
      {"\xC2\xA0{}", "expected value at line 1 column 1"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      // Not UTF-8: found before any JSON fault, at the first bad byte.
      {"{\"a\":\"\xFF\"}", "invalid UTF-8 at line 1 column 7"},
      {"x\xC3\x28", "invalid UTF-8 at line 1 column 2"},
      {"[1] \xF0\x9F\x98", "invalid UTF-8 at line 1 column 5"},
  };
  return cases;
}

TEST(JsonLine, FaultDescriptionsAndPositions) {
  for (const auto& c : fault_cases()) {
    SCOPED_TRACE(c.line);
    auto r = parse_json_line(c.line);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(JsonLine, RecursionLimitIs127Levels) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json_line(ok).ok());
  // The 128th opening bracket is itself the fault, hence column 128.
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  auto r = parse_json_line(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "recursion limit exceeded at line 1 column 128");
  // Far deeper input fails the same way, without exhausting the stack.
  EXPECT_FALSE(parse_json_line(std::string(1'000'000, '{')).ok());
}

TEST(JsonLine, ValuesRoundTrip) {
  // Input, then the exact text after parsing and writing. Keys come out sorted.
  // 18446744073709551615 is the largest unsigned 64-bit value and stays exact; one more no longer
  // fits and becomes a double. The pair d83d de00 is joined into one four-byte character, and byte
  // 01 is escaped again while 7f goes out raw.
  const std::pair<std::string, std::string> cases[] = {
      {" {\"b\":1,\"a\":[true,false,null]} ", "{\"a\":[true,false,null],\"b\":1}"},
      {"1.50", "1.5"},
      {"100.0", "100.0"},
      {"-5", "-5"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"\"\\u00e9\\ud83d\\ude00\\/\"", "\"\xC3\xA9\xF0\x9F\x98\x80/\""},
      {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
      {"\"\\u0001\\u007f\\t\"", "\"\\u0001\x7f\\t\""},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    auto r = parse_json_line(in);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(write_json(r.value()), out);
  }
}

TEST(JsonLine, IntegersKeepTheirKind) {
  EXPECT_TRUE(parse_json_line("5").value().is_number_unsigned());
  EXPECT_TRUE(parse_json_line("-5").value().is_number_integer());
  // In nlohmann::json is_number_integer() is also true for unsigned values, so this check is what
  // tells -5 from 5.
  EXPECT_FALSE(parse_json_line("-5").value().is_number_unsigned());
  EXPECT_TRUE(parse_json_line("5.0").value().is_number_float());
  EXPECT_TRUE(parse_json_line("1e2").value().is_number_float());
}

TEST(JsonLine, EveryPrefixOfARequestIsAnswered) {
  const std::string line =
      "{\"jsonrpc\":\"2.0\",\"id\":[1,{\"x\":-2.5e-3}],\"method\":\"tools/call\",\"params\":{\"name\":\"s\\u00e9\","
      "\"arguments\":{\"limit\":0,\"flag\":true,\"n\":null}}}";
  ASSERT_TRUE(parse_json_line(line).ok());
  // Length 0 counts too: an empty line is a fault. This works because the line is an object,
  // closed only by its last byte; a prefix of a bare 12 would be valid JSON.
  for (std::size_t n = 0; n < line.size(); ++n) {
    auto r = parse_json_line(std::string_view(line).substr(0, n));
    EXPECT_FALSE(r.ok()) << n;
    if (!r.ok()) {
      EXPECT_NE(r.error().message.find(" at line 1 column "), std::string::npos);
    }
  }
}

// An absent method and one that is not a string both give nullopt. For the id the two differ:
// absent is nullopt, a JSON null is the text null.
struct HeadCase {
  std::string line;
  bool is_object;
  std::optional<std::string> method;
  std::optional<std::string> id;  // as written back
};

TEST(JsonLine, MessageHeadKeepsTopLevelIdAndMethod) {
  // Only members of the outermost object count, so an id inside params is passed over. The last
  // value wins even when it is of the wrong kind: ping followed by null leaves no method. An array
  // or a bare string is read without error and reports is_object as false.
  const HeadCase cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", true, "ping", "7"},
      {R"({"method":"notifications/cancelled","params":{"requestId":5,"id":9}})", true, "notifications/cancelled",
       std::nullopt},
      {R"({"id":null,"method":5})", true, std::nullopt, "null"},
      {R"({"id":{"b":[1,{"id":2}],"a":"x"},"method":"p\u0069ng"})", true, "ping", R"({"a":"x","b":[1,{"id":2}]})"},
      // A repeated key keeps its last value.
      {R"({"method":"ping","id":1,"method":null,"id":2})", true, std::nullopt, "2"},
      {R"({"method":7,"method":"tools/list"})", true, "tools/list", std::nullopt},
      {R"({"params":{"method":"ping","id":1}})", true, std::nullopt, std::nullopt},
      {R"([{"id":1,"method":"ping"}])", false, std::nullopt, std::nullopt},
      {R"("ping")", false, std::nullopt, std::nullopt},
      {R"( { "id" : 1.50 } )", true, std::nullopt, "1.5"},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.line);
    auto r = read_message_head(c.line);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().is_object, c.is_object);
    EXPECT_EQ(r.value().method, c.method);
    EXPECT_EQ(r.value().id ? std::optional<std::string>(write_json(*r.value().id)) : std::nullopt, c.id);
  }
}

// The head is read by the same checks as the whole message: the same lines
// fail, with the same texts.
TEST(JsonLine, MessageHeadFailsAsTheWholeMessage) {
  std::vector<std::string> lines;
  for (const FaultCase& c : fault_cases()) lines.push_back(c.line);
  // Several of these put the fault after the object or under a key other than id, where a reader
  // that merely skipped ahead would miss it.
  for (const char* line : {"{\"id\":1,\"method\":\"ping\"} x", "{\"id\":[1,}", "{\"a\":{\"b\":\"\\q\"},\"id\":1}",
                           "{\"id\":1e400}", "{\"x\":[1e400]}", "{\"x\":\"\\uD800\"}"}) {
    lines.emplace_back(line);
  }
  // The enclosing object is a level itself: 126 brackets inside it make 127 and pass, 127 make 128
  // and fail.
  lines.push_back("{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}");
  lines.push_back("{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}");
  const std::string request =
      "{\"jsonrpc\":\"2.0\",\"id\":[1,{\"x\":-2.5e-3}],\"method\":\"tools/call\",\"params\":{\"name\":\"s\\u00e9\","
      "\"arguments\":{\"limit\":0,\"flag\":true,\"n\":null}}}";
  // Going up to the full length adds the complete request, so agreement is also checked on a line
  // that parses.
  for (std::size_t n = 0; n <= request.size(); ++n) lines.push_back(request.substr(0, n));
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    auto whole = parse_json_line(line);
    auto head = read_message_head(line);
    ASSERT_EQ(head.ok(), whole.ok());
    if (!whole.ok()) {
      EXPECT_EQ(head.error().message, whole.error().message);
    }
  }
}

}  // namespace
}  // namespace wren::mcp
