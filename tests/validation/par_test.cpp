#include "validation/par.h"

#include <atomic>
#include <new>
#include <numeric>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace wren::validation {
namespace {

std::vector<std::size_t> sizes(const auto& chunks) {
  std::vector<std::size_t> out;
  for (const auto& c : chunks) out.push_back(c.size());
  return out;
}

TEST(WorkerCount, OneBelowThresholdElseParallelismCappedAtEight) {
  EXPECT_EQ(worker_count(0), 1u);
  EXPECT_EQ(worker_count(19999), 1u);
  const std::size_t expected = std::min<std::size_t>(available_parallelism(), 8);
  EXPECT_EQ(worker_count(20000), expected);
  EXPECT_EQ(worker_count(5000000), expected);
  EXPECT_GE(available_parallelism(), 1u);
}

TEST(SplitChunks, EqualSizesLastShorter) {
  struct Case {
    std::size_t n;
    std::size_t k;
    std::vector<std::size_t> want;
  };
  std::vector<std::size_t> big(7, 2501);
  big.push_back(2494);
  const Case cases[] = {
      {20001, 8, big},
      {5, 8, {1, 1, 1, 1, 1}},
      {3, 8, {1, 1, 1}},
      {0, 8, {}},
      {10, 0, {10}},
      {10, 1, {10}},
      {10, 3, {4, 4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " items, k=" + std::to_string(c.k));
    std::vector<int> items(c.n);
    std::iota(items.begin(), items.end(), 0);
    const auto chunks = split_chunks(std::span<const int>(items), c.k);
    EXPECT_EQ(sizes(chunks), c.want);
    // Consecutive and complete.
    std::size_t next = 0;
    for (const auto& chunk : chunks) {
      for (int v : chunk) EXPECT_EQ(static_cast<std::size_t>(v), next++);
    }
    EXPECT_EQ(next, c.n);
  }
}

TEST(SplitWeighted, ClosesAChunkWhenItReachesTheTarget) {
  struct Case {
    std::vector<std::size_t> weights;
    std::size_t k;
    std::vector<std::size_t> want_groups_per_chunk;
  };
  const Case cases[] = {
      {{10, 1, 1, 1}, 2, {1, 3}},        // target 7: [10] [1 1 1]
      {{0, 0, 0}, 4, {3}},               // target 1 at least; zero weights join the last chunk
      {{0, 5, 0, 5}, 2, {2, 2}},         // target 5: [0 5] [0 5]
      {{1, 1, 1, 1, 1, 1}, 0, {6}},      // k 0 counts as 1
      {{3, 3, 3}, 8, {1, 1, 1}},         // target 2
      {{}, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.weights) + " k=" + std::to_string(c.k));
    const auto chunks = split_weighted(std::span<const std::size_t>(c.weights), c.k, [](std::size_t w) { return w; });
    EXPECT_EQ(sizes(chunks), c.want_groups_per_chunk);
  }
}

TEST(ParMapChunks, ConcatenatesInChunkOrder) {
  std::vector<int> items(100);
  std::iota(items.begin(), items.end(), 0);
  const auto chunks = split_chunks(std::span<const int>(items), 8);
  const Findings out = par_map_chunks(chunks, [](std::span<const int> chunk) {
    Findings f;
    for (int v : chunk) f.push_back(Finding{std::to_string(v)});
    return f;
  });
  ASSERT_EQ(out.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(out[i].focus, std::to_string(i));
}

TEST(ParMapChunks, OneChunkRunsOnTheCallingThreadAndNoChunkGivesNothing) {
  const std::vector<int> items{1, 2, 3};
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  const auto one = split_chunks(std::span<const int>(items), 1);
  (void)par_map_chunks(one, [&](std::span<const int>) {
    ran_on = std::this_thread::get_id();
    return Findings{};
  });
  EXPECT_EQ(ran_on, caller);

  bool called = false;
  const Findings none = par_map_chunks(split_chunks(std::span<const int>(), 8), [&](std::span<const int>) {
    called = true;
    return Findings{};
  });
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(called);
}

TEST(RunIndexed, EveryIndexRunsOnceWithoutAnyWorkerThread) {
  // max_threads 0 is the path taken when the system starts no thread at all:
  // the calling thread runs every index itself.
  for (std::size_t threads : {0u, 1u, 3u, 64u}) {
    SCOPED_TRACE(threads);
    std::vector<std::atomic<int>> runs(50);
    run_indexed(runs.size(), threads, [&](std::size_t i) { ++runs[i]; });
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  }
}

TEST(RunIndexed, CarriesATaskFailureToTheCallerAfterJoiningAll) {
  std::atomic<int> finished{0};
  EXPECT_THROW(run_indexed(6, 6,
                           [&](std::size_t i) {
                             if (i == 2) throw std::bad_alloc();
                             ++finished;
                           }),
               std::bad_alloc);
  EXPECT_EQ(finished.load(), 5);
}

TEST(RunIndexed, RethrowsTheFirstFailureByIndex) {
  try {
    run_indexed(4, 4, [](std::size_t i) {
      if (i >= 1) throw std::runtime_error("task " + std::to_string(i));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 1");
  }
}

}  // namespace
}  // namespace wren::validation
