#include "model/storage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace wren::model {

namespace {

// Chunks start small, so that a small file's model holds little, and double
// up to the largest size.
constexpr std::size_t first_chunk_bytes = std::size_t{64} << 10;
constexpr std::size_t chunk_bytes = std::size_t{4} << 20;

}  // namespace

ChunkResource::~ChunkResource() {
  for (const Block& b : blocks_) {
    if (b.mapped != 0) {
      ::munmap(b.p, b.mapped);
    } else {
      free_big(b.p, b.bytes);
    }
  }
}

void ChunkResource::release_spare() {
  if (cursor_ == nullptr || current_ >= blocks_.size()) return;
  Block& b = blocks_[current_];
  // Heap blocks are small and go back whole with the resource.
  if (b.bytes < big_block_bytes || b.mapped != 0) return;
  const std::size_t mapped = util::mapped_bytes(b.bytes);
  // Where util cuts: not inside a huge page of which little is idle.
  const std::size_t used = util::spare_cut(static_cast<std::size_t>(cursor_ - static_cast<char*>(b.p)));
  if (used == 0 || used >= mapped) return;
  if (::munmap(static_cast<char*>(b.p) + used, mapped - used) != 0) return;
  b.mapped = used;
  reserved_ -= std::min(reserved_, b.bytes - std::min(b.bytes, used));
  cursor_ = nullptr;
  left_ = 0;
}

void* ChunkResource::do_allocate(std::size_t bytes, std::size_t alignment) {
  const auto misalign = reinterpret_cast<std::uintptr_t>(cursor_) & (alignment - 1);
  const std::size_t pad = misalign == 0 ? 0 : alignment - misalign;
  if (cursor_ == nullptr || bytes + pad > left_) {
    // Room for the block's entry first: a block the list could not take would be lost.
    blocks_.reserve(blocks_.size() + 1);
    if (bytes > chunk_bytes / 4) {
      // A large request gets a block of its own, so the current chunk is not wasted.
      void* p = allocate_big(bytes);
      blocks_.push_back(Block{p, bytes, 0});
      reserved_ += bytes;
      return p;
    }
    std::size_t size = blocks_.empty() ? std::max(first_chunk_bytes, std::min(chunk_bytes, expected_))
                                       : std::min(chunk_bytes, blocks_.back().bytes * 2);
    while (size < bytes + alignment) size *= 2;
    // A kernel block is mapped in whole huge pages, any of which may become
    // resident at the first touch: use all of it rather than leave its end idle.
    if (size >= big_block_bytes) size = util::mapped_bytes(size);
    void* p = allocate_big(size);
    blocks_.push_back(Block{p, size, 0});
    reserved_ += size;
    current_ = blocks_.size() - 1;
    cursor_ = static_cast<char*>(p);
    left_ = size;
    return do_allocate(bytes, alignment);
  }
  void* out = cursor_ + pad;
  cursor_ += pad + bytes;
  left_ -= pad + bytes;
  return out;
}

}  // namespace wren::model
