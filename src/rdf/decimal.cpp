#include "rdf/decimal.h"

#include "rdf/decimal_internal.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace wren::rdf {

namespace {

__extension__ typedef unsigned __int128 UInt128;
constexpr Int128 int128_max = static_cast<Int128>((~static_cast<UInt128>(0)) >> 1);

Int128 pow10(int n) {
  Int128 r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

// c * 10^n, or nullopt on overflow.
std::optional<Int128> scale_up(Int128 c, int n) {
  for (int i = 0; i < n; ++i)
    if (__builtin_mul_overflow(c, static_cast<Int128>(10), &c)) return std::nullopt;
  return c;
}

// 10^n for n up to 22 as doubles and up to 27 as long doubles, each exact
// (5^22 < 2^53, 5^27 < 2^64).
template <class Float, int N>
constexpr std::array<Float, N> powers_of_ten() {
  std::array<Float, N> p{};
  Float v = 1;
  for (Float& x : p) {
    x = v;
    v *= 10;
  }
  return p;
}
constexpr std::array<double, 23> pow10_double = powers_of_ten<double, 23>();
constexpr std::array<long double, 28> pow10_long_double = powers_of_ten<long double, 28>();

std::string digits_of(Int128 v) {  // v >= 0
  if (v == 0) return "0";
  std::string s;
  while (v > 0) {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return s;
}

}  // namespace

std::optional<Decimal> Decimal::parse(std::string_view t) {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  Int128 c = 0;
  int scale = 0;
  bool any = false, point = false;
  for (; i < t.size(); ++i) {
    char ch = t[i];
    if (ch == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (ch < '0' || ch > '9') return std::nullopt;
    any = true;
    // Trailing fractional zeros add nothing; skip them to keep room.
    if (point && ch == '0') {
      std::size_t k = i;
      while (k < t.size() && t[k] == '0') ++k;
      if (k == t.size()) break;
    }
    if (__builtin_mul_overflow(c, static_cast<Int128>(10), &c) ||
        __builtin_add_overflow(c, static_cast<Int128>(ch - '0'), &c))
      return std::nullopt;
    if (point && ++scale > max_scale) return std::nullopt;
  }
  if (!any) return std::nullopt;
  return Decimal(negative ? -c : c, scale).normalized();
}

std::optional<Decimal> Decimal::parse_integer(std::string_view t) {
  if (t.find('.') != std::string_view::npos) return std::nullopt;
  return parse(t);
}

std::optional<Decimal> Decimal::from_double(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  if (std::fabs(v) >= 1e37) return std::nullopt;
  // The shortest text that reads back as v, then parsed exactly: what a
  // person means by the double, not its binary expansion.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  double back = 0;
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, v);
    back = std::strtod(buf, nullptr);
    if (back == v) break;
  }
  std::string s(buf);
  std::size_t e = s.find('e');
  int exp = 0;
  if (e != std::string::npos) {
    exp = std::stoi(s.substr(e + 1));
    s.erase(e);
  }
  std::optional<Decimal> d = parse(s);
  if (!d) return std::nullopt;
  if (exp > 0) {
    std::optional<Int128> c = scale_up(d->coefficient_, exp);
    if (!c) return std::nullopt;
    return Decimal(*c, d->scale_).normalized();
  }
  if (d->scale_ - exp > max_scale) return std::nullopt;
  return Decimal(d->coefficient_, d->scale_ - exp).normalized();
}

Decimal Decimal::normalized() const {
  Int128 c = coefficient_;
  int s = scale_;
  while (s > 0 && c % 10 == 0) {
    c /= 10;
    --s;
  }
  return Decimal(c, s);
}

double to_double_through_text(const Decimal& d) {
  const std::string s = d.to_decimal_text();
  return std::strtod(s.c_str(), nullptr);
}

double Decimal::to_double() const {
  // The common cases convert without text, each to the double nearest the
  // exact value, as strtod gives; the others go through text.
  if (scale_ == 0) return static_cast<double>(coefficient_);
  // A coefficient within 53 bits over a power of ten up to 10^22 (5^22 <
  // 2^53): two exact doubles, one division.
  const Int128 double_limit = static_cast<Int128>(1) << 53;
  if (scale_ <= 22 && coefficient_ < double_limit && coefficient_ > -double_limit)
    return static_cast<double>(static_cast<std::int64_t>(coefficient_)) / pow10_double[scale_];
  // Within 63 bits over up to 10^27 (5^27 < 2^64): two exact long doubles
  // (a 64-bit significand), one division. Rounding that quotient to a double
  // rounds a second time, which misses the nearest double only where the
  // quotient fell exactly halfway between two doubles (its 11 bits below a
  // double's 53 read 100 0000 0000); those go through text.
  if constexpr (std::numeric_limits<long double>::digits == 64) {
    const Int128 int64_limit = static_cast<Int128>(1) << 63;
    if (scale_ <= 27 && coefficient_ < int64_limit && coefficient_ > -int64_limit) {
      const long double q =
          static_cast<long double>(static_cast<std::int64_t>(coefficient_)) / pow10_long_double[scale_];
      std::uint64_t significand;
      std::memcpy(&significand, &q, sizeof significand);  // the x87 format's first 8 bytes
      if ((significand & 0x7ff) != 0x400) return static_cast<double>(q);
    }
  }
  return to_double_through_text(*this);
}

float Decimal::to_float() const {
  // Straight from the exact value, never through a double: narrowing a
  // rounded double rounds twice and can miss the nearest float. Whole
  // numbers of 63 bits convert in one instruction; a coefficient of at most
  // 24 bits over a power of ten up to 10^10 (both exact floats) divides with
  // one rounding; anything else is read from its text.
  const Int128 int64_limit = static_cast<Int128>(1) << 63;
  if (scale_ == 0 && coefficient_ < int64_limit && coefficient_ > -int64_limit)
    return static_cast<float>(static_cast<std::int64_t>(coefficient_));
  const Int128 float_limit = static_cast<Int128>(1) << 24;
  if (scale_ <= 10 && coefficient_ <= float_limit && coefficient_ >= -float_limit)
    return static_cast<float>(coefficient_) / static_cast<float>(pow10(scale_));
  std::string s = to_decimal_text();
  return std::strtof(s.c_str(), nullptr);
}

bool Decimal::is_integer() const { return normalized().scale_ == 0; }

std::optional<std::int64_t> Decimal::to_int64() const {
  Decimal n = normalized();
  if (n.scale_ != 0) return std::nullopt;
  if (n.coefficient_ > INT64_MAX || n.coefficient_ < INT64_MIN) return std::nullopt;
  return static_cast<std::int64_t>(n.coefficient_);
}

std::string Decimal::to_decimal_text() const {
  Decimal n = normalized();
  bool negative = n.coefficient_ < 0;
  std::string digits = digits_of(negative ? -n.coefficient_ : n.coefficient_);
  std::string out = negative ? "-" : "";
  if (n.scale_ == 0) return out + digits + ".0";
  if (static_cast<int>(digits.size()) <= n.scale_)
    digits.insert(0, static_cast<std::size_t>(n.scale_ - static_cast<int>(digits.size()) + 1), '0');
  out += digits.substr(0, digits.size() - static_cast<std::size_t>(n.scale_));
  out += '.';
  out += digits.substr(digits.size() - static_cast<std::size_t>(n.scale_));
  return out;
}

std::string Decimal::to_integer_text() const {
  Decimal t = truncate();
  bool negative = t.coefficient_ < 0;
  return (negative ? "-" : "") + digits_of(negative ? -t.coefficient_ : t.coefficient_);
}

std::optional<Decimal> Decimal::add(const Decimal& b) const {
  int s = std::max(scale_, b.scale_);
  std::optional<Int128> x = scale_up(coefficient_, s - scale_);
  std::optional<Int128> y = scale_up(b.coefficient_, s - b.scale_);
  if (!x || !y) return std::nullopt;
  Int128 r;
  if (__builtin_add_overflow(*x, *y, &r)) return std::nullopt;
  return Decimal(r, s).normalized();
}

std::optional<Decimal> Decimal::negate() const {
  if (coefficient_ == -int128_max - 1) return std::nullopt;
  return Decimal(-coefficient_, scale_);
}

std::optional<Decimal> Decimal::subtract(const Decimal& b) const {
  std::optional<Decimal> nb = b.negate();
  if (!nb) return std::nullopt;
  return add(*nb);
}

std::optional<Decimal> Decimal::multiply(const Decimal& b) const {
  Int128 r;
  if (__builtin_mul_overflow(coefficient_, b.coefficient_, &r)) return std::nullopt;
  Decimal d(r, scale_ + b.scale_);
  d = d.normalized();
  if (d.scale_ > max_scale) return std::nullopt;
  return d;
}

std::optional<Decimal> Decimal::divide(const Decimal& b) const {
  if (b.coefficient_ == 0) return std::nullopt;
  // a/b = (ca * 10^k / cb) / 10^(sa - sb + k); take k as large as fits.
  int k = division_digits + b.scale_;
  std::optional<Int128> num;
  while (k >= 0 && !(num = scale_up(coefficient_, k))) --k;
  if (!num) return std::nullopt;
  Int128 q = *num / b.coefficient_;
  int s = scale_ - b.scale_ + k;
  if (s < 0) {
    std::optional<Int128> up = scale_up(q, -s);
    if (!up) return std::nullopt;
    return Decimal(*up, 0);
  }
  while (s > max_scale) {
    q /= 10;
    --s;
  }
  return Decimal(q, s).normalized();
}

Decimal Decimal::truncate() const {
  Decimal n = normalized();
  return Decimal(n.coefficient_ / pow10(n.scale_), 0);
}

Decimal Decimal::floor() const {
  Decimal n = normalized();
  Int128 p = pow10(n.scale_);
  Int128 q = n.coefficient_ / p;
  if (n.coefficient_ % p != 0 && n.coefficient_ < 0) --q;
  return Decimal(q, 0);
}

Decimal Decimal::ceil() const {
  Decimal n = normalized();
  Int128 p = pow10(n.scale_);
  Int128 q = n.coefficient_ / p;
  if (n.coefficient_ % p != 0 && n.coefficient_ > 0) ++q;
  return Decimal(q, 0);
}

Decimal Decimal::round() const {
  Decimal n = normalized();
  if (n.scale_ == 0) return n;
  // floor(x + 0.5): halves go toward positive infinity.
  std::optional<Decimal> half = n.add(Decimal(5, 1));
  return half ? half->floor() : n.floor();
}

int Decimal::compare(const Decimal& b) const {
  if (sign() != b.sign()) return sign() < b.sign() ? -1 : 1;
  int s = std::max(scale_, b.scale_);
  std::optional<Int128> x = scale_up(coefficient_, s - scale_);
  std::optional<Int128> y = scale_up(b.coefficient_, s - b.scale_);
  if (x && y) return *x < *y ? -1 : *x > *y ? 1 : 0;
  // Only reachable with extreme magnitudes; compare in doubles.
  double dx = to_double(), dy = b.to_double();
  return dx < dy ? -1 : dx > dy ? 1 : 0;
}

}  // namespace wren::rdf
