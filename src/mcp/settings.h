#pragma once
// The settings of the run: every variable of the environment the server
// reads, read once at start by the process entry into one value, which hands
// each layer its own part.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "mcp/answer_budget.h"
#include "schema/vocabulary_source.h"
#include "sparql/sparql_eval.h"
#include "validation/shape_source.h"

namespace wren::mcp {

struct Settings {
  // GRIDWREN_MODEL_DIR: the workspace where `--dir` is not given; none when
  // it is not set.
  std::optional<std::string> model_dir;
  // GRIDWREN_RESPONSE_BUDGET: the most bytes one response line may take.
  std::uint64_t response_budget = default_response_budget;
  // GRIDWREN_SPARQL_TIME_BUDGET and GRIDWREN_SPARQL_MEMORY_BUDGET: the
  // budgets every `sparql` call runs under.
  sparql::ExecuteOptions query_budgets;
  // GRIDWREN_RDFS_DIR.
  schema::VocabularySettings vocabularies;
  // GRIDWREN_SHACL_DIR.
  validation::ShapeSettings shapes;
};

// A variable's value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The settings from the variables as the lookup gives them. An unusable
// value keeps its default and appends one warning line to `warnings`.
Settings read_settings(const EnvironmentLookup& lookup, std::string& warnings);

// read_settings over the process environment, the one place the server reads
// it; warnings go to `err`.
Settings settings_from_environment(std::FILE* err);

}  // namespace wren::mcp
