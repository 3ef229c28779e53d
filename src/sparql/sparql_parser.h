#pragma once
// SPARQL 1.1 query parser: text to syntax tree. Only queries are accepted;
// an update request is a syntax error. Every error is ErrorCode::Syntax with
// a message that starts "line L, column C: " and the position in `where`,
// except a text too big for the options' memory budget: ErrorCode::Limit.

#include <string_view>

#include "sparql/algebra.h"
#include "sparql/sparql_ast.h"
#include "util/result.h"

namespace wren::sparql {

util::Result<SyntaxQuery> parse_syntax(std::string_view text, const ParseOptions& options = {});
class PrepareBudget;  // sparql_prepare_internal.h
// The same, counting against a preparation's budget that the translation
// goes on with.
util::Result<SyntaxQuery> parse_syntax(std::string_view text, const ParseOptions& options, PrepareBudget& budget);

// Binds `prefix` (without ':') to a namespace IRI for later parses with
// `options`, replacing an earlier binding of the same prefix. Fails (Invalid)
// when the namespace is not a valid absolute IRI or the prefix is not a
// valid prefix name; `options` is then unchanged.
util::Status bind_prefix(ParseOptions& options, std::string_view prefix, std::string_view namespace_iri);

}  // namespace wren::sparql
