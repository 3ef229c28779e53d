// Random property-path queries over small random graphs: the optimised
// plan gives the answer of the plain translation evaluated in written order,
// and so does the plain translation of the same members written in reverse;
// which end of a path or which part of a join evaluation starts from must
// never change an answer. Paths mix every operator (/ | ^ ? * +); their ends
// are variables shared with triples, VALUES tables, sub-selects, filters,
// UNIONs, OPTIONALs and EXISTS, or constants, often a node the graph does not hold (a
// zero-length step matches a constant regardless, a node handed over by a
// join only when the graph holds it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "answer_lines.h"
#include "query_generator.h"
#include "sparql/algebra_build.h"
#include "sparql/sparql_eval.h"
#include "sparql/sparql_optimize.h"
#include "rdf/store.h"
#include "stop_probe.h"

namespace wren::sparql {
namespace {

using testing::store_of;
// Answers past 20,000 rows are not compared.
std::vector<std::string> answer(const Query& q, const Store& store) { return testing::answer(q, store, 20000); }

TEST(SparqlPlanRandom, OptimisedPathPlansAnswerAsWritten) {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  int compared = 0;
  for (std::uint32_t seed = 1; seed <= 150; ++seed) {
    QueryGenerator gen(seed);
    const Store store = store_of(gen.graph());
    for (int n = 0; n < 50; ++n) {
      // An OPTIONAL joins what is written before it: the reversed order
      // means something else, so only every other query has one.
      const bool optional = n % 2 == 1;
      std::vector<std::string> members;
      const int count = gen.between(1, 4);
      for (int i = 0; i < count; ++i) members.push_back(gen.member(optional));
      const bool has_optional =
          std::any_of(members.begin(), members.end(), [](const std::string& m) { return m.starts_with("OPTIONAL"); });
      std::string forward, backward;
      for (std::size_t i = 0; i < members.size(); ++i) {
        forward += members[i] + " ";
        backward += members[members.size() - 1 - i] + " ";
      }
      const std::string head = "SELECT ?x ?y ?z ?w { ";
      const std::string text = head + forward + "}";
      SCOPED_TRACE("graph " + std::to_string(seed) + ": " + text);
      util::Result<Query> written = parse_query(text, options);
      ASSERT_TRUE(written.ok()) << written.error().message;
      util::Result<Query> reversed = parse_query(head + backward + "}", options);
      ASSERT_TRUE(reversed.ok()) << reversed.error().message;
      const std::vector<std::string> plain = answer(written.value(), store);
      if (plain == std::vector<std::string>{"cap"}) continue;
      ASSERT_FALSE(!plain.empty() && plain.front().starts_with("error: ")) << plain.front();
      EXPECT_EQ(answer(optimize(written.value()), store), plain);
      if (!has_optional) {
        EXPECT_EQ(answer(reversed.value(), store), plain);
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 6000);
}

// An OPTIONAL after triples and parts goes before the parts when it shares
// with them only what the triples bind, and stays after them otherwise; a
// FILTER(!BOUND) on what it binds then filters it before the parts. The
// plan answers as written either way, multiplicity and unbound cells kept.
TEST(SparqlPlanRandom, AnOptionalBeforeThePartsAnswersAsWritten) {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  const char* queries[] = {
      "SELECT * { ?x :p ?y { ?y :q ?z } UNION { ?y :r ?z } OPTIONAL { ?x :q ?w } }",
      "SELECT * { ?x :p ?y { ?y :q ?z } UNION { ?y :r ?z } OPTIONAL { ?x :q ?w } FILTER(!BOUND(?w)) }",
      "SELECT * { ?x :p ?y { ?y :q ?z } UNION { ?x :r ?z } OPTIONAL { ?x :r ?z } }",    // ?z from the parts: stays
      "SELECT * { ?x :p ?y { ?y :q ?z } UNION { ?y :r ?w } OPTIONAL { ?y :q ?w } }",    // ?w from a branch: stays
      "SELECT * { ?x :p ?y . ?y :q* ?z OPTIONAL { ?x :r ?w FILTER(?w != :a) } }",
      "SELECT * { ?x :p ?y . VALUES ?z { :a :b UNDEF } OPTIONAL { ?y :p ?z } }",          // ?z from the table: stays
      "SELECT * { ?x :p ?y { SELECT ?y { ?y :q ?v } } OPTIONAL { ?y :r ?v } }",          // ?v not projected: apart
  };
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    QueryGenerator gen(seed);
    const Store store = store_of(gen.graph());
    for (const char* text : queries) {
      SCOPED_TRACE("graph " + std::to_string(seed) + ": " + text);
      util::Result<Query> q = parse_query(text, options);
      ASSERT_TRUE(q.ok()) << q.error().message;
      EXPECT_EQ(answer(optimize(q.value()), store), answer(q.value(), store));
    }
  }
}

// A MINUS handed the row around it (an OPTIONAL's right side, a group
// joined to others) removes what it removes evaluated on its own: the same
// group written as a sub-select, which is never handed a row, answers the
// same. Its sides share variables with each other and with the row, or not.
TEST(SparqlPlanRandom, AMinusHandedARowAnswersAsOnItsOwn) {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  int compared = 0;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    QueryGenerator gen(seed);
    const Store store = store_of(gen.graph());
    for (int n = 0; n < 40; ++n) {
      const std::string outer = gen.member(false);
      const std::string group = gen.member(false) + " MINUS { " + gen.member(false) + " }";
      const std::string after = gen.chance(0.5) ? gen.member(false) : "";
      const bool optional = n % 2 == 0;
      const auto text = [&](const std::string& inner) {
        return "SELECT * { " + outer + (optional ? " OPTIONAL { " : " { ") + inner + " } " + after + " }";
      };
      const std::string handed = text(group);
      SCOPED_TRACE("graph " + std::to_string(seed) + ": " + handed);
      util::Result<Query> q = parse_query(handed, options);
      ASSERT_TRUE(q.ok()) << q.error().message;
      util::Result<Query> alone = parse_query(text("{ SELECT * { " + group + " } }"), options);
      ASSERT_TRUE(alone.ok()) << alone.error().message;
      const std::vector<std::string> expected = answer(alone.value(), store);
      if (expected == std::vector<std::string>{"cap"}) continue;
      EXPECT_EQ(answer(q.value(), store), expected);
      EXPECT_EQ(answer(optimize(q.value()), store), expected);
      ++compared;
    }
  }
  EXPECT_GT(compared, 2000);
}

// Whether a join's, an OPTIONAL's or a MINUS's right side is handed rows
// or kept, and whether the run keeps its memos, never changes an answer:
// each random query runs with its sides chosen by the costs, all handed and
// all kept, each with the memos on and off.
TEST(SparqlPlanRandom, EverySideChoiceAnswersAlikeMemosOnOrOff) {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  int compared = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    QueryGenerator gen(seed);
    const Store store = store_of(gen.graph());
    for (int n = 0; n < 10; ++n) {
      std::string text = "SELECT ?x ?y ?z ?w { ";
      const int count = gen.between(1, 3);
      for (int i = 0; i < count; ++i) text += gen.member(true) + " ";
      if (gen.chance(0.4)) text += "MINUS { " + gen.member(false) + " " + gen.member(false) + " } ";
      if (gen.chance(0.3)) text += "OPTIONAL { " + gen.member(false) + " MINUS { " + gen.member(false) + " } } ";
      text += "}";
      SCOPED_TRACE("graph " + std::to_string(seed) + ": " + text);
      util::Result<Query> q = prepare_query(text, options);
      ASSERT_TRUE(q.ok()) << q.error().message;
      const std::vector<std::string> chosen = answer(q.value(), store);
      if (chosen == std::vector<std::string>{"cap"}) continue;
      ASSERT_FALSE(!chosen.empty() && chosen.front().starts_with("error: ")) << chosen.front();
      for (const ExecuteOptions& run : testing::other_runs()) {
        SCOPED_TRACE(testing::run_name(run));
        EXPECT_EQ(testing::answer(q.value(), store, run, 20000), chosen);
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 350);
}

// A BIND in a UNION branch, an OPTIONAL, a braced group or first in the
// group, reading a variable its own group binds or one bound only around
// it (out of its scope: it binds nothing, unless its expression gives a
// value of an unbound variable), read after by BOUND or a pattern. The
// plan answers as written.
TEST(SparqlPlanRandom, ABindReadingAVariableOutOfItsScopeAnswersAsWritten) {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  std::size_t compared = 0;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    QueryGenerator gen(seed);
    const Store store = store_of(gen.graph());
    for (int n = 0; n < 40; ++n) {
      const std::string v = gen.pick(QueryGenerator::variables);
      const char* reads[] = {"", "STR(", "COALESCE(", "BOUND("};
      const std::string read = gen.pick(reads);
      const std::string expr = read.empty() ? v : read + v + (read == "COALESCE(" ? ", :z)" : ")");
      const std::string own = gen.chance(0.4) ? gen.member(false) + " " : "";
      const std::string bind = own + "BIND(" + expr + " AS ?b)";
      const std::string outer = gen.member(false) + " " + gen.member(false);
      std::string group;
      switch (gen.between(0, 3)) {
        case 0: group = outer + " { " + gen.member(false) + " } UNION { " + bind + " }"; break;
        case 1: group = outer + " OPTIONAL { " + bind + " }"; break;
        case 2: group = outer + " { " + bind + " }"; break;
        default: group = "BIND(" + expr + " AS ?b) " + outer; break;
      }
      const char* after[] = {"", "FILTER(BOUND(?b))", "FILTER(!BOUND(?b))", "?b :p ?y ."};
      const std::string text = "SELECT ?x ?y ?z ?w ?b { " + group + " " + gen.pick(after) + " }";
      SCOPED_TRACE("graph " + std::to_string(seed) + ": " + text);
      util::Result<Query> q = parse_query(text, options);
      ASSERT_TRUE(q.ok()) << q.error().message;
      const std::vector<std::string> plain = answer(q.value(), store);
      if (plain == std::vector<std::string>{"cap"}) continue;
      EXPECT_EQ(answer(optimize(q.value()), store), plain);
      ++compared;
    }
  }
  EXPECT_GT(compared, 1500u);
}

// A stop raised at any reading of the budgets ends every plan within a few
// steps, wherever the run is: in a path's walk, a replayed join side, a
// kept product, an EXISTS, a sort.
TEST(SparqlPlanRandom, EveryPlanEndsSoonAfterAStop) {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  std::uint64_t most = 0;
  int checked = 0;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    QueryGenerator gen(seed);
    const Store store = store_of(gen.graph());
    for (int n = 0; n < 50; ++n) {
      std::string text = "SELECT ?x ?y ?z ?w { ";
      const int count = gen.between(1, 4);
      for (int i = 0; i < count; ++i) text += gen.member(n % 2 == 1) + " ";
      text += n % 5 == 0 ? "} ORDER BY ?x LIMIT 3" : "}";
      util::Result<Query> q = parse_query(text, options);
      ASSERT_TRUE(q.ok()) << q.error().message;
      most = std::max(most, testing::expect_stops_promptly(optimize(q.value()), store, text));
      most = std::max(most, testing::expect_prepared_stops_promptly(text, options, store, text));
      ++checked;
    }
  }
  std::printf("%d plans stopped at every point; at most %llu steps after a stop\n", checked,
              static_cast<unsigned long long>(most));
}

}  // namespace
}  // namespace wren::sparql
