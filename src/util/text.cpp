#include "util/text.h"

#include "util/utf8.h"

#include <cstring>

namespace wren::util {

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  utf8::Utf8Fault fault;
  while (utf8::find_fault(bytes, fault)) {
    if (out.empty()) out.reserve(bytes.size() + 8);
    out.append(bytes.substr(0, fault.index));
    out.append("\xEF\xBF\xBD");
    // A sequence cut off by the end is one replacement for all its bytes.
    bytes.remove_prefix(fault.length != 0 ? fault.index + fault.length : bytes.size());
  }
  out.append(bytes);
  return out;
}

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// An ASCII byte that is not white space: a character of its own, never the
// start or end of a wider one.
bool plain_ascii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && u != 0x20 && (u < 0x09 || u > 0x0D);
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
  // Most texts (numbers, names, ids) need no trim: settled by their ends.
  if (!s.empty() && plain_ascii(s.front()) && plain_ascii(s.back())) return s;
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t j = begin;
    if (!is_unicode_white_space(utf8::next_char(s, j))) break;
    begin = j;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the first byte of the last character.
    std::size_t start = end - 1;
    while (start > begin && utf8::is_continuation(s[start])) --start;
    std::size_t j = start;
    if (!is_unicode_white_space(utf8::next_char(s, j))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool is_blank_unicode(std::string_view s) { return trim_unicode(s).empty(); }

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) {
    if (!utf8::is_continuation(c)) ++n;
  }
  return n;
}

std::size_t char_offset(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!utf8::is_continuation(s[i])) {
      if (seen == n) return i;
      ++seen;
    }
  }
  return s.size();
}

std::size_t encode_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void append_utf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, encode_utf8(c, bytes));
}

}  // namespace wren::util
