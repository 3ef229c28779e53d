// How often a large query's preparation reads its budgets and stop flag, in
// the processor time of its thread: no stretch of a phase (reading the
// text, translating it, optimising it, setting up its run) goes without a
// reading for more than a small share of that phase, whatever part of the
// query is made large. Otherwise a cancel, or the end of the time budget,
// waits for the rest of that stretch. Processor time, not wall time: a busy
// machine that takes the thread away adds nothing, and the share is the
// same on a fast machine and a slow one.

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "rdf/store.h"
#include "sparql/algebra_build.h"
#include "sparql/sparql_eval.h"
#include "sparql/sparql_optimize.h"
#include "sparql/sparql_parser.h"
#include "sparql/sparql_prepare_internal.h"
#include "util/stack_thread.h"
#include "empty_store.h"

namespace wren::sparql {
namespace {

std::string numbered(const std::string& head, int n, const std::string& tail) {
  std::string out;
  for (int i = 0; i < n; ++i) out += head + std::to_string(i) + tail;
  return out;
}

std::string repeated(const std::string& item, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += item;
  return out;
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The processor time of one phase and the longest stretch of it between two
// readings of the budgets (its start and end count as readings).
struct PhaseTime {
  double total = 0;
  double longest = 0;
};

class PhaseClock {
 public:
  void begin() {
    start_ = last_ = thread_seconds();
    longest_ = 0;
  }
  void check() {
    const double now = thread_seconds();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  PhaseTime end() {
    check();
    return {last_ - start_, longest_};
  }

 private:
  double start_ = 0, last_ = 0, longest_ = 0;
};

constexpr const char* phase_names[] = {"reading", "translating", "optimising", "setting up the run"};

// Prepares the text and sets up its run as the server does, on the query
// stack, with the default interval between readings.
std::vector<PhaseTime> phase_times(const std::string& text) {
  std::vector<PhaseTime> out;
  const bool ran = util::run_with_stack(query_stack_bytes, [&] {
    PhaseClock clock;
    ParseOptions options;
    options.time_budget = std::chrono::hours(1);
    options.started = std::chrono::steady_clock::now();
    options.on_check = [&] { clock.check(); };
    PrepareBudget budget(options);
    clock.begin();
    util::Result<SyntaxQuery> syntax = parse_syntax(text, options, budget);
    out.push_back(clock.end());
    ASSERT_TRUE(syntax.ok()) << syntax.error().message;
    clock.begin();
    util::Result<Query> algebra = build_algebra(std::move(syntax).value(), budget);
    out.push_back(clock.end());
    ASSERT_TRUE(algebra.ok()) << algebra.error().message;
    clock.begin();
    const Query query = optimize(algebra.value(), budget);
    out.push_back(clock.end());
    ASSERT_FALSE(budget.failed());
    ExecuteOptions run;
    run.time_budget = std::chrono::hours(1);
    run.on_check = [&] { clock.check(); };
    clock.begin();
    util::Result<QueryRun> started = execute(query, empty_store(), run);
    out.push_back(clock.end());
    ASSERT_TRUE(started.ok()) << started.error().message;
  });
  EXPECT_TRUE(ran);
  return out;
}

// Queries a few MB long, each made large in one way; every phase then takes
// tenths of a second or more.
struct LargeQuery {
  const char* name;
  std::string text;
};

std::vector<LargeQuery> large_queries() {
  const std::string chain_of_binds = numbered("BIND(1 AS ?b", 2000, ") ");
  return {
      {"200,000 prefixes", numbered("PREFIX p", 200000, ": <http://e/ns#>\n") + "ASK { ?s ?p ?o }"},
      {"400,000 projected variables", "SELECT " + numbered("?x", 400000, " ") + "{}"},
      {"a VALUES header of 400,000 variables", "SELECT * { VALUES (" + numbered("?x", 400000, " ") + ") {} }"},
      {"1,000,000 VALUES rows", "SELECT * { VALUES ?x { " + numbered("<http://e/", 1000000, "> ") + "} }"},
      {"an IN list of 1,000,000 values",
       "SELECT * { ?s ?p ?o FILTER(?o IN (" + numbered("\"v", 1000000, "\", ") + "\"v\")) }"},
      {"200,000 grouping keys", "SELECT (COUNT(*) AS ?n) { ?s ?p ?o } GROUP BY " + numbered("?g", 200000, " ")},
      {"200,000 sort keys", "SELECT * { ?s ?p ?o } ORDER BY " + numbered("?g", 200000, " ")},
      {"a CONCAT of 1,000,000 texts", "SELECT (CONCAT(" + numbered("\"v", 1000000, "\", ") + "\"v\") AS ?c) {}"},
      {"2,000 BINDs over a VALUES header of 100,000 variables",
       "SELECT * { VALUES (" + numbered("?x", 100000, " ") + ") { (" + repeated("1 ", 100000) + ") } " +
           chain_of_binds + "}"},
      {"200 nested SELECT * over 2,000 variables",
       repeated("SELECT * { ", 200) + "VALUES (" + numbered("?x", 2000, " ") + ") { (" + repeated("1 ", 2000) +
           ") } " + repeated("} ", 200)},
  };
}

// A stretch without a reading may take this share of its phase at most, or
// of the whole preparation where the phase is short: one pass over a list
// or table the query holds reads the budgets on its way. (A few single
// steps, such as a rehash or the freeing of a table of a million entries,
// or compiling an expression of a million nodes for the run, take a tenth
// of a phase or of the whole.)
constexpr double largest_share_of_phase = 0.3;
constexpr double largest_share_of_whole = 0.1;

TEST(PreparationChecks, NoStretchOfALargeQuerysPreparationGoesWithoutReadingTheBudgets) {
  for (const LargeQuery& q : large_queries()) {
    SCOPED_TRACE(q.name);
    const std::vector<PhaseTime> times = phase_times(q.text);
    double whole = 0;
    for (const PhaseTime& t : times) whole += t.total;
    std::string line = q.name;
    for (std::size_t i = 0; i < times.size(); ++i) {
      SCOPED_TRACE(phase_names[i]);
      const PhaseTime& t = times[i];
      char figures[96];
      std::snprintf(figures, sizeof figures, "; %s %.3f s, longest %.3f s", phase_names[i], t.total, t.longest);
      line += figures;
      EXPECT_LE(t.longest, std::max(largest_share_of_phase * t.total, largest_share_of_whole * whole))
          << t.longest << " s of " << t.total << " s went without a reading of the budgets";
    }
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace
}  // namespace wren::sparql
