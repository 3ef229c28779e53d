#pragma once
// Short-lived worker threads scoped to one call. Work is cut into chunks (or
// jobs), run on worker threads that borrow the caller's data read-only, and
// the results are joined in chunk order, so output never depends on timing.
//
// Thread counts are bounded by the machine's cores. When the system refuses
// to start a thread, the chunks it would have run are run on the calling
// thread instead; the results and their order stay the same. An exception
// thrown by a task (memory exhaustion) is carried to the calling thread and
// rethrown there after every worker has been joined, so it reaches the
// request loop instead of ending the process.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "util/stop.h"
#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

// Items below which a chunked pass runs on the calling thread alone.
inline constexpr std::size_t parallel_threshold = 20000;
// Most chunk workers of one pass.
inline constexpr std::size_t max_chunk_workers = 8;

// The machine's available parallelism; 1 when it cannot be learned.
std::size_t available_parallelism();

// 1 below 20,000 items; otherwise the smaller of the available parallelism and 8.
std::size_t worker_count(std::size_t item_count);

// Runs task(i) for every i in [0, n), each exactly once, on at most
// min(n, max_threads, available_parallelism()) worker threads that take the
// indexes in turn; the calling thread takes the remaining indexes itself when
// fewer threads could be started (max_threads 0 runs everything on the
// calling thread). Every worker is joined before it returns; the first
// exception of a task, by index, is then rethrown.
void run_indexed(std::size_t n, std::size_t max_threads, const std::function<void(std::size_t)>& task);

// Consecutive chunks of ceil(n / max(k, 1)) items, the last one shorter; no
// chunk for an empty list.
template <class T>
std::vector<std::span<const T>> split_chunks(std::span<const T> items, std::size_t k) {
  std::vector<std::span<const T>> chunks;
  const std::size_t n = items.size();
  if (n == 0) return chunks;
  const std::size_t parts = std::max<std::size_t>(k, 1);
  std::size_t size = (n + parts - 1) / parts;
  if (size == 0) size = 1;
  for (std::size_t start = 0; start < n; start += size) {
    chunks.push_back(items.subspan(start, std::min(size, n - start)));
  }
  return chunks;
}

// Consecutive chunks of groups, each closed as soon as its running weight
// reaches ceil(total / max(k, 1)) (at least 1); the last chunk takes the rest.
template <class G, class WeightOf>
std::vector<std::span<const G>> split_weighted(std::span<const G> groups, std::size_t k, WeightOf weight_of) {
  std::vector<std::span<const G>> chunks;
  if (groups.empty()) return chunks;
  std::size_t total = 0;
  for (const G& g : groups) total += static_cast<std::size_t>(weight_of(g));
  const std::size_t parts = std::max<std::size_t>(k, 1);
  std::size_t target = (total + parts - 1) / parts;
  if (target == 0) target = 1;
  std::size_t start = 0;
  std::size_t running = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    running += static_cast<std::size_t>(weight_of(groups[i]));
    if (running >= target) {
      chunks.push_back(groups.subspan(start, i + 1 - start));
      start = i + 1;
      running = 0;
    }
  }
  if (start < groups.size()) chunks.push_back(groups.subspan(start));
  return chunks;
}

// The task's result for each chunk, in chunk order. One chunk runs on the
// calling thread; several run on one worker thread each (up to the cores).
template <class T, class Task>
auto par_chunk_results(const std::vector<std::span<const T>>& chunks, Task task)
    -> std::vector<decltype(task(std::span<const T>{}))> {
  using R = decltype(task(std::span<const T>{}));
  std::vector<R> results;
  if (chunks.empty()) return results;
  if (chunks.size() == 1) {
    results.push_back(task(chunks.front()));
    return results;
  }
  results.resize(chunks.size());
  run_indexed(chunks.size(), chunks.size(), [&](std::size_t i) { results[i] = task(chunks[i]); });
  return results;
}

// Appends each list of findings to the first, in order.
Findings concat_findings(std::vector<Findings>&& parts);

// The concatenated findings of the task on each chunk, in chunk order.
template <class T, class Task>
Findings par_map_chunks(const std::vector<std::span<const T>>& chunks, Task task) {
  return concat_findings(par_chunk_results(chunks, std::move(task)));
}

// A rule family: reads a model, returns its findings.
using RuleFamily = Findings (*)(const model::ModelIndex&);

// Runs every job on the model, each on a worker thread of its own (up to the
// cores), and returns their findings concatenated in job order. A job not yet
// started when the stop flag is raised is passed over.
Findings par_run_jobs(const model::ModelIndex& model, std::span<const RuleFamily> jobs,
                      const util::StopFlag* stop = nullptr);

}  // namespace wren::validation
