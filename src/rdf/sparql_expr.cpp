// Expression evaluation: operators, effective boolean value, the value
// order, aggregates, and the built-in functions the evaluator needs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "rdf/iri.h"
#include "rdf/sparql_eval_internal.h"

namespace wren::rdf {
namespace {

// Evaluates a query expression tree against one solution row and gives back a term id, with
// no_term standing for both an unbound value and an error. eval_expr recurses through the tree,
// passes built-in calls to eval_call and one-argument functions to cast, and interns what it
// computes as literals in ctx.terms. Numbers go from term to Num through to_num, are combined by
// arithmetic, and return through from_num. compare_values gives the value order that equals and
// order_compare build on, while eval_aggregate folds values that were already evaluated for a
// group. EvalContext carries the shared state: term table, variable slots, labelled blank nodes,
// EXISTS iterators and the random source.
__extension__ typedef __int128 Int128;

// xsd:decimal values are held exactly as integers scaled by 10^18.
constexpr std::int64_t scale_digits = 18;
// Gives 10^18, the factor between a value and its stored form, so 1.5 is held as
// 1500000000000000000. Dividing a stored number by it yields the whole part, and the remainder is
// the fraction.
Int128 scale() {
  Int128 s = 1;
  for (int i = 0; i < scale_digits; ++i) s *= 10;
  return s;
}

constexpr std::string_view xsd = "http://www.w3.org/2001/XMLSchema#";

// The order is the promotion order: arithmetic and compare_values pick the common type with
// std::max, so Integer with Float gives Float. Moving an enumerator would change the result types.
enum class NumType : std::uint8_t { Integer, Decimal, Float, Double };

// One number in one of two forms, chosen by type: fixed is valid for Integer and Decimal, d for
// Float and Double. The form not in use stays at zero or is ignored, so check type before reading
// either field.
struct Num {
  NumType type = NumType::Integer;
  Int128 fixed = 0;  // Integer and Decimal: value * 10^18
  double d = 0;      // Float and Double
  // Rounds to 53 bits for Integer and Decimal. Code that needs an exact answer for those two
  // types, such as the comparison in compare_values, reads fixed instead.
  double as_double() const {
    if (type == NumType::Float || type == NumType::Double) return d;
    return static_cast<double>(fixed) / static_cast<double>(scale());
  }
};

// Types derived from integer all count as NumType::Integer. Since from_num writes plain "integer",
// adding two xsd:int values yields an xsd:integer.
bool is_integer_type(std::string_view local) {
  static constexpr std::string_view names[] = {
      "integer", "int", "long", "short", "byte", "nonNegativeInteger", "positiveInteger",
      "negativeInteger", "nonPositiveInteger", "unsignedLong", "unsignedInt", "unsignedShort",
      "unsignedByte"};
  return std::find(std::begin(names), std::end(names), local) != std::end(names);
}

// An empty result means the datatype is not numeric at all. equals relies on this to tell such a
// literal from a numeric one whose text is malformed, where this succeeds but to_num fails.
std::optional<NumType> numeric_type(std::string_view datatype) {
  if (!datatype.starts_with(xsd)) return std::nullopt;
  std::string_view local = datatype.substr(xsd.size());
  if (is_integer_type(local)) return NumType::Integer;
  if (local == "decimal") return NumType::Decimal;
  if (local == "float") return NumType::Float;
  if (local == "double") return NumType::Double;
  return std::nullopt;
}

// Parses [+-]?digits(.digits)? exactly into a scaled integer.
std::optional<Int128> parse_fixed(std::string_view s, bool allow_point) {
  std::size_t i = 0;
  bool negative = false;
  // The sign is only remembered here and applied to the finished sum of whole part and fraction.
  // "-0.5" would otherwise lose it, because its whole part is 0.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  Int128 whole = 0;
  int digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (whole > (Int128(1) << 100)) return std::nullopt;
    whole = whole * 10 + (s[i++] - '0');
    ++digits;
  }
  Int128 frac = 0;
  int frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    // Integers may not have a point even when the fraction is zero, so "1.0" is refused for
    // xsd:integer.
    if (!allow_point) return std::nullopt;
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits after the eighteenth are checked and skipped but not stored, which truncates the
      // value and does not round it.
      if (frac_digits < scale_digits) {
        frac = frac * 10 + (s[i] - '0');
        ++frac_digits;
      }
      ++i;
      ++digits;
    }
  }
  // The whole text must be used up and hold at least one digit on either side of the point. "5."
  // and ".5" pass, while "", "+", "." and "1e3" fail.
  if (i != s.size() || digits == 0) return std::nullopt;
  // Pads the fraction to 18 digits so that it lines up with the scaled whole part: "1.25" has read
  // 25 with two digits, and sixteen more factors of ten make it 250000000000000000.
  for (int k = frac_digits; k < scale_digits; ++k) frac *= 10;
  Int128 v = whole * scale() + frac;
  return negative ? -v : v;
}

// The special names are matched exactly before strtod is tried, so "INF" is accepted but "inf" is
// not.
std::optional<double> parse_double(std::string_view s) {
  if (s == "INF" || s == "+INF") return HUGE_VAL;
  if (s == "-INF") return -HUGE_VAL;
  if (s == "NaN") return std::nan("");
  if (s.empty()) return std::nullopt;
  // strtod by itself also takes leading spaces, hexadecimal and spellings such as "nan" or
  // "infinity". Limiting the characters first keeps those out.
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return std::nullopt;
  }
  // strtod needs a terminating null, which a string_view does not promise.
  std::string copy(s);
  char* end = nullptr;
  double d = std::strtod(copy.c_str(), &end);
  // Rejects text of which only a prefix is a number, such as "1e" or "1-2".
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return d;
}

// Builds the digits from the lowest up, adds the sign last and then reverses the text.
std::string int128_text(Int128 v) {
  // The loop below writes nothing for zero, so it needs its own answer.
  if (v == 0) return "0";
  bool negative = v < 0;
  std::string out;
  while (v != 0) {
    // The remainder takes the sign of v, so the sign is dropped digit by digit. Negating v up
    // front would overflow for the smallest 128-bit value.
    int digit = static_cast<int>(v % 10);
    out += static_cast<char>('0' + (digit < 0 ? -digit : digit));
    v /= 10;
  }
  if (negative) out += '-';
  std::reverse(out.begin(), out.end());
  return out;
}

// Keeps at least one fraction digit, so 2 becomes "2.0" and -1.25 becomes "-1.25".
// string_cast_text depends on that ".0" ending to recognise whole decimals.
std::string decimal_text(Int128 fixed) {
  bool negative = fixed < 0;
  Int128 a = negative ? -fixed : fixed;
  std::string whole = int128_text(a / scale());
  std::string frac = int128_text(a % scale());
  // Restores the leading zeros that the integer conversion drops. The fraction of 0.05 comes back
  // as seventeen digits starting with 5, and without the padding it would read as 0.5.
  frac.insert(0, static_cast<std::size_t>(scale_digits) - frac.size(), '0');
  while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
  if (negative && whole == "0" && frac == "0") negative = false;
  return (negative ? "-" : "") + whole + "." + frac;
}

// The canonical xsd:double form: one digit before the point, e.g. "1.5E2".
std::string double_text(double d, int max_digits) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  if (d == 0) return std::signbit(d) ? "-0.0E0" : "0.0E0";
  char buf[64];
  // Tries one significant digit, then two, and so on until the text reads back as the same number,
  // so 0.1 stops at "1e-01" and does not run on to 17 digits.
  for (int p = 1; p <= max_digits; ++p) {
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, d);
    double back = std::strtod(buf, nullptr);
    // max_digits also tells which type is being written: 9 means a float, compared at single
    // precision, and 17 means a double. Comparing a float at double precision could force digits
    // that its own width does not need.
    bool same = max_digits <= 9 ? static_cast<float>(back) == static_cast<float>(d) : back == d;
    if (same || p == max_digits) break;
  }
  std::string s(buf);
  std::size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  int exp = std::atoi(s.c_str() + e + 1);
  // With a single digit printf writes no point, so "1e+02" has the mantissa "1" and needs ".0" to
  // end up as "1.0E2".
  if (mant.find('.') == std::string::npos) mant += ".0";
  while (mant.size() > 2 && mant.back() == '0' && mant[mant.size() - 2] != '.') mant.pop_back();
  return mant + "E" + std::to_string(exp);
}

// An empty result covers unbound terms, terms that are not typed literals, datatypes that are not
// numeric and text that does not parse. A simple literal "5" is therefore no number here; it has
// to go through cast first.
std::optional<Num> to_num(TermId id, EvalContext& ctx) {
  if (id == no_term || ctx.terms.kind(id) != TermKind::TypedLiteral) return std::nullopt;
  std::optional<NumType> t = numeric_type(ctx.terms.datatype(id));
  if (!t) return std::nullopt;
  std::string_view lex = ctx.terms.lexical(id);
  Num n;
  n.type = *t;
  if (*t == NumType::Integer || *t == NumType::Decimal) {
    auto f = parse_fixed(lex, *t == NumType::Decimal);
    if (!f) return std::nullopt;
    n.fixed = *f;
  } else {
    auto d = parse_double(lex);
    if (!d) return std::nullopt;
    // Rounds to single precision at once, so that later comparisons and sums see the value a float
    // can really hold.
    n.d = *t == NumType::Float ? static_cast<double>(static_cast<float>(*d)) : *d;
  }
  return n;
}

// Interns a literal with an XML Schema datatype given by its local name. When interning fails the
// error goes to ctx.fail and the caller gets no_term, which it handles like an ordinary expression
// error.
TermId typed(EvalContext& ctx, std::string lexical, std::string_view local_type) {
  std::string dt = std::string(xsd) + std::string(local_type);
  Result<TermId> r = ctx.terms.intern(TermText::typed_literal(lexical, dt));
  if (!r.ok()) {
    ctx.fail(r.error().code, r.error().message);
    return no_term;
  }
  return r.value();
}

// Writes the canonical text of the value, so +"007"^^xsd:integer comes out as "7". For Integer the
// division drops any fraction left in fixed, so callers make it a whole multiple of scale() first.
TermId from_num(const Num& n, EvalContext& ctx) {
  switch (n.type) {
    case NumType::Integer: return typed(ctx, int128_text(n.fixed / scale()), "integer");
    case NumType::Decimal: return typed(ctx, decimal_text(n.fixed), "decimal");
    case NumType::Float: return typed(ctx, double_text(n.d, 9), "float");
    case NumType::Double: return typed(ctx, double_text(n.d, 17), "double");
  }
  return no_term;
}

TermId boolean(bool b, EvalContext& ctx) { return typed(ctx, b ? "true" : "false", "boolean"); }

// An empty lang makes a simple literal. This lets callers hand on Str::lang unchanged whether or
// not the source string had a tag.
TermId simple(EvalContext& ctx, std::string_view text, std::string_view lang = {}) {
  Result<TermId> r = ctx.terms.intern(lang.empty() ? TermText::literal(text) : TermText::lang_literal(text, lang));
  if (!r.ok()) {
    ctx.fail(r.error().code, r.error().message);
    return no_term;
  }
  return r.value();
}

// Meant for going up the NumType order, and from Double to Float. A Float or Double must not be
// sent to Integer or Decimal through here, because only fixed is copied and the value in d would
// be lost; cast converts those itself.
Num promote(const Num& n, NumType to) {
  if (n.type == to) return n;
  Num out;
  out.type = to;
  if (to == NumType::Float || to == NumType::Double) {
    out.d = n.as_double();
    if (to == NumType::Float) out.d = static_cast<double>(static_cast<float>(out.d));
  } else {
    // Integer and Decimal share the same scaling, so changing between them needs no arithmetic.
    out.fixed = n.fixed;
  }
  return out;
}

// Works in the wider of the two operand types. It returns nullopt only when Integer or Decimal is
// divided by zero; Float and Double division goes through and gives an infinity or NaN.
std::optional<Num> arithmetic(ExprKind op, Num a, Num b) {
  NumType t = std::max(a.type, b.type);
  // Dividing two integers gives a decimal, so 1 / 2 is 0.5 and not 0.
  if (op == ExprKind::Divide && t == NumType::Integer) t = NumType::Decimal;
  a = promote(a, t);
  b = promote(b, t);
  Num r;
  r.type = t;
  if (t == NumType::Float || t == NumType::Double) {
    switch (op) {
      case ExprKind::Add: r.d = a.d + b.d; break;
      case ExprKind::Subtract: r.d = a.d - b.d; break;
      case ExprKind::Multiply: r.d = a.d * b.d; break;
      default: r.d = a.d / b.d; break;
    }
    // The sum was formed in double, so it is rounded back to the precision of the result type.
    if (t == NumType::Float) r.d = static_cast<double>(static_cast<float>(r.d));
    return r;
  }
  switch (op) {
    case ExprKind::Add: r.fixed = a.fixed + b.fixed; break;
    case ExprKind::Subtract: r.fixed = a.fixed - b.fixed; break;
    case ExprKind::Multiply: {
      // Split to keep the product inside 128 bits for values of ordinary size.
      Int128 s = scale();
      // Writes a as ai + af and multiplies the parts separately, so the two full scaled values are
      // not multiplied together. For 1.5 * 2.5, ai * b gives 2.5, af times the whole part of b
      // gives 1.0 and the two fractions give 0.25, in total 3.75.
      Int128 ai = a.fixed / s, af = a.fixed % s;
      r.fixed = ai * b.fixed + (af * (b.fixed / s)) + (af * (b.fixed % s)) / s;
      break;
    }
    default: {
      if (b.fixed == 0) return std::nullopt;
      // Long division to 18 fractional digits.
      Int128 s = scale();
      // The digits are worked out on magnitudes and the sign is put back at the end, which keeps
      // the remainders below non-negative.
      bool negative = (a.fixed < 0) != (b.fixed < 0);
      Int128 x = a.fixed < 0 ? -a.fixed : a.fixed;
      Int128 y = b.fixed < 0 ? -b.fixed : b.fixed;
      // Both operands carry the same factor of 10^18, so it cancels and q is the plain whole part,
      // which has to be scaled again for the result.
      Int128 q = x / y;
      Int128 rem = x % y;
      Int128 result = q * s;
      Int128 place = s;
      // Each turn adds one fraction digit. For 1 / 4 the digits are 2 and then 5, where the
      // remainder reaches zero and the loop ends; 1 / 3 runs through all 18 places and is cut off
      // there without rounding.
      while (place > 1 && rem != 0) {
        place /= 10;
        rem *= 10;
        result += (rem / y) * place;
        rem %= y;
      }
      r.fixed = negative ? -result : result;
      break;
    }
  }
  return r;
}

// String-valued literals: simple and language-tagged.
struct Str {
  std::string_view text;
  std::string_view lang;
};

// Accepts simple and language-tagged literals only. For IRIs, blank nodes, typed literals and
// unbound terms it returns nullopt, which the string functions turn into an error.
std::optional<Str> to_str(TermId id, EvalContext& ctx) {
  if (id == no_term) return std::nullopt;
  TermKind k = ctx.terms.kind(id);
  if (k == TermKind::SimpleLiteral) return Str{ctx.terms.lexical(id), {}};
  if (k == TermKind::LangLiteral) return Str{ctx.terms.lexical(id), ctx.terms.language(id)};
  return std::nullopt;
}

// Two string arguments that may be combined: same tag, or a plain second one.
bool compatible_args(const Str& a, const Str& b) { return b.lang.empty() || a.lang == b.lang; }

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) {
    // Bytes of the form 10xxxxxx continue a character, so counting the others counts code points:
    // "é" takes two bytes and counts as one.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Byte offset of code point `cp` (clamped to the end).
std::size_t utf8_offset(std::string_view s, std::size_t cp) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // The match is made on the first byte of a character, so a cut at the result does not split
      // one. In "aéb", code point 2 is found at byte 3.
      if (n == cp) return i;
      ++n;
    }
  }
  return s.size();
}

// Lists the datatypes whose values are understood here. equals may call two different literals
// unequal only if both are of such types; otherwise the answer is an error.
bool is_known_datatype(std::string_view dt) {
  if (numeric_type(dt)) return true;
  return dt == xsd_string || dt == rdf_lang_string || dt == "http://www.w3.org/2001/XMLSchema#boolean" ||
         dt == "http://www.w3.org/2001/XMLSchema#dateTime";
}

// Seconds since an epoch for an xsd:dateTime, for comparing.
std::optional<double> datetime_seconds(std::string_view s) {
  int y, mo, d, h, mi;
  double sec;
  char rest[16] = {0};
  std::string copy(s);
  // The last field takes whatever follows the seconds, so 6 conversions mean no timezone and 7
  // mean one was present. The width of 15 leaves room for the terminating null in rest.
  int n = std::sscanf(copy.c_str(), "%d-%d-%dT%d:%d:%lf%15s", &y, &mo, &d, &h, &mi, &sec, rest);
  if (n < 6) return std::nullopt;
  // Days from a civil date (proleptic Gregorian).
  int yy = y - (mo <= 2);
  // The year is counted from March, which puts the leap day at its end, and is split into 400-year
  // cycles. Subtracting 399 for negative years makes the division round down, so yoe stays between
  // 0 and 399.
  int era = (yy >= 0 ? yy : yy - 399) / 400;
  int yoe = yy - era * 400;
  int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant moves day zero to 1970-01-01: that date gives era 4 and day 135080 of the cycle,
  // and 4 * 146097 + 135080 - 719468 is 0.
  double days = era * 146097.0 + doe - 719468.0;
  double t = days * 86400.0 + h * 3600.0 + mi * 60.0 + sec;
  std::string_view tz(rest);
  // Only an offset in the form +hh:mm or -hh:mm shifts the time. "Z" and a missing timezone both
  // leave it as it stands, so a time without a zone compares as UTC.
  if (tz.size() == 6 && (tz[0] == '+' || tz[0] == '-')) {
    int th = (tz[1] - '0') * 10 + (tz[2] - '0');
    int tm = (tz[4] - '0') * 10 + (tz[5] - '0');
    double off = th * 3600.0 + tm * 60.0;
    // A zone ahead of UTC is subtracted, so 12:00+02:00 becomes 10:00.
    t -= tz[0] == '+' ? off : -off;
  }
  return t;
}

// Value comparison of two terms when it applies; nullopt when the types do
// not compare (a type error for < and friends).
std::optional<int> compare_values(TermId a, TermId b, EvalContext& ctx) {
  // Numbers are tried first because they compare across datatypes, such as xsd:integer with
  // xsd:double. The later cases need both terms to be simple literals or to share one datatype.
  auto na = to_num(a, ctx);
  auto nb = to_num(b, ctx);
  if (na && nb) {
    NumType t = std::max(na->type, nb->type);
    if (t == NumType::Float || t == NumType::Double) {
      double x = na->as_double(), y = nb->as_double();
      if (std::isnan(x) || std::isnan(y)) return std::nullopt;
      return x < y ? -1 : x > y ? 1 : 0;
    }
    // Both sides have the same scaling, so the stored integers compare directly and no precision
    // is lost.
    return na->fixed < nb->fixed ? -1 : na->fixed > nb->fixed ? 1 : 0;
  }
  // Both terms must be bound from here on. The callers see to that before the call.
  TermKind ka = ctx.terms.kind(a), kb = ctx.terms.kind(b);
  if (ka == TermKind::SimpleLiteral && kb == TermKind::SimpleLiteral) {
    int c = ctx.terms.lexical(a).compare(ctx.terms.lexical(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (ka == TermKind::TypedLiteral && kb == TermKind::TypedLiteral &&
      ctx.terms.datatype(a) == ctx.terms.datatype(b)) {
    std::string_view dt = ctx.terms.datatype(a);
    if (dt == "http://www.w3.org/2001/XMLSchema#boolean") {
      // Maps both spellings of a truth value to one number, so "1" equals "true" and false sorts
      // before true. Other text makes the comparison an error.
      auto bv = [&](TermId x) -> std::optional<int> {
        std::string_view l = ctx.terms.lexical(x);
        if (l == "true" || l == "1") return 1;
        if (l == "false" || l == "0") return 0;
        return std::nullopt;
      };
      auto x = bv(a), y = bv(b);
      if (!x || !y) return std::nullopt;
      return *x - *y;
    }
    if (dt == "http://www.w3.org/2001/XMLSchema#dateTime") {
      auto x = datetime_seconds(ctx.terms.lexical(a));
      auto y = datetime_seconds(ctx.terms.lexical(b));
      if (!x || !y) return std::nullopt;
      return *x < *y ? -1 : *x > *y ? 1 : 0;
    }
  }
  return std::nullopt;
}

// = : 1 true, 0 false, -1 error.
int equals(TermId a, TermId b, EvalContext& ctx) {
  // An unbound side is an error and not false, which also keeps no_term away from the term table.
  if (a == no_term || b == no_term) return -1;
  if (ctx.terms.kind(a) == TermKind::LangLiteral && ctx.terms.kind(b) == TermKind::LangLiteral) {
    // Language tags compare without regard to case.
    std::string_view ta = ctx.terms.language(a), tb = ctx.terms.language(b);
    bool same_tag = ta.size() == tb.size() &&
                    std::equal(ta.begin(), ta.end(), tb.begin(), [](char x, char y) {
                      return std::tolower(static_cast<unsigned char>(x)) ==
                             std::tolower(static_cast<unsigned char>(y));
                    });
    return same_tag && ctx.terms.lexical(a) == ctx.terms.lexical(b) ? 1 : 0;
  }
  auto c = compare_values(a, b, ctx);
  if (c) return *c == 0 ? 1 : 0;
  // The same id means the same term, so two identical literals of an unknown datatype are equal
  // even though their values cannot be compared.
  if (a == b) return 1;
  bool la = is_literal(ctx.terms.kind(a)), lb = is_literal(ctx.terms.kind(b));
  if (la && lb) {
    // Literals of types we cannot compare by value might still be equal.
    if (!is_known_datatype(ctx.terms.datatype(a)) || !is_known_datatype(ctx.terms.datatype(b)))
      return -1;
    auto na = to_num(a, ctx), nb = to_num(b, ctx);
    // A literal such as "abc"^^xsd:integer has a numeric type but no value, so it cannot be called
    // unequal to another literal; the answer is an error.
    bool bad_number = (numeric_type(ctx.terms.datatype(a)) && !na) ||
                      (numeric_type(ctx.terms.datatype(b)) && !nb);
    if (bad_number) return -1;
  }
  // What is left is known to differ, for instance two different IRIs or a literal against an IRI.
  return 0;
}

// Flags are applied in the order given, and those that rewrite the pattern work on the text left
// by the flag before. An unknown flag or an invalid pattern gives nullopt, which makes REGEX and
// REPLACE an error.
std::optional<std::regex> make_regex(std::string_view pattern, std::string_view flags) {
  auto options = std::regex::ECMAScript;
  std::string p(pattern);
  for (char f : flags) {
    switch (f) {
      case 'i': options |= std::regex::icase; break;
      case 'm': options |= std::regex::multiline; break;
      case 's': {
        // ECMAScript has no dot-all mode: a dot outside a class becomes [\s\S].
        std::string out;
        bool in_class = false;
        for (std::size_t i = 0; i < p.size(); ++i) {
          char c = p[i];
          // Copies an escaped pair untouched, so "\." stays a literal dot and "\[" does not count
          // as the start of a class.
          if (c == '\\' && i + 1 < p.size()) {
            out += c;
            out += p[++i];
            continue;
          }
          if (c == '[') in_class = true;
          if (c == ']') in_class = false;
          out += (c == '.' && !in_class) ? std::string("[\\s\\S]") : std::string(1, c);
        }
        p = out;
        break;
      }
      case 'x': {
        std::string stripped;
        for (char c : p) {
          if (c != ' ' && c != '\t' && c != '\n' && c != '\r') stripped += c;
        }
        p = stripped;
        break;
      }
      case 'q': {
        std::string quoted;
        for (char c : p) {
          // Puts a backslash before each character with a special meaning, so "a.b" turns into
          // "a\.b" and matches only itself.
          if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) quoted += '\\';
          quoted += c;
        }
        p = quoted;
        break;
      }
      default: return std::nullopt;
    }
  }
  // The regex constructor throws on a malformed pattern. Catching it here makes a bad pattern fail
  // one expression and not the whole evaluation.
  try {
    return std::regex(p, options);
  } catch (const std::regex_error&) {
    return std::nullopt;
  }
}

// Gives an empty view for an IRI outside the XML Schema namespace, which cast reads as an unknown
// target type.
std::string_view local_of(std::string_view iri) {
  return iri.starts_with(xsd) ? iri.substr(xsd.size()) : std::string_view();
}

// The text a value casts to xsd:string: numbers and booleans in their
// canonical form (a whole decimal without fraction, a double in plain notation
// between 1e-6 and 1e6), anything else as written.
std::string string_cast_text(TermId v, EvalContext& ctx) {
  std::string_view lex = ctx.terms.lexical(v);
  if (ctx.terms.kind(v) != TermKind::TypedLiteral) return std::string(lex);
  std::string_view dt = ctx.terms.datatype(v);
  if (dt == "http://www.w3.org/2001/XMLSchema#boolean") {
    if (lex == "1" || lex == "true") return "true";
    if (lex == "0" || lex == "false") return "false";
    return std::string(lex);
  }
  auto n = to_num(v, ctx);
  // A numeric literal with malformed text has no canonical form and keeps its own text.
  if (!n) return std::string(lex);
  if (n->type == NumType::Integer) return int128_text(n->fixed / scale());
  if (n->type == NumType::Decimal) {
    std::string t = decimal_text(n->fixed);
    return t.ends_with(".0") ? t.substr(0, t.size() - 2) : t;
  }
  double d = n->d;
  double a = std::fabs(d);
  if (d == 0 || (a >= 1e-6 && a < 1e6)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", n->type == NumType::Float ? 9 : 17, d);
    // Shortest text that reads back as the same value.
    for (int p = 1; p <= 17; ++p) {
      std::snprintf(buf, sizeof buf, "%.*g", p, d);
      double back = std::strtod(buf, nullptr);
      if (n->type == NumType::Float ? static_cast<float>(back) == static_cast<float>(d) : back == d) break;
    }
    return buf;
  }
  return double_text(d, n->type == NumType::Float ? 9 : 17);
}

// Converts v to the type named by iri, and returns no_term when the target is not supported, the
// source kind is not allowed or the text does not fit.
TermId cast(std::string_view iri, TermId v, EvalContext& ctx) {
  std::string_view to = local_of(iri);
  if (to.empty() || v == no_term) return no_term;
  TermKind k = ctx.terms.kind(v);
  if (k == TermKind::Blank) return no_term;
  std::string_view lex = ctx.terms.lexical(v);
  // This comes before the check below because IRIs and language-tagged strings can be cast to a
  // string but to nothing else.
  if (to == "string") return simple(ctx, string_cast_text(v, ctx));
  if (k == TermKind::Iri || k == TermKind::LangLiteral) return no_term;
  auto num = to_num(v, ctx);
  bool is_bool = k == TermKind::TypedLiteral &&
                 ctx.terms.datatype(v) == "http://www.w3.org/2001/XMLSchema#boolean";
  bool from_string = k == TermKind::SimpleLiteral;
  // Allowed sources are numbers, booleans, simple literals and literals that already have the
  // target type. A malformed literal of the target type gets past this test, but fails later when
  // its text is parsed.
  if (!num && !is_bool && !from_string && !(k == TermKind::TypedLiteral && to == local_of(ctx.terms.datatype(v))))
    return no_term;
  if (to == "boolean") {
    if (num) return boolean(num->as_double() != 0 && !std::isnan(num->as_double()), ctx);
    if (lex == "true" || lex == "1") return boolean(true, ctx);
    if (lex == "false" || lex == "0") return boolean(false, ctx);
    return no_term;
  }
  if (auto t = numeric_type(std::string(xsd) + std::string(to))) {
    Num n;
    if (num) {
      n = *num;
    } else if (is_bool) {
      n.type = NumType::Integer;
      // A true value becomes 1 in scaled form, that is, scale() itself.
      n.fixed = (lex == "true" || lex == "1") ? scale() : 0;
    } else {
      // From a string: the target type's own lexical rules.
      std::string_view trimmed = lex;
      // Text must be valid for the target, so the string "1.5" cannot become an integer, whereas
      // the decimal 1.5 can and gives 1.
      if (*t == NumType::Integer) {
        auto f = parse_fixed(trimmed, false);
        if (!f) return no_term;
        n.fixed = *f;
      } else if (*t == NumType::Decimal) {
        auto f = parse_fixed(trimmed, true);
        if (!f) return no_term;
        n.type = NumType::Decimal;
        n.fixed = *f;
      } else {
        auto d = parse_double(trimmed);
        if (!d) return no_term;
        n.type = NumType::Double;
        n.d = *d;
      }
    }
    if (*t == NumType::Integer) {
      if (n.type == NumType::Float || n.type == NumType::Double) {
        // Infinities and NaN have no integer counterpart, and converting them to Int128 would be
        // undefined.
        if (std::isnan(n.d) || std::isinf(n.d)) return no_term;
        n.fixed = static_cast<Int128>(std::trunc(n.d)) * scale();
      } else {
        // Integer division truncates toward zero, as std::trunc does in the branch above, so 2.9
        // gives 2 and -2.9 gives -2.
        n.fixed = (n.fixed / scale()) * scale();
      }
      n.type = NumType::Integer;
      return from_num(n, ctx);
    }
    if (*t == NumType::Decimal) {
      if (n.type == NumType::Float || n.type == NumType::Double) {
        if (std::isnan(n.d) || std::isinf(n.d)) return no_term;
        // Through the shortest decimal text that reads back as the double.
        std::string text = double_text(n.d, 17);
        std::size_t e_at = text.find('E');
        double mant = std::strtod(text.substr(0, e_at).c_str(), nullptr);
        int exp = std::atoi(text.c_str() + e_at + 1);
        if (exp > 20) return no_term;
        char buf[128];
        std::snprintf(buf, sizeof buf, "%.18f", mant * std::pow(10.0, exp));
        auto f = parse_fixed(buf, true);
        if (!f) return no_term;
        n.fixed = *f;
      }
      n.type = NumType::Decimal;
      return from_num(n, ctx);
    }
    // Only Float and Double targets get this far, which is the direction promote supports.
    Num out = promote(n, *t);
    return from_num(out, ctx);
  }
  if (to == "dateTime") {
    if (!from_string && !(k == TermKind::TypedLiteral && local_of(ctx.terms.datatype(v)) == "dateTime"))
      return no_term;
    // The parse serves only as a check. The literal keeps the text as written, with its timezone
    // and fraction.
    if (!datetime_seconds(lex)) return no_term;
    return typed(ctx, std::string(lex), "dateTime");
  }
  return no_term;
}

std::string_view datetime_part(std::string_view lex, int which) {
  // which: 0 year, 1 month, 2 day, 3 hour, 4 minute, 5 seconds, 6 timezone
  std::size_t t = lex.find('T');
  // Without a time part there is nothing to cut out, and the empty view makes the numeric parse in
  // eval_call fail.
  if (t == std::string_view::npos) return {};
  // Starts at 1 so that the minus sign of a negative year is not taken for the separator; in
  // "-0044-03-15T00:00:00" the year ends at index 5.
  std::size_t y_end = lex.find('-', 1);
  if (which == 0) return lex.substr(0, y_end);
  if (which == 1) return lex.substr(y_end + 1, 2);
  if (which == 2) return lex.substr(y_end + 4, 2);
  if (which == 3) return lex.substr(t + 1, 2);
  if (which == 4) return lex.substr(t + 4, 2);
  // Searching after the T skips the hyphens of the date.
  std::size_t tz = lex.find_first_of("Z+-", t + 1);
  // Seconds run up to the timezone or the end and keep their fraction: "2024-05-06T07:08:09.5Z"
  // gives "09.5".
  if (which == 5) return lex.substr(t + 7, (tz == std::string_view::npos ? lex.size() : tz) - (t + 7));
  return tz == std::string_view::npos ? std::string_view() : lex.substr(tz);
}

// Works in two phases. BOUND, IF and COALESCE come first because they must be able to see or skip
// arguments that are unbound or fail; the remaining functions get their arguments evaluated up
// front and fail if one of them is no_term.
TermId eval_call(const Expr& e, const Row& row, EvalContext& ctx) {
  auto arg = [&](std::size_t i) { return eval_expr(e.args[i], row, ctx); };
  switch (e.builtin) {
    case BuiltIn::Bound:
      // Looks at the row slot directly, so an unbound variable yields false where a strict
      // function would give an error.
      return boolean(row[ctx.slot(e.args[0].term.value)] != no_term, ctx);
    case BuiltIn::If: {
      int c = effective_boolean(arg(0), ctx);
      if (c < 0) return no_term;
      // Only the chosen branch is evaluated, so an error in the other one does not matter.
      return arg(c == 1 ? 1 : 2);
    }
    case BuiltIn::Coalesce:
      // Arguments that fail or are unbound are passed over, and evaluation stops at the first one
      // with a value.
      for (std::size_t i = 0; i < e.args.size(); ++i) {
        TermId v = arg(i);
        if (v != no_term) return v;
      }
      return no_term;
    default:
      break;
  }
  std::vector<TermId> a;
  for (std::size_t i = 0; i < e.args.size(); ++i) {
    a.push_back(arg(i));
    if (a.back() == no_term) return no_term;  // every other built-in is strict
  }
  auto kind = [&](TermId id) { return ctx.terms.kind(id); };
  switch (e.builtin) {
    // Compares ids and not values: the integer 1 and the decimal 1.0 are different terms here,
    // although equals holds them equal.
    case BuiltIn::SameTerm: return boolean(a[0] == a[1], ctx);
    case BuiltIn::IsIri:
    case BuiltIn::IsUri: return boolean(kind(a[0]) == TermKind::Iri, ctx);
    case BuiltIn::IsBlank: return boolean(kind(a[0]) == TermKind::Blank, ctx);
    case BuiltIn::IsLiteral: return boolean(is_literal(kind(a[0])), ctx);
    case BuiltIn::IsNumeric: return boolean(to_num(a[0], ctx).has_value(), ctx);
    case BuiltIn::Str:
      if (kind(a[0]) == TermKind::Blank) return no_term;
      return simple(ctx, ctx.terms.lexical(a[0]));
    case BuiltIn::Lang:
      if (!is_literal(kind(a[0]))) return no_term;
      return simple(ctx, ctx.terms.language(a[0]));
    case BuiltIn::Datatype: {
      if (!is_literal(kind(a[0]))) return no_term;
      return ctx.intern(make_iri(std::string(ctx.terms.datatype(a[0]))));
    }
    case BuiltIn::LangMatches: {
      auto tag = to_str(a[0], ctx), range = to_str(a[1], ctx);
      if (!tag || !range) return no_term;
      std::string t(tag->text), r(range->text);
      std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
      std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
      if (r == "*") return boolean(!t.empty(), ctx);
      // A range matches a whole tag or a prefix that ends at a hyphen, so "en" matches "en-GB" but
      // not "eng".
      return boolean(t == r || (t.starts_with(r) && t.size() > r.size() && t[r.size()] == '-'), ctx);
    }
    case BuiltIn::StrLen: {
      auto s = to_str(a[0], ctx);
      if (!s) return no_term;
      Num n;
      n.fixed = static_cast<Int128>(utf8_length(s->text)) * scale();
      return from_num(n, ctx);
    }
    case BuiltIn::UCase:
    case BuiltIn::LCase: {
      auto s = to_str(a[0], ctx);
      if (!s) return no_term;
      std::string t(s->text);
      bool up = e.builtin == BuiltIn::UCase;
      for (char& c : t) {
        // Changes ASCII letters only. The bytes of multi-byte characters lie outside these ranges
        // and stay intact.
        if (c >= 'a' && c <= 'z' && up) c = static_cast<char>(c - 32);
        if (c >= 'A' && c <= 'Z' && !up) c = static_cast<char>(c + 32);
      }
      return simple(ctx, t, s->lang);
    }
    case BuiltIn::Contains:
    case BuiltIn::StrStarts:
    case BuiltIn::StrEnds:
    case BuiltIn::StrBefore:
    case BuiltIn::StrAfter: {
      auto x = to_str(a[0], ctx), y = to_str(a[1], ctx);
      if (!x || !y || !compatible_args(*x, *y)) return no_term;
      switch (e.builtin) {
        case BuiltIn::Contains: return boolean(x->text.find(y->text) != std::string_view::npos, ctx);
        case BuiltIn::StrStarts: return boolean(x->text.starts_with(y->text), ctx);
        case BuiltIn::StrEnds: return boolean(x->text.ends_with(y->text), ctx);
        default: break;
      }
      std::size_t at = x->text.find(y->text);
      // When nothing is found the result is a plain empty string, without the language tag of the
      // first argument.
      if (at == std::string_view::npos) return simple(ctx, "");
      if (e.builtin == BuiltIn::StrBefore) {
        return simple(ctx, x->text.substr(0, at), at == 0 && y->text.empty() ? x->lang : (at == 0 ? std::string_view() : x->lang));
      }
      std::string_view rest = x->text.substr(at + y->text.size());
      return simple(ctx, rest, rest.empty() && !y->text.empty() ? std::string_view() : x->lang);
    }
    case BuiltIn::Concat: {
      std::string out;
      // The optional keeps "no argument seen yet" apart from "the first argument had no tag",
      // since both would otherwise be an empty view.
      std::optional<std::string_view> lang;
      bool same = true;
      for (TermId v : a) {
        auto s = to_str(v, ctx);
        if (!s) return no_term;
        out += s->text;
        if (!lang) {
          lang = s->lang;
        } else if (*lang != s->lang) {
          same = false;
        }
      }
      // The tag survives only if the arguments agree on it: "a"@en with "b"@en gives "ab"@en, but
      // with a plain "b" gives a plain "ab".
      return simple(ctx, out, same && lang ? *lang : std::string_view());
    }
    case BuiltIn::SubStr: {
      auto s = to_str(a[0], ctx);
      auto start = to_num(a[1], ctx);
      if (!s || !start) return no_term;
      // Positions count code points from 1 and are rounded half up, so a start of 1.5 means 2.
      double from = std::floor(start->as_double() + 0.5);
      double len = HUGE_VAL;
      if (a.size() > 2) {
        auto l = to_num(a[2], ctx);
        if (!l) return no_term;
        len = std::floor(l->as_double() + 0.5);
      }
      if (std::isnan(from) || std::isnan(len)) return simple(ctx, "", s->lang);
      double first = std::max(from, 1.0);
      // Uses the start before it is raised to 1, so positions ahead of the text use up length. A
      // start of 0 with length 3 on "abcde" covers positions 0 to 2 and returns "ab".
      double last = from + len;  // exclusive
      std::size_t n = utf8_length(s->text);
      if (last <= first) return simple(ctx, "", s->lang);
      std::size_t b = utf8_offset(s->text, static_cast<std::size_t>(first - 1));
      // The comparison is made in double before any conversion, because last is infinite when no
      // length was given and an infinity must not be cast to an integer.
      std::size_t end_cp = last - 1 >= static_cast<double>(n) ? n : static_cast<std::size_t>(last - 1);
      std::size_t en = utf8_offset(s->text, end_cp);
      return simple(ctx, s->text.substr(b, en - b), s->lang);
    }
    case BuiltIn::StrDt: {
      if (kind(a[0]) != TermKind::SimpleLiteral || kind(a[1]) != TermKind::Iri) return no_term;
      Result<TermId> r = ctx.terms.intern(TermText::typed_literal(ctx.terms.lexical(a[0]), ctx.terms.lexical(a[1])));
      return r.ok() ? r.value() : no_term;
    }
    case BuiltIn::StrLang: {
      if (kind(a[0]) != TermKind::SimpleLiteral) return no_term;
      auto l = to_str(a[1], ctx);
      // The tag has to be a non-empty string that carries no tag of its own.
      if (!l || l->text.empty() || !l->lang.empty()) return no_term;
      return simple(ctx, ctx.terms.lexical(a[0]), l->text);
    }
    case BuiltIn::Iri:
    case BuiltIn::Uri:
      if (kind(a[0]) == TermKind::Iri) return a[0];
      if (kind(a[0]) != TermKind::SimpleLiteral) return no_term;
      // A string is resolved against the base IRI when there is one; otherwise its text is used as
      // it is.
      if (!ctx.base.empty()) {
        Result<std::string> r = resolve_iri(ctx.base, ctx.terms.lexical(a[0]));
        if (!r.ok()) return no_term;
        return ctx.intern(make_iri(std::move(r).value()));
      }
      return ctx.intern(make_iri(std::string(ctx.terms.lexical(a[0]))));
    case BuiltIn::BNode: {
      // Without an argument each call makes a new blank node, even within the same solution.
      if (a.empty()) return ctx.terms.fresh_blank();
      if (kind(a[0]) != TermKind::SimpleLiteral) return no_term;
      // The same string gives the same blank node within one solution.
      // The solution is known by its values, leaving out blank nodes made
      // by this query (earlier BNODE() calls of the same solution).
      std::string key;
      for (TermId v : row) {
        bool made_here = v >= overlay_first_id && ctx.terms.kind(v) == TermKind::Blank;
        TermId k = made_here ? no_term : v;
        // Each id goes in as a fixed number of raw bytes, so neighbouring ids cannot run together
        // in the key.
        key.append(reinterpret_cast<const char*>(&k), sizeof k);
      }
      key += ctx.terms.lexical(a[0]);
      // The map entry is created with a placeholder and a blank node is made only if the key is
      // new, so a repeated call finds the earlier node.
      auto [it, inserted] = ctx.bnodes.try_emplace(std::move(key), no_term);
      if (inserted) it->second = ctx.terms.fresh_blank();
      return it->second;
    }
    case BuiltIn::Abs:
    case BuiltIn::Ceil:
    case BuiltIn::Floor:
    case BuiltIn::Round: {
      auto n = to_num(a[0], ctx);
      if (!n) return no_term;
      Num r = *n;
      if (r.type == NumType::Float || r.type == NumType::Double) {
        switch (e.builtin) {
          case BuiltIn::Abs: r.d = std::fabs(r.d); break;
          case BuiltIn::Ceil: r.d = std::ceil(r.d); break;
          case BuiltIn::Floor: r.d = std::floor(r.d); break;
          default: r.d = std::floor(r.d + 0.5); break;
        }
      } else {
        Int128 s = scale();
        // Integer division truncates toward zero, so a negative value is floored by rounding its
        // magnitude up: for -2.5 the magnitude 2.5 goes up to 3, giving -3.
        Int128 fl = r.fixed >= 0 ? (r.fixed / s) * s : -(((-r.fixed) + s - 1) / s) * s;
        switch (e.builtin) {
          case BuiltIn::Abs: r.fixed = r.fixed < 0 ? -r.fixed : r.fixed; break;
          // A whole value is its own ceiling; otherwise the ceiling is one above the floor, so
          // -2.5 gives -3 + 1 = -2.
          case BuiltIn::Ceil: r.fixed = fl == r.fixed ? fl : fl + s; break;
          case BuiltIn::Floor: r.fixed = fl; break;
          default: {
            // Rounds by adding one half and flooring, so ties go upward: 2.5 becomes 3 and -2.5
            // becomes -2. The floating-point branch follows the same rule.
            Int128 half = r.fixed + s / 2;
            r.fixed = half >= 0 ? (half / s) * s : -(((-half) + s - 1) / s) * s;
            break;
          }
        }
      }
      return from_num(r, ctx);
    }
    case BuiltIn::Regex: {
      auto s = to_str(a[0], ctx);
      if (!s || kind(a[1]) != TermKind::SimpleLiteral) return no_term;
      std::string_view flags;
      if (a.size() > 2) {
        if (kind(a[2]) != TermKind::SimpleLiteral) return no_term;
        flags = ctx.terms.lexical(a[2]);
      }
      auto re = make_regex(ctx.terms.lexical(a[1]), flags);
      if (!re) return no_term;
      std::string text(s->text);
      // Looks for a match anywhere in the text; a pattern that must cover all of it needs its own
      // anchors.
      return boolean(std::regex_search(text, *re), ctx);
    }
    case BuiltIn::Replace: {
      auto s = to_str(a[0], ctx);
      if (!s || kind(a[1]) != TermKind::SimpleLiteral || kind(a[2]) != TermKind::SimpleLiteral) return no_term;
      std::string_view flags;
      if (a.size() > 3) {
        if (kind(a[3]) != TermKind::SimpleLiteral) return no_term;
        flags = ctx.terms.lexical(a[3]);
      }
      auto re = make_regex(ctx.terms.lexical(a[1]), flags);
      if (!re) return no_term;
      std::string text(s->text);
      // Replaces each match, and the replacement text may refer to groups as $1, $2 and so on. The
      // result keeps the language tag of the input.
      std::string out = std::regex_replace(text, *re, std::string(ctx.terms.lexical(a[2])));
      return simple(ctx, out, s->lang);
    }
    case BuiltIn::EncodeForUri: {
      auto s = to_str(a[0], ctx);
      if (!s) return no_term;
      std::string out;
      // Goes byte by byte, so a character outside ASCII becomes several escapes: "é" turns into
      // "%C3%A9". The unsigned type keeps bytes above 0x7F from being printed as negative numbers.
      for (unsigned char c : s->text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
          out += static_cast<char>(c);
        } else {
          char buf[4];
          std::snprintf(buf, sizeof buf, "%%%02X", c);
          out += buf;
        }
      }
      return simple(ctx, out);
    }
    case BuiltIn::Year:
    case BuiltIn::Month:
    case BuiltIn::Day:
    case BuiltIn::Hours:
    case BuiltIn::Minutes:
    case BuiltIn::Seconds:
    case BuiltIn::Timezone:
    case BuiltIn::Tz: {
      if (kind(a[0]) != TermKind::TypedLiteral || local_of(ctx.terms.datatype(a[0])) != "dateTime")
        return no_term;
      std::string_view lex = ctx.terms.lexical(a[0]);
      // Relies on the BuiltIn enumerators from Year to Timezone being consecutive and in the order
      // of the part numbers in datetime_part. Inserting or moving one there would select the wrong
      // part.
      int which = static_cast<int>(e.builtin) - static_cast<int>(BuiltIn::Year);
      if (e.builtin == BuiltIn::Tz) which = 6;
      std::string_view part = datetime_part(lex, which);
      // TZ returns the zone as written, or an empty string if there is none, while TIMEZONE treats
      // a missing zone as an error.
      if (e.builtin == BuiltIn::Tz) return simple(ctx, part);
      if (e.builtin == BuiltIn::Timezone) {
        if (part.empty()) return no_term;
        if (part == "Z") return typed(ctx, "PT0S", "dayTimeDuration");
        // Turns the offset into a duration and leaves out a zero part: "-05:30" gives "-PT5H30M"
        // and "+02:00" gives "PT2H".
        int h = std::atoi(std::string(part.substr(1, 2)).c_str());
        int m = std::atoi(std::string(part.substr(4, 2)).c_str());
        std::string out = part[0] == '-' ? "-PT" : "PT";
        if (h == 0 && m == 0) return typed(ctx, "PT0S", "dayTimeDuration");
        if (h) out += std::to_string(h) + "H";
        if (m) out += std::to_string(m) + "M";
        return typed(ctx, out, "dayTimeDuration");
      }
      if (e.builtin == BuiltIn::Seconds) {
        auto f = parse_fixed(part, true);
        if (!f) return no_term;
        Num n;
        n.type = NumType::Decimal;
        n.fixed = *f;
        return from_num(n, ctx);
      }
      // The parts are parsed as integers and written back in canonical form, so the hour "07"
      // becomes 7.
      auto f = parse_fixed(part, false);
      if (!f) return no_term;
      Num n;
      n.fixed = *f;
      return from_num(n, ctx);
    }
    // Takes the time from the context and not from the clock, so calls agree with each other for
    // as long as ctx.now is left unchanged.
    case BuiltIn::Now: return typed(ctx, ctx.now, "dateTime");
    case BuiltIn::Rand: {
      Num n;
      n.type = NumType::Double;
      n.d = std::uniform_real_distribution<double>(0.0, 1.0)(ctx.random);
      return from_num(n, ctx);
    }
    case BuiltIn::Uuid:
    case BuiltIn::StrUuid: {
      std::uint64_t hi = ctx.random(), lo = ctx.random();
      // Overwrites the bits that mark a random UUID: the top four bits of the third group become
      // 4, and the line below sets the top two bits of the fourth group to 10.
      hi = (hi & ~0xF000ull) | 0x4000ull;
      lo = (lo & ~(0xC000ull << 48)) | (0x8000ull << 48);
      char buf[40];
      std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                    static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                    static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
      if (e.builtin == BuiltIn::StrUuid) return simple(ctx, buf);
      return ctx.intern(make_iri(std::string("urn:uuid:") + buf));
    }
    default:
      // Hash functions come with the function library.
      return no_term;
  }
}

}  // namespace

// Returns 1 for true, 0 for false and -1 for an error, which callers must test for before using
// the result as a truth value. IRIs, blank nodes, language-tagged strings and other datatypes have
// no truth value and give -1.
int effective_boolean(TermId t, EvalContext& ctx) {
  if (t == no_term) return -1;
  TermKind k = ctx.terms.kind(t);
  if (k == TermKind::SimpleLiteral) return ctx.terms.lexical(t).empty() ? 0 : 1;
  if (k != TermKind::TypedLiteral) return -1;
  std::string_view dt = ctx.terms.datatype(t);
  std::string_view lex = ctx.terms.lexical(t);
  if (dt == "http://www.w3.org/2001/XMLSchema#boolean") return (lex == "true" || lex == "1") ? 1 : 0;
  if (numeric_type(dt)) {
    auto n = to_num(t, ctx);
    if (!n) return 0;  // an ill-formed number is false
    double d = n->as_double();
    // Tests the exact stored integer for the fixed-point types; a float or double is false when it
    // is zero or NaN.
    if (n->type == NumType::Integer || n->type == NumType::Decimal) return n->fixed != 0 ? 1 : 0;
    return (d != 0 && !std::isnan(d)) ? 1 : 0;
  }
  return -1;
}

TermId eval_expr(const Expr& e, const Row& row, EvalContext& ctx) {
  switch (e.kind) {
    case ExprKind::Constant: return ctx.intern(e.term);
    case ExprKind::Variable: {
      auto it = ctx.slots.find(e.term.value);
      // A variable without a slot behaves like an unbound one and does not stop the query.
      return it == ctx.slots.end() ? no_term : row[it->second];
    }
    case ExprKind::Or:
    case ExprKind::And: {
      int a = effective_boolean(eval_expr(e.args[0], row, ctx), ctx);
      bool is_or = e.kind == ExprKind::Or;
      // A left side that decides the result ends the evaluation, so the right side is not
      // evaluated.
      if (a == (is_or ? 1 : 0)) return boolean(is_or, ctx);
      int b = effective_boolean(eval_expr(e.args[1], row, ctx), ctx);
      // The right side can also decide when the left one failed: an error OR true is true, and an
      // error AND false is false. Only after both chances are gone does an error count.
      if (b == (is_or ? 1 : 0)) return boolean(is_or, ctx);
      if (a < 0 || b < 0) return no_term;
      return boolean(!is_or, ctx);
    }
    case ExprKind::Not: {
      int a = effective_boolean(eval_expr(e.args[0], row, ctx), ctx);
      return a < 0 ? no_term : boolean(a == 0, ctx);
    }
    case ExprKind::Equal:
    case ExprKind::NotEqual: {
      int r = equals(eval_expr(e.args[0], row, ctx), eval_expr(e.args[1], row, ctx), ctx);
      if (r < 0) return no_term;
      // Equal wants r to be 1 and NotEqual wants it to be 0, so comparing the two conditions
      // serves both operators.
      return boolean((r == 1) == (e.kind == ExprKind::Equal), ctx);
    }
    case ExprKind::Less:
    case ExprKind::Greater:
    case ExprKind::LessEqual:
    case ExprKind::GreaterEqual: {
      TermId a = eval_expr(e.args[0], row, ctx), b = eval_expr(e.args[1], row, ctx);
      // compare_values asks the term table for the kind of both terms, so unbound operands have to
      // be turned away here.
      if (a == no_term || b == no_term) return no_term;
      auto c = compare_values(a, b, ctx);
      if (!c) return no_term;
      switch (e.kind) {
        case ExprKind::Less: return boolean(*c < 0, ctx);
        case ExprKind::Greater: return boolean(*c > 0, ctx);
        case ExprKind::LessEqual: return boolean(*c <= 0, ctx);
        default: return boolean(*c >= 0, ctx);
      }
    }
    case ExprKind::In:
    case ExprKind::NotIn: {
      TermId a = eval_expr(e.args[0], row, ctx);
      bool error = false;
      for (std::size_t i = 1; i < e.args.size(); ++i) {
        int r = equals(a, eval_expr(e.args[i], row, ctx), ctx);
        // A match settles the result even if an earlier item failed, so 2 IN (1/0, 2) is true.
        if (r == 1) return boolean(e.kind == ExprKind::In, ctx);
        if (r < 0) error = true;
      }
      // Without a match, a failed item might have been the equal one, so the result is an error
      // and not false.
      if (error) return no_term;
      return boolean(e.kind == ExprKind::NotIn, ctx);
    }
    case ExprKind::Add:
    case ExprKind::Subtract:
    case ExprKind::Multiply:
    case ExprKind::Divide: {
      auto a = to_num(eval_expr(e.args[0], row, ctx), ctx);
      auto b = to_num(eval_expr(e.args[1], row, ctx), ctx);
      if (!a || !b) return no_term;
      auto r = arithmetic(e.kind, *a, *b);
      return r ? from_num(*r, ctx) : no_term;
    }
    case ExprKind::UnaryPlus:
    case ExprKind::UnaryMinus: {
      auto a = to_num(eval_expr(e.args[0], row, ctx), ctx);
      if (!a) return no_term;
      if (e.kind == ExprKind::UnaryMinus) {
        // Both forms are negated because only the one selected by the type is read afterwards.
        a->fixed = -a->fixed;
        a->d = -a->d;
      }
      return from_num(*a, ctx);
    }
    case ExprKind::Call: return eval_call(e, row, ctx);
    case ExprKind::Function: {
      // The functions known here are the casts, which take one argument; cast itself returns
      // no_term for an IRI it does not know.
      if (e.args.size() != 1) return no_term;
      return cast(e.iri, eval_expr(e.args[0], row, ctx), ctx);
    }
    case ExprKind::Aggregate: return no_term;  // lifted into the grouping
    case ExprKind::Exists:
    case ExprKind::NotExists: {
      if (!e.pattern) return no_term;
      // The iterator for a pattern is built at its first use and kept in ctx under the address of
      // the pattern. Later rows only open it again, so the pattern must stay at that address while
      // the context is in use.
      auto& it = ctx.exists[e.pattern.get()];
      if (!it) it = build_iter(*e.pattern, ctx, true);
      it->open(row);
      Row scratch;
      // One solution is enough to answer the question, so no more are fetched.
      bool found = it->next(scratch);
      return boolean(found == (e.kind == ExprKind::Exists), ctx);
    }
  }
  return no_term;
}

// Unlike compare_values this gives an answer for terms of unlike types as well: unbound comes
// first, then blank nodes, IRIs and literals.
int order_compare(TermId a, TermId b, EvalContext& ctx) {
  if (a == b) return 0;
  auto rank = [&](TermId t) {
    if (t == no_term) return 0;
    switch (ctx.terms.kind(t)) {
      case TermKind::Blank: return 1;
      case TermKind::Iri: return 2;
      default: return 3;
    }
  };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 3) {
    // An equal value does not end the comparison. The integer 1 and the decimal 1.0 go on to text
    // and datatype, so different terms still get a definite order.
    if (auto c = compare_values(a, b, ctx); c && *c != 0) return *c;
  }
  int c = ctx.terms.lexical(a).compare(ctx.terms.lexical(b));
  if (c != 0) return c < 0 ? -1 : 1;
  c = ctx.terms.datatype(a).compare(ctx.terms.datatype(b));
  if (c != 0) return c < 0 ? -1 : 1;
  c = ctx.terms.language(a).compare(ctx.terms.language(b));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The values were evaluated beforehand, and no_term marks one that was unbound or failed. COUNT,
// MIN, MAX and SAMPLE skip such entries, while SUM, AVG and GROUP_CONCAT fail on them.
TermId eval_aggregate(const Expr& agg, const std::vector<TermId>& values, std::size_t rows,
                      EvalContext& ctx) {
  switch (agg.aggregate) {
    case Aggregate::Count: {
      // COUNT without an argument counts rows, whatever is bound in them.
      std::size_t n = agg.args.empty() ? rows : static_cast<std::size_t>(std::count_if(
                                                   values.begin(), values.end(), [](TermId v) { return v != no_term; }));
      Num c;
      c.fixed = static_cast<Int128>(n) * scale();
      return from_num(c, ctx);
    }
    case Aggregate::Sum:
    case Aggregate::Avg: {
      Num total;
      for (TermId v : values) {
        auto n = to_num(v, ctx);
        if (!n) return no_term;
        // The total starts as the integer 0 and takes on wider types as they turn up. The result
        // can be dereferenced without a check because only division returns nullopt.
        total = *arithmetic(ExprKind::Add, total, *n);
      }
      if (agg.aggregate == Aggregate::Sum) return from_num(total, ctx);
      // The average of an empty group is the integer 0; going on would divide by a count of zero.
      if (values.empty()) return from_num(Num{}, ctx);
      Num count;
      count.fixed = static_cast<Int128>(values.size()) * scale();
      // Integers average to a decimal through the division rule, so 1 and 2 give 1.5.
      auto avg = arithmetic(ExprKind::Divide, total, count);
      return avg ? from_num(*avg, ctx) : no_term;
    }
    case Aggregate::Min:
    case Aggregate::Max: {
      TermId best = no_term;
      for (TermId v : values) {
        if (v == no_term) continue;
        if (best == no_term) {
          best = v;
          continue;
        }
        // Using the full term order lets a group of mixed kinds still have a minimum and a
        // maximum. Where two terms compare as equal, the earlier one is kept.
        int c = order_compare(v, best, ctx);
        if (agg.aggregate == Aggregate::Min ? c < 0 : c > 0) best = v;
      }
      return best;
    }
    case Aggregate::Sample:
      for (TermId v : values) {
        if (v != no_term) return v;
      }
      return no_term;
    case Aggregate::GroupConcat: {
      std::string out;
      std::string_view sep = agg.separator ? std::string_view(*agg.separator) : std::string_view(" ");
      bool first = true;
      for (TermId v : values) {
        if (v == no_term) return no_term;
        // IRIs and blank nodes are not joined as text; one of them makes the whole result an
        // error. An empty group gives an empty string.
        if (!is_literal(ctx.terms.kind(v))) return no_term;
        if (!first) out += sep;
        out += ctx.terms.lexical(v);
        first = false;
      }
      return simple(ctx, out);
    }
  }
  return no_term;
}

}  // namespace wren::rdf
