// Property paths give their pairs as the walk finds them: ASK, LIMIT and
// EXISTS over a path stop after a few steps of a large store, whether its
// ends are free or one is bound. And each path operator gives what the
// plain patterns it stands for give, duplicates included.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "answer_lines.h"
#include "rdf/store.h"
#include "sparql/algebra_build.h"
#include "sparql/rdf_names.h"
#include "sparql/sparql_eval.h"
#include "sparql/sparql_optimize.h"

namespace wren::sparql {
namespace {

using testing::answer;
using testing::store_of;

// Views must outlive the load; a deque never moves them.
TermText iri(std::deque<std::string>& keep, const std::string& local) {
  return TermText::iri(keep.emplace_back("http://e/" + local));
}

ParseOptions options() {
  ParseOptions o;
  o.prefixes = {{"", "http://e/"}, {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"}};
  return o;
}

// A chain of items, each typed, named and linked to the next: a walk from
// one item may go through all of them. The last has one more triple.
const Store& chain() {
  static const Store store = [] {
    static std::deque<std::string> keep;
    std::vector<TripleText> triples;
    constexpr int items = 4000;
    for (int i = 0; i < items; ++i) {
      const TermText item = iri(keep, "s" + std::to_string(i));
      triples.push_back({item, TermText::iri(rdf_type), iri(keep, "Item")});
      triples.push_back({item, iri(keep, "name"), TermText::literal(keep.emplace_back("item " + std::to_string(i)))});
      if (i + 1 < items) triples.push_back({item, iri(keep, "next"), iri(keep, "s" + std::to_string(i + 1))});
    }
    triples.push_back({iri(keep, "s" + std::to_string(items - 1)), iri(keep, "end"), TermText::literal("end")});
    return store_of(triples);
  }();
  return store;
}

// The steps a run takes (every check of its budgets) up to its answer: an
// ASK's, or a SELECT's first row. Checked at every step, so each is counted.
std::uint64_t steps_to_answer(const std::string& text, const Store& store) {
  util::Result<Query> q = prepare_query(text, options());
  EXPECT_TRUE(q.ok()) << (q.ok() ? "" : q.error().message);
  if (!q.ok()) return 0;
  std::uint64_t steps = 0;
  ExecuteOptions run_options;
  run_options.check_interval = 1;
  run_options.on_check = [&steps] { ++steps; };
  util::Result<QueryRun> run = execute(q.value(), store, run_options);
  EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error().message);
  if (!run.ok()) return steps;
  if (run.value().form() == QueryForm::Ask) {
    EXPECT_TRUE(run.value().boolean());
  } else {
    util::Result<bool> first = run.value().next();
    EXPECT_TRUE(first.ok() && first.value());
  }
  return steps;
}

TEST(SparqlPathStream, AnAnswerFromAPathTakesAFewSteps) {
  const char* const queries[] = {
      // Both ends free, each operator.
      "ASK { ?o !rdf:type ?q }",
      "ASK { ?o !(rdf:type|^:next) ?q }",
      "ASK { ?o !^:next ?q }",
      "ASK { ?o :name? ?q }",
      "ASK { ?o :next* ?q }",
      "ASK { ?o :next+ ?q }",
      "ASK { ?o ^:next+ ?q }",
      "ASK { ?o (:name|:next) ?q }",
      "ASK { ?o (^:next|:name) ?q }",
      "ASK { ?o ((:next/:next)|:missing) ?q }",
      "ASK { ?o (:next/^:next)* ?q }",
      "SELECT * { ?o !rdf:type ?q } LIMIT 1",
      "SELECT * { ?o :name? ?q }",
      "SELECT ?s { ?s a :Item FILTER EXISTS { ?o !rdf:type ?q } }",
      "SELECT ?s { ?s a :Item FILTER EXISTS { ?o :next+ ?q } }",
      // From a bound end, the walk goes only as far as it must.
      "ASK { :s0 :next+ :s3 }",
      "ASK { :s0 :next* ?q }",
      "ASK { :s3999 ^:next+ ?q }",
      "SELECT ?q { :s0 (:next|:name)+ ?q } LIMIT 2",
      "SELECT ?s { ?s a :Item FILTER EXISTS { ?s :next+ ?q } }",
  };
  const Store& store = chain();
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    // Walking to the end, or listing the start nodes first, takes a step
    // a node at least.
    EXPECT_LT(steps_to_answer(query, store), store.size() / 50);
  }
}

// A path whose ends are unchanged walks once: an EXISTS asked again for each
// row takes what the first walk gave, even when it stopped at its first
// pair, and goes on from there.
TEST(SparqlPathStream, AWalkWithTheSameEndsIsGivenAgain) {
  // Only the last item's last triple matches: a walk goes through the store.
  const struct {
    const char* query;
    const char* count;
  } cases[] = {
      {"SELECT (COUNT(*) AS ?n) { ?s a :Item FILTER EXISTS { ?o !(rdf:type|:name|:next) ?q } }", "4000"},
      {"SELECT (COUNT(*) AS ?n) { ?s a :Item FILTER EXISTS { ?o !(rdf:type|:name|:next|:end) ?q } }", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    util::Result<Query> q = prepare_query(c.query, options());
    ASSERT_TRUE(q.ok()) << q.error().message;
    std::uint64_t steps = 0;
    ExecuteOptions run_options;
    run_options.check_interval = 1;
    run_options.on_check = [&steps] { ++steps; };
    util::Result<QueryRun> run = execute(q.value(), chain(), run_options);
    ASSERT_TRUE(run.ok()) << run.error().message;
    ASSERT_TRUE(run.value().next().value());
    EXPECT_EQ(run.value().terms().text(run.value().solution()[0]).lexical, c.count);
    // One walk, and a few steps for each of the 4000 rows.
    EXPECT_LT(steps, 2 * chain().size() + 20 * 4000);
  }
}

// ------------------------------------------------------------ answers

// A graph in layers: links go from one layer to the next, so no walk is
// longer than three links, and a closure is the union of its first three
// powers. Two predicates often join the same two nodes, so bags and sets
// differ.
Store layered(std::uint32_t seed) {
  static std::deque<std::string> keep;
  std::mt19937 rng(seed);
  std::vector<TripleText> triples;
  auto node = [&](int layer, int i) { return iri(keep, "n" + std::to_string(layer) + std::to_string(i)); };
  const char* const predicates[] = {"p", "q", "r"};
  for (int layer = 0; layer < 4; ++layer) {
    for (int i = 0; i < 4; ++i) {
      if (rng() % 2 == 0) triples.push_back({node(layer, i), TermText::iri(rdf_type), iri(keep, "T")});
      if (rng() % 3 == 0) triples.push_back({node(layer, i), iri(keep, "r"), TermText::literal("v")});
      if (layer == 3) continue;
      for (int j = 0; j < 4; ++j) {
        for (const char* p : predicates) {
          if (rng() % 3 == 0) triples.push_back({node(layer, i), iri(keep, p), node(layer + 1, j)});
        }
      }
    }
  }
  return store_of(triples);
}

TEST(SparqlPathStream, EachPathGivesWhatItsPlainPatternsGive) {
  // Zero-length steps: every node of the data with itself.
  const std::string nodes = "{ { ?o ?x0 ?y0 } UNION { ?y0 ?x0 ?o } } BIND(?o AS ?q)";
  const std::string plus = "{ ?o :p ?q } UNION { ?o :p/:p ?q } UNION { ?o :p/:p/:p ?q }";
  const struct {
    std::string path;
    std::string plain;
  } cases[] = {
      {"SELECT ?o ?q { ?o !rdf:type ?q }", "SELECT ?o ?q { ?o ?x ?q FILTER(?x != rdf:type) }"},
      {"SELECT ?o ?q { ?o !^:p ?q }", "SELECT ?o ?q { ?q ?x ?o FILTER(?x != :p) }"},
      {"SELECT ?o ?q { ?o !(rdf:type|^:p) ?q }",
       "SELECT ?o ?q { { ?o ?x ?q FILTER(?x != rdf:type) } UNION { ?q ?x ?o FILTER(?x != :p) } }"},
      {"SELECT ?o ?q { ?o (:p|:q) ?q }", "SELECT ?o ?q { { ?o :p ?q } UNION { ?o :q ?q } }"},
      {"SELECT ?o ?q { ?o (:p|^:q|:p) ?q }", "SELECT ?o ?q { { ?o :p ?q } UNION { ?q :q ?o } UNION { ?o :p ?q } }"},
      {"SELECT ?o ?q { ?o ((:p/:q)|:r) ?q }", "SELECT ?o ?q { { ?o :p ?m . ?m :q ?q } UNION { ?o :r ?q } }"},
      {"SELECT ?o ?q { ?o (^(:p/(:q|:r))|:r) ?q }",
       "SELECT ?o ?q { { ?q :p ?m { ?m :q ?o } UNION { ?m :r ?o } } UNION { ?o :r ?q } }"},
      {"SELECT ?o ?q { ?o (:p|:q)/(:q|:r) ?q }",
       "SELECT ?o ?q { { ?o :p ?m } UNION { ?o :q ?m } { ?m :q ?q } UNION { ?m :r ?q } }"},
      {"SELECT ?o ?q { ?o :p? ?q }", "SELECT DISTINCT ?o ?q { { ?o :p ?q } UNION { " + nodes + " } }"},
      {"SELECT ?o ?q { ?o (:p/:q)? ?q }", "SELECT DISTINCT ?o ?q { { ?o :p/:q ?q } UNION { " + nodes + " } }"},
      {"SELECT ?o ?q { ?o :p+ ?q }", "SELECT DISTINCT ?o ?q { " + plus + " }"},
      {"SELECT ?o ?q { ?o :p* ?q }", "SELECT DISTINCT ?o ?q { " + plus + " UNION { " + nodes + " } }"},
      {"SELECT ?o ?q { ?q ^:p+ ?o }", "SELECT DISTINCT ?o ?q { " + plus + " }"},
      {"SELECT ?o ?q { ?o (:p|:p)+ ?q }", "SELECT DISTINCT ?o ?q { " + plus + " }"},
      // From a bound end: a table, a join, a constant, both ends.
      {"SELECT ?o ?q { VALUES ?o { :n00 :n01 :n10 } ?o :p+ ?q }",
       "SELECT DISTINCT ?o ?q { VALUES ?o { :n00 :n01 :n10 } " + plus + " }"},
      {"SELECT ?o ?q { ?q ^:p+ :n00 BIND(:n00 AS ?o) }", "SELECT DISTINCT ?o ?q { " + plus + " FILTER(?o = :n00) }"},
      {"SELECT ?o ?q { ?o :p ?q . ?o (:p|:q)* ?q }", "SELECT ?o ?q { ?o :p ?q }"},
      {"SELECT ?o ?q { ?o :p ?q . ?o (:p|:p|:q) ?q }",
       "SELECT ?o ?q { ?o :p ?q { ?o :p ?q } UNION { ?o :p ?q } UNION { ?o :q ?q } }"},
      // The same ends for every row: a product, and EXISTS.
      {"SELECT ?t ?o ?q { ?t a :T . ?o !rdf:type ?q }",
       "SELECT ?t ?o ?q { ?t a :T . ?o ?x ?q FILTER(?x != rdf:type) }"},
      {"SELECT ?o ?q { ?o a ?q FILTER EXISTS { ?o (:p|:q)+ ?z } }",
       "SELECT ?o ?q { ?o a ?q FILTER EXISTS { { ?o :p ?z } UNION { ?o :q ?z } } }"},
      {"SELECT ?o ?q { ?o a ?q FILTER EXISTS { ?a !rdf:type ?b } }", "SELECT ?o ?q { ?o a ?q }"},
  };
  int rows = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    const Store store = layered(seed);
    for (const auto& c : cases) {
      SCOPED_TRACE("graph " + std::to_string(seed) + ": " + c.path);
      util::Result<Query> plain = parse_query(c.plain, options());
      ASSERT_TRUE(plain.ok()) << plain.error().message;
      const std::vector<std::string> want = answer(plain.value(), store);
      ASSERT_FALSE(!want.empty() && want.front().starts_with("error: ")) << want.front();
      util::Result<Query> as_written = parse_query(c.path, options());
      ASSERT_TRUE(as_written.ok()) << as_written.error().message;
      EXPECT_EQ(answer(as_written.value(), store), want);
      util::Result<Query> optimised = prepare_query(c.path, options());
      ASSERT_TRUE(optimised.ok()) << optimised.error().message;
      EXPECT_EQ(answer(optimised.value(), store), want);
      rows += static_cast<int>(want.size());
    }
  }
  EXPECT_GT(rows, 10000);  // the graphs give the paths something to walk
}

}  // namespace
}  // namespace wren::sparql
