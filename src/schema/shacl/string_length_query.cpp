/*
 * Recognises one fixed form of SPARQL query and gives the length check it amounts to. The query is
 * first cut into normalised tokens; a cursor then walks them against the expected sequence,
 * without backtracking, and the comparison near the end picks the bound. Any deviation, from an
 * unknown character to a token too many, gives nothing.
 */
#include "schema/shacl/string_length_query.h"

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "util/ascii_case.h"

namespace wren::schema::shacl {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The query's tokens: a variable as "?name" whichever sign it was written
// with, a keyword in upper case, a number, an operator or one punctuation
// character. Nothing for a character no token of the accepted form holds.
std::optional<std::vector<std::string>> tokens_of(std::string_view q) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < q.size()) {
    const char c = q[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    if (c == '?' || c == '$') {
      while (end < q.size() && is_name_char(q[end])) ++end;
      if (end == i + 1) return std::nullopt;
      // $PATH is the shape's path, not a variable of the query.
      const std::string_view name = q.substr(i + 1, end - i - 1);
      // Both signs end up as "?", so "$this" equals "?this"; "$PATH" keeps its sign, and "?PATH"
      // stays an ordinary variable that the middle part refuses.
      out.push_back(c == '$' && name == "PATH" ? "$PATH" : "?" + std::string(name));
    } else if (util::is_ascii_digit(c)) {
      while (end < q.size() && util::is_ascii_digit(q[end])) ++end;
      out.emplace_back(q.substr(i, end - i));
    } else if (is_name_char(c)) {
      while (end < q.size() && is_name_char(q[end])) ++end;
      // Folding is for words alone: "strlen" matches STRLEN, while "?Value" is not "?value".
      out.push_back(util::ascii_upper(q.substr(i, end - i)));
    } else if ((c == '>' || c == '<' || c == '!') && end < q.size() && q[end] == '=') {
      // Taken as a pair before the single characters, as a lone "=" after ">" would be refused
      // below.
      out.emplace_back(q.substr(i, 2));
      ++end;
    } else if (c == '>' || c == '<' || c == '{' || c == '}' || c == '(' || c == ')' || c == '.') {
      out.emplace_back(1, c);
    } else {
      return std::nullopt;
    }
    i = end;
  }
  return out;
}

std::optional<std::uint32_t> count_of(std::string_view digits) {
  std::uint64_t n = 0;
  for (char c : digits) {
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so n is below 2^32 before the next step and cannot wrap in 64 bits;
    // 4294967296 gives nothing.
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace

std::optional<LengthBound> string_length_bound(std::string_view select) {
  const auto tokens = tokens_of(select);
  if (!tokens) return std::nullopt;
  const std::vector<std::string>& t = *tokens;
  // SELECT ?this ?value WHERE { ?s $PATH ?value . FILTER ( STRLEN ( ?value ) op n ) [.] }
  static constexpr std::array<std::string_view, 5> head = {"SELECT", "?this", "?value", "WHERE", "{"};
  static constexpr std::array<std::string_view, 9> middle = {"$PATH", "?value", ".", "FILTER", "(", "STRLEN",
                                                              "(",     "?value", ")"};
  std::size_t at = 0;
  for (const std::string_view h : head) {
    if (at >= t.size() || t[at] != h) return std::nullopt;
    ++at;
  }
  if (at >= t.size() || t[at].size() < 2 || t[at][0] != '?' || t[at] == "?value") return std::nullopt;
  ++at;
  for (const std::string_view m : middle) {
    if (at >= t.size() || t[at] != m) return std::nullopt;
    ++at;
  }
  if (at + 3 > t.size()) return std::nullopt;
  const std::string& op = t[at];
  const std::string& number = t[at + 1];
  if (number.empty() || !util::is_ascii_digit(number[0]) || t[at + 2] != ")") return std::nullopt;
  at += 3;
  if (at < t.size() && t[at] == ".") ++at;
  // The brace must be the last token, so a second filter before it or a LIMIT after it refuses the
  // query.
  if (at + 1 != t.size() || t[at] != "}") return std::nullopt;

  const auto n = count_of(number);
  if (!n) return std::nullopt;
  if (op == ">") return LengthBound{ConstraintKind::MaxLength, *n};
  // The filter selects violations: ">= 13" reports what is longer than 12, hence MaxLength 12. ">=
  // 0" selects every string, which no maximum expresses.
  if (op == ">=" && *n >= 1) return LengthBound{ConstraintKind::MaxLength, *n - 1};
  if (op == "<") return LengthBound{ConstraintKind::MinLength, *n};
  // At the largest count n + 1 would wrap to 0, a minimum that nothing fails.
  if (op == "<=" && *n < std::numeric_limits<std::uint32_t>::max()) return LengthBound{ConstraintKind::MinLength, *n + 1};
  if (op == "!=") return LengthBound{ConstraintKind::Length, *n};
  return std::nullopt;
}

}  // namespace wren::schema::shacl
