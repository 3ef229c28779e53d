#pragma once
// Case rules for texts from users: ASCII folding for names, and the full
// Unicode lowercase mapping for free-text search.

#include <string>
#include <string_view>

namespace wren::util {

// Only A-Z folded to a-z.
std::string ascii_lower(std::string_view s);
// Equal under ASCII case folding (same length, A-Z and a-z folded).
bool ascii_iequals(std::string_view a, std::string_view b);

// The full Unicode lowercase mapping of valid UTF-8, with the final-sigma
// context rule.
std::string unicode_lower(std::string_view s);

}  // namespace wren::util
