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

namespace wren::model {

// Blocks of at least big_block_bytes come straight from the kernel, advised
// to use huge pages; smaller ones from operator new.
inline constexpr std::size_t big_block_bytes = std::size_t{1} << 20;
void* allocate_big(std::size_t bytes);
void free_big(void* p, std::size_t bytes) noexcept;

// Gives back the pages of a block from allocate_big that lie wholly past its
// first `used` bytes; they read as zeros when touched again. For the spare
// capacity of an array that is done growing: huge pages make it resident
// though nothing was written there. Blocks from the heap are left alone.
void release_spare_pages(void* p, std::size_t used, std::size_t bytes) noexcept;

template <class T>
struct BigAllocator {
  using value_type = T;
  BigAllocator() = default;
  template <class U>
  BigAllocator(const BigAllocator<U>&) noexcept {}  // NOLINT: converting, as allocators are
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_big(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { free_big(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const BigAllocator<U>&) const noexcept {
    return true;
  }
};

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
};

}  // namespace wren::model
