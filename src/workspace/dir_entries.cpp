/*
 * Lists a directory through the C library, with a unique_ptr owning the open handle so that it is
 * closed on each way out, a std::bad_alloc from the growing list included.
 */
#include "workspace/dir_entries.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace wren::workspace {

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed opendir does not reach closedir.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

util::Result<std::vector<std::filesystem::path>> directory_entries(const std::filesystem::path& directory) {
  errno = 0;
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
  if (!dir) return util::make_error(util::ErrorCode::Io, std::strerror(errno != 0 ? errno : ENOENT));
  std::vector<std::filesystem::path> out;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    out.push_back(directory / name);
  }
  return out;
}

}  // namespace wren::workspace
