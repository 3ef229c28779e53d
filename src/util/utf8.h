#pragma once
// UTF-8: reading one character at a time, and validation with the error texts
// that users see for bad names and values.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/result.h"

namespace wren::util::utf8 {

// Where a byte string stops being UTF-8. length is the size of the invalid
// sequence (1 to 3); 0 means the text ends inside a sequence that was valid so
// far.
struct Utf8Fault {
  std::size_t index = 0;
  std::size_t length = 0;
};

// True when the text is not UTF-8, with its first fault in `fault`; false
// when the whole text is UTF-8 (`fault` untouched). Overlong forms,
// surrogates and code points above U+10FFFF are faults.
bool find_fault(std::string_view text, Utf8Fault& fault);

// "invalid utf-8 sequence of {} bytes from index {}" or
// "incomplete utf-8 byte sequence from index {}".
std::string fault_message(const Utf8Fault& fault);

// Ok when text is UTF-8, else an Encoding error with the message above and
// the fault index as offset.
Status check(std::string_view text);

inline bool is_valid(std::string_view text) {
  Utf8Fault fault;
  return !find_fault(text, fault);
}

// A byte that continues a character (10xxxxxx); any other byte begins one, so
// counting and cutting text by characters skip these.
constexpr bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Which byte sequences decode takes as a character.
enum class Form : std::uint8_t {
  // Well-formed UTF-8 only: overlong forms, surrogates and code points above
  // U+10FFFF are refused.
  Strict,
  // By bit pattern alone: a lead byte and the continuation bytes it calls for,
  // whatever value they give (overlong forms and surrogates pass, up to
  // 0x1FFFFF). Text that other code wrote with such forms reads back as it was.
  Pattern,
};

// One character read from a byte string: its code point and its length in
// bytes. Length 0 when the bytes make no character of the form: a byte that
// cannot lead, a missing or wrong continuation byte, or (Strict) a value
// well-formed UTF-8 excludes.
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// The character at s[i], i < s.size(). Inline: IRI checks and the string
// functions of queries read every character through here.
template <Form form = Form::Strict>
constexpr Decoded decode(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {c, 1};
  std::size_t n;
  char32_t cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return {};
  }
  if (n > s.size() - i) return {};
  for (std::size_t k = 1; k < n; ++k) {
    if (!is_continuation(s[i + k])) return {};
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  if constexpr (form == Form::Strict) {
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};  // by length: shorter forms are overlong
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  }
  return {cp, n};
}

// The character at s[i] by bit pattern (Form::Pattern), i advanced past it.
// A byte that begins no character reads as U+FFFD and is passed alone, so a
// scan always moves on and never past the end. On valid UTF-8 this is plain
// decoding.
constexpr char32_t next_char(std::string_view s, std::size_t& i) {
  const Decoded d = decode<Form::Pattern>(s, i);
  if (d.length == 0) {
    ++i;
    return 0xFFFD;
  }
  i += d.length;
  return d.code_point;
}

}  // namespace wren::util::utf8
