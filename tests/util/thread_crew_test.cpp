#include "util/thread_crew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

namespace wren::util {
namespace {

TEST(ThreadCrew, RunsEveryTaskOnceWhateverTheThreadCount) {
  for (std::size_t threads : {0u, 1u, 3u, 64u}) {
    for (std::size_t n : {0u, 1u, 7u, 1000u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << n << " tasks");
      std::vector<std::atomic<int>> runs(n);
      run_on_crew(n, threads, [&](std::size_t i) { runs[i].fetch_add(1); });
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    }
  }
}

TEST(ThreadCrew, RethrowsTheLowestTasksExceptionAfterAllTasksRan) {
  std::atomic<int> ran{0};
  try {
    run_on_crew(100, 4, [&](std::size_t i) {
      ran.fetch_add(1);
      if (i == 70 || i == 30) throw std::runtime_error("task " + std::to_string(i));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 30");
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(ThreadCrew, SortOnCrewGivesStdSortsOrder) {
  std::mt19937 rng(7);
  for (std::size_t n : {0u, 1u, 100u, 4095u, 50000u, 123457u}) {
    std::vector<std::uint32_t> items(n);
    for (auto& x : items) x = rng() % (n / 3 + 1);  // with repeats
    std::vector<std::uint32_t> expected = items;
    std::sort(expected.begin(), expected.end());
    for (std::size_t threads : {1u, 2u, 3u, 8u, 64u}) {
      SCOPED_TRACE(testing::Message() << n << " items on " << threads << " threads");
      std::vector<std::uint32_t> sorted = items;
      sort_on_crew(sorted, std::less<>(), threads);
      EXPECT_EQ(sorted, expected);
    }
  }
}

TEST(ThreadCrew, CoreCountIsAtLeastOne) { EXPECT_GE(core_count(), 1u); }

}  // namespace
}  // namespace wren::util
