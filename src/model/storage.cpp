#include "model/storage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace wren::model {

namespace {

// Chunks start small (see ChunkResource::first_chunk_bytes) and double up to
// the largest size.
constexpr std::size_t chunk_bytes = std::size_t{4} << 20;
// No chunk is smaller, however little is expected.
constexpr std::size_t least_chunk_bytes = 256;
// Less room than this is not worth a place in the list.
constexpr std::size_t least_room_bytes = 256;

std::size_t padding(const char* p, std::size_t alignment) {
  const auto misalign = reinterpret_cast<std::uintptr_t>(p) & (alignment - 1);
  return misalign == 0 ? 0 : alignment - misalign;
}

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
  const std::size_t used = util::mapped_bytes(static_cast<std::size_t>(cursor_ - static_cast<char*>(b.p)));
  if (used == 0 || used >= mapped) return;
  if (::munmap(static_cast<char*>(b.p) + used, mapped - used) != 0) return;
  b.mapped = used;
  reserved_ -= std::min(reserved_, b.bytes - std::min(b.bytes, used));
  left_ = static_cast<std::size_t>(static_cast<char*>(b.p) + used - cursor_);
}

void ChunkResource::take_room(ChunkResource& other) {
  if (&other == this) return;
  // Grown by doubling: a model adopting thousands of files' storage takes a
  // room from each, one at a time.
  const std::size_t need = rooms_.size() + other.rooms_.size() + 1;
  if (need > rooms_.capacity()) rooms_.reserve(std::max(need, 2 * rooms_.capacity()));
  if (other.cursor_ != nullptr && other.left_ >= least_room_bytes) rooms_.push_back(Room{other.cursor_, other.left_});
  rooms_.insert(rooms_.end(), other.rooms_.begin(), other.rooms_.end());
  other.rooms_.clear();
  other.cursor_ = nullptr;
  other.left_ = 0;
}

void ChunkResource::lend_room(ChunkResource& to, std::size_t bytes) {
  if (&to == this) return;
  std::size_t lent = 0;
  to.rooms_.reserve(to.rooms_.size() + rooms_.size());
  while (lent < bytes && !rooms_.empty()) {
    to.rooms_.push_back(rooms_.back());
    lent += rooms_.back().bytes;
    rooms_.pop_back();
  }
}

bool ChunkResource::enter_room(std::size_t bytes, std::size_t alignment) {
  for (auto it = rooms_.rbegin(); it != rooms_.rend(); ++it) {
    if (bytes + padding(it->p, alignment) > it->bytes) continue;
    const Room room = *it;
    rooms_.erase(std::next(it).base());
    // What is left where the cursor was stays for a later, smaller request
    // (the erase made room in the list for it).
    if (cursor_ != nullptr && left_ >= least_room_bytes) rooms_.push_back(Room{cursor_, left_});
    cursor_ = room.p;
    left_ = room.bytes;
    current_ = in_room;
    return true;
  }
  return false;
}

void* ChunkResource::do_allocate(std::size_t bytes, std::size_t alignment) {
  const std::size_t pad = padding(cursor_, alignment);
  if (cursor_ == nullptr || bytes + pad > left_) {
    if (enter_room(bytes, alignment)) return do_allocate(bytes, alignment);
    // Room for the block's entry first: a block the list could not take would be lost.
    blocks_.reserve(blocks_.size() + 1);
    if (bytes > chunk_bytes / 4) {
      // A large request gets a block of its own, so the current chunk is not wasted.
      void* p = allocate_big(bytes);
      blocks_.push_back(Block{p, bytes, 0});
      reserved_ += bytes;
      return p;
    }
    std::size_t size = !blocks_.empty() ? std::min(chunk_bytes, blocks_.back().bytes * 2)
                       : expected_ != 0  ? std::clamp(expected_, least_chunk_bytes, chunk_bytes)
                                         : first_chunk_bytes;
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
  char* const out = cursor_ + pad;
  cursor_ += pad + bytes;
  left_ -= pad + bytes;
  return out;
}

}  // namespace wren::model
