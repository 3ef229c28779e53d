/*
 * Drives the message loop at two levels: handle_line turns one line into an answer or nothing, and
 * run_message_loop reads lines from one stream and writes the answers to another. The first tests
 * pin exact answer texts; later ones feed whole conversations through string streams and check
 * order, cancellation, the work tied to initialize and a failing output. A reading thread answers
 * pings itself while other answers keep the order of their requests, so checks on mixed output do
 * not assume where a ping lands. Sessions are made inside the tests, so none is shared between
 * them.
 */
#include "mcp/message_loop.h"

#include <ctime>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/json_line.h"

namespace wren::mcp {
namespace {

// A last line counts with or without its line feed, so a missing final feed does not show here;
// LastLineNeedsNoLineFeed compares the raw output instead.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Processor time of this process, all its threads: what the loop did, however
// long a busy machine kept it waiting.
double process_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct LineCase {
  std::string line;
  std::string response;  // empty: no answer
};

TEST(MessageLoop, ExactResponses) {
  // The presence of an id, not its value, decides whether a request is answered: id null gets a
  // result, a missing id gets silence. The jsonrpc member is not checked, as 1.0 and its absence
  // both pass. Form feeds alone make a blank line without an answer, yet a form feed before an
  // object is a parse error, because JSON's own white space is narrower. Members are written in
  // sorted order. An unknown tool name gives an error member, while get_object without its mrid
  // gives a result with isError.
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
      {"{\"id\":1,\"result\":{}}", ""},
      {"42", ""},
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
    // An empty string as an answer would fail here too, since has_value() is what counts. The *r
    // in the message is evaluated only on failure, when there is a value to print.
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
  // 127 levels parse; being an array, it is answered as a batch.
  auto batch = handle_line(session, std::string(127, '[') + std::string(127, ']'));
  ASSERT_TRUE(batch);
  EXPECT_NE(batch->find("\"code\":-32600"), std::string::npos) << *batch;
}

TEST(MessageLoop, InitializeNegotiatesTheVersion) {
  Session session = new_session(".");
  // The left side is pasted in as raw JSON for params. The two older versions are echoed; an
  // unknown one, a number, null and an array are answered with 2025-06-18 rather than an error,
  // and so is the request without params further down.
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
  // Keys are sorted, so the long instructions text lies between capabilities and protocolVersion.
  // The pieces before and after it are compared literally, the text itself by size and last
  // character.
  const std::string expected_prefix =
      "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"capabilities\":{\"tools\":{\"listChanged\":false}},"
      "\"instructions\":\"Tools over ENTSO-E CGMES";
  EXPECT_EQ(r->substr(0, expected_prefix.size()), expected_prefix);
  EXPECT_NE(r->find(",\"protocolVersion\":\"2025-06-18\",\"serverInfo\":{\"name\":\"wrenserve\",\"version\":\"0.5.1\"}}}"),
            std::string::npos);
  auto v = parse_json_line(*r).value();
  const std::string instructions = v["result"]["instructions"];
  // Counts the bytes of the decoded text, so an edit that changes the length of the instructions
  // must change this number too.
  EXPECT_EQ(instructions.size(), 826u);
  EXPECT_EQ(instructions.back(), '.');
}

TEST(MessageLoop, ToolsListIgnoresPaging) {
  Session session = new_session(".");
  auto r = handle_line(session, "{\"id\":1,\"method\":\"tools/list\",\"params\":{\"cursor\":\"abc\"}}");
  ASSERT_TRUE(r);
  auto v = parse_json_line(*r).value();
  // A single member means that no cursor for a next page comes back beside the tools.
  EXPECT_EQ(v["result"].size(), 1u);
  EXPECT_EQ(v["result"]["tools"].size(), 7u);
  // Non-ASCII text goes out as UTF-8, not as escapes.
  EXPECT_NE(r->find("TP, \xE2\x80\xA6)"), std::string::npos);
}

// Every request gets an answer, and no line ends the conversation: each of
// these is followed by a request that must be answered after it.
TEST(MessageLoop, EveryRequestIsAnsweredAndNoLineEndsTheSession) {
  // Left open inside the message text: what is appended supplies the reason and closes the strings
  // and braces.
  const std::string invalid_request = R"({"error":{"code":-32600,"message":"invalid request: )";
  const std::string batch = invalid_request + R"(batches are not supported; send one request per line"},"id":null,"jsonrpc":"2.0"})";
  // In the second case the text up to the letter p takes 19 bytes, so the bad C3 is at column 20.
  // The third line holds a complete object with id 1, yet its answer carries id null, because the
  // line as a whole did not parse. ED A0 80 would encode a surrogate, which UTF-8 forbids. An
  // object with an id but no text method is refused unless a result or error member marks it as a
  // response.
  const LineCase cases[] = {
      // Not UTF-8: a parse error at the first bad byte.
      {"\xFF", R"({"error":{"code":-32700,"message":"parse error: invalid UTF-8 at line 1 column 1"},"id":null,"jsonrpc":"2.0"})"},
      {"{\"id\":1,\"method\":\"p\xC3\x28\"}",
       R"({"error":{"code":-32700,"message":"parse error: invalid UTF-8 at line 1 column 20"},"id":null,"jsonrpc":"2.0"})"},
      {"{\"id\":1} \xE2\x82",
       R"({"error":{"code":-32700,"message":"parse error: invalid UTF-8 at line 1 column 10"},"id":null,"jsonrpc":"2.0"})"},
      {"\xED\xA0\x80", R"({"error":{"code":-32700,"message":"parse error: invalid UTF-8 at line 1 column 1"},"id":null,"jsonrpc":"2.0"})"},
      // An overlong space is not white space but a bad byte.
      {"\xC0\xA0", R"({"error":{"code":-32700,"message":"parse error: invalid UTF-8 at line 1 column 1"},"id":null,"jsonrpc":"2.0"})"},
      // An id without a text method, and no result or error: an invalid request.
      {R"({"id":1})", invalid_request + R"(the member `method` is missing"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":"x","method":5})", invalid_request + R"(the member `method` is not a text"},"id":"x","jsonrpc":"2.0"})"},
      {R"({"id":null,"method":null,"params":{}})",
       invalid_request + R"(the member `method` is not a text"},"id":null,"jsonrpc":"2.0"})"},
      // A batch, whatever it holds.
      {R"([{"id":1,"method":"ping"}])", batch},
      {"[]", batch},
      {R"([{"method":"notifications/initialized"}])", batch},
      // No answer: responses the client sends, notifications, and values
      // that are neither objects nor arrays.
      {R"({"id":1,"result":{}})", ""},
      {R"({"id":1,"error":{"code":1,"message":"x"}})", ""},
      {R"({"method":5})", ""},
      {R"({"method":"notifications/initialized"})", ""},
      {"42", ""},
      {"\"ping\"", ""},
      {"null", ""},
      {" \t ", ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    Session session = new_session(".");
    // The follow-up must not be a ping, which could overtake the answer before it. prompts/list
    // keeps its place, so its answer has to come last.
    std::istringstream in(c.line + "\n{\"id\":99,\"method\":\"prompts/list\"}\n");
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(run_message_loop(session, in, out, errors), 0);
    EXPECT_EQ(errors.str(), "");
    std::vector<std::string> want;
    if (!c.response.empty()) want.push_back(c.response);
    want.push_back("{\"id\":99,\"jsonrpc\":\"2.0\",\"result\":{\"prompts\":[]}}");
    EXPECT_EQ(split_lines(out.str()), want);
  }
}

// The work that waits for `initialize` runs once, right after its answer is
// written: not after any other answer, and not again.
TEST(MessageLoop, AfterInitializeRunsOnceItsAnswerIsWritten) {
  const auto request = [](int id, const char* method) {
    return "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\"}\n";
  };
  struct Case {
    std::string input;
    int runs;
    std::size_t lines_before;  // the answers written when it ran
  };
  // In the second case the answers to prompts/list and initialize are out, so the count is 2.
  // Without an id, initialize has no answer to wait for, and without its closing brace the line is
  // a parse error; in both cases the work does not run and the count stays 0.
  const Case cases[] = {
      {request(1, "prompts/list") + request(2, "tools/list"), 0, 0},
      {request(1, "prompts/list") + request(2, "initialize") + request(3, "prompts/list"), 1, 2},
      {request(1, "initialize") + request(2, "initialize"), 1, 1},
      {"{\"method\":\"initialize\"}\n" + request(2, "prompts/list"), 0, 0},
      {"{\"id\":1,\"method\":\"initialize\"\n" + request(2, "prompts/list"), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Session session = new_session(".");
    std::istringstream in(c.input);
    std::ostringstream out;
    std::ostringstream errors;
    int runs = 0;
    std::size_t lines_before = 0;
    // Set before the loop starts. It reads out as it stands at that moment, which is how the test
    // sees that the answer was written first. A second run would overwrite lines_before but show
    // in runs.
    session.after_initialize = [&] {
      ++runs;
      lines_before = split_lines(out.str()).size();
    };
    EXPECT_EQ(run_message_loop(session, in, out, errors), 0);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(lines_before, c.lines_before);
  }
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


// The request a cancellation gives up is read from the line's head, without
// its tree.
TEST(MessageLoop, CancellationNotifications) {
  struct Case {
    std::string line;
    // Empty when the line cancels nothing. Numbers compare by value across nlohmann's kinds, so a
    // signed 5 here equals an unsigned 5 from the line.
    std::optional<nlohmann::json> id;
  };
  // A line cancels only if it is a notifications/cancelled object without an id whose params
  // directly hold a number or a string as requestId. A repeated params is replaced whole, not
  // merged: requestId 1 followed by an empty params leaves nothing to cancel.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5,"reason":"timeout"}})", 5},
      {R"({"method":"notifications/cancelled","params":{"requestId":"abc"}})", "abc"},
      {R"({"params":{"reason":"x", "requestId" : -1.5e1},"method":"notifications/cancelled"})", -15.0},
      // A repeated key keeps its last value, in `params` and around it.
      {R"({"method":"notifications/cancelled","params":{"requestId":1,"requestId":2}})", 2},
      {R"({"method":"notifications/cancelled","params":{"requestId":1,"requestId":[2]}})", std::nullopt},
      {R"({"method":"notifications/cancelled","params":{"requestId":1},"params":{}})", std::nullopt},
      {R"({"method":"notifications/cancelled","params":{},"params":{"requestId":"b"}})", "b"},
      {R"({"method":"notifications/cancelled","params":{"requestId":1},"params":[{"requestId":1}]})", std::nullopt},
      // A request (it has an id) is not a notification.
      {R"({"id":1,"method":"notifications/cancelled","params":{"requestId":5}})", std::nullopt},
      {R"({"id":null,"method":"notifications/cancelled","params":{"requestId":5}})", std::nullopt},
      {R"({"method":"notifications/cancelled","params":{}})", std::nullopt},
      {R"({"method":"notifications/cancelled","params":{"requestId":[5]}})", std::nullopt},
      {R"({"method":"notifications/cancelled","params":{"requestId":{"requestId":5}}})", std::nullopt},
      {R"({"method":"notifications/cancelled","params":{"x":{"requestId":5}}})", std::nullopt},
      {R"({"method":"notifications/cancelled","params":{"requestId":null}})", std::nullopt},
      {R"({"method":"notifications/cancelled","requestId":5})", std::nullopt},
      {R"({"method":"notifications/cancelled"})", std::nullopt},
      {R"({"method":"notifications/progress","params":{"requestId":5}})", std::nullopt},
      {R"([{"method":"notifications/cancelled","params":{"requestId":5}}])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto head = read_message_head(c.line);
    ASSERT_TRUE(head.ok()) << head.error().message;
    const nlohmann::json* id = cancelled_request_id(head.value());
    EXPECT_EQ(id ? std::optional<nlohmann::json>(*id) : std::nullopt, c.id);
  }
}

TEST(MessageLoop, StoppedToolCallGetsNoAnswer) {
  Session session = new_session(".");
  // Raised before the call, so the tool call is already given up when it starts. The session is
  // handed a pointer, so the flag has to live as long as the session uses it.
  util::StopFlag stop{true};
  session.stop = &stop;
  EXPECT_EQ(handle_line(session, R"({"id":1,"method":"tools/call","params":{"name":"list_model_sets"}})"), std::nullopt);
  // Other methods are answered: they finish at once.
  EXPECT_EQ(handle_line(session, R"({"id":2,"method":"ping"})"), "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}");
}

std::string pong(int id) { return "{\"id\":" + std::to_string(id) + ",\"jsonrpc\":\"2.0\",\"result\":{}}"; }

// Pings are answered as they are read; every other answer keeps the order of
// its request.
TEST(MessageLoop, PingsJumpTheQueueOtherAnswersKeepTheirOrder) {
  const LineCase in_order[] = {
      {R"({"id":1,"method":"prompts/list"})", R"({"id":1,"jsonrpc":"2.0","result":{"prompts":[]}})"},
      {"{\"id\":2,", R"({"error":{"code":-32700,"message":"parse error: EOF while parsing a value at line 1 column 8"},)"
                      R"("id":null,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":"Ping"})", R"({"error":{"code":-32601,"message":"method not found: Ping"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":"4","method":"resources/list"})", R"({"id":"4","jsonrpc":"2.0","result":{"resources":[]}})"},
      {R"({"id":5,"method":"tools/call"})",
       R"({"error":{"code":-32602,"message":"tools/call needs a tool name"},"id":5,"jsonrpc":"2.0"})"},
      // Not JSON as a whole, so not a ping: answered in its turn.
      {R"({"id":6,"method":"ping"} x)",
       R"({"error":{"code":-32700,"message":"parse error: trailing characters at line 1 column 26"},"id":null,)"
       R"("jsonrpc":"2.0"})"},
  };
  std::string input;
  std::vector<std::string> want_in_order;
  int pings = 0;
  // 50 rounds of 6 cases give 300 answers in order and 300 pings with ids 100 to 399, interleaved
  // line by line. As many pings without an id go in and must leave no trace.
  for (int round = 0; round < 50; ++round) {
    for (const LineCase& c : in_order) {
      input += c.line + "\n";
      want_in_order.push_back(c.response);
      input += R"({"jsonrpc":"2.0","id":)" + std::to_string(100 + pings++) + R"(,"method":"ping"})" + "\n";
      input += R"({"method":"ping"})" "\n";  // no id: no answer
    }
  }
  Session session = new_session(".");
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream errors;
  EXPECT_EQ(run_message_loop(session, in, out, errors), 0);
  EXPECT_EQ(errors.str(), "");
  std::vector<std::string> others;
  int next_pong = 100;
  for (const std::string& line : split_lines(out.str())) {
    // An empty result marks the answer to a ping here: prompts/list and resources/list fill
    // theirs, and the faults have an error member instead.
    if (line.find(R"("result":{}})") != std::string::npos) {
      EXPECT_EQ(line, pong(next_pong++));  // the reading thread answers them in its order
    } else {
      others.push_back(line);
    }
  }
  // Reaching 400 shows that no ping was lost. Where the pongs fall among the other answers is not
  // checked, since that depends on the timing of the threads.
  EXPECT_EQ(next_pong, 100 + pings);
  EXPECT_EQ(others, want_in_order);
}

// Cancellations that name no waiting request, in numbers, among many waiting
// requests: each costs the same however many wait.
TEST(MessageLoop, CancelStormOfUnknownIds) {
  constexpr int request_count = 10000;
  std::string input;
  for (int id = 1; id <= request_count; ++id)
    input += R"({"id":)" + std::to_string(id) +
             R"(,"method":"prompts/list"})"
             "\n";
  for (int id = 1; id <= request_count; ++id) {
    // The requests use ids 1 to 10000, so these name 10001 to 20000 and match none of them.
    input +=
        R"({"method":"notifications/cancelled","params":{"requestId":)" + std::to_string(request_count + id) + "}}\n";
  }
  input += R"({"id":"last","method":"ping"})" "\n";
  Session session = new_session(".");
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream errors;
  const double start = process_seconds();
  EXPECT_EQ(run_message_loop(session, in, out, errors), 0);
  // A survival bound in processor time, which a busy machine does not
  // stretch: far above the tenth of a second it takes.
  EXPECT_LT(process_seconds() - start, 10.0);
  const std::vector<std::string> lines = split_lines(out.str());
  ASSERT_EQ(lines.size(), std::size_t{request_count + 1});
  std::size_t next = 1;
  for (const std::string& line : lines) {
    // The ping was sent last but may be answered anywhere, so it is passed over; the others must
    // run 1, 2, 3 without a gap. ASSERT stops at the first wrong line, since one gap would shift
    // the numbers of the lines after it.
    if (line == R"({"id":"last","jsonrpc":"2.0","result":{}})") continue;
    ASSERT_EQ(line, R"({"id":)" + std::to_string(next++) + R"(,"jsonrpc":"2.0","result":{"prompts":[]}})");
  }
}

// An output that fails after so many bytes, as a closed pipe does.
class FailingOutput : public std::streambuf {
 public:
  explicit FailingOutput(std::size_t room) : room_(room) {}
  std::size_t written() const { return written_; }

 protected:
  // Takes what still fits and reports that count. A stream whose buffer accepts fewer bytes than
  // asked goes into a failed state: with room 20, a longer text leaves 20 bytes counted and the
  // stream failed.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto take = std::min<std::size_t>(static_cast<std::size_t>(n), room_ - written_);
    written_ += take;
    (void)s;
    return static_cast<std::streamsize>(take);
  }
  // No put area is set, so single characters arrive here one at a time. Returning eof tells the
  // stream that the character was refused.
  int_type overflow(int_type c) override {
    if (written_ == room_ || traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
    ++written_;
    return c;
  }
  // Fails a flush as soon as the room is used up, even if no byte has been refused yet.
  int sync() override { return written_ == room_ ? -1 : 0; }

 private:
  // Bytes accepted in total. written_ never passes it, which keeps room_ - written_ from wrapping
  // around.
  std::size_t room_;
  std::size_t written_ = 0;
};

// A failed write from either thread ends the loop with status 0.
TEST(MessageLoop, FailedOutputEndsTheLoop) {
  std::string input;
  for (int id = 1; id <= 20000; ++id) {
    // Even ids are pings and odd ones wait in order, so both threads have answers to write.
    input += R"({"id":)" + std::to_string(id) + (id % 2 == 0 ? R"(,"method":"ping"})" : R"(,"method":"prompts/list"})");
    input += "\n";
  }
  // Room 0 fails on the first byte and 20 inside the first answer, which is longer than that.
  // 100000 fails in mid-stream, as 20000 answers of at least 36 bytes need far more.
  for (std::size_t room : {std::size_t{0}, std::size_t{20}, std::size_t{100000}}) {
    SCOPED_TRACE(room);
    Session session = new_session(".");
    // Never freed: after the failed write the loop may return while its
    // reading thread is still in a read of the input.
    auto* in = new std::istringstream(input);
    FailingOutput buffer(room);
    std::ostream out(&buffer);
    std::ostringstream errors;
    // Once this returns, nothing may write to the output any more: written() is read next, and
    // buffer, out, errors and session end with the round.
    EXPECT_EQ(run_message_loop(session, *in, out, errors), 0);
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(buffer.written(), room);
  }
}

}  // namespace
}  // namespace wren::mcp
