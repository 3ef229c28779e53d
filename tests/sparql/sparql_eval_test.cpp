// Evaluation over a small store: query forms, operators, streaming, errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/sparql_optimize.h"
#include "sparql/sparql_eval.h"
#include "sparql/sparql_eval_internal.h"
#include "rdf/store.h"

namespace wren::sparql {
namespace {

TermText iri(std::string_view local) {
  static std::deque<std::string> keep;  // views must outlive the batch; a deque never moves them
  keep.push_back("http://e/" + std::string(local));
  return TermText::iri(keep.back());
}

Store make_store(const std::vector<TripleText>& triples) {
  util::Result<Store> store = Store::create();
  EXPECT_TRUE(store.ok());
  {
    util::Result<BulkLoader> loader = BulkLoader::open(store.value());
    EXPECT_TRUE(loader.ok());
    EXPECT_TRUE(loader.value().load(triples).ok());
    EXPECT_TRUE(loader.value().commit().ok());
  }
  return std::move(store).value();
}

// A store shaped like a tiny network model.
const Store& fixture() {
  static const Store store = make_store({
      {iri("t1"), TermText::iri(rdf_type), iri("Terminal")},
      {iri("t2"), TermText::iri(rdf_type), iri("Terminal")},
      {iri("t1"), iri("equipment"), iri("line1")},
      {iri("t2"), iri("equipment"), iri("line1")},
      {iri("t1"), iri("node"), iri("n1")},
      {iri("line1"), TermText::iri(rdf_type), iri("Line")},
      {iri("line1"), iri("name"), TermText::literal("L1")},
      {iri("line1"), iri("length"), TermText::typed_literal("2.5", "http://www.w3.org/2001/XMLSchema#decimal")},
      {iri("line1"), iri("in"), iri("bay1")},
      {iri("bay1"), iri("in"), iri("vl1")},
      {iri("vl1"), iri("in"), iri("sub1")},
      {iri("sub1"), iri("in"), iri("bay1")},  // a containment cycle
  });
  return store;
}

struct Output {
  std::vector<std::string> vars;
  std::vector<std::string> rows;  // values joined by ' ', "-" for unbound; or triples
  bool boolean = false;
  std::string error;
};

std::string show(const TermDictionary& d, TermId id) {
  if (id == no_term) return "-";
  TermText t = d.text(id);
  if (t.kind == TermKind::Blank) return "_:";  // labels are not stable
  std::string s = to_ntriples(t);
  return s.starts_with("<http://e/") ? ":" + s.substr(10, s.size() - 11) : s;
}

Output run(const Query& q, const Store& store = fixture(), const ExecuteOptions& options = {}) {
  Output out;
  util::Result<QueryRun> r = execute(q, store, options);
  if (!r.ok()) {
    out.error = r.error().message;
    return out;
  }
  QueryRun& run = r.value();
  out.boolean = run.boolean();
  out.vars = run.variables();
  for (;;) {
    util::Result<bool> more = run.next();
    if (!more.ok()) {
      out.error = more.error().message;
      return out;
    }
    if (!more.value()) break;
    std::string row;
    if (run.form() == QueryForm::Select) {
      for (TermId id : run.solution()) row += (row.empty() ? "" : " ") + show(run.terms(), id);
    } else {
      const Triple& t = run.triple();
      row = show(run.terms(), t.s) + " " + show(run.terms(), t.p) + " " + show(run.terms(), t.o);
    }
    out.rows.push_back(row);
  }
  return out;
}

// A run that counts its steps (a budget check at every one): what a plan
// costs, read without a clock.
struct CountedRun {
  Output out;
  std::uint64_t steps = 0;
};

CountedRun run_counting_steps(const Query& q, const Store& store) {
  CountedRun counted;
  ExecuteOptions options;
  options.check_interval = 1;
  options.on_check = [&] { ++counted.steps; };
  counted.out = run(q, store, options);
  return counted;
}

Query parse(const std::string& text) {
  ParseOptions o;
  o.prefixes = {{"", "http://e/"}, {"xsd", "http://www.w3.org/2001/XMLSchema#"}};
  util::Result<Query> q = prepare_query(text, o);
  EXPECT_TRUE(q.ok()) << (q.ok() ? "" : q.error().message);
  return q.ok() ? std::move(q).value() : Query{};
}

// A COUNT query and the count it gives.
struct CountCase {
  const char* query;
  const char* count;
};

// Runs a COUNT query and checks its count and that it took fewer than `most`
// steps: what a plan answers and what it costs.
void expect_count_in_steps(const Store& store, const std::string& query, const std::string& count,
                           std::uint64_t most) {
  SCOPED_TRACE(query);
  const auto [out, steps] = run_counting_steps(parse(query), store);
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.rows, std::vector<std::string>{"\"" + count + "\"^^<http://www.w3.org/2001/XMLSchema#integer>"});
  EXPECT_LT(steps, most);
}

std::string repeat_text(const std::string& item, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += item;
  return out;
}

struct Case {
  const char* query;
  std::vector<std::string> rows;
};

TEST(SparqlEval, SelectPatternsAndModifiers) {
  const Case cases[] = {
      // Join of three patterns; variables in query order.
      {"SELECT ?n ?t ?e { ?t a :Terminal ; :equipment ?e . ?e :name ?n } ORDER BY ?t",
       {"\"L1\" :t1 :line1", "\"L1\" :t2 :line1"}},
      // OPTIONAL leaves a variable unbound; its filter sees both sides.
      {"SELECT ?t ?n { ?t a :Terminal OPTIONAL { ?t :node ?n FILTER(?n != :n2) } } ORDER BY ?t",
       {":t1 :n1", ":t2 -"}},
      // A filter error (a number compared with a string) is false.
      {"SELECT ?l { ?l :length ?x FILTER(?x > \"abc\") }", {}},
      {"SELECT ?l { ?l :length ?x FILTER(?x > 2) }", {":line1"}},
      {"SELECT ?t { ?t a :Terminal MINUS { ?t :node ?n } }", {":t2"}},
      {"SELECT ?x { { ?x a :Line } UNION { ?x a :Terminal } } ORDER BY DESC(?x)", {":t2", ":t1", ":line1"}},
      {"SELECT ?x ?y { VALUES (?x ?y) { (1 UNDEF) (2 3) } }", {"\"1\"^^<http://www.w3.org/2001/XMLSchema#integer> -",
        "\"2\"^^<http://www.w3.org/2001/XMLSchema#integer> \"3\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      // BIND of an error leaves the variable unbound.
      {"SELECT ?t ?z { ?t :node ?n BIND(?n + 1 AS ?z) }", {":t1 -"}},
      {"SELECT DISTINCT ?e { ?t :equipment ?e }", {":line1"}},
      {"SELECT ?t { ?t a :Terminal } ORDER BY ?t LIMIT 1 OFFSET 1", {":t2"}},
      // Sub-select: its own variables stay inside.
      {"SELECT ?t ?c { ?t a :Terminal { SELECT ?t (COUNT(*) AS ?c) { ?t ?p ?o } GROUP BY ?t } } ORDER BY ?t",
       {":t1 \"3\"^^<http://www.w3.org/2001/XMLSchema#integer>", ":t2 \"2\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      // Aggregates over no rows: COUNT is 0, one group without GROUP BY.
      {"SELECT (COUNT(*) AS ?n) (SUM(?o) AS ?s) { ?s :missing ?o }",
       {"\"0\"^^<http://www.w3.org/2001/XMLSchema#integer> \"0\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      {"SELECT ?e (GROUP_CONCAT(?t; SEPARATOR=\",\") AS ?ts) { ?t :equipment ?e } GROUP BY ?e HAVING(COUNT(?t) > 1)",
       {":line1 \"http://e/t1,http://e/t2\""}},
      // Paths: closure over a cycle ends; a bound end is used.
      {"SELECT ?c { :line1 :in+ ?c } ORDER BY ?c", {":bay1", ":sub1", ":vl1"}},
      {"SELECT ?x { ?x :in* :vl1 } ORDER BY ?x", {":bay1", ":line1", ":sub1", ":vl1"}},
      // Zero-length: a constant matches itself; a term bound outside only when in the data.
      {"SELECT ?x { :nowhere :in* ?x }", {":nowhere"}},
      {"SELECT ?v { VALUES ?v { :nowhere } ?v :in* ?v }", {}},
      {"SELECT ?v { VALUES ?v { :vl1 } ?v :in* ?v }", {":vl1"}},
      {"SELECT (COUNT(*) AS ?n) { ?a :in+ ?b }", {"\"12\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      {"SELECT (COUNT(*) AS ?n) { ?a ^:in* ?b }", {"\"20\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      {"SELECT ?x { :t1 :equipment/:in/^:in ?x }", {":line1", ":sub1"}},
      {"SELECT ?p { :line1 !(:in|:name|:length) ?p }", {":Line"}},
      {"SELECT ?t { ?t a :Terminal FILTER NOT EXISTS { ?t :node ?n } }", {":t2"}},
      {"SELECT ?t { ?t a :Terminal FILTER EXISTS { ?t :equipment ?e . ?e :name \"L1\" } } ORDER BY ?t", {":t1", ":t2"}},
      // No named graphs: GRAPH matches nothing; SERVICE SILENT gives the empty solution.
      {"SELECT ?s { GRAPH ?g { ?s ?p ?o } }", {}},
      {"SELECT ?t { ?t :node ?n SERVICE SILENT <http://remote/> { ?a ?b ?c } }", {":t1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Output out = run(parse(c.query));
    EXPECT_EQ(out.error, "");
    std::vector<std::string> rows = out.rows;
    EXPECT_EQ(rows, c.rows);
  }
}

// The answer as rows sorted, an ASK's as one row "true" or "false": where
// filters are tested may change the order of solutions, never the answer.
std::vector<std::string> answer(const Query& q) {
  Output out = run(q);
  EXPECT_EQ(out.error, "");
  if (q.form == QueryForm::Ask) return {out.boolean ? "true" : "false"};
  std::sort(out.rows.begin(), out.rows.end());
  return out.rows;
}

// Each case's rows, in any order.
template <std::size_t N>
void expect_answers(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> want = c.rows;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(answer(parse(c.query)), want);
  }
}

// Filters tested where their variables are certainly bound, and groups whose
// filter no row can pass, give what the query as written gives: each query
// runs with the rewritten plan and with the plain translation.
TEST(SparqlEval, FiltersPlacedEarlyKeepTheAnswers) {
  const std::string boolean = "^^<http://www.w3.org/2001/XMLSchema#boolean>";
  const Case cases[] = {
      // An OPTIONAL's filter reading the left side is its condition, not a filter before it.
      {"SELECT ?t ?n { ?t a :Terminal OPTIONAL { ?t :node ?n FILTER(?t = :t2) } }", {":t1 -", ":t2 -"}},
      {"SELECT ?t ?n { ?t :equipment ?e OPTIONAL { ?x :node ?n FILTER(?e = :line1 && ?x = ?t) } }",
       {":t1 :n1", ":t2 -"}},
      // What only an OPTIONAL binds is tested after it, and after a later
      // OPTIONAL that may bind it too.
      {"SELECT ?t { ?t a :Terminal OPTIONAL { ?t :node ?n } FILTER(!BOUND(?n)) }", {":t2"}},
      {"SELECT ?t ?n { ?t a :Terminal OPTIONAL { ?t :node ?n } OPTIONAL { ?t :equipment ?n } FILTER(!BOUND(?n)) }",
       {}},
      {"SELECT ?t ?e { { ?t :node ?n } UNION { ?t :equipment ?e } OPTIONAL { ?t :node ?n } FILTER(!BOUND(?n)) }",
       {":t2 :line1"}},
      // A UNION branch may leave a variable unbound.
      {"SELECT ?t ?n ?e { { ?t :node ?n } UNION { ?t :equipment ?e } FILTER(BOUND(?n) || ?e = :line1) }",
       {":t1 - :line1", ":t1 :n1 -", ":t2 - :line1"}},
      {"SELECT ?t ?x { { ?t :node ?x } UNION { ?t :equipment ?x } ?t a :Terminal FILTER(?x != :n1) }",
       {":t1 :line1", ":t2 :line1"}},
      // A BIND that fails, a VALUES row with UNDEF leave theirs unbound.
      {"SELECT ?x ?q { ?x :length ?l BIND(?l / 0 AS ?q) FILTER(!BOUND(?q)) }", {":line1 -"}},
      {"SELECT ?x ?q { ?x :length ?l BIND(?l / 0 AS ?q) OPTIONAL { ?x :name ?q } FILTER(!BOUND(?q)) }", {}},
      {"SELECT ?t { VALUES ?t { :n1 UNDEF } ?t a :Terminal FILTER(!BOUND(?t)) }", {}},
      {"SELECT ?x ?t { VALUES ?t { :t1 UNDEF } ?x a :Terminal FILTER(!BOUND(?t) || ?t = ?x) }",
       {":t1 -", ":t1 :t1", ":t2 -"}},
      // NOT EXISTS sees the whole row, ?n from the OPTIONAL included.
      {"SELECT ?t { ?t a :Terminal OPTIONAL { ?t :node ?n } FILTER NOT EXISTS { ?t :equipment ?e FILTER(?n = :n1) } }",
       {":t2"}},
      {"SELECT ?t { ?t a :Terminal MINUS { ?t :node ?n } FILTER(?t != :t1) }", {":t2"}},
      // A filter below a chain of BINDs leaves the chain one solution (one BNODE per label).
      {"SELECT ?same { ?t a :Terminal BIND(BNODE(\"x\") AS ?a) BIND(BNODE(\"x\") AS ?b) "
       "BIND(sameTerm(?a, ?b) AS ?same) FILTER(?t = :t1) }",
       {"\"true\"" + boolean}},
      {"SELECT ?t ?a { ?t :equipment ?e BIND(STR(?e) AS ?a) FILTER(STRENDS(?a, \"line1\") && ?t = :t2) }",
       {":t2 \"http://e/line1\""}},
      // An OPTIONAL's filter on its own path's end, the path handed each left row.
      {"SELECT ?e ?top { ?t :equipment ?e OPTIONAL { ?e :in+ ?top FILTER(?top != :sub1) } }",
       {":line1 :bay1", ":line1 :bay1", ":line1 :vl1", ":line1 :vl1"}},
      // A group's filter sees only the group's own variables, even where the
      // group is handed each row of what it joins.
      {"SELECT ?t { ?t :node ?n { ?x :name ?y FILTER(BOUND(?n)) } }", {}},
      // A sub-select's inner variable is unbound outside it.
      {"SELECT ?t { ?t a :Terminal { SELECT ?x { ?x :node ?n } } FILTER(BOUND(?n)) }", {}},
      // EXISTS anywhere in a condition reads the row, even below a function.
      {"SELECT ?t { ?t a :Terminal FILTER(COALESCE(?nowhere, false) || NOT EXISTS { ?t :node ?n }) }", {":t2"}},
      // Constant conditions: no row passes, or every row does.
      {"SELECT ?t ?n { ?t a :Terminal OPTIONAL { ?t :node ?n FILTER(false) } }", {":t1 -", ":t2 -"}},
      {"SELECT (COUNT(*) AS ?c) { ?t a :Terminal FILTER(1/0) }",
       {"\"0\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      {"SELECT ?t { ?t a :Terminal FILTER(:t1) }", {}},
      {"SELECT ?t { ?t a :Terminal FILTER(?unbound) }", {}},
      {"SELECT ?t { ?t a :Terminal FILTER(!BOUND(?unbound) && \"x\") }", {":t1", ":t2"}},
      {"SELECT ?t { ?t a :Terminal { FILTER(false) } UNION { ?t :node ?n } }", {":t1"}},
      // An IRI's effective boolean value is an error: no row passes.
      {"ASK { ?t a :Terminal FILTER(?t) OPTIONAL { ?x :equipment ?t . ?y :name ?z } }", {"false"}},
      {"ASK { ?t a :Terminal FILTER(BOUND(?t)) OPTIONAL { ?x :equipment ?t . ?y :name ?z } }", {"true"}},
  };
  ParseOptions plain;
  plain.prefixes = {{"", "http://e/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> want = c.rows;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(answer(parse(c.query)), want);
    util::Result<Query> as_written = parse_query(c.query, plain);
    ASSERT_TRUE(as_written.ok()) << as_written.error().message;
    EXPECT_EQ(answer(as_written.value()), want);
  }
}

// Paths walked from whichever end is bound, and joins started from their
// smallest part, give what the query as written gives. A sequence is a join
// over a hidden middle node: a zero-length step matches a constant written
// in the query even when the data lacks it, but a middle node (or any term
// handed over by a join) only when the data holds it.
TEST(SparqlEval, PathsFromEitherEndKeepTheAnswers) {
  const std::string integer = "^^<http://www.w3.org/2001/XMLSchema#integer>";
  const Case cases[] = {
      // Steps that may match nothing, one end written.
      {"SELECT ?s { ?s :in?/:in? :vl1 }", {":bay1", ":bay1", ":line1", ":sub1", ":vl1"}},
      {"SELECT ?o { :line1 :in?/:in? ?o }", {":bay1", ":bay1", ":line1", ":vl1"}},
      {"SELECT (COUNT(*) AS ?n) { ?s :in?/:in? ?o }", {"\"23\"" + integer}},
      // A constant the data lacks: itself for one step, nothing past a middle node.
      {"SELECT ?s { ?s :in? :nowhere }", {":nowhere"}},
      {"SELECT ?s { ?s :in?/:in? :nowhere }", {}},
      {"SELECT ?o { :nowhere :in?/:in? ?o }", {}},
      // The same term from a table: joined with what the path gives alone.
      {"SELECT ?s { VALUES ?s { :nowhere } ?s :in? :nowhere }", {":nowhere"}},
      {"SELECT ?s { ?s :in? :nowhere VALUES ?s { :nowhere } }", {":nowhere"}},
      {"SELECT ?s { VALUES ?s { :nowhere } ?s :in? ?o }", {}},
      // Closures, inverses and alternatives inside a sequence, from either end or both.
      {"SELECT ?t { ?t :equipment/:in+ :vl1 }", {":t1", ":t2"}},
      {"SELECT ?t { :vl1 ^:in+/^:equipment ?t }", {":t1", ":t2"}},
      {"SELECT (COUNT(*) AS ?n) { :line1 :in+/:in :sub1 }", {"\"1\"" + integer}},
      {"SELECT ?x { ?x (:in|:in) :vl1 }", {":bay1", ":bay1"}},
      // A product holding an alternative path, joined to a sub-select.
      {"SELECT ?t ?x { ?t :node ?n . ?x (:name|:length) ?v { SELECT ?t { ?t a :Terminal } } }",
       {":t1 :line1", ":t1 :line1"}},
  };
  ParseOptions plain;
  plain.prefixes = {{"", "http://e/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> want = c.rows;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(answer(parse(c.query)), want);
    util::Result<Query> as_written = parse_query(c.query, plain);
    ASSERT_TRUE(as_written.ok()) << as_written.error().message;
    EXPECT_EQ(answer(as_written.value()), want);
  }
}

// A sequence with its object written is walked from the object: a budget
// that walking from every node of the graph would pass is enough.
TEST(SparqlEval, ASequenceIsWalkedFromItsBoundEnd) {
  std::vector<TripleText> chain;
  for (int i = 0; i < 3000; ++i) chain.push_back({iri("c" + std::to_string(i)), iri("next"), iri("c" + std::to_string(i + 1))});
  const Store store = make_store(chain);
  ExecuteOptions small;
  small.memory_budget = std::uint64_t{16} << 10;
  const std::string text = "SELECT ?s { ?s :next?/:next? :c10 }";
  Output optimised = run(parse(text), store, small);
  EXPECT_EQ(optimised.error, "");
  std::sort(optimised.rows.begin(), optimised.rows.end());
  EXPECT_EQ(optimised.rows, (std::vector<std::string>{":c10", ":c8", ":c9", ":c9"}));
  ParseOptions plain;
  plain.prefixes = {{"", "http://e/"}};
  Output as_written = run(parse_query(text, plain).value(), store, small);
  EXPECT_TRUE(as_written.error.starts_with("the query passed its memory budget of 16 KiB")) << as_written.error;
}

// A filter no row can pass ends the query before the product of unconnected
// patterns is built: a thousand rows each side, a billion combined, within a
// budget the product could never meet.
TEST(SparqlEval, AFilterNoRowPassesCutsTheRowsBeforeTheProduct) {
  std::vector<TripleText> triples;
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    triples.push_back({iri("limit" + n), iri("type"), iri(i % 2 ? "patl" : "tatl")});
    triples.push_back({iri("limit" + n), iri("mrid"), TermText::literal("m")});
    triples.push_back({iri("current" + n), iri("value"), TermText::literal("1")});
    triples.push_back({iri("diagram" + n), iri("object"), iri("thing" + n)});
  }
  const Store store = make_store(triples);
  ExecuteOptions budget;
  budget.time_budget = std::chrono::seconds(2);
  const Case cases[] = {
      {"SELECT ?q { ?x ^:diagram? ?q . ?a :value ?b . OPTIONAL { ?c :object ?d } FILTER(false) }", {}},
      {"SELECT ?q { ?x ^:type/:mrid ?q . FILTER(?x) OPTIONAL { ?l :type ?x . ?c :value ?v } }", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Output out = run(parse(c.query), store, budget);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.rows, c.rows);
  }
}

// A product of unconnected parts ends as soon as one part has no solution,
// whichever member comes first in the order: a part that a filter on its own
// variables empties is not walked again for every row of the parts before
// it. Filters across parts, and parts that do give rows, keep the answers.
TEST(SparqlEval, AnEmptyPartEndsTheProductAtOnce) {
  std::vector<TripleText> triples;
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    triples.push_back({iri("island" + n), iri("node"), iri("node" + n)});
    static std::deque<std::string> texts;  // views must outlive the load; a deque never moves them
    triples.push_back({iri("marker" + n), iri("priority"), TermText::literal(texts.emplace_back(std::to_string(i % 7)))});
  }
  triples.push_back({iri("a"), iri("name"), TermText::literal("x")});
  triples.push_back({iri("b"), iri("name"), TermText::literal("y")});
  const Store store = make_store(triples);
  ExecuteOptions budget;
  budget.time_budget = std::chrono::seconds(20);
  const std::string integer = "^^<http://www.w3.org/2001/XMLSchema#integer>";
  const Case cases[] = {
      // Empty once filtered: the million-row product of the first two parts is never walked.
      {"SELECT (COUNT(*) AS ?n) { ?i :node ?x . ?j :node ?y . ?m :priority ?p FILTER(STR(?p) = \"9\") }",
       {"\"0\"" + integer}},
      {"SELECT (COUNT(*) AS ?n) { ?m :priority ?p FILTER(STR(?p) = \"9\") ?i :node ?x . ?j :node ?y . }",
       {"\"0\"" + integer}},
      // A conjunction is taken apart: its half on ?p empties that part, its half across parts waits.
      {"SELECT (COUNT(*) AS ?n) { ?i :node ?x . ?j :node ?y . ?m :priority ?p FILTER(?x != ?y && STR(?p) = \"9\") }",
       {"\"0\"" + integer}},
      {"SELECT (COUNT(*) AS ?n) { ?a :name ?x . ?m :priority ?p FILTER(STR(?p) = \"3\" && ?x = \"y\" && ?nowhere != 1) }",
       {"\"0\"" + integer}},
      {"SELECT (COUNT(*) AS ?n) { ?a :name ?x . ?m :priority ?p FILTER(STR(?p) = \"3\" && (?x = \"y\" || ?nowhere != 1)) }",
       {"\"143\"" + integer}},
      // Parts that give rows multiply; a filter across parts is tested on the product.
      {"SELECT (COUNT(*) AS ?n) { ?a :name ?x . ?m :priority ?p FILTER(STR(?p) = \"3\") }", {"\"286\"" + integer}},
      {"SELECT (COUNT(*) AS ?n) { ?m :priority ?p FILTER(STR(?p) = \"3\") }", {"\"143\"" + integer}},
      {"SELECT (COUNT(*) AS ?n) { ?m :priority ?p }", {"\"1000\"" + integer}},
      {"SELECT ?a ?b { ?a :name ?x . ?b :name ?y FILTER(?x < ?y) }", {":a :b"}},
      {"SELECT ?a ?b { ?a :name ?x FILTER(?x = \"y\") ?b :name ?y FILTER(?y = \"x\") }", {":b :a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Output out = run(parse(c.query), store, budget);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.rows, c.rows);
  }
}

// A group handed a row (an OPTIONAL's, a join side's, an EXISTS's) starts
// from what the row binds: a part tied to the row that is empty for it ends
// the group for that row before the part apart from the row is walked, and
// the part apart is walked once for all rows, not once a row. Counted in
// steps of the run: the part apart holds 600 triples, the rows are 300.
TEST(SparqlEval, AGroupHandedARowStartsFromWhatTheRowBinds) {
  std::vector<TripleText> triples;
  static std::deque<std::string> texts;  // views must outlive the load; a deque never moves them
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    triples.push_back({iri("status" + n), iri("equipment"), iri("eq" + n)});
    if (i % 100 == 0) triples.push_back({iri("eq" + n), iri("code"), TermText::literal("a")});
    triples.push_back({iri("other" + n), iri("name"), TermText::literal(texts.emplace_back("n" + n))});
  }
  const Store store = make_store(triples);
  const CountCase cases[] = {
      // Empty for every row: the part apart is never walked.
      {"SELECT (COUNT(*) AS ?n) { ?s :equipment ?e OPTIONAL { ?e :code \"b\" . ?x ?p ?q FILTER(?p != :equipment) } }",
       "300"},
      // Three rows match: the part apart (300 names) is walked once and combined with each.
      {"SELECT (COUNT(*) AS ?n) { ?s :equipment ?e OPTIONAL { ?e :code \"a\" . ?x ?p ?q FILTER(?p = :name) } }",
       "1197"},
      {"SELECT (COUNT(*) AS ?n) { ?s :equipment ?e FILTER EXISTS { ?e :code \"a\" . ?x :name ?q } }", "3"},
      {"SELECT (COUNT(*) AS ?n) { ?s :equipment ?e MINUS { ?e :code \"a\" . ?x :name ?q } }", "297"},
  };
  // Walking the part apart once a row would take 300 x 900 steps.
  for (const CountCase& c : cases) expect_count_in_steps(store, c.query, c.count, 20'000);
}

// An OPTIONAL that starts a group, joined to a product of the group's
// patterns, is handed the value that narrows it as soon as one is bound:
// it then keeps only the rows its right side has for that value (or drops
// the row), so it goes before the pattern that multiplies the rows instead
// of being opened for each of the 100 x 300 rows of the product. Counted in
// steps of the run.
TEST(SparqlEval, AnOptionalStartingAGroupIsHandedWhatNarrowsItFirst) {
  std::vector<TripleText> triples;
  static std::deque<std::string> texts;  // views must outlive the load; a deque never moves them
  const auto literal = [&](const std::string& t) { return TermText::literal(texts.emplace_back(t)); };
  for (int i = 0; i < 50; ++i) triples.push_back({iri("node" + std::to_string(i)), iri("holder"), iri("h")});
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    triples.push_back({iri("line" + n), iri("x"), literal(n)});
    if (i < 5) triples.push_back({iri("line" + n), iri("holder"), iri("h")});
  }
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    triples.push_back({iri("load" + n), iri("container"), iri("c" + std::to_string(i % 7))});
    if (i < 10) triples.push_back({iri("load" + n), iri("aggregate"), literal("true")});
  }
  const Store store = make_store(triples);
  const CountCase cases[] = {
      // Five lines have a holder, ten loads an aggregate: 50 rows. The
      // other lines' rows are dropped, the OPTIONAL having rows for others.
      {"SELECT (COUNT(*) AS ?n) { OPTIONAL { ?a :holder ?h . ?b :aggregate ?g } ?a :x ?y . ?b :container ?c }", "50"},
      // The same under a MINUS: of the 55 x 10 rows on the left, those 50 go.
      {"SELECT (COUNT(*) AS ?n) { ?a :holder ?h0 . ?b :aggregate ?g0 MINUS { OPTIONAL { ?a :holder ?h . "
       "?b :aggregate ?g } ?a :x ?y . ?b :container ?c } }",
       "500"},
  };
  // Opened for each row of the product, it would take over 30,000.
  for (const CountCase& c : cases) expect_count_in_steps(store, c.query, c.count, 5'000);
}

// An OPTIONAL starting a group whose right side starts from a part the
// row's values do not narrow (an OPTIONAL over 200 levels, joined to a path
// from the node) is not handed each row of the product after it: that
// would walk the 200 levels for each of the 300 x 20 rows. Evaluated once
// and kept, it is probed by the node. Counted in steps of the run.
TEST(SparqlEval, AnOptionalWhoseRightSideTheRowDoesNotNarrowIsKept) {
  std::vector<TripleText> triples;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    triples.push_back({iri("level" + n), iri("kind"), iri("Level")});
    if (i % 2 == 0) triples.push_back({iri("level" + n), iri("base"), iri("base" + std::to_string(i % 5))});
  }
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    triples.push_back({iri("node" + n), iri("kind"), iri("Node")});
    if (i % 3 == 0) triples.push_back({iri("node" + n), iri("in"), iri("level" + std::to_string(i % 200))});
  }
  for (int i = 0; i < 20; ++i) triples.push_back({iri("table" + std::to_string(i)), iri("kind"), iri("Table")});
  const Store store = make_store(triples);
  // The OPTIONAL has rows: only the 100 nodes in a level join, reached by
  // two branches of the path, 20 times each. Handed each row: 898,050 steps.
  expect_count_in_steps(store,
                        "SELECT (COUNT(*) AS ?n) { OPTIONAL { ?a !:other|(^:holds|:in) ?l . ?l :kind :Level "
                        "OPTIONAL { ?l :base ?b } } ?a :kind :Node . ?t :kind :Table }",
                        "4000", 50'000);
}

// A LIMIT caps the rows an OPTIONAL reads of the pattern before it: an
// OPTIONAL starting from a MINUS whose right side is a product for each
// row (the tap changer's value is bound only on the MINUS's left) is handed
// the five rows read, not evaluated for all 200 machines and kept. Counted
// in steps of the run.
TEST(SparqlEval, ALimitAboveAnOptionalHandsItOnlyTheRowsRead) {
  std::vector<TripleText> triples;
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    triples.push_back({iri("m" + n), iri("kind"), iri("Machine")});
    triples.push_back({iri("m" + n), iri("on"), iri("yes")});
    triples.push_back({iri("m" + n), iri("maxQ"), iri("q" + std::to_string(i % 7))});
    triples.push_back({iri("m" + n), iri("pct"), iri("p" + n)});
  }
  for (int i = 0; i < 300; ++i) triples.push_back({iri("t" + std::to_string(i)), iri("high"), iri("h" + std::to_string(i))});
  const Store store = make_store(triples);
  const auto [out, steps] = run_counting_steps(
      parse("SELECT ?a { ?a :kind :Machine . ?a :on ?e "
            "OPTIONAL { ?a :maxQ ?q MINUS { ?a :pct ?p OPTIONAL { ?t :high ?q } } } } LIMIT 5"),
      store);
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.rows.size(), 5u);
  // Kept, evaluated for all 200 machines: 241,940.
  EXPECT_LT(steps, 20'000u);
}

// A BIND reading only a variable of the group around its own binds nothing
// (the variable is out of its scope): a FILTER(BOUND(...)) on what it would
// bind passes no row, and the pattern below is not run, where its join
// with the UNION would pair each of 300 objects with each row of the other
// branch. Counted in steps of the run; the same shape with a BIND in scope
// keeps its rows.
TEST(SparqlEval, AFilterOnWhatAnOutOfScopeBindWouldBindRunsNoPattern) {
  std::vector<TripleText> triples;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    triples.push_back({iri("f" + n), iri("kind"), iri("Flow")});
    triples.push_back({iri("f" + n), iri("q"), iri("v" + n)});
  }
  const Store store = make_store(triples);
  expect_count_in_steps(store,
                        "SELECT (COUNT(*) AS ?n) { ?s :kind :Flow . { ?s :q ?o } UNION { BIND(?s AS ?x) } "
                        "FILTER(BOUND(?x)) }",
                        "0", 100);
  expect_count_in_steps(store,
                        "SELECT (COUNT(*) AS ?n) { ?s :kind :Flow . { ?s :q ?o } UNION { ?s :q ?o BIND(?s AS ?x) } "
                        "FILTER(BOUND(?x)) }",
                        "300", 20'000);
}

// A filter on a pattern joined to the row, written before it, is tested on
// the matches the walk meets: checking first that some match of the
// pattern passes stops at the first that does, when the walk never looks
// the pattern up without the variable the levels before it bind. Ten
// objects of a kind beside 5,000 texts.
TEST(SparqlEval, AFilterOnAJoinedPatternIsTestedOnTheMatchesTheWalkMeets) {
  std::vector<TripleText> triples;
  static std::deque<std::string> texts;  // views must outlive the load; a deque never moves them
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    triples.push_back({iri("o" + n), iri("text"), TermText::literal(texts.emplace_back("text number " + n))});
    if (i % 500 == 0) triples.push_back({iri("o" + n), iri("kind"), iri("k")});
  }
  const Store store = make_store(triples);
  const char* queries[] = {
      "SELECT (COUNT(*) AS ?n) { ?a :kind ?k . FILTER(STRLEN(?t) > 3) ?a :text ?t }",
      "SELECT (COUNT(*) AS ?n) { ?a :kind ?k . ?a :text ?t FILTER(CONTAINS(?t, \"number\")) }",
  };
  // Testing every text first would take 5,000.
  for (const char* query : queries) expect_count_in_steps(store, query, "10", 1'000);
  // A filter no text passes still empties the pattern before its walk.
  Output none = run(parse("SELECT ?a { ?a :kind ?k . ?a :text ?t FILTER(STRLEN(?t) > 100) }"), store);
  EXPECT_EQ(none.error, "");
  EXPECT_TRUE(none.rows.empty());
}

// A sub-select grouped by a variable gives one row at most for each value
// of it: once a pattern binds that variable, the sub-select only drops rows,
// so it is joined before the members that multiply them, however many
// groups it has. Here two of 200 containers pass the HAVING; walking the
// UNION (100 rows a voltage) and the equipment (5 a container) first would
// take over 100,000 steps.
TEST(SparqlEval, AGroupedSubSelectJoinsBeforeWhatMultipliesTheRows) {
  std::vector<TripleText> triples;
  for (int i = 0; i < 200; ++i) {
    const std::string c = "c" + std::to_string(i);
    triples.push_back({iri(c), iri("bv"), iri("bv" + std::to_string(i % 2))});
    for (int n = 0; n < (i < 2 ? 3 : 1); ++n) triples.push_back({iri(c + "n" + std::to_string(n)), iri("in"), iri(c)});
    for (int e = 0; e < 5; ++e) triples.push_back({iri(c + "e" + std::to_string(e)), iri("container"), iri(c)});
  }
  triples.push_back({iri("bv0"), iri("nominal"), TermText::literal("400")});
  triples.push_back({iri("bv1"), iri("nominal"), TermText::literal("220")});
  const Store store = make_store(triples);
  const char* groupings[] = {
      "{ SELECT ?c (COUNT(?n) AS ?k) { ?n :in ?c } GROUP BY ?c HAVING (COUNT(?n) > 2) }",
      "{ SELECT DISTINCT ?c (COUNT(?n) AS ?k) { ?n :in ?c } GROUP BY ?c HAVING (COUNT(?n) > 2) ORDER BY ?c LIMIT 10 }"};
  for (const char* grouping : groupings) {
    const std::string query = std::string("SELECT (COUNT(*) AS ?n) { ") + grouping +
                              " ?c :bv ?b . { ?b :nominal ?x } UNION { ?b ^:bv ?u } ?e :container ?c }";
    // Two containers, each on a voltage of 100 containers and its nominal
    // value, times five pieces of equipment.
    expect_count_in_steps(store, query, "1010", 20'000);
  }
}

// The parts of a product after the first are walked once and kept; each
// row of the first is combined with the kept rows, and the filters that read
// variables of several parts are tested on the combinations.
TEST(SparqlEval, KeptPartsOfAProductGiveEveryCombination) {
  std::vector<TripleText> triples;
  static std::deque<std::string> texts;  // views must outlive the load; a deque never moves them
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    triples.push_back({iri("m" + n), iri("priority"), TermText::literal(texts.emplace_back(std::to_string(i % 10)))});
    triples.push_back({iri("m" + n), iri("at"), iri("place" + std::to_string(i % 4))});
  }
  for (int i = 0; i < 3; ++i) {
    triples.push_back({iri("s" + std::to_string(i)), iri("name"), TermText::literal(texts.emplace_back("s" + std::to_string(i)))});
  }
  const Store store = make_store(triples);
  const std::string integer = "^^<http://www.w3.org/2001/XMLSchema#integer>";
  const Case cases[] = {
      // 3 x 200 x 200.
      {"SELECT (COUNT(*) AS ?n) { ?s :name ?x . ?a :priority ?p . ?b :priority ?q }", {"\"120000\"" + integer}},
      // A filter across two later parts, one across the first and a later one, one on a part alone.
      {"SELECT (COUNT(*) AS ?n) { ?s :name ?x . ?a :priority ?p . ?b :priority ?q FILTER(?p = ?q) }",
       {"\"12000\"" + integer}},
      {"SELECT (COUNT(*) AS ?n) { ?s :name ?x . ?a :priority ?p FILTER(STR(?p) = SUBSTR(?x, 2)) }",
       {"\"60\"" + integer}},
      {"SELECT (COUNT(*) AS ?n) { ?a :priority ?p FILTER(?p = \"1\") ?s :name ?x . ?b :at ?c FILTER(?c = :place2) }",
       {"\"3000\"" + integer}},
      // A filtered pattern met again with the same lookup for each row before it (?m unbound in
      // the UNION's second branch) gives the same matches when they are kept and replayed.
      {"SELECT (COUNT(*) AS ?n) { { ?s :name ?x } UNION { BIND(:m3 AS ?m) } ?m :priority ?p FILTER(STR(?p) = \"3\") }",
       {"\"61\"" + integer}},
      // No match passes its filter: the pattern has no solutions, whichever rows come before.
      {"SELECT (COUNT(*) AS ?n) { { ?s :name ?x } UNION { BIND(:m3 AS ?m) } ?m :priority ?p FILTER(STR(?p) = \"11\") }",
       {"\"0\"" + integer}},
      // Connected later parts of several members, with their own filter on a joined variable.
      {"SELECT (COUNT(*) AS ?n) { ?s :name ?x . ?a :priority ?p ; :at ?c FILTER(?c != :place0) . ?b :at :place1 }",
       {"\"22500\"" + integer}},
      {"SELECT ?x ?p { ?s :name ?x . ?a :priority ?p ; :at :place3 FILTER(?p = \"7\") FILTER(?x = \"s1\") }",
       std::vector<std::string>(10, "\"s1\" \"7\"")},
  };
  ExecuteOptions budget;
  budget.time_budget = std::chrono::seconds(60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Output out = run(parse(c.query), store, budget);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.rows, c.rows);
  }
}

// A later part past what a product keeps (a quarter of a million values) is
// walked again for each row of the first: the same combinations.
TEST(SparqlEval, ALaterPartTooLargeToKeepIsWalkedAgain) {
  std::vector<TripleText> triples;
  static std::deque<std::string> texts;  // views must outlive the load; a deque never moves them
  const int markers = 140000;
  for (int i = 0; i < markers; ++i) {
    triples.push_back({iri("m" + std::to_string(i)), iri("priority"), TermText::literal(texts.emplace_back(std::to_string(i % 10)))});
  }
  triples.push_back({iri("s1"), iri("name"), TermText::literal("s1")});
  triples.push_back({iri("s2"), iri("name"), TermText::literal("s2")});
  const Store store = make_store(triples);
  const std::string integer = "^^<http://www.w3.org/2001/XMLSchema#integer>";
  const Case cases[] = {
      {"SELECT (COUNT(*) AS ?n) { ?s :name ?x . ?a :priority ?p }", {"\"280000\"" + integer}},
      {"SELECT (COUNT(*) AS ?n) { ?s :name ?x . ?a :priority ?p FILTER(STR(?p) = SUBSTR(?x, 2)) }",
       {"\"28000\"" + integer}},
  };
  ExecuteOptions budget;
  budget.time_budget = std::chrono::seconds(60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Output out = run(parse(c.query), store, budget);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.rows, c.rows);
  }
}

// A UNION whose branches leave a variable unbound is not narrowed by it: a
// sub-select that shares a variable every row binds goes before it, and,
// empty, ends the pattern before the UNION's product is made.
TEST(SparqlEval, AUnionIsNotNarrowedByWhatSomeBranchesLeaveUnbound) {
  std::vector<TripleText> triples;
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    triples.push_back({iri("load" + n), iri("group"), iri("g" + std::to_string(i % 50))});
    triples.push_back({iri("vl" + n), iri("substation"), iri("sub" + n)});
  }
  for (int i = 0; i < 5000; ++i) triples.push_back({iri("bay" + std::to_string(i)), iri("in"), iri("vl1")});
  const Store store = make_store(triples);
  ExecuteOptions budget;
  budget.time_budget = std::chrono::seconds(20);
  // Taken as narrowed by ?l, the UNION (four million rows) would be made
  // and probed for each of the 2,000 loads.
  const std::string q =
      "SELECT (COUNT(*) AS ?n) { ?l :group ?g . { SELECT ?l { ?l :in ?c } } "
      "{ { SELECT ?l ?u { } } } UNION { ?v2 :substation ?s . ?l2 :group ?g } }";
  Output out = run(parse(q), store, budget);
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.rows, std::vector<std::string>{"\"0\"^^<http://www.w3.org/2001/XMLSchema#integer>"});
}

// A VALUES table after an OPTIONAL cuts the OPTIONAL's left side first
// only where that keeps the answer: not when the right side or the
// condition reads a variable of the table the left side leaves unbound.
TEST(SparqlEval, ValuesAfterAnOptionalKeepTheAnswer) {
  const std::string one = "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>";
  const Case cases[] = {
      {"SELECT ?t ?n { ?t :equipment ?e OPTIONAL { ?t :node ?n } VALUES ?t { :t2 } }", {":t2 -"}},
      {"SELECT ?t ?n ?l { ?t :equipment ?e OPTIONAL { ?t :node ?n } OPTIONAL { ?e :name ?l } VALUES ?t { :t1 } }",
       {":t1 :n1 \"L1\""}},
      // The right side binds ?n otherwise for t1: that row is dropped, not kept unextended.
      {"SELECT ?t ?n { ?t :equipment ?e OPTIONAL { ?t :node ?n } VALUES ?n { :n2 } }", {":t2 :n2"}},
      {"SELECT ?t ?n { ?t :equipment ?e OPTIONAL { ?t :node ?n } VALUES (?t ?n) { (:t1 UNDEF) } }", {":t1 :n1"}},
      // A pattern joined to the left side on a variable the right side reads goes there too.
      {"SELECT ?t ?n { ?t :equipment ?e OPTIONAL { ?t :node ?n } ?t a :Terminal }", {":t1 :n1", ":t2 -"}},
      {"SELECT ?t ?n ?l { ?t :equipment ?e OPTIONAL { ?t :node ?n } ?e :name ?l }",
       {":t1 :n1 \"L1\"", ":t2 - \"L1\""}},
      // ?n read by the right side and left unbound by the left: joined after the OPTIONAL.
      {"SELECT ?t ?n { ?t :equipment ?e OPTIONAL { ?t :node ?n } ?n :in ?y }",
       {":t2 :line1", ":t2 :bay1", ":t2 :vl1", ":t2 :sub1"}},
      // The condition sees ?v unbound, so no row is extended.
      {"SELECT ?t ?n ?v { ?t :equipment ?e OPTIONAL { ?t :node ?n FILTER(?v = 1) } VALUES ?v { 1 } }",
       {":t1 - " + one, ":t2 - " + one}},
  };
  expect_answers(cases);
}

// A filter that only one term passes (an IRI or a plain text compared with
// =, sameTerm, IN of one term) binds its variable before the pattern is
// ordered; numbers keep their value comparison, and the answers are those of
// the filter.
TEST(SparqlEval, AFilterOnOneTermKeepsTheAnswer) {
  const Case cases[] = {
      {"SELECT ?l { ?l :name ?n FILTER(?n = \"L1\") }", {":line1"}},
      {"SELECT ?l { ?l :name ?n FILTER(\"L1\" = ?n) }", {":line1"}},
      {"SELECT ?l { ?l :name ?n FILTER(sameTerm(?n, \"L1\")) }", {":line1"}},
      {"SELECT ?t { ?t :equipment ?e FILTER(?e IN (:line1)) }", {":t1", ":t2"}},
      {"SELECT ?t { ?t :equipment ?e ; :node ?n FILTER(?e = :line1) }", {":t1"}},
      {"SELECT ?l { ?l :length ?x FILTER(?x = 2.50) }", {":line1"}},
      {"SELECT ?l { ?l :length ?x FILTER(?x = \"2.5\") }", {}},
      {"SELECT ?l { ?l :name ?n FILTER(?n = \"L1\"@en) }", {}},
      {"SELECT ?l { ?l :name ?n FILTER(?n = \"nothing\") }", {}},
      {"SELECT ?l { VALUES ?n { \"L2\" } ?l :name ?n FILTER(?n = \"L1\") }", {}},
      {"SELECT ?l ?n { ?l :name ?n FILTER(?n = \"L1\" && ?n = \"L2\") }", {}},
  };
  expect_answers(cases);
}

// An OPTIONAL whose right side shares no variable with its left side joins
// the pattern as a part of its own: each of the right side's solutions, or
// none of its variables bound when it has no solution.
TEST(SparqlEval, AnOptionalApartFromItsLeftSideKeepsTheAnswer) {
  const Case cases[] = {
      {"SELECT ?t ?l { ?t :equipment ?e OPTIONAL { ?l :name ?n } ?e a :Line }", {":t1 :line1", ":t2 :line1"}},
      {"SELECT ?t ?x { ?t :equipment ?e OPTIONAL { ?x :nothing ?y } ?e a :Line }", {":t1 -", ":t2 -"}},
      {"SELECT ?t ?x ?l { ?t :equipment ?e OPTIONAL { ?x :nothing ?y } OPTIONAL { ?l :name ?n } ?e a :Line }",
       {":t1 - :line1", ":t2 - :line1"}},
      // The right side's variable met again after it: joined on it, or left alone when it has no solution.
      {"SELECT ?t { ?t a :Terminal OPTIONAL { ?e :name ?n } ?t :node ?e }", {}},
      {"SELECT ?t ?e { ?t a :Terminal OPTIONAL { ?e :nothing ?n } ?t :node ?e }", {":t1 :n1"}},
      {"SELECT ?t ?n { ?t a :Terminal OPTIONAL { ?e :name ?n } ?t :equipment ?e }", {":t1 \"L1\"", ":t2 \"L1\""}},
      // A condition reading only the right side's variables goes with it.
      {"SELECT ?t ?l { ?t :equipment ?e OPTIONAL { ?l :name ?n FILTER(?n = \"L1\" && !BOUND(?q)) } ?e a :Line }",
       {":t1 :line1", ":t2 :line1"}},
      {"SELECT ?t ?l { ?t :equipment ?e OPTIONAL { ?l :name ?n FILTER(?n = \"zz\") } ?e a :Line }", {":t1 -", ":t2 -"}},
      // A condition reading the left row keeps it an OPTIONAL.
      {"SELECT ?t ?l { ?t a :Terminal OPTIONAL { ?l :name ?n FILTER(?t = :t1) } ?t :equipment ?e }",
       {":t1 :line1", ":t2 -"}},
  };
  expect_answers(cases);
}

// An OPTIONAL nested in another reading a variable bound above its parent,
// which the parent leaves unbound: handed the rows from above, it gives what
// it gives evaluated on its own. Where the innermost side matches for
// another value of that variable only, the row it would extend is dropped
// and its parent's row stays unextended; where it matches for none, the row
// is kept unextended.
TEST(SparqlEval, ANestedOptionalReadingFromTwoLevelsUpKeepsTheAnswer) {
  const std::string n = "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>";
  const Case cases[] = {
      {"SELECT ?t ?e ?l ?n { ?t a :Terminal OPTIONAL { ?t :equipment ?e OPTIONAL { ?e :name ?l "
       "OPTIONAL { ?t :node ?n } } } }",
       {":t1 :line1 \"L1\" :n1", ":t2 :line1 - -"}},
      {"SELECT ?t ?e ?l ?n { ?t a :Terminal OPTIONAL { ?t :equipment ?e OPTIONAL { ?e :name ?l "
       "OPTIONAL { ?t :nothing ?n } } } }",
       {":t1 :line1 \"L1\" -", ":t2 :line1 \"L1\" -"}},
      {"SELECT ?t ?l ?n { ?t a :Terminal OPTIONAL { ?t :equipment ?e OPTIONAL { ?e :name ?l "
       "OPTIONAL { ?t :node ?n FILTER(?n = :n1) } } } }",
       {":t1 \"L1\" :n1", ":t2 - -"}},
      // Three levels up, through two groups that leave ?t unbound.
      {"SELECT ?t ?c ?d ?x { ?t a :Terminal OPTIONAL { ?t :equipment ?e OPTIONAL { ?e :in ?c "
       "OPTIONAL { ?c :in ?d OPTIONAL { ?t :node ?x } } } } }",
       {":t1 :bay1 :vl1 :n1", ":t2 - - -"}},
      // The innermost condition sees ?t unbound: every :in pair extends both.
      {"SELECT (COUNT(*) AS ?k) { ?t a :Terminal OPTIONAL { ?t :equipment ?e OPTIONAL { ?e :name ?l "
       "OPTIONAL { ?x :in ?y FILTER(!BOUND(?t)) } } } }",
       {"\"8\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      {"SELECT ?t ?v { ?t a :Terminal OPTIONAL { ?t :equipment ?e OPTIONAL { ?e :name ?l "
       "OPTIONAL { ?t :node ?n BIND(1 AS ?v) } } } }",
       {":t1 " + n, ":t2 -"}},
      // Inside EXISTS and MINUS the row's values stand for the variables.
      {"SELECT ?t { ?t a :Terminal FILTER EXISTS { ?t :equipment ?e OPTIONAL { ?e :name ?l "
       "OPTIONAL { ?t :node ?n } } FILTER(!BOUND(?n)) } }",
       {":t2"}},
      {"SELECT ?t { ?t a :Terminal FILTER NOT EXISTS { ?t :equipment ?e MINUS { ?e :name ?l . ?t :node ?n } } }",
       {":t1"}},
      // A value a part of the pattern binds does not: ?y from :name is
      // checked as on the pattern's own rows, where the OPTIONAL binds ?n in
      // every row and no ?y is "L1".
      {"SELECT ?e { ?e a :Line FILTER EXISTS { OPTIONAL { ?y :in ?n } ?e :name ?y FILTER(!BOUND(?n)) } }", {}},
      {"SELECT ?e { ?e a :Line FILTER NOT EXISTS { OPTIONAL { ?y :in ?n } ?e :name ?y FILTER(!BOUND(?n)) } }",
       {":line1"}},
      {"SELECT ?t ?l { ?t a :Terminal MINUS { ?t :equipment ?e OPTIONAL { ?e :name ?l OPTIONAL { ?t :node ?n } } "
       "FILTER(BOUND(?n)) } OPTIONAL { ?t :equipment/:name ?l } }",
       {":t2 \"L1\""}},
      // A MINUS handed the row above it (?t, which its left side binds in
      // every row): it removes what it removes evaluated on its own.
      {"SELECT ?t ?e { ?t a :Terminal OPTIONAL { ?t :equipment ?e MINUS { ?t :node ?n } } }", {":t1 -", ":t2 :line1"}},
      {"SELECT ?t ?l { ?t a :Terminal OPTIONAL { ?t :equipment ?e . ?e :name ?l MINUS { ?t :node ?n } } }",
       {":t1 -", ":t2 \"L1\""}},
      {"SELECT ?t ?e { ?t a :Terminal OPTIONAL { ?t :equipment ?e MINUS { ?x :node ?n } } }",
       {":t1 :line1", ":t2 :line1"}},
  };
  expect_answers(cases);
}

// MINUS removes a row some right row is compatible with and shares a
// variable with: asked of the right side handed the row where it certainly
// binds one the row binds, of its rows on their own otherwise; a variable
// the MINUS's left side does not bind is no shared one, whatever binds it
// further out.
TEST(SparqlEval, MinusKeepsTheAnswerHandedTheRowOrNot) {
  const Case cases[] = {
      {"SELECT ?t { ?t a :Terminal MINUS { ?t :node ?n } }", {":t2"}},
      {"SELECT ?t { ?t a :Terminal MINUS { ?x :node ?n } }", {":t1", ":t2"}},
      {"SELECT ?t ?e { ?t :equipment ?e MINUS { ?e :name ?l . ?t :node ?n } }", {":t2 :line1"}},
      {"SELECT ?t ?e { ?t :equipment ?e MINUS { ?e :name ?l . ?t :node :n2 } }", {":t1 :line1", ":t2 :line1"}},
      {"SELECT ?t { ?t a :Terminal MINUS { ?t :equipment ?e OPTIONAL { ?t :node ?n } FILTER(BOUND(?n)) } }",
       {":t2"}},
      {"SELECT ?t { ?t a :Terminal MINUS { ?t :equipment ?e OPTIONAL { ?x :node ?n } FILTER(?x != ?t) } }",
       {":t1"}},
      {"SELECT ?t ?e ?l { ?t a :Terminal OPTIONAL { ?t :equipment ?e OPTIONAL { ?e :name ?l "
       "MINUS { ?t :node ?n } } } }",
       {":t1 :line1 \"L1\"", ":t2 :line1 \"L1\""}},
      {"SELECT ?t ?e ?l { ?t a :Terminal OPTIONAL { ?t :equipment ?e OPTIONAL { ?e :name ?l "
       "MINUS { ?t :node ?n . ?e :name ?l } } } }",
       {":t1 :line1 -", ":t2 :line1 -"}},
  };
  expect_answers(cases);
}

// EXISTS patterns are planned as patterns of their own (joins merged, each
// row's bindings taken as bound when it opens them): conditions inside them
// on their own variables still see those variables, nested patterns and
// EXISTS in BIND or OPTIONAL conditions keep their answers.
TEST(SparqlEval, ExistsPatternsPlannedFromTheRowKeepTheAnswers) {
  const Case cases[] = {
      {"SELECT ?t { ?t a :Terminal FILTER EXISTS { ?t :node ?n FILTER(?n = :n1) } }", {":t1"}},
      {"SELECT ?t { ?t a :Terminal FILTER NOT EXISTS { ?t :node ?n . ?n ^:node ?u FILTER(?u != ?t) } }",
       {":t1", ":t2"}},
      {"SELECT ?t { ?t a :Terminal FILTER EXISTS { ?t :equipment/:in+ ?c . ?c :in ?d FILTER(?d = :vl1) } }",
       {":t1", ":t2"}},
      {"SELECT ?t { ?t a :Terminal FILTER NOT EXISTS { ?e ^:equipment ?t . ?e :in* ?c . ?c :in :nowhere } }",
       {":t1", ":t2"}},
      {"SELECT ?t { ?t a :Terminal FILTER EXISTS { ?t :equipment ?e FILTER NOT EXISTS { ?t :node ?n } } }", {":t2"}},
      {"SELECT ?t ?b { ?t a :Terminal BIND(EXISTS { ?t :node ?n . ?n ^:node ?t } AS ?b) }",
       {":t1 \"true\"^^<http://www.w3.org/2001/XMLSchema#boolean>",
        ":t2 \"false\"^^<http://www.w3.org/2001/XMLSchema#boolean>"}},
      {"SELECT ?t ?l { ?t a :Terminal OPTIONAL { ?t :equipment ?l FILTER EXISTS { ?t :node ?n . ?l :name ?x } } }",
       {":t1 :line1", ":t2 -"}},
  };
  expect_answers(cases);
}

// A pattern keeps a plan for each set of variables its input binds, up to
// 64 sets; past them new sets are planned for their input alone, while the
// kept plans still serve theirs. Here an EXISTS is handed rows binding 128
// sets of its seven variables, each set met twice (the second time after
// the 64th set), with values on the chain that match or not; a part apart
// from the chain makes the plan a product. Each row's answer must be the
// one its values give.
TEST(SparqlEval, APatternMetWithMoreThan64SetsOfBoundVariablesKeepsTheAnswers) {
  std::vector<TripleText> triples;
  for (int i = 0; i < 7; ++i) triples.push_back({iri("n" + std::to_string(i)), iri("p"), iri("n" + std::to_string(i + 1))});
  triples.push_back({iri("m"), iri("q"), iri("m2")});
  const Store store = make_store(triples);
  // The chain n0..n7 matches the six steps at offsets 0 and 1 only.
  std::string values = "VALUES (?r ?v0 ?v1 ?v2 ?v3 ?v4 ?v5 ?v6) {";
  std::vector<std::string> want;
  for (int r = 0; r < 256; ++r) {
    const int set = r % 128;
    const int offset = (r + r / 128) % 3;
    values += " (" + std::to_string(r);
    for (int v = 0; v < 7; ++v) {
      values += (set >> v & 1) != 0 ? " :n" + std::to_string(v + offset) : " UNDEF";
    }
    values += ")";
    if (set == 0 || offset < 2) want.push_back("\"" + std::to_string(r) + "\"^^<http://www.w3.org/2001/XMLSchema#integer>");
  }
  values += " }";
  const std::string query =
      "SELECT ?r { " + values +
      " FILTER EXISTS { ?v0 :p ?v1 . ?v1 :p ?v2 . ?v2 :p ?v3 . ?v3 :p ?v4 . ?v4 :p ?v5 . ?v5 :p ?v6 . ?x :q ?y } }";
  Output out = run(parse(query), store);
  EXPECT_EQ(out.error, "");
  std::sort(out.rows.begin(), out.rows.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(out.rows, want);
}

// ORDER BY under a LIMIT orders only the rows the slice reaches: every
// slice of the order is the same slice of the whole order, ties kept in the
// order they came in, under a projection or not.
TEST(SparqlEval, OrderUnderALimitGivesTheSliceOfTheWholeOrder) {
  std::vector<TripleText> triples;
  static std::deque<std::string> texts;  // views must outlive the load; a deque never moves them
  for (int i = 0; i < 50; ++i) {
    triples.push_back({iri("s" + std::to_string(i)), iri("v"), TermText::literal(texts.emplace_back(std::to_string(i % 7)))});
  }
  const Store store = make_store(triples);
  for (const char* form : {"SELECT ?s { ?s :v ?v } ORDER BY ?v", "SELECT * { ?s :v ?v } ORDER BY DESC(?v)",
                           "SELECT ?s ?v { ?s :v ?v } ORDER BY ?v DESC(?s)"}) {
    const std::vector<std::string> whole = run(parse(form), store).rows;
    ASSERT_EQ(whole.size(), 50u);
    for (int offset : {0, 2, 49, 60}) {
      for (int limit : {0, 1, 3, 10, 60}) {
        const std::string query =
            std::string(form) + " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
        SCOPED_TRACE(query);
        const std::size_t from = std::min<std::size_t>(offset, whole.size());
        const std::size_t to = std::min<std::size_t>(from + limit, whole.size());
        EXPECT_EQ(run(parse(query), store).rows,
                  std::vector<std::string>(whole.begin() + static_cast<std::ptrdiff_t>(from),
                                           whole.begin() + static_cast<std::ptrdiff_t>(to)));
      }
    }
  }
}

// Readings kept on purpose where engines differ: FROM and FROM NAMED are
// ignored, MIN and MAX skip unbound values, GROUP_CONCAT joins numbers and
// IRIs by their text.
TEST(SparqlEval, LenientReadingsStay) {
  const Case cases[] = {
      {"SELECT ?t FROM <http://e/elsewhere> FROM NAMED <http://e/g> { ?t a :Terminal } ORDER BY ?t", {":t1", ":t2"}},
      {"SELECT (MIN(?v) AS ?lo) (MAX(?v) AS ?hi) { VALUES ?v { 3 UNDEF 1 } }",
       {"\"1\"^^<http://www.w3.org/2001/XMLSchema#integer> \"3\"^^<http://www.w3.org/2001/XMLSchema#integer>"}},
      {"SELECT (GROUP_CONCAT(?v) AS ?g) { VALUES ?v { 1 2.50 :t1 \"x\" } }", {"\"1 2.50 http://e/t1 x\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Output out = run(parse(c.query));
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.rows, c.rows);
  }
}

// The rows joined by " | ", with XML Schema IRIs shortened to "xsd:".
std::string rows_text(const Output& out) {
  std::string got;
  for (const std::string& r : out.rows) got += (got.empty() ? "" : " | ") + r;
  const std::string xsd = "<http://www.w3.org/2001/XMLSchema#";
  for (std::size_t at; (at = got.find(xsd)) != std::string::npos;) {
    std::size_t end = got.find('>', at);
    got = got.substr(0, at) + "xsd:" + got.substr(at + xsd.size(), end - at - xsd.size()) + got.substr(end + 1);
  }
  return got;
}

// SUM and AVG fold decoded numbers: each value, cast or not, must give the
// term the step-by-step `+` of terms gives (type promotion, canonical forms,
// 0 + -0.0, errors, float rounding, DISTINCT over the cast terms).
TEST(SparqlEval, SumAndAvgOfCastValues) {
  struct Case {
    std::string query;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"SELECT (SUM(xsd:double(?v)) AS ?s) { VALUES ?v { \"0.1\" \"0.2\" \"-3e2\" } }", "\"-2.997E2\"^^xsd:double"},
      {"SELECT (SUM(xsd:float(?v)) AS ?s) { VALUES ?v { \"0.1\" \"0.2\" \"7\" } }", "\"7.3E0\"^^xsd:float"},
      {"SELECT (SUM(xsd:decimal(?v)) AS ?s) { VALUES ?v { \"0.10\" \"1\" } }", "\"1.1\"^^xsd:decimal"},
      {"SELECT (SUM(xsd:integer(?v)) AS ?s) { VALUES ?v { \"7\" \" 8 \" } }", "\"15\"^^xsd:integer"},
      {"SELECT (SUM(?v) AS ?s) { VALUES ?v { 1 2.5 1e0 } }", "\"4.5E0\"^^xsd:double"},
      {"SELECT (SUM(?v) AS ?s) { VALUES ?v { 1 2.5 } }", "\"3.5\"^^xsd:decimal"},
      {"SELECT (SUM(xsd:double(?v)) AS ?s) { VALUES ?v { \"1\" \"abc\" } }", "-"},
      {"SELECT (SUM(xsd:double(?v)) AS ?s) { VALUES ?v { true \"2\" } }", "\"3.0E0\"^^xsd:double"},
      {"SELECT (AVG(xsd:double(?v)) AS ?s) { VALUES ?v { \"1\" \"2\" } }", "\"1.5E0\"^^xsd:double"},
      {"SELECT (AVG(?v) AS ?s) { VALUES ?v { 1 2 } }", "\"1.5\"^^xsd:decimal"},
      {"SELECT (SUM(xsd:double(?v)) AS ?s) { VALUES ?v { \"-0.0\" } }", "\"0.0E0\"^^xsd:double"},
      {"SELECT (SUM(DISTINCT xsd:double(?v)) AS ?s) { VALUES ?v { \"1\" \"1.0\" } }", "\"1.0E0\"^^xsd:double"},
      {"SELECT (SUM(xsd:double(?u)) AS ?s) { VALUES ?v { \"1\" } }", "-"},
      {"SELECT (SUM(xsd:double(?v) * 2) AS ?s) { VALUES ?v { \"1.5\" } }", "\"3.0E0\"^^xsd:double"},
      {"SELECT (SUM(xsd:integer(?v)) AS ?s) { VALUES ?v { \"1.5\" } }", "-"},
      {"SELECT (SUM(xsd:float(?v)) AS ?s) { VALUES ?v { \"1e40\" \"1\" } }", "\"INF\"^^xsd:float"},
      {"SELECT (SUM(xsd:double(?v)) AS ?s) { VALUES ?v { \"NaN\" \"1\" } }", "\"NaN\"^^xsd:double"},
      {"SELECT (SUM(xsd:double(?v)) AS ?s) { VALUES ?v { 2.5 \"1\"^^xsd:float } }", "\"3.5E0\"^^xsd:double"},
      {"SELECT (SUM(xsd:integer(?v)) AS ?s) { VALUES ?v { 2.9 \"-1.5e0\"^^xsd:double } }", "\"1\"^^xsd:integer"},
      {"SELECT (SUM(xsd:double(?v)) AS ?s) { VALUES ?v { :t1 } }", "-"},
      {"SELECT (SUM(xsd:double(?v)) AS ?s) { VALUES ?v { \"1\"@en } }", "-"},
      {"SELECT (SUM(xsd:double(?v)) AS ?s) { VALUES ?v { \"x\"^^xsd:double } }", "-"},
      {"SELECT (SUM(xsd:string(?v)) AS ?s) { VALUES ?v { 1 } }", "-"},
      {"SELECT (SUM(xsd:double(?v)) AS ?s) { VALUES ?v { \"0.1\" UNDEF } }", "-"},
      {"SELECT ?k (SUM(xsd:double(?v)) AS ?s) { VALUES (?k ?v) { (1 \"1\") (2 \"x\") (1 \"2\") } } "
       "GROUP BY ?k ORDER BY ?k",
       "\"1\"^^xsd:integer \"3.0E0\"^^xsd:double | \"2\"^^xsd:integer -"},
      {"SELECT (SUM(xsd:decimal(?v)) AS ?s) { VALUES ?v { \"99999999999999999999999999999999999999\" \"1\" } }",
       "\"100000000000000000000000000000000000000.0\"^^xsd:decimal"},
      {"SELECT (SUM(xsd:float(?v)) AS ?s) { VALUES ?v { \"16777216\" \"1\" } }", "\"1.6777216E7\"^^xsd:float"},
      // A float total stays in single precision when a decimal or integer joins.
      {"SELECT (SUM(?v) AS ?s) { VALUES ?v { \"0.1\"^^xsd:float 0.6 } }", "\"7.0000005E-1\"^^xsd:float"},
      {"SELECT (AVG(?v) AS ?s) { VALUES ?v { \"0.1\"^^xsd:float 0.6 } }", "\"3.5000002E-1\"^^xsd:float"},
      {"SELECT (SUM(?v) AS ?s) { VALUES ?v { \"1\"^^xsd:float 16777217 } }", "\"1.6777216E7\"^^xsd:float"},
      {"SELECT (SUM(xsd:float(?v)) AS ?s) { VALUES ?v { 0.1 \"-0.1\" } }", "\"0.0E0\"^^xsd:float"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Output out = run(parse(c.query));
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(rows_text(out), c.value);
  }
}

// A sign that touches the digits belongs to the number: the literal keeps
// the form written, wherever an expression or a pattern holds it. After an
// operand the sign is the operator and the number unsigned; a sign apart
// from the digits is an operator on a computed value.
TEST(SparqlEval, SignedNumbersKeepTheirWrittenForm) {
  struct Case {
    std::string query;
    std::string rows;
  };
  const std::vector<Case> cases = {
      {"SELECT (STR(-1.50) AS ?a) (STR(+007) AS ?b) (sameTerm(-1.50, \"-1.50\"^^xsd:decimal) AS ?c) {}",
       "\"-1.50\" \"+007\" \"true\"^^xsd:boolean"},
      {"SELECT (+1 AS ?a) (-1 AS ?b) (+1.50 AS ?c) (-.50 AS ?d) (+1.5e0 AS ?e) (-15E-1 AS ?f) {}",
       "\"+1\"^^xsd:integer \"-1\"^^xsd:integer \"+1.50\"^^xsd:decimal \"-.50\"^^xsd:decimal "
       "\"+1.5e0\"^^xsd:double \"-15E-1\"^^xsd:double"},
      {"SELECT (STR(-0) AS ?a) (DATATYPE(-1.5e0) AS ?b) (STR(-1.5e0) AS ?c) (CONCAT(STR(+0.0), \"/\", STR(-2)) AS ?d) {}",
       "\"-0\" xsd:double \"-1.5e0\" \"+0.0/-2\""},
      // Still numbers: arithmetic on them gives canonical results.
      {"SELECT (-1.50 + 1 AS ?a) (+007 * -2 AS ?b) (-1.5e0 / +2 AS ?c) (-(1) AS ?d) (-(-1.50) AS ?e) {}",
       "\"-0.5\"^^xsd:decimal \"-14\"^^xsd:integer \"-7.5E-1\"^^xsd:double \"-1\"^^xsd:integer "
       "\"1.5\"^^xsd:decimal"},
      // A sign apart from the digits, or doubled, negates a value.
      {"SELECT (STR(- 1) AS ?a) (STR(- 1.50) AS ?b) (STR(--1.50) AS ?c) (STR(+ 007) AS ?d) {}",
       "\"-1\" \"-1.5\" \"1.5\" \"007\""},
      // After an operand: subtraction and addition of the unsigned number.
      {"SELECT (?x -1 AS ?a) (?x - 1 AS ?b) (?x-1 AS ?c) (?x +1 AS ?d) (2 -1 AS ?e) (?x+1.50 AS ?f) { BIND(5 AS ?x) }",
       "\"4\"^^xsd:integer \"4\"^^xsd:integer \"4\"^^xsd:integer \"6\"^^xsd:integer \"1\"^^xsd:integer "
       "\"6.5\"^^xsd:decimal"},
      {"SELECT (?x -1 * 2 AS ?a) (?x -6 / 2 AS ?b) (?x - -1 AS ?c) (?x --1 AS ?d) (?x * -1 AS ?e) (?x -+1 AS ?f) "
       "{ BIND(5 AS ?x) }",
       "\"3\"^^xsd:integer \"2.0\"^^xsd:decimal \"6\"^^xsd:integer \"6\"^^xsd:integer \"-5\"^^xsd:integer "
       "\"4\"^^xsd:integer"},
      // FILTER and BIND, the constant condition tested before the run included.
      {"SELECT ?v { VALUES ?v { -1.50 -1.5 1.50 } FILTER(sameTerm(?v, -1.50)) }", "\"-1.50\"^^xsd:decimal"},
      {"SELECT ?v { VALUES ?v { 1 } FILTER(STR(-1.50) = \"-1.50\" && STR(- 1.50) = \"-1.5\") }", "\"1\"^^xsd:integer"},
      {"SELECT ?b ?s { BIND(-007 AS ?b) BIND(STR(?b) AS ?s) }", "\"-007\"^^xsd:integer \"-007\""},
      {"SELECT ?v { VALUES ?v { \"1\" \"+007\" \"-1.50\" } } ORDER BY DESC(?v = STR(-1.50)) ?v",
       "\"-1.50\" | \"+007\" | \"1\""},
      {"SELECT ?v { VALUES ?v { 1 3 2 } } ORDER BY (?v * -1)", "\"3\"^^xsd:integer | \"2\"^^xsd:integer | \"1\"^^xsd:integer"},
      // Aggregates, GROUP BY and HAVING.
      {"SELECT (SUM(-1.50) AS ?s) (SAMPLE(+007) AS ?x) (MIN(-1.5e0) AS ?m) (GROUP_CONCAT(-0) AS ?g) "
       "{ VALUES ?v { 1 2 } }",
       "\"-3.0\"^^xsd:decimal \"+007\"^^xsd:integer \"-1.5e0\"^^xsd:double \"-0 -0\""},
      {"SELECT ?g (COUNT(*) AS ?n) { VALUES ?v { 1 2 3 } } GROUP BY (IF(?v < 2, -1.50, +2.50) AS ?g) "
       "HAVING (MIN(?v) > +1 || STR(?g) = \"-1.50\") ORDER BY ?g",
       "\"-1.50\"^^xsd:decimal \"1\"^^xsd:integer | \"+2.50\"^^xsd:decimal \"2\"^^xsd:integer"},
      // Triple patterns match the term as written; a '+' touching digits
      // after a predicate starts the object, not a path.
      {"SELECT ?s { ?s :p +5 ; :p -5.0 . ?s :p+5 . ?s :q+ :c }", ":a"},
      {"CONSTRUCT { :a :b -5, +5.0, -5e0 } {}",
       ":a :b \"-5\"^^xsd:integer | :a :b \"+5.0\"^^xsd:decimal | :a :b \"-5e0\"^^xsd:double"},
  };
  const Store store = make_store({
      {iri("a"), iri("p"), TermText::typed_literal("+5", "http://www.w3.org/2001/XMLSchema#integer")},
      {iri("a"), iri("p"), TermText::typed_literal("-5.0", "http://www.w3.org/2001/XMLSchema#decimal")},
      {iri("a"), iri("q"), iri("b")},
      {iri("b"), iri("q"), iri("c")},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Output out = run(parse(c.query), store);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(rows_text(out), c.rows);
  }
}

TEST(SparqlEval, AskConstructDescribe) {
  EXPECT_TRUE(run(parse("ASK { :t1 :node ?n }")).boolean);
  EXPECT_FALSE(run(parse("ASK { :t2 :node ?n }")).boolean);

  // A fresh blank node per solution; triples with an unbound part or a
  // literal subject are left out.
  Output c = run(parse("CONSTRUCT { ?t :via _:b . _:b :to ?e . ?n :bad ?t . ?name :x ?t } "
                       "WHERE { ?t :equipment ?e OPTIONAL { ?t :node ?n } ?e :name ?name }"));
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(c.rows, (std::vector<std::string>{":t1 :via _:", "_: :to :line1", ":n1 :bad :t1", ":t2 :via _:",
                                              "_: :to :line1"}));

  Output d = run(parse("DESCRIBE :bay1 ?x WHERE { :t1 :node ?x }"));
  EXPECT_EQ(d.rows, (std::vector<std::string>{":bay1 :in :vl1"}));
}

TEST(SparqlEval, ServiceIsAnEvaluationError) {
  Output out = run(parse("SELECT * { ?s ?p ?o SERVICE <http://remote/sparql> { ?s ?q ?z } }"));
  EXPECT_EQ(out.error, "SERVICE is not supported: federated queries cannot be run (<http://remote/sparql>)");
}

TEST(SparqlEval, StreamsAndStopsEarly) {
  std::vector<TripleText> many;
  std::vector<std::string> names;
  names.reserve(20000);
  for (int i = 0; i < 20000; ++i) names.push_back("http://e/s" + std::to_string(i));
  for (const std::string& n : names) many.push_back({TermText::iri(n), iri("p"), TermText::literal("v")});
  Store store = make_store(many);
  Query q = parse("SELECT ?s { ?s :p ?o }");
  // Stop after one solution.
  {
    util::Result<QueryRun> r = execute(q, store);
    ASSERT_TRUE(r.ok());
    util::Result<bool> first = r.value().next();
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.value());
  }
  // Count to the end, twice with the same plan.
  for (int pass = 0; pass < 2; ++pass) {
    util::Result<QueryRun> r = execute(q, store);
    ASSERT_TRUE(r.ok());
    std::size_t n = 0;
    while (r.value().next().value()) ++n;
    EXPECT_EQ(n, 20000u);
    // After the end, next() stays false.
    EXPECT_FALSE(r.value().next().value());
  }
}

// A store of `n` subjects, each with one literal: cross products of it grow
// as n^2 and n^3.
Store numbered_store(int n) {
  std::vector<TripleText> many;
  static std::deque<std::string> texts;  // views must outlive the load; a deque never moves them
  for (int i = 0; i < n; ++i) {
    const std::string& name = texts.emplace_back("http://e/s" + std::to_string(i));
    const std::string& value = texts.emplace_back("value number " + std::to_string(i));
    many.push_back({TermText::iri(name), iri("p"), TermText::literal(value)});
  }
  return make_store(many);
}

// Queries that would run for minutes or hold gigabytes end with an error
// naming the budget they passed, whether rows are emitted, folded into a
// count, sorted, grouped or collected as a graph.
TEST(SparqlEvalBudgets, EachBudgetEndsTheRunWithItsText) {
  const Store store = numbered_store(400);
  const std::string time_text =
      "the query passed its time budget of 50 ms; narrow it (more specific patterns, LIMIT) and try again";
  const std::string memory_text =
      "the query passed its memory budget of 1 MiB; narrow it (more specific patterns, fewer rows, groups or "
      "shorter texts) and try again";
  ExecuteOptions slow;
  slow.time_budget = std::chrono::milliseconds(50);
  ExecuteOptions small;
  small.memory_budget = std::uint64_t{1} << 20;
  const struct {
    const char* query;
    const ExecuteOptions& options;
    const std::string& error;
  } cases[] = {
      // COUNT keeps no rows: the time check sits inside the pattern's loops.
      {"SELECT (COUNT(*) AS ?n) { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i }", slow, time_text},
      {"SELECT * { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i }", slow, time_text},
      {"SELECT * { ?a ?b ?c . FILTER(REGEX(STR(?c), \"e\")) ?d ?e ?f . ?g ?h ?i }", slow, time_text},
      {"SELECT ?a { ?a ?b ?c { SELECT ?d { ?d ?e ?f . ?g ?h ?i } } }", slow, time_text},
      // A slow regex per row (well within its match limit): the clock is
      // read after a few calls, not after thousands.
      {"SELECT ?s { ?s ?p ?o . ?x ?y ?z FILTER(REGEX(CONCAT(\"aaaaaaaaaaaaaaaaaaaaaa\", STR(?o)), \"^(a|aa)+$\")) }",
       slow, time_text},
      {"SELECT (GROUP_CONCAT(STR(?o)) AS ?g) { ?s ?p ?o . ?x ?y ?z }", small, memory_text},
      {"SELECT (GROUP_CONCAT(CONCAT(STR(?o), STR(?z))) AS ?g) { ?s ?p ?o . ?x ?y ?z }", small, memory_text},
      {"CONSTRUCT { ?s ?x ?z } { ?s ?p ?o . ?x ?y ?z }", small, memory_text},
      {"SELECT * { ?s ?p ?o . ?x ?y ?z } ORDER BY ?o ?z", small, memory_text},
      {"SELECT DISTINCT ?s ?x { ?s ?p ?o . ?x ?y ?z }", small, memory_text},
      {"SELECT ?s ?x (COUNT(*) AS ?n) { ?s ?p ?o . ?x ?y ?z } GROUP BY ?s ?x", small, memory_text},
      // A MINUS sharing no variable with the row keeps its right side's rows
      // (one sharing one is handed the row and asks for a first row only).
      {"SELECT * { ?s ?p ?o MINUS { ?a ?b ?c . ?x ?y ?z } }", small, memory_text},
      {"SELECT (STRLEN(?t) AS ?n) { ?s ?p ?o . ?x ?y ?z BIND(CONCAT(STR(?o), STR(?z), STR(?s)) AS ?t) }", small,
       memory_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Output out = run(parse(c.query), store, c.options);
    EXPECT_EQ(out.error, c.error);
  }
  // A path whose alternatives double its frontier at every step.
  {
    std::vector<TripleText> chain;
    static std::deque<std::string> nodes;
    for (int i = 0; i <= 40; ++i) nodes.push_back("http://e/c" + std::to_string(i));
    for (int i = 0; i < 40; ++i) chain.push_back({TermText::iri(nodes[i]), iri("q"), TermText::iri(nodes[i + 1])});
    const Store doubling = make_store(chain);
    std::string path = "((:q|:q)";
    for (int i = 1; i < 40; ++i) path += "/(:q|:q)";
    path += ")?";  // walked as one path, not split into joins
    SCOPED_TRACE("doubling path");
    EXPECT_EQ(run(parse("SELECT (COUNT(*) AS ?n) { :c0 " + path + " ?o }"), doubling, small).error, memory_text);
  }
  // The same queries within the default budgets: the first rows arrive.
  Output fine = run(parse("SELECT * { ?a ?b ?c . ?d ?e ?f } LIMIT 3"), store);
  EXPECT_EQ(fine.error, "");
  EXPECT_EQ(fine.rows.size(), 3u);
  // What a holder gives back when it starts again is not counted twice: a
  // grouped sub-select redone for each of 400 rows holds ~7 KB at a time.
  Output redone = run(parse("SELECT (COUNT(*) AS ?n) { ?s ?p ?o FILTER EXISTS { SELECT (GROUP_CONCAT(STR(?v)) AS ?g) "
                            "{ ?x ?q ?v } ORDER BY ?g } }"),
                      store, small);
  EXPECT_EQ(redone.error, "");
  EXPECT_EQ(redone.rows, std::vector<std::string>{"\"400\"^^<http://www.w3.org/2001/XMLSchema#integer>"});
}

// A memory error leaves no partial answer behind: the error code says Limit
// and next() stays at the end.
TEST(SparqlEvalBudgets, APassedBudgetIsALimitErrorAndEndsTheRun) {
  const Store store = numbered_store(300);
  ExecuteOptions small;
  small.memory_budget = 64 * 1024;
  util::Result<QueryRun> r = execute(parse("SELECT * { ?s ?p ?o . ?x ?y ?z } ORDER BY ?z"), store, small);
  if (r.ok()) {
    util::Result<bool> more = r.value().next();
    ASSERT_FALSE(more.ok());
    EXPECT_EQ(more.error().code, util::ErrorCode::Limit);
    EXPECT_FALSE(r.value().next().value());
  } else {
    EXPECT_EQ(r.error().code, util::ErrorCode::Limit);
  }
}

// A raised stop flag ends the run as cancelled, at the same checks as the
// clock; a flag that stays down changes nothing.
TEST(SparqlEvalBudgets, StopFlagCancels) {
  const Store store = numbered_store(200);
  util::StopFlag flag{false};
  ExecuteOptions options;
  options.stop = &flag;
  const Query count = parse("SELECT (COUNT(*) AS ?n) { ?a ?b ?c . ?d ?e ?f }");
  Output full = run(count, store, options);
  EXPECT_EQ(full.error, "");
  EXPECT_EQ(full.rows, std::vector<std::string>{"\"40000\"^^<http://www.w3.org/2001/XMLSchema#integer>"});

  flag = true;
  util::Result<QueryRun> r = execute(count, store, options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, util::ErrorCode::Cancelled);
  EXPECT_EQ(r.error().message, "the query was cancelled");

  // Raised while rows stream out.
  flag = false;
  util::Result<QueryRun> streaming = execute(parse("SELECT * { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i }"), store, options);
  ASSERT_TRUE(streaming.ok());
  ASSERT_TRUE(streaming.value().next().value());
  flag = true;
  util::Result<bool> more = true;
  for (int i = 0; i < 1'000'000 && more.ok() && more.value(); ++i) more = streaming.value().next();
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error().code, util::ErrorCode::Cancelled);
}

// Every row is a step of the budgets, whatever gives it: rows replayed from a
// join side's kept answer, combinations of a product's kept parts, a kept
// side probed, a sort's rows. With a reading at every step, a run that gives
// n solutions reads the budgets at least n times, so a cancel or a passed
// budget is seen between any two of them.
TEST(SparqlEvalBudgets, EveryRowGivenIsAStep) {
  const Store store = numbered_store(30);
  const char* queries[] = {
      // OPTIONALs off one variable: each later one replays its answer.
      "SELECT * { ?a ?b ?c OPTIONAL { ?c ?w0 ?v0 } OPTIONAL { ?a ?w1 ?v1 } OPTIONAL { ?a ?w2 ?v2 } }",
      "SELECT * { ?a ?b ?c . ?d ?e ?f }",                          // a product of kept parts
      "SELECT * { ?a ?b ?c { SELECT ?d { ?d ?e ?f } } }",          // a sub-select kept and probed
      "SELECT * { ?a ?b ?c } ORDER BY DESC(?c)",                    // a sort's rows
      "SELECT * { ?a ?b ?c VALUES ?x { 1 2 3 4 5 } }",              // a table
  };
  for (const char* text : queries) {
    SCOPED_TRACE(text);
    std::uint64_t checks = 0;
    ExecuteOptions options;
    options.check_interval = 1;
    options.on_check = [&] { ++checks; };
    util::Result<QueryRun> run = execute(parse(text), store, options);
    ASSERT_TRUE(run.ok());
    std::uint64_t rows = 0;
    std::uint64_t checks_before_rows = 0;
    for (;;) {
      const std::uint64_t before = checks;
      util::Result<bool> more = run.value().next();
      ASSERT_TRUE(more.ok());
      if (!more.value()) break;
      ++rows;
      checks_before_rows += checks > before ? 1 : 0;
    }
    EXPECT_GT(rows, 20u);
    EXPECT_EQ(checks_before_rows, rows) << "a row was given without a reading of the budgets";
  }
}

// A pattern with nested repetition backtracks exponentially on a text that
// nearly matches; it stops at the match limit and ends the query with a
// clear error instead of counting as "no match".
TEST(SparqlEvalBudgets, CatastrophicRegexEndsTheQuery) {
  const std::string text(40, 'a');
  const struct {
    std::string query;
    std::string error;
  } cases[] = {
      {"SELECT ?m { BIND(REGEX(\"" + text + "!\", \"^(a+)+$\") AS ?m) }",
       "REGEX gave up on the pattern \"^(a+)+$\": matching it passed the limit of 10000000 steps (nested "
       "repetition backtracks without end); simplify the pattern and try again"},
      {"SELECT ?s { ?s :p ?o FILTER(REGEX(CONCAT(\"" + text + "\", STR(?o)), \"^(a|aa)+$\")) }",
       "REGEX gave up on the pattern \"^(a|aa)+$\": matching it passed the limit of 10000000 steps (nested "
       "repetition backtracks without end); simplify the pattern and try again"},
      {"SELECT ?m { BIND(REPLACE(\"" + text + "!\", \"^(a+)+$\", \"x\") AS ?m) }",
       "REPLACE gave up on the pattern \"^(a+)+$\": matching it passed the limit of 10000000 steps (nested "
       "repetition backtracks without end); simplify the pattern and try again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Output out = run(parse(c.query), numbered_store(3));
    EXPECT_EQ(out.error, c.error);
  }
  // A pattern that fails fast is still a plain "no match".
  Output plain = run(parse("SELECT ?m { BIND(REGEX(\"" + text + "!\", \"^a+$\") AS ?m) }"));
  EXPECT_EQ(plain.error, "");
  EXPECT_EQ(plain.rows, std::vector<std::string>{"\"false\"^^<http://www.w3.org/2001/XMLSchema#boolean>"});
}

// A call whose result would be far larger than its arguments asks the
// memory budget first, so the run fails before building it.
TEST(SparqlEvalBudgets, LargeResultsAskTheMemoryBudgetFirst) {
  const std::string memory_text =
      "the query passed its memory budget of 8 MiB; narrow it (more specific patterns, fewer rows, groups or "
      "shorter texts) and try again";
  const std::string text = "\"" + std::string(100000, 'a') + "\"";
  const std::string args = "?t" + repeat_text(", ?t", 199);
  const struct {
    std::string query;
  } cases[] = {
      {"SELECT (STRLEN(?r) AS ?n) { BIND(" + text + " AS ?t) BIND(CONCAT(" + args + ") AS ?r) }"},
      {"SELECT (STRLEN(?r) AS ?n) { BIND(" + text + " AS ?t) BIND(REPLACE(?t, \".\", \"" +
       std::string(200, 'x') + "\") AS ?r) }"},
      {"SELECT (STRLEN(?r) AS ?n) { BIND(CONCAT(" + repeat_text(text + ", ", 40) + "\"\") AS ?t) "
       "BIND(ENCODE_FOR_URI(CONCAT(?t, ?t)) AS ?r) }"},
  };
  ExecuteOptions small;
  small.memory_budget = std::uint64_t{8} << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.substr(c.query.size() - 60));
    EXPECT_EQ(run(parse(c.query), fixture(), small).error, memory_text);
  }
}

// Each operator a row passes through holds a row as wide as the query's
// variables: a plan of thousands of OPTIONALs over thousands of variables
// meets the memory budget instead of holding their product, while the same
// plan that no row passes through holds nothing and answers.
TEST(SparqlEvalBudgets, RowsHeldByManyOperatorsAskTheMemoryBudget) {
  std::string optionals;
  for (int i = 0; i < 2000; ++i) {
    optionals += " OPTIONAL { ?a" + std::to_string(i) + " :nothing ?b" + std::to_string(i) + " }";
  }
  ExecuteOptions small;
  small.memory_budget = std::uint64_t{8} << 20;
  EXPECT_EQ(run(parse("SELECT * { ?t a :Terminal" + optionals + " }"), fixture(), small).error,
            "the query passed its memory budget of 8 MiB; narrow it (more specific patterns, fewer rows, groups or "
            "shorter texts) and try again");
  const Output none = run(parse("SELECT * { ?t :nothing ?x" + optionals + " }"), fixture(), small);
  EXPECT_EQ(none.error, "");
  EXPECT_TRUE(none.rows.empty());
}

// Each value of an IN list is work like a row: a long list meets the time
// budget within the first rows, not after thousands.
TEST(SparqlEvalBudgets, LongInListsCountAsWork) {
  const Store store = numbered_store(400);
  std::string list = "0";
  for (int i = 1; i < 20000; ++i) list += ", " + std::to_string(i);
  ExecuteOptions slow;
  slow.time_budget = std::chrono::milliseconds(50);
  Output out = run(parse("SELECT (COUNT(*) AS ?n) { ?s ?p ?o . ?x ?y ?z FILTER(STRLEN(CONCAT(?o, ?z)) IN (" + list + ")) }"),
                   store, slow);
  EXPECT_EQ(out.error,
            "the query passed its time budget of 50 ms; narrow it (more specific patterns, LIMIT) and try again");
}

// Processor time of this process: what the run did, however long a busy
// machine kept it waiting.
double process_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sorting is work like a row: ORDER BY over rows whose keys take long to
// compare (texts alike for their first 64 KiB), under DISTINCT and a LIMIT,
// ends at the time budget however far the sort has come. Collecting the
// 40,000 rows takes a few milliseconds; sorting them unchecked, over a second
// of processor time.
TEST(SparqlEvalBudgets, ASortEndsAtTheTimeBudget) {
  static const std::string prefix(64 * 1024, 'v');
  std::deque<std::string> texts;  // views must outlive the load; a deque never moves them
  std::vector<TripleText> triples;
  for (int i = 0; i < 200; ++i) {
    const std::string& name = texts.emplace_back("http://e/s" + std::to_string(i));
    const std::string& value = texts.emplace_back(prefix + std::to_string(i));
    triples.push_back({TermText::iri(name), iri(i % 2 == 0 ? "p" : "q"), TermText::literal(value)});
  }
  const Store store = make_store(triples);
  ExecuteOptions slow;
  slow.time_budget = std::chrono::milliseconds(100);
  const double began = process_seconds();
  Output out = run(parse("SELECT DISTINCT ?a ?b { ?a :p|:q ?x . ?b :p|:q ?y } ORDER BY DESC(?x) ?y LIMIT 1"), store,
                   slow);
  const double took = process_seconds() - began;
  EXPECT_EQ(out.error,
            "the query passed its time budget of 100 ms; narrow it (more specific patterns, LIMIT) and try again");
  // Processor time, not the clock: a busy machine only lowers it, as the
  // budget's 100 ms then hold less work. Five times the budget.
  EXPECT_LT(took, 0.5);
}

// The row an EXISTS pattern is evaluated for is taken off the run's
// substituted rows however the evaluation ends: an exception thrown inside
// leaves the outer pattern's row last, and no pointer to the inner one.
TEST(SparqlEval, ASubstitutedRowIsTakenOffWhenAnExceptionLeaves) {
  RunContext ctx(fixture(), ExecuteOptions{});
  const Row outer(2, no_term);
  {
    const SubstitutedRow outer_pattern(ctx, outer);
    try {
      const Row inner(2, no_term);
      const SubstitutedRow inner_pattern(ctx, inner);
      ASSERT_EQ(ctx.substituted.back(), &inner);
      throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    ASSERT_EQ(ctx.substituted.size(), 1u);
    EXPECT_EQ(ctx.substituted.back(), &outer);
  }
  EXPECT_TRUE(ctx.substituted.empty());
}

TEST(SparqlEval, ExecuteRejectsAnEmptyQuery) {
  util::Result<QueryRun> r = execute(Query{}, fixture());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, util::ErrorCode::Invalid);
}

}  // namespace
}  // namespace wren::sparql
