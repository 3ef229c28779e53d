#pragma once
// Rewrites of a translated query that keep its meaning and make evaluation
// cheaper. The evaluator orders the triple patterns of a basic graph pattern
// itself (by their match counts at run time); this stage moves filters to
// where their variables are bound:
//  - a filter over a join goes to the side that certainly binds all of its
//    variables;
//  - a filter over a basic graph pattern moves into it (Op::exprs of a Bgp),
//    where the evaluator tests it as soon as its variables are bound.
// Conditions with EXISTS stay where they are.

#include <string_view>

#include "rdf/algebra.h"
#include "util/result.h"

namespace wren::rdf {

Query optimize(const Query& query);
class PrepareBudget;  // sparql_prepare_internal.h
// The same, counting against a preparation's budget; the caller checks it.
Query optimize(const Query& query, PrepareBudget& budget);

// Parse, translate and optimise: what a caller runs. The options' budgets
// and stop flag cover all three steps.
Result<Query> prepare_query(std::string_view text, const ParseOptions& options = {});

}  // namespace wren::rdf
