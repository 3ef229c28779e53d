#include "util/unicode_case.h"

#include <cstdint>

#include "util/text.h"
#include "util/unicode_case_internal.h"
#include "util/utf8.h"

namespace wren::util {

namespace {

namespace tables = case_tables;

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The character that ends at s[end], if well-formed: at most one lead byte
// within four bytes back can begin a sequence that ends there.
utf8::Decoded decode_before(std::string_view s, std::size_t end) {
  for (std::size_t n = 1; n <= 4 && n <= end; ++n) {
    const utf8::Decoded d = utf8::decode(s, end - n);
    if (d.length == n) return d;
  }
  return {};
}

// Whether a cased letter comes next, case-ignorable characters skipped, in
// one direction from a character. Ill-formed bytes end the search as the text's
// end does.
bool cased_letter_after(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size();) {
    const utf8::Decoded d = utf8::decode(s, i);
    if (d.length == 0) return false;
    const std::uint8_t flags = tables::record_of(d.code_point).flags;
    if (!(flags & tables::case_ignorable)) return (flags & tables::cased) != 0;
    i += d.length;
  }
  return false;
}

bool cased_letter_before(std::string_view s, std::size_t to) {
  for (std::size_t i = to; i > 0;) {
    const utf8::Decoded d = decode_before(s, i);
    if (d.length == 0) return false;
    const std::uint8_t flags = tables::record_of(d.code_point).flags;
    if (!(flags & tables::case_ignorable)) return (flags & tables::cased) != 0;
    i -= d.length;
  }
  return false;
}

constexpr char32_t capital_sigma = 0x3A3;
constexpr char32_t final_sigma = 0x3C2;

// The full default mappings (no language tailoring); Σ lowers to ς at a
// word's end: after a cased letter and not before one, case-ignorable
// characters between. Ill-formed bytes pass through.
std::string map_case(std::string_view s, bool upper) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (std::size_t i = 0; i < s.size();) {
    const utf8::Decoded d = utf8::decode(s, i);
    if (d.length == 0) {
      out += s[i++];
      continue;
    }
    const char32_t cp = d.code_point;
    const tables::Record& r = tables::record_of(cp);
    const std::uint16_t expansion = upper ? r.upper_expansion : r.lower_expansion;
    if (expansion != 0) {
      for (std::size_t k = 0; k < (expansion & 3u); ++k) append_utf8(out, tables::expansions[(expansion >> 2) + k]);
    } else if (!upper && cp == capital_sigma && !cased_letter_after(s, i + d.length) && cased_letter_before(s, i)) {
      append_utf8(out, final_sigma);
    } else {
      append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(cp) + (upper ? r.upper_delta : r.lower_delta)));
    }
    i += d.length;
  }
  return out;
}

}  // namespace

std::string unicode_lower(std::string_view s) {
  if (is_ascii(s)) return ascii_lower(s);
  return map_case(s, false);
}

std::string unicode_upper(std::string_view s) {
  if (is_ascii(s)) return ascii_upper(s);
  return map_case(s, true);
}

}  // namespace wren::util
