#include "util/big_alloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "util/thread_crew.h"

namespace wren::util {

namespace {

// `huge` bytes from the start are advised as huge pages (a multiple of them).
void* map_fresh(std::size_t mapped, std::size_t huge) {
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Only advice: without huge pages the block still works, page by page.
  if (huge != 0) (void)::madvise(p, std::min(huge, mapped), MADV_HUGEPAGE);
  return p;
}

}  // namespace

void* allocate_huge(std::size_t bytes) { return map_fresh(mapped_bytes(bytes), mapped_bytes(bytes)); }

void* allocate_mapped(std::size_t bytes) { return map_fresh(mapped_bytes(bytes), huge_advised_bytes(bytes)); }

void free_huge(void* p, std::size_t bytes) noexcept {
  if (p != nullptr) (void)::munmap(p, mapped_bytes(bytes));
}

void* allocate_big(std::size_t bytes) {
  if (bytes < big_block_bytes) return ::operator new(bytes);
  return allocate_mapped(bytes);
}

void free_big(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < big_block_bytes) {
    ::operator delete(p);
    return;
  }
  free_huge(p, bytes);
}

void fault_in_huge_pages(void* p, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  if (bytes == 0) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t end = start + bytes;
  // The small page at the range's start, then the first of each later huge page.
  for (std::uintptr_t at = start; at < end; at = (at / huge_page_bytes + 1) * huge_page_bytes) {
    // Only advice: where it fails, the page faults in when written.
    (void)::madvise(reinterpret_cast<void*>(at / page * page), page, MADV_POPULATE_WRITE);
  }
#else
  (void)p;
  (void)bytes;
#endif
}

void populate_pages(void* p, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t from = (start + page - 1) / page * page;
  const std::uintptr_t to = (start + bytes) / page * page;
  if (to <= from) return;
  // Parts of whole huge pages, a few per thread: below that a thread's start
  // costs more than the faults it takes over.
  constexpr std::size_t part_bytes = std::size_t{8} << 20;
  const std::size_t parts = (to - from + part_bytes - 1) / part_bytes;
  // The parts meet at huge page boundaries: two threads that first touch one
  // huge page at once each have a whole page allocated and zeroed for it.
  const auto bound = [&](std::size_t i) -> std::uintptr_t {
    if (i == 0) return from;
    if (i == parts) return to;
    return std::min<std::uintptr_t>(to, (from + i * part_bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes);
  };
  try {
    run_on_crew(parts, parts, [&](std::size_t i) {
      const std::uintptr_t a = bound(i);
      const std::uintptr_t b = bound(i + 1);
      if (b <= a) return;
      // Only advice: where it fails, the pages fault in when written.
      (void)::madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);
    });
  } catch (...) {
    // No thread and no memory for one: the pages fault in when written.
  }
#else
  (void)p;
  (void)bytes;
#endif
}

void release_spare_pages(void* p, std::size_t used, std::size_t bytes) noexcept {
  if (p == nullptr || bytes < big_block_bytes) return;
  const std::size_t from = mapped_bytes(used);
  const std::size_t mapped = mapped_bytes(bytes);
  if (from >= mapped) return;
  (void)::madvise(static_cast<char*>(p) + from, mapped - from, MADV_DONTNEED);
}

}  // namespace wren::util
