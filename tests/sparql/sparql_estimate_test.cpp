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

Planned plan(const std::string& text, const Store& store) {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  util::Result<Query> q = prepare_query(text, options);
  EXPECT_TRUE(q.ok()) << q.error().message;
  Planned p{std::move(q.value()), std::make_unique<RunContext>(store, ExecuteOptions{})};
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Planned p = plan(c.query, store);
    const Op* join = first_of(*p.query.pattern, OpKind::LeftJoin);
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(hands_right_side(*join, *p.ctx), c.hands);
  }
}

// Either choice gives the same answer: the cases above, counted.
TEST(SparqlSideChoice, EitherChoiceKeepsTheAnswer) {
  const Store store = grid();
  struct Case {
    const char* query;
    const char* count;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ParseOptions options;
    options.prefixes = {{"", "http://e/"}};
    util::Result<Query> q = prepare_query(c.query, options);
    ASSERT_TRUE(q.ok()) << q.error().message;
    const std::vector<std::string> got = testing::answer(q.value(), store);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.front(), "\"" + std::string(c.count) + "\"^^<http://www.w3.org/2001/XMLSchema#integer> ");
  }
}

}  // namespace
}  // namespace wren::sparql
