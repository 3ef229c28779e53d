/*
 * Evaluates SPARQL's built-in functions and XSD casts over argument values that have already been
 * computed. call_builtin uses the Builtin value as an index into one constant table and calls the
 * body found there; the name lookups search a copy of that table's descriptive part. Bodies read
 * their arguments through small helpers that turn an error or a wrong kind of term into an empty
 * optional, which becomes an error result. Results are terms made in the context's dictionary.
 * State that outlives a call, such as the random source, the solution counter, the regex cache and
 * the first limit failure, is kept in EvalContext.
 */
#include "sparql/functions.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "sparql/functions_internal.h"
#include "sparql/rdf_names.h"
#include "sparql/unreachable_kind.h"
#include "util/ascii_case.h"
#include "util/hex.h"
#include "util/text.h"
#include "util/unicode_case.h"
#include "util/utf8.h"

namespace wren::sparql {

namespace {

using Args = std::span<const Value>;

// --- Argument views ----------------------------------------------------------

// A string literal argument: its text and its language ("" when simple).
struct StringArg {
  // Both views borrow the dictionary's text, so a StringArg is for use within one call and owns
  // nothing.
  std::string_view text;
  std::string_view lang;
  // Kept apart from `lang` so that compatible, like and fn_concat ask whether there is a tag
  // instead of testing its text.
  bool has_lang = false;
};

// Accepts plain and language-tagged strings. Other typed literals, such as "5"^^xsd:integer, give
// nullopt like IRIs and blank nodes do, and the callers turn that into a type error.
std::optional<StringArg> string_arg(const TermDictionary& d, Value v) {
  if (v.is_error()) return std::nullopt;
  switch (d.kind(v.id)) {
    case TermKind::SimpleLiteral: return StringArg{d.lexical(v.id), {}, false};
    case TermKind::LangLiteral: return StringArg{d.lexical(v.id), d.language(v.id), true};
    case TermKind::Iri:
    case TermKind::Blank:
    case TermKind::TypedLiteral: return std::nullopt;
  }
  // The switch has no default, so a compiler can warn when a TermKind is added; this line is
  // reached only by a value outside the enumerators listed.
  unreachable_kind("term", static_cast<unsigned>(d.kind(v.id)));
}

// A simple literal (or xsd:string) argument only.
std::optional<std::string_view> simple_arg(const TermDictionary& d, Value v) {
  // The error test must come first, since no_term is not an id whose kind can be looked up.
  if (v.is_error() || d.kind(v.id) != TermKind::SimpleLiteral) return std::nullopt;
  return d.lexical(v.id);
}

// Two string arguments may be used together when the second is simple or
// both carry the same language.
bool compatible(const StringArg& a, const StringArg& b) {
  // The rule is not symmetric: "abc"@en with "b" passes, while "abc" with "b"@en fails because the
  // first argument has no tag to match.
  if (!b.has_lang) return true;
  // Tags compare without ASCII case, so "abc"@en and "b"@EN may be used together.
  return a.has_lang && util::ascii_iequals(a.lang, b.lang);
}

// A string result of the same kind as the argument it came from.
Value like(EvalContext& cx, const StringArg& from, std::string_view text) {
  // The tag goes on in the spelling of the source argument, whatever spelling a second argument
  // used.
  return from.has_lang ? make_lang_string(cx, text, from.lang) : make_string(cx, text);
}

// --- Term functions ----------------------------------------------------------

Value fn_str(EvalContext& cx, Args a) {
  if (a[0].is_error()) return Value::error();
  const TermDictionary& d = cx.terms();
  // A blank node has no string form that a query may see, so STR refuses it; IRIs and literals
  // give their text.
  if (d.kind(a[0].id) == TermKind::Blank) return Value::error();
  // A simple literal is its own STR, so the same id goes back without another lookup in the
  // dictionary.
  if (d.kind(a[0].id) == TermKind::SimpleLiteral) return a[0];
  return make_string(cx, d.lexical(a[0].id));
}

Value fn_lang(EvalContext& cx, Args a) {
  // Only literals can have a language; an IRI or a blank node is a type error, not an empty tag.
  if (a[0].is_error() || !is_literal(cx.terms().kind(a[0].id))) return Value::error();
  return make_string(cx, cx.terms().language(a[0].id));
}

// Basic language range matching: the tag equals the range, or starts with the range followed
// directly by "-". Both arguments must be simple literals, as LANG returns them.
Value fn_langmatches(EvalContext& cx, Args a) {
  std::optional<std::string_view> tag = simple_arg(cx.terms(), a[0]);
  std::optional<std::string_view> range = simple_arg(cx.terms(), a[1]);
  if (!tag || !range) return Value::error();
  // "*" stands for some language, so it matches a tag with text and rejects the empty one.
  if (*range == "*") return make_boolean(cx, !tag->empty());
  // For tag "en-US" and range "en", the sizes are 5 and 2, character 2 is "-", and the first two
  // characters agree: a match. Tag "eng" fails because character 2 is "g". The length test comes
  // first and keeps the index within the tag.
  bool m = util::ascii_iequals(*tag, *range) ||
           (tag->size() > range->size() && (*tag)[range->size()] == '-' &&
            util::ascii_iequals(tag->substr(0, range->size()), *range) && !range->empty());
  return make_boolean(cx, m);
}

Value fn_datatype(EvalContext& cx, Args a) {
  if (a[0].is_error() || !is_literal(cx.terms().kind(a[0].id))) return Value::error();
  // The datatype is returned as an IRI term, so it compares by id with the same IRI written in the
  // query or the data.
  return Value(cx.terms().intern_iri(cx.terms().datatype(a[0].id)));
}

Value fn_iri(EvalContext& cx, Args a) {
  if (a[0].is_error()) return Value::error();
  const TermDictionary& d = cx.terms();
  // An IRI argument passes through as it is and is not resolved against the base again.
  if (d.kind(a[0].id) == TermKind::Iri) return a[0];
  std::optional<std::string_view> s = simple_arg(d, a[0]);
  if (!s) return Value::error();
  // With no base there is nothing to complete a relative reference with, so only absolute IRIs are
  // accepted.
  if (cx.base().empty()) {
    if (!is_absolute_iri(*s)) return Value::error();
    return Value(cx.terms().intern_iri(*s));
  }
  util::Result<std::string> r = resolve_iri(cx.base(), *s);
  // A reference that cannot be resolved gives the error value, as a wrong argument type does.
  if (!r) return Value::error();
  return Value(cx.terms().intern_iri(r.value()));
}

Value fn_bnode(EvalContext& cx, Args a) {
  // Without a label, each call makes a new node, even within one solution.
  if (a.empty()) return Value(cx.terms().fresh_blank());
  std::optional<std::string_view> s = simple_arg(cx.terms(), a[0]);
  if (!s) return Value::error();
  // One blank node per label within a solution: the label names both.
  std::string label = "l" + std::to_string(cx.solution()) + "x";
  // Hex keeps different labels different and holds the name to plain letters and digits, whatever
  // bytes the label has. In solution 3, BNODE("ab") becomes "l3x6162"; the "x" ends the decimal
  // solution number so that its digits cannot run into the hex ones. After next_solution the same
  // label gives "l4x6162".
  for (unsigned char c : *s) util::append_hex_byte(label, c);
  return Value(cx.terms().intern_blank(label));
}

Value fn_rand(EvalContext& cx, Args) {
  // The shift leaves the top 53 bits, as many as a double holds exactly. Scaling by 2^-53 gives a
  // value from 0 up to 1 - 2^-53, so the result never rounds up to 1.
  double v = static_cast<double>(cx.next_random() >> 11) * 0x1.0p-53;
  return make_typed(cx, canonical_double(v), xsd::double_);
}

Value fn_same_term(EvalContext& cx, Args a) { return from_tri(cx, same_term(a[0], a[1])); }

// Shared body of the isX tests. An unbound or failed argument stays an error here and is not
// answered with false. The test is a plain function pointer, so the lambdas passed in cannot
// capture anything.
Value kind_test(EvalContext& cx, Value v, bool (*test)(TermKind)) {
  if (v.is_error()) return Value::error();
  return make_boolean(cx, test(cx.terms().kind(v.id)));
}

Value fn_is_iri(EvalContext& cx, Args a) {
  return kind_test(cx, a[0], [](TermKind k) { return k == TermKind::Iri; });
}
Value fn_is_blank(EvalContext& cx, Args a) {
  return kind_test(cx, a[0], [](TermKind k) { return k == TermKind::Blank; });
}
Value fn_is_literal(EvalContext& cx, Args a) { return kind_test(cx, a[0], is_literal); }

Value fn_is_numeric(EvalContext& cx, Args a) {
  if (a[0].is_error()) return Value::error();
  // numeric_value also checks the lexical form, so "abc"^^xsd:integer gives false although its
  // datatype is numeric.
  return make_boolean(cx, numeric_value(cx.terms(), a[0].id).has_value());
}

Value fn_strlang(EvalContext& cx, Args a) {
  std::optional<std::string_view> s = simple_arg(cx.terms(), a[0]);
  std::optional<std::string_view> lang = simple_arg(cx.terms(), a[1]);
  // The text must be a simple literal: a string that already has a tag is not given another. The
  // empty tag is refused here, before the scan.
  if (!s || !lang || lang->empty()) return Value::error();
  // A language tag: letters, then "-" and letters or digits.
  bool ok = true, first = true;
  // Length of the subtag being read; it goes back to 0 at each "-", which is how empty subtags are
  // found.
  std::size_t run = 0;
  for (char c : *lang) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (c == '-') {
      // A "-" with nothing before it is wrong, which rejects "-en" and "en--US". After the first
      // "-" digits are allowed too, so "es-419" passes and "e1" does not.
      ok = ok && run > 0;
      run = 0;
      first = false;
    } else if (alpha || (digit && !first)) {
      ++run;
    } else {
      ok = false;
    }
  }
  // A run of 0 at the end means the tag stopped on "-", as in "en-", which the loop itself does
  // not notice.
  if (!ok || run == 0) return Value::error();
  return make_lang_string(cx, *s, *lang);
}

Value fn_strdt(EvalContext& cx, Args a) {
  std::optional<std::string_view> s = simple_arg(cx.terms(), a[0]);
  // The datatype must be given as an IRI term; a string that spells an IRI is a type error. The
  // lexical form is not checked against the datatype here, so a mismatch first shows when
  // something reads the value.
  if (!s || a[1].is_error() || cx.terms().kind(a[1].id) != TermKind::Iri) return Value::error();
  std::string dt(cx.terms().lexical(a[1].id));
  return make_typed(cx, *s, dt);
}

// --- Numeric functions -------------------------------------------------------

enum class Rounding { Abs, Ceil, Floor, Round };

// Common body of ABS, CEIL, FLOOR and ROUND. Only the value changes and n->type stays, so the
// ceiling of the decimal 2.5 is the decimal 3 and not an integer.
Value rounding(EvalContext& cx, Value v, Rounding how) {
  if (v.is_error()) return v;
  std::optional<Numeric> n = numeric_value(cx.terms(), v.id);
  if (!n) return Value::error();
  // This relies on the order of NumericType: Integer and Decimal come first and hold their value
  // in `exact`, Float and Double hold it in `approx`. Working on `exact` keeps long decimals free
  // of binary rounding.
  if (n->type <= NumericType::Decimal) {
    switch (how) {
      case Rounding::Abs: n->exact = n->exact.abs(); break;
      case Rounding::Ceil: n->exact = n->exact.ceil(); break;
      case Rounding::Floor: n->exact = n->exact.floor(); break;
      case Rounding::Round: n->exact = n->exact.round(); break;
    }
  } else {
    double x = n->approx;
    switch (how) {
      case Rounding::Abs: x = std::fabs(x); break;
      case Rounding::Ceil: x = std::ceil(x); break;
      case Rounding::Floor: x = std::floor(x); break;
      case Rounding::Round:
        // Halves toward positive infinity; -0.5 rounds to -0.
        x = (x < 0 && x >= -0.5) ? -0.0 : std::floor(x + 0.5);
        break;
    }
    n->approx = x;
  }
  return make_numeric(cx, *n);
}

Value fn_abs(EvalContext& cx, Args a) { return rounding(cx, a[0], Rounding::Abs); }
Value fn_ceil(EvalContext& cx, Args a) { return rounding(cx, a[0], Rounding::Ceil); }
Value fn_floor(EvalContext& cx, Args a) { return rounding(cx, a[0], Rounding::Floor); }
Value fn_round(EvalContext& cx, Args a) { return rounding(cx, a[0], Rounding::Round); }

// --- String functions --------------------------------------------------------

Value fn_strlen(EvalContext& cx, Args a) {
  std::optional<StringArg> s = string_arg(cx.terms(), a[0]);
  if (!s) return Value::error();
  // Counts characters, not bytes: "é" takes two bytes in UTF-8 and has length 1.
  return make_integer(cx, static_cast<std::int64_t>(util::count_chars(s->text)));
}

// Joins the texts and keeps a language only when all arguments carry the same one. "a"@en and
// "b"@EN give "ab"@en, with the first tag's spelling; "a"@en and "b" give the simple "ab". One
// argument that is not a string makes the whole result an error.
Value fn_concat(EvalContext& cx, Args a) {
  std::string out;
  std::string lang;
  bool same_lang = true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::optional<StringArg> s = string_arg(cx.terms(), a[i]);
    if (!s) return Value::error();
    out += s->text;
    // The first argument sets the tag that the later ones are compared with. If it has none,
    // same_lang becomes false and nothing later sets it back.
    if (i == 0) {
      same_lang = s->has_lang;
      lang = std::string(s->lang);
    } else if (!s->has_lang || !util::ascii_iequals(s->lang, lang)) {
      same_lang = false;
    }
  }
  // The emptiness test is needed because same_lang starts as true: CONCAT() with no arguments must
  // give the simple "", not a string with an empty tag.
  if (same_lang && !a.empty()) return make_lang_string(cx, out, lang);
  return make_string(cx, out);
}

// An xsd:integer argument (or one of a type derived from it); a decimal,
// float or double is a type error, like any other non-integer.
std::optional<Decimal> integer_arg(const TermDictionary& d, Value v) {
  if (v.is_error()) return std::nullopt;
  std::optional<Numeric> n = numeric_value(d, v.id);
  if (!n || n->type != NumericType::Integer) return std::nullopt;
  return n->exact;
}

// A position in a text, exact for any integer: nothing lies beyond 2^62
// either way, so bounds past it are clamped there.
constexpr std::int64_t position_limit = std::int64_t{1} << 62;

std::int64_t clamp_position(const Decimal& p) {
  if (p.compare(Decimal::from_int(-position_limit)) < 0) return -position_limit;
  if (p.compare(Decimal::from_int(position_limit)) > 0) return position_limit;
  // After the two comparisons the value lies within 2^62 either way and fits in 64 bits. The
  // callers pass only integers, so the fallback 0 is not expected to be used.
  return p.to_int64().value_or(0);
}

// Works with a half-open range of positions. For "hello" with start 2 and length 3, first is 2 and
// last is 5, so positions 2, 3 and 4 give "ell". With start 0 and length 3, last is 3 and only
// positions 1 and 2 exist, giving "he".
Value fn_substr(EvalContext& cx, Args a) {
  std::optional<StringArg> s = string_arg(cx.terms(), a[0]);
  std::optional<Decimal> start = integer_arg(cx.terms(), a[1]);
  if (!s || !start) return Value::error();
  // Code points at positions p with start <= p < start + length, counting
  // from 1; a start below 1 or a length of 0 or less just takes fewer.
  const std::int64_t first = clamp_position(*start);
  // Without a length, the end lies past any position a text can have, so the rest of the string is
  // taken.
  std::int64_t last = position_limit;
  if (a.size() > 2) {
    std::optional<Decimal> len = integer_arg(cx.terms(), a[2]);
    if (!len) return Value::error();
    // The sum only overflows when both are huge and of one sign.
    std::optional<Decimal> end = start->add(*len);
    // When the exact sum has no result, the sign of the length tells which way it went: a negative
    // one puts the end before all positions and gives "", a positive one puts it after all of
    // them.
    last = end ? clamp_position(*end) : len->sign() < 0 ? -position_limit : position_limit;
  }
  // Positions count characters, so the text is decoded first; cutting by byte offsets could split
  // a character.
  std::vector<char32_t> cps = decode_utf8(s->text);
  std::string out;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const auto p = static_cast<std::int64_t>(i + 1);
    if (p >= first && p < last) util::append_utf8(out, cps[i]);
  }
  // The part keeps the language of the source string, also when nothing was selected.
  return like(cx, *s, out);
}

// UCASE and LCASE are fn:upper-case and fn:lower-case: Unicode's full
// default case mappings, where one character may become several. Bytes that
// are not UTF-8 read as U+FFFD, as STRLEN and SUBSTR count them.
std::string map_case(std::string_view s, bool upper) {
  // Declared outside the if because `s` may be pointed at it; in the inner block it would be gone
  // before the mapping reads it.
  std::string repaired;
  // Well-formed text skips the decoding and the copy. Other text is rebuilt first, so the case
  // mapping sees valid UTF-8.
  if (!util::utf8::is_valid(s)) {
    for (char32_t cp : decode_utf8(s)) util::append_utf8(repaired, cp);
    s = repaired;
  }
  return upper ? util::unicode_upper(s) : util::unicode_lower(s);
}

Value fn_ucase(EvalContext& cx, Args a) {
  std::optional<StringArg> s = string_arg(cx.terms(), a[0]);
  if (!s) return Value::error();
  return like(cx, *s, map_case(s->text, true));
}

Value fn_lcase(EvalContext& cx, Args a) {
  std::optional<StringArg> s = string_arg(cx.terms(), a[0]);
  if (!s) return Value::error();
  return like(cx, *s, map_case(s->text, false));
}

Value fn_encode_for_uri(EvalContext& cx, Args a) {
  std::optional<StringArg> s = string_arg(cx.terms(), a[0]);
  if (!s) return Value::error();
  std::string out;
  // Goes byte by byte, so a character outside ASCII becomes one escape per UTF-8 byte: "é" gives
  // "%C3%A9" and a space gives "%20". The loop variable is unsigned so that bytes from 0x80 up
  // keep their value in the comparisons and the hex.
  for (unsigned char c : s->text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      util::append_hex_byte(out, c, util::HexLetters::Upper);
    }
  }
  // The result is a simple literal even for a tagged argument, unlike the case functions, which
  // keep the tag.
  return make_string(cx, out);
}

enum class Probe { Contains, Starts, Ends };

// Common body of CONTAINS, STRSTARTS and STRENDS. Comparing bytes is enough, since in valid UTF-8
// one character's encoding never begins inside another's. An empty second argument gives true for
// all three tests.
Value probe(EvalContext& cx, Args a, Probe how) {
  std::optional<StringArg> s = string_arg(cx.terms(), a[0]);
  std::optional<StringArg> t = string_arg(cx.terms(), a[1]);
  if (!s || !t || !compatible(*s, *t)) return Value::error();
  bool r = false;
  switch (how) {
    case Probe::Contains: r = s->text.find(t->text) != std::string_view::npos; break;
    case Probe::Starts: r = s->text.starts_with(t->text); break;
    case Probe::Ends: r = s->text.ends_with(t->text); break;
  }
  return make_boolean(cx, r);
}

Value fn_contains(EvalContext& cx, Args a) { return probe(cx, a, Probe::Contains); }
Value fn_strstarts(EvalContext& cx, Args a) { return probe(cx, a, Probe::Starts); }
Value fn_strends(EvalContext& cx, Args a) { return probe(cx, a, Probe::Ends); }

// Common body of STRBEFORE and STRAFTER; both cut at the first occurrence. For "a-b-c" and "-",
// `at` is 1, so the part before is "a" and the part after is "b-c".
Value split(EvalContext& cx, Args a, bool before) {
  std::optional<StringArg> s = string_arg(cx.terms(), a[0]);
  std::optional<StringArg> t = string_arg(cx.terms(), a[1]);
  if (!s || !t || !compatible(*s, *t)) return Value::error();
  std::size_t at = s->text.find(t->text);
  // No match gives the empty simple literal; a match keeps the first
  // argument's language, even when the part is empty.
  if (at == std::string_view::npos) return make_string(cx, "");
  // An empty second argument is found at 0: the part before is then empty and the part after is
  // the whole text. The second substr cannot start past the end, because the match lies within the
  // text.
  std::string_view part = before ? s->text.substr(0, at) : s->text.substr(at + t->text.size());
  return like(cx, *s, part);
}

Value fn_strbefore(EvalContext& cx, Args a) { return split(cx, a, true); }
Value fn_strafter(EvalContext& cx, Args a) { return split(cx, a, false); }

Value fn_regex(EvalContext& cx, Args a) {
  std::optional<StringArg> s = string_arg(cx.terms(), a[0]);
  std::optional<std::string_view> pattern = simple_arg(cx.terms(), a[1]);
  // Left-out flags read as an empty view, which counts as present. Flags that were given but are
  // not a simple literal leave the optional empty, so the two cases stay apart in the test below.
  std::optional<std::string_view> flags = a.size() > 2 ? simple_arg(cx.terms(), a[2]) : std::string_view{};
  if (!s || !pattern || !flags) return Value::error();
  RegexFailure why = RegexFailure::None;
  std::optional<bool> m = regex_matches(cx.regexes(), s->text, *pattern, *flags, &why, cx.limits());
  // Besides the error value returned below, a limit is recorded in the context, where the
  // evaluator can tell it from an ordinary failed match such as one with a bad argument.
  if (why == RegexFailure::Limit) cx.set_failure(regex_limit_text("REGEX", *pattern));
  if (!m) return Value::error();
  return make_boolean(cx, *m);
}

Value fn_replace(EvalContext& cx, Args a) {
  std::optional<StringArg> s = string_arg(cx.terms(), a[0]);
  std::optional<std::string_view> pattern = simple_arg(cx.terms(), a[1]);
  // The replacement must be a simple literal; only the text being searched may carry a language,
  // and the result takes it over.
  std::optional<std::string_view> rep = simple_arg(cx.terms(), a[2]);
  std::optional<std::string_view> flags = a.size() > 3 ? simple_arg(cx.terms(), a[3]) : std::string_view{};
  if (!s || !pattern || !rep || !flags) return Value::error();
  RegexFailure why = RegexFailure::None;
  std::optional<std::string> out = regex_replace(cx.regexes(), s->text, *pattern, *rep, *flags, &why, cx.limits());
  if (why == RegexFailure::Limit) cx.set_failure(regex_limit_text("REPLACE", *pattern));
  if (!out) return Value::error();
  return like(cx, *s, *out);
}

// --- Hashes, UUIDs -----------------------------------------------------------

Value hash(EvalContext& cx, Args a, Digest d) {
  // The digest is taken over the bytes of the lexical form. A tagged string is an error, since its
  // tag would have no part in the digest.
  std::optional<std::string_view> s = simple_arg(cx.terms(), a[0]);
  if (!s) return Value::error();
  return make_string(cx, digest_hex(d, *s));
}

Value fn_md5(EvalContext& cx, Args a) { return hash(cx, a, Digest::Md5); }
Value fn_sha1(EvalContext& cx, Args a) { return hash(cx, a, Digest::Sha1); }
Value fn_sha256(EvalContext& cx, Args a) { return hash(cx, a, Digest::Sha256); }
Value fn_sha384(EvalContext& cx, Args a) { return hash(cx, a, Digest::Sha384); }
Value fn_sha512(EvalContext& cx, Args a) { return hash(cx, a, Digest::Sha512); }

// A version 4 (random) UUID in lower case.
std::string random_uuid(EvalContext& cx) {
  // Two draws give the 128 bits: hi fills the first three groups of the text, lo the last two. Six
  // bits are then overwritten by the fixed version and variant, which leaves 122 random ones.
  std::uint64_t hi = cx.next_random(), lo = cx.next_random();
  hi = (hi & ~0xF000ull) | 0x4000ull;                          // version 4
  lo = (lo & ~(0xC000ull << 48)) | (0x8000ull << 48);          // variant 10
  // The text is 32 digits and 4 hyphens, 36 characters, so it fits with its terminator. The masks
  // and shifts below keep each group to its width, as %04x sets a minimum and does not cut longer
  // values.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return buf;
}

// UUID gives an IRI and STRUUID the bare text. Each call draws anew, so two calls in one solution
// give different results.
Value fn_uuid(EvalContext& cx, Args) { return Value(cx.terms().intern_iri("urn:uuid:" + random_uuid(cx))); }
Value fn_struuid(EvalContext& cx, Args) { return make_string(cx, random_uuid(cx)); }

// --- Dates and times ---------------------------------------------------------

Value fn_now(EvalContext& cx, Args) { return make_typed(cx, cx.now(), xsd::date_time); }

enum class Field { Year, Month, Day, Hours, Minutes, Seconds };

// Common body of YEAR to SECONDS. A literal that is not a readable date or time is an error, so
// the fields below come from a parsed value.
Value date_field(EvalContext& cx, Value v, Field f) {
  if (v.is_error()) return v;
  std::optional<DateTime> t = date_time_value(cx.terms(), v.id);
  if (!t) return Value::error();
  switch (f) {
    case Field::Year: return make_integer(cx, t->year);
    case Field::Month: return make_integer(cx, t->month);
    case Field::Day: return make_integer(cx, t->day);
    case Field::Hours: return make_integer(cx, t->hour);
    case Field::Minutes: return make_integer(cx, t->minute);
    // Seconds are a decimal because they can have a fraction, as in 12.5; the other fields are
    // whole and become integers.
    case Field::Seconds: return make_typed(cx, t->second.to_decimal_text(), xsd::decimal);
  }
  return Value::error();
}

Value fn_year(EvalContext& cx, Args a) { return date_field(cx, a[0], Field::Year); }
Value fn_month(EvalContext& cx, Args a) { return date_field(cx, a[0], Field::Month); }
Value fn_day(EvalContext& cx, Args a) { return date_field(cx, a[0], Field::Day); }
Value fn_hours(EvalContext& cx, Args a) { return date_field(cx, a[0], Field::Hours); }
Value fn_minutes(EvalContext& cx, Args a) { return date_field(cx, a[0], Field::Minutes); }
Value fn_seconds(EvalContext& cx, Args a) { return date_field(cx, a[0], Field::Seconds); }

Value fn_timezone(EvalContext& cx, Args a) {
  if (a[0].is_error()) return Value::error();
  std::optional<DateTime> t = date_time_value(cx.terms(), a[0].id);
  // A time without a zone is an error here, whereas fn_tz answers it with an empty string.
  if (!t || !t->tz_minutes) return Value::error();
  int m = *t->tz_minutes;
  // Zero needs its own text: the steps below leave out zero parts and would give just "PT".
  if (m == 0) return make_typed(cx, "PT0S", xsd::day_time_duration);
  // The sign stands once, before the "P", and the digits come from the absolute value. An offset
  // of -330 minutes gives 330 / 60 = 5 and 330 % 60 = 30, so "-PT5H30M"; 60 gives "PT1H" with no
  // minutes part.
  std::string s = m < 0 ? "-PT" : "PT";
  m = std::abs(m);
  if (m / 60 != 0) s += std::to_string(m / 60) + "H";
  if (m % 60 != 0) s += std::to_string(m % 60) + "M";
  return make_typed(cx, s, xsd::day_time_duration);
}

Value fn_tz(EvalContext& cx, Args a) {
  if (a[0].is_error()) return Value::error();
  std::optional<DateTime> t = date_time_value(cx.terms(), a[0].id);
  if (!t) return Value::error();
  // This must come before the text is cut: without a zone, the last six characters would belong to
  // the time itself.
  if (!t->tz_minutes) return make_string(cx, "");
  std::string_view lex = cx.terms().lexical(a[0].id);
  if (lex.ends_with('Z')) return make_string(cx, "Z");
  // A zone other than "Z" is a sign, two digits, a colon and two digits, six characters such as
  // "-05:00". It is copied as written, so "+00:00" stays distinct from "Z" although fn_timezone
  // gives "PT0S" for both.
  return make_string(cx, std::string(lex.substr(lex.size() - 6)));
}

// --- Casts -------------------------------------------------------------------

// XPath's string form of a number: integers and decimals without exponent
// (and without ".0"), doubles in plain notation between 1e-6 and 1e6.
std::string number_to_string(const Numeric& n) {
  switch (n.type) {
    case NumericType::Integer: return n.exact.to_integer_text();
    case NumericType::Decimal:
      return n.exact.is_integer() ? n.exact.to_integer_text() : n.exact.to_decimal_text();
    case NumericType::Float:
    case NumericType::Double: {
      double v = n.approx;
      // Infinities and NaN have no decimal form, so they leave before the range test and take
      // their canonical names.
      if (std::isnan(v) || std::isinf(v))
        return n.type == NumericType::Float ? canonical_float(static_cast<float>(v)) : canonical_double(v);
      double m = std::fabs(v);
      // Zero lies below the plain range and would otherwise come out with an exponent. The sign is
      // kept, so negative zero reads "-0".
      if (m == 0) return std::signbit(v) ? "-0" : "0";
      if (m >= 1e-6 && m < 1e6) {
        // A float goes through its own text first. It is held widened to double, and 0.1 as a
        // float widens to about 0.10000000149, so using that value directly would show digits the
        // float's text does not have.
        std::optional<Decimal> d = Decimal::from_double(n.type == NumericType::Float
                                                            ? std::stod(canonical_float(static_cast<float>(v)))
                                                            : v);
        if (d) return d->is_integer() ? d->to_integer_text() : d->to_decimal_text();
      }
      // Outside the plain range, or when no decimal can be made, the exponent form is used:
      // 1500000 gives "1.5E6".
      return n.type == NumericType::Float ? canonical_float(static_cast<float>(v)) : canonical_double(v);
    }
  }
  return {};
}

std::string_view trim_xml_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

enum class Target { String, Boolean, Integer, Decimal, Float, Double, DateTime };

// What a value casts to under a numeric target (integer, decimal, float,
// double), as a decoded number: cast_to makes its term, an aggregate folds it
// as it is. Nullopt where the cast gives an error.
std::optional<Numeric> cast_number(const TermDictionary& d, Value v, Target to) {
  if (v.is_error()) return std::nullopt;
  TermKind k = d.kind(v.id);
  // IRIs, blank nodes and tagged strings have no numeric cast, whatever their text says.
  if (k != TermKind::SimpleLiteral && k != TermKind::TypedLiteral) return std::nullopt;
  std::string_view lex = d.lexical(v.id);
  // A plain string has no number or boolean value of its own: only its text
  // is read (the common cast of model values, once a row).
  const bool is_string = k == TermKind::SimpleLiteral;
  std::optional<Numeric> num = is_string ? std::nullopt : numeric_value(d, v.id);
  std::optional<bool> boolean = is_string ? std::nullopt : boolean_value(d, v.id);
  if (k == TermKind::TypedLiteral && !num && !boolean) {
    // A literal of a known type but with a bad lexical form casts to
    // nothing; a dateTime or any other type does not cast to a number.
    return std::nullopt;
  }
  Numeric out;
  switch (to) {
    case Target::Integer:
    case Target::Decimal: {
      out.type = to == Target::Integer ? NumericType::Integer : NumericType::Decimal;
      if (boolean) {
        out.exact = Decimal::from_int(*boolean ? 1 : 0);
      } else if (num) {
        if (num->type <= NumericType::Decimal) {
          out.exact = num->exact;
        } else {
          // Not every double has a decimal, so this can fail, and the cast then fails with it.
          std::optional<Decimal> e = Decimal::from_double(num->approx);
          if (!e) return std::nullopt;
          out.exact = *e;
        }
      } else if (is_string) {
        std::string_view s = trim_xml_space(lex);
        // The integer target reads a string with the integer parser, so the text itself must be an
        // integer; truncation below is not a way to accept "3.7" as a string.
        std::optional<Decimal> e = to == Target::Integer ? Decimal::parse_integer(s) : Decimal::parse(s);
        if (!e) return std::nullopt;
        out.exact = *e;
      } else {
        return std::nullopt;
      }
      // Casting a decimal or floating value to integer drops the fraction: 3.9 gives 3. For
      // booleans and parsed integers this changes nothing.
      if (to == Target::Integer) out.exact = out.exact.truncate();
      return out;
    }
    case Target::Float:
    case Target::Double: {
      out.type = to == Target::Float ? NumericType::Float : NumericType::Double;
      const bool single = out.type == NumericType::Float;
      if (boolean) {
        out.approx = *boolean ? 1 : 0;
      } else if (num) {
        // A decimal goes to float in one rounding, not through a double.
        out.approx = single ? static_cast<double>(num->as_float()) : num->as_double();
      } else if (is_string) {
        std::string_view text = trim_xml_space(lex);
        std::optional<double> p;
        if (!single) {
          // Each target reads the text with its own parser. A float read as a double first would
          // be rounded twice and could end on a neighbouring float.
          p = parse_double_lexical(text);
        } else if (std::optional<float> f = parse_float_lexical(text)) {
          p = *f;
        }
        if (!p) return std::nullopt;
        out.approx = *p;
      } else {
        return std::nullopt;
      }
      return out;
    }
    case Target::String:
    case Target::Boolean:
    case Target::DateTime: return std::nullopt;  // not a number
  }
  unreachable_kind("cast target", static_cast<unsigned>(to));
}

// Casts a value to one target type. The four numeric targets are handed to cast_number and return
// early, so the code after them deals with strings, booleans and dateTimes. An error passes
// through unchanged.
Value cast_to(EvalContext& cx, Value v, Target to) {
  if (v.is_error()) return v;
  const TermDictionary& d = cx.terms();
  if (to == Target::Integer || to == Target::Decimal || to == Target::Float || to == Target::Double) {
    std::optional<Numeric> n = cast_number(d, v, to);
    return n ? make_numeric(cx, *n) : Value::error();
  }
  TermKind k = d.kind(v.id);
  if (k == TermKind::Blank || k == TermKind::LangLiteral) return Value::error();
  if (k == TermKind::Iri) {
    // An IRI casts only to a string, which is its text.
    if (to != Target::String) return Value::error();
    return make_string(cx, d.lexical(v.id));
  }
  std::string_view lex = d.lexical(v.id);
  std::optional<Numeric> num = numeric_value(d, v.id);
  std::optional<bool> boolean = boolean_value(d, v.id);
  bool is_string = k == TermKind::SimpleLiteral;
  // The datatype is compared as well, because date_time_value also covers plain dates, and a date
  // must not count as a dateTime here.
  bool is_date_time = date_time_value(d, v.id).has_value() && d.datatype(v.id) == xsd::date_time;
  std::string_view dt = d.datatype(v.id);
  // A literal of a known type but with a bad lexical form casts to nothing.
  if (k == TermKind::TypedLiteral && !num && !boolean && !is_date_time &&
      (is_numeric_datatype(dt) || dt == xsd::boolean || dt == xsd::date_time))
    return Value::error();

  switch (to) {
    case Target::String:
      // Numbers and booleans are written from their value, not copied: "01"^^xsd:integer gives "1"
      // and "1"^^xsd:boolean gives "true". Strings, dateTimes and literals of other datatypes keep
      // their text.
      if (num) return make_string(cx, number_to_string(*num));
      if (boolean) return make_string(cx, *boolean ? "true" : "false");
      return make_string(cx, lex);
    case Target::Boolean: {
      if (boolean) return make_boolean(cx, *boolean);
      if (num) {
        if (num->type <= NumericType::Decimal) return make_boolean(cx, !num->exact.is_zero());
        // NaN compares unequal to 0, so it needs its own test to come out false.
        return make_boolean(cx, num->approx != 0 && !std::isnan(num->approx));
      }
      if (!is_string) return Value::error();
      std::string_view s = trim_xml_space(lex);
      // A string is read by its spelling as a boolean, not by emptiness as a filter would: "false"
      // gives false, and "yes" is an error.
      if (s == "true" || s == "1") return make_boolean(cx, true);
      if (s == "false" || s == "0") return make_boolean(cx, false);
      return Value::error();
    }
    case Target::Integer:
    case Target::Decimal:
    case Target::Float:
    case Target::Double: break;  // above
    case Target::DateTime: {
      if (is_date_time) return v;
      if (!is_string) return Value::error();
      std::string_view s = trim_xml_space(lex);
      std::optional<DateTime> t = parse_date_time(s);
      // The parser accepts a date without a time too; such a string is no dateTime and is refused.
      if (!t || t->date_only) return Value::error();
      // The term keeps the trimmed text as it was written, so equal instants in different
      // spellings stay different terms.
      return make_typed(cx, s, xsd::date_time);
    }
  }
  return Value::error();
}

Value fn_cast_string(EvalContext& cx, Args a) { return cast_to(cx, a[0], Target::String); }
Value fn_cast_boolean(EvalContext& cx, Args a) { return cast_to(cx, a[0], Target::Boolean); }
Value fn_cast_integer(EvalContext& cx, Args a) { return cast_to(cx, a[0], Target::Integer); }
Value fn_cast_decimal(EvalContext& cx, Args a) { return cast_to(cx, a[0], Target::Decimal); }
Value fn_cast_float(EvalContext& cx, Args a) { return cast_to(cx, a[0], Target::Float); }
Value fn_cast_double(EvalContext& cx, Args a) { return cast_to(cx, a[0], Target::Double); }
Value fn_cast_date_time(EvalContext& cx, Args a) { return cast_to(cx, a[0], Target::DateTime); }

// --- The table ---------------------------------------------------------------

using Body = Value (*)(EvalContext&, Args);

// One table entry: what the lookups need to know, such as name and argument counts, next to the
// body to run.
struct Row {
  BuiltinInfo info;
  Body body;
};

// BOUND reads the row and IF and COALESCE evaluate only the arguments they
// need: the evaluator does them; here they have no body of their own.
Value fn_in_evaluator(EvalContext&, Args) { return Value::error(); }

// One row per function, in Builtin order.
constexpr Row rows[] = {
    {{"STR", Builtin::Str, 1, 1}, fn_str},
    {{"LANG", Builtin::Lang, 1, 1}, fn_lang},
    {{"LANGMATCHES", Builtin::LangMatches, 2, 2}, fn_langmatches},
    {{"DATATYPE", Builtin::Datatype, 1, 1}, fn_datatype},
    {{"IRI", Builtin::Iri, 1, 1}, fn_iri},
    {{"URI", Builtin::Uri, 1, 1}, fn_iri},
    {{"BNODE", Builtin::Bnode, 0, 1}, fn_bnode},
    {{"RAND", Builtin::Rand, 0, 0}, fn_rand},
    {{"ABS", Builtin::Abs, 1, 1}, fn_abs},
    {{"CEIL", Builtin::Ceil, 1, 1}, fn_ceil},
    {{"FLOOR", Builtin::Floor, 1, 1}, fn_floor},
    {{"ROUND", Builtin::Round, 1, 1}, fn_round},
    {{"CONCAT", Builtin::Concat, 0, variadic}, fn_concat},
    {{"SUBSTR", Builtin::Substr, 2, 3}, fn_substr},
    {{"STRLEN", Builtin::StrLen, 1, 1}, fn_strlen},
    {{"REPLACE", Builtin::Replace, 3, 4}, fn_replace},
    {{"UCASE", Builtin::Ucase, 1, 1}, fn_ucase},
    {{"LCASE", Builtin::Lcase, 1, 1}, fn_lcase},
    {{"ENCODE_FOR_URI", Builtin::EncodeForUri, 1, 1}, fn_encode_for_uri},
    {{"CONTAINS", Builtin::Contains, 2, 2}, fn_contains},
    {{"STRSTARTS", Builtin::StrStarts, 2, 2}, fn_strstarts},
    {{"STRENDS", Builtin::StrEnds, 2, 2}, fn_strends},
    {{"STRBEFORE", Builtin::StrBefore, 2, 2}, fn_strbefore},
    {{"STRAFTER", Builtin::StrAfter, 2, 2}, fn_strafter},
    {{"YEAR", Builtin::Year, 1, 1}, fn_year},
    {{"MONTH", Builtin::Month, 1, 1}, fn_month},
    {{"DAY", Builtin::Day, 1, 1}, fn_day},
    {{"HOURS", Builtin::Hours, 1, 1}, fn_hours},
    {{"MINUTES", Builtin::Minutes, 1, 1}, fn_minutes},
    {{"SECONDS", Builtin::Seconds, 1, 1}, fn_seconds},
    {{"TIMEZONE", Builtin::Timezone, 1, 1}, fn_timezone},
    {{"TZ", Builtin::Tz, 1, 1}, fn_tz},
    {{"NOW", Builtin::Now, 0, 0}, fn_now},
    {{"UUID", Builtin::Uuid, 0, 0}, fn_uuid},
    {{"STRUUID", Builtin::StrUuid, 0, 0}, fn_struuid},
    {{"MD5", Builtin::Md5, 1, 1}, fn_md5},
    {{"SHA1", Builtin::Sha1, 1, 1}, fn_sha1},
    {{"SHA256", Builtin::Sha256, 1, 1}, fn_sha256},
    {{"SHA384", Builtin::Sha384, 1, 1}, fn_sha384},
    {{"SHA512", Builtin::Sha512, 1, 1}, fn_sha512},
    {{"STRLANG", Builtin::StrLang, 2, 2}, fn_strlang},
    {{"STRDT", Builtin::StrDt, 2, 2}, fn_strdt},
    {{"sameTerm", Builtin::SameTerm, 2, 2}, fn_same_term},
    {{"isIRI", Builtin::IsIri, 1, 1}, fn_is_iri},
    {{"isURI", Builtin::IsUri, 1, 1}, fn_is_iri},
    {{"isBLANK", Builtin::IsBlank, 1, 1}, fn_is_blank},
    {{"isLITERAL", Builtin::IsLiteral, 1, 1}, fn_is_literal},
    {{"isNUMERIC", Builtin::IsNumeric, 1, 1}, fn_is_numeric},
    {{"REGEX", Builtin::Regex, 2, 3}, fn_regex},
    {{"BOUND", Builtin::Bound, 1, 1}, fn_in_evaluator},
    {{"COALESCE", Builtin::Coalesce, 0, variadic}, fn_in_evaluator},
    {{"IF", Builtin::If, 3, 3}, fn_in_evaluator},
    {{xsd::string, Builtin::CastString, 1, 1}, fn_cast_string},
    {{xsd::boolean, Builtin::CastBoolean, 1, 1}, fn_cast_boolean},
    {{xsd::integer, Builtin::CastInteger, 1, 1}, fn_cast_integer},
    {{xsd::decimal, Builtin::CastDecimal, 1, 1}, fn_cast_decimal},
    {{xsd::float_, Builtin::CastFloat, 1, 1}, fn_cast_float},
    {{xsd::double_, Builtin::CastDouble, 1, 1}, fn_cast_double},
    {{xsd::date_time, Builtin::CastDateTime, 1, 1}, fn_cast_date_time},
};

// Checks at compile time that row i describes the function with number i. call_builtin and
// builtin_info index by that number without a search, so a misplaced row would silently run
// another function.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(rows); ++i)
    if (static_cast<std::size_t>(rows[i].info.id) != i) return false;
  return true;
}
static_assert(rows_in_order(), "rows follow the Builtin order");

// The descriptive parts alone, side by side, so that builtin_table can hand out one span of them
// without showing the bodies.
struct InfoTable {
  BuiltinInfo items[std::size(rows)];
};

// Built from `rows` at compile time, so there is no second list to keep in step and no start-up
// order to mind.
constexpr InfoTable make_infos() {
  InfoTable t{};
  for (std::size_t i = 0; i < std::size(rows); ++i) t.items[i] = rows[i].info;
  return t;
}
constexpr InfoTable infos = make_infos();

}  // namespace

std::span<const BuiltinInfo> builtin_table() { return infos.items; }

const BuiltinInfo& builtin_info(Builtin b) { return infos.items[static_cast<std::size_t>(b)]; }

// Finds a function by keyword, ignoring ASCII case, so "strlen" finds STRLEN. Rows named by an XSD
// IRI are skipped, since casts are called by IRI and find_cast looks them up. Null means there is
// no such keyword.
const BuiltinInfo* find_builtin(std::string_view keyword) {
  for (const BuiltinInfo& b : infos.items)
    if (!b.name.starts_with(xsd::ns) && util::ascii_iequals(b.name, keyword)) return &b;
  return nullptr;
}

const BuiltinInfo* find_cast(std::string_view datatype_iri) {
  // Without this test a plain keyword such as "STR" would match its row below and pass as a cast.
  // IRIs compare exactly, with case, unlike keywords.
  if (!datatype_iri.starts_with(xsd::ns)) return nullptr;
  for (const BuiltinInfo& b : infos.items)
    if (b.name == datatype_iri) return &b;
  return nullptr;
}

namespace {

// The numeric casts and the number each makes; every other function is not one.
constexpr std::pair<Builtin, Target> numeric_casts[] = {
    {Builtin::CastInteger, Target::Integer},
    {Builtin::CastDecimal, Target::Decimal},
    {Builtin::CastFloat, Target::Float},
    {Builtin::CastDouble, Target::Double},
};

}  // namespace

// Reads the same list as cast_to_number, so a function reported here as a numeric cast is one that
// cast_to_number has a target for.
bool is_numeric_cast(Builtin b) {
  for (const auto& [cast, to] : numeric_casts)
    if (cast == b) return true;
  return false;
}

// Gives the number that the cast's term would hold without adding a term, which is why a const
// dictionary is enough. Nullopt stands both for a failed cast and for a function that is no
// numeric cast, so callers that must tell them apart ask is_numeric_cast first.
std::optional<Numeric> cast_to_number(const TermDictionary& d, Builtin cast, Value v) {
  for (const auto& [c, to] : numeric_casts)
    if (c == cast) return cast_number(d, v, to);
  return std::nullopt;  // not a numeric cast
}

Value call_builtin(EvalContext& cx, Builtin b, std::span<const Value> args) {
  const Row& row = rows[static_cast<std::size_t>(b)];
  // The bodies index their arguments without looking at the count, apart from testing for optional
  // ones, so the count is a precondition. The assert is gone in builds with NDEBUG.
  assert(static_cast<int>(args.size()) >= row.info.min_args &&
         (row.info.max_args == variadic || static_cast<int>(args.size()) <= row.info.max_args) &&
         "argument count checked by the parser");
  return row.body(cx, args);
}

// Returns the first value that is not an error; an empty list, or one of errors only, gives the
// error.
Value coalesce(std::span<const Value> args) {
  for (Value v : args)
    if (!v.is_error()) return v;
  return Value::error();
}

// The value that was not chosen is ignored, even if it is an error; only an error in the condition
// spoils the result. The condition counts by its effective boolean value, so it need not be a
// boolean literal.
Value if_then_else(const TermDictionary& d, Value condition, Value then_value, Value else_value) {
  switch (effective_boolean(d, condition)) {
    case Tri::True: return then_value;
    case Tri::False: return else_value;
    case Tri::Error: return Value::error();
  }
  return Value::error();
}

// --- UTF-8 -------------------------------------------------------------------

std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  // A character takes at least one byte, so the byte count is enough room and the vector does not
  // grow on the way.
  out.reserve(s.size());
  // next_char moves `i` past what it read, which is why the loop has no step of its own.
  for (std::size_t i = 0; i < s.size();) out.push_back(util::utf8::next_char(s, i));
  return out;
}

}  // namespace wren::sparql
