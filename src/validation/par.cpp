#include "validation/par.h"

#include <iterator>

#include "validation/rules/rule_context.h"

namespace wren::validation {

std::size_t worker_count(std::size_t item_count) {
  if (item_count < parallel_threshold) return 1;
  return std::min(util::core_count(), max_chunk_workers);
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

Findings run_family(const RuleContext& context, FamilyRows rows) {
  const FamilyRows families[] = {rows};
  return run_families(context, families);
}

Findings run_families(const RuleContext& context, std::span<const FamilyRows> families,
                      const util::StopFlag* stop) {
  std::vector<const FamilyRow*> rows;
  for (const FamilyRows family : families) {
    for (const FamilyRow& row : family) {
      if (row.run != nullptr) rows.push_back(&row);
    }
  }
  // Each row fills its own list; the lists join in row order.
  std::vector<Findings> by_row(rows.size());
  util::run_on_crew(rows.size(), context.workers, [&](std::size_t i) {
    if (!util::stop_requested(stop)) rows[i]->run(context, by_row[i]);
  });
  return concat_findings(std::move(by_row));
}

}  // namespace wren::validation
