#pragma once
// Case rules for texts from users: ASCII folding for names, and the full
// Unicode case mappings for free-text search and the query language's
// UCASE / LCASE.

#include <string>
#include <string_view>

#include "util/ascii_case.h"

namespace wren::util {

// The full Unicode lowercase mapping of valid UTF-8, with the final-sigma
// context rule ("İ" gives "i" and U+0307).
std::string unicode_lower(std::string_view s);

// The full Unicode uppercase mapping of valid UTF-8: one character may give
// several ("ß" gives "SS", "ﬁ" gives "FI").
std::string unicode_upper(std::string_view s);

}  // namespace wren::util
