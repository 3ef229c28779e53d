#include "util/big_alloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "page_residency.h"

namespace wren::util {
namespace {

using test::populates_on_request;
using test::resident_pages;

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

// Populated on the crew's threads, every whole page of a range that starts
// and ends inside pages is resident and reads as zeros: a range of several
// threads' parts leaves no gap where two parts meet.
TEST(PopulatePages, EveryWholePageOfTheRangeIsResident) {
  if (!populates_on_request()) GTEST_SKIP() << "the kernel faults in no range on request";
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t bytes = std::size_t{24} << 20;
  auto* block = static_cast<unsigned char*>(allocate_huge(bytes));
  unsigned char* p = block + 3 * page + 17;
  const std::size_t n = bytes - 7 * page;
  populate_pages(p, n);
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t from = (start + page - 1) / page * page;
  const std::uintptr_t to = (start + n) / page * page;
  EXPECT_EQ(resident_pages(from, to), (to - from) / page);
  bool zero = true;
  for (std::size_t i = 0; i < n; i += 4093) zero = zero && p[i] == 0;
  EXPECT_TRUE(zero);
  free_huge(block, bytes);
}

// Faulting in the huge pages of a range makes resident the small page at its
// start and the first small page of each later huge page it reaches into
// (with huge pages given, the whole huge pages), and writes nothing.
TEST(FaultInHugePages, EveryHugePageTheRangeReachesIsFaultedIn) {
  if (!populates_on_request()) GTEST_SKIP() << "the kernel faults in no range on request";
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t bytes = std::size_t{8} << 20;
  for (const std::size_t offset : {std::size_t{0}, std::size_t{5} * page + 3, huge_page_bytes - 1}) {
    for (const std::size_t n : {std::size_t{1}, std::size_t{256} << 10, std::size_t{5} << 20}) {
      SCOPED_TRACE(::testing::Message() << offset << " " << n);
      auto* block = static_cast<unsigned char*>(allocate_huge(bytes));
      unsigned char* p = block + offset;
      fault_in_huge_pages(p, n);
      const auto start = reinterpret_cast<std::uintptr_t>(p);
      for (std::uintptr_t at = start; at < start + n; at = (at / huge_page_bytes + 1) * huge_page_bytes) {
        EXPECT_EQ(resident_pages(at / page * page, at / page * page + page), 1u) << at - start;
      }
      bool zero = true;
      for (std::size_t i = 0; i < n; i += 4093) zero = zero && p[i] == 0;
      EXPECT_TRUE(zero);
      free_huge(block, bytes);
    }
  }
}

}  // namespace
}  // namespace wren::util
