#pragma once
// The text form of a UUID: 36 characters, hex digits in groups of 8, 4, 4, 4
// and 12 joined by '-'. Either letter case; version and variant bits are not
// looked at, as identifiers in models and queries need only the form.

#include <cstddef>
#include <string_view>

#include "util/hex.h"

namespace wren::util {

constexpr bool is_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_hex_digit(s[i])) return false;
  }
  return true;
}

}  // namespace wren::util
