#pragma once
// A crew of threads for one call: tasks are numbered, taken in turn from a
// shared counter by at most `threads` threads (the calling thread among
// them), and each writes its own result slot, so results never depend on
// timing. A thread the system refuses to start leaves its share to the
// others; the calling thread always works, so every task runs. An exception
// thrown by a task (memory exhaustion) is carried to the calling thread and
// the one of the lowest task number is rethrown after every helper is done.
// Helpers wait between crews for the next one rather than end: starting
// threads anew cost a crew more than many of its tasks.
//
// Crews nest (the crew of a model's files runs each file's rule families on
// a crew, and a family's rules run over chunks of objects on another), and
// all crews of one piece of work share one budget of threads: the outermost
// crew's, which is the cores the process may use (core_count()). A crew
// started inside a task starts only the helpers the budget has spare, takes
// more between its tasks as other crews' helpers finish and hand theirs back,
// and with none spare runs its tasks on the calling thread. However deep the
// nesting, no more threads work at once than the budget holds.
//
// The limits of every crew come from here: the budget, and the one cap below
// for passes that stop gaining from more threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "util/core_count.h"

namespace wren::util {

// The most threads given to one pass that streams through memory: sorting
// and merging a store's triples, encoding a model's objects as terms, a rule
// pass over chunks of a model's objects. Such passes are bound by memory
// bandwidth more than by the cores, and more threads do not widen it; they
// were tuned at 8, and each thread past that adds a chunk of results to join
// for no known gain. Other crews take the whole budget.
inline constexpr std::size_t memory_bound_workers = 8;

// The threads that crews share. The outermost crew on a thread makes one of
// core_count() threads; a caller makes one to keep the crews of some work to
// fewer. While it lives, crews started on this thread, and every crew their
// tasks start, run on at most `threads` threads at once in all (0 counts as
// 1), the calling thread among them. Made inside a crew's task, it borrows its
// threads from the budget in force (as many of threads - 1 as that has
// spare) and hands them back when it ends. It ends on the thread that made it.
class CrewBudget {
 public:
  explicit CrewBudget(std::size_t threads);
  ~CrewBudget();
  CrewBudget(const CrewBudget&) = delete;
  CrewBudget& operator=(const CrewBudget&) = delete;

  // For the crews: takes one helper's thread, false when none is spare, and
  // hands one back.
  bool take_helper();
  void return_helper();

 private:
  std::atomic<std::size_t> spare_;  // helpers that may still start
  std::size_t borrowed_ = 0;        // taken from the budget in force when made
  CrewBudget* outer_;
};

// Runs task(i) once for every i in [0, n) on at most min(n, threads) threads
// (0 or 1: the calling thread alone), the calling thread and helpers from the
// budget in force (a new one of core_count() threads when there is none), and
// returns when all have ended.
void run_on_crew(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& task);

// Sorts the vector as std::sort with `less` would, on at most `threads`
// threads of the budget: consecutive runs are sorted side by side, then
// merged pairwise, the merges of one round side by side. Equal elements may end in any order,
// as with std::sort.
template <class T, class Alloc, class Less>
void sort_on_crew(std::vector<T, Alloc>& items, Less less, std::size_t threads) {
  const std::size_t n = items.size();
  std::size_t runs = 1;
  while (runs * 2 <= std::min(threads, n / 4096)) runs *= 2;  // small inputs sort on one thread
  if (runs == 1) {
    std::sort(items.begin(), items.end(), less);
    return;
  }
  std::vector<std::size_t> bounds(runs + 1);
  for (std::size_t r = 0; r <= runs; ++r) bounds[r] = n * r / runs;
  run_on_crew(runs, runs, [&](std::size_t r) {
    std::sort(items.begin() + static_cast<std::ptrdiff_t>(bounds[r]),
              items.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]), less);
  });
  std::vector<T, Alloc> other(n);
  std::vector<T, Alloc>* from = &items;
  std::vector<T, Alloc>* to = &other;
  for (std::size_t width = 1; width < runs; width *= 2) {
    const std::size_t merges = runs / (2 * width);
    run_on_crew(merges, merges, [&](std::size_t m) {
      const auto at = [](std::vector<T, Alloc>& v, std::size_t i) { return v.begin() + static_cast<std::ptrdiff_t>(i); };
      const std::size_t lo = bounds[2 * width * m];
      const std::size_t mid = bounds[2 * width * m + width];
      const std::size_t hi = bounds[2 * width * (m + 1)];
      std::merge(at(*from, lo), at(*from, mid), at(*from, mid), at(*from, hi), at(*to, lo), less);
    });
    std::swap(from, to);
  }
  if (from != &items) items.swap(*from);
}

}  // namespace wren::util
