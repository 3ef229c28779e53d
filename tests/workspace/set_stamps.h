#pragma once
// File identities and a clock of a test's own, given to a workspace: what
// its cache compares file stamps and moments by.

#include <cstdint>
#include <filesystem>

#include "workspace/file_identity.h"
#include "workspace/workspace.h"

namespace wren::testing {

// A file's identity with its stamps an hour older: a test that writes its
// files and calls at once then finds them cached as a user's settled files
// are (a file changed within two seconds of a call has its bytes read again
// at the next one).
inline workspace::FileStamp settled_identity(const std::filesystem::path& path) {
  workspace::FileStamp stamp = workspace::stat_identity(path);
  if (stamp) {
    stamp->write_seconds -= 3600;
    stamp->change_seconds -= 3600;
  }
  return stamp;
}

// Stamps in whole seconds, the change time the last-write time, as a coarse
// file system keeps them: a rewrite of the same size within a second keeps the
// file's whole identity.
inline workspace::FileStamp whole_second_identity(const std::filesystem::path& path) {
  workspace::FileStamp stamp = workspace::stat_identity(path);
  if (stamp) {
    stamp->write_nanoseconds = 0;
    stamp->change_seconds = stamp->write_seconds;
    stamp->change_nanoseconds = 0;
  }
  return stamp;
}

// Stamps and a clock the test sets, in whole seconds: every file's
// last-write and change times (its size, device and inode are its own), and
// the moment the workspace takes for now. Held by the test while the
// workspace reads them.
struct SetStamps {
  std::int64_t now = 0;
  std::int64_t write = 0;
  std::int64_t change = 0;
  void give_to(workspace::Workspace& workspace) {
    workspace.file_identity = [this](const std::filesystem::path& path) {
      workspace::FileStamp stamp = workspace::stat_identity(path);
      if (stamp) *stamp = workspace::FileIdentity{write, 0, change, 0, stamp->size, stamp->device, stamp->inode};
      return stamp;
    };
    workspace.clock = [this] { return workspace::Moment{now} * 1'000'000'000; };
  }
};

}  // namespace wren::testing
