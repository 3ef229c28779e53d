#include "util/big_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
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

// Huge pages are asked for over the whole huge pages a block fills, and over
// its last, partial one only when the block fills 15/16 of it or more.
TEST(HugeAdvisedBytes, WholePagesAndANearlyFilledLastOne) {
  constexpr std::size_t huge = huge_page_bytes;
  constexpr std::size_t nearly = huge / 16 * 15;
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 0},
      {huge / 2, 0},
      {nearly - 1, 0},
      {nearly, huge},
      {huge, huge},
      {huge + huge / 2, huge},
      {huge + nearly, 2 * huge},
      {5 * huge + 1, 5 * huge},
  };
  for (const auto& [bytes, advised] : cases) EXPECT_EQ(huge_advised_bytes(bytes), advised) << bytes;
}

// A block whose last huge page is asked for or not, or that has no whole
// huge page, holds what is written anywhere in it, from zeros.
TEST(AllocateBig, HoldsItsBytesWhateverPartIsHuge) {
  for (std::size_t bytes : {big_block_bytes + 12345, (std::size_t{4} << 20) + 12345, (std::size_t{5} << 20) + 12345}) {
    SCOPED_TRACE(bytes);
    auto* p = static_cast<unsigned char*>(allocate_big(bytes));
    for (std::size_t i = 0; i < bytes; i += 4093) EXPECT_EQ(p[i], 0u);
    for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(i % 253 + 1);
    bool kept = true;
    for (std::size_t i = 0; i < bytes; ++i) kept = kept && p[i] == static_cast<unsigned char>(i % 253 + 1);
    EXPECT_TRUE(kept);
    free_big(p, bytes);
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

}  // namespace
}  // namespace wren::util
