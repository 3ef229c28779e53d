#pragma once
// The workspace: the directory model-set paths are read against, and what the
// server keeps of the files below it (the cache of opened model sets and the
// record of probed files), with how file identities and moments are read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "workspace/file_identity.h"
#include "workspace/model_set_cache.h"
#include "workspace/probed_files.h"

namespace wren::workspace {

struct PathHash {
  std::size_t operator()(const std::filesystem::path& p) const { return std::filesystem::hash_value(p); }
};

struct Workspace {
  std::filesystem::path root;
  // Keyed by resolved model-set path; never iterated for output.
  std::unordered_map<std::filesystem::path, ModelSetEntry, PathHash> model_sets;
  // What the starts of the listed directories' files told, so that a call on
  // an unchanged set opens none of its files; held within the cache's budget.
  ProbedFiles probed_files;
  // How files' identities are read, and the clock they are compared with (a
  // test gives its own stamps and moments).
  IdentitySource file_identity = &stat_identity;
  MomentSource clock = &moment_now;
  // The memory the model-set cache may hold; past it, the least recently
  // used entries are dropped (never the one in use).
  std::uint64_t cache_budget = default_cache_budget();
  // Counts model-set uses; an entry's last use orders the dropping.
  std::uint64_t use_clock = 0;
};

// A workspace at the directory, canonicalised when it can be, else kept as given.
Workspace new_workspace(std::filesystem::path root);

// The path a `path` or `root` argument names: the workspace when absent or
// blank, an absolute argument unchanged, else joined onto the workspace;
// canonical when it exists and names something.
std::filesystem::path resolve_model_path(const Workspace& workspace, std::optional<std::string_view> argument);

// True when the path holds a NUL character: the operating system would read
// it cut at the NUL, so such a path names nothing.
bool names_nothing(const std::filesystem::path& path);

// A path as text, anything that is not UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// How a path is shown: relative to the workspace when below it ("." for the
// workspace itself), whole otherwise.
std::string display_relative(const Workspace& workspace, const std::filesystem::path& path);

}  // namespace wren::workspace
