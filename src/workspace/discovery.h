#pragma once
// Finding model sets on disk by cheap tests, without decoding anything, and
// the one-line description of a file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workspace/probed_files.h"
#include "model/file_head.h"

namespace wren::workspace {

struct Workspace;

// A file's first n bytes as read (at most n); none when the file cannot be
// opened or read.
std::optional<std::string> read_file_start(const std::filesystem::path& path, std::size_t n);

// Whether the file name has the extension "xml" in any case: the part after
// its last ".", where that is not its first character.
bool has_xml_extension(const std::filesystem::path& path);

// The CIM files of one directory (not recursive), in path order, as
// list_model_set_files finds them; empty when the directory cannot be listed.
std::vector<std::filesystem::path> model_set_files(const std::filesystem::path& directory);

// A directory that holds CIM files, with those files as listed.
struct FoundSet {
  std::filesystem::path directory;
  ListedFiles listed;
};

// Appends the directories at and below `directory` (down to `depth` levels)
// that hold CIM files, depth first in listing order. Hidden directories,
// "target", "node_modules" and links are not entered. The directories'
// files are probed through the workspace's record (see list_model_set_files).
void find_model_sets(Workspace& workspace, const std::filesystem::path& directory, std::uint64_t depth,
                     std::vector<FoundSet>& out);
// The directories alone, found with a record of their own, dropped at the end.
void find_model_sets(const std::filesystem::path& directory, std::uint64_t depth,
                     std::vector<std::filesystem::path>& out);

// Component-wise byte order of paths; a leading part sorts first.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

// "1 kB" up to 1,048,575 bytes (rounded up), else "1.2 MB" (one decimal).
std::string size_text(std::uint64_t size);

// "{name} [{keywords}] ({size})", or "{name} ({size})" without keywords; the
// keywords are those of the head's profiles that the CGMES and NC profile
// tables know, each once, in order.
std::string model_header_line(const std::string& name, const model::FileHead& head);

// A path's last component as text, invalid UTF-8 replaced.
std::string file_name_text(const std::filesystem::path& path);

}  // namespace wren::workspace
