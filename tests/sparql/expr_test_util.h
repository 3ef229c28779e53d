/*
 * Lets a test state operands and expected results as short strings. term picks the kind of term
 * from how the text begins and ends up with a Value whose term is interned in the context's
 * dictionary; show looks that term up by id and shortens its datatype. The two are not exact
 * inverses: 3 goes in bare but comes back as "3"^^xsd:integer, so expected numbers are written in
 * the long form.
 */
#pragma once
// Terms written in a Turtle-like shorthand for expression tests:
//   <http://e/a>   _:b   "text"   "text"@en   "1"^^xsd:integer   "x"^^<http://e/dt>
//   1 (integer)   1.5 (decimal)   1e0 (double)   true / false (boolean)
// and the reverse, with "error" for the error value.

#include <string>
#include <string_view>

#include "sparql/expr_value.h"

namespace wren::sparql::testing {

inline Value term(EvalContext& cx, std::string_view s) {
  TermDictionary& d = cx.terms();
  if (s == "error") return Value::error();
  if (s.starts_with("<")) return Value(d.intern_iri(s.substr(1, s.size() - 2)));
  if (s.starts_with("_:")) return Value(d.intern_blank(s.substr(2)));
  if (s == "true" || s == "false") return make_typed(cx, s, xsd::boolean);
  if (s.starts_with("\"")) {
    // The last quote closes the text, so inner quotes stay in it and no escapes are decoded. For
    // "a"@en, close is 2, lex is a and rest is @en.
    std::size_t close = s.rfind('"');
    std::string_view lex = s.substr(1, close - 1);
    std::string_view rest = s.substr(close + 1);
    if (rest.empty()) return make_string(cx, lex);
    if (rest.starts_with("@")) return make_lang_string(cx, lex, rest.substr(1));
    std::string_view dt = rest.substr(2);
    if (dt.starts_with("xsd:")) return make_typed(cx, lex, std::string(xsd::ns) + std::string(dt.substr(4)));
    return make_typed(cx, lex, dt.substr(1, dt.size() - 2));
  }
  // The words true and false contain an e, so they must be caught before this test. An exponent
  // also outranks a point: 1.5e0 is a double.
  if (s.find_first_of("eE") != std::string_view::npos) return make_typed(cx, s, xsd::double_);
  if (s.find('.') != std::string_view::npos) return make_typed(cx, s, xsd::decimal);
  return make_typed(cx, s, xsd::integer);
}

inline std::string show(const EvalContext& cx, Value v) {
  if (v.is_error()) return "error";
  std::string s = to_ntriples(cx.terms().text(v.id));
  std::string_view ns = xsd::ns;
  std::string full = "^^<" + std::string(ns);
  if (std::size_t at = s.find(full); at != std::string::npos) {
    s.replace(at, full.size(), "^^xsd:");
    s.pop_back();  // the closing ">"
  }
  if (s == "\"true\"^^xsd:boolean") return "true";
  if (s == "\"false\"^^xsd:boolean") return "false";
  return s;
}

}  // namespace wren::sparql::testing
