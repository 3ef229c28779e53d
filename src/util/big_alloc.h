#pragma once
// Large arrays straight from the kernel, advised to use transparent huge
// pages. Filling a fresh array of many MB costs a page fault per 4 KiB page,
// and on some machines (virtual ones above all) those faults cost more than
// the work done in the array; a huge page takes one fault per 2 MiB.

#include <cstddef>
#include <vector>

namespace wren::util {

// Blocks of at least big_block_bytes come from the kernel; smaller ones from
// operator new.
inline constexpr std::size_t big_block_bytes = std::size_t{1} << 20;
// Kernel blocks are mapped in whole huge pages of this size.
inline constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;
// The bytes a kernel block of `bytes` maps.
constexpr std::size_t mapped_bytes(std::size_t bytes) {
  return (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
}
// Huge pages are asked for where the block's bytes fill them: the whole huge
// pages inside `bytes`, and the last, partial one only when nearly all of it
// (15/16) lies inside. A huge page is resident whole once touched: a tail
// of under 2 MiB would otherwise hold what it never uses, up to 1 MiB a list
// for lists grown by doubling (a cold validate with the common checks held
// some 9 MiB so on RealGrid, in its findings above all); the small pages of
// the tail cost a fault each instead, some 7 % more CPU for that call.
void* allocate_big(std::size_t bytes);
void free_big(void* p, std::size_t bytes) noexcept;
// The bytes of a block of `bytes` that allocate_big advises as huge pages.
constexpr std::size_t huge_advised_bytes(std::size_t bytes) {
  const std::size_t whole = bytes / huge_page_bytes * huge_page_bytes;
  return bytes - whole >= huge_page_bytes / 16 * 15 ? whole + huge_page_bytes : whole;
}

// A block from the kernel whatever its size, mapped in whole huge pages
// (mapped_bytes), for a block filled at once; free with free_huge.
void* allocate_huge(std::size_t bytes);
// The same, but advised as huge pages only as allocate_big advises them
// (huge_advised_bytes): for a block that is filled whole but may be far
// smaller than a huge page or end just past one. Free with free_huge.
void* allocate_mapped(std::size_t bytes);
void free_huge(void* p, std::size_t bytes) noexcept;

// Gives back the huge pages of a block from allocate_big that lie wholly past
// its first `used` bytes; they read as zeros when touched again. For the
// spare capacity of an array that is done growing: huge pages make it
// resident though nothing was written there. The huge page holding the last
// used byte stays whole: the kernel would keep all of it allocated until it
// split the page, which it does only under memory pressure. Blocks from the
// heap are left alone.
void release_spare_pages(void* p, std::size_t used, std::size_t bytes) noexcept;

// Makes the pages of [p, p + bytes) resident ahead of their first write, on
// several threads of the crew budget: the faults and the zeroing of
// a large fresh range otherwise fall on the one thread that fills it in
// order. Only whole pages inside the range are touched; where the system
// cannot do it, nothing happens and the pages fault in as they are written.
void populate_pages(void* p, std::size_t bytes) noexcept;
// Faults in, on the calling thread, the huge pages that [p, p + bytes)
// overlaps, by writing one small page in each (where a huge page is not given,
// only that small page becomes resident): for a range handed out under a lock
// to one of several threads that write near one another. Two threads that
// first touch one huge page at once each have the kernel allocate and zero a
// whole page for it, and one of the two is thrown away: the pieces of a large
// file, writing their texts and arrays into slices of one chunk, so lost a
// fifth of the huge pages a cold decode of RealGrid faulted in.
void fault_in_huge_pages(void* p, std::size_t bytes) noexcept;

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

template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

}  // namespace wren::util
