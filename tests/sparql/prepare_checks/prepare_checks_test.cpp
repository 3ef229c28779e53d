// How often a large query's preparation reads its budgets and stop flag: no
// stretch of a phase (reading the text, translating it, optimising it,
// setting up its run) goes without a reading for more than a small share of
// that phase's work, whatever part of the query is made large. Otherwise a
// cancel, or the end of the time budget, waits for the rest of that stretch.
//
// Work is judged by the thread's heap calls (allocations and frees), which
// the replaced operator new and delete below count: every item of a query is
// a node, a text or a table entry that is made, copied or freed through the
// heap, in proportion to the items, and a long single step (the freeing of a
// table of a million entries) shows as a run of calls. The count is the same
// on a busy machine and a quiet one, which processor time is not: faults,
// caches and a neighbour's memory traffic stretch some steps far more than
// others, so a share of a phase's time moves with the load. Processor time is
// printed beside the count, for a person to read.

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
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

namespace {

// This thread's heap traffic since it started.
struct HeapTraffic {
  std::uint64_t calls = 0;  // allocations and frees
};
thread_local HeapTraffic heap_traffic;

void* counted_allocation(std::size_t n) {
  ++heap_traffic.calls;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void counted_free(void* p) noexcept {
  if (p == nullptr) return;
  ++heap_traffic.calls;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_allocation(n); }
void* operator new[](std::size_t n) { return counted_allocation(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_allocation(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }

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

// The work a stretch did, in heap calls.
std::uint64_t work_units() { return heap_traffic.calls; }

// The work and processor time of one phase, and of the longest stretch of
// it between two readings of the budgets (its start and end count as
// readings).
struct PhaseTime {
  std::uint64_t work = 0;
  std::uint64_t longest_work = 0;
  double total = 0;
  double longest = 0;
};

class PhaseClock {
 public:
  void begin() {
    start_ = last_ = thread_seconds();
    start_work_ = last_work_ = work_units();
    longest_ = 0;
    longest_work_ = 0;
  }
  void check() {
    const double now = thread_seconds();
    const std::uint64_t work = work_units();
    longest_ = std::max(longest_, now - last_);
    longest_work_ = std::max(longest_work_, work - last_work_);
    last_ = now;
    last_work_ = work;
  }
  PhaseTime end() {
    check();
    return {last_work_ - start_work_, longest_work_, last_ - start_, longest_};
  }

 private:
  double start_ = 0, last_ = 0, longest_ = 0;
  std::uint64_t start_work_ = 0, last_work_ = 0, longest_work_ = 0;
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

// A stretch without a reading may do this share of its phase's work at
// most, or of the whole preparation's where the phase is small: one pass
// over a list or table the query holds reads the budgets on its way, and so
// does a table's freeing. (A few single steps, such as compiling an
// expression of a million nodes for the run, take a tenth of the whole.)
constexpr double largest_share_of_phase = 0.3;
constexpr double largest_share_of_whole = 0.1;

TEST(PreparationChecks, NoStretchOfALargeQuerysPreparationGoesWithoutReadingTheBudgets) {
  for (const LargeQuery& q : large_queries()) {
    SCOPED_TRACE(q.name);
    const std::vector<PhaseTime> times = phase_times(q.text);
    std::uint64_t whole_work = 0;
    for (const PhaseTime& t : times) whole_work += t.work;
    std::string line = q.name;
    for (std::size_t i = 0; i < times.size(); ++i) {
      SCOPED_TRACE(phase_names[i]);
      const PhaseTime& t = times[i];
      char figures[160];
      std::snprintf(figures, sizeof figures, "; %s %llu heap calls, longest %llu (%.3f s, longest %.3f s)", phase_names[i],
                    static_cast<unsigned long long>(t.work), static_cast<unsigned long long>(t.longest_work), t.total,
                    t.longest);
      line += figures;
      EXPECT_LE(static_cast<double>(t.longest_work),
                std::max(largest_share_of_phase * static_cast<double>(t.work),
                         largest_share_of_whole * static_cast<double>(whole_work)))
          << t.longest_work << " heap calls of " << t.work << " went without a reading of the budgets";
    }
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace
}  // namespace wren::sparql
