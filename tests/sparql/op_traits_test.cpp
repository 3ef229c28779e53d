// The operator table against the plans the builder and the optimiser make:
// each operator has the children its row says and prints under its row's
// name, and the queries below reach every kind, so no row goes unchecked.

#include "sparql/op_traits.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "sparql/algebra_build.h"
#include "sparql/sparql_eval.h"
#include "sparql/sparql_optimize.h"
#include "sparql/sparql_parser.h"
#include "sparql/sparql_prepare_internal.h"

namespace wren::sparql {
namespace {

constexpr const char* queries[] = {
    "SELECT * WHERE { ?s :p ?o . ?o :q+ ?x OPTIONAL { ?x :r ?y FILTER(?y != 1) } }",
    "SELECT DISTINCT ?s WHERE { { ?s :p ?o } UNION { ?s :q ?o } UNION { ?s :r ?o } MINUS { ?s :r 3 } }",
    "SELECT REDUCED ?s (COUNT(?o) AS ?n) WHERE { ?s :p ?o BIND(?o AS ?b) } GROUP BY ?s ORDER BY DESC(?n) LIMIT 3 "
    "OFFSET 1",
    "SELECT * WHERE { GRAPH ?g { ?s :p ?o } SERVICE SILENT <http://e/x> { ?s :q ?v } VALUES ?s { :a UNDEF } }",
    "SELECT * WHERE { ?s :p ?o { SELECT ?o WHERE { ?o :q ?z } } FILTER EXISTS { ?s :r ?w } }",
    "SELECT * WHERE { { ?s :p ?o } { ?s :p+ ?x } }",
};

void check(const Op& op, std::array<bool, op_traits_table.size()>& seen) {
  const OpTraits& t = op_traits(op.kind);
  seen[static_cast<std::size_t>(op.kind)] = true;
  const std::string printed = to_sse(op);
  EXPECT_TRUE(printed.rfind("(" + std::string(t.name) + " ", 0) == 0 || printed == "(" + std::string(t.name) + ")")
      << printed;
  if (t.children != any_children) {
    EXPECT_EQ(op.children.size(), static_cast<std::size_t>(t.children)) << printed;
  }
  if (op.kind == OpKind::Union) {
    EXPECT_GE(op.children.size(), 2u) << printed;
  }
  for (const OpPtr& c : op.children) check(*c, seen);
  for (const Expr& e : op.exprs) {
    if (e.pattern) check(*e.pattern, seen);
  }
}

TEST(OpTraits, EveryOperatorHasItsRowsChildrenAndPrintsUnderItsName) {
  std::array<bool, op_traits_table.size()> seen{};
  for (const char* text : queries) {
    ParseOptions options;
    options.prefixes = {{"", "http://e/"}};
    PrepareBudget budget(options);
    util::Result<Query> q = parse_query(text, options, budget);
    ASSERT_TRUE(q.ok()) << text << ": " << q.error().message;
    check(*q.value().pattern, seen);
    Query optimized = optimize(q.value(), budget);
    ASSERT_FALSE(budget.failed()) << text;
    check(*optimized.pattern, seen);
  }
  for (const OpTraits& t : op_traits_table) {
    EXPECT_TRUE(seen[static_cast<std::size_t>(t.kind)]) << t.name << " met by no query";
  }
}

// A kind no case names (here cast from a number past the list) stops the
// process in every build, wherever a switch over the kinds meets it, rather
// than printing nothing or evaluating to no rows.
TEST(OpTraitsDeathTest, AKindNoCaseNamesTraps) {
  Op bad;
  bad.kind = static_cast<OpKind>(op_kind_count + 3);
  EXPECT_DEATH(to_sse(bad), "operator kind 21 not handled");
  Query q;
  q.pattern = std::make_shared<const Op>(bad);
  util::Result<Store> store = Store::create();
  ASSERT_TRUE(store.ok());
  EXPECT_DEATH((void)execute(q, store.value()), "operator kind 21 not handled");
}

}  // namespace
}  // namespace wren::sparql
