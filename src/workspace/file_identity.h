#pragma once
// What tells that a file changed since it was read, and when its stamps
// cannot tell it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace wren::workspace {

// A file's last-write time, and also its size and identity (device, inode,
// change time), since a copy that keeps the old last-write time (`cp -p`,
// `rsync -t`, `tar x`) still changes those.
struct FileIdentity {
  std::int64_t write_seconds = 0;
  std::int64_t write_nanoseconds = 0;
  std::int64_t change_seconds = 0;
  std::int64_t change_nanoseconds = 0;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// None when the path names no regular file (links followed) or cannot be read.
using FileStamp = std::optional<FileIdentity>;

// How a file's identity is read: stat_identity, or a test's own (stamps it
// sets, say).
using IdentitySource = std::function<FileStamp(const std::filesystem::path&)>;
FileStamp stat_identity(const std::filesystem::path& path);

// One stamp per file, in order.
std::vector<FileStamp> file_stamps(const std::vector<std::filesystem::path>& files, const IdentitySource& source);

// A moment of the system's real-time clock, in nanoseconds since the epoch:
// what file stamps are compared with.
using Moment = std::int64_t;
Moment moment_now();
// Where moments come from: moment_now, or a test's own clock.
using MomentSource = std::function<Moment()>;

// The span within which a file's change time cannot tell two writes apart:
// the coarsest stamps a file system keeps (FAT's two seconds), so that it
// holds wherever the file lies.
inline constexpr Moment racy_span = 2'000'000'000;

// Whether a file whose identity was read at `read_began` (before its bytes
// were) could have been written again since without a change of identity:
// its change time is not older than that moment by more than racy_span. A
// rewrite of the same size within that span may keep every stamp, so such a
// file's bytes are checked rather than trusted, as version-control tools
// treat their "racy" entries. Only the change time counts: the kernel sets
// it at every write and no user tool can set it, whereas a last-write time
// is whatever `touch -d`, an archive or a share with a fast clock made it;
// one in the future must not keep a file from being trusted. A change time
// ahead of the clock keeps the file racy.
bool racy(const FileIdentity& identity, Moment read_began);

}  // namespace wren::workspace
