#include "sparql/sparql_lexer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "sparql/sparql_prepare_internal.h"
#include "util/ascii_case.h"
#include "util/budget_text.h"
#include "util/hex.h"
#include "util/text.h"

namespace wren::sparql {
namespace {


bool is_high(char c) { return static_cast<unsigned char>(c) >= 0x80; }
// Non-ASCII bytes are taken as name characters; the text is UTF-8 and the
// name classes of the grammar cover almost all of the non-ASCII range.
bool is_pn_chars_base(char c) { return util::is_ascii_alpha(c) || is_high(c); }
bool is_pn_chars_u(char c) { return is_pn_chars_base(c) || c == '_'; }
bool is_pn_chars(char c) { return is_pn_chars_u(c) || c == '-' || util::is_ascii_digit(c); }

// A long token, comment or run of space (a literal or IRI of many MB) reads
// the budgets as it goes: each run of this many bytes counts as
// pace_weight steps, a step per 64 bytes, so the clock and the stop flag are
// read every few hundred KB of text.
constexpr std::size_t pace_bytes = 64 * 1024;
constexpr std::uint32_t pace_weight = pace_bytes / 64;

// Where a scan of the text reads the budgets next.
class Pacer {
 public:
  explicit Pacer(PrepareBudget* budget) : budget_(budget) {}
  // The offset the current run ends at.
  std::size_t run_end() const { return next_; }
  // True while the budgets hold; reads them once the scan at `j` is a run
  // past the last reading.
  bool at(std::size_t j) {
    if (j < next_) return true;
    next_ = j + pace_bytes;
    return budget_ == nullptr || budget_->step(pace_weight);
  }

 private:
  PrepareBudget* budget_;
  std::size_t next_ = pace_bytes;
};

// What interrupts a run of plain bytes in a string: a quote of either kind,
// an escape, a line break.
bool ends_string_run(char c) { return c == '"' || c == '\'' || c == '\\' || c == '\n' || c == '\r'; }

class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  util::Result<std::vector<Token>> run(PrepareBudget& budget) {
    budget_ = &budget;
    pacer_ = Pacer(&budget);
    std::vector<Token> out;
    for (;;) {
      if (!skip_space()) return budget_failure(here());
      Token t;
      t.where = here();
      if (i_ >= s_.size()) {
        t.kind = TokenKind::End;
        t.end = static_cast<std::uint32_t>(i_);
        out.push_back(std::move(t));
        return out;
      }
      if (auto st = next(t); !st.ok()) return st.take_error();
      t.end = static_cast<std::uint32_t>(i_);
      // The vector doubles as it grows: count each token twice.
      if (!budget.charge(token_bytes(t)) || !budget.step()) return budget_failure(t.where);
      if (out.size() == out.capacity() && !grow(out, budget)) return budget.error();
      out.push_back(std::move(t));
    }
  }

  // Doubles the room for tokens, moving them a run at a time with a step of
  // the budget each: a million tokens moved at once is one long stretch.
  static bool grow(std::vector<Token>& tokens, PrepareBudget& budget) {
    constexpr std::size_t run = 4096;
    if (tokens.size() < run) return true;  // push_back doubles it
    std::vector<Token> wider;
    wider.reserve(tokens.size() * 2);
    for (std::size_t i = 0; i < tokens.size(); i += run) {
      const std::size_t end = std::min(tokens.size(), i + run);
      wider.insert(wider.end(), std::make_move_iterator(tokens.begin() + static_cast<std::ptrdiff_t>(i)),
                   std::make_move_iterator(tokens.begin() + static_cast<std::ptrdiff_t>(end)));
      if (!budget.step(run)) return false;
    }
    tokens.swap(wider);
    return true;
  }

 private:
  util::Position here() const { return util::Position{line_, i_ - line_start_ + 1, i_}; }

  bool paced(std::size_t j) { return pacer_.at(j); }
  // The budget's failure, placed at `at` where it names no place.
  util::Error budget_failure(util::Position at) const {
    util::Error e = budget_->error();
    if (e.code == util::ErrorCode::Limit && e.where.line == 0) e.where = at;
    return e;
  }
  char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
  bool at_end(std::size_t k = 0) const { return i_ + k >= s_.size(); }

  void advance() {
    if (s_[i_] == '\n') {
      ++line_;
      line_start_ = i_ + 1;
    }
    ++i_;
  }

  util::Error fail(util::Position at, std::string what) const {
    return util::make_error(util::ErrorCode::Syntax,
                      "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) +
                          ": " + std::move(what),
                      at);
  }

  // False once the budgets fail.
  bool skip_space() {
    while (i_ < s_.size()) {
      if (!paced(i_)) return false;
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        advance();
      } else if (c == '#') {
        // To the line's end, a run at a time.
        for (;;) {
          const std::size_t run_end = std::min(s_.size(), i_ + pace_bytes);
          const void* nl = std::memchr(s_.data() + i_, '\n', run_end - i_);
          if (nl != nullptr) {
            i_ = static_cast<std::size_t>(static_cast<const char*>(nl) - s_.data());
            break;
          }
          i_ = run_end;
          if (i_ == s_.size()) break;
          if (!paced(i_)) return false;
        }
      } else {
        return true;
      }
    }
    return true;
  }

  util::Status next(Token& t) {
    char c = peek();
    switch (c) {
      case '<': return lex_iri_or_less(t);
      case '"':
      case '\'': return lex_string(t);
      case '?':
      case '$': return lex_var(t);
      case '@': return lex_lang(t);
      case '_':
        if (peek(1) == ':') return lex_blank(t);
        break;
      case '(':
      case '[': return lex_open(t);
      case '.':
        if (util::is_ascii_digit(peek(1))) return lex_number(t);
        return punct(t, 1);
      case ':': return lex_pname(t, i_);
      case '{': case '}': case ')': case ']': case ';': case ',': case '+': case '-': case '*':
      case '/':
        return punct(t, 1);
      case '|': return punct(t, peek(1) == '|' ? 2 : 1);
      case '!':
      case '>': return punct(t, peek(1) == '=' ? 2 : 1);
      case '=': return punct(t, 1);
      case '^': return punct(t, peek(1) == '^' ? 2 : 1);
      case '&':
        if (peek(1) == '&') return punct(t, 2);
        break;
      default:
        if (util::is_ascii_digit(c)) return lex_number(t);
        if (is_pn_chars_base(c)) return lex_word_or_pname(t);
        break;
    }
    std::string shown;
    if (is_high(c) || static_cast<unsigned char>(c) < 0x20) {
      shown = "byte 0x";
      util::append_hex_byte(shown, static_cast<unsigned char>(c));
    } else {
      shown = "'" + std::string(1, c) + "'";
    }
    return fail(here(), "unexpected character " + shown);
  }

  util::Status punct(Token& t, std::size_t n) {
    t.kind = TokenKind::Punct;
    t.text.assign(s_.substr(i_, n));
    i_ += n;
    return util::ok_status();
  }

  util::Status lex_iri_or_less(Token& t) {
    std::size_t j = i_ + 1;
    while (j < s_.size()) {
      if (!paced(j)) return budget_failure(here());
      unsigned char c = static_cast<unsigned char>(s_[j]);
      if (c == '>') {
        t.kind = TokenKind::IriRef;
        t.text.assign(s_.substr(i_ + 1, j - i_ - 1));
        i_ = j + 1;
        return util::ok_status();
      }
      if (c <= 0x20 || std::strchr("<\"{}|^`\\", c) != nullptr) break;
      ++j;
    }
    return punct(t, peek(1) == '=' ? 2 : 1);
  }

  util::Status lex_string(Token& t) {
    util::Position start = here();
    char q = peek();
    bool long_form = peek(1) == q && peek(2) == q;
    std::size_t open = long_form ? 3 : 1;
    for (std::size_t k = 0; k < open; ++k) advance();
    t.kind = TokenKind::String;
    for (;;) {
      if (at_end()) return fail(start, "unterminated string");
      if (!paced(i_)) return budget_failure(start);
      char c = peek();
      if (c == q) {
        if (!long_form) {
          advance();
          return util::ok_status();
        }
        if (peek(1) == q && peek(2) == q) {
          // A long string may end with up to two quotes of its own kind.
          while (peek(3) == q) {
            t.text += q;
            advance();
          }
          advance();
          advance();
          advance();
          return util::ok_status();
        }
        t.text += c;
        advance();
        continue;
      }
      if (!long_form && (c == '\n' || c == '\r')) return fail(here(), "line break in a string");
      if (c == '\\') {
        util::Position at = here();
        advance();
        if (at_end()) return fail(start, "unterminated string");
        char e = peek();
        switch (e) {
          case 't': t.text += '\t'; break;
          case 'b': t.text += '\b'; break;
          case 'n': t.text += '\n'; break;
          case 'r': t.text += '\r'; break;
          case 'f': t.text += '\f'; break;
          case '"': t.text += '"'; break;
          case '\'': t.text += '\''; break;
          case '\\': t.text += '\\'; break;
          default: return fail(at, "invalid escape sequence in a string");
        }
        advance();
        continue;
      }
      if (c == '\n') {  // in a long string; the line count follows it
        t.text += c;
        advance();
        continue;
      }
      // The run up to the next quote, escape or line break is copied at
      // once: a long literal costs a scan of its bytes, not an append each.
      std::size_t end = i_ + 1;
      const std::size_t run_end = std::min(s_.size(), i_ + pace_bytes);
      while (end < run_end && !ends_string_run(s_[end])) ++end;
      t.text.append(s_.substr(i_, end - i_));
      i_ = end;
    }
  }

  util::Status lex_var(Token& t) {
    char c = peek(1);
    if (!(is_pn_chars_u(c) || util::is_ascii_digit(c))) {
      if (peek() == '?') return punct(t, 1);
      return fail(here(), "'$' without a variable name");
    }
    std::size_t j = i_ + 1;
    while (j < s_.size() && (is_pn_chars_u(s_[j]) || util::is_ascii_digit(s_[j]))) ++j;
    t.kind = TokenKind::Var;
    t.text.assign(s_.substr(i_ + 1, j - i_ - 1));
    i_ = j;
    return util::ok_status();
  }

  util::Status lex_lang(Token& t) {
    std::size_t j = i_ + 1;
    while (j < s_.size() && util::is_ascii_alpha(s_[j])) ++j;
    if (j == i_ + 1) return fail(here(), "'@' without a language tag");
    while (j + 1 < s_.size() && s_[j] == '-' && (util::is_ascii_alpha(s_[j + 1]) || util::is_ascii_digit(s_[j + 1]))) {
      ++j;
      while (j < s_.size() && (util::is_ascii_alpha(s_[j]) || util::is_ascii_digit(s_[j]))) ++j;
    }
    t.kind = TokenKind::LangTag;
    t.text.assign(s_.substr(i_ + 1, j - i_ - 1));
    i_ = j;
    return util::ok_status();
  }

  // Reads a run of name characters and dots that does not end with a dot.
  std::size_t name_run(std::size_t j) const {
    std::size_t last = j;
    while (j < s_.size() && (is_pn_chars(s_[j]) || s_[j] == '.')) {
      ++j;
      if (s_[j - 1] != '.') last = j;
    }
    return last;
  }

  util::Status lex_blank(Token& t) {
    std::size_t j = i_ + 2;
    if (j >= s_.size() || !(is_pn_chars_u(s_[j]) || util::is_ascii_digit(s_[j])))
      return fail(here(), "blank node label expected after '_:'");
    j = name_run(j + 1);
    t.kind = TokenKind::BlankLabel;
    t.text.assign(s_.substr(i_ + 2, j - i_ - 2));
    i_ = j;
    return util::ok_status();
  }

  util::Status lex_open(Token& t) {
    char close = peek() == '(' ? ')' : ']';
    std::size_t j = i_ + 1;
    while (j < s_.size()) {
      if (!paced(j)) return budget_failure(here());
      char c = s_[j];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++j;
      } else if (c == '#') {
        const void* nl = std::memchr(s_.data() + j, '\n', s_.size() - j);
        j = nl == nullptr ? s_.size() : static_cast<std::size_t>(static_cast<const char*>(nl) - s_.data());
      } else {
        break;
      }
    }
    if (j < s_.size() && s_[j] == close) {
      t.kind = close == ')' ? TokenKind::Nil : TokenKind::Anon;
      while (i_ <= j) advance();
      return util::ok_status();
    }
    return punct(t, 1);
  }

  util::Status lex_number(Token& t) {
    std::size_t j = i_;
    while (j < s_.size() && util::is_ascii_digit(s_[j])) ++j;
    bool has_int = j > i_;
    bool has_frac = false;
    std::size_t after = j;
    if (j < s_.size() && s_[j] == '.') {
      std::size_t k = j + 1;
      while (k < s_.size() && util::is_ascii_digit(s_[k])) ++k;
      if (k > j + 1) {
        has_frac = true;
        after = k;
      } else if (has_int && k < s_.size() && (s_[k] == 'e' || s_[k] == 'E')) {
        after = k;  // "1.e5"
        has_frac = true;
      }
    }
    t.kind = has_frac ? TokenKind::Decimal : TokenKind::Integer;
    j = after;
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      std::size_t digits = k;
      while (k < s_.size() && util::is_ascii_digit(s_[k])) ++k;
      if (k > digits) {
        t.kind = TokenKind::Double;
        j = k;
      }
    }
    if (t.kind == TokenKind::Decimal && j > 0 && s_[j - 1] == '.' ) {
      // "1." followed by 'e' without exponent digits: only the integer is a number.
      t.kind = TokenKind::Integer;
      j -= 1;
    }
    t.text.assign(s_.substr(i_, j - i_));
    i_ = j;
    return util::ok_status();
  }

  util::Status lex_word_or_pname(Token& t) {
    std::size_t j = name_run(i_ + 1);
    if (j < s_.size() && s_[j] == ':') return lex_pname(t, j);
    std::string_view word = s_.substr(i_, j - i_);
    for (char c : word) {
      if (!(util::is_ascii_alpha(c) || util::is_ascii_digit(c) || c == '_'))
        return fail(here(), "unknown word '" + std::string(word) + "'");
    }
    t.kind = TokenKind::Word;
    t.text.assign(word);
    i_ = j;
    return util::ok_status();
  }

  // colon: offset of the ':' that ends the prefix.
  util::Status lex_pname(Token& t, std::size_t colon) {
    t.text.assign(s_.substr(i_, colon - i_));
    std::size_t j = colon + 1;
    std::string local;
    std::size_t last_good = j;
    std::size_t local_good_len = 0;
    bool first = true;
    while (j < s_.size()) {
      if (!paced(j)) return budget_failure(here());
      char c = s_[j];
      if (c == '%') {
        if (j + 2 < s_.size() && util::is_hex_digit(s_[j + 1]) && util::is_hex_digit(s_[j + 2])) {
          local.append(s_.substr(j, 3));
          j += 3;
        } else {
          return fail(here(), "'%' in a prefixed name must be followed by two hex digits");
        }
      } else if (c == '\\') {
        char e = j + 1 < s_.size() ? s_[j + 1] : '\0';
        if (e == '\0' || std::strchr("_~.-!$&'()*+,;=/?#@%", e) == nullptr)
          return fail(here(), "invalid escape in a prefixed name");
        local += e;
        j += 2;
      } else if (is_pn_chars(c) || c == ':' || (c == '.' && !first)) {
        // A digit may start the local part; '-' may not.
        if (first && c == '-') break;
        local += c;
        ++j;
        if (c == '.') continue;
      } else {
        break;
      }
      first = false;
      last_good = j;
      local_good_len = local.size();
    }
    // The local part does not end with a dot.
    local.resize(local_good_len);
    j = last_good;
    t.kind = local.empty() && j == colon + 1 ? TokenKind::PNameNs : TokenKind::PNameLn;
    t.local = std::move(local);
    if (!t.text.empty()) {
      if (!is_pn_chars_base(t.text.front()) || t.text.back() == '.')
        return fail(here(), "invalid prefix name '" + t.text + "'");
    }
    i_ = j;
    return util::ok_status();
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::uint64_t line_ = 1;
  std::size_t line_start_ = 0;
  PrepareBudget* budget_ = nullptr;  // set by run
  Pacer pacer_{nullptr};  // set by run
};

}  // namespace

util::Result<std::string> unescape_codepoints(std::string_view text, PrepareBudget* budget) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  Pacer pacer(budget);
  while (i < text.size()) {
    // The plain bytes up to the next backslash are copied at once, a run at
    // a time, reading the budgets between runs.
    if (!pacer.at(i)) return budget->error();
    const std::size_t run_end = std::min(text.size(), pacer.run_end());
    const void* found = std::memchr(text.data() + i, '\\', run_end - i);
    const std::size_t slash =
        found == nullptr ? run_end : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    out.append(text.substr(i, slash - i));
    i = slash;
    if (i >= run_end) continue;
    if (i + 1 >= text.size()) {
      out += '\\';
      ++i;
      continue;
    }
    const char e = text[i + 1];
    if (e == '\\') {  // an escaped backslash is left for the string rules
      out += "\\\\";
      i += 2;
      continue;
    }
    std::size_t n = e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (n != 0 && i + 2 + n <= text.size()) {
      std::uint32_t cp = 0;
      bool good = true;
      for (std::size_t k = 0; k < n; ++k) {
        int h = util::hex_value(text[i + 2 + k]);
        if (h < 0) {
          good = false;
          break;
        }
        cp = cp * 16 + static_cast<std::uint32_t>(h);
      }
      if (good) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
          // The place is counted only for the message.
          const std::string_view before = text.substr(0, i);
          const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
          const std::uint64_t line = 1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
          util::Position at{line, i - line_start + 1, i};
          return util::make_error(util::ErrorCode::Syntax,
                                  "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) +
                                      ": invalid code point escape",
                                  at);
        }
        util::append_utf8(out, cp);
        i += 2 + n;
        continue;
      }
    }
    out += '\\';
    ++i;
  }
  return out;
}

std::string parse_memory_text(std::uint64_t budget) {
  return "the query text passed its memory budget of " + util::budget_memory_text(budget) +
         " while it was read; shorten it (fewer VALUES rows, shorter literals) and try again";
}

std::uint64_t token_bytes(const Token& t) { return 2 * sizeof(Token) + t.text.size() + t.local.size(); }

util::Result<std::vector<Token>> tokenize(std::string_view text, PrepareBudget& budget) { return Lexer(text).run(budget); }

std::string describe_token(const Token& token) {
  switch (token.kind) {
    case TokenKind::End: return "end of input";
    case TokenKind::IriRef: return "<" + token.text + ">";
    case TokenKind::PNameNs: return "'" + token.text + ":'";
    case TokenKind::PNameLn: return "'" + token.text + ":" + token.local + "'";
    case TokenKind::BlankLabel: return "'_:" + token.text + "'";
    case TokenKind::Var: return "'?" + token.text + "'";
    case TokenKind::LangTag: return "'@" + token.text + "'";
    case TokenKind::Integer:
    case TokenKind::Decimal:
    case TokenKind::Double:
    case TokenKind::Word:
    case TokenKind::Punct: return "'" + token.text + "'";
    case TokenKind::String: return "a string";
    case TokenKind::Nil: return "'()'";
    case TokenKind::Anon: return "'[]'";
  }
  return "a token";
}

}  // namespace wren::sparql
