#pragma once
// Hexadecimal digits, read and written: escapes (\u, %XX, &#x...;), IRIs,
// digests and bytes named in messages. Inline: escapes are read inside the
// JSON, SPARQL and XML scanners.

#include <cstdint>
#include <string>

namespace wren::util {

// The value of a hex digit (0-9, a-f, A-F), -1 for any other byte.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool is_hex_digit(char c) { return hex_value(c) >= 0; }

// Which letters hex digits above 9 are written with.
enum class HexLetters : std::uint8_t { Lower, Upper };

// Appends a byte as two hex digits, high one first.
inline void append_hex_byte(std::string& out, unsigned char byte, HexLetters letters = HexLetters::Lower) {
  const char* digits = letters == HexLetters::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  out += digits[byte >> 4];
  out += digits[byte & 0xF];
}

}  // namespace wren::util
