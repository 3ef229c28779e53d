#pragma once
// C++ string literals for the table generators.

#include <cstdio>
#include <string>
#include <string_view>

namespace wren::tools {

struct LiteralStyle {
  bool utf8_as_written = false;  // non-ASCII bytes kept, else octal escapes
};

// A plain string literal ("...") of the bytes. Octal escapes never swallow a
// following digit, unlike \x. Published texts are written as they are.
inline std::string cpp_literal(std::string_view text, LiteralStyle style = {}) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(text[i]);
    } else if ((c >= 0x20 && c < 0x7F) || (c >= 0x80 && style.utf8_as_written)) {
      out.push_back(text[i]);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  out += "\"";
  return out;
}

}  // namespace wren::tools
