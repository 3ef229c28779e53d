#pragma once
// The server's only state: the workspace and the cache of opened model sets.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mcp/answer_budget.h"
#include "mcp/model_set_cache.h"
#include "sparql/sparql_eval.h"
#include "util/background_drop.h"
#include "util/stack_thread.h"
#include "util/stop.h"

namespace wren::mcp {

struct PathHash {
  std::size_t operator()(const std::filesystem::path& p) const { return std::filesystem::hash_value(p); }
};

struct Session {
  std::filesystem::path workspace;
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
  // The running request's stop flag, raised when the client cancels it; null
  // outside a request.
  const util::StopFlag* stop = nullptr;
  // When the running request's line began to be read: its time budget
  // counts from here. Unset outside a request, and for a line not read by the
  // message loop (the call then starts the budget itself).
  std::optional<std::chrono::steady_clock::time_point> request_read;
  // The most bytes one response line may take, its line feed included; the
  // echoed request id alone may pass it.
  std::uint64_t response_budget = default_response_budget;
  // The escaped bytes the running tool call's text may take: the response
  // budget less the rest of its response line. Set by the message loop for
  // each call.
  std::uint64_t text_budget = default_response_budget;
  // How `sparql` queries choose their join sides: costed, unless the command
  // line forced them one way (StartChoice).
  sparql::SideChoice side_choice = sparql::SideChoice::Costed;
  // The thread `sparql` queries run on (a stack of known size), made at the
  // first query and kept: a thread per query started with cold memory.
  std::unique_ptr<util::StackWorker> query_thread;
  // Frees what stopped requests leave (a model set's decoded files, a run's
  // models and findings) on one thread of its own, so that the next request
  // need not wait for it; its end waits for what it still holds.
  util::BackgroundDropper dropper;
  // Set when an answer to `initialize` is made.
  bool answered_initialize = false;
  // Run once by the message loop, after the answer to `initialize` is written
  // (as a client starts; should that answer not be written, after the next
  // one): work that the first tool call would otherwise wait for, begun where
  // it delays no answer.
  std::function<void()> after_initialize;
  // Called after work that freed many MiB of heap blocks at once (a graph
  // build's merged batches), so that the process entry, which owns the
  // heap, may give those pages back. Null: nothing is called.
  void (*heap_freed)() noexcept = nullptr;
};

// The running call's answer budget.
AnswerBudget answer_budget(const Session& session);

// Canonicalises the workspace when it can, else keeps it as given.
Session new_session(std::filesystem::path workspace);

// The path a `path` or `root` argument names: the workspace when absent or
// blank, an absolute argument unchanged, else joined onto the workspace;
// canonical when it exists and names something.
std::filesystem::path resolve_model_path(const Session& session, std::optional<std::string_view> argument);

// True when the path holds a NUL character: the operating system would read
// it cut at the NUL, so such a path names nothing.
bool names_nothing(const std::filesystem::path& path);

// A path as text, anything that is not UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// How a path is shown: relative to the workspace when below it ("." for the
// workspace itself), whole otherwise.
std::string display_relative(const Session& session, const std::filesystem::path& path);

}  // namespace wren::mcp
