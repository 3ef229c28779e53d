// What each operator binds and reads, worked out by slot (slot_analysis.h)
// for the optimiser and the run alike, is what walking its variables by name
// as the definitions say gives: over the W3C suites' queries and over random
// ones, plain and optimised. And a join side of thousands of OPTIONALs is
// worked out in steps linear in its length, then handed rows like any other.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "query_generator.h"
#include "rdf/store.h"
#include "sparql/algebra_build.h"
#include "sparql/slot_analysis.h"
#include "sparql/sparql_eval.h"
#include "sparql/sparql_optimize.h"
#include "util/stack_thread.h"
#include "w3c_harness.h"

namespace wren::sparql {
namespace {

// ---------------------------------------------------------------- by name

// The reference: each fact walked afresh by name, at every operator asked.

void add_name(std::vector<std::string>& out, const std::string& v) {
  if (!v.empty() && std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
}
void add_node(std::vector<std::string>& out, const Node& n) {
  if (n.kind == NodeKind::Variable) add_name(out, n.value);
}

void named_by_name(const Op& op, std::vector<std::string>& out);

// What an expression names: its variables, its EXISTS patterns' (aggregates
// included).
void expr_named_by_name(const Expr& e, std::vector<std::string>& out) {
  walk_expr(e, [&](const Expr& x) {
    if (x.kind == ExprKind::Variable) add_name(out, x.term.value);
    if (x.pattern) named_by_name(*x.pattern, out);
    return true;
  });
}

// Every variable an operator names anywhere, EXISTS patterns included.
void named_by_name(const Op& op, std::vector<std::string>& out) {
  for_each_node_term(op, [&](const Node& n) { add_node(out, n); });
  add_name(out, op.var);
  for (const std::string& v : op.vars) add_name(out, v);
  for (const Expr& e : op.exprs) expr_named_by_name(e, out);
  for (const GroupKey& k : op.keys) {
    add_name(out, k.var);
    expr_named_by_name(k.expr, out);
  }
  for (const AggregateBinding& a : op.aggregates) {
    add_name(out, a.var);
    expr_named_by_name(a.expr, out);
  }
  for (const OrderCondition& o : op.order) expr_named_by_name(o.expr, out);
  for (const OpPtr& c : op.children) named_by_name(*c, out);
}

// What a condition's EXISTS patterns outside aggregates name.
void exists_by_name(const Expr& e, std::vector<std::string>& out) {
  walk_expr(e, [&](const Expr& x) {
    if (x.pattern) named_by_name(*x.pattern, out);
    return x.kind != ExprKind::Aggregate;
  });
}

// What some operator binds, EXISTS patterns aside.
void bindable_by_name(const Op& op, std::vector<std::string>& out) {
  for_each_node_term(op, [&](const Node& n) { add_node(out, n); });
  add_name(out, op.var);
  if (op.kind == OpKind::Values) {
    for (const std::string& v : op.vars) add_name(out, v);
  }
  for (const GroupKey& k : op.keys) add_name(out, k.var);
  for (const AggregateBinding& a : op.aggregates) add_name(out, a.var);
  for (const OpPtr& c : op.children) bindable_by_name(*c, out);
}

bool has_node(const Node& n, const std::string& v) { return n.kind == NodeKind::Variable && n.value == v; }

// Whether every solution of the operator binds v.
bool certain_by_name(const Op& op, const std::string& v) {
  auto part = [&](std::size_t i) { return certain_by_name(*op.children[i], v); };
  switch (op.kind) {
    case OpKind::Bgp:
      for (const PatternTriple& t : op.triples) {
        if (has_node(t.subject, v) || has_node(t.predicate, v) || has_node(t.object, v)) return true;
      }
      for (std::size_t i = 0; i < op.children.size(); ++i) {
        if (part(i)) return true;
      }
      return false;
    case OpKind::Path: return has_node(op.subject, v) || has_node(op.object, v);
    case OpKind::Values:  // a column no row leaves undefined
      for (std::size_t i = 0; i < op.vars.size(); ++i) {
        if (op.vars[i] != v) continue;
        return std::all_of(op.rows.begin(), op.rows.end(), [&](const auto& row) { return row[i].has_value(); });
      }
      return false;
    case OpKind::Join: return part(0) || part(1);
    case OpKind::Union:
      if (op.children.empty()) return false;
      for (std::size_t i = 0; i < op.children.size(); ++i) {
        if (!part(i)) return false;
      }
      return true;
    case OpKind::Project:
      return std::find(op.vars.begin(), op.vars.end(), v) != op.vars.end() && part(0);
    case OpKind::Group:  // a plain key its input binds in every row
      return std::any_of(op.keys.begin(), op.keys.end(),
                         [&](const GroupKey& k) { return is_plain_key(k) && k.var == v; }) &&
             part(0);
    case OpKind::LeftJoin:
    case OpKind::Minus:
    case OpKind::Filter:
    case OpKind::Extend:  // its expression may fail
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::Slice:
    case OpKind::OrderBy:
    case OpKind::ToMultiSet: return part(0);
    case OpKind::Graph:
    case OpKind::Service: return false;
  }
  return false;
}

struct NamedSideways {
  bool never = false;
  std::vector<std::string> unsafe;
  std::vector<std::string> rechecked;  // the root's own, when it is a left join
};

// Whether a side may be handed rows, worked out from the top by names: each
// condition's variables, less those its operand certainly binds (asked of
// the operand anew each time).
NamedSideways sideways_by_name(const Op& root) {
  NamedSideways out;
  const NamedSideways never{true, {}};
  std::vector<const Op*> todo{&root};
  while (!todo.empty()) {
    const Op& op = *todo.back();
    todo.pop_back();
    switch (op.kind) {
      case OpKind::Bgp:
      case OpKind::Path:
      case OpKind::Values:
      case OpKind::Graph:
        break;
      case OpKind::Join:
      case OpKind::Union:
        for (const OpPtr& c : op.children) todo.push_back(c.get());
        break;
      case OpKind::Filter:
      case OpKind::Extend:
      case OpKind::LeftJoin: {
        todo.push_back(op.children.front().get());
        std::vector<std::string> read;
        for (const Expr& e : op.exprs) {
          if (!reads_only_its_row_and_patterns(e)) return never;
          expression_variables(e, read);
          exists_by_name(e, read);
        }
        if (op.kind == OpKind::Extend) read.push_back(op.var);
        std::vector<std::string> right;
        if (op.kind == OpKind::LeftJoin) in_scope_variables(*op.children[1], right);
        // What the right side binds and the left side never does, the
        // condition not reading it, is checked again by the left join.
        std::vector<std::string> left_scope;
        in_scope_variables(*op.children.front(), left_scope);
        for (const std::string& v : right) {
          const bool in_left = std::find(left_scope.begin(), left_scope.end(), v) != left_scope.end();
          const bool in_condition = std::find(read.begin(), read.end(), v) != read.end();
          if (in_condition) continue;
          if (in_left) {
            read.push_back(v);
          } else if (&op == &root) {
            out.rechecked.push_back(v);
          }
        }
        for (const std::string& v : read) {
          if (!certain_by_name(*op.children.front(), v)) out.unsafe.push_back(v);
        }
        break;
      }
      case OpKind::Minus: {
        // What the right side names must be certain on both sides.
        todo.push_back(op.children.front().get());
        std::vector<std::string> named;
        named_by_name(*op.children[1], named);
        for (const std::string& v : named) {
          if (!certain_by_name(*op.children.front(), v) || !certain_by_name(*op.children[1], v)) {
            out.unsafe.push_back(v);
          }
        }
        break;
      }
      default:
        return never;
    }
  }
  return out;
}

// Every operator below the root, EXISTS patterns included, each once.
std::vector<const Op*> all_ops(const Op& root) {
  std::vector<const Op*> out;
  std::unordered_set<const Op*> seen;
  std::vector<const Op*> todo{&root};
  auto exprs = [&](const Expr& e) {
    walk_expr(e, [&](const Expr& x) {
      if (x.pattern) todo.push_back(x.pattern.get());
      return true;
    });
  };
  while (!todo.empty()) {
    const Op* op = todo.back();
    todo.pop_back();
    if (!seen.insert(op).second) continue;
    out.push_back(op);
    for (const OpPtr& c : op->children) todo.push_back(c.get());
    for (const Expr& e : op->exprs) exprs(e);
    for (const GroupKey& k : op->keys) exprs(k.expr);
    for (const AggregateBinding& a : op->aggregates) exprs(a.expr);
    for (const OrderCondition& o : op->order) exprs(o.expr);
  }
  return out;
}

// Each variable of the query numbered, in order of first appearance.
struct Slots {
  std::vector<std::string> names;
  util::StringMap<std::uint32_t> of;

  explicit Slots(const Op& root) {
    named_by_name(root, names);
    for (std::uint32_t i = 0; i < names.size(); ++i) of.emplace(names[i], i);
  }
  std::vector<std::uint32_t> sorted(const std::vector<std::string>& vars) const {
    std::vector<std::uint32_t> out;
    for (const std::string& v : vars) out.push_back(of.at(v));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
};

// Compares every operator's and condition's facts with the walks by name;
// the number of operators compared.
std::size_t expect_facts_by_name(const Op& root) {
  const Slots slots(root);
  const SlotAnalysis a = analyse_slots(root, slots.of, slots.names.size());
  const std::vector<const Op*> ops = all_ops(root);
  EXPECT_EQ(a.ops.size(), ops.size());
  for (const Op* op : ops) {
    SCOPED_TRACE(to_sse(*op).substr(0, 300));
    const OpSlots& f = a.of(*op);
    std::vector<std::string> scope;
    in_scope_variables(*op, scope);
    EXPECT_EQ(a.set(f.scope).slots(), slots.sorted(scope));

    std::vector<std::string> certain;
    for (const std::string& v : slots.names) {
      if (certain_by_name(*op, v)) certain.push_back(v);
    }
    EXPECT_EQ(a.set(f.certain).slots(), slots.sorted(certain));

    std::vector<std::string> named;
    named_by_name(*op, named);
    EXPECT_EQ(a.set(f.named).slots(), slots.sorted(named));

    std::vector<std::string> bindable;
    bindable_by_name(*op, bindable);
    EXPECT_EQ(a.set(f.bindable).slots(), slots.sorted(bindable));

    const NamedSideways sideways = sideways_by_name(*op);
    EXPECT_EQ(f.sideways.never, sideways.never);
    EXPECT_EQ(a.set(f.sideways.unsafe).slots(), slots.sorted(sideways.unsafe));
    EXPECT_EQ(a.set(f.sideways.rechecked).slots(), slots.sorted(sideways.rechecked));

    for (const Expr& e : op->exprs) {
      SCOPED_TRACE(to_sse(e).substr(0, 200));
      std::vector<std::string> reads;
      expression_variables(e, reads);
      exists_by_name(e, reads);
      EXPECT_EQ(a.set(a.of(e).reads).slots(), slots.sorted(reads));
      EXPECT_EQ(a.of(e).row_only, reads_only_its_row_and_patterns(e));
    }
  }
  return ops.size();
}

// ---------------------------------------------------------------- W3C suites

std::size_t compare_suite(const std::string& manifest, int& queries) {
  const w3c::Location loc = w3c::sparql_location(WREN_DATA_DIR);
  util::Result<std::vector<w3c::Manifest>> manifests = w3c::read_manifest_tree(manifest, loc);
  EXPECT_TRUE(manifests.ok()) << (manifests.ok() ? "" : manifests.error().message);
  if (!manifests.ok()) return 0;
  std::size_t ops = 0;
  for (const w3c::Manifest& m : manifests.value()) {
    for (const w3c::TestCase& t : m.tests) {
      if (t.type != w3c::TestType::QueryEvaluation && t.type != w3c::TestType::CsvResultFormat &&
          t.type != w3c::TestType::PositiveSyntax && t.type != w3c::TestType::PositiveSyntax11) {
        continue;
      }
      util::Result<std::string> text = w3c::read_text_file(t.action.path);
      if (!text.ok()) continue;
      ParseOptions options;
      options.base = t.action.iri;
      util::Result<Query> q = parse_query(text.value(), options);
      if (!q.ok()) continue;  // an update, or a query outside what the engine reads
      SCOPED_TRACE(t.iri);
      ++queries;
      ops += expect_facts_by_name(*q.value().pattern);
      ops += expect_facts_by_name(*optimize(q.value()).pattern);
    }
  }
  return ops;
}

TEST(SlotAnalysis, FactsAreTheNameWalksOverTheW3cQueries) {
  const std::string dir = std::string(WREN_DATA_DIR) + "/w3c-sparql";
  const std::string manifests[] = {dir + "/sparql10/manifest.ttl", dir + "/sparql11/manifest-sparql11-query.ttl"};
  if (!std::filesystem::exists(manifests[0])) GTEST_SKIP() << "no W3C suite under " << dir;
  int queries = 0;
  std::size_t ops = 0;
  for (const std::string& m : manifests) ops += compare_suite(m, queries);
  EXPECT_GT(queries, 600);
  EXPECT_GT(ops, 4000u);
}

// ---------------------------------------------------------------- random queries

// A member of the generator's, or one of the operators it does not write:
// BIND, MINUS, a grouping sub-select (with an aggregate, an EXISTS in its
// key and a HAVING), ORDER BY and an OPTIONAL with a condition.
std::string member(QueryGenerator& gen) {
  const std::string v = gen.pick(QueryGenerator::variables);
  const std::string w = gen.pick(QueryGenerator::variables);
  switch (gen.between(0, 8)) {
    case 0: {
      const std::string value = gen.chance(0.5) ? v : "RAND()";
      return "BIND(" + value + " AS ?b" + std::to_string(gen.between(0, 9)) + ")";
    }
    case 1: return "MINUS { " + gen.member(false) + " }";
    case 2:
      return "{ SELECT " + v + " (COUNT(" + w + ") AS ?c) { " + gen.member(true) + " " + gen.member(true) +
             " } GROUP BY " + v + " (EXISTS { " + v + " :p " + w + " } AS ?e) HAVING (COUNT(*) > 0) }";
    case 3:
      return "{ SELECT * { " + gen.member(true) + " } ORDER BY " + v + " (NOT EXISTS { " + w + " :q ?o }) LIMIT 3 }";
    case 4: return "OPTIONAL { " + gen.member(true) + " FILTER(BOUND(" + v + ") || EXISTS { " + w + " :r ?o }) }";
    default: return gen.member(true);
  }
}

TEST(SlotAnalysis, FactsAreTheNameWalksOverRandomQueries) {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  std::size_t ops = 0;
  int queries = 0;
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
    QueryGenerator gen(seed);
    std::string text = "SELECT * { ";
    const int count = gen.between(1, 6);
    for (int i = 0; i < count; ++i) text += member(gen) + " ";
    text += "}";
    SCOPED_TRACE(text);
    util::Result<Query> q = parse_query(text, options);
    if (!q.ok()) continue;  // a BIND of a variable already in scope
    ++queries;
    ops += expect_facts_by_name(*q.value().pattern);
    ops += expect_facts_by_name(*optimize(q.value()).pattern);
  }
  EXPECT_GT(queries, 1900);
  EXPECT_GT(ops, 50000u);
}

// ---------------------------------------------------------------- long sides

std::string optional_side(int optionals) {
  std::string text = "SELECT (COUNT(*) AS ?n) { :root :q ?z { ?z :p ?b";
  for (int i = 0; i < optionals; ++i) {
    text += " OPTIONAL { ?z :r" + std::to_string(i) + " ?v" + std::to_string(i) + " }";
  }
  return text + " } }";
}

Query prepared(const std::string& text) {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  util::Result<Query> q = prepare_query(text, options);
  EXPECT_TRUE(q.ok()) << q.error().message;
  return std::move(q).value();
}

// The side below is one join's right side.
const Op& right_side(const Op& root) {
  for (const Op* op : all_ops(root)) {
    if (op->kind == OpKind::Join) return *op->children[1];
  }
  ADD_FAILURE() << "no join";
  return root;
}

// Each operator and expression node is visited once or twice, however long
// the chain: asking each condition's operand anew what it binds would cost
// the chain's length squared. And the sets stay small: one as wide as the
// rows for each of the four facts of each operator would take 24 MiB here.
TEST(SlotAnalysis, ALongOptionalSideIsWorkedOutInLinearSteps) {
  std::uint64_t steps[2] = {0, 0};
  const int lengths[2] = {2500, 5000};
  for (int i = 0; i < 2; ++i) {
    const Query q = prepared(optional_side(lengths[i]));
    const Slots slots(*q.pattern);
    const SlotAnalysis a = analyse_slots(*q.pattern, slots.of, slots.names.size());
    const OpSlots& side = a.of(right_side(*q.pattern));
    // ?z may come from outside; what the OPTIONALs bind may too, each
    // checked again by its own left join, none by the side as a whole
    // (the last's is its own).
    EXPECT_FALSE(side.sideways.never);
    EXPECT_TRUE(a.set(side.sideways.unsafe).empty());
    const std::string last = "v" + std::to_string(lengths[i] - 1);
    EXPECT_EQ(a.set(side.sideways.rechecked).slots(), std::vector<std::uint32_t>{slots.of.at(last)});
    EXPECT_EQ(a.set(side.named).size(), 2u + static_cast<std::size_t>(lengths[i]));
    steps[i] = a.steps;
    EXPECT_LE(a.steps, 2 * a.ops.size());
    EXPECT_LT(a.bytes(), std::uint64_t{8} << 20);
    std::cout << lengths[i] << " OPTIONALs: " << a.steps << " steps, " << a.ops.size() << " operators, "
              << a.bytes() << " bytes\n";
  }
  EXPECT_LT(static_cast<double>(steps[1]), 2.1 * static_cast<double>(steps[0]));
}

// Handed the row of its join's left side (one ?z), the side of 5,000
// OPTIONALs passes one row down its chain; evaluated alone, it would pass
// each of the 20 subjects of :p down it (100,000 steps at least).
TEST(SlotAnalysis, ALongOptionalSideIsHandedRows) {
  std::vector<std::string> subjects;  // the triples hold views of them
  for (int i = 0; i < 20; ++i) subjects.push_back("http://e/s" + std::to_string(i));
  std::vector<TripleText> triples{
      {TermText::iri("http://e/root"), TermText::iri("http://e/q"), TermText::iri(subjects[0])},
      {TermText::iri(subjects[0]), TermText::iri("http://e/r7"), TermText::iri("http://e/x")}};
  for (const std::string& s : subjects) {
    triples.push_back({TermText::iri(s), TermText::iri("http://e/p"), TermText::iri("http://e/o")});
  }
  Store store = Store::create().value();
  {
    BulkLoader loader = BulkLoader::open(store).value();
    ASSERT_TRUE(loader.load(triples).ok());
    ASSERT_TRUE(loader.commit().ok());
  }
  const Query q = prepared(optional_side(5000));
  std::uint64_t steps = 0;
  std::string count;
  ExecuteOptions options;
  options.check_interval = 1;
  options.on_check = [&] { ++steps; };
  const bool ran = util::run_with_stack(query_stack_bytes, [&] {
    util::Result<QueryRun> run = execute(q, store, options);
    ASSERT_TRUE(run.ok()) << run.error().message;
    util::Result<bool> more = run.value().next();
    ASSERT_TRUE(more.ok()) << more.error().message;
    ASSERT_TRUE(more.value());
    count = std::string(run.value().terms().lexical(run.value().solution().front()));
  });
  ASSERT_TRUE(ran);
  EXPECT_EQ(count, "1");
  EXPECT_LT(steps, 100000u);
}

}  // namespace
}  // namespace wren::sparql
