/*
 * Turns a time or memory budget into short text, choosing the unit by the value.
 */
#include "util/budget_text.h"

#include <cstdio>
#include <iterator>

namespace wren::util {

std::string budget_time_text(std::chrono::milliseconds t) {
  const auto ms = t.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  // One decimal is kept: 2340 ms gives "2.3 s".
  if (ms > 1000) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", static_cast<double>(ms) / 1000.0);
    return buf;
  }
  return std::to_string(ms) + " ms";
}

std::string budget_memory_text(std::uint64_t bytes) {
  constexpr const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  std::size_t u = 0;
  // Only exact multiples move up a unit, so nothing is rounded: 65536 becomes "64 KiB", 1536 stays
  // "1536 bytes".
  while (u + 1 < std::size(units) && bytes >= 1024 && bytes % 1024 == 0) {
    bytes /= 1024;
    ++u;
  }
  return std::to_string(bytes) + " " + units[u];
}

}  // namespace wren::util
