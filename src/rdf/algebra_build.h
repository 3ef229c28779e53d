#pragma once
// Translation of a syntax tree to the SPARQL algebra, with the scoping rules
// the grammar leaves to it (BIND and SELECT expressions may not rebind a
// variable in scope; with grouping, only grouped variables may be projected).

#include <string>
#include <string_view>
#include <vector>

#include "rdf/algebra.h"
#include "rdf/sparql_ast.h"
#include "util/result.h"

namespace wren::rdf {

// Errors are ErrorCode::Syntax, "line L, column C: ..." like the parser's.
Result<Query> build_algebra(const SyntaxQuery& syntax);

// Parse and translate in one step: the usual entry point.
Result<Query> parse_query(std::string_view text, const ParseOptions& options = {});

// The variables in scope of an operator's solutions, in order of first
// appearance (hidden ones included; see is_hidden_variable).
void in_scope_variables(const Op& op, std::vector<std::string>& out);

}  // namespace wren::rdf
