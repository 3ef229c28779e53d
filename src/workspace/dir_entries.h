#pragma once
// Listing one directory. std::filesystem's directory iterators allocate inside
// code that may not throw, so an allocation failing there ends the process;
// this listing reads the directory with opendir/readdir instead, and memory
// running out is a std::bad_alloc like anywhere else.

#include <filesystem>
#include <vector>

#include "util/result.h"

namespace wren::workspace {

// The entries of the directory ("." and ".." left out), each as the directory
// joined with the entry's name, in the order the system lists them; or the
// system's error text when the directory cannot be opened. An error met while
// reading ends the list where it is.
util::Result<std::vector<std::filesystem::path>> directory_entries(const std::filesystem::path& directory);

}  // namespace wren::workspace
