/*
 * Reads RDF literals out of a term dictionary as typed values and runs the query language's
 * comparisons, arithmetic, truth tests and ordering on them. Arithmetic takes term ids, reads them
 * with numeric_value, computes in exact decimals or floating point, and interns the result as a
 * new literal. Failure travels as a value: the readers return nullopt, and the operators turn that
 * into Value::error(), Tri::Error or a defined truth value. Comparisons go through classify and
 * compare_classified, while ORDER BY builds an OrderKey per term and compares the keys.
 * EvalContext carries the dictionary, the random generator's state, the time of its construction
 * as text, and memoised terms.
 */
#include "sparql/expr_value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sparql/functions_internal.h"
#include "util/ascii_case.h"

namespace wren::sparql {

namespace {

// One row of the range table. A bound counts only when its flag is set; otherwise the stored
// number is a filler. The maximum is unsigned because unsignedLong reaches past INT64_MAX, while
// no minimum needs more than a signed 64-bit value.
struct IntegerType {
  std::string_view name;  // after the xsd namespace
  bool has_min, has_max;
  std::int64_t min;
  std::uint64_t max;
};

// xsd:integer and the types derived from it, with their value ranges.
constexpr IntegerType integer_types[] = {
    {"integer", false, false, 0, 0},
    {"nonPositiveInteger", false, true, 0, 0},
    {"negativeInteger", false, true, 0, 0},  // max -1, checked below
    {"long", true, true, INT64_MIN, INT64_MAX},
    {"int", true, true, INT32_MIN, INT32_MAX},
    {"short", true, true, INT16_MIN, INT16_MAX},
    {"byte", true, true, INT8_MIN, INT8_MAX},
    {"nonNegativeInteger", true, false, 0, 0},
    {"unsignedLong", true, true, 0, UINT64_MAX},
    {"unsignedInt", true, true, 0, UINT32_MAX},
    {"unsignedShort", true, true, 0, UINT16_MAX},
    {"unsignedByte", true, true, 0, UINT8_MAX},
    {"positiveInteger", true, false, 1, 0},
};

// Returns a row of the static table, so the pointer stays valid for the whole run. Null means the
// datatype is not xsd:integer or one of its derived types, and that covers xsd:decimal too.
const IntegerType* integer_type(std::string_view datatype) {
  if (!datatype.starts_with(xsd::ns)) return nullptr;
  std::string_view local = datatype.substr(xsd::ns.size());
  for (const IntegerType& t : integer_types)
    if (t.name == local) return &t;
  return nullptr;
}

// Tests the exact decimal against the row's bounds, both inclusive: for byte, 127 passes and 128
// fails.
bool in_range(const IntegerType& t, const Decimal& v) {
  // The table stores 0 as this type's maximum, which would let zero through the general test
  // below, so the sign decides instead.
  if (t.name == "negativeInteger") return v.sign() < 0;
  if (t.name == "nonPositiveInteger") return v.sign() <= 0;
  if (t.has_min && v.compare(Decimal::from_int(t.min)) < 0) return false;
  if (t.has_max) {
    // Decimal::from_int is given a signed 64-bit number here, so a larger maximum cannot take the
    // cast below and is built from text.
    if (t.max > static_cast<std::uint64_t>(INT64_MAX)) {
      // unsignedLong: compare against 2^64 - 1 exactly.
      std::optional<Decimal> big = Decimal::parse("18446744073709551615");
      return big && v.compare(*big) <= 0;
    }
    return v.compare(Decimal::from_int(static_cast<std::int64_t>(t.max))) <= 0;
  }
  return true;
}

// An empty view counts as not all digits. The exponent check in parse_double relies on this to
// reject "1e" and "1e+".
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The common plain forms of a double ("-123.45", "1.5e3", "0e+000"):
// digits with at most one point and an optional exponent, when the digits
// make an integer below 2^53 and its power of ten is at most 22 either way.
// That integer and the power are both exact doubles, so one division or
// multiplication rounds as strtod does. Nullopt for any other text, which
// the full reading takes.
std::optional<double> plain_double(std::string_view t) {
  static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int max_power = static_cast<int>(std::size(powers)) - 1;
  std::size_t i = 0;
  // The sign is set aside and applied at the very end, so "-0" still comes out as negative zero.
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) ++i;
  std::uint64_t m = 0;
  std::size_t digits = 0;
  int places = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      m = m * 10 + static_cast<std::uint64_t>(c - '0');
      // Checked after every digit, so m is below 2^53 before each multiplication by ten and the
      // 64-bit arithmetic cannot overflow, however long the text is.
      if (m >= (std::uint64_t{1} << 53)) return std::nullopt;
      ++digits;
      // Counts the digits after the point, each of which lowers the power of ten by one: "-123.45"
      // gives m = 12345 and places = 2, hence 12345 / 100.
      places += point ? 1 : 0;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // No digit at all, as in "INF", "." or an empty text, is left to the full reading, which accepts
  // or rejects it.
  if (digits == 0 || places > max_power) return std::nullopt;
  int power = -places;
  if (i < t.size()) {
    if (t[i] != 'e' && t[i] != 'E') return std::nullopt;
    ++i;
    const bool down = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // An exponent without digits goes to the full reading, which rejects it. The limit of six
    // characters keeps e well inside an int.
    if (i == t.size() || t.size() - i > 6) return std::nullopt;
    int e = 0;
    for (; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      e = e * 10 + (t[i] - '0');
    }
    // Combines the written exponent with the places after the point: "1.5e3" has m = 15 and power
    // = -1 + 3 = 2, giving 15 * 100 = 1500.
    power += down ? -e : e;
  }
  double v = static_cast<double>(m);
  // With m zero the range test is skipped, so "0e+999" is answered here as 0 instead of going
  // through the full reading.
  if (m != 0) {  // zero is zero at any power
    if (power < -max_power || power > max_power) return std::nullopt;
    // A negative power divides by the positive one because 10^-n is not an exact double, and
    // multiplying by it would round a second time.
    v = power < 0 ? v / powers[-power] : v * powers[power];
  }
  return negative ? -v : v;
}

// xsd:double / xsd:float lexical space (INF, -INF, +INF, NaN, exponents).
// `single` reads the text straight to the nearest float (held widened): a
// double narrowed to float would round twice.
std::optional<double> parse_double(std::string_view t, bool single = false) {
  // The quick path produces a double, so a float reading has to bypass it to be rounded only once.
  if (!single) {
    if (std::optional<double> v = plain_double(t)) return v;
  }
  if (t == "INF" || t == "+INF") return HUGE_VAL;
  if (t == "-INF") return -HUGE_VAL;
  if (t == "NaN") return std::nan("");
  std::string_view m = t;
  // From here the text is only checked, piece by piece. The library parsers also know forms such
  // as "inf", "nan" or hexadecimal that this lexical space lacks, so they must see nothing that
  // has not passed these checks.
  std::size_t e = t.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view ex = t.substr(e + 1);
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.remove_prefix(1);
    if (!all_digits(ex)) return std::nullopt;
    m = t.substr(0, e);
  }
  if (!m.empty() && (m[0] == '+' || m[0] == '-')) m.remove_prefix(1);
  std::size_t dot = m.find('.');
  // Without a point, dot is npos and substr takes the whole mantissa, leaving the fraction empty.
  std::string_view whole = m.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view{} : m.substr(dot + 1);
  // One side of the point may be empty, so "5." and ".5" pass, but not both. This also turns away
  // the empty text, which the t[0] further down depends on.
  if (whole.empty() && frac.empty()) return std::nullopt;
  if (!whole.empty() && !all_digits(whole)) return std::nullopt;
  if (!frac.empty() && !all_digits(frac)) return std::nullopt;
  // from_chars rounds as strtod does, without a copy, a locale or a
  // scan for hexadecimal forms: a SUM of cast values parses one per row.
  // It takes no '+'; a value out of range is left to strtod, which gives
  // the infinity or the denormal.
  const char* first = t.data() + (t[0] == '+' ? 1 : 0);
  if (single) {
    float f = 0;
    const auto [end, ec] = std::from_chars(first, t.data() + t.size(), f);
    // Besides success, the end pointer must reach the end of the text, so that a partly read
    // number is never returned.
    if (ec == std::errc() && end == t.data() + t.size()) return static_cast<double>(f);
    return static_cast<double>(std::strtof(std::string(t).c_str(), nullptr));
  }
  double d = 0;
  const auto [end, ec] = std::from_chars(first, t.data() + t.size(), d);
  if (ec == std::errc() && end == t.data() + t.size()) return d;
  // The copy supplies the terminating zero that strtod needs and a string_view does not promise. A
  // text such as "1e400" arrives here, since from_chars reports it as out of range, and becomes
  // infinity.
  return std::strtod(std::string(t).c_str(), nullptr);
}

// Needs m in 1..12, since it indexes the table; parse_date_time tests the month first in the same
// condition.
int days_in_month(std::int64_t y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Counts years from March, so that the leap day falls at the end of a year and January and
  // February belong to the year before.
  y -= m <= 2;
  // Rounds down for negative years as well, which keeps the year within its 400-year era in
  // 0..399.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 moves day zero to 1970-01-01. For that date the year is
  // 1969, era 4, year of era 369 and day of year 306, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Seconds since the epoch in UTC; a value without zone counts as UTC.
std::optional<Decimal> instant(const DateTime& t) {
  std::int64_t days = days_from_civil(t.year, t.month, t.day);
  // The offset is subtracted to reach UTC: 02:00:00+02:00 is 7200 - 7200 = 0 seconds into its day.
  // An hour of 24 needs no special case, as it simply runs into the next day.
  std::int64_t secs = days * 86400 + t.hour * 3600 + t.minute * 60 - std::int64_t{t.tz_minutes.value_or(0)} * 60;
  return Decimal::from_int(secs).add(t.second);
}

// Compares two instants. A value without a zone may lie anywhere from 14
// hours before to 14 hours after its UTC reading; against a value with a
// zone the order is then known only when they are further apart than that,
// and `strict` gives nullopt for an order that is not known. Without
// `strict` (ORDER BY) the zoneless value counts as UTC.
std::optional<int> compare_date_times(const DateTime& a, const DateTime& b, bool strict) {
  std::optional<Decimal> x = instant(a), y = instant(b);
  if (!x || !y) return std::nullopt;
  int c = x->compare(*y);
  // Applies only when exactly one side has a zone. Noon without a zone against 20:00:00Z on the
  // same day is 8 hours apart and unknown; against midnight UTC a day and a half later it is 36
  // hours apart and gives -1.
  if (strict && a.tz_minutes.has_value() != b.tz_minutes.has_value()) {
    std::optional<Decimal> gap = x->subtract(*y);
    if (!gap || gap->abs().compare(Decimal::from_int(14 * 3600)) <= 0) return std::nullopt;
  }
  return c;
}

// Compares after promotion to the wider type, whichever side it is on: an
// integer or decimal against a float compares as a float.
int compare_numeric(const Numeric& a, const Numeric& b) {
  // Yields 0 when either side is NaN, as both tests are false, so callers must deal with NaN
  // before they come here.
  auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  // Relies on the enumerators of NumericType running from Integer through Decimal and Float to
  // Double, so that the larger one is the wider type.
  switch (std::max(a.type, b.type)) {
    case NumericType::Integer:
    case NumericType::Decimal: return a.exact.compare(b.exact);
    case NumericType::Float: return cmp(a.as_float(), b.as_float());
    case NumericType::Double: return cmp(a.as_double(), b.as_double());
  }
  return 0;
}

// The type is tested first because approx carries the value only for Float and Double; integers
// and decimals keep theirs in exact.
bool is_nan(const Numeric& n) { return n.type >= NumericType::Float && std::isnan(n.approx); }

// The order of the enumerators is part of the sort order: make_order_key stores the category as a
// number and compare_order_keys compares it, so strings sort before numbers and numbers before
// dates.
enum class Category : std::uint8_t { String, Lang, Number, Boolean, Date, DateTime, Other };

// A literal's kind of value with the value itself, read once.
struct Classified {
  // A literal that no reader accepts stays in this category, either for its datatype or because
  // its text is invalid, as with "300" typed as xsd:byte.
  Category category = Category::Other;
  Numeric number;     // Number
  bool boolean = false;
  DateTime time;      // Date, DateTime
};

Classified classify(const TermDictionary& d, TermId id) {
  Classified c;
  switch (d.kind(id)) {
    case TermKind::SimpleLiteral: c.category = Category::String; return c;
    case TermKind::LangLiteral: c.category = Category::Lang; return c;
    case TermKind::Iri:
    case TermKind::Blank:
    case TermKind::TypedLiteral: break;  // read below (an IRI or a blank node has no value: Other)
  }
  // Each reader checks the datatype before the text, so at most one of the three can succeed and
  // their order does not change the result.
  if (std::optional<Numeric> n = numeric_value(d, id)) {
    c.category = Category::Number;
    c.number = *n;
  } else if (std::optional<bool> b = boolean_value(d, id)) {
    c.category = Category::Boolean;
    c.boolean = *b;
  } else if (std::optional<DateTime> t = date_time_value(d, id)) {
    c.category = t->date_only ? Category::Date : Category::DateTime;
    c.time = *t;
  }
  return c;
}

// Compares two literals of one comparable category; nullopt when `<` is
// not defined between them or their order is not known (see above).
std::optional<int> compare_classified(const TermDictionary& d, TermId a, const Classified& x, TermId b,
                                      const Classified& y, bool strict = true) {
  // This makes a date and a dateTime unordered against each other, although both hold a DateTime.
  if (x.category != y.category) return std::nullopt;
  switch (x.category) {
    case Category::String: {
      int c = d.lexical(a).compare(d.lexical(b));  // bytes of UTF-8 sort as code points
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case Category::Number:
      // The caller cannot tell NaN from other undefined orders by the nullopt alone; less_than
      // looks at the categories again for that.
      if (is_nan(x.number) || is_nan(y.number)) return std::nullopt;
      return compare_numeric(x.number, y.number);
    // False counts as 0 and true as 1, so false sorts before true.
    case Category::Boolean: return static_cast<int>(x.boolean) - static_cast<int>(y.boolean);
    case Category::Date:
    case Category::DateTime: return compare_date_times(x.time, y.time, strict);
    case Category::Lang:
    case Category::Other: return std::nullopt;
  }
  return std::nullopt;
}

Tri invert(Tri t) { return logical_not(t); }

}  // namespace

// False wins over an error: error && false is False, while error && true stays Error. The tests
// must therefore run in this order.
Tri logical_and(Tri a, Tri b) {
  if (a == Tri::False || b == Tri::False) return Tri::False;
  if (a == Tri::Error || b == Tri::Error) return Tri::Error;
  return Tri::True;
}

// The mirror image of logical_and: here True outweighs an error, and False needs both sides to be
// False.
Tri logical_or(Tri a, Tri b) {
  if (a == Tri::True || b == Tri::True) return Tri::True;
  if (a == Tri::Error || b == Tri::Error) return Tri::Error;
  return Tri::False;
}

Tri logical_not(Tri a) {
  switch (a) {
    case Tri::False: return Tri::True;
    case Tri::True: return Tri::False;
    case Tri::Error: return Tri::Error;
  }
  return Tri::Error;
}

EvalContext::EvalContext(TermDictionary& terms, std::uint64_t seed) : terms_(&terms) {
  // splitmix64 spreads the seed over the generator's state.
  std::uint64_t z = seed;
  // Each word mixes a different value of z, and the mixing maps different inputs to different
  // outputs. At most one word can therefore be zero, and the generator never starts from the
  // all-zero state it could not leave, whatever the seed.
  for (std::uint64_t& s : rng_) {
    z += 0x9e3779b97f4a7c15ull;
    std::uint64_t x = z;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    s = x ^ (x >> 31);
  }
  using namespace std::chrono;
  // The clock is read once and kept as UTC text with three fractional digits, such as
  // 2024-03-05T07:08:09.045Z, a form parse_date_time accepts.
  auto now = time_point_cast<milliseconds>(system_clock::now());
  auto days = floor<std::chrono::days>(now);
  year_month_day ymd{days};
  hh_mm_ss hms{now - days};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
  now_ = buf;
}

EvalContext::~EvalContext() = default;

// One step of xoshiro256**. The result comes from the state before the step, and the order of the
// exclusive-ors matters, since later ones use words already changed.
std::uint64_t EvalContext::next_random() {
  auto rotl = [](std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
  std::uint64_t result = rotl(rng_[1] * 5, 7) * 9;
  std::uint64_t t = rng_[1] << 17;
  rng_[2] ^= rng_[0];
  rng_[3] ^= rng_[1];
  rng_[1] ^= rng_[2];
  rng_[0] ^= rng_[3];
  rng_[2] ^= t;
  rng_[3] = rotl(rng_[3], 45);
  return result;
}

// With memos_ set, each of the two terms is interned at most once and then served from booleans_,
// where no_term marks a slot not yet filled. Otherwise every call goes to the dictionary.
TermId EvalContext::boolean_term(bool b) {
  if (!memos_) return terms_->intern_typed_literal(b ? "true" : "false", xsd::boolean);
  TermId& id = booleans_[b ? 1 : 0];
  if (id == no_term) id = terms_->intern_typed_literal(b ? "true" : "false", xsd::boolean);
  return id;
}

// Built on first use, with memos_ as it stands at that moment; later calls return the same cache.
RegexCache& EvalContext::regexes() {
  if (!regexes_) regexes_ = make_regex_cache(memos_);
  return *regexes_;
}

// Looks at the datatype alone. A literal of such a type may still have no number, and
// effective_boolean depends on telling the two cases apart.
bool is_numeric_datatype(std::string_view dt) {
  return dt == xsd::decimal || dt == xsd::double_ || dt == xsd::float_ || integer_type(dt) != nullptr;
}

// Fills approx for doubles and floats and exact for decimals and integers, and type says which one
// to read. Text that does not fit the datatype gives nullopt, as does an integer outside its
// type's range.
std::optional<Numeric> numeric_value(const TermDictionary& d, TermId id) {
  if (id == no_term || d.kind(id) != TermKind::TypedLiteral) return std::nullopt;
  std::string_view dt = d.datatype(id);
  std::string_view lex = d.lexical(id);
  Numeric n;
  if (dt == xsd::double_ || dt == xsd::float_) {
    n.type = dt == xsd::double_ ? NumericType::Double : NumericType::Float;
    std::optional<double> v = parse_double(lex, n.type == NumericType::Float);
    if (!v) return std::nullopt;
    n.approx = *v;
    return n;
  }
  if (dt == xsd::decimal) {
    std::optional<Decimal> v = Decimal::parse(lex);
    if (!v) return std::nullopt;
    n.type = NumericType::Decimal;
    n.exact = *v;
    return n;
  }
  if (const IntegerType* t = integer_type(dt)) {
    std::optional<Decimal> v = Decimal::parse_integer(lex);
    if (!v || !in_range(*t, *v)) return std::nullopt;
    // The derived type is dropped here, so results computed from an xsd:byte are plain integers
    // and are not held to the byte range.
    n.type = NumericType::Integer;
    n.exact = *v;
    return n;
  }
  return std::nullopt;
}

std::optional<bool> boolean_value(const TermDictionary& d, TermId id) {
  if (id == no_term || d.kind(id) != TermKind::TypedLiteral || d.datatype(id) != xsd::boolean) return std::nullopt;
  std::string_view lex = d.lexical(id);
  if (lex == "true" || lex == "1") return true;
  if (lex == "false" || lex == "0") return false;
  return std::nullopt;
}

// Reads from left to right with one cursor, i, and accepts the text only if every character is
// used up. The date is required; the time part and the zone are optional.
std::optional<DateTime> parse_date_time(std::string_view s) {
  DateTime t;
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  std::size_t y0 = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  // A year has at least four digits, and more than four only without a leading zero, so "02024"
  // fails. The cap of twelve keeps stoll from throwing on a number too large for it.
  if (i - y0 < 4 || (i - y0 > 4 && s[y0] == '0') || i - y0 > 12) return std::nullopt;
  t.year = std::stoll(std::string(s.substr(y0, i - y0)));
  if (negative) t.year = -t.year;
  // Reads exactly two digits and moves the cursor past them, or returns false and leaves it in
  // place.
  auto two = [&](int& out) {
    if (i + 2 > s.size() || s[i] < '0' || s[i] > '9' || s[i + 1] < '0' || s[i + 1] > '9') return false;
    out = (s[i] - '0') * 10 + (s[i + 1] - '0');
    i += 2;
    return true;
  };
  auto expect = [&](char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
  };
  if (!expect('-') || !two(t.month) || !expect('-') || !two(t.day)) return std::nullopt;
  // The month is checked before days_in_month uses it as an index. The day is checked against the
  // real calendar, so 2023-02-29 is rejected and 2024-02-29 is not.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month)) return std::nullopt;
  if (i < s.size() && s[i] == 'T') {
    ++i;
    int sec = 0;
    if (!two(t.hour) || !expect(':') || !two(t.minute) || !expect(':') || !two(sec)) return std::nullopt;
    // The seconds are put together as text and parsed as a decimal, so a fraction of any accepted
    // length stays exact: "07.250" becomes "7" and then "7.250".
    std::string secs = std::to_string(sec);
    if (i < s.size() && s[i] == '.') {
      std::size_t f0 = ++i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      // A point must be followed by at least one digit.
      if (i == f0) return std::nullopt;
      secs += "." + std::string(s.substr(f0, i - f0));
    }
    std::optional<Decimal> sd = Decimal::parse(secs);
    if (!sd) return std::nullopt;
    t.second = *sd;
    if (t.minute > 59 || sec > 59) return std::nullopt;
    // Hour 24 is allowed only as 24:00:00, the midnight that ends the day.
    if (t.hour > 24 || (t.hour == 24 && (t.minute != 0 || !t.second.is_zero()))) return std::nullopt;
  } else {
    t.date_only = true;
  }
  // Without a zone tz_minutes stays empty, which is not the same as zero: compare_date_times
  // treats a zoneless value differently from one in UTC.
  if (i < s.size()) {
    if (s[i] == 'Z') {
      t.tz_minutes = 0;
      ++i;
    } else if (s[i] == '+' || s[i] == '-') {
      int sign = s[i] == '-' ? -1 : 1;
      ++i;
      int h = 0, m = 0;
      if (!two(h) || !expect(':') || !two(m) || h > 14 || m > 59 || (h == 14 && m != 0)) return std::nullopt;
      // The sign covers hours and minutes together, so "-05:30" is -330. Offsets stop at 14:00
      // either way, the same bound compare_date_times uses.
      t.tz_minutes = sign * (h * 60 + m);
    }
  }
  if (i != s.size()) return std::nullopt;
  return t;
}

std::optional<DateTime> date_time_value(const TermDictionary& d, TermId id) {
  if (id == no_term || d.kind(id) != TermKind::TypedLiteral) return std::nullopt;
  std::string_view dt = d.datatype(id);
  if (dt != xsd::date_time && dt != xsd::date) return std::nullopt;
  std::optional<DateTime> t = parse_date_time(d.lexical(id));
  // The form of the text has to match the datatype: an xsd:date with a time part is rejected, and
  // so is an xsd:dateTime without one.
  if (!t || t->date_only != (dt == xsd::date)) return std::nullopt;
  return t;
}

Value make_boolean(EvalContext& cx, bool b) { return Value(cx.boolean_term(b)); }

Value make_integer(EvalContext& cx, std::int64_t v) {
  return Value(cx.terms().intern_typed_literal(std::to_string(v), xsd::integer));
}

Value make_string(EvalContext& cx, std::string_view s) { return Value(cx.terms().intern_literal(s)); }

Value make_lang_string(EvalContext& cx, std::string_view s, std::string_view lang) {
  return Value(cx.terms().intern_lang_literal(s, lang));
}

Value make_typed(EvalContext& cx, std::string_view lexical, std::string_view datatype) {
  return Value(cx.terms().intern_typed_literal(lexical, datatype));
}

namespace {

// "1.5e+00" -> "1.5E0", "1e+04" -> "1.0E4".
std::string scientific_to_xsd(const char* first, const char* last) {
  std::string s(first, last);
  std::size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  // atoi skips the plus sign and the leading zeros of "+04". It reads from the string copy because
  // the buffer filled by to_chars has no terminating zero.
  int exp = std::atoi(s.c_str() + e + 1);
  if (mant.find('.') == std::string::npos) mant += ".0";
  return mant + "E" + std::to_string(exp);
}

// The canonical form of an xsd:double or xsd:float: the same rule for both,
// the digits the shortest that read back as `v` in its own precision.
template <class Real>
std::string canonical_real(Real v) {
  if (std::isnan(v)) return "NaN";
  // Infinity and NaN must leave before the conversion below, whose output for them has no exponent
  // for scientific_to_xsd to split at.
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  if (v == 0) return std::signbit(v) ? "-0.0E0" : "0.0E0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  return scientific_to_xsd(buf, r.ptr);
}

}  // namespace

std::string canonical_double(double v) { return canonical_real(v); }

std::string canonical_float(float v) { return canonical_real(v); }

std::optional<double> parse_double_lexical(std::string_view lexical) { return parse_double(lexical); }

std::optional<float> parse_float_lexical(std::string_view lexical) {
  std::optional<double> v = parse_double(lexical, true);
  if (!v) return std::nullopt;
  // This narrowing loses nothing, because parse_double was asked for a float and only returned it
  // widened.
  return static_cast<float>(*v);
}

Numeric as_stored(const Numeric& n) {
  if (n.type != NumericType::Float) return n;  // decimals are normalised, doubles print exactly
  Numeric r = n;
  std::optional<double> v = parse_double(canonical_float(static_cast<float>(n.approx)));
  r.approx = static_cast<double>(static_cast<float>(v.value_or(n.approx)));
  return r;
}

// Writes whichever field the type selects. Integers are always written as xsd:integer, whatever
// derived type the operands had.
Value make_numeric(EvalContext& cx, const Numeric& n) {
  switch (n.type) {
    case NumericType::Integer: return make_typed(cx, n.exact.to_integer_text(), xsd::integer);
    case NumericType::Decimal: return make_typed(cx, n.exact.to_decimal_text(), xsd::decimal);
    case NumericType::Float: return make_typed(cx, canonical_float(static_cast<float>(n.approx)), xsd::float_);
    case NumericType::Double: return make_typed(cx, canonical_double(n.approx), xsd::double_);
  }
  return Value::error();
}

Value from_tri(EvalContext& cx, Tri t) {
  if (t == Tri::Error) return Value::error();
  return make_boolean(cx, t == Tri::True);
}

// Errors, IRIs, blank nodes and literals of other datatypes have no truth value and give Error.
// Strings, with or without a language tag, are true when they are not empty.
Tri effective_boolean(const TermDictionary& d, Value v) {
  if (v.is_error()) return Tri::Error;
  switch (d.kind(v.id)) {
    case TermKind::Iri:
    case TermKind::Blank: return Tri::Error;
    case TermKind::SimpleLiteral:
    case TermKind::LangLiteral: return to_tri(!d.lexical(v.id).empty());
    case TermKind::TypedLiteral: break;
  }
  std::string_view dt = d.datatype(v.id);
  if (dt == xsd::boolean) {
    std::optional<bool> b = boolean_value(d, v.id);
    return to_tri(b.value_or(false));  // an ill-typed boolean is false
  }
  if (is_numeric_datatype(dt)) {
    std::optional<Numeric> n = numeric_value(d, v.id);
    if (!n) return Tri::False;  // an ill-typed number is false
    if (n->type <= NumericType::Decimal) return to_tri(!n->exact.is_zero());
    // Zero of either sign and NaN are false; every other floating-point value is true, infinity
    // included.
    return to_tri(n->approx != 0 && !std::isnan(n->approx));
  }
  return Tri::Error;
}

namespace {

enum class Arith { Add, Sub, Mul, Div };

// One operation in the precision of T (float or double); division by zero
// gives an infinity or NaN, as the IEEE types do.
template <class T>
double approximate(T p, T q, Arith op) {
  switch (op) {
    case Arith::Add: return p + q;
    case Arith::Sub: return p - q;
    case Arith::Mul: return p * q;
    case Arith::Div: return p / q;
  }
  return 0;
}

std::optional<Numeric> combine(const Numeric& x, const Numeric& y, Arith op) {
  Numeric r;
  // The result takes the wider operand type, so an integer plus a double is computed as a double.
  r.type = std::max(x.type, y.type);
  if (r.type <= NumericType::Decimal) {
    std::optional<Decimal> v;
    switch (op) {
      case Arith::Add: v = x.exact.add(y.exact); break;
      case Arith::Sub: v = x.exact.subtract(y.exact); break;
      case Arith::Mul: v = x.exact.multiply(y.exact); break;
      case Arith::Div:
        v = x.exact.divide(y.exact);
        // Dividing two integers gives a decimal, even when the quotient is whole: 6 / 3 is an
        // xsd:decimal.
        r.type = NumericType::Decimal;
        break;
    }
    // The exact operations report failure as nullopt, which arithmetic passes on as an error
    // value.
    if (!v) return std::nullopt;
    r.exact = *v;
    return r;
  }
  // A float result is promoted operands and single precision throughout:
  // 0.1f * 0.2 is 0.1f * 0.2f, not the double product narrowed.
  r.approx = r.type == NumericType::Float ? approximate(x.as_float(), y.as_float(), op)
                                          : approximate(x.as_double(), y.as_double(), op);
  return r;
}

// Shared by the four binary operators. An error operand or one without a numeric value makes the
// whole result an error, and only a successful result is interned.
Value arithmetic(EvalContext& cx, Value a, Value b, Arith op) {
  if (a.is_error() || b.is_error()) return Value::error();
  std::optional<Numeric> x = numeric_value(cx.terms(), a.id);
  std::optional<Numeric> y = numeric_value(cx.terms(), b.id);
  if (!x || !y) return Value::error();
  std::optional<Numeric> r = combine(*x, *y, op);
  return r ? make_numeric(cx, *r) : Value::error();
}

}  // namespace

// Works on numbers already read and interns nothing, so intermediate sums leave no terms in the
// dictionary.
std::optional<Numeric> add_numbers(const Numeric& a, const Numeric& b) {
  std::optional<Numeric> r = combine(a, b, Arith::Add);
  if (r) *r = as_stored(*r);
  return r;
}

Value op_add(EvalContext& cx, Value a, Value b) { return arithmetic(cx, a, b, Arith::Add); }
Value op_subtract(EvalContext& cx, Value a, Value b) { return arithmetic(cx, a, b, Arith::Sub); }
Value op_multiply(EvalContext& cx, Value a, Value b) { return arithmetic(cx, a, b, Arith::Mul); }
Value op_divide(EvalContext& cx, Value a, Value b) { return arithmetic(cx, a, b, Arith::Div); }

// The negated value is written with the general type, so negating -128 typed as xsd:byte gives the
// xsd:integer 128 and cannot fall out of range.
Value op_negate(EvalContext& cx, Value a) {
  if (a.is_error()) return a;
  std::optional<Numeric> x = numeric_value(cx.terms(), a.id);
  if (!x) return Value::error();
  if (x->type <= NumericType::Decimal) {
    std::optional<Decimal> v = x->exact.negate();
    if (!v) return Value::error();
    x->exact = *v;
  } else {
    x->approx = -x->approx;
  }
  return make_numeric(cx, *x);
}

// Returns the operand's own term once it is known to be a number, so its datatype and spelling are
// kept.
Value op_plus(EvalContext& cx, Value a) {
  if (a.is_error() || !numeric_value(cx.terms(), a.id)) return Value::error();
  return a;
}

Tri op_equal(const TermDictionary& d, Value a, Value b) {
  if (a.is_error() || b.is_error()) return Tri::Error;
  if (a.id == b.id) return Tri::True;
  bool la = is_literal(d.kind(a.id)), lb = is_literal(d.kind(b.id));
  // The ids already differ at this point, so an IRI or a blank node on either side settles the
  // answer without reading any value.
  if (!la || !lb) return Tri::False;
  Classified x = classify(d, a.id), y = classify(d, b.id);
  Category ca = x.category, cb = y.category;
  if (ca == cb) {
    switch (ca) {
      case Category::String: return Tri::False;  // different ids, different strings
      case Category::Lang:
        // Language tags are compared without regard to ASCII case, so "chat"@fr equals "chat"@FR
        // although they may be two terms.
        return to_tri(d.lexical(a.id) == d.lexical(b.id) && util::ascii_iequals(d.language(a.id), d.language(b.id)));
      case Category::Number:
        // Needed because compare_numeric returns 0 when NaN is involved, which would otherwise
        // read as equal.
        if (is_nan(x.number) || is_nan(y.number)) return Tri::False;
        return to_tri(compare_numeric(x.number, y.number) == 0);
      case Category::Boolean:
      case Category::Date:
      case Category::DateTime: {
        std::optional<int> c = compare_classified(d, a.id, x, b.id, y);
        // Reached when only one of two dates or times has a zone and they lie too close together
        // for the order to be known.
        if (!c) return Tri::Error;
        return to_tri(*c == 0);
      }
      case Category::Other: break;
    }
  }
  // A language literal's value is its text and tag, so it is known to differ
  // from a literal of any other kind; a date is never a dateTime.
  if (ca == Category::Lang || cb == Category::Lang) return Tri::False;
  if ((ca == Category::Date && cb == Category::DateTime) || (ca == Category::DateTime && cb == Category::Date))
    return Tri::False;
  // Two different literals that no operator compares: a type error.
  return Tri::Error;
}

Tri op_not_equal(const TermDictionary& d, Value a, Value b) { return invert(op_equal(d, a, b)); }

namespace {

// Stricter than equality about its operands: anything but two literals of one ordered category is
// an error, including two IRIs or two language-tagged strings.
Tri less_than(const TermDictionary& d, Value a, Value b) {
  if (a.is_error() || b.is_error()) return Tri::Error;
  if (!is_literal(d.kind(a.id)) || !is_literal(d.kind(b.id))) return Tri::Error;
  Classified x = classify(d, a.id), y = classify(d, b.id);
  std::optional<int> c = compare_classified(d, a.id, x, b.id, y);
  if (!c) {
    // NaN compares false with everything rather than failing.
    if (x.category == Category::Number && y.category == Category::Number) return Tri::False;
    return Tri::Error;
  }
  return to_tri(*c < 0);
}

}  // namespace

Tri op_less(const TermDictionary& d, Value a, Value b) { return less_than(d, a, b); }
// Swaps the operands instead of inverting the result, because the inverse of "less" would also be
// true for equal values and for NaN.
Tri op_greater(const TermDictionary& d, Value a, Value b) { return less_than(d, b, a); }

// Asks less_than first, and its True or Error is final. Only a False goes on to the equality test,
// which separates equal from greater.
Tri op_less_equal(const TermDictionary& d, Value a, Value b) {
  Tri lt = less_than(d, a, b);
  if (lt != Tri::False) return lt;
  Tri eq = op_equal(d, a, b);
  return eq == Tri::Error ? Tri::False : eq;
}

Tri op_greater_equal(const TermDictionary& d, Value a, Value b) { return op_less_equal(d, b, a); }

// Equivalent to joining the equality tests with logical_or: a match anywhere wins over errors. So
// 1 IN ("a", 1) is True, 1 IN (2, "a") is Error, and an empty list gives False.
Tri op_in(const TermDictionary& d, Value x, std::span<const Value> list) {
  bool error = false;
  for (Value v : list) {
    Tri t = op_equal(d, x, v);
    if (t == Tri::True) return Tri::True;
    if (t == Tri::Error) error = true;
  }
  return error ? Tri::Error : Tri::False;
}

// Compares the ids and never the values, so it needs no dictionary.
Tri same_term(Value a, Value b) {
  if (a.is_error() || b.is_error()) return Tri::Error;
  return to_tri(a.id == b.id);
}

// Does the parsing for a term once, so that a sort can compare keys many times without reading the
// literals again. An unbound term keeps the default rank; blank nodes come before IRIs and IRIs
// before literals.
OrderKey make_order_key(const TermDictionary& d, TermId id) {
  OrderKey k;
  k.id = id;
  if (id == no_term) return k;
  switch (d.kind(id)) {
    case TermKind::Blank: k.rank = 1; return k;
    case TermKind::Iri: k.rank = 2; return k;
    case TermKind::SimpleLiteral:
    case TermKind::LangLiteral:
    case TermKind::TypedLiteral: k.rank = 3; break;
  }
  Classified c = classify(d, id);
  k.category = static_cast<std::uint8_t>(c.category);
  switch (c.category) {
    case Category::Number:
      k.nan = is_nan(c.number);
      k.number = c.number;
      break;
    // Booleans and times borrow the number's exact field. This cannot mix them up, since
    // compare_order_keys reads it only after finding the categories equal.
    case Category::Boolean: k.number.exact = Decimal::from_int(c.boolean ? 1 : 0); break;
    case Category::Date:
    case Category::DateTime: {
      // Zoneless values count as UTC here, so that the order is total.
      std::optional<Decimal> t = instant(c.time);
      if (t) k.number.exact = *t;
      break;
    }
    case Category::String:
    case Category::Lang:
    case Category::Other: break;  // ordered by their text
  }
  return k;
}

// Goes from coarse to fine: rank, category, value, then text, datatype and language. Unlike the
// `<` operator it always gives an answer, also for terms that cannot be compared by value.
int compare_order_keys(const TermDictionary& d, const OrderKey& a, const OrderKey& b) {
  if (a.id == b.id) return 0;
  auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (a.rank != b.rank) return cmp(a.rank, b.rank);
  if (a.rank < 3) return cmp(d.lexical(a.id), d.lexical(b.id));
  if (a.category != b.category) return cmp(a.category, b.category);
  switch (static_cast<Category>(a.category)) {
    case Category::Number:
      // NaN sorts before all other numbers. Two NaNs skip the numeric comparison and are separated
      // by the tie-break below.
      if (a.nan != b.nan) return a.nan ? -1 : 1;
      if (!a.nan) {
        int c = compare_numeric(a.number, b.number);
        if (c != 0) return c;
      }
      break;
    case Category::Boolean:
    case Category::Date:
    case Category::DateTime: {
      int c = a.number.exact.compare(b.number.exact);
      if (c != 0) return c;
      break;
    }
    case Category::String:
    case Category::Lang:
    case Category::Other: break;
  }
  // Same value or no value order: make the order total all the same.
  if (int c = cmp(d.lexical(a.id), d.lexical(b.id)); c != 0) return c;
  // Decides between literals that share value and text but not datatype: "1" typed as xsd:byte
  // comes before "1" typed as xsd:integer, because the datatype names are compared as strings.
  if (int c = cmp(d.datatype(a.id), d.datatype(b.id)); c != 0) return c;
  return cmp(d.language(a.id), d.language(b.id));
}

// Builds both keys on every call, so it suits single comparisons; for sorting many terms, make the
// keys once and use compare_order_keys.
int order_compare(const TermDictionary& d, TermId a, TermId b) {
  if (a == b) return 0;
  return compare_order_keys(d, make_order_key(d, a), make_order_key(d, b));
}

}  // namespace wren::sparql
