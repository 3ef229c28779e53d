#include "mcp/tool_frame.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "mcp/json_line.h"
#include "mcp/message_loop.h"
#include "mcp/tools.h"

namespace wren::mcp {
namespace {

using json = nlohmann::json;

json args(const std::string& text) { return parse_json_line(text).value(); }

TEST(ToolFrame, ArgumentReadingRules) {
  struct Case {
    std::string args;
    std::optional<std::string> path;
    std::uint64_t limit;  // default 50
    bool flag;
  };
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
  Session session = new_session("/nonexistent");
  const std::pair<std::string, std::string> cases[] = {
      {"get_object", "`mrid` is required"},
      {"sparql", "`query` is required"},
      {"describe_class", "`class` is required"},
  };
  for (const auto& [tool, text] : cases) {
    for (const char* a : {"{}", "[]", "null", "{\"mrid\":42,\"query\":\"  \",\"class\":null}"}) {
      SCOPED_TRACE(tool + " " + a);
      ToolOutcome o = call_tool(session, tool, args(a));
      EXPECT_EQ(o.kind, ToolOutcome::Kind::Err);
      EXPECT_EQ(o.text, text);
    }
  }
  for (const char* name : {"Summary", " summary", "summary ", "", "list"}) {
    EXPECT_EQ(call_tool(session, name, json::object()).kind, ToolOutcome::Kind::UnknownTool) << name;
  }
}

TEST(ToolFrame, TruncateChars) {
  const std::string a160(160, 'a');
  EXPECT_EQ(truncate_chars(a160, 160), a160);
  EXPECT_EQ(truncate_chars(a160 + "b", 160), a160 + "\u2026 (161 characters)");
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
  std::string cut;
  for (int i = 0; i < 160; ++i) cut += "\xC3\xA9";
  EXPECT_EQ(truncate_chars(wide, 160), cut + "\u2026 (200 characters)");
  EXPECT_EQ(truncate_chars("", 0), "");
}

TEST(ToolFrame, MoreNotShown) {
  std::string out = "x\n";
  more_not_shown(out, 5, 5, "; raise `limit`");
  EXPECT_EQ(out, "x\n");
  more_not_shown(out, 5, 6, "; raise `limit`");
  EXPECT_EQ(out, "x\n\u2026 1 more not shown; raise `limit`.\n");
  std::string sets;
  more_not_shown(sets, 100, 250, "; narrow `root`");
  EXPECT_EQ(sets, "\u2026 150 more not shown; narrow `root`.\n");
}

}  // namespace
}  // namespace wren::mcp
