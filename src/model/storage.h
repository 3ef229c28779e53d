#pragma once
// Memory for decoded models. A model touches tens of megabytes of fresh memory
// while it is built, and on some machines (virtual ones above all) a page
// fault per 4 KiB page costs more than the decoding itself. So the bulk of a
// model lives in large blocks that ask the kernel for transparent huge pages:
// object and slot arrays through BigAllocator, texts and property arrays
// through one ChunkResource per model.

#include <cstddef>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "util/big_alloc.h"

namespace wren::model {

class ChunkSource;  // model/chunk_source.h

// Large arrays come from util's huge-page blocks; the names are the model's
// own so that its code reads the same.
using util::allocate_big;
using util::big_block_bytes;
using util::BigAllocator;
using util::free_big;
using util::release_spare_pages;

// The rest of a slice of a ChunkSource's chunk, where the next of a run of
// documents decoded one after another packs its texts and arrays (see
// ModelStorage::pack_into).
struct PackRoom {
  char* p = nullptr;
  std::size_t bytes = 0;
};

// Bump allocation in large chunks, all released together when the resource
// dies; deallocate does nothing. One thread at a time.
class ChunkResource : public std::pmr::memory_resource {
 public:
  ChunkResource() = default;
  ~ChunkResource() override;
  ChunkResource(const ChunkResource&) = delete;
  ChunkResource& operator=(const ChunkResource&) = delete;

  // Bytes taken from the kernel, the heap or a source so far.
  std::size_t reserved_bytes() const { return reserved_; }
  // The first chunk of a resource told nothing of what it will hold.
  static constexpr std::size_t first_chunk_bytes = std::size_t{64} << 10;
  // About that many bytes will be allocated: the first chunk is made that
  // large (up to the largest chunk size), so that a model known to be large
  // starts in huge pages rather than small and doubling, and one known to be
  // small (a set of thousands of small files keeps one per file) holds
  // little more than it needs.
  void expect(std::size_t bytes) { expected_ = bytes; }
  // Every chunk the size of the first, rather than each twice the last: for
  // a stream that grows by small steps to a size nobody knows (a piece's
  // ids), where doubling left up to half of the last chunk idle.
  void grow_steadily() { steady_ = true; }
  // Gives the whole huge pages of the current chunk that nothing was
  // allocated in back to the kernel; allocation goes on in what is left of the
  // last huge page used, then in a new chunk. For a model that is done
  // growing: a model made of many pieces would otherwise hold every piece's
  // spare tail. (A cut inside a huge page would give nothing back: the kernel
  // keeps the whole page until it splits it, only under memory pressure.)
  void release_spare();
  // Takes the room `other` has left (the rest of its current chunk, and the
  // room it took from others) to allocate from before any new chunk: each
  // piece of a model leaves its last huge page partly filled, and the
  // model's later texts and arrays fill those instead of fresh memory. The
  // room stays in `other`'s chunks, so both must die together: both must be
  // kept by one owner (see keep_with), else the process stops with a message
  // (a room outliving its chunk would be memory handed out after it is
  // freed). `other` starts a new chunk when next asked.
  void take_room(ChunkResource& other);
  // Hands `to` rooms taken from others, about `bytes` of them, for the same
  // use; the same lifetime rule holds, and is checked the same way.
  void lend_room(ChunkResource& to, std::size_t bytes);
  // Room for `bytes` bytes of text (no alignment): where the cursor stands
  // when they fit, as allocate would give them, without the call through the
  // memory_resource interface; else through it. Every value a decoder keeps
  // is a text.
  char* take_text_room(std::size_t bytes) {
    if (cursor_ != nullptr && bytes <= left_) {
      char* const out = cursor_;
      cursor_ += bytes;
      left_ -= bytes;
      return out;
    }
    return static_cast<char*>(allocate(bytes, 1));
  }
  // Who keeps this resource, and so when it dies: resources kept by one
  // owner die together (a ModelStorage keeps its own, and retags those it
  // adopts or hands on). Rooms move only between resources of one owner.
  void keep_with(const void* owner) { owner_ = owner; }
  const void* kept_with() const { return owner_; }
  // Takes later chunks as slices of the source's (see ChunkSource) rather
  // than chunks of its own; requests too large for a slice still get a block
  // of their own. The source stays while this resource does.
  void draw_from(std::shared_ptr<ChunkSource> source) { source_ = std::move(source); }
  // Allocates in `room` (a stretch of the source's chunks) first, then in
  // slices of the source as draw_from does; before anything is allocated.
  // release_spare then leaves the source alone: a run of documents packed
  // one after another would cut its chunk at each.
  void pack_into(std::shared_ptr<ChunkSource> source, PackRoom room);
  // The room left where it allocated last, which it allocates in no more (a
  // later request takes a slice of its own): for the next document.
  PackRoom unpack();

 private:
  struct Block {
    void* p;
    std::size_t bytes;
    std::size_t mapped = 0;  // pages still mapped, when release_spare cut the block short; 0: all
  };
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  // A stretch of another resource's chunk that this one allocates in.
  struct Room {
    char* p;
    std::size_t bytes;
  };
  // Moves the cursor to a room that fits the request, if one does.
  bool enter_room(std::size_t bytes, std::size_t alignment);

  std::vector<Block> blocks_;
  std::vector<Room> rooms_;
  std::size_t current_ = 0;  // the block cursor_ points into; in_room: a room
  static constexpr std::size_t in_room = static_cast<std::size_t>(-1);
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
  std::size_t reserved_ = 0;
  std::size_t expected_ = 0;
  bool steady_ = false;
  bool packed_ = false;  // see pack_into
  const void* owner_ = nullptr;  // see keep_with; none: lends and takes no room
  std::shared_ptr<ChunkSource> source_;
};

// Where a model's texts (ids apart from the rest) and property arrays live:
// its own chunk resource, and those it took over from other models. Whatever
// views them must go first (see ObjectsIn). One thread at a time.
class ModelStorage {
 public:
  ModelStorage();
  ~ModelStorage();
  // A moved-from storage holds nothing and makes fresh room when next asked.
  ModelStorage(ModelStorage&& other) noexcept;
  ModelStorage& operator=(ModelStorage&& other) noexcept;
  ModelStorage(const ModelStorage&) = delete;
  ModelStorage& operator=(const ModelStorage&) = delete;

  // Where texts and property arrays are allocated: the last resource.
  std::pmr::memory_resource* resource() { return &own(); }
  // The same resource, as the chunks it is: for one that lends its room to
  // another of this storage's resources, or tunes how it grows.
  ChunkResource& chunks() { return own(); }
  // A copy of the text that lives as long as this storage (and any that
  // later adopts it).
  std::string_view keep_text(std::string_view text) {
    if (text.empty()) return {};
    char* p = own().take_text_room(text.size());
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
  }
  // The same for an object's id, kept apart from the other texts: ids are
  // read together (a merge compares those of every repeated id), and packed
  // they touch far fewer pages than spread among the values.
  std::string_view keep_id(std::string_view id) {
    if (id.empty()) return {};
    char* p = (ids_ != nullptr ? *ids_ : id_storage()).take_text_room(id.size());
    std::memcpy(p, id.data(), id.size());
    return {p, id.size()};
  }
  // About that many bytes will be stored, ids among them (see
  // ChunkResource::expect).
  void expect(std::size_t bytes);
  // Takes over the other's resources, so that views into them stay valid
  // here; the other is left empty.
  void adopt(ModelStorage& other);
  // Texts and arrays take slices of the source's chunks from now on (see
  // ChunkResource::draw_from); ids keep chunks of their own.
  void draw_from(std::shared_ptr<ChunkSource> source) { own().draw_from(std::move(source)); }
  // A document smaller than this keeps its ids in the chunk of its texts
  // (see expect), and may pack them (see pack_into).
  static constexpr std::size_t small_document_bytes = ChunkResource::first_chunk_bytes;
  // The texts, ids and arrays of a small document go into the room the
  // document decoded before it left, then into slices of `source` (see
  // ChunkResource::pack_into), before anything is stored: in a chunk of its
  // own, sized by the document's bytes, each of thousands of small files
  // left about half of it idle, where packed they fill the source's chunks
  // end to end. The source's chunks stay while this storage (or one that
  // adopts it) does.
  void pack_into(std::shared_ptr<ChunkSource> source, PackRoom room);
  // The room left for the next document (see ChunkResource::unpack).
  PackRoom unpack() { return own().unpack(); }
  // Where to allocate what a merge will mostly drop (the property arrays of
  // a file decoded to be merged, most of whose objects fold into objects
  // described before): resources apart from the rest, drawing from `source`
  // when one is given, that go along when this storage is adopted and leave
  // it with take_apart.
  std::pmr::memory_resource* apart(const std::shared_ptr<ChunkSource>& source);
  // The resources of apart() (and those adopted with others' storage), as a
  // storage of their own; this one keeps the rest. Whatever was allocated
  // there must go first.
  ModelStorage take_apart();
  // Whether the resource is one of this storage's.
  bool holds(const std::pmr::memory_resource* resource) const;
  // Holds no resource (as take_apart gives when nothing was kept apart).
  bool empty() const { return resources_.empty() && apart_.empty(); }
  // Gives each resource's never-used room back (ChunkResource::release_spare).
  void release_spare();
  // Bytes the resources hold.
  std::size_t bytes() const;

 private:
  ChunkResource& own() {
    // A moved-from storage gets a fresh resource rather than none.
    if (resources_.empty()) add_own();
    return *resources_.back();
  }
  void add_own();
  ChunkResource& id_storage();
  // A resource kept by this storage (see ChunkResource::keep_with).
  std::unique_ptr<ChunkResource> kept(std::unique_ptr<ChunkResource> resource);
  const void* owner();

  std::vector<std::unique_ptr<ChunkResource>> resources_;
  ChunkResource* ids_ = nullptr;  // one of resources_, for keep_id; made when first needed
  std::vector<std::unique_ptr<ChunkResource>> apart_;  // see apart(); the last is allocated from
  std::size_t expected_ = 0;  // as last told (see expect)
  // What this storage's resources are kept with: a token of its own that
  // moves with the resources, so that a move retags none of them (a model
  // of thousands of files holds thousands); made when first needed.
  struct Owner {};
  std::unique_ptr<Owner> owner_;
};

// Objects and the storage their texts and property arrays live in, held
// together so that the objects always go first: destroyed first (declared
// after the storage), and replaced first (assigned before it), so that no
// object is ever left viewing storage that is gone. A file's pieces and parts
// derive from it and add what lives elsewhere; PieceJoin and ModelIndex hold
// one.
template <class Objects>
struct ObjectsIn {
  ModelStorage storage;
  Objects objects;

  ObjectsIn() = default;
  ObjectsIn(ObjectsIn&&) noexcept = default;
  ObjectsIn& operator=(ObjectsIn&& other) noexcept {
    if (this != &other) {
      objects = std::move(other.objects);
      storage = std::move(other.storage);
    }
    return *this;
  }
  ObjectsIn(const ObjectsIn&) = delete;
  ObjectsIn& operator=(const ObjectsIn&) = delete;
  ~ObjectsIn() = default;
};

}  // namespace wren::model
