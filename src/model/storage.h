#pragma once
// Memory for decoded models. A model touches tens of megabytes of fresh memory
// while it is built, and on some machines (virtual ones above all) a page
// fault per 4 KiB page costs more than the decoding itself. So the bulk of a
// model lives in large blocks that ask the kernel for transparent huge pages:
// object and slot arrays through BigAllocator, texts and property arrays
// through one ChunkResource per model.

#include <cstddef>
#include <memory_resource>
#include <new>
#include <vector>

#include "util/big_alloc.h"

namespace wren::model {

// Large arrays come from util's huge-page blocks; the names are the model's
// own so that its code reads the same.
using util::allocate_big;
using util::big_block_bytes;
using util::BigAllocator;
using util::free_big;
using util::release_spare_pages;

// Bump allocation in large chunks, all released together when the resource
// dies; deallocate does nothing. One thread at a time.
class ChunkResource : public std::pmr::memory_resource {
 public:
  ChunkResource() = default;
  ~ChunkResource() override;
  ChunkResource(const ChunkResource&) = delete;
  ChunkResource& operator=(const ChunkResource&) = delete;

  // Bytes taken from the kernel or the heap so far.
  std::size_t reserved_bytes() const { return reserved_; }
  // About that many bytes will be allocated: the first chunk is made that
  // large (up to the largest chunk size) rather than small and doubling, so
  // that a model known to be large starts in huge pages.
  void expect(std::size_t bytes) { expected_ = bytes; }
  // Gives the pages of the current chunk that nothing was allocated in back to
  // the kernel (huge pages can make them resident though never written), and
  // the next allocation starts a new chunk. For a model that is done growing:
  // a model made of many pieces would otherwise hold every piece's spare tail.
  void release_spare();

 private:
  struct Block {
    void* p;
    std::size_t bytes;
    std::size_t mapped = 0;  // pages still mapped, when release_spare cut the block short; 0: all
  };
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::vector<Block> blocks_;
  std::size_t current_ = 0;  // the block cursor_ points into
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
  std::size_t reserved_ = 0;
  std::size_t expected_ = 0;
};

}  // namespace wren::model
