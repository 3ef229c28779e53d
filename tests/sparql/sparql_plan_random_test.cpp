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
#include <random>
#include <string>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/sparql_eval.h"
#include "sparql/sparql_optimize.h"
#include "rdf/store.h"
#include "stop_probe.h"

namespace wren::sparql {
namespace {

constexpr const char* nodes[] = {"http://e/a", "http://e/b", "http://e/c", "http://e/d", "http://e/e"};
constexpr const char* predicates[] = {"p", "q", "r"};
constexpr const char* predicate_iris[] = {"http://e/p", "http://e/q", "http://e/r"};
// What a path end, a VALUES cell or a triple's object may be: graph nodes,
// a node no triple names (often: where the plans most easily part), and a
// literal.
constexpr const char* constants[] = {":a", ":b", ":e", ":z", ":z", "\"1\""};
constexpr const char* variables[] = {"?x", "?y", "?z", "?w"};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng_)];
  }

  std::vector<TripleText> graph() {
    std::vector<TripleText> out;
    for (const char* s : nodes) {
      for (const char* p : predicate_iris) {
        for (const char* o : nodes) {
          if (chance(0.15)) out.push_back({TermText::iri(s), TermText::iri(p), TermText::iri(o)});
        }
        if (chance(0.1)) out.push_back({TermText::iri(s), TermText::iri(p), TermText::literal("1")});
      }
    }
    return out;
  }

  std::string path(int depth) {
    if (depth == 0 || chance(0.3)) return std::string(chance(0.2) ? "^:" : ":") + pick(predicates);
    switch (between(0, 5)) {
      case 0: return "(" + path(depth - 1) + "/" + path(depth - 1) + ")";
      case 1: return "(" + path(depth - 1) + "|" + path(depth - 1) + ")";
      case 2: return "(" + path(depth - 1) + ")?";
      case 3: return "(" + path(depth - 1) + ")*";
      case 4: return "(" + path(depth - 1) + ")+";
      default: return "^(" + path(depth - 1) + ")";
    }
  }

  std::string end() { return chance(0.5) ? pick(variables) : pick(constants); }
  std::string subject() {
    std::string s = end();
    return s.front() == '"' ? ":a" : s;
  }

  // One member of a group: a path, a triple, a table, a sub-select, a
  // filter, a UNION; with `optional`, sometimes an OPTIONAL.
  std::string member(bool optional) {
    // EXISTS tests the row where it is written, whichever part binds its
    // variables; a nested group's OPTIONAL and !BOUND read variables the
    // rest of the group may bind too.
    if (chance(0.12)) {
      const std::string v = pick(variables);
      switch (between(0, 2)) {
        case 0: return "FILTER EXISTS { " + member(false) + " " + member(false) + " }";
        case 1: return "FILTER NOT EXISTS { " + v + " " + path(1) + " " + end() + " . }";
        default:
          return "{ " + member(false) + " OPTIONAL { " + member(false) + " } FILTER(!BOUND(" + v + ")) }";
      }
    }
    const int kind = between(0, optional ? 12 : 11);
    // Two members in a group make a join its OPTIONAL or UNION hands rows to.
    if (kind == 12) return "OPTIONAL { " + member(false) + " " + member(false) + " }";
    if (kind == 11) return "{ " + member(false) + " " + member(false) + " } UNION { " + member(false) + " }";
    if (kind == 10) {
      return std::string("FILTER(") + pick(variables) + " != " + (chance(0.5) ? pick(variables) : pick(constants)) +
             ")";
    }
    if (kind < 5) return subject() + " " + path(3) + " " + end() + " .";
    if (kind < 7) return std::string(pick(variables)) + " :" + pick(predicates) + " " + end() + " .";
    if (kind < 8) {
      return std::string("VALUES ") + pick(variables) + " { " + pick(constants) + " " +
             (chance(0.3) ? "UNDEF" : pick(constants)) + " }";
    }
    const std::string v = pick(variables);
    return "{ SELECT " + v + " { " + v + " " + path(2) + " " + end() + " } }";
  }

 private:
  std::mt19937 rng_;
};

Store store_of(const std::vector<TripleText>& triples) {
  Store store = Store::create().value();
  BulkLoader loader = BulkLoader::open(store).value();
  EXPECT_TRUE(loader.load(triples).ok());
  EXPECT_TRUE(loader.commit().ok());
  return store;
}

// The solutions as sorted lines; "error: ..." when the run failed, "cap"
// past a size not worth comparing.
std::vector<std::string> answer(const Query& q, const Store& store) {
  util::Result<QueryRun> started = execute(q, store);
  if (!started.ok()) return {"error: " + started.error().message};
  QueryRun& run = started.value();
  std::vector<std::string> rows;
  for (;;) {
    util::Result<bool> more = run.next();
    if (!more.ok()) return {"error: " + more.error().message};
    if (!more.value()) break;
    if (rows.size() == 20000) return {"cap"};
    std::string row;
    for (TermId id : run.solution()) row += (id == no_term ? std::string("-") : to_ntriples(run.terms().text(id))) + " ";
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(SparqlPlanRandom, OptimisedPathPlansAnswerAsWritten) {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  int compared = 0;
  for (std::uint32_t seed = 1; seed <= 150; ++seed) {
    Generator gen(seed);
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

// A stop raised at any reading of the budgets ends every plan within a few
// steps, wherever the run is: in a path's walk, a replayed join side, a
// kept product, an EXISTS, a sort.
TEST(SparqlPlanRandom, EveryPlanEndsSoonAfterAStop) {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  std::uint64_t most = 0;
  int checked = 0;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    Generator gen(seed);
    const Store store = store_of(gen.graph());
    for (int n = 0; n < 50; ++n) {
      std::string text = "SELECT ?x ?y ?z ?w { ";
      const int count = gen.between(1, 4);
      for (int i = 0; i < count; ++i) text += gen.member(n % 2 == 1) + " ";
      text += n % 5 == 0 ? "} ORDER BY ?x LIMIT 3" : "}";
      util::Result<Query> q = parse_query(text, options);
      ASSERT_TRUE(q.ok()) << q.error().message;
      most = std::max(most, testing::expect_stops_promptly(optimize(q.value()), store, text));
      ++checked;
    }
  }
  std::printf("%d plans stopped at every point; at most %llu steps after a stop\n", checked,
              static_cast<unsigned long long>(most));
}

}  // namespace
}  // namespace wren::sparql
