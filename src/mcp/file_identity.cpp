/*
 * Takes file stamps through stat and judges whether they are old enough to reveal a later write.
 * Stamps and clock readings are brought to one nanosecond scale to be compared. The judgement
 * holds only if the moment and the stamp were taken before the file's bytes were read.
 */
#include "mcp/file_identity.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace wren::mcp {

namespace {

constexpr std::int64_t nanos_per_second = 1'000'000'000;

Moment moment_of(std::int64_t seconds, std::int64_t nanoseconds) { return seconds * nanos_per_second + nanoseconds; }

// The granularity of the kernel's file times where they are finer than a
// second: they come from its coarse clock.
std::int64_t tick_nanoseconds() {
  struct timespec res {};
  // The fallback of 10 ms is the tick of a 100 Hz kernel; too long a tick only causes extra reads.
  if (::clock_getres(CLOCK_REALTIME_COARSE, &res) != 0) return 10'000'000;
  return std::max<std::int64_t>(moment_of(res.tv_sec, res.tv_nsec), 1);
}

}  // namespace

FileStamp stat_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                      static_cast<std::int64_t>(st.st_ctim.tv_sec), static_cast<std::int64_t>(st.st_ctim.tv_nsec),
                      static_cast<std::uint64_t>(st.st_size),       static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino)};
}

std::vector<FileStamp> file_stamps(const std::vector<std::filesystem::path>& files, IdentitySource source) {
  std::vector<FileStamp> out;
  out.reserve(files.size());
  // A file without a stamp still takes its place, so index i belongs to files[i].
  for (const std::filesystem::path& f : files) out.push_back(source(f));
  return out;
}

Moment moment_now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return moment_of(now.tv_sec, now.tv_nsec);
}

bool racy(const FileIdentity& identity, Moment read_began) {
  const bool whole_seconds = identity.write_nanoseconds == 0 && identity.change_nanoseconds == 0;
  static const std::int64_t tick = tick_nanoseconds();
  const std::int64_t resolution = whole_seconds ? 2 * nanos_per_second : tick;
  // The later time counts, since setting the write time back still moves the change time on.
  const Moment newest = std::max(moment_of(identity.write_seconds, identity.write_nanoseconds),
                                 moment_of(identity.change_seconds, identity.change_nanoseconds));
  // With whole-second stamps and a read begun at 100 s, a stamp of 98 s is racy and one of 97 s is
  // not. A stamp in the future is racy too.
  return newest >= read_began - resolution;
}

}  // namespace wren::mcp
