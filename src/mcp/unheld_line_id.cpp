/*
 * Scans a line of JSON byte by byte in fixed memory, checking its grammar while noting what the
 * top-level object says of its id, method, result and error. feed passes bytes to step, which
 * checks UTF-8 and then goes by the token being read; between tokens, expect_ says what may come
 * next, and end_value sets it anew once a value is complete. depth_ and the bits of kinds_ stand
 * in for a stack. A fault is final: feed drops the bytes after it and finish reports nothing.
 * finish comes last, as it also closes a number that runs to the line's end.
 */
#include "mcp/unheld_line_id.h"

#include <climits>
#include <cstring>
#include <iterator>
#include <utility>

#include "mcp/json_line.h"
#include "util/hex.h"

namespace wren::mcp {
namespace {

// The least magnitude a double cannot hold, 2^1024 - 2^970, in its 309
// digits: half a unit in the last place above the largest double, which
// rounds (to even) up to infinity. A number at or past it is "out of range"
// to parse_json_line; the value of one below is kept.
constexpr std::string_view least_overflowing_digits =
    "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330"
    "286416692887910946555547851940402630657488671505820681908902000708383676273854845817711531764475730270069"
    "855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497792";
static_assert(least_overflowing_digits.size() == 309);

// Saturating bound of the counts kept for a number: far past any order of
// magnitude that matters, far below overflow.
constexpr std::int64_t number_count_cap = std::int64_t{1} << 50;

// The top-level keys that make a message's kind, bit k of a key's
// candidates for the kth.
constexpr std::string_view id_key = "id";
constexpr std::string_view method_key = "method";
constexpr std::string_view top_keys[] = {id_key, method_key, "result", "error"};
// One bit per entry of top_keys, so four keys give 0b1111; the eight bits of the type bound how
// many keys can be added.
constexpr std::uint8_t all_top_keys = (1u << std::size(top_keys)) - 1;

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first byte from `p` on that is not plain text in a string (a quote, a
// reverse solidus, a control character or a byte past ASCII), or `end`.
// Words of eight bytes are tested at once: a byte below 0x20, equal to `"`
// or `\`, or with its top bit set, sets the top bit of its lane.
const unsigned char* skip_plain_text(const unsigned char* p, const unsigned char* end) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t tops = 0x8080808080808080u;
  const auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & tops; };
  while (end - p >= 8) {
    std::uint64_t w;
    // Copied rather than read through a cast pointer, as `p` may have any alignment.
    std::memcpy(&w, p, 8);
    const std::uint64_t stops =
        ((w - ones * 0x20) & ~w) | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) | w;
    // A borrow can also flag a clean lane above a real stop, but it never starts without one. The
    // word therefore only says that a stop is among its eight bytes, and the loop below finds
    // which.
    if (stops & tops) break;
    p += 8;
  }
  while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
  return p;
}
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

void UnheldLineId::feed(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    if (expect_ == Expect::Fault) return;
    // Most of a line too long to hold is the inside of one long text: its
    // plain bytes pass here without the step below, eight at a time.
    if (token_ == Token::String && !keeping_ && !in_key_ && utf8_due_ == 0) {
      p = skip_plain_text(p, end);
      if (p == end) return;
    }
    step(*p++);
  }
}

void UnheldLineId::step(unsigned char c) noexcept {
  // A byte due as a continuation is checked even when it is ASCII, so a character cut short by a
  // quote faults here instead of ending the string.
  if ((c >= 0x80 || utf8_due_ > 0) && !utf8_byte(c)) return fault();
  switch (token_) {
    case Token::Minus:
    case Token::Zero:
    case Token::Int:
    case Token::Dot:
    case Token::Frac:
    case Token::Exp:
    case Token::ExpSign:
    case Token::ExpDigits:
      // Not kept here as in the other cases: the byte that ends a number is not part of it, so
      // number_byte decides which bytes belong to the id.
      return number_byte(c);
    case Token::None:
      // With no token open, an id being kept is an array or object, whose spaces, commas and
      // brackets are part of its text as written.
      if (keeping_) keep(c);
      return between_tokens(c);
    case Token::String:
    case Token::Escape:
    case Token::Hex:
    case Token::LowEscape:
    case Token::LowU:
      if (keeping_) keep(c);
      return string_byte(c);
    case Token::Literal:
      if (keeping_) keep(c);
      if (c != static_cast<unsigned char>(*literal_rest_)) return fault();
      if (*++literal_rest_ == '\0') end_value();
      return;
  }
}

bool UnheldLineId::utf8_byte(unsigned char c) noexcept {
  if (utf8_due_ > 0) {
    if (c < utf8_low_ || c > utf8_high_) return false;
    --utf8_due_;
    // Only the first continuation byte has a narrowed range. Restoring the full one here also
    // readies it for the next lead byte, which sets just the bound it changes.
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    return true;
  }
  // A lead byte: overlong forms, surrogates and code points past U+10FFFF
  // are refused by the range of the byte after it.
  if (c >= 0xC2 && c <= 0xDF) {
    utf8_due_ = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    utf8_due_ = 2;
    // The least three-byte character, U+0800, is E0 A0 80, so E0 80 would be overlong; ED A0 would
    // begin the surrogate U+D800.
    if (c == 0xE0) utf8_low_ = 0xA0;
    if (c == 0xED) utf8_high_ = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    utf8_due_ = 3;
    // U+10000 is F0 90 80 80 and U+10FFFF is F4 8F BF BF, which give these two bounds.
    if (c == 0xF0) utf8_low_ = 0x90;
    if (c == 0xF4) utf8_high_ = 0x8F;
  } else {
    return false;
  }
  return true;
}

void UnheldLineId::between_tokens(unsigned char c) noexcept {
  if (is_space(c)) return;
  switch (expect_) {
    case Expect::Value:
      return start_value(c);
    case Expect::ValueOrClose:
      // A close is taken here only straight after `[`. After a comma expect_ is Value, so `[1,]`
      // faults in start_value.
      if (c == ']') break;
      return start_value(c);
    case Expect::KeyOrClose:
      if (c == '}') break;
      [[fallthrough]];
    case Expect::Key:
      if (c != '"') return fault();
      token_ = Token::String;
      in_key_ = true;
      key_length_ = 0;
      key_candidates_ = all_top_keys;
      return;
    case Expect::Colon:
      if (c != ':') return fault();
      expect_ = Expect::Value;
      return;
    case Expect::CommaOrClose:
      if (c == ',') {
        expect_ = is_object(depth_) ? Expect::Key : Expect::Value;
        return;
      }
      if (c != (is_object(depth_) ? '}' : ']')) return fault();
      break;
    case Expect::End:
    case Expect::Fault:
      return fault();
  }
  // The open array or object closes.
  --depth_;
  // The closed container is itself a finished value of the one around it. end_value must see the
  // outer depth, both to choose what comes next and to notice that an array or object id is
  // complete.
  end_value();
}

void UnheldLineId::start_value(unsigned char c) noexcept {
  // The mark is used up by the first value after the key, so values nested inside that one count
  // as Other.
  switch (std::exchange(next_value_, Member::Other)) {
    case Member::Other:
      break;
    case Member::Id:
      // A repeated `id` keeps its last value: the one before is forgotten.
      keeping_ = true;
      id_kept_ = false;
      id_too_long_ = false;
      id_size_ = 0;
      // step tested keeping_ before this value turned it on, so the first byte has to be stored
      // here.
      keep(c);
      break;
    case Member::Method:
      // A repeated `method` counts by its last value.
      method_is_text_ = c == '"';
      break;
  }
  if (c == '{' || c == '[') {
    static_assert(sizeof(kinds_) * CHAR_BIT > json_max_depth, "a bit of kinds_ for every depth a line may reach");
    if (depth_ + 1 > json_max_depth) return fault();
    ++depth_;
    // The depth's low six bits pick the bit and the rest pick the word: depth 1 is bit 1 of the
    // first word, and depth 64 would be bit 0 of the second.
    const std::uint64_t bit = std::uint64_t{1} << (depth_ & 63);
    if (c == '{') {
      kinds_[depth_ >> 6] |= bit;
      if (depth_ == 1) top_is_object_ = true;
      expect_ = Expect::KeyOrClose;
    } else {
      // The bit may still be set by an object that closed earlier at this depth, as in `[{},[`.
      kinds_[depth_ >> 6] &= ~bit;
      if (depth_ == 1) top_is_array_ = true;
      expect_ = Expect::ValueOrClose;
    }
    return;
  }
  if (c == '"') {
    token_ = Token::String;
    in_key_ = false;
    return;
  }
  if (c == 't' || c == 'f' || c == 'n') {
    literal_rest_ = c == 't' ? "rue" : c == 'f' ? "alse" : "ull";
    token_ = Token::Literal;
    return;
  }
  if (c != '-' && !is_digit(c)) return fault();
  number_nonzero_integer_ = false;
  number_significant_ = false;
  number_integer_digits_ = 0;
  number_fraction_zeros_ = 0;
  number_exponent_ = 0;
  number_exponent_negative_ = false;
  number_digit_index_ = 0;
  number_order_ = 0;
  if (c == '-') {
    token_ = Token::Minus;
  } else if (c == '0') {
    // A zero is no significant digit, so number_significant_ stays false until a nonzero one
    // comes.
    token_ = Token::Zero;
  } else {
    token_ = Token::Int;
    number_nonzero_integer_ = true;
    number_integer_digits_ = 1;
    significant_digit(c);
  }
}

void UnheldLineId::string_byte(unsigned char c) noexcept {
  switch (token_) {
    case Token::String:
      if (c == '"') return end_string();
      if (c == '\\') {
        token_ = Token::Escape;
        return;
      }
      if (c < 0x20) return fault();
      // A byte of a character past ASCII spells no `id`.
      if (in_key_) code_unit(c < 0x80 ? c : 0x80);
      return;
    case Token::Escape:
      token_ = Token::String;
      switch (c) {
        case '"':
        case '\\':
        case '/':
          return code_unit(c);
        case 'b':
          return code_unit('\b');
        case 'f':
          return code_unit('\f');
        case 'n':
          return code_unit('\n');
        case 'r':
          return code_unit('\r');
        case 't':
          return code_unit('\t');
        case 'u':
          token_ = Token::Hex;
          hex_ = 0;
          hex_digits_ = 0;
          low_surrogate_ = false;
          return;
        default:
          return fault();
      }
    case Token::Hex: {
      const int v = util::hex_value(static_cast<char>(c));
      if (v < 0) return fault();
      hex_ = (hex_ << 4) | static_cast<std::uint32_t>(v);
      if (++hex_digits_ < 4) return;
      const bool low = hex_ >= 0xDC00 && hex_ <= 0xDFFF;
      // The second half of a pair only has its range checked. code_unit already had one unit for
      // the whole character when the first half was read.
      if (low_surrogate_) {
        if (!low) return fault();
        token_ = Token::String;
        return;
      }
      if (low) return fault();
      if (hex_ >= 0xD800 && hex_ <= 0xDBFF) {
        code_unit(0x10000);  // a character past the basic plane
        token_ = Token::LowEscape;
        return;
      }
      code_unit(hex_);
      token_ = Token::String;
      return;
    }
    case Token::LowEscape:
      if (c != '\\') return fault();
      token_ = Token::LowU;
      return;
    case Token::LowU:
      if (c != 'u') return fault();
      token_ = Token::Hex;
      hex_ = 0;
      hex_digits_ = 0;
      low_surrogate_ = true;
      return;
    default:
      return;
  }
}

void UnheldLineId::code_unit(std::uint32_t code_point) noexcept {
  if (!in_key_ || key_candidates_ == 0) return;
  for (std::size_t k = 0; k < std::size(top_keys); ++k) {
    const std::string_view key = top_keys[k];
    if (static_cast<std::size_t>(key_length_) >= key.size() ||
        code_point != static_cast<unsigned char>(key[static_cast<std::size_t>(key_length_)])) {
      key_candidates_ &= static_cast<std::uint8_t>(~(1u << k));
    }
  }
  ++key_length_;
}

void UnheldLineId::end_string() noexcept {
  token_ = Token::None;
  if (!in_key_) return end_value();
  in_key_ = false;
  expect_ = Expect::Colon;
  // Keys at depth 1 are the top-level object's.
  if (depth_ != 1) return;
  std::string_view key;
  for (std::size_t k = 0; k < std::size(top_keys); ++k) {
    // The length must match as well: the key `me` leaves the bit of `method` set, but 2 is not 6.
    if (((key_candidates_ >> k) & 1u) && static_cast<std::size_t>(key_length_) == top_keys[k].size()) key = top_keys[k];
  }
  if (key.empty()) return;
  if (key == id_key) {
    has_id_ = true;
    next_value_ = Member::Id;
  } else if (key == method_key) {
    has_method_ = true;
    next_value_ = Member::Method;
  } else {
    has_outcome_ = true;  // `result` or `error`
  }
}

void UnheldLineId::end_value() noexcept {
  token_ = Token::None;
  // Values inside an array or object id end at depth 2 or more, so only the end of the id itself
  // stops the keeping.
  if (keeping_ && depth_ == 1) {
    keeping_ = false;
    id_kept_ = !id_too_long_;
  }
  expect_ = depth_ == 0 ? Expect::End : Expect::CommaOrClose;
}

// Compares the number's digits with the least overflowing ones from the left; the first difference
// settles number_order_ for good. Past the 309th digit the bound continues as zeros, so a nonzero
// digit there makes the number greater.
void UnheldLineId::significant_digit(unsigned char d) noexcept {
  number_significant_ = true;
  if (number_order_ == 0) {
    const auto least = static_cast<unsigned char>(
        number_digit_index_ < static_cast<std::int64_t>(least_overflowing_digits.size())
            ? least_overflowing_digits[static_cast<std::size_t>(number_digit_index_)]
            : '0');
    if (d != least) number_order_ = d > least ? 1 : -1;
  }
  if (number_digit_index_ < number_count_cap) ++number_digit_index_;
}

void UnheldLineId::number_byte(unsigned char c) noexcept {
  const bool digit = is_digit(c);
  const bool exponent = c == 'e' || c == 'E';
  switch (token_) {
    case Token::Minus:
      if (!digit) return fault();
      if (keeping_) keep(c);
      if (c == '0') {
        token_ = Token::Zero;
      } else {
        token_ = Token::Int;
        number_nonzero_integer_ = true;
        number_integer_digits_ = 1;
        significant_digit(c);
      }
      return;
    case Token::Zero:
    case Token::Int:
      if (digit) {
        if (token_ == Token::Zero) return fault();  // a leading zero
        if (keeping_) keep(c);
        if (number_integer_digits_ < number_count_cap) ++number_integer_digits_;
        significant_digit(c);
        return;
      }
      if (c == '.') {
        if (keeping_) keep(c);
        token_ = Token::Dot;
        return;
      }
      if (exponent) {
        if (keeping_) keep(c);
        token_ = Token::Exp;
        return;
      }
      break;
    case Token::Dot:
    case Token::Frac:
      if (digit) {
        if (keeping_) keep(c);
        token_ = Token::Frac;
        // Zeros before the first nonzero digit only shift the magnitude: 0.0025 counts two of them
        // and then has the digits 25. Later zeros are digits like the rest.
        if (!number_significant_ && c == '0') {
          if (number_fraction_zeros_ < number_count_cap) ++number_fraction_zeros_;
        } else {
          significant_digit(c);
        }
        return;
      }
      if (token_ == Token::Dot) return fault();
      if (exponent) {
        if (keeping_) keep(c);
        token_ = Token::Exp;
        return;
      }
      break;
    case Token::Exp:
      if (c == '+' || c == '-') {
        if (keeping_) keep(c);
        number_exponent_negative_ = c == '-';
        token_ = Token::ExpSign;
        return;
      }
      [[fallthrough]];
    case Token::ExpSign:
    case Token::ExpDigits:
      if (digit) {
        if (keeping_) keep(c);
        token_ = Token::ExpDigits;
        // The cap is tested before the step, so the exponent ends below about ten times 2^50. That
        // leaves room in 64 bits for the sums in end_number.
        if (number_exponent_ < number_count_cap) number_exponent_ = number_exponent_ * 10 + (c - '0');
        return;
      }
      if (token_ != Token::ExpDigits) return fault();
      break;
    default:
      return;
  }
  // The byte is the first after the number.
  end_number();
  if (expect_ == Expect::Fault) return;
  // If the number was the id itself, end_number has turned keeping_ off and this comma, bracket or
  // space stays out. Inside an array or object id it is still part of the text.
  if (keeping_) keep(c);
  between_tokens(c);
}

// Refuses a number too large for a double, then ends it as a value. A number with only zero digits
// skips the test, so 0e999 passes whatever its exponent.
void UnheldLineId::end_number() noexcept {
  if (number_significant_) {
    const std::int64_t exponent = number_exponent_negative_ ? -number_exponent_ : number_exponent_;
    // The power of ten in 0.d1d2... form: 123.4e2 gives 3 + 2 = 5, and 0.0025e3 gives 3 - 2 = 1,
    // for 0.25 x 10^1.
    const std::int64_t magnitude =
        number_nonzero_integer_ ? number_integer_digits_ + exponent : exponent - number_fraction_zeros_;
    int order = number_order_;
    // Digits not written are zeros.
    for (auto k = static_cast<std::size_t>(number_digit_index_); order == 0 && k < least_overflowing_digits.size();
         ++k) {
      if (least_overflowing_digits[k] != '0') order = -1;
    }
    const auto least_magnitude = static_cast<std::int64_t>(least_overflowing_digits.size());
    // Digits matter only at equal magnitude. Both 1e308 and 2e308 have magnitude 309: the first is
    // below the bound once its missing digits count as zeros, while the second is above it from
    // its first digit and faults.
    if (magnitude > least_magnitude || (magnitude == least_magnitude && order >= 0)) return fault();
  }
  end_value();
}

UnheldLine UnheldLineId::finish() noexcept {
  if (expect_ != Expect::Fault) {
    switch (token_) {
      case Token::None:
        break;
      case Token::Zero:
      case Token::Int:
      case Token::Frac:
      case Token::ExpDigits:
        // A number has no closing byte, so one that reaches the line's end is ended here. In
        // `{"id":5` that still leaves expect_ at CommaOrClose, and the line shows nothing.
        end_number();
        break;
      default:
        fault();  // cut inside a token
    }
  }
  UnheldLine line;
  if (expect_ != Expect::End || utf8_due_ > 0) return line;
  line.kind = message_kind(MessageShape{.is_object = top_is_object_,
                                        .is_array = top_is_array_,
                                        .has_id = has_id_,
                                        .has_method = has_method_,
                                        .method_is_text = method_is_text_,
                                        .has_outcome = has_outcome_});
  if (top_is_object_ && id_kept_) line.id = std::string_view(id_, id_size_);
  return line;
}

}  // namespace wren::mcp
