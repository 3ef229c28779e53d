#include "model/chunk_source.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "model/storage.h"
#include "util/big_alloc.h"
#include "../util/page_residency.h"

namespace wren::model {
namespace {

// Resources drawing from one source, each on its own thread, share its
// chunks: what they hand out never overlaps and keeps its bytes, none takes a
// chunk of its own for requests a slice fits, a request too large for a slice
// still gets its own block, and the source's chunks stay while any of the
// resources does (it is dropped here before they are).
TEST(ChunkSource, ResourcesOnSeveralThreadsShareItsChunks) {
  auto source = std::make_shared<ChunkSource>();
  constexpr int resources = 6;
  // Sizes across slice boundaries: a small text, an array, one request near
  // the largest a slice takes.
  const std::size_t sizes[] = {37, 4000, 200 << 10, 1, 65536};
  std::vector<std::unique_ptr<ChunkResource>> all;
  for (int i = 0; i < resources; ++i) {
    all.push_back(std::make_unique<ChunkResource>());
    all.back()->draw_from(source);
  }
  source.reset();
  std::vector<std::vector<std::pair<char*, std::size_t>>> held(resources);
  std::vector<std::thread> threads;
  for (int i = 0; i < resources; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t n : sizes) {
          auto* p = static_cast<char*>(all[i]->allocate(n, 8));
          std::memset(p, 'a' + i, n);
          held[i].emplace_back(p, n);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<std::pair<char*, std::size_t>> every;
  for (int i = 0; i < resources; ++i) {
    // Slices only: a chunk of its own would start at 64 KiB.
    EXPECT_GT(all[i]->reserved_bytes(), 0u) << i;
    EXPECT_EQ(all[i]->reserved_bytes() % ChunkSource::slice_bytes, 0u) << i;
    for (const auto& [p, n] : held[i]) {
      ASSERT_EQ(p[0], 'a' + i);
      ASSERT_EQ(p[n - 1], 'a' + i);
      every.emplace_back(p, n);
    }
  }
  std::sort(every.begin(), every.end());
  for (std::size_t i = 1; i < every.size(); ++i) ASSERT_LE(every[i - 1].first + every[i - 1].second, every[i].first) << i;

  const std::size_t sliced = all[0]->reserved_bytes();
  auto* big = static_cast<char*>(all[0]->allocate(std::size_t{3} << 20, 8));
  std::memset(big, 'b', std::size_t{3} << 20);
  EXPECT_EQ(all[0]->reserved_bytes(), sliced + (std::size_t{3} << 20));
  // Giving back the spare room keeps every byte handed out, and allocation goes on.
  for (auto& r : all) r->release_spare();
  for (auto& r : all) std::memset(r->allocate(1000, 8), 'c', 1000);
  all.erase(all.begin(), all.begin() + resources / 2);
  for (int i = resources / 2; i < resources; ++i) {
    for (const auto& [p, n] : held[i]) ASSERT_EQ(p[n - 1], 'a' + i);
  }
}

// A slice's huge pages are faulted in once it is taken, before anything is
// written to it (where huge pages are not given, the small page at its start
// and at each huge page it reaches into): the threads writing into
// neighbouring slices never first-touch one huge page at once.
TEST(ChunkSource, SlicesAreFaultedInWhenTaken) {
  if (!test::populates_on_request()) GTEST_SKIP() << "the kernel faults in no range on request";
  ChunkSource source;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::uintptr_t huge = util::huge_page_bytes;
  for (const std::size_t want : {std::size_t{100}, ChunkSource::slice_bytes + 1, std::size_t{3} << 20}) {
    SCOPED_TRACE(want);
    std::size_t got = 0;
    const auto* p = static_cast<const char*>(source.take(want, got));
    ASSERT_GE(got, want);
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    for (std::uintptr_t at = start; at < start + got; at = (at / huge + 1) * huge) {
      EXPECT_EQ(test::resident_pages(at / page * page, at / page * page + page), 1u) << at - start;
    }
  }
}

// A storage's texts and arrays draw from the source, its ids do not; both
// stay valid when another storage adopts it.
TEST(ChunkSource, StorageTextsDrawFromItAndSurviveAdoption) {
  auto source = std::make_shared<ChunkSource>();
  ModelStorage piece;
  piece.draw_from(source);
  source.reset();
  const std::string_view text = piece.keep_text("a value");
  const std::string_view id = piece.keep_id("_id");
  void* array = piece.resource()->allocate(4096, 8);
  std::memset(array, 7, 4096);
  // A slice for the texts and the array, and the ids' first heap chunk.
  EXPECT_EQ(piece.bytes(), ChunkSource::slice_bytes + ChunkResource::first_chunk_bytes);
  ModelStorage joined;
  joined.adopt(piece);
  EXPECT_EQ(text, "a value");
  EXPECT_EQ(id, "_id");
  EXPECT_EQ(static_cast<const char*>(array)[4095], 7);
}

// Small documents packed one after another fill the source's slices end to
// end: each goes on where the one before stopped, its ids among its texts,
// and takes a slice only when the room runs out. A packed storage giving
// back its spare room leaves the source's chunk whole, so that later slices
// come from it rather than from fresh chunks. What was packed outlives the
// source's handle and adoption.
TEST(ChunkSource, SmallDocumentsPackEndToEnd) {
  auto source = std::make_shared<ChunkSource>();
  std::vector<ModelStorage> docs;
  std::vector<std::pair<std::string_view, std::string>> kept;  // a view, and what it must read
  constexpr std::size_t count = 2500;  // some 2.5 MB, past the first huge page
  constexpr std::size_t value_bytes = 1000;
  PackRoom room;
  for (std::size_t d = 0; d < count; ++d) {
    ModelStorage& doc = docs.emplace_back();
    doc.expect(value_bytes + 100);
    doc.pack_into(source, room);
    const std::string id = "_" + std::to_string(d);
    const std::string value(value_bytes, static_cast<char>('a' + d % 26));
    kept.emplace_back(doc.keep_id(id), id);
    kept.emplace_back(doc.keep_text(value), value);
    if (doc.bytes() == 0) {
      EXPECT_EQ(kept[2 * d].first.data(), room.p) << d;
      EXPECT_EQ(kept[2 * d + 1].first.data(), room.p + id.size()) << d;
    }
    room = doc.unpack();
    doc.release_spare();
  }
  source.reset();
  std::size_t counted = 0;
  for (const ModelStorage& doc : docs) counted += doc.bytes();
  const std::size_t filled = count * (value_bytes + 5);
  EXPECT_GE(counted, filled);
  EXPECT_LE(counted, filled + 2 * ChunkSource::slice_bytes);
  // All in one stretch of one chunk.
  const char* low = kept.front().first.data();
  const char* high = low;
  for (const auto& [view, text] : kept) {
    low = std::min(low, view.data());
    high = std::max(high, view.data() + view.size());
  }
  EXPECT_LE(static_cast<std::size_t>(high - low), counted);
  ModelStorage joined;
  for (ModelStorage& doc : docs) joined.adopt(doc);
  docs.clear();
  for (const auto& [view, text] : kept) ASSERT_EQ(view, text);
}

}  // namespace
}  // namespace wren::model
