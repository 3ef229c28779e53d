#include "model/storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace wren::model {
namespace {

// Fills the resource until it runs on a kernel-mapped chunk, then gives the
// spare room back: what was allocated stays readable, the reserved figure
// drops, and allocation goes on in a new chunk.
TEST(ChunkResource, ReleaseSpareKeepsAllocationsAndFreesRoom) {
  ChunkResource r;
  std::vector<char*> kept;
  constexpr std::size_t piece = 1000;
  while (r.reserved_bytes() < (std::size_t{4} << 20)) {
    auto* p = static_cast<char*>(r.allocate(piece, 1));
    std::memset(p, static_cast<int>(kept.size() & 0x7F), piece);
    kept.push_back(p);
  }
  const std::size_t before = r.reserved_bytes();
  r.release_spare();
  EXPECT_LT(r.reserved_bytes(), before);
  r.release_spare();  // a second call finds nothing left to give
  auto* after = static_cast<char*>(r.allocate(piece, 1));
  std::memset(after, 1, piece);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(kept[i][0], static_cast<char>(i & 0x7F)) << i;
    ASSERT_EQ(kept[i][piece - 1], static_cast<char>(i & 0x7F)) << i;
  }
}

TEST(ChunkResource, ReleaseSpareOnEmptyOrHeapChunksDoesNothing) {
  ChunkResource empty;
  empty.release_spare();
  EXPECT_EQ(empty.reserved_bytes(), 0u);
  ChunkResource small;
  void* p = small.allocate(64, 8);
  const std::size_t before = small.reserved_bytes();
  small.release_spare();
  EXPECT_EQ(small.reserved_bytes(), before);
  std::memset(small.allocate(64, 8), 0, 64);
  std::memset(p, 0, 64);
}

}  // namespace
}  // namespace wren::model
