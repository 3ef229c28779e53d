// Parsing and translation to the algebra: the algebra of each query form and
// pattern kind, the scoping rules, exact error texts, and truncated input.

#include <gtest/gtest.h>

#include <string>

#include "sparql/algebra_build.h"
#include "sparql/sparql_optimize.h"
#include "sparql/sparql_parser.h"
#include "util/ascii_case.h"

namespace wren::sparql {
namespace {

ParseOptions with_prefix() {
  ParseOptions o;
  o.prefixes = {{"", "http://e/"}};
  return o;
}

struct Translation {
  const char* query;
  const char* sse;
  const char* vars;
};

TEST(SparqlAlgebra, TranslatesPatternsAndModifiers) {
  const Translation cases[] = {
      // Filters apply to the whole group; a filter inside OPTIONAL becomes the left join's.
      {"SELECT * { ?s :p ?o . FILTER(?o > 1) OPTIONAL { ?o :q ?z FILTER(?z != ?s) } }",
       "(project (?s ?o ?z) (filter ((> ?o \"1\"^^<http://www.w3.org/2001/XMLSchema#integer>)) "
       "(leftjoin (bgp (?s <http://e/p> ?o)) (bgp (?o <http://e/q> ?z)) ((!= ?z ?s)))))",
       "s o z"},
      // Aggregates are lifted into the grouping; HAVING filters, SELECT expressions extend.
      {"SELECT ?s (COUNT(DISTINCT ?o) AS ?n) { ?s :p ?o } GROUP BY ?s HAVING (COUNT(*) > 2) "
       "ORDER BY DESC(?n) LIMIT 5 OFFSET 1",
       "(slice 1 5 (project (?s ?n) (order ((desc ?n)) (extend ((?n ?.g1)) (filter ((> ?.g0 "
       "\"2\"^^<http://www.w3.org/2001/XMLSchema#integer>)) (group ((?s ?s)) ((?.g0 (COUNT *)) "
       "(?.g1 (COUNT distinct ?o))) (bgp (?s <http://e/p> ?o))))))))",
       "s n"},
      // Sequence and inverse become triples; other paths stay paths; lists and [ ] expand.
      {"SELECT * { ?s ^:p/:q ?o . ?s (:a|:b)+ [ :c (1) ] }",
       "(project (?s ?o) (join (bgp (?.p0 <http://e/p> ?s) (?.p0 <http://e/q> ?o) (?.b.1 "
       "<http://www.w3.org/1999/02/22-rdf-syntax-ns#first> "
       "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>) (?.b.1 "
       "<http://www.w3.org/1999/02/22-rdf-syntax-ns#rest> "
       "<http://www.w3.org/1999/02/22-rdf-syntax-ns#nil>) (?.b.0 <http://e/c> ?.b.1)) (path ?s "
       "(path+ (alt <http://e/a> <http://e/b>)) ?.b.0)))",
       "s o"},
      // Sub-select, BIND, inline VALUES with UNDEF, MINUS.
      {"SELECT * { { SELECT ?x { ?x :p ?y } } BIND(?x AS ?z) VALUES ?z { :a UNDEF } "
       "MINUS { ?x :r ?w } }",
       "(project (?x ?z) (minus (join (extend ((?z ?x)) (tomultiset (project (?x) (bgp (?x "
       "<http://e/p> ?y))))) (table (vars ?z) (row [?z <http://e/a>]) (row))) (bgp (?x "
       "<http://e/r> ?w))))",
       "x z"},
      {"ASK { ?s !(:p|^:q) ?o FILTER NOT EXISTS { ?o :p ?s } }",
       "(filter ((notexists (bgp (?o <http://e/p> ?s)))) (path ?s (notoneof <http://e/p> "
       "(reverse <http://e/q>)) ?o))",
       "s o"},
      {"SELECT DISTINCT ?x { { ?x :p 1 } UNION { ?x :q \"a\"@en } UNION { GRAPH ?g { ?x a :C } } }",
       "(distinct (project (?x) (union (union (bgp (?x <http://e/p> "
       "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>)) (bgp (?x <http://e/q> \"a\"@en))) "
       "(graph ?g (bgp (?x <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://e/C>))))))",
       "x"},
      // Trailing VALUES joins before the projection; a signed number is one literal.
      {"SELECT ?x (?x * -2 AS ?y) { ?x :p -1.5e0 } VALUES ?x { 3 }",
       "(project (?x ?y) (extend ((?y (* ?x \"-2\"^^<http://www.w3.org/2001/XMLSchema#integer>))) "
       "(join (bgp (?x <http://e/p> \"-1.5e0\"^^<http://www.w3.org/2001/XMLSchema#double>)) "
       "(table (vars ?x) (row [?x \"3\"^^<http://www.w3.org/2001/XMLSchema#integer>])))))",
       "x y"},
      // || binds looser than &&.
      {"SELECT ?s { ?s :p ?o FILTER(?o = :a || !BOUND(?s) && ?o != :b) }",
       "(project (?s) (filter ((|| (= ?o <http://e/a>) (&& (! (BOUND ?s)) (!= ?o <http://e/b>)))) (bgp (?s "
       "<http://e/p> ?o))))",
       "s"},
      {"DESCRIBE <http://e/r> ?x WHERE { ?x :p ?y }", "(bgp (?x <http://e/p> ?y))", "x y"},
      {"CONSTRUCT WHERE { ?s :p ?o }", "(bgp (?s <http://e/p> ?o))", "s o"},
      {"SELECT (GROUP_CONCAT(?o ; SEPARATOR=\"|\") AS ?c) { ?s :p ?o } GROUP BY (STR(?s) AS ?k)",
       "(project (?c) (extend ((?c ?.g0)) (group ((?k (STR ?s))) ((?.g0 (GROUP_CONCAT (separator "
       "\"|\") ?o))) (bgp (?s <http://e/p> ?o)))))",
       "c"},
  };
  for (const Translation& c : cases) {
    SCOPED_TRACE(c.query);
    util::Result<Query> q = parse_query(c.query, with_prefix());
    ASSERT_TRUE(q.ok()) << q.error().message;
    EXPECT_EQ(to_sse(*q.value().pattern), c.sse);
    std::string vars;
    for (const std::string& v : q.value().variables) vars += (vars.empty() ? "" : " ") + v;
    EXPECT_EQ(vars, c.vars);
  }
}

TEST(SparqlOptimize, FiltersMoveToWhereTheirVariablesAreBound) {
  const Translation cases[] = {
      // Into the basic graph pattern.
      {"SELECT * { ?s :p ?o FILTER(?o > 1) }",
       "(project (?s ?o) (bgp (?s <http://e/p> ?o) (where ((> ?o "
       "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>)))))",
       "s o"},
      // To the side of a join that binds the variables; the rest stays above
      // (and a condition every row passes, ?w being bound nowhere, goes).
      {"SELECT * { ?s :p ?o OPTIONAL { ?s :r ?x } ?s :q+ ?z FILTER(?o = :a) FILTER(?z != ?o) FILTER(!BOUND(?w)) }",
       // The path after the OPTIONAL joins its left side on ?s, which the right side reads and the left binds.
       "(project (?s ?o ?x ?z) (leftjoin (bgp (?s <http://e/p> ?o) (path ?s (path+ <http://e/q>) ?z) (where ((= ?o "
       "<http://e/a>) (!= ?z ?o)))) (bgp (?s <http://e/r> ?x))))",
       "s o x z"},
      // EXISTS goes where every variable of its pattern that the query binds
      // is bound (?k is bound nowhere), not where ?z, which only the OPTIONAL
      // binds, may be unbound; an OPTIONAL's own filter that reads the left
      // side stays with the left join.
      {"SELECT * { ?s :p ?o OPTIONAL { ?o :q ?z FILTER(?z = ?s) } FILTER EXISTS { ?s :r ?k } "
       "FILTER NOT EXISTS { ?o :r ?z } }",
       "(project (?s ?o ?z) (filter ((notexists (bgp (?o <http://e/r> ?z)))) (leftjoin (bgp (?s <http://e/p> ?o) "
       "(where ((exists (bgp (?s <http://e/r> ?k)))))) (bgp (?o <http://e/q> ?z)) ((= ?z ?s)))))",
       "s o z"},
      // Into an OPTIONAL's left side, before the right side is joined to each row.
      {"ASK { ?x ^:r/:m ?q . FILTER(?x) OPTIONAL { ?y :r ?x . ?z :v ?l } }",
       "(leftjoin (bgp (?.p0 <http://e/r> ?x) (?.p0 <http://e/m> ?q) (where (?x))) (bgp (?y <http://e/r> ?x) (?z "
       "<http://e/v> ?l)))",
       ""},
      // A variable only the OPTIONAL binds: above the left join.
      {"SELECT * { ?s :p ?o OPTIONAL { ?o :q ?z } FILTER(?z > 1) }",
       "(project (?s ?o ?z) (filter ((> ?z \"1\"^^<http://www.w3.org/2001/XMLSchema#integer>)) (leftjoin (bgp (?s "
       "<http://e/p> ?o)) (bgp (?o <http://e/q> ?z)))))",
       "s o z"},
      // An OPTIONAL's own filter on what its side certainly binds filters that side.
      {"SELECT * { ?s :p ?o OPTIONAL { ?o :q ?z FILTER(?z > 1) } }",
       "(project (?s ?o ?z) (leftjoin (bgp (?s <http://e/p> ?o)) (bgp (?o <http://e/q> ?z) (where ((> ?z "
       "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>))))))",
       "s o z"},
      {"SELECT * { ?s :p ?o OPTIONAL { ?o :q+ ?z FILTER(?z != :a) } }",
       "(project (?s ?o ?z) (leftjoin (bgp (?s <http://e/p> ?o)) (filter ((!= ?z <http://e/a>)) (path ?o (path+ "
       "<http://e/q>) ?z))))",
       "s o z"},
      // Into every UNION branch when each binds the variables; above it when one may not.
      {"SELECT * { { ?s :p ?o } UNION { ?s :q ?o } ?s :r ?w FILTER(?o > 1) }",
       "(project (?s ?o ?w) (bgp (?s <http://e/r> ?w) (union (bgp (?s <http://e/p> ?o) (where ((> ?o "
       "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>)))) (bgp (?s <http://e/q> ?o) (where ((> ?o "
       "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>)))))))",
       "s o w"},
      {"SELECT * { { ?s :p ?o } UNION { ?s :q ?z } ?s :r ?w FILTER(?o) }",
       "(project (?s ?o ?z ?w) (filter (?o) (bgp (?s <http://e/r> ?w) (union (bgp (?s <http://e/p> ?o)) (bgp (?s "
       "<http://e/q> ?z))))))",
       "s o z w"},
      // Below a BIND that does not bind what it reads; a BIND's or an UNDEF's variable stays above.
      {"SELECT * { ?s :p ?o BIND(?o AS ?b) FILTER(?b) FILTER(?o) }",
       "(project (?s ?o ?b) (filter (?b) (extend ((?b ?o)) (bgp (?s <http://e/p> ?o) (where (?o))))))", "s o b"},
      {"SELECT * { ?s :p ?o VALUES ?v { 1 UNDEF } FILTER(?v) }",
       "(project (?s ?o ?v) (filter (?v) (bgp (?s <http://e/p> ?o) (table (vars ?v) (row [?v "
       "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>]) (row)))))",
       "s o v"},
      // Into MINUS's left side; RAND() stays where it is written.
      {"SELECT * { ?s :p ?o MINUS { ?s :q ?z } FILTER(?o) }",
       "(project (?s ?o) (minus (bgp (?s <http://e/p> ?o) (where (?o))) (bgp (?s <http://e/q> ?z))))", "s o"},
      {"SELECT * { ?s :p ?o FILTER(RAND() > 2) }",
       "(project (?s ?o) (filter ((> (RAND) \"2\"^^<http://www.w3.org/2001/XMLSchema#integer>)) (bgp (?s "
       "<http://e/p> ?o))))",
       "s o"},
  };
  for (const Translation& c : cases) {
    SCOPED_TRACE(c.query);
    util::Result<Query> q = prepare_query(c.query, with_prefix());
    ASSERT_TRUE(q.ok()) << q.error().message;
    EXPECT_EQ(to_sse(*q.value().pattern), c.sse);
  }
}

// The parts of a join the evaluator can size (basic graph patterns, paths,
// sub-selects, tables) become one basic graph pattern, ordered at run time;
// the others stay joined in written order, the merged pattern standing where
// its first part was written.
TEST(SparqlOptimize, JoinsMergeIntoOneBasicPattern) {
  const Translation cases[] = {
      // A sequence's steps, joined over its hidden middle node.
      {"SELECT ?s { ?s :p?/:q? :o }",
       "(project (?s) (bgp (path ?s (path? <http://e/p>) ?.p0) (path ?.p0 (path? <http://e/q>) <http://e/o>)))", "s"},
      {"SELECT * { ?s :p ?o { SELECT ?o { ?o :q ?z } } ?o (:a|:b) ?w VALUES ?w { :c } }",
       "(project (?s ?o ?w) (bgp (?s <http://e/p> ?o) (tomultiset (project (?o) (bgp (?o <http://e/q> ?z)))) (path ?o "
       "(alt <http://e/a> <http://e/b>) ?w) (table (vars ?w) (row [?w <http://e/c>]))))",
       "s o w"},
      // An OPTIONAL stays where it is written; what follows it merges, a
      // UNION too. Between two runs (a group holding an OPTIONAL), it keeps
      // them apart.
      {"SELECT * { ?s :p ?o OPTIONAL { ?o :q ?z } ?z :r ?w . ?w :t+ ?v }",
       "(project (?s ?o ?z ?w ?v) (join (leftjoin (bgp (?s <http://e/p> ?o)) (bgp (?o <http://e/q> ?z))) (bgp (?z "
       "<http://e/r> ?w) (path ?w (path+ <http://e/t>) ?v))))",
       "s o z w v"},
      {"SELECT * { ?s :p+ ?o . ?o :r ?x { ?x :a ?y } UNION { ?x :b ?y } ?y :q+ ?z }",
       "(project (?o ?x ?s ?y ?z) (bgp (?o <http://e/r> ?x) (path ?s (path+ <http://e/p>) ?o) (union (bgp (?x "
       "<http://e/a> ?y)) (bgp (?x <http://e/b> ?y))) (path ?y (path+ <http://e/q>) ?z)))",
       "o x s y z"},
      {"SELECT * { ?s :p ?o . ?o :r+ ?x { ?x :a ?y OPTIONAL { ?y :b ?z } } ?z :q+ ?w . ?w :r ?v }",
       "(project (?s ?o ?x ?y ?z ?w ?v) (join (join (bgp (?s <http://e/p> ?o) (path ?o (path+ <http://e/r>) ?x)) "
       "(leftjoin (bgp (?x <http://e/a> ?y)) (bgp (?y <http://e/b> ?z)))) (bgp (?w <http://e/r> ?v) (path ?z (path+ "
       "<http://e/q>) ?w))))",
       "s o x y z w v"},
      // A filter on what the merged pattern certainly binds is tested inside
      // it; one on what a sub-select binds filters the sub-select, once.
      {"SELECT * { ?s :p+ ?o . ?o :q* ?z FILTER(?z != ?s) }",
       "(project (?s ?o ?z) (bgp (path ?s (path+ <http://e/p>) ?o) (path ?o (path* <http://e/q>) ?z) (where ((!= ?z "
       "?s)))))",
       "s o z"},
      {"SELECT * { ?s :p ?o { SELECT ?z { ?z :q ?w } } FILTER(?z != :a) FILTER(?z != ?o) }",
       "(project (?s ?o ?z) (bgp (?s <http://e/p> ?o) (filter ((!= ?z <http://e/a>)) (tomultiset (project (?z) (bgp (?z "
       "<http://e/q> ?w))))) (where ((!= ?z ?o)))))",
       "s o z"},
  };
  for (const Translation& c : cases) {
    SCOPED_TRACE(c.query);
    util::Result<Query> q = prepare_query(c.query, with_prefix());
    ASSERT_TRUE(q.ok()) << q.error().message;
    EXPECT_EQ(to_sse(*q.value().pattern), c.sse);
    std::string vars;
    for (const std::string& v : q.value().variables) vars += (vars.empty() ? "" : " ") + v;
    EXPECT_EQ(vars, c.vars);
  }
}

// A condition no row can pass (false, an error, an IRI's effective boolean
// value, a variable bound nowhere) leaves its group without solutions, and
// the group is not evaluated; one every row passes goes.
TEST(SparqlOptimize, ConstantFiltersFoldTheirGroup) {
  const Translation cases[] = {
      {"SELECT ?q { ?x :p? ?q . ?a :t ?b OPTIONAL { ?c :d ?e } FILTER(false) }", "(table (vars))", "q"},
      {"SELECT * { ?s :p ?o FILTER(1/0) }", "(table (vars))", "s o"},
      {"SELECT * { ?s :p ?o FILTER(:x) }", "(table (vars))", "s o"},
      {"SELECT * { ?s :p ?o FILTER(?nowhere) }", "(table (vars))", "s o"},
      {"SELECT * { ?s :p ?o FILTER(true) FILTER(!BOUND(?nowhere)) FILTER(STRLEN(\"ab\") = 2) }",
       "(project (?s ?o) (bgp (?s <http://e/p> ?o)))", "s o"},
      // An empty group empties what joins it, and drops out of a UNION, an
      // OPTIONAL and a MINUS.
      {"SELECT * { ?s :p ?o { FILTER(false) } }", "(table (vars))", "s o"},
      {"SELECT * { { ?s :p ?o } UNION { ?s :q ?o FILTER(false) } UNION { ?s :r ?o } }",
       "(project (?s ?o) (union (bgp (?s <http://e/p> ?o)) (bgp (?s <http://e/r> ?o))))", "s o"},
      {"SELECT * { ?s :p ?o OPTIONAL { ?s :q ?z FILTER(false) } }", "(project (?s ?o ?z) (bgp (?s <http://e/p> ?o)))",
       "s o z"},
      {"SELECT * { ?s :p ?o MINUS { ?s :q ?o FILTER(false) } }", "(project (?s ?o) (bgp (?s <http://e/p> ?o)))",
       "s o"},
      // Without GROUP BY, no solutions still make one group.
      {"SELECT (COUNT(*) AS ?n) { ?s :p ?o FILTER(false) }",
       "(project (?n) (extend ((?n ?.g0)) (group () ((?.g0 (COUNT *))) (table (vars)))))", "n"},
      // A variable bound only where the condition's rows cannot see it (a
      // sub-select that does not project it; further on in the group than
      // an OPTIONAL whose condition reads it) is unbound on each of them.
      {"SELECT * { ?s :p ?o { SELECT ?z { ?z :q ?w } } FILTER(?w) }", "(table (vars))", "s o z"},
      {"SELECT * { ?s :p ?o OPTIONAL { FILTER(?late) ?s :q ?z } ?s :r ?late }",
       "(project (?s ?o ?z ?late) (bgp (?s <http://e/p> ?o) (?s <http://e/r> ?late)))", "s o z late"},
      // Holding on every row, such a condition stays over its group, which
      // is then not merged into the pattern around it.
      {"SELECT * { ?s :p ?o { FILTER(!BOUND(?z)) ?s :q ?w } ?s :r ?z }",
       "(project (?s ?o ?w ?z) (join (join (bgp (?s <http://e/p> ?o)) (filter ((! (BOUND ?z))) (bgp (?s <http://e/q> "
       "?w)))) (bgp (?s <http://e/r> ?z))))",
       "s o w z"},
      // Not constant: a variable a sub-select projects, one that stands for
      // the row an EXISTS pattern is evaluated for, RAND(), EXISTS below a
      // function.
      {"SELECT * { ?s :p ?o { SELECT ?z ?w { ?z :q ?w } } FILTER(?w) }",
       "(project (?s ?o ?z ?w) (bgp (?s <http://e/p> ?o) (filter (?w) (tomultiset (project (?z ?w) (bgp (?z "
       "<http://e/q> ?w)))))))",
       "s o z w"},
      {"SELECT * { ?s :r ?late FILTER EXISTS { ?s :p ?o OPTIONAL { ?s :q ?z FILTER(?late) } } }",
       "(project (?s ?late) (bgp (?s <http://e/r> ?late) (where ((exists (leftjoin (bgp (?s <http://e/p> ?o)) (bgp "
       "(?s <http://e/q> ?z)) (?late)))))))",
       "s late"},
      {"SELECT * { FILTER(RAND() < 2) }",
       "(project () (filter ((< (RAND) \"2\"^^<http://www.w3.org/2001/XMLSchema#integer>)) (bgp)))", ""},
      {"SELECT * { FILTER(COALESCE(?nowhere, false) || EXISTS { ?s :q ?o }) }",
       "(project () (filter ((|| (COALESCE ?nowhere \"false\"^^<http://www.w3.org/2001/XMLSchema#boolean>) (exists "
       "(bgp (?s <http://e/q> ?o))))) (bgp)))",
       ""},
  };
  for (const Translation& c : cases) {
    SCOPED_TRACE(c.query);
    util::Result<Query> q = prepare_query(c.query, with_prefix());
    ASSERT_TRUE(q.ok()) << q.error().message;
    EXPECT_EQ(to_sse(*q.value().pattern), c.sse);
    std::string vars;
    for (const std::string& v : q.value().variables) vars += (vars.empty() ? "" : " ") + v;
    EXPECT_EQ(vars, c.vars);
  }
}

TEST(SparqlAlgebra, QueryFormsKeepTheirParts) {
  util::Result<Query> c = parse_query(
      "PREFIX : <http://e/> CONSTRUCT { ?s :q [ :r ?o ] } FROM <http://g/1> FROM NAMED <http://g/2> "
      "WHERE { ?s :p ?o }");
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_EQ(c.value().form, QueryForm::Construct);
  ASSERT_EQ(c.value().construct_template.size(), 2u);
  EXPECT_EQ(c.value().construct_template[1].object.kind, NodeKind::Blank);
  EXPECT_EQ(c.value().from, std::vector<std::string>{"http://g/1"});
  EXPECT_EQ(c.value().from_named, std::vector<std::string>{"http://g/2"});

  util::Result<Query> d = parse_query("DESCRIBE * { ?x ?p ?y }");
  ASSERT_TRUE(d.ok());
  ASSERT_EQ(d.value().describe.size(), 3u);
  EXPECT_EQ(d.value().describe[1], make_variable("p"));
}
// One table names the aggregates for the parser and for the algebra's text:
// a name in any case finds its aggregate, which is written back upper case.
TEST(SparqlAlgebra, AggregateNamesBothWays) {
  struct Case {
    const char* word;
    Aggregate aggregate;
  };
  const Case cases[] = {
      {"count", Aggregate::Count}, {"Sum", Aggregate::Sum},       {"MIN", Aggregate::Min},
      {"max", Aggregate::Max},     {"avg", Aggregate::Avg},       {"sample", Aggregate::Sample},
      {"Group_Concat", Aggregate::GroupConcat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(find_aggregate(c.word), c.aggregate);
    EXPECT_EQ(find_aggregate(aggregate_name(c.aggregate)), c.aggregate);
    EXPECT_TRUE(util::ascii_iequals(aggregate_name(c.aggregate), c.word));
  }
  for (const char* word : {"", "COUNTS", "GROUP", "CONCAT", "STR", "GROUP-CONCAT"}) {
    SCOPED_TRACE(word);
    EXPECT_FALSE(find_aggregate(word).has_value());
  }
}


TEST(SparqlParser, CallerPrefixesBaseAndOverrides) {
  ParseOptions o;
  o.prefixes = {{"cim", "http://cim/"}, {"xsd", "http://www.w3.org/2001/XMLSchema#"}};
  o.base = "http://base/dir/file";
  util::Result<Query> q = parse_query(
      "SELECT * { ?x cim:a <../up> . ?x <#frag> \"1\"^^xsd:int }", o);
  ASSERT_TRUE(q.ok()) << q.error().message;
  EXPECT_EQ(to_sse(*q.value().pattern),
            "(project (?x) (bgp (?x <http://cim/a> <http://base/up>) (?x <http://base/dir/file#frag> "
            "\"1\"^^<http://www.w3.org/2001/XMLSchema#int>)))");
  // The query's own prologue wins over a caller's binding.
  util::Result<Query> r = parse_query("PREFIX cim: <http://other/> BASE <http://b2/> SELECT * { ?x cim:a <y> }", o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(to_sse(*r.value().pattern), "(project (?x) (bgp (?x <http://other/a> <http://b2/y>)))");
}

// A prefix declared again takes its last namespace; a caller's binding is
// replaced the same way.
TEST(SparqlParser, ARepeatedPrefixTakesItsLastNamespace) {
  ParseOptions o;
  o.prefixes = {{"p", "http://caller/"}};
  util::Result<Query> q = parse_query(
      "PREFIX p: <http://one/> PREFIX q: <http://q/> PREFIX p: <http://two/> SELECT * { ?x p:a q:b }", o);
  ASSERT_TRUE(q.ok()) << q.error().message;
  EXPECT_EQ(to_sse(*q.value().pattern), "(project (?x) (bgp (?x <http://two/a> <http://q/b>)))");
  util::Result<Query> undeclared = parse_query("PREFIX p: <http://one/> SELECT * { ?x p:a r:b }");
  ASSERT_FALSE(undeclared.ok());
  EXPECT_EQ(undeclared.error().message, "line 1, column 43: undefined prefix 'r:'");
}

TEST(SparqlParser, BindPrefixChecksNameAndNamespace) {
  ParseOptions o;
  EXPECT_TRUE(bind_prefix(o, "cim", "http://iec.ch/TC57/2013/CIM-schema-cim16#").ok());
  EXPECT_TRUE(bind_prefix(o, "", "http://e/").ok());
  EXPECT_TRUE(bind_prefix(o, "cim", "http://other/").ok());  // rebinding replaces
  ASSERT_EQ(o.prefixes.size(), 2u);
  EXPECT_EQ(o.prefixes[0].second, "http://other/");

  util::Status relative = bind_prefix(o, "x", "relative/path");
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().code, util::ErrorCode::Invalid);
  EXPECT_TRUE(relative.error().message.starts_with("namespace of prefix 'x:' is not an absolute IRI"))
      << relative.error().message;
  util::Status bad_name = bind_prefix(o, "1x", "http://e/");
  ASSERT_FALSE(bad_name.ok());
  EXPECT_EQ(bad_name.error().message, "invalid prefix name '1x'");
  EXPECT_EQ(o.prefixes.size(), 2u);

  util::Result<Query> q = parse_query("SELECT * { ?s a cim:Terminal }", o);
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(to_sse(*q.value().pattern),
            "(project (?s) (bgp (?s <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://other/Terminal>)))");
}

TEST(SparqlParser, StringsEscapesAndKeywordsCase) {
  util::Result<Query> q = parse_query(
      "select * where { ?x <p> 'a\\tb', \"\"\"x\"y\"\"\", '\\u00e9', TRUE . filter(isiri(?x)) }");
  ASSERT_TRUE(q.ok()) << q.error().message;
  EXPECT_EQ(to_sse(*q.value().pattern),
            "(project (?x) (filter ((isIRI ?x)) (bgp (?x <p> \"a\\tb\") (?x <p> \"x\\\"y\") (?x <p> "
            "\"\xC3\xA9\") (?x <p> \"true\"^^<http://www.w3.org/2001/XMLSchema#boolean>))))");
}

struct Failure {
  const char* query;
  const char* message;
};

TEST(SparqlParser, ErrorsGiveLineColumnAndReason) {
  const Failure cases[] = {
      {"SELECT * WHERE { ?s ?p }", "line 1, column 24: expected a variable or an RDF term, found '}'"},
      {"DELETE WHERE { ?s ?p ?o }",
       "line 1, column 1: update requests are not accepted, only queries (found 'DELETE')"},
      {"INSERT DATA { <a> <b> <c> }",
       "line 1, column 1: update requests are not accepted, only queries (found 'INSERT')"},
      {"SELECT ?x WHERE { ?x :p ?y FILTER(COUNT(?y) > 1) }",
       "line 1, column 35: aggregate COUNT is not allowed here"},
      {"SELECT * { ?x :p ?y } LIMIT x", "line 1, column 29: expected an integer, found 'x'"},
      {"SELECT * { ?x :p ?y } LIMIT 1 LIMIT 2", "line 1, column 31: expected end of query, found 'LIMIT'"},
      {"SELECT * { ?x foo:bar ?y }", "line 1, column 15: undefined prefix 'foo:'"},
      {"SELECT (SUM(MAX(?x)) AS ?s) {}", "line 1, column 13: aggregates cannot be nested"},
      {"SELECT * { BIND(1 AS ?x) BIND(2 AS ?x) }",
       "line 1, column 26: BIND to ?x, which is already in scope"},
      {"SELECT (STRLEN(?a, ?b) AS ?n) {}",
       "line 1, column 9: wrong number of arguments: 1 expected, 2 given"},
      {"SELECT * { ?x :p \"abc }", "line 1, column 18: unterminated string"},
      {"SELECT ?x { ?x :p ?y } GROUP BY (?x + 1)", "line 1, column 8: ?x is projected but not grouped"},
      {"SELECT (?y + 1 AS ?z) { ?x :p ?y } GROUP BY ?x",
       "line 1, column 8: ?y is used outside an aggregate but is not grouped"},
      {"SELECT (1 AS ?x) { ?x :p ?y }",
       "line 1, column 8: SELECT expression rebinds ?x, which is already in scope"},
      {"BASE <rel> SELECT * {}", "line 1, column 6: BASE <rel> is not an absolute IRI"},
      {"PREFIX : <http://e/>\nSELECT *\nWHERE {\n  ?s :p ?o ;\n     :q .\n}",
       "line 5, column 9: expected a variable or an RDF term, found '.'"},
      {"SELECT * { ?s ?p ?o } VALUES (?a ?b) { (1) }",
       "line 1, column 40: VALUES row has 1 values for 2 variables"},
      {"SELECT * { _:b ?p ?o OPTIONAL { _:b ?q ?r } }",
       "line 1, column 33: blank node label _:b is used in more than one basic graph pattern"},
      {"SELECT * { ?s ?p '\\uD800' }", "line 1, column 19: invalid code point escape"},
      // A long string's line breaks count; so do those after it.
      {"SELECT * { ?s ?p \"\"\"a'\nb\\\"c\n\"\"\" ,\n ?o ?x }", "line 4, column 5: expected '.' or '}', found '?x'"},
      {"SELECT * { ?s ?p ?o } GARBAGE", "line 1, column 23: expected end of query, found 'GARBAGE'"},
      {"SELECT * { ?a ?b ?c FILTER(?a || ) }", "line 1, column 34: expected an expression, found ')'"},
      {"", "line 1, column 1: expected SELECT, CONSTRUCT, DESCRIBE or ASK, found end of input"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.query);
    util::Result<Query> q = parse_query(c.query, with_prefix());
    ASSERT_FALSE(q.ok());
    EXPECT_EQ(q.error().code, util::ErrorCode::Syntax);
    EXPECT_EQ(q.error().message, c.message);
  }
}

// Cut a query that uses most of the grammar at every byte: each prefix either
// parses or fails with a positioned syntax error, never anything else.
TEST(SparqlParser, TruncatedInputFailsCleanly) {
  const std::string text =
      "PREFIX ex: <http://e/> BASE <http://b/>\n"
      "SELECT DISTINCT ?s (COUNT(*) AS ?n) (GROUP_CONCAT(DISTINCT ?o; SEPARATOR=\", \") AS ?g)\n"
      "FROM <g> WHERE {\n"
      "  ?s ex:p/ex:q* ?o ; a ex:C ; ex:r [ ex:s (1 -2.5 \"x\"@en-GB) ] .\n"
      "  OPTIONAL { ?s !(ex:a|^ex:b) ?z FILTER(?z IN (1, 2) && !BOUND(?w)) }\n"
      "  { ?s ex:u '''a''' } UNION { SERVICE SILENT <http://svc/> { ?s ?p ?o } }\n"
      "  MINUS { GRAPH ?g { ?s ex:v true } }\n"
      "  BIND(IF(REGEX(STR(?s), \"^h\", \"i\"), ex:f(?o), COALESCE()) AS ?w)\n"
      "  FILTER NOT EXISTS { { SELECT ?o { ?o ?p2 ?q2 } LIMIT 2 } }\n"
      "  VALUES (?a ?b) { (1 UNDEF) (<x> 'y'^^ex:t) }\n"
      "} GROUP BY ?s HAVING(SUM(?o) > 1.5) ORDER BY ASC(?s) DESC(?n) LIMIT 10 OFFSET 2\n"
      "VALUES ?s { ex:k }\n";
  ASSERT_TRUE(parse_query(text).ok()) << parse_query(text).error().message;
  for (std::size_t cut = 0; cut < text.size(); ++cut) {
    util::Result<Query> q = parse_query(std::string_view(text).substr(0, cut));
    if (q.ok()) continue;
    SCOPED_TRACE(cut);
    EXPECT_EQ(q.error().code, util::ErrorCode::Syntax);
    EXPECT_TRUE(q.error().message.starts_with("line ")) << q.error().message;
    EXPECT_GE(q.error().where.line, 1u);
  }
}

TEST(SparqlParser, DeepNestingIsAnErrorNotACrash) {
  const struct {
    const char* head;
    const char* open;
  } cases[] = {{"SELECT * { FILTER", "("}, {"SELECT * ", "{"}, {"SELECT * { ?s ", "("},
               {"SELECT * { ?s <p> ", "[ <p> "}, {"SELECT * { ?s <p> ", "("}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    std::string text = c.head;
    for (int i = 0; i < 20000; ++i) text += c.open;
    util::Result<Query> q = parse_query(text);
    ASSERT_FALSE(q.ok());
    EXPECT_EQ(q.error().code, util::ErrorCode::Syntax);
    EXPECT_NE(q.error().message.find("nesting deeper than 256 levels"), std::string::npos)
        << q.error().message;
  }
}

// Triple patterns and path steps have a budget of their own: a 40k-triple
// pattern or a 100k-step path is refused at once instead of being ordered
// and walked in quadratic time; the largest allowed parse.
TEST(SparqlParser, TriplePatternsAndPathStepsAreBounded) {
  const std::string refused = "query too large: more than 10000 triple patterns and property path steps";
  auto bgp = [](int n) {
    std::string q = "SELECT * { ";
    for (int i = 0; i < n; ++i) q += "?s" + std::to_string(i) + " <http://e/p> ?s" + std::to_string(i + 1) + " . ";
    return q + "}";
  };
  auto path = [](int n, const char* sep) {
    std::string q = "SELECT * { ?a <http://e/p0>";
    for (int i = 1; i < n; ++i) q += std::string(sep) + "<http://e/p" + std::to_string(i) + ">";
    return q + " ?b }";
  };
  auto objects = [](int n) {
    std::string q = "SELECT * { ?s <http://e/p> 1";
    for (int i = 1; i < n; ++i) q += ", " + std::to_string(i);
    return q + " }";
  };
  auto collection = [](int n) {
    std::string q = "SELECT * { ?s <http://e/p> (";
    for (int i = 0; i < n; ++i) q += " " + std::to_string(i);
    return q + " ) }";
  };
  const struct {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"bgp at the limit", bgp(10000), true},
      {"bgp of 40k triples", bgp(40000), false},
      {"sequence at the limit", path(10000, "/"), true},
      {"sequence of 100k steps", path(100000, "/"), false},
      {"alternative of 20k", path(20000, "|"), false},
      {"object list of 20k", objects(20000), false},
      {"collection of 6k", collection(6000), false},
      {"construct template of 20k", "CONSTRUCT { ?s <http://e/p> " + [] {
         std::string o = "1";
         for (int i = 1; i < 20000; ++i) o += ", " + std::to_string(i);
         return o;
       }() + " } WHERE {}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    util::Result<Query> q = parse_query(c.text);
    if (c.ok) {
      EXPECT_TRUE(q.ok()) << q.error().message;
      continue;
    }
    ASSERT_FALSE(q.ok());
    EXPECT_EQ(q.error().code, util::ErrorCode::Syntax);
    EXPECT_NE(q.error().message.find(refused), std::string::npos) << q.error().message;
  }
}

// A huge query text (a 50 MB VALUES block) fails at the parse's memory
// budget before its tokens and rows exhaust memory.
TEST(SparqlParser, HugeValuesBlockStopsAtTheMemoryBudget) {
  std::string text = "SELECT * { VALUES ?v {";
  text.reserve(50'000'100);
  std::string chunk;
  for (int i = 0; i < 1000; ++i) chunk += " " + std::to_string(i);
  while (text.size() < 50'000'000) text += chunk;
  text += " } }";
  ParseOptions options;
  options.memory_budget = std::uint64_t{16} << 20;
  util::Result<Query> q = parse_query(text, options);
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().code, util::ErrorCode::Limit);
  EXPECT_EQ(q.error().message,
            "the query text passed its memory budget of 16 MiB while it was read; shorten it (fewer VALUES rows, "
            "shorter literals) and try again");

  // A table of 20k rows fits a budget of 64 MiB.
  std::string rows = "SELECT * { VALUES (?a ?b ?c ?d) {";
  for (int i = 0; i < 20000; ++i) rows += " (1 2 3 4)";
  rows += " } }";
  options.memory_budget = std::uint64_t{64} << 20;
  EXPECT_TRUE(parse_query(rows, options).ok());
}

// A long namespace is written once and copied at every use of its prefix:
// the copies count against the budget, not the short text.
TEST(SparqlParser, ALongNamespaceCountsAtEachUse) {
  std::string text = "PREFIX p: <http://e/" + std::string(64 << 10, 'n') + "#> SELECT * {";
  for (int i = 0; i < 200; ++i) text += " ?s ?p p:o .";
  text += " }";
  ParseOptions options;
  options.memory_budget = std::uint64_t{4} << 20;
  util::Result<Query> q = parse_query(text, options);
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().code, util::ErrorCode::Limit);
  options.memory_budget = std::uint64_t{64} << 20;
  EXPECT_TRUE(parse_query(text, options).ok());
}

// Long chains are bounded in total, and || chains are kept shallow.
TEST(SparqlParser, OperatorChainsAreBounded) {
  std::string sum = "SELECT * { FILTER(1";
  for (int i = 0; i < 20000; ++i) sum += "+1";
  util::Result<Query> q = parse_query(sum + ") }");
  ASSERT_FALSE(q.ok());
  EXPECT_NE(q.error().message.find("query too complex: more than 10000 operators and graph patterns"),
            std::string::npos)
      << q.error().message;

  std::string alternatives = "SELECT * { ?s ?p ?o FILTER(?o = 0";
  for (int i = 1; i < 5000; ++i) alternatives += " || ?o = " + std::to_string(i);
  util::Result<Query> ok = parse_query(alternatives + ") }");
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  const Expr* e = &ok.value().pattern->children.front()->exprs.front();
  int depth = 0;
  while (e->kind == ExprKind::Or) {
    e = &e->args.front();
    ++depth;
  }
  EXPECT_LE(depth, 13);
}

}  // namespace
}  // namespace wren::sparql
