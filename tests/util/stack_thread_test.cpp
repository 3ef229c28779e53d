#include "util/stack_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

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

// Many pieces of work, from several callers, run one at a time on one
// thread with the stack asked for; a throwing piece leaves the worker usable.
TEST(StackWorker, RunsEveryPieceOnItsOwnThreadInTurn) {
  StackWorker worker(std::size_t{96} << 20);
  std::set<pthread_t> threads;
  int running = 0;
  int most_at_once = 0;
  std::vector<std::thread> callers;
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(worker.run([&] {
          most_at_once = std::max(most_at_once, ++running);
          threads.insert(pthread_self());
          EXPECT_EQ(deep(48 * 1024), 48u * 1024u);
          --running;
        }));
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(most_at_once, 1);
  EXPECT_THROW((void)worker.run([] { throw std::runtime_error("piece failed"); }), std::runtime_error);
  bool ran = false;
  EXPECT_TRUE(worker.run([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(StackWorker, AThreadTheSystemRefusesRunsNothing) {
  StackWorker worker(std::numeric_limits<std::size_t>::max() / 2);
  bool ran = false;
  EXPECT_FALSE(worker.run([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace wren::util
