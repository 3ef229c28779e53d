#pragma once
// What a JSON-RPC message is, told by its top-level members alone. A line
// held in memory and one read past without being kept are told apart by
// this one function, so that both get the same kind of answer.

#include <cstdint>

namespace wren::mcp {

// The top-level facts a message's kind is read from.
struct MessageShape {
  bool is_object = false;
  bool is_array = false;
  bool has_id = false;          // an `id` member, whatever its value
  bool has_method = false;      // a `method` member, whatever its value
  bool method_is_text = false;  // the (last) `method` is a text
  bool has_outcome = false;     // a `result` or `error` member
};

enum class MessageKind : std::uint8_t {
  Request,        // an `id` and a text `method`: answered
  MissingMethod,  // an `id`, no `method`, no `result` or `error`: an invalid request, answered with its id
  MethodNotText,  // an `id`, a `method` not a text, no `result` or `error`: likewise
  Notification,   // an object with no `id`: no answer
  Response,       // an `id`, a `result` or `error` and no text `method`: the client's, no answer
  Batch,          // an array: one invalid-request answer, with a null id
  NotObject,      // a value neither an object nor an array: no answer
};

constexpr MessageKind message_kind(const MessageShape& shape) {
  if (shape.is_array) return MessageKind::Batch;
  if (!shape.is_object) return MessageKind::NotObject;
  if (!shape.has_id) return MessageKind::Notification;
  if (shape.method_is_text) return MessageKind::Request;
  if (shape.has_outcome) return MessageKind::Response;
  return shape.has_method ? MessageKind::MethodNotText : MessageKind::MissingMethod;
}

}  // namespace wren::mcp
