#include "util/thread_crew.h"

#include <gtest/gtest.h>

#include <atomic>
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

TEST(ThreadCrew, CoreCountIsAtLeastOne) { EXPECT_GE(core_count(), 1u); }

}  // namespace
}  // namespace wren::util
