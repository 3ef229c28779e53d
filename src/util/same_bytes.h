#pragma once
// Whether two texts hold the same bytes, compared eight bytes a step, the last
// step overlapping the one before. Its callers compare names of some twenty to
// forty bytes once for each element they read, where a call to memcmp costs
// more than the comparison: hence inline.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace wren::util {

// Whether a[0..size) equals b[0..size).
inline bool same_bytes(const char* a, const char* b, std::size_t size) {
  if (size < 8) return std::memcmp(a, b, size) == 0;
  std::uint64_t x;
  std::uint64_t y;
  for (std::size_t i = 0; i + 8 < size; i += 8) {
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return false;
  }
  std::memcpy(&x, a + size - 8, 8);
  std::memcpy(&y, b + size - 8, 8);
  return x == y;
}

inline bool same_bytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}

}  // namespace wren::util
