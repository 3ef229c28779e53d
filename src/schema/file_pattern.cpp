/*
 * Expands a path whose last component may hold '*' into the paths of the matching directory
 * entries. The pattern is cut at its last '/', the front part is listed as a literal directory,
 * and entry names pass through the wildcard matcher before being joined back to that front part.
 */
#include "schema/file_pattern.h"

#include <filesystem>
#include <system_error>

#include "util/text.h"

namespace wren::schema {

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Greedy matching with one backtrack point, the last '*' seen: linear for
  // the single-star patterns in use, never exponential.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // The last star swallows one more character and the rest of the pattern is retried: for
      // "a*bc" on "abbc", 'c' fails against the second 'b', `resume` goes from 1 to 2, and "bc"
      // then matches the tail.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

util::Result<std::vector<std::string>> expand_file_pattern(std::string_view pattern) {
  std::size_t slash = pattern.find_last_of('/');
  // The slash stays in `dir`, so "/x*" lists "/" and plain concatenation rebuilds each path.
  std::string_view dir = slash == std::string_view::npos ? std::string_view() : pattern.substr(0, slash + 1);
  std::string_view file = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  if (std::size_t w = dir.find('*'); w != std::string_view::npos) {
    return util::make_error(util::ErrorCode::Syntax,
                            "Pattern syntax error near position " + std::to_string(w) +
                                ": wildcards are only allowed in the file name");
  }
  std::vector<std::string> out;
  std::error_code ec;
  std::filesystem::path dir_path = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
  std::filesystem::directory_iterator it(dir_path, ec);
  if (ec) return out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!wildcard_match(file, name)) continue;
    out.push_back(util::to_utf8_lossy(std::string(dir) + name));
  }
  return out;
}

}  // namespace wren::schema
