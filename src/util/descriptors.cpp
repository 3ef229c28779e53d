#include "util/descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace wren::util {

namespace {

// Past this many, probing number by number costs more than it tells.
constexpr std::uint64_t most_probed = 65536;

// Closes the directory however listed_descriptors ends: its list may fail to
// grow when memory runs out.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The descriptors the process holds, from /proc; false when it cannot be listed.
bool listed_descriptors(std::vector<int>& out) {
  const std::unique_ptr<DIR, DirCloser> dir(::opendir("/proc/self/fd"));
  if (dir == nullptr) return false;
  const int own = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    out.push_back(static_cast<int>(fd));
  }
  return true;
}

}  // namespace

std::uint64_t free_descriptors(std::uint64_t limit, std::span<const int> open) {
  std::vector<int> below;
  below.reserve(open.size());
  for (const int fd : open) {
    if (fd >= 0 && static_cast<std::uint64_t>(fd) < limit) below.push_back(fd);
  }
  std::sort(below.begin(), below.end());
  below.erase(std::unique(below.begin(), below.end()), below.end());
  return limit - below.size();
}

std::uint64_t free_descriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return most_probed;
  const std::uint64_t cur = limit.rlim_cur == RLIM_INFINITY ? most_probed : static_cast<std::uint64_t>(limit.rlim_cur);
  std::vector<int> open;
  if (!listed_descriptors(open)) {
    for (std::uint64_t fd = 0; fd < std::min(cur, most_probed); ++fd) {
      if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) open.push_back(static_cast<int>(fd));
    }
  }
  return free_descriptors(cur, open);
}

}  // namespace wren::util
