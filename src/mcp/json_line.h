#pragma once
// The strict reader for one JSON text per line. Its fault descriptions and
// positions are part of the protocol's error messages, so it is our own.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/message_kind.h"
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

// The kind of the message whose head this is.
inline MessageKind message_kind(const MessageHead& head) {
  return message_kind(MessageShape{.is_object = head.is_object,
                                   .is_array = head.is_array,
                                   .has_id = head.id.has_value(),
                                   .has_method = head.has_method,
                                   .method_is_text = head.method.has_value(),
                                   .has_outcome = head.has_outcome});
}

// Checks the line exactly as parse_json_line does (the same faults, at the
// same positions) but keeps only its head, so that a long line costs no tree.
util::Result<MessageHead> read_message_head(std::string_view line);

// Serialises compactly: members in byte order, only '"', '\\' and control
// characters escaped, everything else written as UTF-8.
std::string write_json(const nlohmann::json& value);

// Empties `tree` from its leaves up, so that it is then destroyed without
// allocating. nlohmann::json's destructor moves the children of a container
// into a vector it allocates, and a destructor cannot fail: memory short
// then ends the process. A tree that may be destroyed where memory is short
// (a message half read when it ran out, a tree as large as its line) is let
// go through this first. Recursive: a tree read from a line nests at most
// json_max_depth deep.
void release_tree(nlohmann::json& tree) noexcept;

// Lets a tree go through release_tree on every way out of a scope, an
// exception included: the tree held by `tree` when the scope ends, if any.
class TreeRelease {
 public:
  explicit TreeRelease(std::optional<nlohmann::json>& tree) noexcept : tree_(tree) {}
  ~TreeRelease() {
    if (tree_) release_tree(*tree_);
  }
  TreeRelease(const TreeRelease&) = delete;
  TreeRelease& operator=(const TreeRelease&) = delete;

 private:
  std::optional<nlohmann::json>& tree_;
};

}  // namespace wren::mcp
