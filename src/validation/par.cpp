#include "validation/par.h"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace wren::validation {

std::size_t available_parallelism() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

std::size_t worker_count(std::size_t item_count) {
  if (item_count < parallel_threshold) return 1;
  return std::min(available_parallelism(), max_chunk_workers);
}

void run_indexed(std::size_t n, std::size_t max_threads, const std::function<void(std::size_t)>& task) {
  if (n == 0) return;
  std::vector<std::exception_ptr> failures(n);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      try {
        task(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };

  const std::size_t wanted = std::min({n, max_threads, available_parallelism()});
  std::vector<std::thread> threads;
  threads.reserve(wanted);
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the system is out of threads: the calling thread takes over below
    }
  }
  // With one worker per index the calling thread only waits; with fewer (the
  // cores bound, or threads the system refused) it works through the indexes
  // that are left as well, so every index runs even when no thread started.
  if (threads.size() < n) work();
  for (std::thread& t : threads) t.join();

  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

Findings concat_findings(std::vector<Findings>&& parts) {
  if (parts.empty()) return {};
  std::size_t total = 0;
  for (const Findings& p : parts) total += p.size();
  Findings out = std::move(parts.front());
  out.reserve(total);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::move(parts[i].begin(), parts[i].end(), std::back_inserter(out));
  }
  return out;
}

Findings par_run_jobs(const model::ModelIndex& model, std::span<const RuleFamily> jobs, const util::StopFlag* stop) {
  std::vector<Findings> results(jobs.size());
  run_indexed(jobs.size(), jobs.size(), [&](std::size_t i) {
    if (!util::stop_requested(stop)) results[i] = jobs[i](model);
  });
  return concat_findings(std::move(results));
}

}  // namespace wren::validation
