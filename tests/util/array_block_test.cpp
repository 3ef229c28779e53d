/*
 * Plans three arrays of different alignment in one block, fills them through the handles the block
 * gives out, then moves the block and reads the values back through those same handles. The plan
 * must be complete before the block is built from it, and each handle needs the offset and count
 * that were planned.
 */
#include "util/array_block.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace wren::util {
namespace {

struct Pair {
  std::uint8_t tag;
  std::string_view text;
};

// Arrays of different alignments, on either side of the huge-page size, hold
// what was written, each where the plan put it; moving the block keeps them.
TEST(ArrayBlock, ArraysHoldTheirRecordsWhereThePlanPutThem) {
  for (std::size_t n : {std::size_t{0}, std::size_t{3}, array_block_huge_bytes / sizeof(Pair) + 5}) {
    SCOPED_TRACE(n);
    ArrayBlock::Plan plan;
    const std::size_t bytes_at = plan.add<std::uint8_t>(n + 1);
    const std::size_t pairs_at = plan.add<Pair>(n);
    const std::size_t words_at = plan.add<std::uint32_t>(2);
    EXPECT_EQ(bytes_at, 0u);
    EXPECT_EQ(pairs_at % alignof(Pair), 0u);
    EXPECT_GE(pairs_at, n + 1);
    // With n = 3 and a 24-byte, 8-aligned Pair, the tags take bytes 0 to 3, the pairs start at 8,
    // the words at 80, and the plan ends at 88.
    EXPECT_EQ(words_at, pairs_at + n * sizeof(Pair));
    EXPECT_EQ(plan.bytes(), words_at + 2 * sizeof(std::uint32_t));

    ArrayBlock block(plan);
    EXPECT_EQ(block.bytes(), plan.bytes());
    auto bytes = block.array<std::uint8_t>(bytes_at, n + 1);
    auto pairs = block.array<Pair>(pairs_at, n);
    auto words = block.array<std::uint32_t>(words_at, 2);
    for (std::size_t i = 0; i <= n; ++i) bytes.push(static_cast<std::uint8_t>(i));
    for (std::size_t i = 0; i < n; ++i) pairs.emplace(static_cast<std::uint8_t>(i), i % 2 ? "odd" : "even");
    words.push(7);
    words.push(8);
    ASSERT_EQ(pairs.done().size(), n);
    // The handles were taken before the move, so they stay good only if the storage keeps its
    // address.
    const ArrayBlock kept = std::move(block);
    EXPECT_EQ(block.bytes(), 0u);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(pairs.done()[i].tag, static_cast<std::uint8_t>(i));
      EXPECT_EQ(pairs.done()[i].text, i % 2 ? "odd" : "even");
    }
    EXPECT_EQ(bytes.done().back(), static_cast<std::uint8_t>(n));
    EXPECT_EQ(words.done()[0], 7u);
    EXPECT_EQ(words.done()[1], 8u);
  }
}

}  // namespace
}  // namespace wren::util
