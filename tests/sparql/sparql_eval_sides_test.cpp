// A side's kept rows, probed by a left row: looked up by each variable
// every kept row binds and the row binds, the fewest taken, so that a probe
// of a product looks at the rows agreeing with the row on the part with the
// most values, and at none where one value is missing.

#include <gtest/gtest.h>

#include <cstdint>

#include "rdf/store.h"
#include "sparql/sparql_eval_sides.h"

namespace wren::sparql {
namespace {

TEST(SparqlKeptRows, AProbeTakesTheFewestRowsOfTheVariablesItLooksUp) {
  Store store = Store::create().value();
  RunContext ctx(store, ExecuteOptions{});
  ctx.slot_names = {"a", "b", "c"};
  // A product of 3 values of ?a and 400 of ?b; ?c is left unbound in some.
  KeptRows kept(ctx);
  for (TermId a = 1; a <= 3; ++a) {
    for (TermId b = 100; b < 500; ++b) ASSERT_TRUE(kept.add(Row{a, b, b % 2 == 0 ? b : no_term}));
  }
  kept.finish();
  struct Case {
    Row probe;
    std::size_t candidates;
  };
  const Case cases[] = {
      {{2, 250, no_term}, 3},      // by ?b: one row a value of ?a
      {{2, no_term, no_term}, 400},  // ?a alone
      {{no_term, 250, 250}, 3},    // ?c is no variable every row binds
      {{2, 9999, no_term}, 0},     // a value no kept row has
      {{7, 250, no_term}, 0},      // of either variable
  };
  for (const Case& c : cases) {
    const std::vector<std::uint32_t>* found = kept.candidates(c.probe);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->size(), c.candidates);
  }
  EXPECT_EQ(kept.candidates(Row{no_term, no_term, 7}), nullptr);  // none to look up by: every row
}

}  // namespace
}  // namespace wren::sparql
