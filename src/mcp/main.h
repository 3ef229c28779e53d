#pragma once
// The process entry: command line, workspace choice and the message loop.

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/session.h"
#include "mcp/settings.h"
#include "sparql/sparql_eval.h"

namespace wren::mcp {

struct StartChoice {
  enum class Action { Run, Version, Usage };
  Action action = Action::Run;
  std::optional<std::string> dir;  // from `--dir`
  // From `--side-choice costed|handed|kept`: how every `sparql` query's plan
  // chooses the sides of its joins (sparql::SideChoice). For benchmarks
  // that run the same queries planned each way; left out of the usage
  // text, as no user needs it.
  sparql::SideChoice side_choice = sparql::SideChoice::Costed;
};

// Examines the arguments after the program name, left to right; the first
// that decides wins.
StartChoice scan_arguments(const std::vector<std::string_view>& args);

// `--dir` when given (even empty), else a non-empty GRIDWREN_MODEL_DIR (the
// settings' model_dir), else the current directory, else ".".
std::string choose_workspace(const std::optional<std::string>& dir, const std::optional<std::string>& model_dir);

// The server on the given streams: a session on the chosen workspace with the
// run's settings, made in `session`, then the message loop, whose status is the result. A start
// that fails (memory running out, a thread the system refuses) ends with one
// line on `errors` and status 1. The session is left to the caller, so that
// the process can end without tearing down its cache.
int serve(const StartChoice& choice, const Settings& settings, std::istream& in, std::ostream& out,
          std::ostream& errors, std::optional<Session>& session);

// The program's main. Returns the exit status for --version and a usage
// error; once the server has run, it ends the process itself with the loop's
// status, without tearing anything down.
int run_server(int argc, char** argv);

}  // namespace wren::mcp
