#include "util/big_alloc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "util/mutex.h"
#include "util/thread_crew.h"

namespace wren::util {

namespace {

// Freed kernel blocks, kept for the next while a KeepFreedBlocks lives: a
// block given back to the kernel and mapped again is fresh memory, zeroed by
// the kernel a huge page at a time, and a load frees and maps many (decode
// windows, pieces' object arrays, arrays grown by doubling), so a cold load
// touched far more fresh memory than it ever held. Every range here is whole
// huge pages, aligned as mmap gives them.
struct Spare {
  char* p;
  std::size_t bytes;
};

struct Spares {
  Mutex mutex;
  std::vector<Spare> list GUARDED_BY(mutex);
  std::size_t bytes GUARDED_BY(mutex) = 0;  // their sum
  // The bound of each KeepFreedBlocks alive; the largest holds.
  std::vector<std::size_t> keepers GUARDED_BY(mutex);
  std::size_t limit() const REQUIRES(mutex) {
    return keepers.empty() ? 0 : *std::max_element(keepers.begin(), keepers.end());
  }
};

// Never destroyed: blocks may be freed while the process ends.
Spares& spare_blocks() {
  static auto* spares = new Spares;
  return *spares;
}

void* map_fresh(std::size_t mapped) {
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Only advice: without huge pages the block still works, page by page.
  (void)::madvise(p, mapped, MADV_HUGEPAGE);
  return p;
}

// Moves the pages of [from, from + bytes) to `to`, which is mapped: page
// tables move, the memory stays. A range made of several mappings cannot
// move at once, so it goes a huge page at a time; a piece that will not
// move is given back, and `to` gets a fresh page there (a failed move may
// have unmapped it already).
void move_pages(char* from, char* to, std::size_t bytes) noexcept {
  constexpr int flags = MREMAP_MAYMOVE | MREMAP_FIXED;
  if (::mremap(from, bytes, bytes, flags, to) != MAP_FAILED) return;
  for (std::size_t at = 0; at < bytes; at += huge_page_bytes) {
    if (::mremap(from + at, huge_page_bytes, huge_page_bytes, flags, to + at) != MAP_FAILED) continue;
    (void)::munmap(from + at, huge_page_bytes);
    void* fresh =
        ::mmap(to + at, huge_page_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    // Replacing a mapping in place only fails without memory for it, where
    // nothing is left to do.
    if (fresh != MAP_FAILED) (void)::madvise(fresh, huge_page_bytes, MADV_HUGEPAGE);
  }
}

// Takes spares, the largest first, up to `bytes` in all; the last one taken
// gives only what is missing and its end stays spare.
std::vector<Spare> take_spares(Spares& spare, std::size_t bytes) REQUIRES(spare.mutex) {
  std::vector<Spare>& spares = spare.list;
  std::vector<Spare> taken;
  if (spares.empty()) return taken;
  std::sort(spares.begin(), spares.end(), [](const Spare& a, const Spare& b) { return a.bytes > b.bytes; });
  std::size_t got = 0;
  std::size_t n = 0;
  while (n < spares.size() && got < bytes) got += spares[n++].bytes;
  taken.assign(spares.begin(), spares.begin() + static_cast<std::ptrdiff_t>(n));
  spares.erase(spares.begin(), spares.begin() + static_cast<std::ptrdiff_t>(n));
  spare.bytes -= got;
  if (got > bytes) {
    Spare& last = taken.back();
    const std::size_t use = last.bytes - (got - bytes);
    spares.push_back(Spare{last.p + use, last.bytes - use});  // room left by the erase
    spare.bytes += last.bytes - use;
    last.bytes = use;
  }
  return taken;
}

}  // namespace

void* allocate_huge(std::size_t bytes) {
  const std::size_t mapped = mapped_bytes(bytes);
  std::vector<Spare> taken;  // spares whose pages make up the block
  Spares& spare = spare_blocks();
  {
    const MutexLock lock(spare.mutex);
    std::vector<Spare>& spares = spare.list;
    // The smallest spare that holds the block, its end kept for the next.
    auto fit = spares.end();
    for (auto it = spares.begin(); it != spares.end(); ++it) {
      if (it->bytes >= mapped && (fit == spares.end() || it->bytes < fit->bytes)) fit = it;
    }
    if (fit != spares.end()) {
      char* p = fit->p;
      spare.bytes -= mapped;
      if (fit->bytes == mapped) {
        spares.erase(fit);
      } else {
        fit->p += mapped;
        fit->bytes -= mapped;
      }
      return p;
    }
    // None holds it alone: the largest ones, all of them if need be, lend
    // their pages, and only the rest is fresh.
    taken = take_spares(spare, mapped);
  }
  char* p = nullptr;
  try {
    p = static_cast<char*>(map_fresh(mapped));
  } catch (...) {
    // No memory for the block: the spares lent to it go back to the kernel.
    for (const Spare& t : taken) (void)::munmap(t.p, t.bytes);
    throw;
  }
  std::size_t at = 0;
  for (const Spare& s : taken) {
    move_pages(s.p, p + at, s.bytes);
    at += s.bytes;
  }
  return p;
}

void free_huge(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  const std::size_t mapped = mapped_bytes(bytes);
  Spares& spare = spare_blocks();
  try {
    const MutexLock lock(spare.mutex);
    if (spare.bytes + mapped <= spare.limit()) {
      spare.list.push_back(Spare{static_cast<char*>(p), mapped});
      spare.bytes += mapped;
      return;
    }
  } catch (...) {
    // No room in the list: the block goes back as before.
  }
  (void)::munmap(p, mapped);
}

KeepFreedBlocks::KeepFreedBlocks(std::size_t most) : most_(most) {
  Spares& spare = spare_blocks();
  const MutexLock lock(spare.mutex);
  spare.keepers.push_back(most_);
}

KeepFreedBlocks::~KeepFreedBlocks() {
  Spares& spare = spare_blocks();
  const MutexLock lock(spare.mutex);
  spare.keepers.erase(std::find(spare.keepers.begin(), spare.keepers.end(), most_));
  // What the bounds still alive do not hold goes back (all of it after the
  // last keeper), under the lock: a list to unmap after it could fail to grow.
  const std::size_t limit = spare.limit();
  while (spare.bytes > limit) {
    const Spare s = spare.list.back();
    spare.list.pop_back();
    spare.bytes -= s.bytes;
    (void)::munmap(s.p, s.bytes);
  }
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

void take_kept_pages(void* p, std::size_t bytes) noexcept {
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t from = (start + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
  const std::uintptr_t to = (start + bytes) / huge_page_bytes * huge_page_bytes;
  if (to <= from) return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (page == 0 || huge_page_bytes % page != 0 || huge_page_bytes / page > 4096) return;
  Spares& spare = spare_blocks();
  {
    const MutexLock lock(spare.mutex);
    if (spare.list.empty()) return;  // the usual case: no system call
  }
  unsigned char resident[4096];
  for (std::uintptr_t at = from; at < to; at += huge_page_bytes) {
    char* const target = reinterpret_cast<char*>(at);
    // A page the range already holds keeps its place: it is no fresh memory.
    if (::mincore(target, huge_page_bytes, resident) != 0) return;
    if (std::any_of(resident, resident + huge_page_bytes / page, [](unsigned char r) { return (r & 1) != 0; })) {
      continue;
    }
    char* kept = nullptr;
    {
      const MutexLock lock(spare.mutex);
      if (spare.list.empty()) return;
      // The last huge page of the last spare, so the list only shrinks.
      Spare& last = spare.list.back();
      last.bytes -= huge_page_bytes;
      kept = last.p + last.bytes;
      spare.bytes -= huge_page_bytes;
      if (last.bytes == 0) spare.list.pop_back();
    }
    move_pages(kept, target, huge_page_bytes);
  }
}

void populate_pages(void* p, std::size_t bytes) noexcept {
  take_kept_pages(p, bytes);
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
  try {
    run_on_crew(parts, parts, [&](std::size_t i) {
      const std::uintptr_t a = from + i * part_bytes;
      const std::uintptr_t b = std::min<std::uintptr_t>(to, a + part_bytes);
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
