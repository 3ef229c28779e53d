#pragma once
// The cache of opened model sets: one entry per resolved path, kept until one
// of its files changes or, when the cache holds more memory than its budget,
// until it is the least recently used.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "workspace/file_identity.h"
#include "workspace/probed_files.h"
#include "model/base.h"
#include "model/read_pipeline.h"
#include "model_graph/graph.h"
#include "util/result.h"
#include "util/stop.h"
#include "workspace/validation_runs.h"

namespace wren::util {
class BackgroundDropper;  // util/background_drop.h
}  // namespace wren::util

namespace wren::workspace {

struct Workspace;

struct ModelSetEntry {
  std::filesystem::path path;
  std::vector<std::filesystem::path> files;
  std::vector<FileStamp> stamps;
  // The files whose stamps cannot tell whether they still hold the bytes
  // the model was decoded from: those racy when read (see racy()), which a
  // rewrite may have left with every stamp, and those whose identity changed
  // since but not their size (see find_model_set). At each call their bytes
  // are read and digested again, and the entry stands while they match. A
  // file whose stamps are no longer racy then leaves the list: they are
  // trusted alone from there on.
  struct UnsettledFile {
    std::size_t file;  // in `files`
    // Of the bytes its model was decoded from (model::FileHead::digest,
    // which every file decoded from disk has, as a cached set's files are);
    // none would match no bytes, and so have the set decoded again.
    std::optional<std::uint64_t> digest;
  };
  std::vector<UnsettledFile> unsettled;
  // The merged model of all files, shared with the validation runs whose
  // findings view it.
  std::shared_ptr<const model::ModelIndex> model;
  std::vector<CachedValidation> validations;  // one per run key, in the order run
  // The RDF graph of the model, built by the first sparql call on the entry
  // and dropped with it.
  std::unique_ptr<model_graph::GraphStore> graph;
  std::uint64_t last_used = 0;  // the workspace's use clock at its last opening
};

// A quarter of the memory the process may use: physical memory, or the
// address-space limit when that is lower.
std::uint64_t default_cache_budget();

// The memory an entry holds: its model, its graph and its validation runs.
std::uint64_t entry_bytes(const ModelSetEntry& entry);

// Drops least recently used entries other than `keep` while the cache holds
// more than its budget; a directory's record of probed files (see
// probed_files.h) is an entry too, held and dropped alike.
void trim_model_set_cache(Workspace& workspace, const ModelSetEntry* keep);

// Where a model set not yet opened (or changed since) is: its resolved path,
// its files and their stamps, read from `read_began` on.
struct ModelSetPlace {
  std::filesystem::path path;
  std::vector<std::filesystem::path> files;
  std::vector<FileStamp> stamps;
  Moment read_began = 0;
};

// A model set the cache holds, or where one not yet opened (or changed
// since) is.
using FoundModelSet = std::variant<ModelSetEntry*, ModelSetPlace>;

// The entry of the resolved path when its file list is unchanged and its
// files still hold the bytes it was decoded from (marked used, the cache then
// trimmed), else where the model set is; or an error whose message is the
// tool's answer. A file's bytes are taken as unchanged while its stamps are;
// they are read again, and compared with their digest, where the stamps
// cannot tell: the file was racy when read, or its identity changed but not
// its size. Reading those bytes reads the stop flag.
util::Result<FoundModelSet> find_model_set(Workspace& workspace, std::optional<std::string_view> argument,
                                           const util::StopFlag* stop = nullptr);

// Puts the model set's merged model into the cache as a new entry (replacing
// any older one of the path), with its files racy when read listed unsettled
// under the digests its file heads hold, marks it used and trims the cache.
ModelSetEntry& store_model_set(Workspace& workspace, ModelSetPlace place, std::shared_ptr<const model::ModelIndex> model);

// "decoding {path}: {error}".
std::string decoding_error_text(const std::filesystem::path& path, const util::Error& error);

// The entry of the resolved path, decoded again when its file list or a
// file's bytes changed (see find_model_set); or an error whose message is the
// tool's answer. Decoding reads the stop flag and hands what a stopped decode
// leaves to `dropper` (freed here without one). Marks the entry used, then
// trims the cache to its budget.
util::Result<ModelSetEntry*> open_model_set(Workspace& workspace, std::optional<std::string_view> argument,
                                            const util::StopFlag* stop = nullptr,
                                            util::BackgroundDropper* dropper = nullptr);

// The entry's RDF graph, built on first use and kept; or an error whose
// message is the tool's answer, in which case nothing is kept and the next
// call tries again. A build stopped through the flag is such an error.
// `heap_freed`, when given, is called once the build has freed many MiB of
// heap blocks (so that the process entry may give those pages back).
util::Result<model_graph::GraphStore*> model_set_graph(ModelSetEntry& entry, const util::StopFlag* stop = nullptr,
                                                       void (*heap_freed)() noexcept = nullptr);

// How a file of a model set is shown: its path below the entry's path, else
// its file name, else the whole path.
std::string file_display_name(const ModelSetEntry& entry, const std::filesystem::path& file);

}  // namespace wren::workspace
