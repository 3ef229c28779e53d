#pragma once
// Chunks of huge pages shared by the storage of several threads (see
// ModelStorage::draw_from).

#include <cstddef>
#include <vector>

#include "util/mutex.h"
#include "util/thread_annotations.h"

namespace wren::model {

// Huge-page chunks that the resources of several threads take slices of, so
// that they share the chunks' last huge page rather than each leaving one
// partly filled: a huge page is resident whole once touched, and a large file
// decoded in pieces (each with its resource) left most of a megabyte idle per
// piece so. Its chunks stay until the last resource drawing from it is gone
// (each holds it). Any number of threads.
class ChunkSource {
 public:
  ChunkSource() = default;
  ~ChunkSource();
  ChunkSource(const ChunkSource&) = delete;
  ChunkSource& operator=(const ChunkSource&) = delete;

  // A slice's size: small enough that the idle end of each resource's last
  // slice is little, large enough that slices are rarely taken.
  static constexpr std::size_t slice_bytes = std::size_t{256} << 10;
  // The least a chunk maps.
  static constexpr std::size_t chunk_bytes = std::size_t{4} << 20;
  // At least `bytes` of fresh memory (a multiple of slice_bytes), aligned
  // for any type; its size is written to `got`.
  void* take(std::size_t bytes, std::size_t& got);
  // Gives back the whole huge pages of the current chunk that no slice was
  // taken from (see ChunkResource::release_spare); taking goes on as before.
  void release_spare();

 private:
  struct Block {
    void* p;
    std::size_t mapped;
  };
  util::Mutex mutex_;
  std::vector<Block> blocks_ GUARDED_BY(mutex_);
  char* cursor_ GUARDED_BY(mutex_) = nullptr;
  std::size_t left_ GUARDED_BY(mutex_) = 0;
};

}  // namespace wren::model
