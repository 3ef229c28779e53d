#include "util/big_alloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace wren::util {

namespace {

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

void* allocate_huge(std::size_t bytes) {
  const std::size_t mapped = mapped_bytes(bytes);
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Only advice: without huge pages the block still works, page by page.
  (void)::madvise(p, mapped, MADV_HUGEPAGE);
  return p;
}

void free_huge(void* p, std::size_t bytes) noexcept {
  if (p != nullptr) ::munmap(p, mapped_bytes(bytes));
}

void* allocate_big(std::size_t bytes) {
  if (bytes < big_block_bytes) return ::operator new(bytes);
  return allocate_huge(bytes);
}

void free_big(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < big_block_bytes) {
    ::operator delete(p);
    return;
  }
  free_huge(p, bytes);
}

std::size_t spare_cut(std::size_t used) noexcept {
  const std::size_t huge_end = mapped_bytes(used);
  if (huge_end - used <= huge_page_bytes / 2) return huge_end;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return round_up(used, page);
}

void release_spare_pages(void* p, std::size_t used, std::size_t bytes) noexcept {
  if (p == nullptr || bytes < big_block_bytes) return;
  const std::size_t from = spare_cut(used);
  const std::size_t mapped = mapped_bytes(bytes);
  if (from >= mapped) return;
  (void)::madvise(static_cast<char*>(p) + from, mapped - from, MADV_DONTNEED);
}

}  // namespace wren::util
