// Every built-in function and operator on literals made from arbitrary
// bytes: the input is split at line feeds into up to four lexical forms,
// each tried as a simple literal, a language literal and a literal of each
// XSD type the functions read. Any result or error is fine; a crash is not.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sparql/functions.h"

using namespace wren::rdf;
using namespace wren::sparql;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() < 4) {
    std::size_t nl = in.find('\n');
    parts.push_back(in.substr(0, nl));
    if (nl == std::string_view::npos) break;
    in.remove_prefix(nl + 1);
  }
  TermDictionary base;
  TermDictionary overlay(base);
  EvalContext cx(overlay, 1);
  cx.set_base("http://example.org/base/");
  const std::string_view types[] = {xsd::integer, xsd::decimal, xsd::double_, xsd::float_,
                                    xsd::boolean, xsd::date_time, "http://www.w3.org/2001/XMLSchema#byte"};
  std::vector<Value> values;
  for (std::string_view p : parts) {
    values.push_back(make_string(cx, p));
    values.push_back(make_lang_string(cx, p, "en"));
    for (std::string_view t : types) values.push_back(make_typed(cx, p, t));
  }
  values.push_back(Value::error());
  values.push_back(Value(cx.terms().intern_iri("http://example.org/x")));
  // Each function once with the first values as arguments, then each binary
  // operator and function over pairs of the first part's forms.
  for (const BuiltinInfo& b : builtin_table()) {
    std::size_t n = static_cast<std::size_t>(b.max_args == variadic ? 3 : b.max_args);
    for (std::size_t start = 0; start + n <= values.size(); start += 1 + n) {
      Value v = call_builtin(cx, b.id, std::span(values).subspan(start, n));
      (void)v;
    }
    if (b.min_args == 2 || b.max_args >= 2) {
      for (std::size_t i = 0; i < values.size(); i += 3)
        for (std::size_t j = 1; j < values.size(); j += 4) {
          Value two[] = {values[i], values[j], values[(i + j) % values.size()]};
          std::size_t k = static_cast<std::size_t>(b.max_args == variadic ? 3 : b.max_args);
          if (static_cast<int>(k) >= b.min_args) (void)call_builtin(cx, b.id, std::span(two, std::min<std::size_t>(k, 3)));
        }
    }
  }
  const std::size_t forms = std::size(types) + 2;  // the first part's values
  for (std::size_t i = 0; i < std::min(forms, values.size()); ++i)
    for (Value b : values) {
      Value a = values[i];
      (void)op_add(cx, a, b);
      (void)op_divide(cx, a, b);
      (void)op_equal(cx.terms(), a, b);
      (void)op_less(cx.terms(), a, b);
      (void)order_compare(cx.terms(), a.id, b.id);
    }
  return 0;
}
