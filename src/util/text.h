#pragma once
// Small text helpers over UTF-8 held in std::string_view.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wren::util {

// True for the characters of the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Removes Unicode White_Space from both ends of valid UTF-8.
std::string_view trim_unicode(std::string_view s);

// True when the text holds nothing but Unicode White_Space (or nothing).
bool is_blank_unicode(std::string_view s);

// Number of Unicode scalar values in valid UTF-8.
std::size_t count_chars(std::string_view s);

// Byte offset of the n-th character (the byte length when there are fewer).
std::size_t char_offset(std::string_view s, std::size_t n);

// Writes the UTF-8 form of a scalar value to out[0..4) and returns its length.
std::size_t encode_utf8(char32_t c, char* out);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

}  // namespace wren::util
