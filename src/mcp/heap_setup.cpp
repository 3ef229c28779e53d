#include "mcp/heap_setup.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// A sanitizer brings its own heap: glibc's settings would change nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WREN_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define WREN_SANITIZED_HEAP 1
#endif
#endif

namespace wren::mcp {

#if defined(__GLIBC__) && !defined(WREN_SANITIZED_HEAP)
namespace {

// A view of a literal: its data() ends in a null, as getenv needs.
constexpr std::string_view tunables_name = "GLIBC_TUNABLES";
// Huge pages where the system gives them on request (madvise): for the
// heaps' growth and for blocks mapped on their own.
constexpr std::string_view huge_page_tunable = "glibc.malloc.hugetlb=1";

// The kernel names a process after the file it executes, and the restart
// executes /proc/self/exe: without more, the restarted server is named
// "exe", and `ps`, `top`, `pgrep -x wrenserve` and `pkill wrenserve` no
// longer find it. The name the process was started under goes along in this
// variable, and the restarted process takes it back.
constexpr const char* name_variable = "GRIDWREN_STARTED_AS";
// What the kernel names a process started through /proc/self/exe.
constexpr std::string_view restarted_name = "exe";

// In the restarted process: the name it was started under, from the
// variable, which then goes, so that nothing else sees it.
void take_back_name() noexcept {
  const char* name = std::getenv(name_variable);
  if (name == nullptr) return;
  char now[16] = {};
  // Only a process the restart started: a variable set by hand renames nothing.
  if (*name != '\0' && ::prctl(PR_GET_NAME, now) == 0 && std::string_view(now) == restarted_name) {
    (void)::prctl(PR_SET_NAME, name);
  }
  (void)::unsetenv(name_variable);
}

// False when the system says it gives no transparent huge pages at all: a
// restart would buy nothing there.
bool huge_pages_offered() noexcept {
  const int fd = ::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // unknown: the advice costs nothing where unheeded
  char text[128];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return true;
  text[n] = '\0';
  return std::strstr(text, "[never]") == nullptr;
}

}  // namespace
#endif

void restart_with_huge_page_heap(char** argv) noexcept {
#if defined(__GLIBC__) && !defined(WREN_SANITIZED_HEAP)
  // A set-user-ID start has glibc drop the tunables from its environment:
  // the restarted process would not find its setting and start again.
  if (::getauxval(AT_SECURE) != 0) return;
  take_back_name();
  const char* tunables = std::getenv(tunables_name.data());
  // Whatever the environment says of huge pages is kept: the restarted
  // process finds its own setting there, so it never restarts again.
  if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.hugetlb") != nullptr) return;
  if (!huge_pages_offered()) return;
  try {
    // The setting comes first, the user's own after it: glibc 2.36 writes an
    // end after each tunable it parsed into the start environment, so a
    // reader of that (or a C library that cut the variable so) still finds
    // it and never restarts again.
    std::string setting(tunables_name);
    setting += '=';
    setting += huge_page_tunable;
    if (tunables != nullptr && *tunables != '\0') {
      setting += ':';
      setting += tunables;
    }
    // The kernel's name for this process: the file name it was started
    // through, cut to 15 bytes.
    char name[16] = {};
    std::string named;
    if (::prctl(PR_GET_NAME, name) == 0 && name[0] != '\0') {
      named = name_variable;
      named += '=';
      named += name;
    }
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      if (entry.size() > tunables_name.size() && entry.starts_with(tunables_name) &&
          entry[tunables_name.size()] == '=') {
        continue;
      }
      env.push_back(*e);
    }
    env.push_back(setting.data());
    if (!named.empty()) env.push_back(named.data());
    env.push_back(nullptr);
    // Returns only on failure: the process runs on with the heap it has.
    (void)::execve("/proc/self/exe", argv, env.data());
  } catch (...) {
    // No memory for the new environment: run on as we are.
  }
#else
  (void)argv;
#endif
}

void set_up_heap() noexcept {
#if defined(__GLIBC__)
  (void)::mallopt(M_TOP_PAD, 4 << 20);
  // Blocks below 32 MiB (the most glibc allows) come from the heaps too, not
  // mapped on their own: a block freed there is reused, where a mapped one
  // goes back to the system and the next is fresh memory again, faulted in
  // a small page at a time (the class lists, and the merge's arrays of an
  // entry per object, are such blocks). glibc would raise this size itself
  // as mapped blocks are freed, but the setting above fixes it.
  (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // At most four heaps, shared by the threads. Each heap's top is a partly
  // used huge page (restart_with_huge_page_heap), resident whole: with a
  // heap per thread (a crew of eight, the reading and query threads, ...)
  // they added some 10 MiB to a cold call's peak, with four only 1 to 5 MiB,
  // for no more CPU time.
  //
  // Each heap but the first reserves 64 MiB of address space when made
  // (glibc's fixed heap size), whatever it comes to hold. Under a limit on the
  // address space (ulimit -v, prlimit --as) those reservations took the room
  // the work needed: with a 160 MiB limit, three heaps left a call 2 MiB and
  // a find_objects on a set of two objects ran out of memory, where under
  // 96 MiB (room for none of them) it was answered. So heaps beyond the
  // first are made only while their reservations take at most an eighth of
  // the limit.
  int heaps = 4;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    constexpr rlim_t reserved_per_heap = rlim_t{64} << 20;
    heaps = 1 + static_cast<int>(std::min<rlim_t>(3, limit.rlim_cur / (8 * reserved_per_heap)));
  }
  (void)::mallopt(M_ARENA_MAX, heaps);
#endif
}

void give_back_free_heap() noexcept {
#if defined(__GLIBC__)
  (void)::malloc_trim(0);
#endif
}

}  // namespace wren::mcp
