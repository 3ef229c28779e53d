#pragma once
// Tokens of the SPARQL 1.1 query language. The whole text is tokenised up
// front (the token grammar is context free), which lets the parser look ahead
// freely.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace wren::sparql {

enum class TokenKind : std::uint8_t {
  End,         // after the last token
  IriRef,      // text: the IRI between < and >, unescaped
  PNameNs,     // text: prefix (without ':')
  PNameLn,     // text: prefix, local: local part with \-escapes removed
  BlankLabel,  // text: label (without "_:")
  Var,         // text: name (without '?' or '$')
  LangTag,     // text: tag (without '@')
  Integer,     // text: lexical form
  Decimal,     // text: lexical form
  Double,      // text: lexical form
  String,      // text: value with escapes resolved
  Word,        // text: a bare word: keyword, 'a', true, false
  Nil,         // ( )
  Anon,        // [ ]
  Punct,       // text: one of { } ( ) [ ] . ; , ! != = < > <= >= && || + - * / ^ ^^ | ?
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  std::string local;
  util::Position where{};
  std::uint32_t end = 0;  // offset just past the token
};

class PrepareBudget;  // sparql_prepare_internal.h

// Replaces \uXXXX and \UXXXXXXXX escapes by their UTF-8 encoding, in one pass
// (the result is not scanned again). A surrogate code point is an error.
// Reads the budget's clock and stop flag every few hundred KB, where given.
util::Result<std::string> unescape_codepoints(std::string_view text, PrepareBudget* budget = nullptr);
// Tokenises a query text (codepoint escapes already resolved), charging the
// tokens to a preparation's budget (and counting a step per token), which
// fails as the budget says.
util::Result<std::vector<Token>> tokenize(std::string_view text, PrepareBudget& budget);
// The bytes a token holds while the parse keeps it.
std::uint64_t token_bytes(const Token& t);

// The text a parse fails with past its memory budget.
std::string parse_memory_text(std::uint64_t budget);

// A short description of a token for error messages, e.g. "'FILTER'",
// "end of input".
std::string describe_token(const Token& token);

}  // namespace wren::sparql
