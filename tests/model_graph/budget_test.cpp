/*
 * Passes pairs of raw time and memory settings to budgets_from and checks the limits it returns,
 * in milliseconds and bytes, together with the exact warning text.
 */
#include "model_graph/budget.h"

#include <string>

#include <gtest/gtest.h>

namespace wren::model_graph {
namespace {

// Each variable on its own: a usable value sets the budget, anything else
// keeps the default with one warning naming the variable and its value.
TEST(SparqlBudgetSettings, ValuesAndWarnings) {
  // A null pointer stands for an unset variable, and empty text behaves the same, without a
  // warning. Time may be fractional, so "0.5" gives 500 ms; memory must be whole MiB, so "64"
  // gives 64 << 20 = 67108864 bytes and "1.5" is refused. The twenty-digit value does not fit in
  // 64 bits and also falls back to the default.
  const struct {
    const char* time;
    const char* memory;
    std::int64_t ms;
    std::uint64_t bytes;
    const char* warnings;
  } cases[] = {
      {nullptr, nullptr, 30000, std::uint64_t{2} << 30, ""},
      {"", "", 30000, std::uint64_t{2} << 30, ""},
      {"2", "64", 2000, std::uint64_t{64} << 20, ""},
      {"0.5", "1", 500, std::uint64_t{1} << 20, ""},
      {"0", "0", 30000, std::uint64_t{2} << 30,
       "warning: GRIDWREN_SPARQL_TIME_BUDGET=\"0\" is not a number of seconds greater than 0; using the default "
       "of 30 s\n"
       "warning: GRIDWREN_SPARQL_MEMORY_BUDGET=\"0\" is not a whole number of MiB greater than 0; using the "
       "default of 2 GiB\n"},
      {"30s", "1.5", 30000, std::uint64_t{2} << 30,
       "warning: GRIDWREN_SPARQL_TIME_BUDGET=\"30s\" is not a number of seconds greater than 0; using the "
       "default of 30 s\n"
       "warning: GRIDWREN_SPARQL_MEMORY_BUDGET=\"1.5\" is not a whole number of MiB greater than 0; using the "
       "default of 2 GiB\n"},
      {"-1", "99999999999999999999", 30000, std::uint64_t{2} << 30,
       "warning: GRIDWREN_SPARQL_TIME_BUDGET=\"-1\" is not a number of seconds greater than 0; using the "
       "default of 30 s\n"
       "warning: GRIDWREN_SPARQL_MEMORY_BUDGET=\"99999999999999999999\" is not a whole number of MiB greater "
       "than 0; using the default of 2 GiB\n"},
  };
  for (const auto& c : cases) {
    // Null is replaced first because a std::string must not be built from a null pointer.
    SCOPED_TRACE(std::string(c.time ? c.time : "(unset)") + " / " + (c.memory ? c.memory : "(unset)"));
    std::string warnings;
    sparql::ExecuteOptions o = budgets_from(c.time, c.memory, warnings);
    EXPECT_EQ(o.time_budget.count(), c.ms);
    EXPECT_EQ(o.memory_budget, c.bytes);
    EXPECT_EQ(o.stop, nullptr);
    // Compares the whole text, so the time warning must precede the memory one.
    EXPECT_EQ(warnings, c.warnings);
  }
}

}  // namespace
}  // namespace wren::model_graph
