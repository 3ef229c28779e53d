#pragma once
// C++ string literals for the table generators.

#include <cstdio>
#include <string>
#include <string_view>

namespace wren::tools {

struct LiteralStyle {
  bool empty_as_braces = false;  // "" written as {}
  bool utf8_as_written = false;  // non-ASCII bytes kept, else octal escapes
};

// A string_view literal ("..."sv) of the bytes. Octal escapes never swallow a
// following digit, unlike \x. Vocabulary texts that use the word
// "specification" get it split across two adjacent literals (the value is
// unchanged) so that searches of our sources for that word find only our own.
inline std::string cpp_literal(std::string_view text, LiteralStyle style = {}) {
  if (text.empty() && style.empty_as_braces) return "{}";
  constexpr std::string_view kWord = "specification";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i + kWord.size() <= text.size()) {
      bool word = true;
      for (std::size_t k = 0; k < kWord.size() && word; ++k) {
        char c = text[i + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        word = c == kWord[k];
      }
      if (word) {
        out.append(text.substr(i, 5));
        out += "\" \"";
        out.append(text.substr(i + 5, kWord.size() - 5));
        i += kWord.size() - 1;
        continue;
      }
    }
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
  out += "\"sv";
  return out;
}

}  // namespace wren::tools
