#pragma once
// What tells that a file changed since it was read, and when its stamps
// cannot tell it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace wren::mcp {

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

// How a file's identity is read: stat_identity, or a test's own (whole-second
// stamps, say).
using IdentitySource = FileStamp (*)(const std::filesystem::path&);
FileStamp stat_identity(const std::filesystem::path& path);

// One stamp per file, in order.
std::vector<FileStamp> file_stamps(const std::vector<std::filesystem::path>& files, IdentitySource source);

// A moment of the system's real-time clock, in nanoseconds since the epoch:
// what file stamps are compared with.
using Moment = std::int64_t;
Moment moment_now();

// Whether a file whose identity was read at `read_began` (before its bytes
// were) could have been written again since without a change of identity:
// its stamps are not older than that moment by more than the file system's
// stamp resolution. A rewrite of the same size within that span keeps every
// stamp, so such a file is read again rather than trusted, as version-control
// tools treat their "racy" entries. Stamps in whole seconds (ext3 with small
// inodes, FAT, many network shares) are taken to be up to 2 s coarse (FAT's);
// finer ones as coarse as the kernel's clock tick, which dates writes.
bool racy(const FileIdentity& identity, Moment read_began);

}  // namespace wren::mcp
