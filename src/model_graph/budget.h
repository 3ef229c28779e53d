#pragma once
// The budgets every `sparql` call runs under, as the environment sets them:
// plain settings, read once at start by the process entry; the defaults hold
// when a variable is unset or unusable.

#include <string>
#include <string_view>

#include "sparql/sparql_eval.h"

namespace wren::model_graph {

// Seconds a query may run (a decimal number greater than 0, e.g. "30", "0.5").
inline constexpr std::string_view time_budget_variable = "GRIDWREN_SPARQL_TIME_BUDGET";
// Mebibytes a query may hold (a whole number greater than 0, e.g. "2048").
inline constexpr std::string_view memory_budget_variable = "GRIDWREN_SPARQL_MEMORY_BUDGET";

// The budgets for the two variables' values (null: unset). An unusable value
// keeps the default and appends one warning line to `warnings`.
sparql::ExecuteOptions budgets_from(const char* time_value, const char* memory_value, std::string& warnings);

}  // namespace wren::model_graph
