#pragma once
// The JSON-RPC 2.0 conversation on standard input and output: one JSON text
// per line in, one response line out per request. A reading thread keeps
// reading while a request runs, so that a client's cancellation reaches the
// running request and a ping is answered at once; all other requests are
// answered one at a time in arrival order by the calling thread.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "mcp/json_line.h"
#include "mcp/session.h"
#include "mcp/tool_frame.h"
#include "mcp/version.h"

namespace wren::mcp {

inline constexpr const char* default_protocol_version = "2025-06-18";

// Handles one line (without its line feed), as the message loop answers
// every line it does not carry out at once. Gives the response text to write,
// without a line feed, or nothing when the line gets no answer (a blank line,
// a notification, a response the client sends). No exception leaves it, and
// no tree is destroyed where that could need memory: a batch is answered
// without building its tree; a line whose tree does not fit in memory is
// answered from its head (a request with the memory error of its method,
// -32603, with its id); a failing tool call gets an `isError` result, any
// other failing method an internal error (-32603); and where memory is too
// short for even that answer, a plain internal error or none. A tool call
// that saw the session's stop flag raised gets no answer. The line's text is
// let go once parsed.
std::optional<std::string> handle_line(Session& session, std::string line) noexcept;

// Runs one tool call as a request does: an exception it ends with becomes its
// error outcome ("{tool} ran out of memory; the request was abandoned (narrow
// it, or free memory)" for std::bad_alloc), and a call that saw the session's
// stop flag raised is Cancelled, whatever it ended with.
ToolOutcome run_tool(Session& session, const std::string& tool, const nlohmann::json& arguments);

// The request a `notifications/cancelled` message gives up (its
// `params.requestId`, a text or a number), read from the message's head; null
// when the message is anything else.
const nlohmann::json* cancelled_request_id(const MessageHead& head);

// Reads lines until the end of input or a failed write, answering each request
// (handle_line) and flushing after each response; response lines never mix. A
// line that is not UTF-8 or not JSON, a batch and a request without a text
// method are answered with their error in their turn. Once the answer to
// `initialize` is written, the session's after_initialize is run. A ping is
// answered as soon as it is read, even while another request runs. A
// cancellation naming the running request (same_request_id) raises its stop
// flag, one naming a request still waiting removes it; neither is answered, and
// no response is written for a request so stopped. Reading goes on while
// requests wait, up to max_waiting_requests or max_waiting_bytes of their text
// (mcp/waiting_requests.h); past that it stops at the next request that would
// wait, and goes on once half of them are answered. A line that memory cannot
// hold (or no copy of which can wait) while requests are being answered is
// read on, or taken again, once one of them ends and its memory is back; the
// reading so waits. With nothing being answered, such a line is read to its
// end without being kept, its kind and id found in fixed memory as it goes
// by, and answered as the same line held would be where its kind tells: a
// request, or a line whose kind cannot be read, with an invalid-request
// error (-32600) saying it was too long; an invalid request with its own
// error; a batch with its answer; a notification or a response not at all.
// An error carries the line's id when the whole line is a JSON object whose
// top-level `id` takes at most max_unheld_id_bytes as written, else null.
// Reading goes on with the next line. Memory
// running out anywhere in the loop ends nothing: answers are built as text
// (no tree is destroyed on the way, which would need memory), and a batch's
// answer is a fixed text, written even when no memory is left. Gives the process exit status: 1 when the input could
// not be read (a read error), said on `errors`; else 0. Both threads write `out`,
// under one lock: nothing else may write or flush it while the loop runs (a
// stream tied to it included). After a failed write the reading thread may be
// left in a read that never returns, and the call returns without it: `in` must
// then outlive the call (standard input does).
int run_message_loop(Session& session, std::istream& in, std::ostream& out, std::ostream& errors);

}  // namespace wren::mcp
