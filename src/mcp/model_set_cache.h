#pragma once
// The cache of opened model sets: one entry per resolved path, kept until one
// of its files changes.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mcp/tool_validate.h"
#include "model/base.h"
#include "sparql/graph.h"

namespace wren::mcp {

struct Session;

// A model set's file stamp: its last-write time, or none when unreadable.
using FileStamp = std::optional<std::filesystem::file_time_type>;

struct ModelSetEntry {
  std::filesystem::path path;
  std::vector<std::filesystem::path> files;
  std::vector<FileStamp> stamps;
  model::ModelIndex model;  // the merged model of all files
  std::vector<CachedValidation> validations;  // one per run key, in the order run
  // The RDF graph of the model, built by the first sparql call on the entry
  // and dropped with it.
  std::unique_ptr<sparql::GraphStore> graph;
};

// The entry of the resolved path, decoded again when its file list or a stamp
// changed; or an error text.
std::variant<ModelSetEntry*, std::string> open_model_set(Session& session, std::optional<std::string_view> argument);

// The entry's RDF graph, built on first use and kept; or an error text, in
// which case nothing is kept and the next call tries again.
std::variant<sparql::GraphStore*, std::string> model_set_graph(ModelSetEntry& entry);

// How a file of a model set is shown: its path below the entry's path, else
// its file name, else the whole path.
std::string file_display_name(const ModelSetEntry& entry, const std::filesystem::path& file);

// One stamp per file, in order.
std::vector<FileStamp> file_stamps(const std::vector<std::filesystem::path>& files);

}  // namespace wren::mcp
