#include "util/stack_thread.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace wren::util {
namespace {

// Recurses `depth` times with a frame of about a KiB.
std::uint64_t deep(int depth) {
  volatile char frame[1024];
  frame[0] = 1;
  if (depth == 0) return 0;
  return deep(depth - 1) + static_cast<std::uint64_t>(frame[0]);
}

// 48 MiB of recursion: more than any default stack, well within the one asked.
TEST(StackThread, RunsWorkOnTheStackAskedFor) {
  std::uint64_t result = 0;
  ASSERT_TRUE(run_with_stack(std::size_t{96} << 20, [&] { result = deep(48 * 1024); }));
  EXPECT_EQ(result, 48u * 1024u);
}

TEST(StackThread, CarriesTheWorksExceptionBack) {
  EXPECT_THROW((void)run_with_stack(std::size_t{1} << 20, [] { throw std::runtime_error("work failed"); }),
               std::runtime_error);
}

TEST(StackThread, AStackTheSystemRefusesRunsNothing) {
  bool ran = false;
  EXPECT_FALSE(run_with_stack(std::numeric_limits<std::size_t>::max() / 2, [&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace wren::util
