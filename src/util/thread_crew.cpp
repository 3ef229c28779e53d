#include "util/thread_crew.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace wren::util {

std::size_t core_count() { return std::max<std::size_t>(1, std::thread::hardware_concurrency()); }

void run_on_crew(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& task) {
  if (n == 0) return;
  std::vector<std::exception_ptr> thrown(n);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      try {
        task(i);
      } catch (...) {
        thrown[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> crew;
  const std::size_t helpers = std::min(n, std::max<std::size_t>(threads, 1)) - 1;
  crew.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    // A thread the system refuses (std::system_error), or whose start-up
    // state finds no memory (std::bad_alloc), means fewer helpers: the
    // calling thread still runs whatever is left. Leaving by the exception
    // instead would destroy the helpers already running, ending the process.
    try {
      crew.emplace_back(work);
    } catch (...) {
      break;
    }
  }
  work();
  for (std::thread& t : crew) t.join();
  for (const std::exception_ptr& e : thrown) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace wren::util
