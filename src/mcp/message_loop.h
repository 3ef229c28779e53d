#pragma once
// The JSON-RPC 2.0 conversation on standard input and output: one JSON text
// per line in, one response line out per request.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/session.h"

namespace wren::mcp {

inline constexpr const char* kServerVersion = "0.5.1";
inline constexpr const char* kDefaultProtocolVersion = "2025-06-18";

// The complete error response object.
nlohmann::json error_response(nlohmann::json id, std::int64_t code, std::string message);

// Handles one line (without its line feed). Gives the response text to write,
// without a line feed, or nothing when the line gets no answer.
std::optional<std::string> handle_line(Session& session, std::string_view line);

// Reads lines until the end of input, an unreadable line (not UTF-8) or a
// failed write, answering each request and flushing after each response.
void run_message_loop(Session& session, std::istream& in, std::ostream& out);

}  // namespace wren::mcp
