/*
 * Checks that a FindingLists, which keeps several Findings as separate parts, reads as one
 * sequence in the order they were added. The tests build small lists from focus names, add them,
 * and compare contents, number of parts and capacities.
 */
#include "validation/finding_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace wren::validation {
namespace {

Findings list_of(std::vector<std::string> focuses) {
  Findings out;
  for (const std::string& f : focuses) {
    Finding finding;
    finding.focus = f;
    out.push_back(finding);
  }
  return out;
}

// Ends every name with a space, so spaces equal findings as long as no name contains one; the size
// check below counts on this.
std::string focuses(const FindingLists& lists) {
  std::string out;
  for (const Finding& f : lists) out += f.focus + " ";
  return out;
}

TEST(FindingLists, ReadsThePartsInOrderAndDropsEmptyOnes) {
  struct Case {
    std::vector<std::vector<std::string>> parts;
    std::string read;
    // Parts left once empty lists are dropped: {}, {a, b}, {}, {c}, {} leaves 2.
    std::size_t kept_parts;
  };
  const Case cases[] = {
      {{}, "", 0},
      {{{}}, "", 0},
      {{{"a"}}, "a ", 1},
      {{{}, {"a", "b"}, {}, {"c"}, {}}, "a b c ", 2},
      {{{"a"}, {"b"}, {"c", "d", "e"}}, "a b c d e ", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    FindingLists lists;
    for (const auto& part : c.parts) lists.add(list_of(part));
    EXPECT_EQ(focuses(lists), c.read);
    EXPECT_EQ(lists.parts().size(), c.kept_parts);
    EXPECT_EQ(lists.size(), c.kept_parts == 0 ? 0u : std::count(c.read.begin(), c.read.end(), ' '));
    EXPECT_EQ(lists.empty(), c.kept_parts == 0);

    // Joined, the same findings in the same order, however they were cut.
    const Findings joined = FindingLists(lists).joined();
    EXPECT_TRUE(lists == joined);
    FindingLists one;
    one.add(Findings(joined));
    EXPECT_TRUE(one == lists);
  }
}

TEST(FindingLists, TakesOtherListsOverAfterItsOwn) {
  FindingLists a;
  a.add(list_of({"a", "b"}));
  FindingLists b;
  b.add(list_of({"c"}));
  b.add(list_of({"d"}));
  a.add(std::move(b));
  EXPECT_EQ(focuses(a), "a b c d ");
  EXPECT_TRUE(b.empty());

  FindingLists empty;
  empty.add(std::move(a));
  EXPECT_EQ(focuses(empty), "a b c d ");
  // Equality needs the same length and the same order: a shorter prefix and a swapped pair both
  // differ.
  EXPECT_FALSE(empty == list_of({"a", "b", "c"}));
  EXPECT_FALSE(empty == list_of({"a", "b", "d", "c"}));
}

TEST(FindingLists, AListWithFarMoreRoomThanFindingsGivesTheRoomBack) {
  Findings roomy = list_of({"a", "b"});
  roomy.reserve(10000);
  Findings full = list_of({"c"});
  full.reserve(40);
  FindingLists lists;
  lists.add(std::move(roomy));
  lists.add(std::move(full));
  // Two findings with room for 10000 must give room back, while one with room for 40 keeps its
  // capacity, so modest slack is left alone.
  EXPECT_LT(lists.parts()[0].capacity(), 10000u);
  EXPECT_EQ(lists.parts()[1].capacity(), 40u);
  EXPECT_EQ(focuses(lists), "a b c ");
}

}  // namespace
}  // namespace wren::validation
