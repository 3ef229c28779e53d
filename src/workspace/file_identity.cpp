/*
 * Turns stat results into stamps that can be compared for equality, and judges whether a stamp is
 * too fresh to rely on. Change times and the clock reading both go through moment_of, so they
 * compare as plain nanosecond counts.
 */
#include "workspace/file_identity.h"

#include <sys/stat.h>
#include <time.h>

namespace wren::workspace {

namespace {

constexpr std::int64_t nanos_per_second = 1'000'000'000;

Moment moment_of(std::int64_t seconds, std::int64_t nanoseconds) { return seconds * nanos_per_second + nanoseconds; }

}  // namespace

FileStamp stat_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                      static_cast<std::int64_t>(st.st_ctim.tv_sec), static_cast<std::int64_t>(st.st_ctim.tv_nsec),
                      static_cast<std::uint64_t>(st.st_size),       static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino)};
}

std::vector<FileStamp> file_stamps(const std::vector<std::filesystem::path>& files, const IdentitySource& source) {
  std::vector<FileStamp> out;
  out.reserve(files.size());
  // A file without a stamp still takes a slot, so index i names the same file in both lists.
  for (const std::filesystem::path& f : files) out.push_back(source(f));
  return out;
}

Moment moment_now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return moment_of(now.tv_sec, now.tv_nsec);
}

bool racy(const FileIdentity& identity, Moment read_began) {
  // With a read begun at second 10, a change at second 8 is still racy, one at 7.9 is not.
  return moment_of(identity.change_seconds, identity.change_nanoseconds) >= read_began - racy_span;
}

}  // namespace wren::workspace
