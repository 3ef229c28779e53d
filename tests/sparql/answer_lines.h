#pragma once
// What the plan tests compare: a store loaded from triples, and a query's
// solutions as sorted lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "rdf/store.h"
#include "sparql/sparql_eval.h"

namespace wren::sparql::testing {

inline Store store_of(const std::vector<TripleText>& triples) {
  Store store = Store::create().value();
  BulkLoader loader = BulkLoader::open(store).value();
  EXPECT_TRUE(loader.load(triples).ok());
  EXPECT_TRUE(loader.commit().ok());
  return store;
}

// The solutions as sorted lines; "error: ..." when the run failed, "cap"
// past `cap` rows (a size not worth comparing).
// Run with `options` (a side choice forced, a budget).
inline std::vector<std::string> answer(const Query& q, const Store& store, const ExecuteOptions& options,
                                       std::size_t cap = SIZE_MAX) {
  util::Result<QueryRun> started = execute(q, store, options);
  if (!started.ok()) return {"error: " + started.error().message};
  QueryRun& run = started.value();
  std::vector<std::string> rows;
  for (;;) {
    util::Result<bool> more = run.next();
    if (!more.ok()) return {"error: " + more.error().message};
    if (!more.value()) break;
    if (rows.size() == cap) return {"cap"};
    std::string row;
    for (TermId id : run.solution()) {
      row += (id == no_term ? std::string("-") : to_ntriples(run.terms().text(id))) + " ";
    }
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

inline std::vector<std::string> answer(const Query& q, const Store& store, std::size_t cap = SIZE_MAX) {
  return answer(q, store, ExecuteOptions{}, cap);
}

// The runs whose answers a test compares with the default run's: the sides
// chosen by the costs, all handed and all kept, each with the run's memos
// on and off (ExecuteOptions::memos); the default (costed, memos on) is
// left out.
inline std::vector<ExecuteOptions> other_runs() {
  std::vector<ExecuteOptions> runs;
  for (SideChoice choice : {SideChoice::Costed, SideChoice::Handed, SideChoice::Kept}) {
    for (bool memos : {true, false}) {
      if (choice == SideChoice::Costed && memos) continue;
      ExecuteOptions run;
      run.side_choice = choice;
      run.memos = memos;
      runs.push_back(run);
    }
  }
  return runs;
}

// A run of other_runs() by its name, for a trace.
inline std::string run_name(const ExecuteOptions& run) {
  std::string name;
  switch (run.side_choice) {
    case SideChoice::Costed: name = "sides costed"; break;
    case SideChoice::Handed: name = "sides handed"; break;
    case SideChoice::Kept: name = "sides kept"; break;
  }
  return name + (run.memos ? ", memos on" : ", memos off");
}

}  // namespace wren::sparql::testing
