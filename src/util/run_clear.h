#pragma once
// Emptying a large hash table a run of entries at a time. Freeing a table of
// a million entries is one long step of its owner's work; where that work
// must hear its budget and a cancel, the table is emptied in runs with a
// call between them that reads them.

#include <cstddef>

namespace wren::util {

// Entries freed between two calls of `between_runs`.
inline constexpr std::size_t clear_run = 4096;

// Empties `table` (a node-based hash container), calling `between_runs()`
// after each run of `clear_run` entries; a small table is cleared at once.
template <class Table, class BetweenRuns>
void clear_in_runs(Table& table, BetweenRuns&& between_runs) {
  while (table.size() > clear_run) {
    for (std::size_t i = 0; i < clear_run; ++i) table.erase(table.begin());
    between_runs();
  }
  table.clear();
}

}  // namespace wren::util
