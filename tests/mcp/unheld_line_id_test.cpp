#include "mcp/unheld_line_id.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/json_line.h"

namespace wren::mcp {
namespace {

// What a line shows: its kind (none when it is not one JSON text) and its
// top-level id, written back as a parsed id is.
struct Seen {
  std::optional<MessageKind> kind;
  std::optional<std::string> id;
};

// What the scan shows of `line` fed in pieces cut at `cuts` (rising).
Seen scanned(const std::string& line, const std::vector<std::size_t>& cuts = {}) {
  UnheldLineId scan;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    scan.feed(std::string_view(line).substr(from, cut - from));
    from = cut;
  }
  scan.feed(std::string_view(line).substr(from));
  const UnheldLine found = scan.finish();
  Seen seen{found.kind, std::nullopt};
  if (found.id) {
    auto parsed = parse_json_line(*found.id);
    EXPECT_TRUE(parsed.ok()) << *found.id;
    if (parsed.ok()) seen.id = write_json(parsed.value());
  }
  return seen;
}

// What the same line shows held: its head, as the loop reads it.
Seen held(const std::string& line) {
  auto head = read_message_head(line);
  if (!head.ok()) return {};
  Seen seen{message_kind(head.value()), std::nullopt};
  if (head.value().id) seen.id = write_json(*head.value().id);
  return seen;
}

// `check(pieces)` for `line` fed whole, a byte at a time and cut in two at
// every byte, until a check fails.
template <class Check>
void in_any_pieces(const std::string& line, Check&& check) {
  check(std::vector<std::size_t>{});
  std::vector<std::size_t> every_byte;
  for (std::size_t k = 1; k < line.size(); ++k) every_byte.push_back(k);
  check(every_byte);
  for (std::size_t k = 0; k <= line.size() && !::testing::Test::HasFailure(); ++k) check(std::vector<std::size_t>{k});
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

struct KindCase {
  std::string line;
  std::optional<MessageKind> kind;  // none: not one JSON text
};

// Each shape the loop tells apart, by the members that make it: where they
// stand, repeated, escaped, nested (where they do not count), and lines
// that are not JSON.
std::vector<KindCase> kind_cases() {
  const std::string pad(300, 'p');
  // Inside the top-level object: json_max_depth deep, and one deeper.
  const std::string deep = std::string(json_max_depth - 1, '[') + std::string(json_max_depth - 1, ']');
  const std::string too_deep = std::string(json_max_depth, '[') + std::string(json_max_depth, ']');
  return {
      // A request: an id and a text method, whatever else it holds.
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"q":")" + pad + R"("}})", MessageKind::Request},
      {R"({"method":"ping","params":{"q":")" + pad + R"("},"id":"last"})", MessageKind::Request},
      {R"({"id":null,"method":"x"})", MessageKind::Request},
      {R"({"id":1,"method":"x","result":{}})", MessageKind::Request},
      {R"({"id":1,"method":5,"method":"x"})", MessageKind::Request},
      {R"({"\u006Dethod":"x","\u0069d":1})", MessageKind::Request},
      {R"({"id":1,"method":"\u0078"})", MessageKind::Request},
      {R"({"id":1,"method":"x","a":{"result":1,"error":2}})", MessageKind::Request},
      {R"({"id":1,"method":"x","params":)" + deep + "}", MessageKind::Request},
      // An id and no method: an invalid request. Keys that only look alike
      // do not count, nor members of nested objects.
      {R"({"id":1})", MessageKind::MissingMethod},
      {R"({"id":1,"params":{"method":"x","result":1}})", MessageKind::MissingMethod},
      {R"({"id":1,"methods":"x","metho":"x","Method":"x","method\u0000":"x"})", MessageKind::MissingMethod},
      {R"({"id":1,"results":1,"resul":1,"errors":1,"erro":1,"":1})", MessageKind::MissingMethod},
      {R"({"id":1,"pad":"\"method\":\"x\",\"result\":1"})", MessageKind::MissingMethod},
      // An id and a method that is not a text: an invalid request. The
      // last of repeated methods counts.
      {R"({"id":1,"method":5})", MessageKind::MethodNotText},
      {R"({"id":"x","method":null,"params":{}})", MessageKind::MethodNotText},
      {R"({"id":1,"method":["x"]})", MessageKind::MethodNotText},
      {R"({"id":1,"method":{"a":"x"}})", MessageKind::MethodNotText},
      {R"({"id":1,"method":true})", MessageKind::MethodNotText},
      {R"({"id":1,"method":"x","method":-0.5})", MessageKind::MethodNotText},
      // No id: a notification, whatever else it holds.
      {R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"q":")" + pad + R"("}})",
       MessageKind::Notification},
      {R"({"method":"x","params":{"id":1}})", MessageKind::Notification},
      {R"({"a":{"method":"x","id":1}})", MessageKind::Notification},
      {R"({"method":5})", MessageKind::Notification},
      {R"({"result":1})", MessageKind::Notification},
      {"{}", MessageKind::Notification},
      {R"({"i\u0064d":1})", MessageKind::Notification},
      // An id, a result or an error and no text method: the client's response.
      {R"({"jsonrpc":"2.0","result":{"content":")" + pad + R"("},"id":"r1"})", MessageKind::Response},
      {R"({"error":{"code":1,"message":"x"},"id":"r1"})", MessageKind::Response},
      {R"({"id":"r1","result":null})", MessageKind::Response},
      {R"({"id":1,"method":5,"result":1})", MessageKind::Response},
      {R"({"id":1,"error":1,"method":{}})", MessageKind::Response},
      {R"({"id":1,"method":"x","method":null,"error":1})", MessageKind::Response},
      {R"({"resul\u0074":1,"id":1})", MessageKind::Response},
      // An array: a batch, whatever it holds.
      {R"([{"id":1,"method":"ping"}])", MessageKind::Batch},
      {"[]", MessageKind::Batch},
      {" [1,\"x\",{}] ", MessageKind::Batch},
      // Neither an object nor an array.
      {"42", MessageKind::NotObject},
      {R"("{\"id\":1,\"method\":\"x\"}")", MessageKind::NotObject},
      {"null", MessageKind::NotObject},
      {"true", MessageKind::NotObject},
      // Not one JSON text: its kind cannot be read.
      {R"({"id":1,"method":"ping")", std::nullopt},
      {R"({"id":1,"method":"ping"} x)", std::nullopt},
      {R"({"id":1,"method":"ping"}{})", std::nullopt},
      {R"({"id":1,"method":"x","params":)" + too_deep + "}", std::nullopt},
      {R"({"id":1,"method":"x",})", std::nullopt},
      {R"({"id":1,"method":"x","q":")" + pad + "\xFF\"}", std::nullopt},
      {R"({"id":1,"method":"\uD800"})", std::nullopt},
      {R"({"result":1e400,"id":1})", std::nullopt},
      {"[", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
}

// Lines at the edges of what parse_json_line takes: nesting, the range of a
// double, every cut of a request.
std::vector<std::string> edge_lines() {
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
  EXPECT_EQ(least.size(), 309u);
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
  return lines;
}

// Each case, fed whole, a byte at a time and cut in two at every byte.
TEST(UnheldLineId, FindsTheTopLevelIdOfAWholeJsonObjectInAnyPieces) {
  for (const IdCase& c : id_cases()) {
    SCOPED_TRACE(c.line.substr(0, 120));
    in_any_pieces(c.line, [&](const std::vector<std::size_t>& cuts) { EXPECT_EQ(scanned(c.line, cuts).id, c.id); });
  }
}

TEST(UnheldLineId, TellsEachKindOfMessageInAnyPieces) {
  for (const KindCase& c : kind_cases()) {
    SCOPED_TRACE(c.line.substr(0, 120));
    in_any_pieces(c.line, [&](const std::vector<std::size_t>& cuts) { EXPECT_EQ(scanned(c.line, cuts).kind, c.kind); });
  }
}

// The scan and the parsed head agree on every line of the tables above: the
// same kind, and the same id, but where the bound leaves one too long to
// keep (only a line longer than the bound can have one).
TEST(UnheldLineId, AgreesWithTheParsedHeadOnEveryLine) {
  std::vector<std::string> lines = edge_lines();
  for (const IdCase& c : id_cases()) lines.push_back(c.line);
  for (const KindCase& c : kind_cases()) lines.push_back(c.line);
  std::size_t ids_too_long = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 120));
    const Seen scan = scanned(line);
    const Seen head = held(line);
    EXPECT_EQ(scan.kind, head.kind);
    if (scan.id || !head.id) {
      EXPECT_EQ(scan.id, head.id);
    } else {
      EXPECT_GT(line.size(), max_unheld_id_bytes);
      ++ids_too_long;
    }
  }
  EXPECT_EQ(ids_too_long, 2u);  // the two ids of the table past the bound
}

}  // namespace
}  // namespace wren::mcp
