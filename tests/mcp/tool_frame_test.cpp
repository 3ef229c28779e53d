/*
 * Tests the parts that tool calls share: reading loosely typed arguments, refusing calls that lack
 * a required one, and cutting answers to a size. Sizes are counted as the bytes a text takes
 * inside a JSON string, so a quote or newline costs two. The cutting tests build on each other:
 * escaped_size gives the measure, truncate_escaped cuts one text, RowCut cuts a listing fed by add
 * and closed by finish, and fit_answer cuts a ready text. Most budgets are tried at the exact size
 * and one byte below.
 */
#include "mcp/tool_frame.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "mcp/json_line.h"
#include "mcp/message_loop.h"
#include "mcp/tools.h"
#include "util/text.h"

namespace wren::mcp {
namespace {

using json = nlohmann::json;

// Goes through the server's own parser so that number kinds survive: 5, 5.0 and 1e2 reach the
// readers as they would from a client.
json args(const std::string& text) { return parse_json_line(text).value(); }

TEST(ToolFrame, ArgumentReadingRules) {
  struct Case {
    std::string args;
    std::optional<std::string> path;
    std::uint64_t limit;  // default 50
    bool flag;
  };
  // Wrong types never raise an error; they read as if the argument were absent. A text is trimmed,
  // U+3000 included, and a blank one counts as none. A limit has to be an unsigned integer: 0 is
  // raised to 1, while -5, 5.0 and 1e2 give the default. 18446744073709551615 is the largest
  // 64-bit value and is kept; one more no longer fits and gives 50. A flag is set by JSON true
  // alone, not by 1 or "true".
  const Case cases[] = {
      {"{}", std::nullopt, 50, false},
      {"[]", std::nullopt, 50, false},
      {"null", std::nullopt, 50, false},
      {"\"path\"", std::nullopt, 50, false},
      {"{\"path\":\"  a/b \\u3000\",\"limit\":0,\"common\":true}", "a/b", 1, true},
      {"{\"path\":\"   \",\"limit\":7,\"common\":\"true\"}", std::nullopt, 7, false},
      {"{\"path\":7,\"limit\":-5,\"common\":1}", std::nullopt, 50, false},
      {"{\"limit\":2.5}", std::nullopt, 50, false},
      {"{\"limit\":5.0}", std::nullopt, 50, false},
      {"{\"limit\":1e2}", std::nullopt, 50, false},
      {"{\"limit\":\"10\"}", std::nullopt, 50, false},
      {"{\"limit\":true}", std::nullopt, 50, false},
      {"{\"limit\":18446744073709551615}", std::nullopt, 18446744073709551615ULL, false},
      {"{\"limit\":18446744073709551616}", std::nullopt, 50, false},
      {"{\"common\":false}", std::nullopt, 50, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const json a = args(c.args);
    EXPECT_EQ(text_arg(a, "path"), c.path);
    EXPECT_EQ(limit_arg(a, 50), c.limit);
    EXPECT_EQ(flag_arg(a, "common"), c.flag);
  }
}

TEST(ToolFrame, RequiredArgumentsComeFirst) {
  // The directory is a path that should not exist, so the expected texts appear only if the
  // required argument is checked before the model set is opened.
  Session session = new_session("/nonexistent");
  const std::pair<std::string, std::string> cases[] = {
      {"get_object", "`mrid` is required"},
      {"sparql", "`query` is required"},
      {"describe_class", "`class` is required"},
  };
  for (const auto& [tool, text] : cases) {
    // The last entry gives every tool its argument in an unusable form: a number, a blank text and
    // a null. Each must read as missing.
    for (const char* a : {"{}", "[]", "null", "{\"mrid\":42,\"query\":\"  \",\"class\":null}"}) {
      SCOPED_TRACE(tool + " " + a);
      ToolOutcome o = call_tool(session, tool, args(a));
      EXPECT_EQ(o.kind, ToolOutcome::Kind::Err);
      EXPECT_EQ(o.text, text);
    }
  }
  // An unknown name gets its own outcome kind, so the caller can tell it from a tool that ran and
  // failed. Names are neither trimmed nor matched without case.
  for (const char* name : {"Summary", " summary", "summary ", "", "list"}) {
    EXPECT_EQ(call_tool(session, name, json::object()).kind, ToolOutcome::Kind::UnknownTool) << name;
  }
}

TEST(ToolFrame, TruncateChars) {
  const std::string a160(160, 'a');
  EXPECT_EQ(truncate_chars(a160, 160), a160);
  // The note gives the full length, 161, not the number of characters dropped, and comes on top of
  // the 160 kept.
  EXPECT_EQ(truncate_chars(a160 + "b", 160), a160 + "\u2026 (161 characters)");
  std::string wide;
  // Each character here is two bytes, so a cut counted in bytes would stop after 80 of them
  // instead of 160.
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
  std::string cut;
  for (int i = 0; i < 160; ++i) cut += "\xC3\xA9";
  EXPECT_EQ(truncate_chars(wide, 160), cut + "\u2026 (200 characters)");
  EXPECT_EQ(truncate_chars("", 0), "");
}

TEST(ToolFrame, MoreNotShown) {
  std::string out = "x\n";
  // Shown equals total, so the text must stay untouched; with 5 of 6 the line counts the
  // difference, 1, and puts the hint before the full stop.
  more_not_shown(out, 5, 5, "; raise `limit`");
  EXPECT_EQ(out, "x\n");
  more_not_shown(out, 5, 6, "; raise `limit`");
  EXPECT_EQ(out, "x\n\u2026 1 more not shown; raise `limit`.\n");
  std::string sets;
  more_not_shown(sets, 100, 250, "; narrow `root`");
  EXPECT_EQ(sets, "\u2026 150 more not shown; narrow `root`.\n");
}


// The size of a text inside a JSON string, measured by the writer itself.
std::uint64_t written_size(const std::string& text) { return write_json(json(text)).size() - 2; }

TEST(ToolFrame, EscapedSizeIsWhatTheWriterWrites) {
  // The sizes are worked out by hand: a slash and 0x7f stay one byte, the five short escapes take
  // two each, and three other control characters take six each, giving 18. The explicit length 3
  // keeps the leading zero byte in the string.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"", 0},
      {"plain / text\x7f", 13},
      {"\"\\", 4},
      {"\b\t\n\f\r", 10},
      {std::string("\x00\x01\x1f", 3), 18},
      {"\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80", 9},  // é, —, an emoji: their UTF-8 bytes
      {"a\xFF" "b", 5},                                // a stray byte is sent as U+FFFD
      {"\xC3", 3},                                     // so is a character cut short
  };
  for (const auto& [text, size] : cases) {
    // The trace uses the repaired text because dump throws on invalid UTF-8.
    SCOPED_TRACE(json(util::to_utf8_lossy(text)).dump());
    EXPECT_EQ(escaped_size(text), size);
    EXPECT_EQ(escaped_size(text), written_size(util::to_utf8_lossy(text)));
  }
}

TEST(ToolFrame, TruncateEscapedKeepsWithinTheBudget) {
  const std::string quotes(40, '"');  // 80 bytes escaped
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "\xE2\x80\x94";  // 120 bytes
  // The ending "… (40 characters)" takes 19 bytes, and whole characters fill what is left. For the
  // dashes at budget 119 that leaves 100 bytes, so 33 of them at three bytes each; at 22 one fits,
  // at 21 none. At 0 the ending is still written, although it passes the budget.
  const struct {
    std::string text;
    std::uint64_t budget;
    std::string want;
  } cases[] = {
      {quotes, 80, quotes},
      {quotes, 79, std::string(30, '"') + "\u2026 (40 characters)"},  // 60 + 19 bytes
      {wide, 120, wide},
      {wide, 119, wide.substr(0, 3 * 33) + "\u2026 (40 characters)"},
      {wide, 22, "\xE2\x80\x94\u2026 (40 characters)"},
      {wide, 21, "\u2026 (40 characters)"},
      {wide, 0, "\u2026 (40 characters)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    EXPECT_EQ(truncate_escaped(c.text, c.budget), c.want);
  }
}

// A listing cut at the budget: the head, the whole rows that fit, then what
// finish writes, all within the budget; the closing line counts every row
// left out.
TEST(ToolFrame, RowCutAtTheBudget) {
  const std::string head = "3 rows:\n";
  const std::string a = std::string(200, 'a') + "\n";
  const std::string b = std::string(200, 'b') + "\n";
  const std::string c = std::string(200, 'c') + "\n";
  // 195 bytes, 242 once escaped: quotes, a tab, a control character.
  const std::string q = std::string(40, '"') + "\t" + std::string(1, '\x01') + std::string(152, 'q') + "\n";
  // Two bytes a character.
  std::string e;
  for (int i = 0; i < 100; ++i) e += "\xC3\xA9";
  e += "\n";
  // The size named in the sentence comes from the second AnswerBudget value, 4096, while the
  // cutting follows the first; the cases below can therefore use tiny budgets and share one text.
  const std::string over = "; the answer would pass the response budget of 4 KiB: narrow the call";
  const std::string limit_hint = "; raise `limit`";
  auto closing = [](int n, const std::string& hint) {
    return "\u2026 " + std::to_string(n) + " more not shown" + hint + ".\n";
  };
  const std::string tail = "(3 row(s))\n";
  // Rows shorter than a closing line: several wait until `finish` knows
  // whether one is needed.
  std::vector<std::string> s;
  for (char ch = '1'; ch <= '5'; ++ch) s.push_back(std::string(30, ch) + "\n");
  const std::string all_s = s[0] + s[1] + s[2] + s[3] + s[4];
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::uint64_t limit;
    std::string tail;
    std::uint64_t budget;
    std::string want;
    std::uint64_t shown;
  };
  // When limit and budget both cut, the budget's hint wins and the count includes the rows the
  // limit dropped. With limit 2 and one byte too few for two rows and the limit's line, one row
  // stays and the line says 2 more.
  const Case cases[] = {
      {"every row, exactly at the budget", {a, b, c}, 10, "", written_size(head + a + b + c), head + a + b + c, 3},
      {"one byte short: the last row makes room for the closing line",
       {a, b, c}, 10, "", written_size(head + a + b + c) - 1, head + a + b + closing(1, over), 2},
      {"the closing line exactly at the budget",
       {a, b, c}, 10, "", written_size(head + a + closing(2, over)), head + a + closing(2, over), 1},
      {"one byte short of that", {a, b, c}, 10, "", written_size(head + a + closing(2, over)) - 1,
       head + closing(3, over), 0},
      {"the limit cuts first", {a, b, c}, 2, "", 100000, head + a + b + closing(1, limit_hint), 2},
      {"the limit's closing line exactly at the budget",
       {a, b, c}, 2, "", written_size(head + a + b + closing(1, limit_hint)), head + a + b + closing(1, limit_hint), 2},
      {"limit and budget: every row left out is counted",
       {a, b, c}, 2, "", written_size(head + a + b + closing(1, limit_hint)) - 1, head + a + closing(2, over), 1},
      {"escapes counted, exactly at the budget", {q, q}, 10, "", written_size(head + q + q), head + q + q, 2},
      {"escapes counted, one byte short", {q, q}, 10, "", written_size(head + q + q) - 1, head + q + closing(1, over),
       1},
      {"two-byte characters at the edge", {e, e}, 10, "", written_size(head + e + e), head + e + e, 2},
      {"two-byte characters, one byte short", {e, e}, 10, "", written_size(head + e + e) - 1,
       head + e + closing(1, over), 1},
      {"a tail, exactly at the budget", {a, b, c}, 10, tail, written_size(head + a + b + c + tail),
       head + a + b + c + tail, 3},
      {"a tail before the closing line", {a, b, c}, 10, tail, written_size(head + a + b + c + tail) - 1,
       head + a + b + tail + closing(1, over), 2},
      {"short rows, exactly at the budget", s, 10, "", written_size(head + all_s), head + all_s, 5},
      {"short rows, one byte short", s, 10, "", written_size(head + all_s) - 1, head + s[0] + s[1] + closing(3, over),
       2},
      {"no room even for the head", {a}, 10, "", 3, head + closing(1, over), 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string out = head;
    // The size of the tail is given up front so that room can be kept for it; its text is handed
    // over only at finish.
    RowCut rows(out, AnswerBudget{k.budget, 4096}, k.limit, limit_hint, escaped_size(tail));
    for (const std::string& row : k.rows) rows.add(row);
    EXPECT_EQ(rows.finish(k.rows.size(), k.tail), k.shown);
    EXPECT_EQ(out, k.want);
    // With a budget below the head's size, the head and closing line are written all the same, so
    // the bound holds only from that size up.
    if (k.budget >= written_size(head)) {
      EXPECT_LE(written_size(out), k.budget);
    }
  }
}

// A value longer than the budget: the first row is cut in truncate_chars'
// form, room left for a closing line; later rows stay whole or go.
TEST(ToolFrame, RowCutCutsAFirstRowTooLongAlone) {
  for (const std::uint64_t total : {1u, 3u}) {
    SCOPED_TRACE(total);
    std::string out = "H\n";
    RowCut rows(out, AnswerBudget{300, 4096}, 10, "; raise `limit`");
    rows.add(std::string(1000, '"') + "\n");
    // With a total of 3 only two rows are added; the third is known to finish by the total alone
    // and must turn up as "1 more not shown".
    if (total == 3) rows.add("short\n");
    // A first row that was cut still counts as shown.
    EXPECT_EQ(rows.finish(total), total == 1 ? 1u : 2u);
    EXPECT_EQ(out.rfind("H\n\"\"\"", 0), 0u) << out;
    // The count is 1000, not 1001: the row's newline is not part of the value, and it is put back
    // after the ending.
    EXPECT_NE(out.find("\"\u2026 (1000 characters)\n"), std::string::npos) << out;
    if (total == 3) {
      EXPECT_TRUE(out.ends_with("short\n\u2026 1 more not shown; the answer would pass the response budget of 4 KiB: "
                                "narrow the call.\n"))
          << out;
    }
    EXPECT_LE(written_size(out), 300u);
  }
}

// Texts without rows of their own are cut after a whole line, or in
// truncate_chars' form when their first line is too long alone.
TEST(ToolFrame, FitAnswerCutsAtALine) {
  const std::string line = std::string(100, 'x') + "\n";  // 102 escaped bytes
  const std::string over = "; the answer would pass the response budget of 4 MiB: narrow the call";
  // The last piece has no newline but counts as a line. Two lines and the closing line take 204 +
  // 92 = 296 bytes; at 295 the second line goes too and the count rises to 2.
  const std::string three = line + line + std::string(300, 'z');
  const std::string two_and_closing = line + line + "\u2026 1 more not shown" + over + ".\n";
  const struct {
    std::string text;
    std::uint64_t budget;
    std::string want;
  } cases[] = {
      {three, written_size(three), three},
      {three, written_size(three) - 1, line + line + "\u2026 1 more not shown" + over + ".\n"},
      {three, written_size(two_and_closing), two_and_closing},
      {three, written_size(two_and_closing) - 1, line + "\u2026 2 more not shown" + over + ".\n"},
      // 200 bytes less the 111 kept for a closing line: 69 of them for the
      // characters kept, 20 for the ending.
      {"no object `" + std::string(500, 'y') + "`", 200,
       "no object `" + std::string(58, 'y') + "\u2026 (512 characters)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    EXPECT_EQ(fit_answer(c.text, AnswerBudget{c.budget, default_response_budget}), c.want);
  }
}

}  // namespace
}  // namespace wren::mcp
