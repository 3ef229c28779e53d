#include "util/unicode_case.h"

#include <cstdint>

#include <unicode/ucasemap.h>

namespace wren::util {

namespace {

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// ICU's root-locale mappings are the full default ones (SpecialCasing without
// language tailoring), final sigma included. Ill-formed bytes pass through.
std::string icu_map(std::string_view s, bool upper) {
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return std::string(s);
  std::string out(s.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const auto map_text = upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;
    const int32_t n = map_text(map, out.data(), static_cast<int32_t>(out.size()), s.data(),
                               static_cast<int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    ucasemap_close(map);
    if (U_FAILURE(status)) return std::string(s);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  ucasemap_close(map);
  return std::string(s);
}

}  // namespace

std::string unicode_lower(std::string_view s) {
  if (is_ascii(s)) return ascii_lower(s);
  return icu_map(s, false);
}

std::string unicode_upper(std::string_view s) {
  if (is_ascii(s)) return ascii_upper(s);
  return icu_map(s, true);
}

}  // namespace wren::util
