// Each of the optimiser's rewrites, one at a time: the plan with it turned
// off and with it on (all others on), as the algebra prints, and the same
// answers from both plans over a small store.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "answer_lines.h"
#include "sparql/algebra_build.h"
#include "sparql/sparql_optimize_internal.h"
#include "sparql/sparql_prepare_internal.h"

namespace wren::sparql {
namespace {

using testing::answer;
using testing::store_of;

TermText e(const char* local) {
  static std::deque<std::string> keep;  // views must outlive the load; a deque never moves them
  keep.push_back(std::string("http://e/") + local);
  return TermText::iri(keep.back());
}

const Store& store() {
  static const Store s = store_of({
      {e("a"), e("p"), e("b")},
      {e("b"), e("p"), e("c")},
      {e("c"), e("p"), e("d")},
      {e("a"), e("q"), TermText::literal("1")},
      {e("b"), e("q"), TermText::literal("2")},
      {e("c"), e("q"), TermText::literal("3")},
      {e("a"), e("r"), e("x")},
      {e("d"), e("r"), e("y")},
  });
  return s;
}

struct RuleCase {
  const char* rule;
  bool OptimizeRules::*off;
  const char* query;
  const char* without;  // the plan with the rule off
  const char* with;     // and with it on
};

Query optimized(const char* text, const OptimizeRules& rules) {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  PrepareBudget budget(options);
  util::Result<Query> q = parse_query(text, options, budget);
  EXPECT_TRUE(q.ok()) << (q.ok() ? "" : q.error().message);
  if (!q.ok()) return Query{};
  Query out = optimize(q.value(), budget, rules);
  EXPECT_FALSE(budget.failed());
  return out;
}

TEST(SparqlOptimizeRules, EachRewriteFiresAndKeepsTheAnswers) {
  const RuleCase cases[] = {
      {"merge_joins", &OptimizeRules::merge_joins,
       "SELECT * { ?s :p ?o . ?o :p+ ?z }",
       "(project (?s ?o ?z) (join (bgp (?s <http://e/p> ?o)) (path ?o (path+ <http://e/p>) ?z)))",
       "(project (?s ?o ?z) (bgp (?s <http://e/p> ?o) (path ?o (path+ <http://e/p>) ?z)))"},
      {"tables_into_optionals", &OptimizeRules::tables_into_optionals,
       "SELECT * { ?s :p ?o OPTIONAL { ?o :q ?n } VALUES ?s { :a :c } }",
       "(project (?s ?o ?n) (join (leftjoin (bgp (?s <http://e/p> ?o)) (bgp (?o <http://e/q> ?n))) (table "
       "(vars ?s) (row [?s <http://e/a>]) (row [?s <http://e/c>]))))",
       "(project (?s ?o ?n) (leftjoin (bgp (?s <http://e/p> ?o) (table (vars ?s) (row [?s <http://e/a>]) "
       "(row [?s <http://e/c>]))) (bgp (?o <http://e/q> ?n))))"},
      {"lone_optionals", &OptimizeRules::lone_optionals,
       "SELECT * { ?s :p ?o OPTIONAL { ?x :r :y } ?s :q ?n }",
       "(project (?s ?o ?x ?n) (leftjoin (bgp (?s <http://e/p> ?o) (?s <http://e/q> ?n)) (bgp (?x <http://e/r> "
       "<http://e/y>))))",
       "(project (?s ?o ?x ?n) (bgp (?s <http://e/p> ?o) (?s <http://e/q> ?n) (leftjoin (bgp) (bgp (?x "
       "<http://e/r> <http://e/y>)))))"},
      {"constant_conditions", &OptimizeRules::constant_conditions,
       "SELECT * { ?s :p ?o FILTER(1 > 2) }",
       "(project (?s ?o) (bgp (?s <http://e/p> ?o) (where ((> \"1\"^^<http://www.w3.org/2001/XMLSchema#integer> "
       "\"2\"^^<http://www.w3.org/2001/XMLSchema#integer>)))))",
       "(table (vars))"},
      {"constant_conditions", &OptimizeRules::constant_conditions,
       "SELECT * { ?s :p ?o FILTER(2 > 1 && ?o != :c) }",
       "(project (?s ?o) (bgp (?s <http://e/p> ?o) (where ((> \"2\"^^<http://www.w3.org/2001/XMLSchema#integer> "
       "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>) (!= ?o <http://e/c>)))))",
       "(project (?s ?o) (bgp (?s <http://e/p> ?o) (where ((!= ?o <http://e/c>)))))"},
      // An OPTIONAL's condition reading a variable bound only further on:
      // unbound where the condition is tested, whatever the row becomes.
      {"constant_conditions", &OptimizeRules::constant_conditions,
       "SELECT * { ?s :p ?o OPTIONAL { ?o :q ?n FILTER(?late != :z) } ?s :r ?late }",
       "(project (?s ?o ?n ?late) (join (leftjoin (bgp (?s <http://e/p> ?o)) (bgp (?o <http://e/q> ?n)) ((!= ?late "
       "<http://e/z>))) (bgp (?s <http://e/r> ?late))))",
       "(project (?s ?o ?n ?late) (bgp (?s <http://e/p> ?o) (?s <http://e/r> ?late)))"},
      {"place_filters", &OptimizeRules::place_filters,
       "SELECT * { ?s :p ?o OPTIONAL { ?o :q ?n } FILTER(?s != :a) }",
       "(project (?s ?o ?n) (filter ((!= ?s <http://e/a>)) (leftjoin (bgp (?s <http://e/p> ?o)) (bgp (?o "
       "<http://e/q> ?n)))))",
       "(project (?s ?o ?n) (leftjoin (bgp (?s <http://e/p> ?o) (where ((!= ?s <http://e/a>)))) (bgp (?o "
       "<http://e/q> ?n))))"},
      {"optional_conditions", &OptimizeRules::optional_conditions,
       "SELECT * { ?s :p ?o OPTIONAL { ?o :q ?n FILTER(?n != \"2\") } }",
       "(project (?s ?o ?n) (leftjoin (bgp (?s <http://e/p> ?o)) (bgp (?o <http://e/q> ?n)) ((!= ?n \"2\"))))",
       "(project (?s ?o ?n) (leftjoin (bgp (?s <http://e/p> ?o)) (bgp (?o <http://e/q> ?n) (where ((!= "
       "?n \"2\"))))))"},
      {"optional_before_parts", &OptimizeRules::optional_before_parts,
       "SELECT * { ?s :p ?o . ?o :p+ ?z OPTIONAL { ?s :q ?n } }",
       "(project (?s ?o ?z ?n) (leftjoin (bgp (?s <http://e/p> ?o) (path ?o (path+ <http://e/p>) ?z)) (bgp "
       "(?s <http://e/q> ?n))))",
       "(project (?s ?o ?z ?n) (join (leftjoin (bgp (?s <http://e/p> ?o)) (bgp (?s <http://e/q> ?n))) (bgp "
       "(path ?o (path+ <http://e/p>) ?z))))"},
      {"exists_patterns", &OptimizeRules::exists_patterns,
       "SELECT * { ?s :p ?o FILTER EXISTS { ?o :p ?z . ?z :p+ ?w } }",
       "(project (?s ?o) (bgp (?s <http://e/p> ?o) (where ((exists (join (bgp (?o <http://e/p> ?z)) (path "
       "?z (path+ <http://e/p>) ?w)))))))",
       "(project (?s ?o) (bgp (?s <http://e/p> ?o) (where ((exists (bgp (?o <http://e/p> ?z) (path ?z (path+ "
       "<http://e/p>) ?w)))))))"},
      // A BIND reading only a variable of the group around its own: an
      // error on every row, so it binds nothing and goes; the FILTER then
      // reads a variable nothing below it binds.
      {"unbound_binds", &OptimizeRules::unbound_binds,
       "SELECT ?s ?x { ?s :p ?o . { ?s :q ?n } UNION { BIND(?s AS ?x) } FILTER(BOUND(?x)) }",
       "(project (?s ?x) (filter ((BOUND ?x)) (bgp (?s <http://e/p> ?o) (union (bgp (?s <http://e/q> ?n)) "
       "(extend ((?x ?s)) (bgp))))))",
       "(table (vars))"},
      {"unbound_binds", &OptimizeRules::unbound_binds,
       "SELECT ?s ?x { ?s :p ?o . { ?s :q ?n } UNION { BIND(?s AS ?x) } }",
       "(project (?s ?x) (bgp (?s <http://e/p> ?o) (union (bgp (?s <http://e/q> ?n)) (extend ((?x ?s)) "
       "(bgp)))))",
       "(project (?s ?x) (bgp (?s <http://e/p> ?o) (union (bgp (?s <http://e/q> ?n)) (bgp))))"},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + ": " + c.query);
    OptimizeRules without;
    without.*c.off = false;
    const Query off = optimized(c.query, without);
    const Query on = optimized(c.query, OptimizeRules{});
    ASSERT_TRUE(off.pattern && on.pattern);
    EXPECT_EQ(to_sse(*off.pattern), c.without);
    EXPECT_EQ(to_sse(*on.pattern), c.with);
    const std::vector<std::string> rows = answer(on, store());
    // Only a condition no row passes leaves nothing to compare.
    EXPECT_EQ(rows.empty(), std::string(c.with) == "(table (vars))");
    EXPECT_EQ(answer(off, store()), rows);
    // With every rewrite off too: the plain translation.
    EXPECT_EQ(answer(optimized(c.query, OptimizeRules{false, false, false, false, false, false, false, false, false}), store()),
              rows);
  }
}

// Where the BIND goes and where it must stay: each query's plan holds so
// many BINDs with the rule on, and its answers are those written, with the
// rule on, off, and every rewrite off.
TEST(SparqlOptimizeRules, ABindGoesOnlyWhereWhatItReadsIsNeverBoundBelowIt) {
  struct BindCase {
    const char* query;
    std::size_t binds;  // BINDs left in the plan
    std::vector<std::string> rows;
  };
  const std::string a = "<http://e/a> ", b = "<http://e/b> ", c = "<http://e/c> ";
  const BindCase cases[] = {
      // The BIND's variable in scope: it binds.
      {"SELECT ?s ?x { ?s :q ?n BIND(?s AS ?x) }", 1, {a + a, b + b, c + c}},
      // A branch binding it for real keeps its BIND; the other loses its own.
      {"SELECT ?s ?x { ?s :p ?o . { ?s :q ?n BIND(?n AS ?x) } UNION { BIND(?s AS ?x) } FILTER(BOUND(?x)) }", 1,
       {a + "\"1\" ", b + "\"2\" ", c + "\"3\" "}},
      // A value whatever is unbound: it stays.
      {"SELECT ?s ?x { ?s :r ?o . { } UNION { BIND(COALESCE(?s, \"none\") AS ?x) } }", 1,
       {a + "\"none\" ", a + "- ", "<http://e/d> \"none\" ", "<http://e/d> - "}},
      {"SELECT ?s ?x { ?s :r ?o . { BIND(BOUND(?s) AS ?x) } }", 1,
       {a + "\"false\"^^<http://www.w3.org/2001/XMLSchema#boolean> ",
        "<http://e/d> \"false\"^^<http://www.w3.org/2001/XMLSchema#boolean> "}},
      // An OPTIONAL's right side is a group of its own: the left side's
      // ?s is out of its scope; with ?n bound inside, the BIND stays.
      {"SELECT ?s ?x { ?s :r ?o OPTIONAL { BIND(?s AS ?x) } }", 0, {a + "- ", "<http://e/d> - "}},
      {"SELECT ?s ?x { ?s :r ?o OPTIONAL { ?s :q ?n BIND(?n AS ?x) } }", 1,
       {a + "\"1\" ", "<http://e/d> - "}},
      // Bound only after the BIND in its group: unbound where it is read.
      {"SELECT ?s ?x { BIND(?s AS ?x) ?s :r ?o }", 0, {a + "- ", "<http://e/d> - "}},
      // A chain: the second reads what the first no longer binds.
      {"SELECT ?s ?y { ?s :r ?o { BIND(?s AS ?x) BIND(?x AS ?y) } }", 0, {a + "- ", "<http://e/d> - "}},
      // A sub-select sees only its own pattern.
      {"SELECT ?s ?x { ?s :r ?o { SELECT ?x { BIND(?s AS ?x) } } }", 0, {a + "- ", "<http://e/d> - "}},
      // A select expression of a variable the pattern never binds.
      {"SELECT ?s (?none AS ?x) { ?s :r ?o }", 0, {a + "- ", "<http://e/d> - "}},
      // Inside EXISTS the row gives ?s its value: the BIND binds.
      {"SELECT ?s { ?s :r ?o FILTER EXISTS { BIND(?s AS ?x) FILTER(BOUND(?x)) } }", 1, {a, "<http://e/d> "}},
      // An aggregate's value is bound by its group.
      {"SELECT (COUNT(*) AS ?n) { ?s :r ?o }", 1, {"\"2\"^^<http://www.w3.org/2001/XMLSchema#integer> "}},
  };
  for (const BindCase& k : cases) {
    SCOPED_TRACE(k.query);
    OptimizeRules without;
    without.unbound_binds = false;
    const Query on = optimized(k.query, OptimizeRules{});
    ASSERT_TRUE(on.pattern);
    const std::string plan = to_sse(*on.pattern);
    std::size_t binds = 0;
    for (std::size_t at = plan.find("(extend"); at != std::string::npos; at = plan.find("(extend", at + 1)) ++binds;
    EXPECT_EQ(binds, k.binds) << plan;
    EXPECT_EQ(answer(on, store()), k.rows);
    EXPECT_EQ(answer(optimized(k.query, without), store()), k.rows);
    EXPECT_EQ(answer(optimized(k.query, OptimizeRules{false, false, false, false, false, false, false, false, false}),
                     store()),
              k.rows);
  }
}

}  // namespace
}  // namespace wren::sparql
