// What preparing a query costs, counted in steps (readings of the budgets
// with a check at every step), not in time: each phase, from reading the
// text to the plans of its patterns, grows with the query's size and not
// with its square; and a stop raised at any of those steps ends the request
// within a few more.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "answer_lines.h"
#include "sparql/algebra_build.h"
#include "sparql/sparql_eval.h"
#include "sparql/sparql_optimize.h"
#include "sparql/sparql_parser.h"
#include "stop_probe.h"

namespace wren::sparql {
namespace {

// Each kind of query a caller can make large at little cost of writing.
struct Shape {
  const char* name;
  std::function<std::string(int)> text;
  bool only_read_grows = false;  // its pattern stays the same whatever n
};

std::string numbered(const char* prefix, int i) { return prefix + std::to_string(i); }

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"a path of n steps",
       [](int n) {
         std::string path = ":p";
         for (int i = 1; i < n; ++i) path += "/:p";
         return "SELECT * { ?a " + path + " ?b }";
       }},
      {"a chain of n triples",
       [](int n) {
         std::string t;
         for (int i = 0; i < n; ++i) t += numbered("?v", i) + " :p " + numbered("?v", i + 1) + " . ";
         return "SELECT * { " + t + "}";
       }},
      {"a star of n triples",
       [](int n) {
         std::string t;
         for (int i = 0; i < n; ++i) t += "?s :p " + numbered("?o", i) + " . ";
         return "SELECT * { " + t + "}";
       }},
      {"a chain of n triples, each filtered",
       [](int n) {
         std::string t;
         for (int i = 0; i < n; ++i) {
           t += numbered("?v", i) + " :p " + numbered("?v", i + 1) + " FILTER(" + numbered("?v", i + 1) + " != :z) ";
         }
         return "SELECT * { " + t + "}";
       }},
      {"a VALUES header of n variables",
       [](int n) {
         std::string vars, row;
         for (int i = 0; i < n; ++i) {
           vars += numbered(" ?x", i);
           row += " :a";
         }
         return "SELECT * { ?a :p ?b VALUES (" + vars + ") { (" + row + ") } }";
       }},
      {"a triple and n OPTIONALs on its subject",
       [](int n) {
         std::string t;
         for (int i = 0; i < n; ++i) t += " OPTIONAL { ?s :p " + numbered("?o", i) + " }";
         return "SELECT * { ?s :p ?z" + t + " }";
       }},
      {"a triple and n OPTIONALs sharing nothing with it",
       [](int n) {
         std::string t;
         for (int i = 0; i < n; ++i) t += " OPTIONAL { " + numbered("?a", i) + " :p " + numbered("?b", i) + " }";
         return "SELECT * { ?s :p :nothing" + t + " }";
       }},
      {"a prologue of n prefixes",
       [](int n) {
         std::string prologue;
         for (int i = 0; i < n; ++i) prologue += numbered("PREFIX p", i) + numbered(": <http://e/", i) + "#>\n";
         return prologue + "SELECT * { ?s " + numbered("p", n - 1) + ":p ?o }";
       },
       true},
      {"n triples of unconnected parts",
       [](int n) {
         std::string t;
         for (int i = 0; i < n; ++i) t += numbered("?v", i) + " :p :a . ";
         return "SELECT * { " + t + "}";
       }},
  };
  return all;
}

ParseOptions prefixed() {
  ParseOptions options;
  options.prefixes = {{"", "http://e/"}};
  return options;
}

// A few :p links, a loop among them: every shape has matches.
Store small_store() {
  std::deque<std::string> texts;  // the triples hold views of them
  const auto iri = [&](const std::string& local) { return TermText::iri(texts.emplace_back("http://e/" + local)); };
  std::vector<TripleText> triples;
  for (int i = 0; i < 4; ++i) {
    triples.push_back({iri("n" + std::to_string(i)), iri("p"), iri("n" + std::to_string((i + 1) % 4))});
  }
  triples.push_back({iri("a"), iri("p"), iri("a")});
  return testing::store_of(triples);
}

// The steps of each phase for one text: reading it, translating it,
// optimising it, and setting up its run (its variables, their analysis,
// the operators and the plan of each pattern met first).
struct PhaseSteps {
  std::uint64_t read = 0, translate = 0, optimise = 0, set_up = 0;
};

PhaseSteps count_steps(const std::string& text, const Store& store) {
  std::uint64_t steps = 0;
  ParseOptions options = prefixed();
  options.check_interval = 1;
  options.on_check = [&] { ++steps; };
  PhaseSteps out;
  EXPECT_TRUE(parse_syntax(text, options).ok());
  out.read = steps;
  steps = 0;
  EXPECT_TRUE(parse_query(text, options).ok());
  out.translate = steps - out.read;
  steps = 0;
  util::Result<Query> q = prepare_query(text, options);
  EXPECT_TRUE(q.ok());
  if (!q.ok()) return out;
  out.optimise = steps - out.read - out.translate;
  steps = 0;
  ExecuteOptions run;
  run.check_interval = 1;
  run.on_check = [&] { ++steps; };
  EXPECT_TRUE(execute(q.value(), store, run).ok());
  out.set_up = steps;
  return out;
}

// Steps that grow with the size and not its square: eight times the size
// costs at most ten times the steps (a little more than eight allows for
// the logarithms of sorted keeping). Sizes start where the constant part is
// small against the rest.
TEST(PreparationSteps, EachPhaseGrowsWithTheQuerysSize) {
  const Store store = small_store();
  const int small = 250, large = 8 * small;
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    const PhaseSteps a = count_steps(shape.text(small), store);
    const PhaseSteps b = count_steps(shape.text(large), store);
    const auto near_linear = [&](const char* phase, std::uint64_t at_small, std::uint64_t at_large) {
      EXPECT_GE(at_small, static_cast<std::uint64_t>(small) / 4) << phase << ": its work is not counted";
      EXPECT_LE(at_large, 10 * at_small + 100) << phase << ": " << at_small << " steps for n = " << small << ", "
                                               << at_large << " for n = " << large;
    };
    near_linear("reading", a.read, b.read);
    if (shape.only_read_grows) {
      EXPECT_EQ(a.translate, b.translate);
      EXPECT_EQ(a.set_up, b.set_up);
      continue;
    }
    near_linear("translating", a.translate, b.translate);
    near_linear("setting up the run", a.set_up, b.set_up);
    // Optimising a pattern with nothing to move is a few steps per node.
    EXPECT_LE(b.optimise, 10 * a.optimise + 100) << "optimising: " << a.optimise << " steps, then " << b.optimise;
  }
}

// A stop raised at any step, wherever it lands (reading, translating,
// optimising, analysing the variables, planning, running), ends the request
// within a few steps with the cancel's error.
TEST(PreparationSteps, AStopAtAnyStepEndsTheRequest) {
  const Store store = small_store();
  std::uint64_t most = 0;
  for (const Shape& shape : shapes()) {
    for (int n : {1, 3, 40}) {
      const std::string text = shape.text(n);
      SCOPED_TRACE(text);
      ASSERT_TRUE(testing::prepare_and_run_stopped_at(text, prefixed(), store, 0).ended);
      most = std::max(most, testing::expect_prepared_stops_promptly(text, prefixed(), store, shape.name));
    }
  }
  std::printf("stopped at every point; at most %llu steps after a stop\n", static_cast<unsigned long long>(most));
}

// A query holding one long token, comment or run of space (an IRI, a
// literal, a prefixed name of MBs, prefixes of long IRIs, escapes to
// resolve) reads its budgets as it goes through it, a reading every few
// hundred KB: a stop raised at its first reading ends the reading there.
TEST(PreparationSteps, ALongTokenOrCommentIsReadWithItsBudgets) {
  const std::string long_run(4 << 20, 'a');
  std::string prefixes;
  for (int i = 0; i < 4; ++i) prefixes += "PREFIX p" + std::to_string(i) + ": <http://e/" + long_run.substr(0, 1 << 20) + ">\n";
  std::string escapes;
  for (int i = 0; i < 700000; ++i) escapes += "\\u0041";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"an IRI", "SELECT * { ?s ?p <http://e/" + long_run + "> }"},
      {"a literal", "SELECT * { ?s ?p \"" + long_run + "\" }"},
      {"a long literal", "SELECT * { ?s ?p '''" + long_run + "''' }"},
      {"a comment", "SELECT * { ?s ?p ?o } #" + long_run + "\n"},
      {"space", "SELECT * {" + std::string(4 << 20, ' ') + "?s ?p ?o }"},
      {"a prefixed name", "PREFIX p: <http://e/> SELECT * { ?s ?p p:" + long_run + " }"},
      {"prefixes of long IRIs", prefixes + "SELECT * { ?s ?p ?o }"},
      {"escapes to resolve", "SELECT * { ?s ?p \"" + escapes + "\" }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t readings = 0;
    ParseOptions options = prefixed();
    options.on_check = [&] { ++readings; };
    ASSERT_TRUE(parse_syntax(c.text, options).ok());
    EXPECT_GE(readings, c.text.size() >> 20) << "a reading a MB at least";
    util::StopFlag flag{false};
    std::uint64_t after_stop = 0;
    options.stop = &flag;
    options.on_check = [&] {
      if (flag.load()) ++after_stop;
      flag.store(true);
    };
    util::Result<SyntaxQuery> stopped = parse_syntax(c.text, options);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().code, util::ErrorCode::Cancelled);
    EXPECT_EQ(after_stop, 0u);
  }
}

// The time budget counts from the caller's start, not from the call: a
// preparation whose start is long past fails at its first reading of the
// clock, with the run's text.
TEST(PreparationSteps, TheTimeBudgetCountsFromTheGivenStart) {
  ParseOptions options = prefixed();
  options.time_budget = std::chrono::milliseconds(1000);
  options.started = std::chrono::steady_clock::now() - std::chrono::hours(1);
  options.check_interval = 1;
  util::Result<Query> q = prepare_query(shapes()[1].text(3), options);
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().code, util::ErrorCode::Limit);
  EXPECT_EQ(q.error().message, time_budget_passed_text(options.time_budget));
}

}  // namespace
}  // namespace wren::sparql
