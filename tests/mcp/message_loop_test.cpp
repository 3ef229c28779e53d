#include "mcp/message_loop.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "mcp/json_line.h"

namespace wren::mcp {
namespace {

struct LineCase {
  std::string line;
  std::string response;  // empty: no answer
};

TEST(MessageLoop, ExactResponses) {
  const LineCase cases[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}", "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}", ""},
      {"{\"id\":null,\"method\":\"ping\"}", "{\"id\":null,\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {"{\"jsonrpc\":\"1.0\",\"id\":\"a\",\"method\":\"ping\"}", "{\"id\":\"a\",\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {"", ""},
      {" \t ", ""},
      {"\f\f", ""},
      {"\xE3\x80\x80", ""},
      {"\f{\"id\":1,\"method\":\"ping\"}",
       "{\"error\":{\"code\":-32700,\"message\":\"parse error: expected value at line 1 column 1\"},\"id\":null,"
       "\"jsonrpc\":\"2.0\"}"},
      {"\xC2\xA0{\"id\":1,\"method\":\"ping\"}",
       "{\"error\":{\"code\":-32700,\"message\":\"parse error: expected value at line 1 column 1\"},\"id\":null,"
       "\"jsonrpc\":\"2.0\"}"},
      {"[{\"id\":1,\"method\":\"ping\"}]", ""},
      {"{\"id\":1,\"result\":{}}", ""},
      {"42", ""},
      {"{\"id\":1,\"method\":5}", ""},
      {"{\"id\":1.50,\"method\":\"ping\"}", "{\"id\":1.5,\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {"{\"id\":{\"b\":1,\"a\":[2]},\"method\":\"ping\"}",
       "{\"id\":{\"a\":[2],\"b\":1},\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {"{\"id\":100.0,\"method\":\"ping\"}", "{\"id\":100.0,\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {"{\"id\":3,\"method\":\"notifications/initialized\"}",
       "{\"error\":{\"code\":-32601,\"message\":\"method not found: notifications/initialized\"},\"id\":3,"
       "\"jsonrpc\":\"2.0\"}"},
      {"{\"method\":\"notifications/initialized\"}", ""},
      {"{\"id\":1,\"method\":\"Ping\"}",
       "{\"error\":{\"code\":-32601,\"message\":\"method not found: Ping\"},\"id\":1,\"jsonrpc\":\"2.0\"}"},
      {"{\"id\":1,\"method\":\"tools/call\"}",
       "{\"error\":{\"code\":-32602,\"message\":\"tools/call needs a tool name\"},\"id\":1,\"jsonrpc\":\"2.0\"}"},
      {"{\"id\":1,\"method\":\"tools/call\",\"params\":null}",
       "{\"error\":{\"code\":-32602,\"message\":\"tools/call needs a tool name\"},\"id\":1,\"jsonrpc\":\"2.0\"}"},
      {"{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":7}}",
       "{\"error\":{\"code\":-32602,\"message\":\"tools/call needs a tool name\"},\"id\":1,\"jsonrpc\":\"2.0\"}"},
      {"{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"Summary\"}}",
       "{\"error\":{\"code\":-32602,\"message\":\"unknown tool: Summary\"},\"id\":2,\"jsonrpc\":\"2.0\"}"},
      {"{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"get_object\",\"arguments\":[1]}}",
       "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"`mrid` is required\",\"type\":\"text\"}],"
       "\"isError\":true}}"},
      {"{\"id\":4,\"method\":\"prompts/list\"}", "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":{\"prompts\":[]}}"},
      {"{\"id\":5,\"method\":\"resources/list\"}", "{\"id\":5,\"jsonrpc\":\"2.0\",\"result\":{\"resources\":[]}}"},
      {"[[[[", "{\"error\":{\"code\":-32700,\"message\":\"parse error: EOF while parsing a list at line 1 column 4\"},"
               "\"id\":null,\"jsonrpc\":\"2.0\"}"},
  };
  Session session = new_session("/nonexistent-workspace");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto r = handle_line(session, c.line);
    if (c.response.empty()) {
      EXPECT_FALSE(r.has_value()) << *r;
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, c.response);
    }
  }
}

TEST(MessageLoop, RecursionLimit) {
  Session session = new_session(".");
  auto deep = handle_line(session, std::string(128, '[') + std::string(128, ']'));
  ASSERT_TRUE(deep);
  EXPECT_EQ(*deep,
            "{\"error\":{\"code\":-32700,\"message\":\"parse error: recursion limit exceeded at line 1 column 128\"},"
            "\"id\":null,\"jsonrpc\":\"2.0\"}");
  EXPECT_FALSE(handle_line(session, std::string(127, '[') + std::string(127, ']')));
}

TEST(MessageLoop, InitializeNegotiatesTheVersion) {
  Session session = new_session(".");
  const std::pair<std::string, std::string> cases[] = {
      {"{\"protocolVersion\":\"2024-11-05\"}", "2024-11-05"},
      {"{\"protocolVersion\":\"2025-03-26\"}", "2025-03-26"},
      {"{\"protocolVersion\":\"2030-01-01\"}", "2025-06-18"},
      {"{\"protocolVersion\":20241105}", "2025-06-18"},
      {"null", "2025-06-18"},
      {"[\"2024-11-05\"]", "2025-06-18"},
  };
  for (const auto& [params, version] : cases) {
    SCOPED_TRACE(params);
    auto r = handle_line(session, "{\"id\":1,\"method\":\"initialize\",\"params\":" + params + "}");
    ASSERT_TRUE(r);
    auto v = parse_json_line(*r).value();
    EXPECT_EQ(v["result"]["protocolVersion"], version);
  }
  auto r = handle_line(session, "{\"id\":1,\"method\":\"initialize\"}");
  ASSERT_TRUE(r);
  const std::string expected_prefix =
      "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"capabilities\":{\"tools\":{\"listChanged\":false}},"
      "\"instructions\":\"Tools over ENTSO-E CGMES";
  EXPECT_EQ(r->substr(0, expected_prefix.size()), expected_prefix);
  EXPECT_NE(r->find(",\"protocolVersion\":\"2025-06-18\",\"serverInfo\":{\"name\":\"wrenserve\",\"version\":\"0.5.1\"}}}"),
            std::string::npos);
  auto v = parse_json_line(*r).value();
  const std::string instructions = v["result"]["instructions"];
  EXPECT_EQ(instructions.size(), 826u);
  EXPECT_EQ(instructions.back(), '.');
}

TEST(MessageLoop, ToolsListIgnoresPaging) {
  Session session = new_session(".");
  auto r = handle_line(session, "{\"id\":1,\"method\":\"tools/list\",\"params\":{\"cursor\":\"abc\"}}");
  ASSERT_TRUE(r);
  auto v = parse_json_line(*r).value();
  EXPECT_EQ(v["result"].size(), 1u);
  EXPECT_EQ(v["result"]["tools"].size(), 7u);
  // Non-ASCII text goes out as UTF-8, not as escapes.
  EXPECT_NE(r->find("TP, \xE2\x80\xA6)"), std::string::npos);
}

TEST(MessageLoop, StreamEndsAtInvalidUtf8AndSkipsBlankLines) {
  Session session = new_session(".");
  std::istringstream in(
      "{\"id\":1,\"method\":\"ping\"}\r\n"
      "\n"
      "   \n"
      "{\"id\":2,\"method\":\"ping\"}\n"
      "\xFF\n"
      "{\"id\":3,\"method\":\"ping\"}\n");
  std::ostringstream out;
  std::ostringstream errors;
  EXPECT_EQ(run_message_loop(session, in, out, errors), 0);
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(out.str(),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
            "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST(MessageLoop, LastLineNeedsNoLineFeed) {
  Session session = new_session(".");
  std::istringstream in("{\"id\":9,\"method\":\"ping\"}");
  std::ostringstream out;
  std::ostringstream errors;
  EXPECT_EQ(run_message_loop(session, in, out, errors), 0);
  EXPECT_EQ(errors.str(), "");
  EXPECT_EQ(out.str(), "{\"id\":9,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}


TEST(MessageLoop, CancellationNotifications) {
  struct Case {
    std::string line;
    std::optional<nlohmann::json> id;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5,"reason":"timeout"}})", 5},
      {R"({"method":"notifications/cancelled","params":{"requestId":"abc"}})", "abc"},
      // A request (it has an id) is not a notification.
      {R"({"id":1,"method":"notifications/cancelled","params":{"requestId":5}})", std::nullopt},
      {R"({"method":"notifications/cancelled","params":{}})", std::nullopt},
      {R"({"method":"notifications/cancelled","params":{"requestId":[5]}})", std::nullopt},
      {R"({"method":"notifications/cancelled"})", std::nullopt},
      {R"({"method":"notifications/progress","params":{"requestId":5}})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(cancelled_request_id(parse_json_line(c.line).value()), c.id);
  }
}

TEST(MessageLoop, StoppedToolCallGetsNoAnswer) {
  Session session = new_session(".");
  util::StopFlag stop{true};
  session.stop = &stop;
  EXPECT_EQ(handle_line(session, R"({"id":1,"method":"tools/call","params":{"name":"list_model_sets"}})"), std::nullopt);
  // Other methods are answered: they finish at once.
  EXPECT_EQ(handle_line(session, R"({"id":2,"method":"ping"})"), "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}");
}

}  // namespace
}  // namespace wren::mcp
