// What a run keeps to answer faster (ExecuteOptions::memos) never changes an
// answer: each query of a table runs with the memos on and off, under every
// side choice, and gives the same rows. The table is written against the
// memos' limits: a level replayed for many rows and one too large to keep,
// more sets of bound variables than plans are kept for, a path whose
// record passes what it keeps, more distinct regexes than are kept
// compiled, products kept and too large to keep, and chains whose row
// estimates are asked again and again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer_lines.h"
#include "sparql/sparql_optimize.h"

namespace wren::sparql {
namespace {

using testing::store_of;

// More than a basic graph pattern's level and a path keep (2^16 matches or
// pairs), and, with two variables a row, more values than a product keeps
// of its later parts (2^18).
constexpr int star = 140'000;

// 1,000 members in 10 groups, each group with 20 of 30 tags and a link to the
// next; three groups lead to a hub with `star` spokes; a chain of 200
// nodes; 200 words and 100 patterns of text.
Store memo_store() {
  struct Written {
    std::string s, p, o;
    bool literal = false;
  };
  std::vector<Written> w;
  const auto link = [&](const std::string& s, const std::string& p, const std::string& o) {
    w.push_back({s, p, o});
  };
  const auto text = [&](const std::string& s, const std::string& p, const std::string& o) {
    w.push_back({s, p, o, true});
  };
  for (int i = 0; i < 1000; ++i) link("m" + std::to_string(i), "in", "g" + std::to_string(i % 10));
  for (int g = 0; g < 10; ++g) {
    const std::string n = "g" + std::to_string(g);
    text(n, "name", n);
    for (int k = 0; k < 20; ++k) link(n, "tag", "t" + std::to_string((g + k) % 30));
    if (g + 1 < 10) link(n, "link", "g" + std::to_string(g + 1));
    if (g < 3) link(n, "hub", "h");
  }
  text("h", "label", "hub");
  for (int i = 0; i < star; ++i) link("h", "big", "b" + std::to_string(i));
  for (int i = 0; i < 200; ++i) link("c" + std::to_string(i), "next", "c" + std::to_string(i + 1));
  for (int i = 0; i < 200; ++i) text("w" + std::to_string(i), "word", "word" + std::to_string(i));
  for (int j = 0; j < 100; ++j) text("p" + std::to_string(j), "pattern", std::to_string(j) + "$");
  // The texts a TermText views stay in `w` until the store holds them.
  for (Written& x : w) {
    x.s = "http://e/" + x.s;
    x.p = "http://e/" + x.p;
    if (!x.literal) x.o = "http://e/" + x.o;
  }
  std::vector<TripleText> t;
  for (const Written& x : w) {
    t.push_back({TermText::iri(x.s), TermText::iri(x.p), x.literal ? TermText::literal(x.o) : TermText::iri(x.o)});
  }
  return store_of(t);
}

// A VALUES table of every set of ?a..?g bound (128 rows), a row's values
// along the chain from a node of its own, joined with `rest`.
std::string every_bound_set(const std::string& rest) {
  std::string q = "SELECT * { VALUES (?a ?b ?c ?d ?e ?f ?g) {";
  for (int set = 0; set < 128; ++set) {
    q += " (";
    for (int v = 0; v < 7; ++v) q += (set >> v & 1) != 0 ? " :c" + std::to_string(set + v) : " UNDEF";
    q += " )";
  }
  return q + " } " + rest + " }";
}

// A chain of `n` OPTIONALs and MINUSes, each sized by the estimates of all
// below it.
std::string long_chain(int n) {
  std::string q = "SELECT (COUNT(*) AS ?count) { ?m :in ?g ";
  for (int i = 0; i < n; ++i) {
    const std::string t = ":t" + std::to_string(i % 30);
    q += i % 2 == 0 ? "OPTIONAL { ?g :tag " + t + " . ?g :name ?n" + std::to_string(i) + " } "
                    : "MINUS { ?m :in ?g . ?g :tag " + t + " . ?g :link :g" + std::to_string(i % 10) + " } ";
  }
  return q + "}";
}

TEST(SparqlMemos, EveryQueryAnswersAlikeWithMemosOnAndOff) {
  const Store store = memo_store();
  struct Case {
    std::string query;
    const char* count;  // the first row's first value, or nullptr: rows compared only
  };
  const Case cases[] = {
      // A level with its own filter, met again with the same lookup for
      // each row before it: its passing matches are kept, then replayed
      // (in the second, kept but met with a new lookup before a replay).
      {"SELECT ?m ?t { ?g :name ?n . ?g :tag ?t . ?m :in ?g FILTER(?m != :m5) }", nullptr},
      {"SELECT ?m ?t { ?m :in ?g FILTER(?m != :m5) ?g :tag ?t FILTER(?t != :t3) }", nullptr},
      // A level past what is kept, met once for each of three groups.
      {"SELECT (COUNT(*) AS ?count) { ?g :hub ?h . ?h :big ?b FILTER(?b != :b7) }", "419997"},
      // Walked ahead: no match of the later level passes (no row at all),
      // or the level, reached from UNION branches that bind its variable
      // and one that does not, is walked once alone and replayed.
      {"SELECT * { ?g :link ?h . ?h :tag ?t FILTER(STRENDS(STR(?t), \"x\")) }", nullptr},
      {"SELECT * { { ?g :hub :h } UNION { ?x :label \"hub\" } ?g :tag ?t FILTER(?t != :t1) }", nullptr},
      // A pattern handed rows binding one set of its variables or another:
      // a plan for each set, kept.
      {"SELECT ?m ?t { { ?m :in :g1 } UNION { ?m :in ?g } ?g :tag ?t FILTER(?t != :t2) }", nullptr},
      {"SELECT (COUNT(*) AS ?count) { { ?m :in :g1 } UNION { ?m :in ?g } ?g :tag ?t FILTER(?t != :t2) }", "39400"},
      // A member with no match for the input: the pattern ends before its walk.
      {"SELECT * { ?m :in ?g OPTIONAL { ?g :tag :t29 . ?m :in ?h . ?h :link ?k } }", nullptr},
      // Products: later parts kept, empty (with no match, or none passing
      // their filter), or too many values to keep (whether so estimated or
      // found so while kept).
      {"SELECT * { ?g :name ?n . ?m :in :g3 FILTER(?m != :m13) }", nullptr},
      {"SELECT (COUNT(*) AS ?count) { ?g :name ?n . ?x :tag ?t FILTER(?t != :t2) }", "1970"},
      {"SELECT * { ?g :name ?n . ?x :nothing ?y }", nullptr},
      {"SELECT * { ?g :name ?n . ?x :tag ?t FILTER(STRENDS(STR(?t), \"x\")) }", nullptr},
      {"SELECT (COUNT(*) AS ?count) { ?g :hub ?x . ?h :big ?b }", "420000"},
      {"SELECT (COUNT(*) AS ?count) { :g0 :hub ?x . ?x :label ?l . ?h :label \"hub\" . ?h :big ?b }", "140000"},
      // More sets of bound variables than plans are kept for: a pattern
      // handed every set, in an OPTIONAL and in an EXISTS.
      {every_bound_set("OPTIONAL { ?a :next ?b . ?b :next ?c . ?c :next ?d . ?d :next ?e . ?e :next ?f . "
                       "?f :next ?g }"),
       nullptr},
      {every_bound_set("FILTER EXISTS { ?a :next ?b . ?b :next ?c . ?c :next ?d . ?d :next ?e . ?e :next ?f . "
                       "?f :next ?g }"),
       nullptr},
      // Paths: opened three times with the same ends and more pairs than a
      // first walk records (the second walk keeps them all, the third
      // replays them); with both ends bound (a closure stops at the other
      // end); walked from a single inverse link's objects (each told apart
      // from the one before).
      {"SELECT ?m ?y { ?m :in ?g . ?g :link+ ?y }", nullptr},
      {"SELECT (COUNT(*) AS ?count) { VALUES ?k { 1 2 3 } ?s :big+ ?o }", "420000"},
      {"SELECT (COUNT(*) AS ?count) { VALUES ?k { 1 2 3 } ?s (:big|:nothing) ?o }", "420000"},
      {"SELECT ?m { ?m :in ?g . ?g :link* :g9 }", nullptr},
      {"SELECT ?x { VALUES ?x { :c0 :c10 :c150 :c300 } ?x :next+ :c200 }", nullptr},
      {"SELECT ?g ?m { ?g ^:in+ ?m }", nullptr},
      {"SELECT ?t ?u { ?t (^:tag/:tag)+ ?u }", nullptr},
      // More distinct regexes than are kept compiled, met in turn.
      {"SELECT ?w ?p { ?w :word ?s . ?p :pattern ?r FILTER(REGEX(?s, ?r)) }", nullptr},
      {"SELECT ?w ?p (REPLACE(?s, ?r, \"#\") AS ?x) { ?w :word ?s . ?p :pattern ?r FILTER(?p != :p1) }", nullptr},
      // Booleans made for every row.
      {"SELECT ?m (?g = :g1 AS ?one) (BOUND(?t) AS ?tagged) { ?m :in ?g OPTIONAL { ?g :tag ?t FILTER(?t = :t4) } }",
       nullptr},
      // Handed sides replaying their rows, an OPTIONAL's recheck and a
      // MINUS's handed rows.
      {"SELECT * { ?m :in ?g OPTIONAL { ?g :tag ?t FILTER(?t != :t1) } }", nullptr},
      {"SELECT * { ?g :name ?n OPTIONAL { ?m :in :g1 OPTIONAL { ?g :tag ?t } } }", nullptr},
      {"SELECT * { ?g :name ?n OPTIONAL { ?m :in :g1 OPTIONAL { ?g :hub ?h } } }", nullptr},
      {"SELECT * { ?m :in ?g MINUS { ?g :tag :t3 . ?g :link ?h } }", nullptr},
      {"SELECT * { ?m :in ?g MINUS { ?m :in ?h . ?h :tag :t12 . ?k :tag :t12 } }", nullptr},
      // Estimates asked again for each link of a chain.
      {long_chain(60), nullptr},
  };
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    util::Result<Query> q = prepare_query(c.query, options);
    ASSERT_TRUE(q.ok()) << q.error().message;
    const std::vector<std::string> kept = testing::answer(q.value(), store);
    ASSERT_FALSE(!kept.empty() && kept.front().starts_with("error: ")) << kept.front();
    if (c.count) {
      ASSERT_FALSE(kept.empty());
      EXPECT_EQ(kept.front(), "\"" + std::string(c.count) + "\"^^<http://www.w3.org/2001/XMLSchema#integer> ");
    }
    for (const ExecuteOptions& run : testing::other_runs()) {
      SCOPED_TRACE(testing::run_name(run));
      EXPECT_EQ(testing::answer(q.value(), store, run), kept);
    }
  }
}

}  // namespace
}  // namespace wren::sparql
