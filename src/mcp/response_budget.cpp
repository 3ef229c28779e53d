#include "mcp/response_budget.h"

#include <charconv>
#include <cmath>

#include "mcp/answer_budget.h"
#include "util/budget_text.h"

namespace wren::mcp {

std::uint64_t response_budget_from(const char* value, std::string& warnings) {
  if (value == nullptr || *value == '\0') return default_response_budget;
  const std::string_view text(value);
  double mib = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mib);
  // From about 10 kB: room for the tool list (under 6 kB) and for any
  // answer's head and closing line.
  if (ec == std::errc() && end == text.data() + text.size() && mib >= 0.01 && mib <= 4096) {
    return static_cast<std::uint64_t>(std::llround(mib * 1048576.0));
  }
  warnings += "warning: " + std::string(response_budget_variable) + "=\"" + value +
              "\" is not a number of MiB from 0.01 to 4096; using the default of " +
              util::budget_memory_text(default_response_budget) + "\n";
  return default_response_budget;
}

}  // namespace wren::mcp
