#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace wren::util {

// "30 s", "1.5 s", "250 ms"; "2 GiB", "64 MiB", "512 KiB", "100 bytes": the
// budgets as the error texts show them.
std::string budget_time_text(std::chrono::milliseconds t);
std::string budget_memory_text(std::uint64_t bytes);

}  // namespace wren::util
