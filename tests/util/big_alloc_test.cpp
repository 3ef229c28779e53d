#include "util/big_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace wren::util {
namespace {

// Small and kernel-sized arrays alike hold what is written, across growth.
TEST(BigVector, HoldsItsElementsOnEitherSideOfTheKernelSize) {
  for (std::size_t n : {std::size_t{10}, big_block_bytes / sizeof(std::uint32_t) - 1,
                        big_block_bytes / sizeof(std::uint32_t), 3 * big_block_bytes / sizeof(std::uint32_t) + 7}) {
    SCOPED_TRACE(n);
    BigVector<std::uint32_t> v(n);
    EXPECT_EQ(std::accumulate(v.begin(), v.end(), std::uint64_t{0}), 0u);
    std::iota(v.begin(), v.end(), 1u);
    v.push_back(0);  // grows into a new block
    v.shrink_to_fit();
    ASSERT_EQ(v.size(), n + 1);
    EXPECT_EQ(v.front(), 1u);
    EXPECT_EQ(v[n - 1], n);
    EXPECT_EQ(v.back(), 0u);
  }
}

// Pages past the used bytes read as zeros again; the used ones keep their data.
TEST(ReleaseSparePages, KeepsTheUsedBytes) {
  for (std::size_t used : {std::size_t{100}, (std::size_t{2} << 20) - 1, std::size_t{3} << 20}) {
    SCOPED_TRACE(used);
    const std::size_t bytes = std::size_t{6} << 20;
    auto* p = static_cast<unsigned char*>(allocate_big(bytes));
    for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(i % 251 + 1);
    release_spare_pages(p, used, bytes);
    bool kept = true;
    for (std::size_t i = 0; i < used; ++i) kept = kept && p[i] == static_cast<unsigned char>(i % 251 + 1);
    EXPECT_TRUE(kept);
    const std::size_t cut = mapped_bytes(used);
    bool zero = true;
    for (std::size_t i = cut; i < bytes; ++i) zero = zero && p[i] == 0;
    EXPECT_TRUE(zero);
    free_big(p, bytes);
  }
}

// A block made of the pages of several freed ones, or of a piece of one,
// holds what is written in it, and shares no page with a block in use.
TEST(AllocateHuge, ReusesFreedBlocks) {
  const std::size_t huge = huge_page_bytes;
  auto fill = [](unsigned char* p, std::size_t n, unsigned seed) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>((i + seed) % 253);
  };
  auto holds = [](const unsigned char* p, std::size_t n, unsigned seed) {
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) same = same && p[i] == static_cast<unsigned char>((i + seed) % 253);
    return same;
  };
  const KeepFreedBlocks keep;
  auto* kept = static_cast<unsigned char*>(allocate_huge(huge));
  fill(kept, huge, 7);
  std::vector<void*> freed;
  for (std::size_t n : {1, 2, 3}) freed.push_back(allocate_huge(n * huge));
  for (std::size_t i = 0; i < freed.size(); ++i) free_huge(freed[i], (i + 1) * huge);
  // Larger than any freed block: several lend their pages.
  auto* joined = static_cast<unsigned char*>(allocate_huge(5 * huge + 1));
  fill(joined, 5 * huge + 1, 1);
  // Smaller than what is left: a piece of one.
  auto* piece = static_cast<unsigned char*>(allocate_huge(huge / 2));
  fill(piece, huge / 2, 2);
  EXPECT_TRUE(holds(joined, 5 * huge + 1, 1));
  EXPECT_TRUE(holds(piece, huge / 2, 2));
  EXPECT_TRUE(holds(kept, huge, 7));
  free_huge(piece, huge / 2);
  free_huge(joined, 5 * huge + 1);
  free_huge(kept, huge);
}

// A block freed while blocks are kept is the next of its size; kept blocks
// go back when the last keeper ends, and none is kept outside one. (Only
// what a caller can see: the addresses handed out.)
TEST(KeepFreedBlocks, ReusesWhileKeptOnly) {
  const std::size_t bytes = 3 * huge_page_bytes;
  {
    const KeepFreedBlocks outer;
    void* first = allocate_huge(bytes);
    {
      const KeepFreedBlocks inner;  // nested: the outer one still keeps
    }
    free_huge(first, bytes);
    void* again = allocate_huge(bytes);
    EXPECT_EQ(again, first);
    free_huge(again, bytes);
  }
  // Nothing is kept now: a freed block is unmapped, and what comes next is
  // fresh memory that reads as zeros.
  auto* p = static_cast<unsigned char*>(allocate_huge(bytes));
  p[0] = 1;
  free_huge(p, bytes);
  auto* q = static_cast<unsigned char*>(allocate_huge(bytes));
  EXPECT_EQ(q[0], 0);
  free_huge(q, bytes);
}

// A keeper keeps no more than its bound; when a keeper of a larger bound
// nested in it ends, what the smaller bound does not hold goes back.
TEST(KeepFreedBlocks, KeepsNoMoreThanTheLargestBoundAlive) {
  const std::size_t bytes = 2 * huge_page_bytes;
  // Makes two blocks, marks them and frees them; gives how many were made of
  // kept pages (which hold an earlier mark: a fresh block reads zeros).
  const auto round = [bytes] {
    auto* a = static_cast<unsigned char*>(allocate_huge(bytes));
    auto* b = static_cast<unsigned char*>(allocate_huge(bytes));
    const int reused = (a[0] != 0 ? 1 : 0) + (b[0] != 0 ? 1 : 0);
    a[0] = 1;
    b[0] = 1;
    free_huge(a, bytes);
    free_huge(b, bytes);
    return reused;
  };
  const KeepFreedBlocks outer(bytes);
  {
    const KeepFreedBlocks inner;  // the default bound, far larger: both are kept
    (void)round();
  }
  EXPECT_EQ(round(), 1);  // the outer bound held one of them
  EXPECT_EQ(round(), 1);  // only the outer keeper now: the second freed is past its bound
}

// A block mapped before another was freed takes the freed one's pages where
// it holds none yet, and only while a keeper lives; a page it holds stays.
TEST(TakeKeptPages, FillsUntouchedHugePagesOfAnEarlierBlock) {
  const std::size_t bytes = 3 * huge_page_bytes;
  const auto round = [bytes](bool keep) {
    std::optional<KeepFreedBlocks> keeper;
    if (keep) keeper.emplace();
    auto* early = static_cast<unsigned char*>(allocate_huge(bytes));  // mapped, nothing written
    early[0] = 7;                                                      // the page there is held
    auto* freed = static_cast<unsigned char*>(allocate_huge(bytes));
    std::memset(freed, 0xAB, bytes);
    free_huge(freed, bytes);
    take_kept_pages(early, bytes);
    // The first whole huge page past the one written.
    const auto at = (reinterpret_cast<std::uintptr_t>(early) + huge_page_bytes) / huge_page_bytes * huge_page_bytes;
    const std::pair<int, int> seen{early[1], *reinterpret_cast<const unsigned char*>(at)};
    free_huge(early, bytes);
    return seen;
  };
  // Kept: the untouched huge page is a freed one's (its bytes show); the held one is as it was.
  EXPECT_EQ(round(true), std::make_pair(0, 0xAB));
  // No keeper: nothing was kept to take, and the page reads zeros.
  EXPECT_EQ(round(false), std::make_pair(0, 0));
}

}  // namespace
}  // namespace wren::util
