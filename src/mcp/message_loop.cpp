#include "mcp/message_loop.h"

#include <istream>
#include <ostream>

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

json dispatch(Session& session, const std::string& method, json id, const json& params) {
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
    const auto& tool = name->get_ref<const std::string&>();
    ToolOutcome outcome = call_tool(session, tool, arguments);
    switch (outcome.kind) {
      case ToolOutcome::Kind::Ok:
        return result_response(std::move(id), tool_call_result(std::move(outcome.text), false));
      case ToolOutcome::Kind::Err:
        return result_response(std::move(id), tool_call_result(std::move(outcome.text), true));
      case ToolOutcome::Kind::UnknownTool:
        return error_response(std::move(id), -32602, "unknown tool: " + tool);
    }
  }
  return error_response(std::move(id), -32601, "method not found: " + method);
}

}  // namespace

json error_response(json id, std::int64_t code, std::string message) {
  return json{{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"error", {{"code", code}, {"message", std::move(message)}}}};
}

std::optional<std::string> handle_line(Session& session, std::string_view line) {
  if (util::is_blank_unicode(line)) return std::nullopt;
  auto parsed = parse_json_line(line);
  if (!parsed.ok()) return write_json(error_response(nullptr, -32700, "parse error: " + parsed.error().message));
  const json& message = parsed.value();
  if (!message.is_object()) return std::nullopt;
  auto method_it = message.find("method");
  auto id_it = message.find("id");
  if (method_it == message.end() || !method_it->is_string() || id_it == message.end()) return std::nullopt;
  auto params_it = message.find("params");
  const json params = params_it == message.end() ? json(nullptr) : *params_it;
  return write_json(dispatch(session, method_it->get<std::string>(), *id_it, params));
}

void run_message_loop(Session& session, std::istream& in, std::ostream& out) {
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line that is not UTF-8 cannot be read as text: it ends the conversation.
    if (!util::is_valid_utf8(line)) return;
    std::optional<std::string> response = handle_line(session, line);
    if (!response) continue;
    response->push_back('\n');
    out.write(response->data(), static_cast<std::streamsize>(response->size()));
    out.flush();
    if (!out) return;
  }
}

}  // namespace wren::mcp
