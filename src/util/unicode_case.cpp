#include "util/unicode_case.h"

#include <algorithm>
#include <cstdint>

#include "util/text.h"

namespace wren::util {

namespace {

struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::int32_t stride;
};
struct MultiLower {
  char32_t cp;
  char32_t lower[2];
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "util/generated/unicode_lower_table.inc"

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](char32_t v, const CodeRange& r) { return v < r.first; });
  if (it == std::begin(ranges)) return false;
  --it;
  return c <= it->last;
}

char32_t lower_single(char32_t c) {
  auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), c,
                             [](char32_t v, const LowerRun& r) { return v < r.first; });
  if (it == std::begin(kLowerRuns)) return c;
  --it;
  if (c > it->last || (c - it->first) % static_cast<char32_t>(it->stride) != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + it->delta);
}

// Capital sigma is final when a cased letter precedes it and none follows,
// case-ignorable characters skipped on both sides.
bool is_final_sigma(const std::u32string& cps, std::size_t i) {
  std::size_t j = i;
  bool before = false;
  while (j > 0) {
    --j;
    if (in_ranges(kCaseIgnorable, cps[j])) continue;
    before = in_ranges(kCased, cps[j]);
    break;
  }
  if (!before) return false;
  for (std::size_t k = i + 1; k < cps.size(); ++k) {
    if (in_ranges(kCaseIgnorable, cps[k])) continue;
    return !in_ranges(kCased, cps[k]);
  }
  return true;
}

}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string unicode_lower(std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(s);
  std::u32string cps;
  for (std::size_t i = 0; i < s.size();) cps.push_back(next_char(s, i));
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == 0x03A3) {
      append_utf8(out, is_final_sigma(cps, i) ? 0x03C2 : 0x03C3);
      continue;
    }
    bool done = false;
    for (const MultiLower& m : kMultiLower) {
      if (m.cp == c) {
        for (char32_t l : m.lower) append_utf8(out, l);
        done = true;
      }
    }
    if (!done) append_utf8(out, lower_single(c));
  }
  return out;
}

}  // namespace wren::util
