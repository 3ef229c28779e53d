// Deep and long queries: every shape the parser's limits let through is
// prepared, run and dropped on the query stack without exhausting it, at a
// cost linear in its length; one that would nest deeper is refused once.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/sparql_eval.h"
#include "sparql/sparql_optimize.h"
#include "sparql/sparql_parser.h"
#include "rdf/store.h"
#include "util/stack_thread.h"
#include "empty_store.h"

namespace wren::sparql {
namespace {

std::string repeat(const std::string& item, int n, const std::string& separator = " ") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? separator : "") + item;
  return out;
}

std::string numbered(const std::string& head, int n, const std::string& tail) {
  std::string out;
  for (int i = 0; i < n; ++i) out += head + std::to_string(i) + tail;
  return out;
}

// The parser takes 10,000 operators and graph patterns; each shape is one
// long chain of them, or nesting as deep as the parser's 256 levels.
constexpr int chain = 9900;
constexpr int nesting = 250;

struct Shape {
  const char* name;
  std::string query;
};

std::vector<Shape> shapes_at_the_limit() {
  return {
      {"UNION branches", "SELECT * { " + repeat("{}", chain, " UNION ") + " }"},
      {"projected expressions", "SELECT " + numbered("(1 AS ?c", chain, ") ") + "{}"},
      {"aggregates", "SELECT " + numbered("(COUNT(*) AS ?c", chain, ") ") + "{}"},
      {"OPTIONALs", "SELECT * { " + repeat("OPTIONAL {}", chain) + " }"},
      {"OPTIONALs under a filter", "SELECT * { " + repeat("OPTIONAL {}", chain) + " FILTER(true) }"},
      {"MINUSes under a filter", "SELECT * { VALUES ?v { 1 } " + repeat("MINUS {}", chain) + " FILTER(?v = 1) }"},
      {"MINUSes", "SELECT * { " + repeat("MINUS {}", chain) + " }"},
      {"BINDs", "SELECT * { " + numbered("BIND(1 AS ?b", chain, ") ") + "}"},
      {"a sum", "SELECT (" + repeat("1", 9999, "+") + " AS ?x) {}"},
      {"a difference", "SELECT (" + repeat("1", 9999, "-") + " AS ?x) {}"},
      {"a product", "SELECT (" + repeat("1", 9999, "*") + " AS ?x) {}"},
      {"a quotient", "SELECT (" + repeat("1", 9999, "/") + " AS ?x) {}"},
      {"nested groups", "SELECT * " + repeat("{ OPTIONAL {} BIND(1 AS ?x)", nesting) + repeat("}", nesting)},
      {"nested sub-selects", "SELECT * " + repeat("{ SELECT * WHERE", nesting) + " {} " + repeat("} ORDER BY ?x", nesting)},
      {"nested brackets", "SELECT (" + repeat("(1 + ", nesting) + "1" + repeat(")", nesting) + " AS ?x) {}"},
      {"nested EXISTS", "SELECT * { FILTER(" + repeat("EXISTS { FILTER(", 120) + "true" + repeat(") }", 120) + ") }"},
  };
}

struct Outcome {
  std::string error;
  std::size_t rows = 0;
};

// Prepares, runs and drops the query on the query stack, as the server does.
Outcome run_on_query_stack(const std::string& text) {
  Outcome out;
  bool ran = util::run_with_stack(query_stack_bytes, [&] {
    util::Result<Query> q = prepare_query(text);
    if (!q.ok()) {
      out.error = q.error().message;
      return;
    }
    util::Result<QueryRun> run = execute(q.value(), empty_store());
    if (!run.ok()) {
      out.error = run.error().message;
      return;
    }
    for (;;) {
      util::Result<bool> more = run.value().next();
      if (!more.ok()) {
        out.error = more.error().message;
        return;
      }
      if (!more.value()) break;
      ++out.rows;
    }
  });
  EXPECT_TRUE(ran);
  return out;
}

TEST(DeepAndLongQueries, EveryShapeAtTheLimitAnswers) {
  for (const Shape& s : shapes_at_the_limit()) {
    SCOPED_TRACE(s.name);
    Outcome out = run_on_query_stack(s.query);
    EXPECT_EQ(out.error, "");
    // A UNION of empty groups gives one empty solution per branch.
    EXPECT_EQ(out.rows, s.name == std::string("UNION branches") ? std::size_t{chain} : 1u);
  }
}

// What the chains compute is what they say: left to right.
TEST(DeepAndLongQueries, LongChainsKeepTheirMeaning) {
  const struct {
    std::string query;
    std::string value;
  } cases[] = {
      {"SELECT ?x { BIND(" + repeat("1", 9999, "+") + " AS ?x) }", "9999"},
      {"SELECT ?x { BIND(" + repeat("1", 9999, "-") + " AS ?x) }", "-9997"},
      {"SELECT ?x { BIND(" + repeat("2", 60, "*") + " AS ?x) }", "1152921504606846976"},
      {"SELECT ?x { BIND(" + repeat("2", 9999, "/") + " AS ?x) }", "0.0"},
      {"SELECT ?x { " + numbered("BIND(1 AS ?b", 9900, ") ") + "BIND(?b9899 + ?b0 AS ?x) }", "2"},
      {"SELECT ?x { {} " + repeat("UNION { BIND(1 AS ?y) }", 4900) + " BIND(COALESCE(?y, 0) AS ?x) } ORDER BY ?x LIMIT 1",
       "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.substr(0, 60));
    std::string value;
    bool ran = util::run_with_stack(query_stack_bytes, [&] {
      util::Result<Query> q = prepare_query(c.query);
      ASSERT_TRUE(q.ok()) << q.error().message;
      util::Result<QueryRun> run = execute(q.value(), empty_store());
      ASSERT_TRUE(run.ok()) << run.error().message;
      ASSERT_TRUE(run.value().next().value());
      value = std::string(run.value().terms().lexical(run.value().solution().front()));
    });
    ASSERT_TRUE(ran);
    EXPECT_EQ(value, c.value);
  }
}

// Projected expressions spend no operators: past the depth limit the query
// is refused before any of its algebra is built.
TEST(DeepAndLongQueries, DeeperThanTheLimitIsRefusedOnce) {
  Outcome out = run_on_query_stack("SELECT " + numbered("(1 AS ?c", 20000, ") ") + "{}");
  EXPECT_EQ(out.error, "query nested too deeply: 20009 levels; the limit is 16384");
  util::Result<Query> q = parse_query("SELECT " + numbered("(STR(?a) AS ?c", 17000, ") ") + "{ ?a ?b ?d }");
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().code, util::ErrorCode::Limit);
}

// The preparation holds memory in proportion to the text: a chain of ten
// thousand operators fits a few MiB (copying the chain per level took GBs),
// and the memory budget stops a text that does not fit.
TEST(DeepAndLongQueries, PreparationFitsABudgetLinearInTheText) {
  ParseOptions options;
  options.memory_budget = std::uint64_t{24} << 20;
  for (const char* op : {"+", "-", "*", "/"}) {
    SCOPED_TRACE(op);
    Outcome out;
    bool ran = util::run_with_stack(query_stack_bytes, [&] {
      util::Result<Query> q = prepare_query("SELECT (" + repeat("1", 9999, op) + " AS ?x) {}", options);
      if (!q.ok()) out.error = q.error().message;
    });
    ASSERT_TRUE(ran);
    EXPECT_EQ(out.error, "");
  }
  util::Result<Query> binds = prepare_query("SELECT * { " + numbered("BIND(1 AS ?b", chain, ") ") + "}", options);
  EXPECT_TRUE(binds.ok()) << binds.error().message;

  options.memory_budget = std::uint64_t{1} << 20;
  util::Result<Query> refused = prepare_query("SELECT * { " + numbered("BIND(1 AS ?b", chain, ") ") + "}", options);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, util::ErrorCode::Limit);
  EXPECT_EQ(refused.error().message,
            "the query text passed its memory budget of 1 MiB while it was read; shorten it (fewer VALUES rows, "
            "shorter literals) and try again");
}

// The time budget and the stop flag reach reading and translating, with the
// run's texts.
TEST(DeepAndLongQueries, PreparationMeetsTheTimeBudgetAndTheStopFlag) {
  const std::string text = "SELECT * { " + numbered("BIND(1 AS ?b", chain, ") ") + "}";
  ParseOptions late;
  late.time_budget = std::chrono::milliseconds(250);
  late.started = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  util::Result<Query> q = prepare_query(text, late);
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().code, util::ErrorCode::Limit);
  EXPECT_EQ(q.error().message,
            "the query passed its time budget of 250 ms; narrow it (more specific patterns, LIMIT) and try again");

  util::StopFlag stop{true};
  ParseOptions stopped;
  stopped.stop = &stop;
  q = prepare_query(text, stopped);
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().code, util::ErrorCode::Cancelled);
  EXPECT_EQ(q.error().message, "the query was cancelled");

  stop = false;
  EXPECT_TRUE(prepare_query(text, stopped).ok());
}

// ---------------------------------------------------------------- stack use

// The bytes of stack `work` used at most, read from a painted stack.
std::size_t stack_used(const std::function<void()>& work) {
  constexpr std::size_t size = std::size_t{4} << 20;  // the deepest shape below takes ~1.2 MiB
  void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  EXPECT_NE(stack, MAP_FAILED);
  if (stack == MAP_FAILED) return 0;
  std::memset(stack, 0xA5, size);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, size);
  pthread_t thread;
  auto call = [](void* w) -> void* {
    (*static_cast<const std::function<void()>*>(w))();
    return nullptr;
  };
  EXPECT_EQ(pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  const auto* bytes = static_cast<const unsigned char*>(stack);
  std::size_t untouched = 0;
  while (untouched < size && bytes[untouched] == 0xA5) ++untouched;
  munmap(stack, size);
  return size - untouched;
}

// The stack each stage of the pipeline takes on its own: parse, translate,
// optimise, print, evaluate (with the expression compiler).
constexpr const char* stage_names[] = {"parse", "translate", "optimize", "print", "evaluate"};

std::vector<std::size_t> stage_stacks(const std::string& text) {
  util::Result<SyntaxQuery> syntax = parse_syntax(text);
  EXPECT_TRUE(syntax.ok());
  util::Result<Query> algebra = build_algebra(syntax.value());
  EXPECT_TRUE(algebra.ok());
  Query optimized = optimize(algebra.value());
  return {stack_used([&] { (void)parse_syntax(text); }), stack_used([&] { (void)build_algebra(syntax.value()); }),
          stack_used([&] { (void)optimize(algebra.value()); }), stack_used([&] { (void)to_sse(*optimized.pattern); }),
          stack_used([&] {
            util::Result<QueryRun> run = execute(optimized, empty_store());
            while (run.ok() && run.value().next().value()) {
            }
          })};
}

// The stack a level of each shape takes in each stage, measured between two
// depths; at the depth limit every stage fits the query stack. (The parser's
// nesting, up to 256 levels, is measured by the bracket and group shapes.)
TEST(DeepAndLongQueries, EachLevelsStackFitsTheQueryStack) {
  const struct {
    const char* name;
    std::function<std::string(int)> query;
    int low, high;
    int levels = 1;  // levels of algebra each repetition adds
  } shapes[] = {
      {"OPTIONAL chain", [](int n) { return "SELECT * { " + repeat("OPTIONAL {}", n) + " }"; }, 500, 1500},
      {"BIND chain", [](int n) { return "SELECT * { " + numbered("BIND(1 AS ?b", n, ") ") + "}"; }, 500, 1500},
      {"MINUS chain", [](int n) { return "SELECT * { " + repeat("MINUS { ?s ?p ?o }", n) + " }"; }, 500, 1500},
      {"join chain", [](int n) { return "SELECT * { " + repeat("{ SELECT * {} } VALUES ?v { 1 }", n) + " }"; }, 500,
       1500, 2},
      // A filter placed at the far end of a chain passes every level of it.
      {"OPTIONAL chain under a filter",
       [](int n) { return "SELECT * { ?s ?p ?o " + repeat("OPTIONAL {}", n) + " FILTER(?o) }"; }, 500, 1500},
      {"MINUS chain under a filter",
       [](int n) { return "SELECT * { ?s ?p ?o " + repeat("MINUS { ?s ?p ?o }", n) + " FILTER(?o) }"; }, 500, 1500},
      {"join chain under a filter",
       [](int n) { return "SELECT * { " + repeat("{ SELECT * {} } VALUES ?v { 1 }", n) + " FILTER(?v) }"; }, 500,
       1500, 2},
      {"BIND chain under a filter",
       [](int n) { return "SELECT * { ?s ?p ?o " + numbered("BIND(1 AS ?b", n, ") ") + "FILTER(?o) }"; }, 500, 1500},
      {"UNION", [](int n) { return "SELECT * { " + repeat("{ ?s ?p ?o }", n, " UNION ") + " }"; }, 500, 1500},
      {"sum", [](int n) { return "SELECT ?x { BIND(" + repeat("1", n, "+") + " AS ?x) }"; }, 500, 1500},
      {"nested groups", [](int n) { return "SELECT * " + repeat("{ ?s ?p ?o ", n) + repeat("}", n); }, 50, 250},
      {"nested brackets",
       [](int n) { return "SELECT ?x { BIND(" + repeat("(1 + ", n) + "1" + repeat(")", n) + " AS ?x) }"; }, 50,
       250},
  };
  for (const auto& shape : shapes) {
    std::string line = std::string(shape.name) + ", bytes of stack per level:";
    const std::vector<std::size_t> lows = stage_stacks(shape.query(shape.low));
    const std::vector<std::size_t> highs = stage_stacks(shape.query(shape.high));
    for (std::size_t stage = 0; stage < lows.size(); ++stage) {
      const std::string stage_name = stage_names[stage];
      SCOPED_TRACE(std::string(shape.name) + ", " + stage_name);
      const double low = static_cast<double>(lows[stage]);
      const double high = static_cast<double>(highs[stage]);
      const double per_level = std::max(0.0, (high - low) / (shape.high - shape.low) / shape.levels);
      line += " " + stage_name + " " + std::to_string(static_cast<int>(per_level));
      // Brackets and groups nest at most 256 deep; the chains as deep as the limit.
      const double levels = shape.low == 50 ? 256.0 : static_cast<double>(max_query_depth);
      EXPECT_LT(per_level * levels + low, static_cast<double>(query_stack_bytes) / 2);
    }
    std::cout << line << "\n";
  }
}

}  // namespace
}  // namespace wren::sparql
