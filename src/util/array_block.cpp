#include "util/array_block.h"

#include <new>

#include "util/big_alloc.h"

namespace wren::util {

namespace {

void release(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes >= array_block_huge_bytes) {
    free_huge(p, bytes);
  } else {
    ::operator delete(p);
  }
}

}  // namespace

ArrayBlock::ArrayBlock(const Plan& plan) : bytes_(plan.bytes()) {
  if (bytes_ == 0) return;
  // Huge pages only where the block fills them: the tables' blocks are a few
  // hundred KB to a few MB, and a huge page over a short tail would hold up
  // to 2 MiB that nothing uses.
  p_ = bytes_ >= array_block_huge_bytes ? allocate_mapped(bytes_) : ::operator new(bytes_);
}

ArrayBlock::~ArrayBlock() { release(p_, bytes_); }

ArrayBlock& ArrayBlock::operator=(ArrayBlock&& other) noexcept {
  if (this != &other) {
    release(p_, bytes_);
    p_ = std::exchange(other.p_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

}  // namespace wren::util
