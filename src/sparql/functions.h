#pragma once
// The SPARQL 1.1 built-in functions and XSD casts over expression values.
//
// Each function is one row of a table: its name as the query spells it (for
// casts, the datatype IRI), its arity, and its body. The parser looks a name
// up once (`find_builtin`, `find_cast`) and keeps the Builtin; the evaluator
// evaluates the arguments and calls `call_builtin`. BOUND, IF and COALESCE
// have rows (the parser reads their keyword and arity here) but no body: the
// evaluator does them, as it does EXISTS, the logical operators and IN, whose
// arguments are not all evaluated first; `coalesce` and `if_then_else` below
// give their value rules.
//
// Every failure (wrong kind or type of argument, bad lexical form, error
// argument) gives Value::error(); nothing throws.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sparql/expr_value.h"

namespace wren::sparql {

enum class Builtin : std::uint8_t {
  Str, Lang, LangMatches, Datatype, Iri, Uri, Bnode, Rand, Abs, Ceil, Floor, Round,
  Concat, Substr, StrLen, Replace, Ucase, Lcase, EncodeForUri, Contains, StrStarts,
  StrEnds, StrBefore, StrAfter, Year, Month, Day, Hours, Minutes, Seconds, Timezone,
  Tz, Now, Uuid, StrUuid, Md5, Sha1, Sha256, Sha384, Sha512, StrLang, StrDt,
  SameTerm, IsIri, IsUri, IsBlank, IsLiteral, IsNumeric, Regex,
  Bound, Coalesce, If,  // evaluated by the evaluator: they need the row or evaluate lazily
  CastString, CastBoolean, CastInteger, CastDecimal, CastFloat, CastDouble, CastDateTime,
};

inline constexpr int variadic = -1;

struct BuiltinInfo {
  std::string_view name;  // the keyword as written in the algebra ("STRSTARTS", "sameTerm"), or a cast's datatype IRI
  Builtin id;
  int min_args;
  int max_args;  // `variadic`: no upper bound (CONCAT)
};

// All rows, in Builtin order.
std::span<const BuiltinInfo> builtin_table();
const BuiltinInfo& builtin_info(Builtin b);
// The function named by a keyword, ASCII case-insensitively ("strlen",
// "isURI"); nullptr when none. Casts are not found here.
const BuiltinInfo* find_builtin(std::string_view keyword);
// The cast to a datatype IRI (xsd:string, boolean, integer, decimal, float,
// double, dateTime); nullptr when none.
const BuiltinInfo* find_cast(std::string_view datatype_iri);

// Calls the function. The argument count must be within the row's bounds
// (assert); an error argument gives an error except where the function says
// otherwise.
Value call_builtin(EvalContext& cx, Builtin b, std::span<const Value> args);

// Whether `b` is a numeric cast (CastInteger, CastDecimal, CastFloat, CastDouble).
bool is_numeric_cast(Builtin b);

// The number a numeric cast (CastInteger, CastDecimal, CastFloat, CastDouble)
// gives for `v`, decoded: make_numeric of it is the term call_builtin gives.
// Nullopt where the cast is an error, and for every other function.
std::optional<Numeric> cast_to_number(const TermDictionary& d, Builtin cast, Value v);

// COALESCE: the first argument that is not an error, else error.
Value coalesce(std::span<const Value> args);
// IF: `then_value` when the condition's EBV is true, `else_value` when false,
// error when the condition is an error. (The evaluator evaluates only the
// branch it needs; this states the rule.)
Value if_then_else(const TermDictionary& d, Value condition, Value then_value, Value else_value);

}  // namespace wren::sparql
