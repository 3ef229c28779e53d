#pragma once
// A crew of short-lived threads for one call: tasks are numbered, taken in
// turn from a shared counter by at most `threads` threads (the calling thread
// among them), and each writes its own result slot, so results never depend
// on timing. A thread the system refuses to start leaves its share to the
// others; the calling thread always works, so every task runs. An exception
// thrown by a task (memory exhaustion) is carried to the calling thread and
// the one of the lowest task number is rethrown after every thread has joined.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace wren::util {

// The machine's cores; 1 when they cannot be learned.
std::size_t core_count();

// Runs task(i) once for every i in [0, n) on at most min(n, threads) threads
// (0 or 1: the calling thread alone), and returns when all have ended.
void run_on_crew(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& task);

// Sorts the vector as std::sort with `less` would, on at most `threads`
// threads: consecutive runs are sorted side by side, then merged pairwise,
// the merges of one round side by side. Equal elements may end in any order,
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
