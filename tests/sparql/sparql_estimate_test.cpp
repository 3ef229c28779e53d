// Which side of a join or MINUS is handed rows, chosen once a run from the
// store's counts: handing each left row pays where the right side is a
// product whose parts the row narrows, or large beside the left side;
// keeping the right side's rows pays where the left side is the larger, as
// for a product of two classes on the left.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "answer_lines.h"
#include "query_generator.h"
#include "sparql/algebra_build.h"
#include "sparql/sparql_eval_internal.h"
#include "sparql/sparql_optimize.h"

namespace wren::sparql {
namespace {

using testing::store_of;

// 400 terminals on 40 nodes, 400 flows each on a terminal, two headers and
// 30 substations with a name and a region each.
Store grid() {
  struct Written {
    std::string s, p, o;
    bool literal = false;
  };
  std::vector<Written> w;
  const std::string e = "http://e/", a = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
  for (int i = 0; i < 400; ++i) {
    const std::string n = e + "t" + std::to_string(i);
    w.push_back({n, a, e + "Terminal"});
    w.push_back({n, e + "node", e + "n" + std::to_string(i % 40)});
  }
  for (int i = 0; i < 400; ++i) {
    const std::string n = e + "f" + std::to_string(i);
    w.push_back({n, a, e + "Flow"});
    w.push_back({n, e + "terminal", e + "t" + std::to_string(i)});
  }
  for (int i = 0; i < 2; ++i) w.push_back({e + "h" + std::to_string(i), e + "created", "2024", true});
  for (int i = 0; i < 30; ++i) {
    const std::string n = e + "s" + std::to_string(i);
    w.push_back({n, a, e + "Substation"});
    w.push_back({n, e + "name", "s" + std::to_string(i), true});
    w.push_back({n, e + "region", e + "r" + std::to_string(i % 3)});
    w.push_back({n, e + "mrid", "s" + std::to_string(i), true});
  }
  std::vector<TripleText> t;
  for (const Written& x : w) {
    t.push_back({TermText::iri(x.s), TermText::iri(x.p), x.literal ? TermText::literal(x.o) : TermText::iri(x.o)});
  }
  return store_of(t);
}

// A run's context as the evaluation sets it up before building its
// operators: the slots and what each operator binds.
struct Planned {
  Query query;
  std::unique_ptr<RunContext> ctx;
};

Planned plan(const std::string& text, const Store& store, const ExecuteOptions& run = {}) {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  util::Result<Query> q = prepare_query(text, options);
  EXPECT_TRUE(q.ok()) << q.error().message;
  Planned p{std::move(q.value()), std::make_unique<RunContext>(store, run)};
  RunContext& ctx = *p.ctx;
  ctx.slot_names = query_variables(p.query, &ctx);
  for (const std::string& n : ctx.slot_names) ctx.slots.emplace(n, static_cast<std::uint32_t>(ctx.slots.size()));
  ctx.slot_facts = analyse_slots(*p.query.pattern, ctx.slots, ctx.width(), &ctx);
  ctx.unbound.assign(ctx.width(), no_term);
  return p;
}

// The first operator of `kind`, walking the plan from the top.
const Op* first_of(const Op& op, OpKind kind) {
  if (op.kind == kind) return &op;
  for (const OpPtr& c : op.children) {
    if (const Op* hit = first_of(*c, kind)) return hit;
  }
  return nullptr;
}

TEST(SparqlSideChoice, MinusHandsRowsOnlyWhereAProbeOfItsKeptRowsWouldLookAtMany) {
  const Store store = grid();
  struct Case {
    const char* query;
    bool hands;
  };
  const Case cases[] = {
      // A product on the left, 160,000 rows; on the right a product whose
      // second part (two headers) the left row's flow never has: a probe by
      // the terminal looks at two kept rows, a handed row costs an opening.
      {"SELECT * { ?a a :Terminal . ?b a :Flow MINUS { ?a :node ?x . ?b :created ?y } }", false},
      // The same with data on both parts: a probe by the terminal looks at
      // all 400 flows' rows; handed, each part is narrowed by the row.
      {"SELECT * { ?a a :Terminal . ?b a :Flow MINUS { ?a :node ?x . ?b :terminal ?y } }", true},
      // A product on the right again, but of 30 values of ?a (substations')
      // beside the left's 400 terminals: most probes find no row at all.
      {"SELECT * { ?a a :Terminal . ?b a :Flow MINUS { ?a :mrid ?m . ?b :terminal ?y } }", false},
      // Data on both parts of 30 rows each: a probe by ?s looks at 30 kept
      // rows, and stops half-way on average at the one that removes the
      // row, for less than an opening of the side costs.
      {"SELECT * { ?s a :Substation . ?u a :Substation MINUS { ?s :region ?r . ?u :mrid ?m } }", false},
      // One part: a probe looks at one row.
      {"SELECT * { ?a a :Terminal . ?b a :Flow MINUS { ?a :node ?x } }", false},
      // 400 left rows beside a product of 160,000 on the right, which a
      // probe by the flow would look at 400 of.
      {"SELECT * { ?b a :Flow MINUS { ?a :node ?x . ?b :terminal ?y } }", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Planned p = plan(c.query, store);
    const Op* minus = first_of(*p.query.pattern, OpKind::Minus);
    ASSERT_NE(minus, nullptr);
    EXPECT_EQ(minus_hands_rows(*minus, *p.ctx), c.hands);
  }
}

TEST(SparqlSideChoice, AnOptionalIsHandedRowsThatNarrowWhereItStartsOrWhereThatCostsLess) {
  const Store store = grid();
  struct Case {
    const char* query;
    bool hands;
  };
  const Case cases[] = {
      // The row's ?s narrows the pattern the OPTIONAL starts from.
      {"SELECT * { ?s :name ?n OPTIONAL { ?s :region ?r . ?r :name ?m } }", true},
      // It narrows only a part nested below: handed, each of the 30 left
      // rows walks the 30 ids in full; kept, they are walked once.
      {"SELECT * { ?s :name ?n OPTIONAL { ?i :mrid ?m OPTIONAL { ?s :region ?r } } }", false},
      // Narrowed by ?s where it starts, a MINUS nested further: handed as
      // ever (kept, the side would be the product of names and nodes).
      {"SELECT * { ?s a :Substation OPTIONAL { ?s :name ?n OPTIONAL { ?t :node ?x } "
       "OPTIONAL { ?s :region ?r MINUS { ?s :mrid ?m } } } }",
       true},
      // Narrowed by ?t, but the side starts from a MINUS, which would keep
      // or ask its own right side anew for each of 12,000 left rows; kept, a
      // probe by ?t looks at one row.
      {"SELECT * { ?s a :Substation . ?t a :Terminal OPTIONAL { ?t :node ?n MINUS { ?t :mrid ?m } } }", false},
      // One left row: handing it costs one walk.
      {"SELECT * { ?s :name \"s1\" OPTIONAL { ?t :node ?x OPTIONAL { ?s :region ?r } } }", true},
      // Estimated to start from no rows, but not narrowed by ?s: a GRAPH
      // (no named graph exists) or an unknown predicate. Handed, each of the
      // 30 left rows opens it; kept, it is evaluated once and found empty.
      {"SELECT * { ?s :name ?n OPTIONAL { GRAPH ?g { ?s :region ?r } } }", false},
      {"SELECT * { ?s :name ?n OPTIONAL { ?t :nothing ?x OPTIONAL { ?s :region ?r } } }", false},
      // A UNION is narrowed where each branch is; one beside a GRAPH is
      // costed: its 30 rows, kept and looked at in full for each of the 30
      // left rows, cost less than 30 openings.
      {"SELECT * { ?s :name ?n OPTIONAL { { ?s :region ?r } UNION { ?s :mrid ?m } } }", true},
      {"SELECT * { ?s :name ?n OPTIONAL { { ?s :region ?r } UNION { GRAPH ?g { ?s :mrid ?m } } } }", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Planned p = plan(c.query, store);
    const Op* join = first_of(*p.query.pattern, OpKind::LeftJoin);
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(hands_right_side(*join, *p.ctx), c.hands);
  }
}

ExecuteOptions choosing(SideChoice choice) {
  ExecuteOptions run;
  run.side_choice = choice;
  return run;
}

// A run may force every side choice one way: each decision above then
// answers as forced wherever the side may be handed rows, whatever it
// costs, and a side that may never be handed (a sub-select) is kept still.
TEST(SparqlSideChoice, ARunForcesEveryChoiceWhereTheSideMayBeHanded) {
  const Store store = grid();
  struct Case {
    const char* query;
    OpKind kind;
    bool may_be_handed;
  };
  const Case cases[] = {
      // Costed: kept (a probe looks at two rows).
      {"SELECT * { ?a a :Terminal . ?b a :Flow MINUS { ?a :node ?x . ?b :created ?y } }", OpKind::Minus, true},
      // Costed: handed (a product of 160,000 beside 400 left rows).
      {"SELECT * { ?b a :Flow MINUS { ?a :node ?x . ?b :terminal ?y } }", OpKind::Minus, true},
      // Costed: kept (narrowed only below where it starts).
      {"SELECT * { ?s :name ?n OPTIONAL { ?i :mrid ?m OPTIONAL { ?s :region ?r } } }", OpKind::LeftJoin, true},
      // Costed: handed (narrowed where it starts).
      {"SELECT * { ?s :name ?n OPTIONAL { ?s :region ?r . ?r :name ?m } }", OpKind::LeftJoin, true},
      // A sub-select's rows depend on what it is handed: never handed.
      {"SELECT * { ?s :name ?n OPTIONAL { SELECT ?s (COUNT(*) AS ?c) { ?s :region ?r } GROUP BY ?s } }",
       OpKind::LeftJoin, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    for (SideChoice choice : {SideChoice::Handed, SideChoice::Kept}) {
      Planned p = plan(c.query, store, choosing(choice));
      const Op* op = first_of(*p.query.pattern, c.kind);
      ASSERT_NE(op, nullptr);
      const bool hands = c.kind == OpKind::Minus ? minus_hands_rows(*op, *p.ctx) : hands_right_side(*op, *p.ctx);
      EXPECT_EQ(hands, choice == SideChoice::Handed && c.may_be_handed);
    }
  }
}

// Either choice gives the same answer: every query of the table runs with
// its sides chosen by the costs, all handed and all kept, each with the
// run's memos on and off, and gives the same rows each way (counted where
// the rows are many).
TEST(SparqlSideChoice, EitherChoiceKeepsTheAnswerMemosOnOrOff) {
  const Store store = grid();
  struct Case {
    const char* query;
    const char* count;  // the first row's first value, or nullptr: rows compared only
  };
  const Case cases[] = {
      {"SELECT (COUNT(*) AS ?c) { ?a a :Terminal . ?b a :Flow MINUS { ?a :node ?x . ?b :created ?y } }", "160000"},
      {"SELECT (COUNT(*) AS ?c) { ?a a :Terminal . ?b a :Flow MINUS { ?a :node ?x . ?b :terminal ?y } }", "0"},
      {"SELECT (COUNT(*) AS ?c) { ?a a :Terminal . ?b a :Flow MINUS { ?a :mrid ?m . ?b :terminal ?y } }", "160000"},
      {"SELECT (COUNT(*) AS ?c) { ?b a :Flow MINUS { ?a :node ?x . ?b :terminal ?y } }", "0"},
      {"SELECT (COUNT(*) AS ?c) { ?s a :Substation . ?u a :Substation MINUS { ?s :region ?r . ?u :mrid ?m } }", "0"},
      {"SELECT (COUNT(*) AS ?c) { ?a a :Terminal . ?b a :Flow MINUS { ?a :node ?x } }", "0"},
      {"SELECT (COUNT(*) AS ?c) { ?s :name ?n OPTIONAL { ?i :mrid ?m OPTIONAL { ?s :region ?r } } }", "900"},
      {"SELECT (COUNT(*) AS ?c) { ?s :name \"s1\" OPTIONAL { ?t :node ?x OPTIONAL { ?s :region ?r } } }", "400"},
      {"SELECT (COUNT(*) AS ?c) { ?s a :Substation . ?t a :Terminal OPTIONAL { ?t :node ?n MINUS { ?t :mrid ?m } } }",
       "12000"},
      {"SELECT (COUNT(*) AS ?c) { ?s a :Substation OPTIONAL { ?s :name ?n OPTIONAL { ?t :node ?x } "
       "OPTIONAL { ?s :region ?r MINUS { ?s :mrid ?m } } } }",
       "12000"},
      // Rows compared: an OPTIONAL's condition, a MINUS sharing nothing, a
      // join of groups, a UNION and a sub-select joined in, a table, a
      // LIMIT over an OPTIONAL, EXISTS (every side handed inside it), a
      // BIND the row must not reach.
      {"SELECT * { ?s :region ?r OPTIONAL { ?s :name ?n FILTER(?n != \"s3\") } }", nullptr},
      {"SELECT * { ?s :region ?r OPTIONAL { ?u :region ?r FILTER(?u != ?s) } }", nullptr},
      {"SELECT * { ?s :region ?r MINUS { ?h :created ?y } }", nullptr},
      {"SELECT * { ?s :region ?r MINUS { ?s :region :r1 } }", nullptr},
      {"SELECT * { { ?s :region ?r } { ?s :name ?n OPTIONAL { ?s :mrid ?m } } }", nullptr},
      {"SELECT * { ?s :region ?r { ?s :name ?n } UNION { ?s :mrid ?n } }", nullptr},
      {"SELECT * { ?s :region ?r { SELECT ?r (COUNT(*) AS ?k) { ?x :region ?r } GROUP BY ?r } }", nullptr},
      {"SELECT * { ?t :node ?n VALUES ?n { :n1 :n2 :n99 } OPTIONAL { ?f :terminal ?t } }", nullptr},
      {"SELECT * { ?t :node ?n OPTIONAL { ?f :terminal ?t MINUS { ?f a :Terminal } } } ORDER BY ?t LIMIT 7", nullptr},
      {"SELECT * { ?s :region ?r FILTER EXISTS { ?u :region ?r OPTIONAL { ?u :name ?n } MINUS { ?u :mrid \"s1\" } } }",
       nullptr},
      {"SELECT * { ?s :region ?r OPTIONAL { BIND(?s AS ?x) ?x :name ?n } }", nullptr},
      {"SELECT * { ?s :region ?r { OPTIONAL { ?s :name ?n } ?u :mrid ?n } }", nullptr},
      {"SELECT * { OPTIONAL { ?s :region :r2 } ?s :name ?n MINUS { OPTIONAL { ?s :region :r1 } } }", nullptr},
      // Sides estimated to start from no rows without being narrowed.
      {"SELECT * { ?s :name ?n OPTIONAL { GRAPH ?g { ?s :region ?r } } }", nullptr},
      {"SELECT * { ?s :name ?n OPTIONAL { ?t :nothing ?x OPTIONAL { ?s :region ?r } } }", nullptr},
      {"SELECT * { ?s :name ?n OPTIONAL { { ?s :region ?r } UNION { GRAPH ?g { ?s :mrid ?m } } } }", nullptr},
      {"SELECT * { ?s :name ?n MINUS { { ?s :region :r1 } UNION { GRAPH ?g { ?s :mrid ?m } } } }", nullptr},
  };
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    util::Result<Query> q = prepare_query(c.query, options);
    ASSERT_TRUE(q.ok()) << q.error().message;
    const std::vector<std::string> chosen = testing::answer(q.value(), store);
    ASSERT_FALSE(chosen.empty());
    ASSERT_FALSE(chosen.front().starts_with("error: ")) << chosen.front();
    if (c.count) {
      EXPECT_EQ(chosen.front(), "\"" + std::string(c.count) + "\"^^<http://www.w3.org/2001/XMLSchema#integer> ");
    }
    for (const ExecuteOptions& run : testing::other_runs()) {
      SCOPED_TRACE(testing::run_name(run));
      EXPECT_EQ(testing::answer(q.value(), store, run), chosen);
    }
  }
}

// A row that binds a variable an operator does not name leaves all its
// rows: rows_given and estimate_rows agree on every operator of a plan,
// an OPTIONAL starting a group (over the one empty solution) included,
// which is counted by its right side both ways.
// Every operator of the plan of `text` over `store`: rows_given of each
// variable it does not name is its estimate_rows. The number of OPTIONALs
// starting a group met.
int expect_rows_given_agree(const std::string& text, const Store& store) {
  Planned p = plan(text, store);
  RunContext& ctx = *p.ctx;
  int lone_optionals = 0;
  std::vector<const Op*> todo{p.query.pattern.get()};
  while (!todo.empty()) {
    const Op& op = *todo.back();
    todo.pop_back();
    for (const OpPtr& c : op.children) todo.push_back(c.get());
    if (is_lone_optional(op)) ++lone_optionals;
    const SlotSet& named = ctx.slot_facts.set(ctx.slot_facts.of(op).named);
    for (std::uint32_t slot = 0; slot < ctx.width(); ++slot) {
      if (named.contains(slot)) continue;
      EXPECT_EQ(rows_given(op, slot, ctx), estimate_rows(op, ctx)) << to_sse(op) << " given ?" << ctx.slot_names[slot];
    }
  }
  return lone_optionals;
}

TEST(SparqlEstimate, AVariableAnOperatorDoesNotNameLeavesAllItsRows) {
  const Store store = grid();
  const char* queries[] = {
      "SELECT * { ?s :region ?r { OPTIONAL { ?t :node ?x } } }",
      "SELECT * { ?s :name ?n OPTIONAL { ?i :mrid ?m OPTIONAL { ?s :region ?r } } }",
      "SELECT * { ?a a :Terminal . ?b a :Flow MINUS { ?a :node ?x . ?b :created ?y } }",
      "SELECT * { ?s :region ?r { ?s :name ?n } UNION { ?t :node ?n } FILTER(?r != :r1) }",
      "SELECT * { ?s :region ?r { SELECT ?r (COUNT(*) AS ?k) { ?x :region ?r } GROUP BY ?r } } LIMIT 5",
      "SELECT * { ?t :node ?n VALUES ?n { :n1 :n2 } ?t :node+ ?m }",
  };
  for (const char* text : queries) {
    SCOPED_TRACE(text);
    const int lone_optionals = expect_rows_given_agree(text, store);
    if (std::string(text).find("{ OPTIONAL") != std::string::npos) {
      EXPECT_GT(lone_optionals, 0);
    }
  }
  // And random queries over random graphs, OPTIONALs starting groups among
  // them ("{ ?x :p ?y OPTIONAL { ... } }" nested after a member).
  int lone_optionals = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    QueryGenerator gen(seed);
    const Store random = testing::store_of(gen.graph());
    for (int n = 0; n < 10; ++n) {
      std::string text = "SELECT * { " + gen.member(true) + " { OPTIONAL { " + gen.member(false) + " } " +
                         gen.member(true) + " } }";
      SCOPED_TRACE(text);
      lone_optionals += expect_rows_given_agree(text, random);
    }
  }
  EXPECT_GT(lone_optionals, 100);
}

}  // namespace
}  // namespace wren::sparql
