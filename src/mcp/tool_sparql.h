#pragma once
// The sparql tool: a SPARQL 1.1 query over a model set's merged model, with
// its answer as plain text.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "mcp/session.h"
#include "mcp/tool_frame.h"
#include "model/base.h"
#include "rdf/term.h"
#include "model_graph/iri.h"

namespace wren::mcp {

// What a term is shown against: the model (IRIs of its objects show as their
// ids) and the predeclared prefixes (other IRIs are shortened with them).
struct TermContext {
  const model::ModelIndex& model;
  const model_graph::PrefixList& prefixes;
};

// An object's IRI as its id; another IRI as "prefix:rest" under the longest
// predeclared namespace that begins it (the later one on a tie), else in
// angle brackets; a blank node as "_:label"; a literal as its bare text.
std::string term_text(const TermContext& context, const rdf::TermText& term);

ToolOutcome run_sparql(Session& session, const nlohmann::json& args, const ToolDefaults& defaults);

}  // namespace wren::mcp
