#pragma once
// An exact decimal number for xsd:decimal and xsd:integer arithmetic: a
// 128-bit signed coefficient and a count of fractional digits. That holds 38
// significant digits; an operation whose exact result does not fit fails
// (nullopt) instead of rounding silently, except division, which is exact to
// `division_digits` fractional digits and then truncated.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wren::rdf {

__extension__ typedef __int128 Int128;  // g++ and clang both provide it

class Decimal {
 public:
  static constexpr int max_scale = 38;
  static constexpr int division_digits = 24;

  Decimal() = default;
  static Decimal from_int(std::int64_t v) { return Decimal(v, 0); }

  // xsd:decimal lexical form: [+-]? (digits ("." digits?)? | "." digits).
  static std::optional<Decimal> parse(std::string_view text);
  // xsd:integer lexical form: [+-]? digits.
  static std::optional<Decimal> parse_integer(std::string_view text);
  // The exact value of a finite double (nullopt for NaN, infinities and
  // magnitudes past 38 digits).
  static std::optional<Decimal> from_double(double v);

  double to_double() const;
  // The nearest float (ties to even), rounded once from the exact value.
  float to_float() const;
  // The value when it is a whole number that fits in 64 bits.
  std::optional<std::int64_t> to_int64() const;
  bool is_integer() const;  // no fractional part
  bool is_zero() const { return coefficient_ == 0; }
  int sign() const { return coefficient_ < 0 ? -1 : coefficient_ > 0 ? 1 : 0; }

  // Canonical xsd:decimal text: at least one digit each side of the point
  // ("1.0", "-0.5", "0.0").
  std::string to_decimal_text() const;
  // Canonical xsd:integer text of the whole part ("12", "-3").
  std::string to_integer_text() const;

  std::optional<Decimal> add(const Decimal& b) const;
  std::optional<Decimal> subtract(const Decimal& b) const;
  std::optional<Decimal> multiply(const Decimal& b) const;
  // nullopt also for division by zero.
  std::optional<Decimal> divide(const Decimal& b) const;
  std::optional<Decimal> negate() const;
  Decimal abs() const { return coefficient_ < 0 ? Decimal(-coefficient_, scale_) : *this; }
  Decimal floor() const;
  Decimal ceil() const;
  Decimal round() const;     // half toward positive infinity
  Decimal truncate() const;  // toward zero

  int compare(const Decimal& b) const;
  friend bool operator==(const Decimal& a, const Decimal& b) { return a.compare(b) == 0; }

 private:
  Decimal(Int128 c, int scale) : coefficient_(c), scale_(scale) {}
  Decimal normalized() const;  // without trailing fractional zeros

  Int128 coefficient_ = 0;
  int scale_ = 0;  // value = coefficient_ / 10^scale_
};

}  // namespace wren::rdf
