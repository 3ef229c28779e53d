/*
 * Checks how validation work is cut into chunks, spread over workers and joined back in order. The
 * chunk tests feed consecutive integers or bare weights, so a lost, repeated or swapped item shows
 * in the result. The family tests run rows that count their runs in row_runs and push findings
 * naming their own row, so one string shows both which rows ran and how their findings were
 * joined. The counters are shared, so a test that reads them has to set them to zero before it
 * runs rows.
 */
#include "validation/par.h"

#include <atomic>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "model/base.h"
#include "schema/vocabulary_source.h"
#include "util/stop.h"
#include "validation/options.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {
namespace {

std::vector<std::size_t> sizes(const auto& chunks) {
  std::vector<std::size_t> out;
  for (const auto& c : chunks) out.push_back(c.size());
  return out;
}

TEST(WorkerCount, OneBelowThresholdElseParallelismCappedAtEight) {
  EXPECT_EQ(worker_count(0), 1u);
  EXPECT_EQ(worker_count(19999), 1u);
  // Worked out from the machine, so the test holds anywhere: two cores expect 2, sixteen expect 8.
  // From 20000 items on the count no longer matters, which is why 20000 and 5000000 expect the
  // same number.
  const std::size_t expected = std::min<std::size_t>(util::core_count(), 8);
  EXPECT_EQ(worker_count(20000), expected);
  EXPECT_EQ(worker_count(5000000), expected);
  EXPECT_GE(util::core_count(), 1u);
}

TEST(SplitChunks, EqualSizesLastShorter) {
  struct Case {
    std::size_t n;
    std::size_t k;
    std::vector<std::size_t> want;
  };
  // 20001 / 8 rounded up is 2501; seven such chunks hold 17507 items and leave 2494 for the last.
  std::vector<std::size_t> big(7, 2501);
  big.push_back(2494);
  // The chunk size is n / k rounded up, so 10 items with k 3 give 4, 4, 2, and 5 items with k 8
  // give five chunks of one instead of three empty ones. A k of 0 acts as 1.
  const Case cases[] = {
      {20001, 8, big},
      {5, 8, {1, 1, 1, 1, 1}},
      {3, 8, {1, 1, 1}},
      {0, 8, {}},
      {10, 0, {10}},
      {10, 1, {10}},
      {10, 3, {4, 4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " items, k=" + std::to_string(c.k));
    std::vector<int> items(c.n);
    // Each item equals its index, so the loop below finds a gap, an overlap or a swap from the
    // values alone.
    std::iota(items.begin(), items.end(), 0);
    const auto chunks = split_chunks(std::span<const int>(items), c.k);
    EXPECT_EQ(sizes(chunks), c.want);
    // Consecutive and complete.
    std::size_t next = 0;
    for (const auto& chunk : chunks) {
      for (int v : chunk) EXPECT_EQ(static_cast<std::size_t>(v), next++);
    }
    EXPECT_EQ(next, c.n);
  }
}

TEST(SplitWeighted, ClosesAChunkWhenItReachesTheTarget) {
  struct Case {
    std::vector<std::size_t> weights;
    std::size_t k;
    std::vector<std::size_t> want_groups_per_chunk;
  };
  // The target is the total weight over k, rounded up: 13 / 2 gives 7 and 9 / 8 gives 2. A group
  // is not split, so the 10 fills a chunk alone although it is above 7, and fewer chunks than k
  // may come out.
  const Case cases[] = {
      {{10, 1, 1, 1}, 2, {1, 3}},        // target 7: [10] [1 1 1]
      {{0, 0, 0}, 4, {3}},               // target 1 at least; zero weights join the last chunk
      {{0, 5, 0, 5}, 2, {2, 2}},         // target 5: [0 5] [0 5]
      {{1, 1, 1, 1, 1, 1}, 0, {6}},      // k 0 counts as 1
      {{3, 3, 3}, 8, {1, 1, 1}},         // target 2
      {{}, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.weights) + " k=" + std::to_string(c.k));
    const auto chunks = split_weighted(std::span<const std::size_t>(c.weights), c.k, [](std::size_t w) { return w; });
    EXPECT_EQ(sizes(chunks), c.want_groups_per_chunk);
  }
}

TEST(ParMapChunks, ConcatenatesInChunkOrder) {
  std::vector<int> items(100);
  std::iota(items.begin(), items.end(), 0);
  const auto chunks = split_chunks(std::span<const int>(items), 8);
  // 100 items with k 8 make seven chunks of 13 and one of 9. Whatever order they finish in,
  // position i of the joined list must name item i.
  const Findings out = par_map_chunks(chunks, [](std::span<const int> chunk) {
    Findings f;
    for (int v : chunk) f.push_back(Finding{std::to_string(v)});
    return f;
  });
  ASSERT_EQ(out.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(out[i].focus, std::to_string(i));
}

TEST(ParMapChunks, OneChunkRunsOnTheCallingThreadAndNoChunkGivesNothing) {
  const std::vector<int> items{1, 2, 3};
  const auto caller = std::this_thread::get_id();
  // A default-constructed id belongs to no running thread, so the comparison also fails if the
  // function is never called.
  std::thread::id ran_on;
  const auto one = split_chunks(std::span<const int>(items), 1);
  (void)par_map_chunks(one, [&](std::span<const int>) {
    ran_on = std::this_thread::get_id();
    return Findings{};
  });
  EXPECT_EQ(ran_on, caller);

  bool called = false;
  const Findings none = par_map_chunks(split_chunks(std::span<const int>(), 8), [&](std::span<const int>) {
    called = true;
    return Findings{};
  });
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(called);
}

// Rows that report their own position, so an order can be read back; the
// throwing rows stand for memory exhaustion inside a rule.
std::atomic<int> row_runs[6];
template <int I>
void counting_row(const RuleContext&, Findings& out) {
  // The counter is atomic because rows may run on several threads at once; out needs no such care
  // here, as each row only appends to the list it is given.
  ++row_runs[I];
  out.push_back(Finding{"row" + std::to_string(I)});
  out.push_back(Finding{"row" + std::to_string(I) + "b"});
}
void throwing_row(const RuleContext&, Findings&) { throw std::bad_alloc(); }
template <int I>
void failing_row(const RuleContext&, Findings&) {
  throw std::runtime_error("row " + std::to_string(I));
}

// The row with a null function must be passed over: it adds no finding and shifts no other row's
// place.
constexpr FamilyRow first_family[] = {{"a", &counting_row<0>}, {"none", nullptr}, {"b", &counting_row<1>}};
constexpr FamilyRow second_family[] = {{"c", &counting_row<2>}, {"d", &counting_row<3>}, {"e", &counting_row<4>}};

template <class FindingRange>
std::string focuses(const FindingRange& findings) {
  std::string out;
  for (const Finding& f : findings) out += f.focus + " ";
  return out;
}

TEST(RunFamilies, EveryRowRunsOnceAndFindingsJoinInRowOrderForAnyWorkerCount) {
  const model::ModelIndex m;
  const ValidationOptions options;
  const FamilyRows families[] = {first_family, second_family};
  // 64 is more than the six rows of both families, so there are more workers than work.
  for (std::size_t workers : {1u, 2u, 3u, 64u}) {
    SCOPED_TRACE(workers);
    for (auto& r : row_runs) r = 0;
    const RuleContext context(m, schema::type_registry(), options, workers);
    EXPECT_EQ(focuses(run_families(context, families)), "row0 row0b row1 row1b row2 row2b row3 row3b row4 row4b ");
    // Read before run_family below, which runs the second family again and would raise rows 2 to 4
    // to two.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row_runs[i].load(), 1) << i;
    EXPECT_EQ(focuses(run_family(context, second_family)), "row2 row2b row3 row3b row4 row4b ");
  }
}

TEST(RunFamilies, ARowNotYetStartedWhenStopIsRaisedIsPassedOver) {
  const model::ModelIndex m;
  const ValidationOptions options;
  const FamilyRows families[] = {first_family, second_family};
  util::StopFlag stop;
  // Raised before the run, so no row can have started; raising it midway would leave the result to
  // timing.
  stop.store(true);
  for (auto& r : row_runs) r = 0;
  const RuleContext context(m, schema::type_registry(), options, 4, &stop);
  EXPECT_TRUE(run_families(context, families).empty());
  for (const auto& r : row_runs) EXPECT_EQ(r.load(), 0);
}

TEST(RunFamilies, CarriesARowFailureToTheCallerAfterEveryOtherRowRan) {
  const model::ModelIndex m;
  const ValidationOptions options;
  // The throwing row stands in the middle, so even a single worker has to go on past the failure
  // to reach c, d and e.
  constexpr FamilyRow rows[] = {{"a", &counting_row<0>}, {"b", &counting_row<1>}, {"throws", &throwing_row},
                                {"c", &counting_row<2>}, {"d", &counting_row<3>}, {"e", &counting_row<4>}};
  for (std::size_t workers : {1u, 6u}) {
    SCOPED_TRACE(workers);
    for (auto& r : row_runs) r = 0;
    const RuleContext context(m, schema::type_registry(), options, workers);
    EXPECT_THROW(run_family(context, rows), std::bad_alloc);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row_runs[i].load(), 1) << i;
  }
}

TEST(RunFamilies, RethrowsTheFirstFailureByRow) {
  const model::ModelIndex m;
  const ValidationOptions options;
  // Three rows fail, and with four workers any of them may throw first in time. The exception that
  // comes out must still be that of the earliest row, told apart by the number in its text.
  constexpr FamilyRow rows[] = {{"a", &counting_row<0>}, {"b", &failing_row<1>}, {"c", &failing_row<2>},
                                {"d", &failing_row<3>}};
  const RuleContext context(m, schema::type_registry(), options, 4);
  try {
    (void)run_family(context, rows);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "row 1");
  }
}

}  // namespace
}  // namespace wren::validation
