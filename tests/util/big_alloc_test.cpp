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

}  // namespace
}  // namespace wren::util
