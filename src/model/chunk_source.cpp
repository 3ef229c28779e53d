#include "model/chunk_source.h"

#include <sys/mman.h>

#include <algorithm>

#include "util/big_alloc.h"

namespace wren::model {

ChunkSource::~ChunkSource() {
  const util::MutexLock guard(mutex_);
  for (const Block& b : blocks_) ::munmap(b.p, b.mapped);
}

void* ChunkSource::take(std::size_t bytes, std::size_t& got) {
  got = (bytes + slice_bytes - 1) / slice_bytes * slice_bytes;
  const util::MutexLock guard(mutex_);
  if (got > left_) {
    blocks_.reserve(blocks_.size() + 1);
    const std::size_t mapped = util::mapped_bytes(std::max(got, chunk_bytes));
    void* p = util::allocate_huge(mapped);
    blocks_.push_back(Block{p, mapped});
    // The old chunk's rest is left: less than a slice, or a slice a request
    // larger than it could not use.
    cursor_ = static_cast<char*>(p);
    left_ = mapped;
  }
  char* const out = cursor_;
  cursor_ += got;
  left_ -= got;
  // Its huge pages faulted in before another thread can take the next slice,
  // which mostly lies in the same huge page: first touched by two threads at
  // once, a huge page is allocated and zeroed twice, and one of the two
  // thrown away.
  util::fault_in_huge_pages(out, got);
  return out;
}

void ChunkSource::release_spare() {
  const util::MutexLock guard(mutex_);
  if (blocks_.empty() || left_ == 0) return;
  Block& b = blocks_.back();
  char* const base = static_cast<char*>(b.p);
  const std::size_t used = util::mapped_bytes(static_cast<std::size_t>(cursor_ - base));
  if (used == 0 || used >= b.mapped) return;
  if (::munmap(base + used, b.mapped - used) != 0) return;
  b.mapped = used;
  left_ = static_cast<std::size_t>(base + used - cursor_);
}

}  // namespace wren::model
