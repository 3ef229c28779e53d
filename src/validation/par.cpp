#include "validation/par.h"

#include <iterator>

#include "validation/rules/rule_context.h"

namespace wren::validation {

std::size_t worker_count(std::size_t item_count) {
  if (item_count < parallel_threshold) return 1;
  // A pass over chunks of objects is bound by memory.
  return std::min(util::core_count(), util::memory_bound_workers);
}

Findings concat_findings(std::vector<Findings>&& parts, const util::StopFlag* stop) {
  if (parts.empty() || util::stop_requested(stop)) return {};
  std::size_t total = 0;
  for (const Findings& p : parts) total += p.size();
  // The first part is taken over when it has room for all; otherwise it is
  // moved like the others, in slices: a part can hold a finding per object,
  // and a raised flag must be seen within a few milliseconds.
  Findings out;
  std::size_t first = 0;
  if (parts.front().capacity() >= total) {
    out = std::move(parts.front());
    first = 1;
  } else {
    out.reserve(total);
  }
  for (std::size_t i = first; i < parts.size(); ++i) {
    constexpr std::size_t slice = 16384;
    for (std::size_t at = 0; at < parts[i].size(); at += slice) {
      if (util::stop_requested(stop)) return {};
      const auto from = parts[i].begin() + static_cast<std::ptrdiff_t>(at);
      std::move(from, from + static_cast<std::ptrdiff_t>(std::min(slice, parts[i].size() - at)),
                std::back_inserter(out));
    }
  }
  return out;
}

void append_findings(Findings& into, Findings&& more) {
  if (into.empty()) {
    into = std::move(more);
    return;
  }
  into.reserve(into.size() + more.size());
  std::move(more.begin(), more.end(), std::back_inserter(into));
}

Findings run_family(const RuleContext& context, FamilyRows rows) {
  const FamilyRows families[] = {rows};
  return run_families(context, families).joined();
}

FindingLists run_families(const RuleContext& context, std::span<const FamilyRows> families) {
  std::vector<const FamilyRow*> rows;
  for (const FamilyRows family : families) {
    for (const FamilyRow& row : family) {
      if (row.run != nullptr || row.run_chunked != nullptr) rows.push_back(&row);
    }
  }
  // Each row fills lists of its own; they are handed on in row order.
  std::vector<FindingLists> by_row(rows.size());
  util::run_on_crew(rows.size(), context.workers, [&](std::size_t i) {
    if (context.stopped()) return;
    if (rows[i]->run_chunked != nullptr) {
      rows[i]->run_chunked(context, by_row[i]);
      return;
    }
    Findings out;
    rows[i]->run(context, out);
    by_row[i].add(std::move(out));
  });
  FindingLists out;
  if (context.stopped()) return out;
  for (FindingLists& row : by_row) out.add(std::move(row));
  return out;
}

}  // namespace wren::validation
