#include "schema/shacl/turtle_internal.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#include "util/text.h"
#include "util/utf8.h"

namespace wren::schema::shacl {

namespace {

// Drops one leading '+'; a second sign after it makes the text no number.
bool strip_plus(std::string_view& text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
  }
  return !text.empty();
}

}  // namespace

std::optional<std::int64_t> parse_turtle_integer(std::string_view text) {
  if (!strip_plus(text)) return std::nullopt;
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_turtle_double(std::string_view text) {
  if (!strip_plus(text)) return std::nullopt;
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ptr != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc()) return value;
  if (ec == std::errc::result_out_of_range) {
    // Well-formed but beyond the range of a double: strtod gives the
    // infinity or the zero that the text stands for.
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
  }
  return std::nullopt;
}

std::string_view trim_turtle_space(std::string_view text) {
  if (util::utf8::is_valid(text)) return util::trim_unicode(text);
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace wren::schema::shacl
