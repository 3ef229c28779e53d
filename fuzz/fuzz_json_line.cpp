// Any bytes as one line of the JSON-RPC loop: an answer or none, never a crash.
// The head read by the reading thread must agree with the whole message, and
// so must the kind and id found in a line too long to hold, fed in two
// pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "mcp/json_line.h"
#include "mcp/unheld_line_id.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto parsed = wren::mcp::parse_json_line(line);
  auto head = wren::mcp::read_message_head(line);
  wren::mcp::UnheldLineId scan;
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  scan.feed(line.substr(0, cut));
  scan.feed(line.substr(cut));
  const wren::mcp::UnheldLine unheld = scan.finish();
  const std::optional<std::string_view> unheld_id = unheld.id;
  // A kind exactly where the line is one JSON text, and the head's.
  if (unheld.kind.has_value() != parsed.ok()) std::abort();
  if (unheld.kind && (!head.ok() || *unheld.kind != wren::mcp::message_kind(head.value()))) std::abort();
  if (unheld_id) {
    // Only a whole JSON object has one, and it is a JSON value.
    if (!parsed.ok() || !parsed.value().is_object() || !parsed.value().contains("id")) std::abort();
    auto id = wren::mcp::parse_json_line(*unheld_id);
    if (!id.ok() || wren::mcp::write_json(id.value()) != wren::mcp::write_json(parsed.value()["id"])) std::abort();
  } else if (parsed.ok() && parsed.value().is_object() && parsed.value().contains("id") &&
             line.size() <= wren::mcp::max_unheld_id_bytes) {
    std::abort();  // a held line this short would show its id
  }
  if (head.ok() != parsed.ok()) std::abort();
  if (!parsed.ok()) {
    if (head.error().message != parsed.error().message) std::abort();
    return 0;
  }
  (void)wren::mcp::write_json(parsed.value());
  const nlohmann::json& message = parsed.value();
  if (head.value().is_object != message.is_object()) std::abort();
  if (head.value().is_array != message.is_array()) std::abort();
  if (!message.is_object()) return 0;
  if (head.value().has_outcome != (message.contains("result") || message.contains("error"))) std::abort();
  if (head.value().has_method != message.contains("method")) std::abort();
  auto method = message.find("method");
  const bool has_method = method != message.end() && method->is_string();
  if (has_method != head.value().method.has_value()) std::abort();
  if (has_method && *method != *head.value().method) std::abort();
  auto id = message.find("id");
  if ((id != message.end()) != head.value().id.has_value()) std::abort();
  if (id != message.end() && wren::mcp::write_json(*id) != wren::mcp::write_json(*head.value().id)) std::abort();
  // params.requestId, kept when it is a text or a number.
  const nlohmann::json* request_id = nullptr;
  auto params = message.find("params");
  if (params != message.end() && params->is_object()) {
    auto it = params->find("requestId");
    if (it != params->end() && (it->is_string() || it->is_number())) request_id = &*it;
  }
  if ((request_id != nullptr) != head.value().request_id.has_value()) std::abort();
  if (request_id && wren::mcp::write_json(*request_id) != wren::mcp::write_json(*head.value().request_id)) std::abort();
  return 0;
}
