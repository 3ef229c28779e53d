#pragma once
// UTF-8 validation with the error texts that users see for bad names and values.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/result.h"

namespace wren::utf8 {

// Where a byte string stops being UTF-8. length is the size of the invalid
// sequence (1 to 3); 0 means the text ends inside a sequence that was valid so
// far.
struct Utf8Fault {
  std::size_t index = 0;
  std::size_t length = 0;
};

// Index of the first fault, or nothing when the whole text is UTF-8.
// Overlong forms, surrogates and code points above U+10FFFF are faults.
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

}  // namespace wren::utf8
