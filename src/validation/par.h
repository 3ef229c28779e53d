#pragma once
// Side-by-side work for the rules, on the program's one thread crew
// (util::run_on_crew): a list of objects cut into chunks, or the rows of the
// rule families. The workers borrow the caller's data read-only and the
// results are joined in chunk or row order, so output never depends on
// timing or on the number of threads.
//
// When the system refuses to start a thread, the crew's calling thread runs
// what it would have run; the results and their order stay the same. An
// exception thrown by a task (memory exhaustion) is carried to the calling
// thread and rethrown there after every thread has been joined, so it
// reaches the request loop instead of ending the process.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "util/stop.h"
#include "util/thread_crew.h"
#include "validation/finding.h"
#include "validation/finding_lists.h"

namespace wren::validation {

class RuleContext;

// Items below which a chunked pass runs on the calling thread alone.
inline constexpr std::size_t parallel_threshold = 20000;

// 1 below 20,000 items; otherwise the smaller of the core count and 8.
std::size_t worker_count(std::size_t item_count);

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
  const std::size_t threads = std::min(chunks.size(), util::core_count());
  util::run_on_crew(chunks.size(), threads, [&](std::size_t i) { results[i] = task(chunks[i]); });
  return results;
}

// Appends each list of findings to the first, in order. Once the stop flag is
// raised it gives up and returns nothing.
Findings concat_findings(std::vector<Findings>&& parts, const util::StopFlag* stop = nullptr);

// Moves the findings onto the end of `into`; an empty `into` takes the list over.
void append_findings(Findings& into, Findings&& more);

// The concatenated findings of the task on each chunk, in chunk order.
template <class T, class Task>
Findings par_map_chunks(const std::vector<std::span<const T>>& chunks, Task task) {
  return concat_findings(par_chunk_results(chunks, std::move(task)));
}

// --- Rule families -------------------------------------------------------------

// One rule (or one pass over the model that reports several): reads the
// context, appends its findings to `out`, nothing else.
using RuleFn = void (*)(const RuleContext& context, Findings& out);
// A rule that cuts its work into chunks run side by side: it hands on each
// chunk's list as it is (in chunk order) instead of joining them.
using ChunkedRuleFn = void (*)(const RuleContext& context, FindingLists& out);

// A row of a family's table: what the rule checks, for readers of the table,
// and the rule, one of the two forms. A family is its rows, in the order of
// its findings.
struct FamilyRow {
  std::string_view checks;
  RuleFn run = nullptr;
  ChunkedRuleFn run_chunked = nullptr;
};
using FamilyRows = std::span<const FamilyRow>;

// The rows of one family on the context's workers, findings in row order, in
// one list (for callers that run one family alone).
Findings run_family(const RuleContext& context, FamilyRows rows);

// The rows of every family, all in one list on the context's workers (so a
// short family leaves no core idle while a long one runs), findings family by
// family, each in row order. A row not yet started when the context's stop
// flag is raised is passed over. The rows' lists are handed on as they are.
FindingLists run_families(const RuleContext& context, std::span<const FamilyRows> families);

}  // namespace wren::validation
