/*
 * Parses the two settings independently into query options that start out with their defaults, so
 * a bad value for one is warned about and leaves the other unaffected.
 */
#include "model_graph/budget.h"

#include <charconv>
#include <cstdint>

namespace wren::model_graph {

namespace {

void warn(std::string& warnings, std::string_view variable, const char* value, std::string_view expected,
          const std::string& fallback) {
  warnings += "warning: " + std::string(variable) + "=\"" + value + "\" is not " + std::string(expected) +
              "; using the default of " + fallback + "\n";
}

}  // namespace

sparql::ExecuteOptions budgets_from(const char* time_value, const char* memory_value, std::string& warnings) {
  sparql::ExecuteOptions options;
  if (time_value != nullptr && *time_value != '\0') {
    std::string_view text(time_value);
    double seconds = 0;
    // Parsing stops at the first character that does not fit, so the end is checked too: "30s"
    // reads as 30 but is refused.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Up to a year; a millisecond at least, so the budget is never zero.
    if (ec == std::errc() && end == text.data() + text.size() && seconds >= 0.001 && seconds <= 31'536'000) {
      // Adding 0.5 before the cast rounds to the nearest millisecond: 0.0016 becomes 2, not 1.
      options.time_budget = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0 + 0.5));
    } else {
      warn(warnings, time_budget_variable, time_value, "a number of seconds greater than 0",
           util::budget_time_text(options.time_budget));
    }
  }
  if (memory_value != nullptr && *memory_value != '\0') {
    std::string_view text(memory_value);
    std::uint64_t mib = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mib);
    // The cap keeps the shift to bytes within 64 bits: 2^40 MiB becomes 2^60, while 2^44 would
    // wrap to 0.
    if (ec == std::errc() && end == text.data() + text.size() && mib > 0 && mib <= (std::uint64_t{1} << 40)) {
      options.memory_budget = mib << 20;
    } else {
      warn(warnings, memory_budget_variable, memory_value, "a whole number of MiB greater than 0",
           util::budget_memory_text(options.memory_budget));
    }
  }
  return options;
}

}  // namespace wren::model_graph
