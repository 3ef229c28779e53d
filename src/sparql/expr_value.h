#pragma once
// Values of SPARQL expressions and the operators on them.
//
// A value is a term id in the query's dictionary (an overlay over the store's,
// see term.h) or the error value. Errors are plain results, never exceptions:
// an unbound variable, a type error and a failed cast all give `Value{}`.
// Results that are new terms (sums, computed strings) are interned into the
// overlay, so equal results have equal ids and compare by id.
//
// Numbers follow the XPath rules SPARQL uses: xsd:integer (and its derived
// types) < xsd:decimal < xsd:float < xsd:double by promotion, integer and
// decimal arithmetic exact (see decimal.h), integer division giving decimal,
// and a float result computed in single precision from operands promoted to
// float (each rounded once from its exact value).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sparql/rdf_names.h"
#include "sparql/run_limits.h"

namespace wren::sparql {

// The result of an expression: a term, or the error.
struct Value {
  TermId id = no_term;  // no_term is the error

  Value() = default;
  explicit Value(TermId t) : id(t) {}
  static Value error() { return {}; }
  bool is_error() const { return id == no_term; }
  friend bool operator==(Value a, Value b) = default;
};

// Three-valued logic of filters: errors travel through && and || as SPARQL
// says (error || true is true, error && false is false).
enum class Tri : std::uint8_t { False, True, Error };

inline Tri to_tri(bool b) { return b ? Tri::True : Tri::False; }
Tri logical_and(Tri a, Tri b);
Tri logical_or(Tri a, Tri b);
Tri logical_not(Tri a);

class RegexCache;  // compiled REGEX/REPLACE patterns, functions_internal.h

// What one query's evaluation carries for the functions: the overlay
// dictionary, the base IRI, NOW(), the random source, and the scope of
// BNODE(label) (one blank node per label within one solution). One per
// query run; not shared between threads.
class EvalContext {
 public:
  // `terms` is usually an overlay over the store's dictionary. `seed` feeds
  // RAND, UUID and STRUUID; NOW() is read from the clock here, once.
  explicit EvalContext(TermDictionary& terms, std::uint64_t seed = 0);
  ~EvalContext();
  EvalContext(const EvalContext&) = delete;
  EvalContext& operator=(const EvalContext&) = delete;

  TermDictionary& terms() { return *terms_; }
  const TermDictionary& terms() const { return *terms_; }

  // The base IRI that IRI()/URI() resolve against; "" for none.
  void set_base(std::string base) { base_ = std::move(base); }
  const std::string& base() const { return base_; }
  // NOW() for the whole query: an xsd:dateTime lexical form.
  void set_now(std::string lexical) { now_ = std::move(lexical); }
  const std::string& now() const { return now_; }
  // The evaluator calls this once per solution, so BNODE("x") gives one
  // blank node within a solution and a different one in the next.
  void next_solution() { ++solution_; }
  std::uint64_t solution() const { return solution_; }

  std::uint64_t next_random();  // 64 random bits (xoshiro256**)
  RegexCache& regexes();
  // The xsd:boolean term for b, interned once per run (with memos on).
  TermId boolean_term(bool b);
  // Whether the boolean terms and the compiled regexes are kept for the
  // calls after (on by default); off, each call makes its own. Set before
  // the first call, by a run told so (ExecuteOptions::memos).
  void set_memos(bool on) { memos_ = on; }

  // A function that gave up on a resource limit (a regex past its match
  // limit) records why; the evaluator then ends the run, since an error
  // value would read as "no match". The first reason stays.
  void set_failure(std::string why) {
    if (!failure_) failure_ = std::move(why);
  }
  const std::string* failure() const { return failure_ ? &*failure_ : nullptr; }

  // The run's limits; null (the default) when nothing bounds the calls.
  void set_limits(RunLimits* limits) { limits_ = limits; }
  RunLimits* limits() const { return limits_; }

 private:
  TermDictionary* terms_;
  std::string base_;
  std::string now_;
  std::uint64_t solution_ = 0;
  std::uint64_t rng_[4];
  std::unique_ptr<RegexCache> regexes_;
  TermId booleans_[2] = {no_term, no_term};  // false, true
  bool memos_ = true;
  std::optional<std::string> failure_;
  RunLimits* limits_ = nullptr;
};

// --- Typed views of literals ---------------------------------------------

enum class NumericType : std::uint8_t { Integer, Decimal, Float, Double };

struct Numeric {
  NumericType type = NumericType::Integer;
  Decimal exact;       // Integer, Decimal
  double approx = 0;   // Float, Double (a float is held widened)

  double as_double() const { return type <= NumericType::Decimal ? exact.to_double() : approx; }
  // The value promoted to xsd:float (an integer or decimal rounded once).
  float as_float() const { return type <= NumericType::Decimal ? exact.to_float() : static_cast<float>(approx); }
};

// The number a literal denotes, when its datatype is numeric (xsd:integer,
// its derived types, decimal, float, double) and its lexical form is valid
// for it (derived integer types also checked against their range).
std::optional<Numeric> numeric_value(const TermDictionary& d, TermId id);
// A number as it reads back from its canonical term: make_numeric and then
// numeric_value give this value (a float goes through its text, so the two
// agree by construction). Code that works on decoded numbers calls this where
// the term path would make a term.
Numeric as_stored(const Numeric& n);
// The xsd:double / xsd:float lexical space (INF, -INF, +INF, NaN, exponents)
// read as a double; nullopt for a form outside it.
std::optional<double> parse_double_lexical(std::string_view lexical);
// The same lexical space read as an xsd:float: straight to the nearest float.
std::optional<float> parse_float_lexical(std::string_view lexical);
// Whether a datatype IRI names a numeric type.
bool is_numeric_datatype(std::string_view datatype);
// The boolean of an xsd:boolean literal with a valid lexical form.
std::optional<bool> boolean_value(const TermDictionary& d, TermId id);

// An xsd:dateTime (or xsd:date, time 00:00:00) split into fields.
struct DateTime {
  std::int64_t year = 0;
  int month = 1, day = 1, hour = 0, minute = 0;
  Decimal second;                     // with its fraction
  std::optional<int> tz_minutes;      // offset from UTC; nullopt: no zone
  bool date_only = false;
};
std::optional<DateTime> parse_date_time(std::string_view lexical);
std::optional<DateTime> date_time_value(const TermDictionary& d, TermId id);

// --- Making literals -------------------------------------------------------

Value make_boolean(EvalContext& cx, bool b);
Value make_integer(EvalContext& cx, std::int64_t v);
Value make_string(EvalContext& cx, std::string_view s);
Value make_lang_string(EvalContext& cx, std::string_view s, std::string_view lang);
Value make_typed(EvalContext& cx, std::string_view lexical, std::string_view datatype);
// A number in the canonical form of its type ("1", "1.5", "1.5E0", "INF").
Value make_numeric(EvalContext& cx, const Numeric& n);
std::string canonical_double(double v);
std::string canonical_float(float v);
Value from_tri(EvalContext& cx, Tri t);  // boolean literal, or error

// --- Operators ---------------------------------------------------------------

// Effective boolean value (booleans, strings, numbers; else error).
Tri effective_boolean(const TermDictionary& d, Value v);

Value op_add(EvalContext& cx, Value a, Value b);
Value op_subtract(EvalContext& cx, Value a, Value b);
Value op_multiply(EvalContext& cx, Value a, Value b);
Value op_divide(EvalContext& cx, Value a, Value b);  // integer / integer gives decimal; by zero: error
Value op_negate(EvalContext& cx, Value a);
// `+` on decoded numbers: the same promotion and the same value op_add gives
// for the numbers' terms, without making a term; nullopt where it gives an
// error (a decimal past its digits). SUM and AVG fold with it and make one
// term at the end.
std::optional<Numeric> add_numbers(const Numeric& a, const Numeric& b);
Value op_plus(EvalContext& cx, Value a);  // unary +: the number itself, else error

// `=`: value equality for numbers, strings, booleans, dateTimes; the same
// term is equal; a language literal differs from every literal that is not
// the same text with the same tag (tags compared ignoring ASCII case); two
// other different literals whose values cannot be compared are an error;
// anything else is unequal.
Tri op_equal(const TermDictionary& d, Value a, Value b);
Tri op_not_equal(const TermDictionary& d, Value a, Value b);
// `<` and friends: numbers, simple strings (code point order), booleans
// (false < true), dateTimes; anything else is an error.
Tri op_less(const TermDictionary& d, Value a, Value b);
Tri op_greater(const TermDictionary& d, Value a, Value b);
Tri op_less_equal(const TermDictionary& d, Value a, Value b);
Tri op_greater_equal(const TermDictionary& d, Value a, Value b);

// `x IN (list)`: true when some member is equal, else error when some
// comparison failed, else false. NOT IN is its logical_not.
Tri op_in(const TermDictionary& d, Value x, std::span<const Value> list);

// sameTerm: the same RDF term (ids compare, errors are errors).
Tri same_term(Value a, Value b);

// The ORDER BY order: a total order over unbound (no_term) < blank nodes <
// IRIs < literals; literals by value where `<` defines it (numbers, strings,
// booleans, dateTimes), then by kind, datatype, lexical form and language so
// that the order is total and stable. Returns <0, 0, >0.
int order_compare(const TermDictionary& d, TermId a, TermId b);

// The same order with each term's value read once: a sort of many rows makes
// one key per row and compares keys.
struct OrderKey {
  TermId id = no_term;
  std::uint8_t rank = 0;      // unbound, blank, IRI, literal
  std::uint8_t category = 0;  // kind of literal value
  bool nan = false;
  Numeric number;             // the number, boolean (0/1) or instant (seconds)
};
OrderKey make_order_key(const TermDictionary& d, TermId id);
int compare_order_keys(const TermDictionary& d, const OrderKey& a, const OrderKey& b);

}  // namespace wren::sparql
