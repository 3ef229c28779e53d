#include "model/storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/chunk_source.h"

namespace wren::model {
namespace {

// Fills the resource until it runs on a kernel-mapped chunk, then gives the
// spare room back: what was allocated stays readable, the reserved figure
// drops, and allocation goes on.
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

// The first chunk is as large as what was expected, within bounds; a
// resource told nothing starts at the usual first size.
TEST(ChunkResource, FirstChunkFollowsWhatIsExpected) {
  struct Case {
    std::size_t expected;
    std::size_t first_chunk;
  };
  const Case cases[] = {
      {0, ChunkResource::first_chunk_bytes},
      {1500, 1500},
      {10, 256},
      {std::size_t{100} << 10, std::size_t{100} << 10},
      {std::size_t{100} << 20, std::size_t{4} << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ChunkResource r;
    r.expect(c.expected);
    std::memset(r.allocate(16, 8), 0, 16);
    EXPECT_EQ(r.reserved_bytes(), c.first_chunk);
  }
}

// A resource that takes the room of thousands of others, one at a time,
// keeps every room and hands each out.
TEST(ChunkResource, TakesTheRoomOfThousandsOfOthers) {
  std::vector<std::unique_ptr<ChunkResource>> others;
  const int together = 0;  // all live as long as this test
  ChunkResource own;
  own.keep_with(&together);
  std::memset(own.allocate(16, 8), 0, 16);
  constexpr int count = 5000;
  for (int i = 0; i < count; ++i) {
    auto r = std::make_unique<ChunkResource>();
    r->keep_with(&together);
    r->expect(1024);
    std::memset(r->allocate(256, 8), 0, 256);
    own.take_room(*r);
    others.push_back(std::move(r));
  }
  const std::size_t reserved = own.reserved_bytes();
  // Each room (768 bytes) takes one allocation of 512 without a new chunk.
  for (int i = 0; i < count; ++i) std::memset(own.allocate(512, 8), 1, 512);
  EXPECT_EQ(own.reserved_bytes(), reserved);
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

// What one resource left is filled by another's allocations before that one
// takes a chunk of its own: the rest of a chunk, and rooms passed on again.
// Nothing handed out overlaps, and the rooms stay within the chunks given.
TEST(ChunkResource, TakesAndLendsTheRoomOthersLeft) {
  std::vector<std::unique_ptr<ChunkResource>> pieces;
  std::vector<std::pair<char*, std::size_t>> held;  // start, bytes: all allocations
  const int together = 0;  // all live as long as this test
  for (int i = 0; i < 3; ++i) {
    auto r = std::make_unique<ChunkResource>();
    r->keep_with(&together);
    r->expect(std::size_t{3} << 20);  // one kernel chunk, most of it left
    auto* p = static_cast<char*>(r->allocate(std::size_t{1} << 20, 8));
    std::memset(p, 'a' + i, std::size_t{1} << 20);
    held.emplace_back(p, std::size_t{1} << 20);
    r->release_spare();  // keeps the rest of the huge page in use
    pieces.push_back(std::move(r));
  }
  ChunkResource joined;
  joined.keep_with(&together);
  for (auto& r : pieces) joined.take_room(*r);
  ChunkResource task;
  task.keep_with(&together);
  joined.lend_room(task, std::size_t{512} << 10);
  EXPECT_EQ(task.reserved_bytes(), 0u);
  for (ChunkResource* r : {&task, &joined}) {
    for (int k = 0; k < 8; ++k) {
      auto* p = static_cast<char*>(r->allocate(std::size_t{100} << 10, 16));
      std::memset(p, 'z', std::size_t{100} << 10);
      held.emplace_back(p, std::size_t{100} << 10);
    }
  }
  // Filled from the rooms: neither took a chunk of its own.
  EXPECT_EQ(task.reserved_bytes(), 0u);
  EXPECT_EQ(joined.reserved_bytes(), 0u);
  std::sort(held.begin(), held.end());
  for (std::size_t i = 1; i < held.size(); ++i) {
    ASSERT_LE(held[i - 1].first + held[i - 1].second, held[i].first) << i;
  }
  // The pieces' own bytes are untouched.
  for (int i = 0; i < 3; ++i) {
    bool same = true;
    for (const auto& [p, n] : held) {
      if (n == (std::size_t{1} << 20) && p[0] == 'a' + i) same = same && p[n - 1] == 'a' + i;
    }
    EXPECT_TRUE(same) << i;
  }
  // A resource whose room was taken starts a chunk when asked again.
  void* more = pieces.front()->allocate(64, 8);
  std::memset(more, 0, 64);
  EXPECT_GT(pieces.front()->reserved_bytes(), std::size_t{2} << 20);
}

// Rooms move only between resources that die together: between resources
// of different owners, or of none, the process stops before any room moves.
TEST(ChunkResourceDeathTest, RoomsMoveOnlyBetweenResourcesKeptTogether) {
  const int one = 0;
  const int other = 0;
  struct Case {
    const void* from;
    const void* to;
  };
  const Case cases[] = {{&one, &other}, {&one, nullptr}, {nullptr, &one}, {nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.to);
    ChunkResource from;
    from.keep_with(c.from);
    std::memset(from.allocate(16, 8), 0, 16);
    ChunkResource to;
    to.keep_with(c.to);
    EXPECT_DEATH(to.take_room(from), "take_room: the resources do not live together");
    EXPECT_DEATH(from.lend_room(to, 1024), "lend_room: the resources do not live together");
  }
}

// A storage's resources are kept together, and so are those it adopts, while
// another storage's are not: a room lent before the borrower is adopted (and
// would die with its own storage, not the lender's) stops the process.
TEST(ModelStorageDeathTest, LendsRoomOnlyToWhatItAdopted) {
  ModelStorage model;
  model.keep_text("a text in the model's chunk");
  ModelStorage task;
  EXPECT_NE(model.chunks().kept_with(), task.chunks().kept_with());
  EXPECT_DEATH(model.chunks().lend_room(task.chunks(), 1024), "lend_room: the resources do not live together");
  ChunkResource& borrower = task.chunks();
  model.adopt(task);
  EXPECT_EQ(borrower.kept_with(), model.chunks().kept_with());
  model.chunks().lend_room(borrower, 1024);
  // What a storage takes apart, or leaves when moved, is kept by its new holder.
  std::pmr::memory_resource* apart = model.apart(nullptr);
  ModelStorage taken = model.take_apart();
  EXPECT_TRUE(taken.holds(apart));
  EXPECT_EQ(static_cast<ChunkResource*>(apart)->kept_with(), taken.chunks().kept_with());
  EXPECT_NE(taken.chunks().kept_with(), model.chunks().kept_with());
  const void* before = model.chunks().kept_with();
  ModelStorage moved = std::move(model);
  EXPECT_EQ(moved.chunks().kept_with(), before);
  EXPECT_NE(model.chunks().kept_with(), before);  // NOLINT: a moved-from storage starts afresh
}

// What is kept apart goes along with adoption and leaves with take_apart,
// as a storage of its own that holds it; the texts stay with the storage
// that adopted them, and outlive the storage taken apart.
TEST(ModelStorage, ApartGoesAlongWithAdoptionAndLeavesAlone) {
  ModelStorage joined;
  const std::string_view before = joined.keep_text("joined's own");
  std::vector<std::pair<ModelStorage, std::pmr::memory_resource*>> pieces;
  for (const std::shared_ptr<ChunkSource>& source : {std::shared_ptr<ChunkSource>(), std::make_shared<ChunkSource>()}) {
    ModelStorage piece;
    piece.expect(std::size_t{1} << 20);
    std::pmr::memory_resource* apart = piece.apart(source);
    EXPECT_EQ(piece.apart(source), apart);  // one resource, made once
    EXPECT_NE(apart, piece.resource());
    EXPECT_TRUE(piece.holds(apart));
    pieces.emplace_back(std::move(piece), apart);
  }
  std::vector<std::string_view> texts;
  std::vector<char*> arrays;
  for (auto& [piece, apart] : pieces) {
    texts.push_back(piece.keep_text("text " + std::to_string(texts.size())));
    auto* a = static_cast<char*>(apart->allocate(1000, 8));
    std::memset(a, 'x', 1000);
    arrays.push_back(a);
    joined.adopt(piece);
    EXPECT_TRUE(joined.holds(apart));
  }
  ModelStorage taken = joined.take_apart();
  for (const auto& [piece, apart] : pieces) {
    EXPECT_TRUE(taken.holds(apart));
    EXPECT_FALSE(joined.holds(apart));
  }
  EXPECT_FALSE(taken.empty());
  EXPECT_TRUE(joined.take_apart().empty());  // nothing left apart
  for (char* a : arrays) EXPECT_EQ(a[999], 'x');
  taken = ModelStorage();
  EXPECT_EQ(before, "joined's own");
  EXPECT_EQ(texts[0], "text 0");
  EXPECT_EQ(texts[1], "text 1");
  EXPECT_EQ(joined.keep_text("more"), "more");
}

// Texts and ids survive moves of their storage and its adoption by another;
// a moved-from storage, and one whose resources were adopted, keeps texts in
// fresh room of its own.
TEST(ModelStorage, TextsOutliveMovesAndAdoption) {
  ModelStorage a;
  const std::string_view text = a.keep_text("a text");
  const std::string_view id = a.keep_id("_an id");
  EXPECT_TRUE(a.keep_text("").empty());
  EXPECT_TRUE(a.keep_id("").empty());
  ModelStorage b = std::move(a);
  EXPECT_EQ(a.bytes(), 0u);                          // NOLINT: a moved-from storage holds nothing
  EXPECT_EQ(a.keep_id("_after move"), "_after move");  // NOLINT: and is reusable
  ModelStorage adopter;
  std::pmr::memory_resource* own = adopter.resource();
  adopter.adopt(b);
  EXPECT_EQ(b.bytes(), 0u);
  // The adopter keeps allocating from its own resource.
  EXPECT_EQ(adopter.resource(), own);
  EXPECT_EQ(b.keep_text("after adoption"), "after adoption");
  b = ModelStorage();
  EXPECT_EQ(text, "a text");
  EXPECT_EQ(id, "_an id");
  adopter.adopt(adopter);  // nothing to do
  EXPECT_EQ(text, "a text");
}

// The room an adopted storage left is filled before any new chunk is taken.
TEST(ModelStorage, AdoptionFillsTheRoomTheOtherLeft) {
  ModelStorage piece;
  piece.keep_text("one text in a chunk of its own");
  const std::size_t piece_bytes = piece.bytes();
  ASSERT_GT(piece_bytes, 0u);
  ModelStorage joined;
  joined.adopt(piece);
  EXPECT_EQ(joined.bytes(), piece_bytes);
  joined.keep_text("a later text");
  EXPECT_EQ(joined.bytes(), piece_bytes);
}

// A small document's ids share its one chunk; a large one's get a chunk of
// their own, apart from the values.
TEST(ModelStorage, IdsShareTheChunkOfASmallDocumentOnly) {
  ModelStorage small;
  small.expect(1000);
  small.keep_text("value");
  const std::size_t one_chunk = small.bytes();
  small.keep_id("_id");
  EXPECT_EQ(small.bytes(), one_chunk);

  ModelStorage large;
  large.expect(std::size_t{8} << 20);
  large.keep_text("value");
  const std::size_t values = large.bytes();
  large.keep_id("_id");
  EXPECT_EQ(large.bytes(), values + ChunkResource::first_chunk_bytes);
}

// Objects whose memory is in a kernel-mapped chunk of their storage: each
// list's entries are read as they are destroyed, so destroying them after
// the storage would read memory that is gone.
using Lists = std::vector<std::pmr::vector<std::unique_ptr<int>>>;

ObjectsIn<Lists> lists_in_storage(int first) {
  ObjectsIn<Lists> held;
  held.storage.expect(std::size_t{4} << 20);
  std::pmr::vector<std::unique_ptr<int>>& list = held.objects.emplace_back(held.storage.resource());
  for (int i = 0; i < 1000; ++i) list.push_back(std::make_unique<int>(first + i));
  return held;
}

TEST(ObjectsIn, ObjectsGoBeforeTheirStorage) {
  ObjectsIn<Lists> target = lists_in_storage(0);
  target = lists_in_storage(1000);  // the old objects go before the old storage
  ASSERT_EQ(target.objects.size(), 1u);
  EXPECT_EQ(*target.objects[0].back(), 1999);
  ObjectsIn<Lists> moved(std::move(target));
  EXPECT_EQ(*moved.objects[0].front(), 1000);
  ObjectsIn<Lists>& same = moved;
  moved = std::move(same);  // assigned to itself: all stays
  EXPECT_EQ(*moved.objects[0].front(), 1000);
  { const ObjectsIn<Lists> gone = lists_in_storage(0); }  // destroyed in the same order
}

}  // namespace
}  // namespace wren::model
