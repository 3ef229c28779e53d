#pragma once
// Finding model sets on disk by cheap tests, without decoding anything, and
// the one-line description of a file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wren::mcp {

// The text of a file's first n bytes, invalid UTF-8 replaced by U+FFFD; none
// when the file cannot be opened or read.
std::optional<std::string> read_file_header(const std::filesystem::path& path, std::size_t n);

// Whether the file name has the extension "xml" in any case: the part after
// its last ".", where that is not its first character.
bool has_xml_extension(const std::filesystem::path& path);

// Whether the file's first 8,192 bytes can be read and name a CIM namespace.
bool header_names_cim(const std::filesystem::path& path);

// The path when it is a regular file (links followed) with the extension
// "xml" in any case whose first 8,192 bytes name a CIM namespace.
std::optional<std::filesystem::path> probe_cim_file(const std::filesystem::path& path);

// The CIM files of one directory (not recursive), in path order; empty when
// the directory cannot be listed.
std::vector<std::filesystem::path> model_set_files(const std::filesystem::path& directory);

// Appends the directories at and below `directory` (down to `depth` levels)
// that hold CIM files, depth first in listing order. Hidden directories,
// "target", "node_modules" and links are not entered.
void find_model_sets(const std::filesystem::path& directory, std::uint64_t depth,
                     std::vector<std::filesystem::path>& out);

// Component-wise byte order of paths; a leading part sorts first.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

// "1 kB" up to 1,048,575 bytes (rounded up), else "1.2 MB" (one decimal).
std::string size_text(std::uint64_t size);

// "{name} [{keywords}] ({size})", or "{name} ({size})" without keywords; the
// keywords come from the header's profile IRIs in the first 64 KiB.
std::string read_model_headers(const std::string& name, const std::filesystem::path& path);

// A path's last component as text, invalid UTF-8 replaced.
std::string file_name_text(const std::filesystem::path& path);

}  // namespace wren::mcp
