/*
 * Pins the exact wording of time and memory budgets, from values that fill a unit and values that
 * don't.
 */
#include "util/budget_text.h"

#include <gtest/gtest.h>

namespace wren::util {
namespace {

TEST(BudgetText, TimesAndSizesAsErrorTextsShowThem) {
  EXPECT_EQ(budget_time_text(std::chrono::milliseconds(30000)), "30 s");
  EXPECT_EQ(budget_time_text(std::chrono::milliseconds(1500)), "1.5 s");
  EXPECT_EQ(budget_time_text(std::chrono::milliseconds(250)), "250 ms");
  EXPECT_EQ(budget_memory_text(std::uint64_t{2} << 30), "2 GiB");
  EXPECT_EQ(budget_memory_text(std::uint64_t{64} << 20), "64 MiB");
  // One and a half KiB, yet still written in plain bytes.
  EXPECT_EQ(budget_memory_text(1536), "1536 bytes");
  EXPECT_EQ(budget_memory_text(100), "100 bytes");
}

}  // namespace
}  // namespace wren::util
