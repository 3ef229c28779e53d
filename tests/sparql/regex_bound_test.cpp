// REGEX and REPLACE calls are bounded as a whole: all start positions and
// all searches of one call share the match limit, a long match asks the run
// between slices whether to go on, and REPLACE asks before its result grows.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "sparql/expr_value.h"
#include "sparql/functions_internal.h"

namespace wren::sparql {
namespace {

// The run's side of the questions, scripted.
class ScriptedLimits final : public RunLimits {
 public:
  bool keep_running() override { return ++asked_to_go_on < stop_at; }
  bool can_hold(std::uint64_t bytes) override {
    largest_asked = std::max(largest_asked, bytes);
    return bytes <= memory;
  }
  bool step(std::uint32_t) override { return true; }
  int stop_at = INT_MAX;
  int asked_to_go_on = 0;
  std::uint64_t memory = UINT64_MAX;
  std::uint64_t largest_asked = 0;
};

// Runs of a's, each ended by a c, and a b at the end: against "(a+)+b"
// every start position in a run of twenty backtracks about a million steps,
// under the limit each, a hundred million over a hundred runs.
std::string runs_of_a(int runs, std::size_t length = 20) {
  std::string text;
  for (int i = 0; i < runs; ++i) text += std::string(length, 'a') + "c";
  return text + "b";
}

TEST(RegexBound, OneCallSharesTheLimitOverAllStartPositions) {
  RegexCache cache;
  RegexFailure why = RegexFailure::None;
  EXPECT_EQ(regex_matches(cache, runs_of_a(100), "(a+)+b", "", &why), std::nullopt);
  EXPECT_EQ(why, RegexFailure::Limit);
  EXPECT_EQ(regex_replace(cache, runs_of_a(100), "(a+)+b", "x", "", &why), std::nullopt);
  EXPECT_EQ(why, RegexFailure::Limit);

  // Few runs stay within the limit and answer as before.
  EXPECT_EQ(regex_matches(cache, runs_of_a(3, 12), "(a+)+b", "", &why), std::optional<bool>(false));
  EXPECT_EQ(why, RegexFailure::None);
}

TEST(RegexBound, ALongMatchAsksTheRunAndStopsWhenTold) {
  RegexCache cache;
  ScriptedLimits limits;
  limits.stop_at = 3;
  RegexFailure why = RegexFailure::None;
  EXPECT_EQ(regex_matches(cache, runs_of_a(100), "(a+)+b", "", &why, &limits), std::nullopt);
  EXPECT_EQ(why, RegexFailure::Stopped);
  EXPECT_EQ(limits.asked_to_go_on, 3);

  // An ordinary search of a long text needs no slices.
  ScriptedLimits quiet;
  const std::string text = std::string(200000, 'x') + "needle";
  EXPECT_EQ(regex_matches(cache, text, "ne+dle$", "", &why, &quiet), std::optional<bool>(true));
  EXPECT_EQ(why, RegexFailure::None);
  EXPECT_EQ(quiet.asked_to_go_on, 0);
}

// A replacement 800 times its match would build 80 MB from 100 kB: the
// call asks before each growth and stops at the first the run cannot hold.
TEST(RegexBound, ReplaceAsksBeforeItsResultGrows) {
  RegexCache cache;
  ScriptedLimits limits;
  limits.memory = std::uint64_t{1} << 20;
  RegexFailure why = RegexFailure::None;
  EXPECT_EQ(regex_replace(cache, std::string(100000, 'a'), ".", std::string(800, 'x'), "", &why, &limits),
            std::nullopt);
  EXPECT_EQ(why, RegexFailure::Stopped);
  EXPECT_GT(limits.largest_asked, limits.memory);
  EXPECT_LT(limits.largest_asked, std::uint64_t{4} << 20);

  ScriptedLimits roomy;
  std::optional<std::string> small = regex_replace(cache, std::string(1000, 'a'), ".", "xy", "", &why, &roomy);
  ASSERT_TRUE(small.has_value());
  std::string want;
  for (int i = 0; i < 1000; ++i) want += "xy";
  EXPECT_EQ(*small, want);
}

// Matches of no length (lookarounds) replace between characters, and a
// longer match may follow at the same place.
TEST(RegexBound, ReplaceAroundEmptyMatches) {
  const struct {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* flags;
    const char* result;
  } cases[] = {
      {"ab", "(?=b)|b", "-", "", "a--"},
      {"abc", "(?=b)", "-", "", "a-bc"},
      {"abcb", "(?<=b)", "-", "", "ab-cb-"},
      {"abc", "\\b", "|", "", "|abc|"},
      {"abc", "(?=c)|c", "[$0]", "", "ab[][c]"},
      {"日本語", "(?=本)", "|", "", "日|本語"},
      {"abcabc", "(a)(b)(c)", "$3$2$1$10", "", "cbaa0cbaa0"},
      {"ABab", "a", "$0$0", "i", "AABaab"},
      {"a.b", ".", "\\$", "q", "a\\$b"},
  };
  RegexCache cache;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    RegexFailure why = RegexFailure::Invalid;
    std::optional<std::string> out = regex_replace(cache, c.text, c.pattern, c.replacement, c.flags, &why);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, c.result);
    EXPECT_EQ(why, RegexFailure::None);
  }
}

}  // namespace
}  // namespace wren::sparql
