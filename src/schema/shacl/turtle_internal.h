#pragma once
// Number reading and trimming shared by the Turtle lexer and typed literals.

#include <cstdint>
#include <optional>
#include <string_view>

namespace wren::schema::shacl {

// A signed 64-bit decimal integer with an optional leading '+' or '-';
// nothing when the text is not one or does not fit.
std::optional<std::int64_t> parse_turtle_integer(std::string_view text);

// A decimal or exponent number with an optional leading sign ("inf" and
// "nan" accepted); too large gives an infinity. Nothing when it does not parse.
std::optional<double> parse_turtle_double(std::string_view text);

// White space trimmed from both ends: the Unicode White_Space characters for
// valid UTF-8, ASCII white space otherwise.
std::string_view trim_turtle_space(std::string_view text);

}  // namespace wren::schema::shacl
