// Expression evaluation on the filter path: numeric comparison with type
// promotion, arithmetic that interns its results (float with decimal in
// single precision too), REGEX with a cached pattern, and UCASE over ASCII
// and non-ASCII texts. Each check counts its answers against a plain C++
// reference first.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sparql/functions.h"

using namespace wren::rdf;
using namespace wren::sparql;

namespace {

// make_data multiplies the index by 7919 in int, which holds up to about 271,000 values; a larger
// count needs a wider type there.
constexpr int value_count = 200000;

// The vectors run in parallel: entry i of plain, float_times and upper is the expected answer for
// entry i of numbers, floats and texts. Anything added must keep them in step.
struct Data {
  TermDictionary base;
  std::vector<TermId> numbers;  // integers, decimals and doubles in turn
  std::vector<double> plain;    // the same numbers, for the reference
  std::vector<TermId> strings;
  std::size_t strings_with_digit_7 = 0;
  std::vector<TermId> floats;       // "v.1"^^xsd:float
  std::vector<float> float_times;   // each times 0.2 in single precision
  std::vector<TermId> texts;        // "name-n" and "straße-n" in turn
  std::vector<std::string> upper;   // their UCASE
};

Data make_data() {
  Data d;
  for (int i = 0; i < value_count; ++i) {
    // 7919 shares no factor with 1000, so v goes through all of 0 to 999 in scattered order before
    // it repeats. For i = 1 it is 919, stored as the decimal 919.25; for i = 2 it is 838, stored
    // as the double 838e0.
    int v = (i * 7919) % 1000;
    switch (i % 3) {
      case 0: d.numbers.push_back(d.base.intern_typed_literal(std::to_string(v), xsd::integer)); break;
      case 1: d.numbers.push_back(d.base.intern_typed_literal(std::to_string(v) + ".25", xsd::decimal)); break;
      case 2: d.numbers.push_back(d.base.intern_typed_literal(std::to_string(v) + "e0", xsd::double_)); break;
    }
    d.plain.push_back(v + (i % 3 == 1 ? 0.25 : 0));
    std::string s = "name-" + std::to_string(i * 31);
    // Counted with a plain search, as the reference for BM_Regex: i = 7 gives "name-217", which
    // counts.
    if (s.find('7') != std::string::npos) ++d.strings_with_digit_7;
    d.strings.push_back(d.base.intern_literal(s));
    std::string f = std::to_string(v) + ".1";
    d.floats.push_back(d.base.intern_typed_literal(f, xsd::float_));
    // Both factors are floats, so the product is rounded to single precision, as the checked
    // result has to be.
    d.float_times.push_back(std::strtof(f.c_str(), nullptr) * 0.2f);
    std::string n = std::to_string(i);
    // The literal is split after \x9F because a hex escape takes in all hex digits that follow,
    // and the "e" is one. The sharp s becomes "SS" in upper case, so the expected text is one
    // character longer.
    d.texts.push_back(d.base.intern_literal(i % 2 == 0 ? "name-" + n : "stra\xC3\x9F" "e-" + n));
    d.upper.push_back(i % 2 == 0 ? "NAME-" + n : "STRASSE-" + n);
  }
  return d;
}

// Built on first use and shared by the benchmarks, which makes the first call costly; each
// benchmark therefore calls it before its timed loop.
Data& data() {
  static Data d = make_data();
  return d;
}

// The bound 500.5 equals none of the values, which are whole or end in .25, so no tie can blur the
// count. Anything but Tri::True, an error included, counts as no hit.
void BM_NumericLess(benchmark::State& state) {
  Data& d = data();
  std::size_t reference = 0;
  for (double v : d.plain) reference += v < 500.5;
  for (auto _ : state) {
    // Made anew in each pass, so that terms interned by one pass are not found ready in the next.
    TermDictionary overlay(d.base);
    EvalContext cx(overlay);
    Value bound = make_typed(cx, "500.5", xsd::decimal);
    std::size_t hits = 0;
    for (TermId id : d.numbers) hits += op_less(cx.terms(), Value(id), bound) == Tri::True;
    if (hits != reference) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(hits);
  }
  state.counters["values/s"] = benchmark::Counter(double(d.numbers.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_AddAndIntern(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    TermDictionary overlay(d.base);
    EvalContext cx(overlay);
    Value one = make_integer(cx, 1);
    std::size_t errors = 0;
    for (TermId id : d.numbers) errors += op_add(cx, Value(id), one).is_error();
    if (errors != 0) state.SkipWithError("an addition failed");
    // Overwritten in each pass, so it reports the dictionary size after the last one, not a sum.
    state.counters["new_terms"] = double(overlay.size());
  }
  state.counters["values/s"] = benchmark::Counter(double(d.numbers.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Regex(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    TermDictionary overlay(d.base);
    EvalContext cx(overlay);
    // Made once per pass, outside the inner loop, so all the calls share one pattern term. "7" has
    // no special meaning in a regex, which is why a plain character search gives the same count.
    Value pattern = make_string(cx, "7");
    std::size_t hits = 0;
    for (TermId id : d.strings) {
      Value args[] = {Value(id), pattern};
      hits += call_builtin(cx, Builtin::Regex, args) == make_boolean(cx, true);
    }
    if (hits != d.strings_with_digit_7) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(hits);
  }
  state.counters["values/s"] = benchmark::Counter(double(d.strings.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FloatTimesDecimal(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    TermDictionary overlay(d.base);
    EvalContext cx(overlay);
    Value factor = make_typed(cx, "0.2", xsd::decimal);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < d.floats.size(); ++i) {
      std::optional<Numeric> r = numeric_value(cx.terms(), op_multiply(cx, Value(d.floats[i]), factor).id);
      // The order of the tests matters: a missing number must be caught before r is read. The
      // comparison is exact, with no tolerance, so a product worked out in double or decimal and
      // rounded differently shows up as wrong.
      wrong += !r || r->type != NumericType::Float || static_cast<float>(r->approx) != d.float_times[i];
    }
    if (wrong != 0) state.SkipWithError("a product differs from single precision");
  }
  state.counters["values/s"] = benchmark::Counter(double(d.floats.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Ucase(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    TermDictionary overlay(d.base);
    EvalContext cx(overlay);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < d.texts.size(); ++i) {
      Value arg = Value(d.texts[i]);
      Value r = call_builtin(cx, Builtin::Ucase, std::span(&arg, 1));
      // The error test comes first, so that lexical() is asked for the id of a proper result
      // alone.
      wrong += r.is_error() || cx.terms().lexical(r.id) != d.upper[i];
    }
    if (wrong != 0) state.SkipWithError("a text differs from its full upper-case mapping");
  }
  state.counters["values/s"] = benchmark::Counter(double(d.texts.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

// ORDER BY over mixed numeric literals: one key per row, then a sort.
void BM_OrderByNumbers(benchmark::State& state) {
  Data& d = data();
  // The sorted copy is made before the loop, so the reference sort is not timed.
  std::vector<double> reference = d.plain;
  std::sort(reference.begin(), reference.end());
  for (auto _ : state) {
    std::vector<OrderKey> keys;
    keys.reserve(d.numbers.size());
    for (TermId id : d.numbers) keys.push_back(make_order_key(d.base, id));
    std::sort(keys.begin(), keys.end(),
              [&](const OrderKey& a, const OrderKey& b) { return compare_order_keys(d.base, a, b) < 0; });
    // Samples every 997th row, 201 of the 200,000, to keep the check cheap inside the timed loop.
    // It compares values, not ids: equal numbers may come out in any order among themselves, and
    // whole numbers and quarters are exact in a double.
    for (std::size_t i = 0; i < keys.size(); i += 997)
      if (keys[i].number.as_double() != reference[i]) state.SkipWithError("wrong order");
  }
  state.counters["rows/s"] = benchmark::Counter(double(d.numbers.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_OrderByNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumericLess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddAndIntern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Regex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatTimesDecimal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ucase)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
