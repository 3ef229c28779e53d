#pragma once
// The response budget as the environment sets it: the most bytes one
// response line may take. A plain setting read once, at start (settings.h);
// the default holds when the variable is unset or unusable.

#include <cstdint>
#include <string>
#include <string_view>

namespace wren::mcp {

// Mebibytes (a decimal number from 0.01 to 4096, e.g. "4", "0.5").
inline constexpr std::string_view response_budget_variable = "GRIDWREN_RESPONSE_BUDGET";

// The budget in bytes for the variable's value (null: unset). An unusable
// value keeps the default and appends one warning line to `warnings`.
std::uint64_t response_budget_from(const char* value, std::string& warnings);

}  // namespace wren::mcp
