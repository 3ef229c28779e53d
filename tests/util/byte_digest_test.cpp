#include "util/byte_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace wren::util {
namespace {

constexpr HashKey key_a{{0x0123456789abcdefull, 0x1111111111111111ull, 0x2222222222222222ull, 0x3333333333333333ull}};
constexpr HashKey key_b{{0x0123456789abcdeeull, 0x1111111111111111ull, 0x2222222222222222ull, 0x3333333333333333ull}};

std::string sample(std::size_t n) {
  std::string s(n, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (char& c : s) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    c = static_cast<char>(x >> 56);
  }
  return s;
}

std::uint64_t digest_in_runs(const HashKey& key, std::string_view bytes, std::size_t run) {
  ByteDigest d(key);
  for (std::size_t at = 0; at < bytes.size(); at += run) d.add(bytes.substr(at, run));
  return d.value();
}

// A file's windows end wherever its objects do; a later read goes in runs of
// its own: the digest must not see the cuts.
TEST(ByteDigest, TheSameBytesCutAnyWayGiveOneDigest) {
  const std::string bytes = sample(1000);
  const std::uint64_t whole = digest_in_runs(key_a, bytes, bytes.size());
  for (const std::size_t run : {1u, 3u, 15u, 16u, 63u, 64u, 65u, 127u, 999u}) {
    SCOPED_TRACE(run);
    EXPECT_EQ(digest_in_runs(key_a, bytes, run), whole);
  }
  // Runs of changing length, empty ones among them.
  ByteDigest d(key_a);
  std::size_t at = 0;
  for (std::size_t run = 0; at < bytes.size(); run = (run + 7) % 90) {
    d.add(std::string_view(bytes).substr(at, run));
    at += run;
  }
  EXPECT_EQ(d.value(), whole);
}

TEST(ByteDigest, EveryByteTheLengthAndTheKeyCount) {
  // Lengths around the 64-byte blocks and their 16-byte lanes.
  std::set<std::uint64_t> seen;
  for (const std::size_t n : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 128u, 200u}) {
    SCOPED_TRACE(n);
    const std::string bytes = sample(n);
    const std::uint64_t d = digest_in_runs(key_a, bytes, 5);
    EXPECT_TRUE(seen.insert(d).second);
    EXPECT_NE(digest_in_runs(key_a, bytes + '\0', 5), d);
    EXPECT_NE(digest_in_runs(key_b, bytes, 5), d);
    for (std::size_t i = 0; i < n; ++i) {
      std::string changed = bytes;
      changed[i] ^= 0x01;
      EXPECT_NE(digest_in_runs(key_a, changed, 5), d) << "byte " << i;
    }
  }
  // Blocks of two lanes swapped, and whole blocks in another order.
  const std::string two = std::string(16, 'a') + std::string(16, 'b') + std::string(32, 'c');
  const std::string lanes_swapped = std::string(16, 'b') + std::string(16, 'a') + std::string(32, 'c');
  EXPECT_NE(digest_in_runs(key_a, two, 64), digest_in_runs(key_a, lanes_swapped, 64));
  const std::string blocks = sample(64) + std::string(64, 'z');
  const std::string blocks_swapped = std::string(64, 'z') + sample(64);
  EXPECT_NE(digest_in_runs(key_a, blocks, 128), digest_in_runs(key_a, blocks_swapped, 128));
  // The process's key by default, for byte_digest alike.
  EXPECT_EQ(byte_digest(blocks), digest_in_runs(process_hash_key(), blocks, 7));
}

}  // namespace
}  // namespace wren::util
