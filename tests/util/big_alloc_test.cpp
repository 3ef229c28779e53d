#include "util/big_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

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

// The spare end is cut at a huge page's end when at most half of that page is
// idle, else at the next small page; never below what is used.
TEST(SpareCut, KeepsALittleIdleHugePageWholeAndNeverCutsUsedBytes) {
  constexpr std::size_t huge = std::size_t{2} << 20;
  constexpr std::size_t small = 4096;
  struct Case {
    std::size_t used;
    std::size_t cut;
  };
  const Case cases[] = {
      {0, 0},
      {huge, huge},
      {huge - 1, huge},
      {huge / 2, huge},                          // half idle: kept whole
      {huge / 2 - small, huge / 2 - small},      // more than half idle: small page edge
      {huge / 2 - small + 1, huge / 2},          // rounds up to a small page, never down
      {1, small},
      {3 * huge + 10, 3 * huge + small},
      {3 * huge + huge * 3 / 4, 4 * huge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used);
    const std::size_t cut = spare_cut(c.used);
    EXPECT_GE(cut, c.used);
    EXPECT_EQ(cut, c.cut);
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
    const std::size_t cut = spare_cut(used);
    bool zero = true;
    for (std::size_t i = cut; i < bytes; ++i) zero = zero && p[i] == 0;
    EXPECT_TRUE(zero);
    free_big(p, bytes);
  }
}

}  // namespace
}  // namespace wren::util
