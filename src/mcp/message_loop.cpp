#include "mcp/message_loop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <istream>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <system_error>
#include <thread>

#include "mcp/json_line.h"
#include "mcp/tool_catalogue.h"
#include "mcp/tools.h"
#include "util/text.h"

namespace wren::mcp {

using json = nlohmann::json;

namespace {

constexpr const char* kInstructions =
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

json initialize_result(const json& params) {
  std::string version = kDefaultProtocolVersion;
  if (params.is_object()) {
    auto it = params.find("protocolVersion");
    if (it != params.end() && it->is_string()) {
      const auto& asked = it->get_ref<const std::string&>();
      if (asked == "2025-06-18" || asked == "2025-03-26" || asked == "2024-11-05") version = asked;
    }
  }
  return json{{"capabilities", {{"tools", {{"listChanged", false}}}}},
              {"instructions", kInstructions},
              {"protocolVersion", version},
              {"serverInfo", {{"name", "wrenserve"}, {"version", kServerVersion}}}};
}

json tool_call_result(std::string text, bool is_error) {
  return json{{"content", json::array({json{{"type", "text"}, {"text", std::move(text)}}})}, {"isError", is_error}};
}

json result_response(json id, json result) {
  return json{{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"result", std::move(result)}};
}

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

// A tool call's response, or none when the client gave it up.
std::optional<json> run_tool_call(Session& session, const std::string& tool, const json& arguments, json id) {
  ToolOutcome outcome = run_tool(session, tool, arguments);
  switch (outcome.kind) {
    case ToolOutcome::Kind::Ok:
      return result_response(std::move(id), tool_call_result(std::move(outcome.text), false));
    case ToolOutcome::Kind::Err:
      return result_response(std::move(id), tool_call_result(std::move(outcome.text), true));
    case ToolOutcome::Kind::UnknownTool:
      return error_response(std::move(id), -32602, "unknown tool: " + tool);
    case ToolOutcome::Kind::Cancelled:
      return std::nullopt;
  }
  return std::nullopt;
}

// The response to one request, or none for a cancelled tool call.
std::optional<json> dispatch(Session& session, const std::string& method, json id, const json& params) {
  if (method == "ping") return result_response(std::move(id), json::object());
  if (method == "initialize") return result_response(std::move(id), initialize_result(params));
  if (method == "tools/list") return result_response(std::move(id), json{{"tools", tool_list()}});
  if (method == "prompts/list") return result_response(std::move(id), json{{"prompts", json::array()}});
  if (method == "resources/list") return result_response(std::move(id), json{{"resources", json::array()}});
  if (method == "tools/call") {
    const json* name = nullptr;
    if (params.is_object()) {
      auto it = params.find("name");
      if (it != params.end() && it->is_string()) name = &*it;
    }
    if (!name) return error_response(std::move(id), -32602, "tools/call needs a tool name");
    json arguments = json::object();
    auto args_it = params.find("arguments");
    if (args_it != params.end()) arguments = *args_it;
    return run_tool_call(session, name->get_ref<const std::string&>(), arguments, std::move(id));
  }
  return error_response(std::move(id), -32601, "method not found: " + method);
}

// The answer to one parsed message: none for a notification, a response
// otherwise. Whatever a method throws becomes an internal error.
std::optional<std::string> handle_message(Session& session, const json& message) {
  if (!message.is_object()) return std::nullopt;
  auto method_it = message.find("method");
  auto id_it = message.find("id");
  if (method_it == message.end() || !method_it->is_string() || id_it == message.end()) return std::nullopt;
  const std::string& method = method_it->get_ref<const std::string&>();
  try {
    auto params_it = message.find("params");
    const json params = params_it == message.end() ? json(nullptr) : *params_it;
    std::optional<json> response = dispatch(session, method, *id_it, params);
    if (!response) return std::nullopt;
    return write_json(*response);
  } catch (const std::exception& e) {
    return write_json(error_response(*id_it, -32603, failure_text(method, &e)));
  } catch (...) {
    return write_json(error_response(*id_it, -32603, failure_text(method, nullptr)));
  }
}

// What the reading thread and the answering thread share. Lines travel
// unparsed: the answering thread parses what it answers, so that the reading
// thread stays cheap and a message's memory stays with one thread.
struct LoopState {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<std::string> waiting;
  bool input_ended = false;
  std::string input_failure;       // why the input could not be read, or empty
  // The line taken for answering while it is parsed (outside the lock), and
  // then the id of the request being answered.
  std::string starting_line;
  bool starting = false;
  std::optional<json> running_id;
  util::StopFlag stop{false};  // the running request's flag
};

// A parsed line, or the text of its parse error.
struct ParsedLine {
  std::optional<json> message;
  std::string parse_error;
  std::optional<json> request_id;  // set for a request
};

ParsedLine parse_line(std::string_view line) {
  ParsedLine p;
  Result<json> parsed = Error{};
  try {
    parsed = parse_json_line(line);
  } catch (const std::bad_alloc&) {
    // The line was read whole; only its tree did not fit.
    p.parse_error = "parse error: the line is too large to be read with the memory left";
    return p;
  }
  if (!parsed.ok()) {
    p.parse_error = "parse error: " + parsed.error().message;
    return p;
  }
  p.message = std::move(parsed).value();
  const json& m = *p.message;
  if (m.is_object()) {
    auto method_it = m.find("method");
    auto id_it = m.find("id");
    if (method_it != m.end() && method_it->is_string() && id_it != m.end()) p.request_id = *id_it;
  }
  return p;
}

// The request a cancellation line gives up, or none for any other line. Only
// lines that mention the method are parsed.
std::optional<json> cancellation_in(std::string_view line) {
  if (line.find("notifications/cancelled") == std::string_view::npos) return std::nullopt;
  ParsedLine p = parse_line(line);
  if (!p.message) return std::nullopt;
  return cancelled_request_id(*p.message);
}

// Stops the running request or drops a waiting one; an id that names neither
// (unknown, finished, or not yet read) is ignored.
void cancel_request(LoopState& state, const json& id) {
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.running_id && *state.running_id == id) {
    state.stop.store(true, std::memory_order_relaxed);
    return;
  }
  if (state.starting) {
    const std::optional<json> starting_id = parse_line(state.starting_line).request_id;
    if (starting_id && *starting_id == id) {
      state.stop.store(true, std::memory_order_relaxed);
      return;
    }
  }
  for (auto it = state.waiting.begin(); it != state.waiting.end(); ++it) {
    const std::optional<json> waiting_id = parse_line(*it).request_id;
    if (waiting_id && *waiting_id == id) {
      state.waiting.erase(it);
      return;
    }
  }
}

// The reading thread: every line until the end of input or an unreadable
// one. When the input could not be read, says why in the shared state; the
// answering thread, the only one that writes, passes it on.
void read_input(std::istream& in, LoopState& state) {
  std::string failure;
  std::string line;
  try {
    // A line that cannot be held (out of memory) must be told apart from the end of input.
    in.exceptions(std::ios::badbit);
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A line that is not UTF-8 cannot be read as text: it ends the conversation.
      if (!util::is_valid_utf8(line)) break;
      if (util::is_blank_unicode(line)) continue;
      if (std::optional<json> id = cancellation_in(line)) {
        cancel_request(state, *id);
        continue;  // a notification: nothing to answer
      }
      std::lock_guard<std::mutex> lock(state.mutex);
      // The answering thread only waits on an empty queue: a wake-up is
      // needed for the first line of a run only.
      const bool was_empty = state.waiting.empty();
      // A copy of exactly its size; the read buffer is kept for the next line
      // unless it grew large.
      state.waiting.emplace_back(line);
      if (was_empty) state.arrived.notify_one();
      if (line.capacity() > (std::size_t{1} << 20)) std::string().swap(line);
    }
  } catch (const std::bad_alloc&) {
    std::string().swap(line);
    failure = "wrenserve: an input line is too long for the memory left; stopping\n";
  } catch (const std::exception& e) {
    failure = std::string("wrenserve: the input could not be read (") + e.what() + "); stopping\n";
  }
  std::lock_guard<std::mutex> lock(state.mutex);
  state.input_failure = std::move(failure);
  state.input_ended = true;
  state.arrived.notify_one();
}

}  // namespace

json error_response(json id, std::int64_t code, std::string message) {
  return json{{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"error", {{"code", code}, {"message", std::move(message)}}}};
}

std::optional<json> cancelled_request_id(const json& message) {
  if (!message.is_object() || message.contains("id")) return std::nullopt;
  auto method_it = message.find("method");
  if (method_it == message.end() || *method_it != "notifications/cancelled") return std::nullopt;
  auto params_it = message.find("params");
  if (params_it == message.end() || !params_it->is_object()) return std::nullopt;
  auto id_it = params_it->find("requestId");
  if (id_it == params_it->end() || !(id_it->is_string() || id_it->is_number())) return std::nullopt;
  return *id_it;
}

ToolOutcome run_tool(Session& session, const std::string& tool, const json& arguments) {
  ToolOutcome outcome;
  try {
    outcome = call_tool(session, tool, arguments);
  } catch (const std::exception& e) {
    outcome = ToolOutcome::err(failure_text(tool, &e));
  } catch (...) {
    outcome = ToolOutcome::err(failure_text(tool, nullptr));
  }
  // A call the client gave up is not answered, whatever it ended with.
  if (util::stop_requested(session.stop)) outcome = ToolOutcome::cancelled();
  return outcome;
}

std::optional<std::string> handle_line(Session& session, std::string_view line) {
  if (util::is_blank_unicode(line)) return std::nullopt;
  auto parsed = parse_json_line(line);
  if (!parsed.ok()) return write_json(error_response(nullptr, -32700, "parse error: " + parsed.error().message));
  return handle_message(session, parsed.value());
}

int run_message_loop(Session& session, std::istream& in, std::ostream& out, std::ostream& errors) {
  auto state = std::make_shared<LoopState>();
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
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->arrived.wait(lock, [&] { return !state->waiting.empty() || state->input_ended; });
      if (state->waiting.empty()) break;
      state->starting_line = std::move(state->waiting.front());
      state->waiting.pop_front();
      state->starting = true;
      state->stop.store(false, std::memory_order_relaxed);
    }
    // Parsed outside the lock; a cancellation read meanwhile finds the line
    // as `starting_line`, which neither thread changes until it is cleared.
    ParsedLine p = parse_line(state->starting_line);
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->running_id = p.request_id;
      state->starting = false;
      state->starting_line.clear();
    }
    std::optional<std::string> response;
    session.stop = &state->stop;
    try {
      if (!p.message) {
        response = write_json(error_response(nullptr, -32700, p.parse_error));
      } else {
        response = handle_message(session, *p.message);
      }
    } catch (...) {
      // Even the error answer could not be built (memory still short): a
      // plain one, else none, but the loop goes on.
      response.reset();
      try {
        if (p.request_id) response = write_json(error_response(*p.request_id, -32603, "internal error"));
      } catch (...) {
      }
    }
    session.stop = nullptr;
    bool cancelled = false;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->running_id.reset();
      cancelled = state->stop.load(std::memory_order_relaxed);
    }
    if (cancelled || !response) continue;
    response->push_back('\n');
    out.write(response->data(), static_cast<std::streamsize>(response->size()));
    out.flush();
    if (!out) {
      write_failed = true;
      break;
    }
  }
  bool ended;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    ended = state->input_ended;
  }
  if (!ended && write_failed) {
    // The reader may sit in a read that never returns; the process ends
    // without it, and what it holds is kept alive by the shared state.
    reader.detach();
    return 0;
  }
  reader.join();
  if (state->input_failure.empty()) return 0;
  errors << state->input_failure;
  errors.flush();
  return 1;
}

}  // namespace wren::mcp
