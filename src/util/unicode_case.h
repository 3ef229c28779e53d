#pragma once
// Case rules for texts from users: ASCII folding for names, and the full
// Unicode lowercase mapping for free-text search.

#include <string>
#include <string_view>

#include "util/ascii_case.h"

namespace wren::util {

// The full Unicode lowercase mapping of valid UTF-8, with the final-sigma
// context rule.
std::string unicode_lower(std::string_view s);

}  // namespace wren::util
