#pragma once
// Text from bytes that may not be valid UTF-8 (environment values, file
// names): each invalid sequence becomes U+FFFD.

#include <string>
#include <string_view>

namespace wren {

std::string lossy_utf8(std::string_view bytes);

}  // namespace wren
