#include "util/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "../model/colliding_texts.h"

namespace wren::util {
namespace {

constexpr HashKey key_a{{0x0123456789abcdefull, 0x1111111111111111ull, 0x2222222222222222ull, 0x3333333333333333ull}};
constexpr HashKey key_b{{0x0123456789abcdeeull, 0x1111111111111111ull, 0x2222222222222222ull, 0x3333333333333333ull}};

TEST(KeyedHash, EveryByteAndTheLengthCount) {
  // Lengths 0 to 40 take each path of the function: the 1-3, 4-7 and 8-16 byte
  // tails, and the 16-byte blocks before them.
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  std::set<std::uint64_t> seen;
  for (std::size_t n = 0; n <= text.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string_view prefix(text.data(), n);
    const std::uint64_t h = keyed_hash(key_a, prefix);
    EXPECT_TRUE(seen.insert(h).second);
    // The same bytes padded with zeros are another text.
    EXPECT_NE(keyed_hash(key_a, std::string(prefix) + '\0'), h);
    for (std::size_t i = 0; i < n; ++i) {
      std::string changed(prefix);
      changed[i] ^= 0x20;
      EXPECT_NE(keyed_hash(key_a, changed), h) << "byte " << i;
    }
    EXPECT_EQ(keyed_hash(key_a, std::string(prefix)), h);
  }
}

TEST(KeyedHash, FollowsTheKeyAndTheSeed) {
  for (const std::string_view text : {"", "a", "_3c1e4f1a-2b55-4a8e-9d2b-0f6e8a1c7d42", "ACLineSegment.r"}) {
    SCOPED_TRACE(text);
    EXPECT_NE(keyed_hash(key_a, text), keyed_hash(key_b, text));
    EXPECT_NE(keyed_hash(key_a, text, 1), keyed_hash(key_a, text, 2));
  }
  // Seeds are no change of bytes: a compound key xoring its fields' hashes
  // (each with a seed of its own) has no pairs that cancel for every key.
  // Xored into the start plainly, seed 1 would act as the lowest bit of the
  // ninth byte, so that these pairs cancelled.
  struct Pair {
    std::string_view first;
    std::string_view second;
  };
  const Pair pairs[] = {{"0123456789abcdef", "0123456799abcdef"},
                        {"0123456789abcdefghij", "0123456799abcdefghij"},
                        {"same", "same"}};
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.first);
    for (const HashKey& key : {key_a, key_b}) {
      EXPECT_NE(keyed_hash(key, p.first) ^ keyed_hash(key, p.second, 1), 0u);
      EXPECT_NE(keyed_hash(key, p.first), keyed_hash(key, p.second, 1));
    }
  }
  // The process's key is drawn once and used by text_hash.
  EXPECT_EQ(&process_hash_key(), &process_hash_key());
  EXPECT_EQ(text_hash("x", 7), keyed_hash(process_hash_key(), "x", 7));
  const HashKey& key = process_hash_key();
  EXPECT_FALSE(std::all_of(std::begin(key.words), std::end(key.words), [](std::uint64_t w) { return w == 0; }));
}

TEST(KeyedHash, TextsMadeToShareAFixedHashSpreadOut) {
  // Texts that all share one value of a fixed hash take nearly as many table
  // slots under the keyed hash as any texts would (of 500 texts in 2^16 slots,
  // two or so share one by chance).
  using testing::CollidingHash;
  struct Case {
    CollidingHash fixed;
    std::uint64_t (*fixed_hash)(std::string_view);
  };
  const Case cases[] = {
      {CollidingHash::Id, testing::fixed_id_hash},
      {CollidingHash::Literal, testing::fixed_literal_hash},
      {CollidingHash::Library, [](std::string_view s) { return std::uint64_t{std::hash<std::string_view>{}(s)}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fixed));
    const std::vector<std::string> texts = testing::colliding_texts(500, c.fixed);
    std::set<std::uint64_t> fixed;
    std::set<std::uint64_t> slots;
    for (const std::string& t : texts) {
      fixed.insert(c.fixed_hash(t));
      slots.insert(text_hash(t) & 0xFFFF);
    }
    EXPECT_EQ(fixed.size(), 1u);
    EXPECT_GE(slots.size(), 490u);
  }
}

TEST(TextMap, FindsByAnyText) {
  StringMap<int> owned;
  owned.emplace("alpha", 1);
  EXPECT_EQ(owned.find(std::string_view("alpha"))->second, 1);
  EXPECT_EQ(owned.find(std::string_view("beta")), owned.end());
  TextSet views{"a", "b"};
  EXPECT_TRUE(views.contains(std::string("a")));
  EXPECT_FALSE(views.contains("c"));
}

}  // namespace
}  // namespace wren::util
