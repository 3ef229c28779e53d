#include "model/storage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "model/chunk_source.h"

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

// A room moved between resources that may die apart would be handed out
// after its chunk is freed: a fault in the caller, stopped where it is made.
void require_kept_together(const void* a, const void* b, const char* what) {
  if (a != nullptr && a == b) [[likely]] return;
  std::fprintf(stderr, "ChunkResource::%s: the resources do not live together (kept with %p and %p)\n", what, a, b);
  std::abort();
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

void ChunkResource::pack_into(std::shared_ptr<ChunkSource> source, PackRoom room) {
  assert(cursor_ == nullptr && blocks_.empty() && rooms_.empty() && "packed before anything is allocated");
  source_ = std::move(source);
  packed_ = true;
  cursor_ = room.p;
  left_ = room.p != nullptr ? room.bytes : 0;
  current_ = in_room;
}

PackRoom ChunkResource::unpack() {
  const PackRoom left{cursor_, cursor_ != nullptr ? left_ : 0};
  cursor_ = nullptr;
  left_ = 0;
  current_ = in_room;
  return left;
}

void ChunkResource::release_spare() {
  if (source_ != nullptr && !packed_) source_->release_spare();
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
  require_kept_together(owner_, other.owner_, "take_room");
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
  require_kept_together(owner_, to.owner_, "lend_room");
  // Room in `to`'s list for the rooms lent and no more: a merge lends to
  // each of its tasks, whose lists stay with the model, and room for all of
  // a set's thousands of rooms in each held some 300 KB a task.
  std::size_t count = 0;
  for (std::size_t lent = 0; lent < bytes && count < rooms_.size(); ++count) {
    lent += rooms_[rooms_.size() - 1 - count].bytes;
  }
  to.rooms_.reserve(to.rooms_.size() + count);
  for (; count > 0; --count) {
    to.rooms_.push_back(rooms_.back());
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
    if (source_ != nullptr && bytes + alignment <= chunk_bytes / 4) {
      // The rest of the slice before stays for a later, smaller request; the
      // cursor leaves it first, so that a take that throws loses nothing and
      // hands nothing out twice.
      if (cursor_ != nullptr && left_ >= least_room_bytes) rooms_.push_back(Room{cursor_, left_});
      cursor_ = nullptr;
      left_ = 0;
      current_ = in_room;
      std::size_t got = 0;
      cursor_ = static_cast<char*>(source_->take(bytes + alignment, got));
      left_ = got;
      reserved_ += got;
      return do_allocate(bytes, alignment);
    }
    // Room for the block's entry first: a block the list could not take would be lost.
    blocks_.reserve(blocks_.size() + 1);
    if (bytes > chunk_bytes / 4) {
      // A large request gets a block of its own, so the current chunk is not wasted.
      void* p = allocate_big(bytes);
      blocks_.push_back(Block{p, bytes, 0});
      reserved_ += bytes;
      return p;
    }
    const std::size_t first = expected_ != 0 ? std::clamp(expected_, least_chunk_bytes, chunk_bytes) : first_chunk_bytes;
    std::size_t size = !blocks_.empty() && !steady_ ? std::min(chunk_bytes, blocks_.back().bytes * 2) : first;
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

// --- ModelStorage ----------------------------------------------------------------

ModelStorage::ModelStorage() { resources_.push_back(kept(std::make_unique<ChunkResource>())); }
ModelStorage::~ModelStorage() = default;
ModelStorage::ModelStorage(ModelStorage&& other) noexcept
    : resources_(std::move(other.resources_)),
      ids_(std::exchange(other.ids_, nullptr)),
      apart_(std::move(other.apart_)),
      expected_(other.expected_),
      owner_(std::move(other.owner_)) {
  other.resources_.clear();
  other.apart_.clear();
}
ModelStorage& ModelStorage::operator=(ModelStorage&& other) noexcept {
  if (this != &other) {
    resources_ = std::move(other.resources_);
    other.resources_.clear();
    ids_ = std::exchange(other.ids_, nullptr);
    apart_ = std::move(other.apart_);
    other.apart_.clear();
    expected_ = other.expected_;
    owner_ = std::move(other.owner_);
  }
  return *this;
}

const void* ModelStorage::owner() {
  if (owner_ == nullptr) owner_ = std::make_unique<Owner>();
  return owner_.get();
}

std::unique_ptr<ChunkResource> ModelStorage::kept(std::unique_ptr<ChunkResource> resource) {
  resource->keep_with(owner());
  return resource;
}

std::pmr::memory_resource* ModelStorage::apart(const std::shared_ptr<ChunkSource>& source) {
  if (apart_.empty()) {
    apart_.push_back(kept(std::make_unique<ChunkResource>()));
    // Arrays are about half of what a document's storage holds.
    if (expected_ != 0) apart_.back()->expect(expected_ / 2);
    if (source != nullptr) apart_.back()->draw_from(source);
  }
  return apart_.back().get();
}

bool ModelStorage::holds(const std::pmr::memory_resource* resource) const {
  for (const auto& r : resources_) {
    if (r.get() == resource) return true;
  }
  for (const auto& r : apart_) {
    if (r.get() == resource) return true;
  }
  return false;
}

ModelStorage ModelStorage::take_apart() {
  ModelStorage out;
  out.resources_.clear();
  if (apart_.empty()) return out;
  out.resources_ = std::move(apart_);
  apart_.clear();
  for (auto& r : out.resources_) r->keep_with(out.owner());
  return out;
}

void ModelStorage::add_own() { resources_.push_back(kept(std::make_unique<ChunkResource>())); }

ChunkResource& ModelStorage::id_storage() {
  if (ids_ == nullptr) {
    resources_.insert(resources_.begin(), kept(std::make_unique<ChunkResource>()));
    ids_ = resources_.front().get();
  }
  return *ids_;
}

void ModelStorage::pack_into(std::shared_ptr<ChunkSource> source, PackRoom room) {
  ChunkResource& own_resource = own();
  if (ids_ == nullptr) ids_ = &own_resource;
  own_resource.pack_into(std::move(source), room);
}

void ModelStorage::expect(std::size_t bytes) {
  expected_ = bytes;
  own().expect(bytes);
  // A small document's ids share its one chunk: a set of thousands of small
  // files keeps a chunk per file, and a second would be mostly room. Ids are
  // a fraction of a larger document's bytes; a large one's start in a chunk
  // of the usual first size all the same (each piece of a large file has its
  // own, and would fill little of a larger one).
  if (ids_ == nullptr && bytes < small_document_bytes) {
    ids_ = resources_.back().get();
    return;
  }
  ChunkResource& ids = id_storage();
  ids.expect(std::min(bytes / 4, ChunkResource::first_chunk_bytes));
  // Ids are a few percent of a piece's bytes (RealGrid's 4 MiB pieces hold
  // about 270 KB): doubling chunks held some 1.6 times that.
  ids.grow_steadily();
}

void ModelStorage::adopt(ModelStorage& other) {
  if (&other == this) return;
  // The adopted resources go before the last so that this storage keeps
  // allocating from its own; only that one moves, so that a model adopting
  // thousands of others in turn (a set of many files) takes linear time.
  ChunkResource& own_resource = own();
  const std::size_t adopted = other.resources_.size();
  resources_.insert(resources_.end() - 1, std::make_move_iterator(other.resources_.begin()),
                    std::make_move_iterator(other.resources_.end()));
  other.resources_.clear();
  other.ids_ = nullptr;
  // The adopted resources die with this storage's from now on.
  const void* const keeper = owner();
  for (auto& r : other.apart_) r->keep_with(keeper);
  // The resources apart go along, apart: this storage's own stays the last.
  if (!other.apart_.empty()) {
    apart_.insert(apart_.begin(), std::make_move_iterator(other.apart_.begin()),
                  std::make_move_iterator(other.apart_.end()));
    other.apart_.clear();
  }
  // What the adopted chunks have left is filled by this storage's later
  // texts; only now, as it keeps them.
  const auto first = resources_.end() - 1 - static_cast<std::ptrdiff_t>(adopted);
  for (auto it = first; it != resources_.end() - 1; ++it) {
    (*it)->keep_with(keeper);
    own_resource.take_room(**it);
  }
}

void ModelStorage::release_spare() {
  for (auto& r : resources_) r->release_spare();
  for (auto& r : apart_) r->release_spare();
}

std::size_t ModelStorage::bytes() const {
  std::size_t n = 0;
  for (const auto& r : resources_) n += r->reserved_bytes();
  for (const auto& r : apart_) n += r->reserved_bytes();
  return n;
}

}  // namespace wren::model
