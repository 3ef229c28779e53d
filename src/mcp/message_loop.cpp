#include "mcp/message_loop.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <istream>
#include <memory>
#include <new>
#include <ostream>
#include <system_error>
#include <thread>
#include <utility>

#include "mcp/json_line.h"
#include "mcp/line_input.h"
#include "mcp/tool_catalogue.h"
#include "mcp/tools.h"
#include "mcp/unheld_line_id.h"
#include "mcp/waiting_requests.h"
#include "util/mutex.h"
#include "util/text.h"
#include "util/utf8.h"

namespace wren::mcp {

using util::Error;
using util::Result;

using json = nlohmann::json;

namespace {

constexpr const char* instructions =
    "Tools over ENTSO-E CGMES and Network Code (NC) RDF/XML. A model set is every CIM XML file in one directory "
    "(EQ, SSH, SV, TP, \u2026 of one model); `path` names that directory, relative to the workspace. Start with "
    "`list_model_sets` when you do not know where the data is, then `summary`.\n"
    "- An object is identified by its mRID: the text after `#` in `rdf:ID`/`rdf:about`/`rdf:resource`, often "
    "with a leading `_`.\n"
    "- Fields are keyed `Class.attr` by the class that declares the attribute (`IdentifiedObject.name`, "
    "`Equipment.inService` on a Breaker); values are the text as written, references the target mRID, "
    "enumerations the value after `#`.\n"
    "- NC class names carry an `nc:` prefix (`nc:PowerSchedule`).\n"
    "- Prefer `find_objects` and `get_object`; use `sparql` for joins and aggregates. `describe_class` says what "
    "a class may carry.";

// Answers are written as text, never built as trees: destroying a tree
// allocates (in a destructor, which cannot fail), so a tree built for an
// answer or left half built where memory runs out would end the process.
// Keys are in byte order, as a tree writes them.

// A text as a JSON string.
std::string json_text(std::string text) { return write_json(json(std::move(text))); }

// {"id":<id>,"jsonrpc":"2.0","result":<opening><result><closing>}, `id`
// and the result as JSON. Built in the result's own text, which may be
// megabytes: it is moved once, not copied.
std::string result_line(std::string_view id, std::string result, std::string_view opening = {},
                        std::string_view closing = {}) {
  constexpr std::string_view head = "{\"id\":";
  constexpr std::string_view middle = ",\"jsonrpc\":\"2.0\",\"result\":";
  std::string before;
  before.reserve(head.size() + id.size() + middle.size() + opening.size());
  before.append(head).append(id).append(middle).append(opening);
  result.reserve(before.size() + result.size() + closing.size() + 1);
  result.insert(0, before);
  result.append(closing).push_back('}');
  return result;
}

// {"error":{"code":<code>,"message":<message>},"id":<id>,"jsonrpc":"2.0"}.
std::string error_line(std::string_view id, std::int64_t code, std::string message) {
  const std::string text = json_text(std::move(message));
  const std::string code_text = std::to_string(code);
  constexpr std::string_view head = "{\"error\":{\"code\":";
  constexpr std::string_view middle = ",\"message\":";
  constexpr std::string_view before_id = "},\"id\":";
  constexpr std::string_view tail = ",\"jsonrpc\":\"2.0\"}";
  std::string line;
  line.reserve(head.size() + code_text.size() + middle.size() + text.size() + before_id.size() + id.size() +
               tail.size());
  line.append(head).append(code_text).append(middle).append(text).append(before_id).append(id).append(tail);
  return line;
}

std::string initialize_result(const json& params) {
  std::string_view version = default_protocol_version;
  if (params.is_object()) {
    auto it = params.find("protocolVersion");
    if (it != params.end() && it->is_string()) {
      const auto& asked = it->get_ref<const std::string&>();
      if (asked == "2025-06-18" || asked == "2025-03-26" || asked == "2024-11-05") version = asked;
    }
  }
  return R"({"capabilities":{"tools":{"listChanged":false}},"instructions":)" + json_text(instructions) +
         R"(,"protocolVersion":)" + json_text(std::string(version)) + R"(,"serverInfo":{"name":"wrenserve","version":)" +
         json_text(server_version) + "}}";
}

// The answer to a tool call: its result is
// {"content":[{"text":<text>,"type":"text"}],"isError":<is_error>}.
std::string tool_call_line(std::string_view id, std::string text, bool is_error) {
  constexpr std::string_view opening = R"({"content":[{"text":)";
  return result_line(id, json_text(std::move(text)), opening,
                     is_error ? R"(,"type":"text"}],"isError":true})" : R"(,"type":"text"}],"isError":false})");
}

std::string tools_list_result() { return R"({"tools":)" + tool_list_text() + "}"; }

// Short texts for a call that failed by an exception; nothing the call made
// is kept, and the server goes on.
std::string failure_text(std::string_view what, const std::exception* e) {
  if (e == nullptr) return std::string(what) + " failed with an internal error; the request was abandoned";
  if (dynamic_cast<const std::bad_alloc*>(e) != nullptr) {
    return std::string(what) + " ran out of memory; the request was abandoned (narrow it, or free memory)";
  }
  return std::string(what) + " failed with an internal error (" + util::to_utf8_lossy(e->what()) +
         "); the request was abandoned";
}

// The escaped bytes a response's one text may take: the response budget
// less the rest of the line (the empty response, its line feed). The id is
// echoed whole, however long: a client that sends a giant id gets it back,
// and the text's room shrinks, to nothing if need be.
std::uint64_t text_room(const Session& session, std::size_t empty_response) {
  const std::uint64_t rest = empty_response + 1;
  return session.settings.response_budget > rest ? session.settings.response_budget - rest : 0;
}

// An error response whose message, which may quote the request, is cut to
// keep the line within the response budget.
std::string bounded_error_line(const Session& session, std::string_view id, std::int64_t code,
                               std::string_view message) {
  const std::uint64_t room = text_room(session, error_line(id, code, "").size());
  return error_line(id, code, truncate_escaped(message, room));
}

// A tool call's response, or none when the client gave it up.
std::optional<std::string> run_tool_call(Session& session, const std::string& tool, const json& arguments,
                                         std::string_view id) {
  // "false" is the longer of the two `isError` values.
  session.text_budget = text_room(session, tool_call_line(id, "", false).size());
  ToolOutcome outcome = run_tool(session, tool, arguments);
  switch (outcome.kind) {
    case ToolOutcome::Kind::Ok:
      return tool_call_line(id, std::move(outcome.text), false);
    case ToolOutcome::Kind::Err:
      return tool_call_line(id, std::move(outcome.text), true);
    case ToolOutcome::Kind::UnknownTool:
      return bounded_error_line(session, id, -32602, "unknown tool: " + tool);
    case ToolOutcome::Kind::Cancelled:
      return std::nullopt;
  }
  return std::nullopt;
}

// The response to one request, or none for a cancelled tool call. `id` is
// the request's id as JSON; `params` stays in the message's tree.
std::optional<std::string> dispatch(Session& session, const std::string& method, std::string_view id,
                                    const json& params) {
  if (method == "ping") return result_line(id, "{}");
  if (method == "initialize") {
    std::string response = result_line(id, initialize_result(params));
    session.answered_initialize = true;
    return response;
  }
  if (method == "tools/list") return result_line(id, tools_list_result());
  if (method == "prompts/list") return result_line(id, R"({"prompts":[]})");
  if (method == "resources/list") return result_line(id, R"({"resources":[]})");
  if (method == "tools/call") {
    const json* name = nullptr;
    const json* arguments = nullptr;
    if (params.is_object()) {
      auto it = params.find("name");
      if (it != params.end() && it->is_string()) name = &*it;
      auto args_it = params.find("arguments");
      if (args_it != params.end()) arguments = &*args_it;
    }
    if (!name) return error_line(id, -32602, "tools/call needs a tool name");
    const json no_arguments = json::object();
    return run_tool_call(session, name->get_ref<const std::string&>(), arguments ? *arguments : no_arguments, id);
  }
  return bounded_error_line(session, id, -32601, "method not found: " + method);
}

// What a parsed message says about itself, as read_message_head reads it
// from a line; its id, which may be a tree, is left in the message (the
// head's is null, present when the message has one).
MessageHead head_of(const json& message) {
  MessageHead head;
  head.is_array = message.is_array();
  head.is_object = message.is_object();
  if (!head.is_object) return head;
  auto method_it = message.find("method");
  head.has_method = method_it != message.end();
  if (head.has_method && method_it->is_string()) head.method = method_it->get<std::string>();
  head.has_outcome = message.contains("result") || message.contains("error");
  if (message.contains("id")) head.id.emplace();
  return head;
}

// The reasons an invalid request is answered with, each written once.
constexpr std::string_view batch_reason = "invalid request: batches are not supported; send one request per line";
constexpr std::string_view missing_method_reason = "invalid request: the member `method` is missing";
constexpr std::string_view method_not_text_reason = "invalid request: the member `method` is not a text";
constexpr std::string_view unheld_reason = "invalid request: the line is too long to be held with the memory left";

// An invalid-request answer with a null id,
// {"error":{"code":-32600,"message":<reason>},"id":null,"jsonrpc":"2.0"},
// built at compile time: a fixed text needs no memory to be written. An id
// may be put in the place of its `null`.
struct FixedAnswer {
  char text[160] = {};
  std::size_t size = 0;
  std::size_t id_at = 0;  // where `null` stands

  std::string_view whole() const { return {text, size}; }
  std::string_view before_id() const { return {text, id_at}; }
  std::string_view after_id() const { return {text + id_at + 4, size - id_at - 4}; }
};

constexpr FixedAnswer invalid_request_answer(std::string_view reason) {
  FixedAnswer answer;
  const auto append = [&](std::string_view part) {
    for (const char c : part) {
      if (answer.size == sizeof answer.text) throw "the answer does not fit its room";
      answer.text[answer.size++] = c;
    }
  };
  for (const char c : reason) {
    // Written as it stands: nothing of it may need an escape.
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) throw "the reason needs an escape";
  }
  append(R"({"error":{"code":-32600,"message":")");
  append(reason);
  append(R"("},"id":)");
  answer.id_at = answer.size;
  append("null");
  append(R"(,"jsonrpc":"2.0"})");
  return answer;
}

// The answer to a batch, whatever it holds: its members are not read.
constexpr FixedAnswer batch_answer = invalid_request_answer(batch_reason);

// Why an object of this kind gets an invalid-request error with its id, or
// none when it is a request or a message that gets no answer: a
// notification (no `id`), a response the client sends (`result` or
// `error`, no text `method`) or a value that is neither an object nor an
// array. A batch has its fixed answer, batch_answer.
std::optional<std::string_view> invalid_request_reason(MessageKind kind) {
  switch (kind) {
    case MessageKind::MissingMethod:
      return missing_method_reason;
    case MessageKind::MethodNotText:
      return method_not_text_reason;
    case MessageKind::Batch:
    case MessageKind::Request:
    case MessageKind::Notification:
    case MessageKind::Response:
    case MessageKind::NotObject:
      return std::nullopt;
  }
  return std::nullopt;
}

// Whether a message of this kind is answered with its id, whatever the
// answer: a request, or an invalid one that is an object with an id.
bool answered_with_id(MessageKind kind) {
  switch (kind) {
    case MessageKind::Request:
    case MessageKind::MissingMethod:
    case MessageKind::MethodNotText:
      return true;
    case MessageKind::Notification:
    case MessageKind::Response:
    case MessageKind::Batch:
    case MessageKind::NotObject:
      return false;
  }
  return false;
}

// The answer to one parsed message: none for a notification, a response
// otherwise. Whatever a method throws becomes an internal error.
std::optional<std::string> handle_message(Session& session, const json& message) {
  const MessageHead head = head_of(message);
  const MessageKind kind = message_kind(head);
  if (kind == MessageKind::Batch) return std::string(batch_answer.whole());
  const auto id_it = message.find("id");
  if (const auto reason = invalid_request_reason(kind)) {
    return error_line(write_json(*id_it), -32600, std::string(*reason));
  }
  if (kind != MessageKind::Request) return std::nullopt;
  const std::string id = write_json(*id_it);
  const std::string& method = *head.method;
  try {
    auto params_it = message.find("params");
    const json no_params;
    return dispatch(session, method, id, params_it == message.end() ? no_params : *params_it);
  } catch (const std::exception& e) {
    return bounded_error_line(session, id, -32603, failure_text(method, &e));
  } catch (...) {
    return error_line(id, -32603, failure_text(method, nullptr));
  }
}

// The answer to a line: a text built for it, a fixed text (which needs no
// memory), or none.
struct LineAnswer {
  std::optional<std::string> built;
  std::string_view fixed;  // static text, when not empty
};

// The answer to a line read for its head alone, its tree not built: a line
// that is not JSON gets its parse error, a batch its fixed answer, and any
// other line what `answer(head, kind)` gives; the head's id is let go after
// without allocating.
template <class Answer>
LineAnswer answer_by_head(std::string_view line, Answer&& answer) {
  Result<MessageHead> read = read_message_head(line);
  if (!read.ok()) return {error_line("null", -32700, "parse error: " + read.error().message), {}};
  MessageHead& head = read.value();
  const TreeRelease release(head.id);
  const MessageKind kind = message_kind(head);
  if (kind == MessageKind::Batch) return {std::nullopt, batch_answer.whole()};
  return answer(std::as_const(head), kind);
}

// The answer to a line whose tree was not built: a batch, or a line whose
// tree memory could not hold. What it needs is read from its head, which
// costs no tree: a line that is not JSON gets its parse error, a batch its
// fixed answer, an invalid request its error, a request the memory error its
// method would end with, and a notification or a response none.
LineAnswer answer_from_head(const Session& session, std::string_view line) {
  return answer_by_head(line, [&](const MessageHead& head, MessageKind kind) -> LineAnswer {
    if (const auto reason = invalid_request_reason(kind)) {
      return {error_line(write_json(*head.id), -32600, std::string(*reason)), {}};
    }
    if (kind != MessageKind::Request) return {};
    const std::bad_alloc memory;
    return {bounded_error_line(session, write_json(*head.id), -32603, failure_text(*head.method, &memory)), {}};
  });
}

// The answer to a line whose error answer could not be built either (memory
// still short): a plain internal error when the line is answered with an id,
// the fixed answer of a batch, the parse error of a line that is not JSON,
// else none. Its id is read from its tree when there is one (its text is
// then let go), else from its text again, as answer_from_head reads it.
LineAnswer internal_error_answer(const std::optional<json>& message, std::string_view line) noexcept {
  try {
    if (message) {
      if (!answered_with_id(message_kind(head_of(*message)))) return {};
      return {error_line(write_json(message->at("id")), -32603, "internal error"), {}};
    }
    return answer_by_head(line, [](const MessageHead& head, MessageKind kind) -> LineAnswer {
      if (!answered_with_id(kind)) return {};
      return {error_line(write_json(*head.id), -32603, "internal error"), {}};
    });
  } catch (...) {
    return {};
  }
}

// What the reading thread and the answering thread share. The reading thread
// answers pings and carries out cancellations itself; other requests wait as
// unparsed lines (their text is far smaller than their tree), and the
// answering thread parses what it answers.
struct LoopState {
  explicit LoopState(std::ostream& output) : out(&output) {}

  util::Mutex mutex;
  util::CondVar arrived;  // a line waits, the input ended or the output failed
  util::CondVar drained;  // the queue drained to half, or the output failed
  WaitingRequests waiting GUARDED_BY(mutex);
  bool reader_held GUARDED_BY(mutex) = false;  // the reading thread waits for room
  bool input_ended GUARDED_BY(mutex) = false;
  // Why the input could not be read: a fixed text (which needs no memory)
  // or one with the reason; both empty when it ended well.
  const char* input_failure_fixed GUARDED_BY(mutex) = nullptr;
  std::string input_failure GUARDED_BY(mutex);
  std::optional<json> running_id GUARDED_BY(mutex);  // the id of the request being answered
  // While the answering thread has a request in hand (from taking it to
  // coming back for the next, its answer written and its memory given back),
  // and how many it has so finished: memory that ran short for the reading
  // thread meanwhile may be back after each.
  bool answering GUARDED_BY(mutex) = false;
  std::uint64_t answered_count GUARDED_BY(mutex) = 0;
  util::CondVar answered;  // a request was finished, or the output failed
  // The running request's flag: set under `mutex` (so that a cancellation
  // finds the id it names still running), read by the request without it.
  util::StopFlag stop{false};
  util::Mutex output_mutex;                     // one writer at a time, so that lines never mix
  std::ostream* const out PT_GUARDED_BY(output_mutex);
  std::atomic<bool> output_failed{false};  // set, under the output lock, once a write failed
  // Whether the reading thread may be in a read that never returns; read
  // against `output_failed` to know whether it can be joined.
  std::atomic<bool> in_read{false};
};

// Writes one response line and flushes. False when the output failed, now or
// before; the first failure stops the running request (its answer could not
// be written) and wakes both threads so that the loop ends.
bool write_response(LoopState& state, std::string_view response) {
  {
    util::MutexLock lock(state.output_mutex);
    if (state.output_failed.load()) return false;
    std::ostream& out = *state.out;
    // The line feed is put apart: adding it to the text could need memory.
    out.write(response.data(), static_cast<std::streamsize>(response.size()));
    out.put('\n');
    out.flush();
    if (out) return true;
    state.output_failed.store(true);
  }
  util::MutexLock lock(state.mutex);
  state.stop.store(true, std::memory_order_relaxed);
  state.arrived.notify_all();
  state.drained.notify_all();
  state.answered.notify_all();
  return false;
}

// Stops the running request or drops a waiting one; an id that names neither
// (unknown, finished, or not yet read) is ignored.
void cancel_request(LoopState& state, const json& id) {
  util::MutexLock lock(state.mutex);
  if (state.running_id && same_request_id(*state.running_id, id)) {
    state.stop.store(true, std::memory_order_relaxed);
    return;
  }
  state.waiting.cancel(id);
}

// Puts a line behind those waiting; when there is no room, first waits for
// the queue to drain to half. False when the output failed meanwhile.
bool queue_line(LoopState& state, std::string_view line, std::optional<json> id,
                std::chrono::steady_clock::time_point read_at) {
  util::MutexLock lock(state.mutex);
  if (!state.waiting.has_room()) {
    state.reader_held = true;
    while (!state.waiting.has_drained() && !state.output_failed.load()) state.drained.wait(state.mutex);
    state.reader_held = false;
  }
  if (state.output_failed.load()) return false;
  // The answering thread only waits on an empty queue: a wake-up is needed
  // for the first line of a run only.
  const bool was_empty = state.waiting.empty();
  state.waiting.push(line, std::move(id), read_at);
  if (was_empty) state.arrived.notify_one();
  return true;
}

// What the reading thread does with one line: a ping is answered at once, a
// cancellation carried out, a message that gets no answer let go, and
// anything else (a blank line too) queued behind the lines waiting, to be
// answered by handle_line. False when the output failed. No tree is built
// here: destroying one needs memory, which may have run out. Only queueing the
// line may end in std::bad_alloc: memory that runs short for anything else
// leaves the line to the answering thread, or lets a cancellation go.
bool take_line(LoopState& state, std::string_view line, std::chrono::steady_clock::time_point read_at) {
  std::optional<MessageHead> head;
  try {
    Result<MessageHead> read = read_message_head(line);
    if (read.ok()) head = std::move(read).value();
  } catch (const std::bad_alloc&) {
    // Its id did not fit: the answering thread says so in its turn.
  }
  // A line that is not JSON (or not UTF-8) waits too: its parse error is
  // answered in order, as is a batch or a request without a text method.
  if (!head) return queue_line(state, line, std::nullopt, read_at);
  switch (message_kind(*head)) {
    case MessageKind::Batch:
      return queue_line(state, line, std::nullopt, read_at);
    case MessageKind::MissingMethod:
    case MessageKind::MethodNotText:
      return queue_line(state, line, std::move(head->id), read_at);
    case MessageKind::Notification:
      if (const json* id = cancelled_request_id(*head)) {
        try {
          cancel_request(state, *id);
        } catch (const std::bad_alloc&) {
          // Not filed for lack of memory: the cancellation is let go, as one
          // whose head did not fit, and the request it names is answered.
        }
      }
      return true;  // nothing to answer
    case MessageKind::Response:  // the client's
    case MessageKind::NotObject:
      return true;
    case MessageKind::Request:
      break;
  }
  if (*head->method == "ping") {
    std::string response;
    try {
      // Written as text, keys in byte order as a tree writes them: a tree
      // left half built when memory runs out would end the process, since
      // destroying one allocates (in a destructor, which may not throw).
      response = "{\"id\":" + write_json(*head->id) + ",\"jsonrpc\":\"2.0\",\"result\":{}}";
    } catch (const std::bad_alloc&) {
      return queue_line(state, line, std::move(head->id), read_at);
    }
    return write_response(state, response);
  }
  return queue_line(state, line, std::move(head->id), read_at);
}

// Runs `attempt` (which must leave nothing changed when it runs out of
// memory) until memory does not run out. Memory that runs short while
// requests are answered is mostly theirs, and comes back as each ends: the
// attempt is made again once one has. With nothing being answered there is
// none to wait for, and the std::bad_alloc is thrown on. False when the
// output failed meanwhile.
template <class Attempt>
bool retry_as_memory_comes_back(LoopState& state, Attempt&& attempt) {
  for (;;) {
    bool busy = false;
    std::uint64_t answered_before = 0;
    {
      // Looked at before the attempt: nothing being answered then, nothing
      // starts during it (only this thread queues requests).
      util::MutexLock lock(state.mutex);
      busy = state.answering || !state.waiting.empty();
      answered_before = state.answered_count;
    }
    try {
      attempt();
      return true;
    } catch (const std::bad_alloc&) {
      if (!busy) throw;
    }
    util::MutexLock lock(state.mutex);
    while (state.answered_count == answered_before && !state.output_failed.load()) state.answered.wait(state.mutex);
    if (state.output_failed.load()) return false;
  }
}

// The answers to a line that memory could not hold, by what it shows: a
// request the error that says so, an invalid request its own error. Fixed
// texts, which need no memory.
constexpr FixedAnswer unheld_answer = invalid_request_answer(unheld_reason);
constexpr FixedAnswer missing_method_answer = invalid_request_answer(missing_method_reason);
constexpr FixedAnswer method_not_text_answer = invalid_request_answer(method_not_text_reason);

// Answers a line that memory could not hold, with nothing being answered
// that would give memory back, as the same line held would be where its
// kind tells: a request gets an invalid-request error, saying the line was
// too long, an invalid request its own error, both with the line's id when
// its top-level `id` takes at most max_unheld_id_bytes as written; a batch
// gets its fixed answer; a notification, a response the client sends and a
// value that is no object get none. A line that is not JSON is answered as
// a request without an id. What is held of the line is let go and, when
// `rest` is given, the rest of the line is read without being kept, a
// piece at a time, so that reading goes on with the next line; its kind and
// id are found as the bytes go by, in fixed memory (a client's SDK writes
// the id last). Nothing waits or runs, so the answer is written in its
// turn. False when the output failed.
bool answer_unheld_line(LoopState& state, std::streambuf* rest, std::string& line) {
  UnheldLineId scan;
  scan.feed(line);
  std::string().swap(line);
  if (rest != nullptr) {
    char piece[4096];
    for (;;) {
      const LinePiece read = read_line_piece(*rest, piece);
      scan.feed(std::string_view(piece, read.size));
      if (read.end != PieceEnd::Room) break;
    }
  }
  state.in_read.store(false);
  const UnheldLine seen = scan.finish();
  // Its kind not known, the line may be a request: it is told why it gets
  // no other answer.
  const FixedAnswer* fixed = &unheld_answer;
  switch (seen.kind.value_or(MessageKind::Request)) {
    case MessageKind::Notification:
    case MessageKind::Response:
    case MessageKind::NotObject:
      return true;
    case MessageKind::Batch:
      return write_response(state, batch_answer.whole());
    case MessageKind::MissingMethod:
      fixed = &missing_method_answer;
      break;
    case MessageKind::MethodNotText:
      fixed = &method_not_text_answer;
      break;
    case MessageKind::Request:
      break;
  }
  if (!seen.id) return write_response(state, fixed->whole());
  // Written as text, keys in byte order, as take_line writes a ping's answer.
  std::string answer;
  std::optional<json> id;
  const TreeRelease release(id);
  try {
    // Written back as a parsed id is, so that the client matches it to its
    // request as it would any answer.
    Result<json> parsed = parse_json_line(*seen.id);
    if (parsed.ok()) {
      id.emplace(std::move(parsed).value());
      answer = std::string(fixed->before_id()) + write_json(*id) + std::string(fixed->after_id());
    }
  } catch (const std::bad_alloc&) {
    // The heap may not grow even for that: the id is echoed as it was
    // written (the same JSON value), from room on the stack.
    char text[sizeof fixed->text + max_unheld_id_bytes];
    std::size_t size = fixed->before_id().copy(text, fixed->id_at);
    size += seen.id->copy(text + size, seen.id->size());
    size += fixed->after_id().copy(text + size, fixed->after_id().size());
    return write_response(state, std::string_view(text, size));
  }
  return write_response(state, answer.empty() ? fixed->whole() : std::string_view(answer));
}

// The reading thread: every line until the end of input, an unreadable one
// or a failed write. When the input could not be read, says why in the shared
// state; the answering thread passes it on.
void read_input(std::istream& in, LoopState& state) {
  const char* fixed_failure = nullptr;
  std::string failure;
  std::string line;
  std::streambuf& input = *in.rdbuf();
  try {
    for (;;) {
      // Said before the output is checked, so that the answering thread,
      // which sets the failure before it looks here, sees one or the other.
      state.in_read.store(true);
      if (state.output_failed.load()) break;
      line.clear();
      // A request's time starts with its first byte: the wait for a line is
      // not its time, the reading of a long one is.
      (void)input.sgetc();
      const auto first_byte_at = std::chrono::steady_clock::now();
      // A line read in part when memory ran short is read on, not again.
      // When nothing being answered would give memory back, it is passed
      // over and answered as it stands.
      bool got = false;
      try {
        if (!retry_as_memory_comes_back(state, [&] { got = read_line_on(input, line); })) break;
      } catch (const std::bad_alloc&) {
        if (!answer_unheld_line(state, &input, line)) break;
        continue;
      }
      state.in_read.store(false);
      if (!got) break;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      bool taken = false;
      try {
        if (!retry_as_memory_comes_back(state, [&] { taken = take_line(state, line, first_byte_at); }) || !taken) {
          break;
        }
      } catch (const std::bad_alloc&) {
        // Held whole, but no copy of it can wait its turn (take_line
        // handles any other shortage itself).
        if (!answer_unheld_line(state, nullptr, line)) break;
        continue;
      }
      // The read buffer is kept for the next line unless it grew large.
      if (line.capacity() > (std::size_t{1} << 20)) std::string().swap(line);
    }
  } catch (const std::exception& e) {
    // The reason is told when memory allows.
    fixed_failure = "wrenserve: the input could not be read; stopping\n";
    try {
      failure = std::string("wrenserve: the input could not be read (") + e.what() + "); stopping\n";
      fixed_failure = nullptr;
    } catch (const std::bad_alloc&) {
    }
  }
  state.in_read.store(false);
  util::MutexLock lock(state.mutex);
  state.input_failure_fixed = fixed_failure;
  state.input_failure = std::move(failure);
  state.input_ended = true;
  state.arrived.notify_one();
}

// handle_line, as the loop runs it: a batch's answer, and that of a line
// whose answer could not be built, are fixed texts, so that memory short
// for everything else still lets them be written.
LineAnswer answer_line(Session& session, std::string line) noexcept {
  // Blank is read by bit pattern, so an overlong space is no blank: a line
  // that is not UTF-8 is answered with a parse error, as one that is not
  // JSON, and one stray byte does not end the conversation.
  if (util::is_blank_unicode(line) && util::utf8::is_valid(line)) return {};
  std::optional<json> message;
  // Whatever way this ends, the tree is let go without allocating.
  const TreeRelease release(message);
  try {
    // A batch is answered alike whatever it holds: its tree, as large as
    // its line, is never built.
    const std::size_t first = line.find_first_not_of(" \t\n\r");
    if (first != std::string::npos && line[first] == '[') return answer_from_head(session, line);
    Result<json> parsed = Error{};
    try {
      parsed = parse_json_line(line);
    } catch (const std::bad_alloc&) {
      // The line was read whole; only its tree did not fit, and what was
      // built of it is let go.
      return answer_from_head(session, line);
    }
    if (!parsed.ok()) return {error_line("null", -32700, "parse error: " + parsed.error().message), {}};
    message.emplace(std::move(parsed).value());
    // Its text is far smaller than its tree, but need not be held while the request runs.
    std::string().swap(line);
    return {handle_message(session, *message), {}};
  } catch (...) {
    return internal_error_answer(message, line);
  }
}

}  // namespace

const json* cancelled_request_id(const MessageHead& head) {
  if (!head.is_object || head.id || head.method != "notifications/cancelled" || !head.request_id) return nullptr;
  return &*head.request_id;
}

ToolOutcome run_tool(Session& session, const std::string& tool, const json& arguments) {
  ToolOutcome outcome;
  try {
    outcome = call_tool(session, tool, arguments);
  } catch (const std::exception& e) {
    outcome = ToolOutcome::err(fit_answer(failure_text(tool, &e), answer_budget(session)));
  } catch (...) {
    outcome = ToolOutcome::err(failure_text(tool, nullptr));
  }
  // A call the client gave up is not answered, whatever it ended with.
  if (util::stop_requested(session.stop)) outcome = ToolOutcome::cancelled();
  return outcome;
}

std::optional<std::string> handle_line(Session& session, std::string line) noexcept {
  LineAnswer answer = answer_line(session, std::move(line));
  if (answer.fixed.empty()) return std::move(answer.built);
  try {
    return std::string(answer.fixed);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

int run_message_loop(Session& session, std::istream& in, std::ostream& out, std::ostream& errors) {
  auto state = std::make_shared<LoopState>(out);
  std::thread reader;
  try {
    reader = std::thread([state, &in] { read_input(in, *state); });
  } catch (const std::system_error& e) {
    errors << "wrenserve: cannot start the reading thread (" << e.what() << ")\n";
    errors.flush();
    return 1;
  }
  bool write_failed = false;
  for (;;) {
    WaitingRequest next;
    {
      util::MutexLock lock(state->mutex);
      // What the last request held is given back by now.
      if (state->answering) {
        state->answering = false;
        ++state->answered_count;
        state->answered.notify_one();
      }
      while (state->waiting.empty() && !state->input_ended && !state->output_failed.load()) {
        state->arrived.wait(state->mutex);
      }
      if (state->output_failed.load()) {
        write_failed = true;
        break;
      }
      if (state->waiting.empty()) break;
      next = state->waiting.pop();
      state->answering = true;
      state->running_id = std::move(next.id);  // a copy could run out of memory
      state->stop.store(false, std::memory_order_relaxed);
      if (state->reader_held && state->waiting.has_drained()) state->drained.notify_one();
    }
    // Answered outside the lock; a cancellation read meanwhile finds the
    // request's id as the running one.
    session.stop = &state->stop;
    session.request_read = next.read_at;
    LineAnswer answer = answer_line(session, std::move(next.line));
    session.stop = nullptr;
    session.request_read.reset();
    bool cancelled = false;
    {
      util::MutexLock lock(state->mutex);
      state->running_id.reset();
      cancelled = state->stop.load(std::memory_order_relaxed);
    }
    if (cancelled || (!answer.built && answer.fixed.empty())) continue;
    if (!write_response(*state, answer.built ? std::string_view(*answer.built) : answer.fixed)) {
      write_failed = true;
      break;
    }
    // Whatever follows the answer to `initialize` waits until it is written.
    if (session.answered_initialize && session.after_initialize) std::exchange(session.after_initialize, nullptr)();
  }
  bool ended;
  {
    util::MutexLock lock(state->mutex);
    ended = state->input_ended;
  }
  if (!ended && write_failed && state->in_read.load()) {
    // The reader may sit in a read that never returns; the process ends
    // without it, and what it holds is kept alive by the shared state.
    // Anywhere else it sees the failed output and ends.
    reader.detach();
    return 0;
  }
  reader.join();
  const char* fixed_failure = nullptr;
  std::string failure;
  {
    util::MutexLock lock(state->mutex);
    fixed_failure = state->input_failure_fixed;
    failure.swap(state->input_failure);
  }
  if (fixed_failure == nullptr && failure.empty()) return 0;
  if (fixed_failure != nullptr) errors << fixed_failure;
  errors << failure;
  errors.flush();
  return 1;
}

}  // namespace wren::mcp
