/*
 * Collects the run's settings through a lookup function, so the same reading works on the process
 * environment or on values a caller supplies.
 */
#include "mcp/settings.h"

#include <cstdlib>

#include "mcp/response_budget.h"
#include "model_graph/budget.h"

namespace wren::mcp {

namespace {

// Copies the text, as a later change to the environment may invalidate the pointer getenv gave. A
// variable set to nothing stays distinct from an unset one.
std::optional<std::string> text_of(const char* value) {
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

Settings read_settings(const EnvironmentLookup& lookup, std::string& warnings) {
  // The copy supplies the terminating null that a string_view does not promise; it lives only
  // until the lookup returns.
  auto value = [&](std::string_view name) { return lookup(std::string(name).c_str()); };
  Settings settings;
  settings.model_dir = text_of(value(model_dir_variable));
  settings.session.response_budget = response_budget_from(value(response_budget_variable), warnings);
  settings.session.query_options = model_graph::budgets_from(value(model_graph::time_budget_variable),
                                                     value(model_graph::memory_budget_variable), warnings);
  settings.vocabularies.rdfs_dir = text_of(value(schema::rdfs_dir_variable));
  settings.shapes.shacl_dir = text_of(value(validation::shacl_dir_variable));
  return settings;
}

Settings settings_from_environment(std::FILE* err) {
  std::string warnings;
  Settings settings = read_settings([](const char* name) -> const char* { return std::getenv(name); }, warnings);
  if (!warnings.empty() && err != nullptr) std::fputs(warnings.c_str(), err);
  return settings;
}

}  // namespace wren::mcp
