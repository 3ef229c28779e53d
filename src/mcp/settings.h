#pragma once
// The settings of the run, read once at start by the process entry into one
// value, which hands each layer its own part: every variable of the
// environment the server reads, and the command line's choice of query
// plans. Two variables are read apart, by the start-up re-execution
// (heap_setup.h), before anything else runs: GLIBC_TUNABLES, as glibc takes
// its heap settings only from the environment a process starts with, and
// GRIDWREN_STARTED_AS, the name that re-execution hands itself.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/answer_budget.h"
#include "schema/vocabulary_source.h"
#include "sparql/sparql_eval.h"
#include "validation/shape_source.h"

namespace wren::mcp {

inline constexpr std::string_view model_dir_variable = "GRIDWREN_MODEL_DIR";

// What the session reads while it serves requests; the rest is used up at start.
struct SessionSettings {
  // GRIDWREN_RESPONSE_BUDGET: the most bytes one response line may take, its
  // line feed included (the echoed request id alone may pass it).
  std::uint64_t response_budget = default_response_budget;
  // GRIDWREN_SPARQL_TIME_BUDGET and GRIDWREN_SPARQL_MEMORY_BUDGET: the
  // budgets every `sparql` call runs under; and how its plan chooses the
  // sides of its joins: costed, unless the command line forced them one way
  // (StartChoice::side_choice).
  sparql::ExecuteOptions query_options;
};

struct Settings {
  // GRIDWREN_MODEL_DIR: the workspace where `--dir` is not given; none when
  // it is not set.
  std::optional<std::string> model_dir;
  SessionSettings session;
  // GRIDWREN_RDFS_DIR, handed to the vocabularies' source.
  schema::VocabularySettings vocabularies;
  // GRIDWREN_SHACL_DIR, handed to the shapes' source.
  validation::ShapeSettings shapes;
};

// A variable's value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The settings from the variables as the lookup gives them. An unusable
// value keeps its default and appends one warning line to `warnings`.
Settings read_settings(const EnvironmentLookup& lookup, std::string& warnings);

// read_settings over the process environment: the server's one reading of
// it, but for the start-up re-execution's (see above). Warnings go to `err`.
Settings settings_from_environment(std::FILE* err);

}  // namespace wren::mcp
