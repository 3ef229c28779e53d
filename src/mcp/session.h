#pragma once
// The server's only state: the workspace and the cache of opened model sets.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mcp/model_set_cache.h"
#include "util/stop.h"

namespace wren::mcp {

struct PathHash {
  std::size_t operator()(const std::filesystem::path& p) const { return std::filesystem::hash_value(p); }
};

struct Session {
  std::filesystem::path workspace;
  // Keyed by resolved model-set path; never iterated for output.
  std::unordered_map<std::filesystem::path, ModelSetEntry, PathHash> model_sets;
  // The running request's stop flag, raised when the client cancels it; null
  // outside a request.
  const util::StopFlag* stop = nullptr;
};

// Canonicalises the workspace when it can, else keeps it as given.
Session new_session(std::filesystem::path workspace);

// The path a `path` or `root` argument names: the workspace when absent or
// blank, an absolute argument unchanged, else joined onto the workspace;
// canonical when it exists.
std::filesystem::path resolve_model_path(const Session& session, std::optional<std::string_view> argument);

// A path as text, anything that is not UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// How a path is shown: relative to the workspace when below it ("." for the
// workspace itself), whole otherwise.
std::string display_relative(const Session& session, const std::filesystem::path& path);

}  // namespace wren::mcp
