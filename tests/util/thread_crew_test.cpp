#include "util/thread_crew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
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

// How deep in tasks of nested crews this thread is.
thread_local int task_depth = 0;

// Waits until the condition holds; false when it did not within 20 s (a
// thread that never came, rather than a hung test).
template <class Condition>
bool wait_for(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Counts the threads inside a task (of any crew) at once, and the most seen.
// A thread inside a task that runs a nested crew counts once.
struct Concurrency {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};

  template <class F>
  void in_task(F&& f) {
    if (task_depth++ == 0) {
      const int now = inside.fetch_add(1) + 1;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
    }
    try {
      f();
    } catch (...) {
      if (--task_depth == 0) inside.fetch_sub(1);
      throw;
    }
    if (--task_depth == 0) inside.fetch_sub(1);
  }
};

void pause_briefly() { std::this_thread::sleep_for(std::chrono::microseconds(300)); }

// Crews nested three deep, each asking for more threads than the budget: at
// no moment do more threads run tasks than the budget holds, every task runs
// once, and each result lands in its own slot.
TEST(ThreadCrew, NestedCrewsNeverRunMoreThreadsThanTheBudget) {
  struct Case {
    std::size_t budget;
    std::size_t outer, middle, inner;  // tasks at each depth
  };
  const Case cases[] = {{1, 3, 4, 5}, {2, 6, 5, 4}, {3, 2, 8, 8}, {4, 1, 16, 3}, {8, 7, 3, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "budget " << c.budget << ", tasks " << c.outer << "x" << c.middle << "x"
                                    << c.inner);
    Concurrency seen;
    std::vector<std::atomic<int>> runs(c.outer * c.middle * c.inner);
    std::vector<std::size_t> result(runs.size(), 0);
    {
      CrewBudget budget(c.budget);
      run_on_crew(c.outer, 64, [&](std::size_t a) {
        seen.in_task([&] {
          run_on_crew(c.middle, 64, [&](std::size_t b) {
            seen.in_task([&] {
              run_on_crew(c.inner, 64, [&](std::size_t k) {
                seen.in_task([&] {
                  const std::size_t i = (a * c.middle + b) * c.inner + k;
                  runs[i].fetch_add(1);
                  result[i] = i * i;
                  pause_briefly();
                });
              });
            });
          });
        });
      });
    }
    EXPECT_LE(seen.most.load(), static_cast<int>(c.budget));
    EXPECT_GE(seen.most.load(), 1);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].load(), 1) << i;
      EXPECT_EQ(result[i], i * i) << i;
    }
  }
}

// Without a budget of the caller's, the outermost crew's is the cores the
// process may use.
TEST(ThreadCrew, TheOutermostCrewsBudgetIsTheCoreCount) {
  Concurrency seen;
  run_on_crew(4 * core_count() + 3, 1000, [&](std::size_t) {
    seen.in_task([&] { run_on_crew(5, 1000, [&](std::size_t) { seen.in_task(pause_briefly); }); });
  });
  EXPECT_LE(seen.most.load(), static_cast<int>(core_count()));
}

// A crew started inside a task gets what the budget has spare: here all of it
// (its outer crew runs on the calling thread alone), so its four tasks run at
// once, each waiting for the others to arrive.
TEST(ThreadCrew, ANestedCrewWorksOnTheThreadsTheBudgetHasSpare) {
  CrewBudget budget(4);
  std::atomic<int> arrived{0};
  std::atomic<int> met{0};
  run_on_crew(1, 1, [&](std::size_t) {
    run_on_crew(4, 4, [&](std::size_t) {
      arrived.fetch_add(1);
      if (wait_for([&] { return arrived.load() == 4; })) met.fetch_add(1);
    });
  });
  EXPECT_EQ(met.load(), 4);
}

// A crew started while the budget has nothing spare runs on its calling
// thread, and takes up threads that other crews hand back as they finish.
TEST(ThreadCrew, ANestedCrewTakesUpThreadsHandedBack) {
  CrewBudget budget(3);
  std::atomic<int> in_outer{0};
  std::atomic<bool> nested_started{false};
  std::atomic<bool> grown{false};
  Concurrency nested;
  run_on_crew(3, 3, [&](std::size_t i) {
    // All three outer tasks run at once: the budget is spent.
    in_outer.fetch_add(1);
    if (!wait_for([&] { return in_outer.load() == 3; })) return;
    if (i != 2) {
      // Two end once the nested crew has started; at least one of them ran
      // on a helper, whose thread goes back to the budget.
      wait_for([&] { return nested_started.load(); });
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    run_on_crew(100000, 3, [&](std::size_t) {
      nested_started.store(true);
      if (grown.load() || std::chrono::steady_clock::now() > deadline) return;
      nested.in_task([&] {
        pause_briefly();
        if (nested.inside.load() >= 2) grown.store(true);
      });
    });
  });
  EXPECT_TRUE(grown.load());
  EXPECT_LE(nested.most.load(), 3);
}

// A task's exception inside a nested crew reaches the outermost caller, after
// every task of every crew has run.
TEST(ThreadCrew, ANestedCrewsExceptionReachesTheOutermostCaller) {
  for (std::size_t threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(testing::Message() << "budget " << threads);
    CrewBudget budget(threads);
    std::atomic<int> ran{0};
    try {
      run_on_crew(4, 4, [&](std::size_t a) {
        run_on_crew(10, 4, [&](std::size_t b) {
          ran.fetch_add(1);
          if ((a == 1 || a == 3) && b == 7) {
            throw std::runtime_error("task " + std::to_string(a) + "." + std::to_string(b));
          }
        });
      });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "task 1.7");
    }
    EXPECT_EQ(ran.load(), 40);
  }
}

}  // namespace
}  // namespace wren::util
