#pragma once
// The strict reader for one JSON text per line. Its fault descriptions and
// positions are part of the protocol's error messages, so it is our own.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace wren::mcp {

// Deepest nesting of arrays and objects accepted.
inline constexpr int json_max_depth = 127;

// Parses exactly one JSON text. Space, tab, line feed and carriage return may
// surround it. The error message is "{description} at line {l} column {c}";
// a line that is not UTF-8 fails first, with "invalid UTF-8" at its first
// bad byte.
util::Result<nlohmann::json> parse_json_line(std::string_view line);

// What a line says about itself as a message, read without building the
// rest of it: the top-level members that tell a request from a notification,
// and the request a cancellation names.
struct MessageHead {
  bool is_object = false;
  bool is_array = false;              // a batch, which is not served
  bool has_method = false;            // a `method` member, whatever its value
  bool has_outcome = false;           // a `result` or `error` member: a response
  std::optional<std::string> method;  // `method`, when it is a text
  std::optional<nlohmann::json> id;   // `id`, whatever its value
  // `params.requestId`, when `params` is an object and it a text or a number.
  std::optional<nlohmann::json> request_id;
};

// Checks the line exactly as parse_json_line does (the same faults, at the
// same positions) but keeps only its head, so that a long line costs no tree.
util::Result<MessageHead> read_message_head(std::string_view line);

// The text of the top-level `id` of a line of which only `start` could be
// held, as it stands in `start`: found when `start` holds the whole member (a
// number or a literal followed by a byte that ends it), the line starts as an
// object and nothing in `start` shows it is not JSON; none otherwise, or when
// the `id` met last is cut short. A character cut in two by the end of
// `start` is no fault. Allocates nothing but for a top-level key or a
// number longer than a short string holds in place, which may throw
// std::bad_alloc.
std::optional<std::string_view> find_id_of_cut_line(std::string_view start);

// Serialises compactly: members in byte order, only '"', '\\' and control
// characters escaped, everything else written as UTF-8.
std::string write_json(const nlohmann::json& value);

}  // namespace wren::mcp
