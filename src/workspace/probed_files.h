#pragma once
// Which files of a directory are CIM files, and what their headers say,
// read once per file and kept while the file's identity stays: listing a
// directory again opens none of its files that did not change.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "workspace/file_identity.h"
#include "model/file_head.h"

namespace wren::workspace {

struct Workspace;

// What reading a file's start told, with the identity the file had just
// before and the moment that identity was read (see racy()).
struct ProbedFile {
  FileIdentity identity;
  Moment probed_at = 0;
  bool cim = false;
  model::FileHead head;  // of a CIM file
};

// A directory's files as last listed, by name; an entry of the workspace's
// cache, used and dropped as model sets are (see trim_model_set_cache).
struct ProbedDirectory {
  std::unordered_map<std::string, ProbedFile> files;
  std::uint64_t last_used = 0;
  std::uint64_t bytes = 0;  // about what it holds
};
using ProbedFiles = std::unordered_map<std::string, ProbedDirectory>;

// A directory's CIM files (regular files, links followed, named *.xml, whose
// first 8,192 bytes name a CIM namespace), in path order, with their stamps
// and heads; one metadata read a candidate, and its start read only where
// the workspace's record of the directory has no trusted verdict for it (the
// file is new, its identity changed, or it was racy when read). The record
// is then the directory's as listed now, marked used; a directory that
// cannot be listed has none.
struct ListedFiles {
  std::vector<std::filesystem::path> files;
  std::vector<FileStamp> stamps;
  std::vector<model::FileHead> heads;
};
ListedFiles list_model_set_files(Workspace& workspace, const std::filesystem::path& directory);
// The same for entries listed already (each the directory joined with a name).
ListedFiles list_model_set_files(Workspace& workspace, const std::filesystem::path& directory,
                                 const std::vector<std::filesystem::path>& entries);

}  // namespace wren::workspace
