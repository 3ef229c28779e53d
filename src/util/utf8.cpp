/*
 * Finds the first place where bytes stop being well-formed UTF-8 and turns it into a message or an
 * Encoding error. The scan is one forward pass whose index rests on the start of a character at
 * each turn of the loop. check runs the scan and formats the fault it filled in.
 */
#include "util/utf8.h"

#include <cstring>
#include <string>

namespace wren::util::utf8 {

bool find_fault(std::string_view text, Utf8Fault& fault) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII runs dominate real documents: check eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      // Copied rather than read through a cast pointer, since s + i need not be aligned for a
      // 64-bit load.
      std::memcpy(&w, s + i, 8);
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The length of an invalid sequence is how many of its bytes were still a
    // valid beginning, counting the first; running out of bytes is "incomplete".
    auto fail = [&](std::size_t length) {
      fault.index = i;
      fault.length = length;
      return true;
    };
    // C0 and C1 could only lead overlong forms of ASCII, so they fall to the last branch with
    // length 1, as do stray continuation bytes and F5 to FF.
    if (c >= 0xC2 && c <= 0xDF) {
      if (i + 1 >= n) return fail(0);
      if (!is_continuation(s[i + 1])) return fail(1);
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (i + 1 >= n) return fail(0);
      const unsigned char c1 = s[i + 1];
      // After E0 a lower second byte would be overlong; after ED a higher one would give a
      // surrogate, so ED A0 80 fails with length 1.
      const bool second_ok = c == 0xE0   ? (c1 >= 0xA0 && c1 <= 0xBF)
                             : c == 0xED ? (c1 >= 0x80 && c1 <= 0x9F)
                                         : is_continuation(c1);
      if (!second_ok) return fail(1);
      // Tested only after the second byte: a text ending in E2 82 is incomplete, one ending in E2
      // 41 is invalid with length 1.
      if (i + 2 >= n) return fail(0);
      if (!is_continuation(s[i + 2])) return fail(2);
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (i + 1 >= n) return fail(0);
      const unsigned char c1 = s[i + 1];
      // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
      const bool second_ok = c == 0xF0   ? (c1 >= 0x90 && c1 <= 0xBF)
                             : c == 0xF4 ? (c1 >= 0x80 && c1 <= 0x8F)
                                         : is_continuation(c1);
      if (!second_ok) return fail(1);
      if (i + 2 >= n) return fail(0);
      if (!is_continuation(s[i + 2])) return fail(2);
      if (i + 3 >= n) return fail(0);
      if (!is_continuation(s[i + 3])) return fail(3);
      i += 4;
    } else {
      return fail(1);
    }
  }
  return false;
}

std::string fault_message(const Utf8Fault& fault) {
  if (fault.length == 0) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(fault.index);
  }
  return "invalid utf-8 sequence of " + std::to_string(fault.length) + " bytes from index " +
         std::to_string(fault.index);
}

Status check(std::string_view text) {
  Utf8Fault fault;
  if (!find_fault(text, fault)) return ok_status();
  Position where;
  where.offset = fault.index;
  return make_error(ErrorCode::Encoding, fault_message(fault), where);
}

}  // namespace wren::util::utf8
