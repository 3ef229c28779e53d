#include "mcp/tool_frame.h"

#include <nlohmann/json.hpp>

#include "util/text.h"

namespace wren::mcp {

using json = nlohmann::json;

namespace {

const json* member(const json& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(name));
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> text_arg(const json& args, std::string_view name) {
  const json* m = member(args, name);
  if (!m || !m->is_string()) return std::nullopt;
  const std::string_view trimmed = util::trim_unicode(m->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::uint64_t> count_arg(const json& args, std::string_view name) {
  const json* m = member(args, name);
  // Only non-negative integers written without fraction or exponent are held unsigned.
  if (!m || !m->is_number_unsigned()) return std::nullopt;
  return m->get<std::uint64_t>();
}

std::uint64_t limit_arg(const json& args, std::uint64_t default_limit) {
  const auto v = count_arg(args, "limit");
  if (!v) return default_limit;
  return *v == 0 ? 1 : *v;
}

bool flag_arg(const json& args, std::string_view name) {
  const json* m = member(args, name);
  return m && m->is_boolean() && m->get<bool>();
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  const std::size_t total = util::count_chars(text);
  if (total <= n) return std::string(text);
  std::string out(text.substr(0, util::char_offset(text, n)));
  out += "\u2026 (";
  out += std::to_string(total);
  out += " characters)";
  return out;
}

void more_not_shown(std::string& out, std::uint64_t shown, std::uint64_t total, std::string_view hint) {
  if (total <= shown) return;
  out += "\u2026 ";
  out += std::to_string(total - shown);
  out += " more not shown";
  out += hint;
  out += ".\n";
}

}  // namespace wren::mcp
