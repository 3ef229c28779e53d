#pragma once
// The id and kind of a line that memory cannot hold, found as its bytes go
// by. A client's SDK writes `id` last, after the long member that made the
// line too long, so the id must be read from the whole line, not from the
// part that could be held; and it must be read in fixed memory, as memory
// has just run out. The kind (a request, a notification, a response, ...)
// says whether the line is answered at all, as it would be held.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "mcp/message_kind.h"

namespace wren::mcp {

// The longest id, as written, that is kept: one longer is not known, and the
// line is answered with a null id.
inline constexpr std::size_t max_unheld_id_bytes = 4096;

// What the whole of a line read past shows.
struct UnheldLine {
  // None when the line is not one JSON text, as parse_json_line checks it.
  std::optional<MessageKind> kind;
  // The text of the top-level object's last `id` as written (a JSON value
  // of any kind), when the line is one JSON object and that text takes at
  // most max_unheld_id_bytes. A view into the scan that found it.
  std::optional<std::string_view> id;
};

// Follows a line's bytes, in pieces, through the JSON grammar as
// parse_json_line checks it (UTF-8, nesting to json_max_depth, strings and
// their escapes, numbers and their range, literals), and notes the
// top-level members that make its kind (`id`, `method` and whether it is a
// text, `result`, `error`), keeping the text of the `id`. A repeated `id`
// or `method` counts by its last value, as in a parsed line. Needs no
// memory beyond itself.
class UnheldLineId {
 public:
  // Follows the next bytes of the line.
  void feed(std::string_view bytes) noexcept;
  // Once every byte of the line is fed: what it shows.
  UnheldLine finish() noexcept;

 private:
  // What must come next between tokens.
  enum class Expect : std::uint8_t {
    Value,          // a value: at the start, after `:`, after `,` in an array
    ValueOrClose,   // after `[`
    KeyOrClose,     // after `{`
    Key,            // after `,` in an object
    Colon,          // after a key
    CommaOrClose,   // after a value in an array or object
    End,            // after the top-level value: only space
    Fault,          // not JSON: nothing after matters
  };
  // The token being read, if any.
  enum class Token : std::uint8_t {
    None,
    String,     // inside the quotes
    Escape,     // after a reverse solidus
    Hex,        // in the four hex digits of \u
    LowEscape,  // after a high surrogate: its `\` must come
    LowU,       // after that `\`: the `u` must come
    Literal,    // in true, false or null
    Minus,      // a number's `-`
    Zero,       // a number's leading 0
    Int,        // a number's integer digits after a nonzero first one
    Dot,        // a number's `.`
    Frac,       // a number's fraction digits
    Exp,        // a number's `e`
    ExpSign,    // a number's exponent sign
    ExpDigits,  // a number's exponent digits
  };
  // The top-level member whose value comes next, where it matters.
  enum class Member : std::uint8_t {
    Other,
    Id,      // its text is kept
    Method,  // whether it is a text is noted
  };

  void step(unsigned char c) noexcept;
  void between_tokens(unsigned char c) noexcept;
  void string_byte(unsigned char c) noexcept;
  void number_byte(unsigned char c) noexcept;
  bool utf8_byte(unsigned char c) noexcept;
  void start_value(unsigned char c) noexcept;
  void end_value() noexcept;
  void end_string() noexcept;
  void end_number() noexcept;
  void code_unit(std::uint32_t code_point) noexcept;
  void significant_digit(unsigned char d) noexcept;
  bool is_object(int depth) const noexcept { return (kinds_[depth >> 6] >> (depth & 63)) & 1u; }
  void fault() noexcept { expect_ = Expect::Fault; }
  void keep(unsigned char c) noexcept {
    if (id_size_ < max_unheld_id_bytes) {
      id_[id_size_++] = static_cast<char>(c);
    } else {
      id_too_long_ = true;
    }
  }

  Expect expect_ = Expect::Value;
  Token token_ = Token::None;
  int depth_ = 0;                 // arrays and objects open
  // Bit d: the container at depth d is an object. Every depth to
  // json_max_depth has its bit (a static_assert in start_value says so).
  std::uint64_t kinds_[2] = {};
  bool top_is_object_ = false;
  bool top_is_array_ = false;

  // UTF-8: continuation bytes still due, and the range of the next one.
  int utf8_due_ = 0;
  unsigned char utf8_low_ = 0x80;
  unsigned char utf8_high_ = 0xBF;

  // The string being read: a key, and which of the top-level keys looked
  // for it may still spell (bit k for the kth), after key_length_ of them.
  bool in_key_ = false;
  int key_length_ = 0;
  std::uint8_t key_candidates_ = 0;
  std::uint32_t hex_ = 0;      // the \u escape's value so far
  int hex_digits_ = 0;
  bool low_surrogate_ = false;  // the \u being read must be a low surrogate

  const char* literal_rest_ = nullptr;  // the literal's letters still due

  // The number being read: enough of its value to tell whether a double
  // holds it (value = 0.d1d2... x 10^exponent).
  bool number_nonzero_integer_ = false;  // integer part not 0
  bool number_significant_ = false;      // a nonzero digit was read
  std::int64_t number_integer_digits_ = 0;
  std::int64_t number_fraction_zeros_ = 0;  // zeros after the point before a nonzero digit (integer part 0)
  std::int64_t number_exponent_ = 0;
  bool number_exponent_negative_ = false;
  std::int64_t number_digit_index_ = 0;  // significant digits read
  int number_order_ = 0;  // -1, 0, 1: the significant digits against those of the least overflowing value

  // The top-level members read, as MessageShape counts them.
  Member next_value_ = Member::Other;  // the key before the value to come
  bool has_method_ = false;
  bool method_is_text_ = false;
  bool has_outcome_ = false;
  bool has_id_ = false;

  // The `id` member's value, kept as it is read.
  bool keeping_ = false;
  bool id_too_long_ = false;
  bool id_kept_ = false;
  std::size_t id_size_ = 0;
  char id_[max_unheld_id_bytes];
};

}  // namespace wren::mcp
