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

}  // namespace wren::sparql::testing
