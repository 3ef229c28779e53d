#pragma once
// The server's only state: the run's settings, the workspace (with its cache
// of opened model sets) and the running request's.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "mcp/answer_budget.h"
#include "mcp/settings.h"
#include "sparql/sparql_eval.h"
#include "util/background_drop.h"
#include "util/stack_thread.h"
#include "util/stop.h"
#include "workspace/workspace.h"

namespace wren::mcp {

struct Session {
  // The workspace, with the cache of opened model sets and the record of
  // probed files.
  workspace::Workspace workspace;
  // The running request's stop flag, raised when the client cancels it; null
  // outside a request.
  const util::StopFlag* stop = nullptr;
  // When the running request's line began to be read: its time budget
  // counts from here. Unset outside a request, and for a line not read by the
  // message loop (the call then starts the budget itself).
  std::optional<std::chrono::steady_clock::time_point> request_read;
  // What the session reads of the run's settings (made once at start).
  SessionSettings settings;
  // The escaped bytes the running tool call's text may take: the response
  // budget less the rest of its response line. Set by the message loop for
  // each call.
  std::uint64_t text_budget = default_response_budget;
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

}  // namespace wren::mcp
