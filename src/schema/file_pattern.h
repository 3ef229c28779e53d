#pragma once
// File-name patterns with '*' (any run of characters, possibly empty),
// matched case-sensitively against the entries of one directory.
// Wildcards may appear only in the last path component; everything before it
// names the directory literally.

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace wren::schema {

// Whole-text match of `name` against a wildcard pattern (no path separators
// are special here).
bool wildcard_match(std::string_view pattern, std::string_view name);

// The paths (directory part of the pattern joined with the entry name) of the
// entries whose name matches the file-name part, files and directories alike,
// in directory order. A directory that cannot be listed gives no entries;
// entries that cannot be read are skipped. A pattern with a wildcard in its
// directory part is rejected with "Pattern syntax error near position {}: {}".
util::Result<std::vector<std::string>> expand_file_pattern(std::string_view pattern);

}  // namespace wren::schema
