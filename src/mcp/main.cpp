#include "mcp/main.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "mcp/heap_setup.h"
#include "mcp/message_loop.h"
#include "mcp/session.h"
#include "mcp/settings.h"
#include "mcp/version.h"
#include "schema/vocabulary_source.h"
#include "util/thread_crew.h"

namespace wren::mcp {

namespace {

std::optional<sparql::SideChoice> side_choice_named(std::string_view name) {
  if (name == "costed") return sparql::SideChoice::Costed;
  if (name == "handed") return sparql::SideChoice::Handed;
  if (name == "kept") return sparql::SideChoice::Kept;
  return std::nullopt;
}

}  // namespace

StartChoice scan_arguments(const std::vector<std::string_view>& args) {
  StartChoice choice;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--dir") {
      if (i + 1 == args.size()) {
        choice.dir.reset();  // a trailing --dir forgets any earlier choice
        break;
      }
      choice.dir = std::string(args[++i]);
    } else if (a == "--side-choice" && i + 1 < args.size() && side_choice_named(args[i + 1])) {
      choice.side_choice = *side_choice_named(args[++i]);
    } else if (a == "-V" || a == "--version") {
      choice.action = StartChoice::Action::Version;
      return choice;
    } else {
      choice.action = StartChoice::Action::Usage;
      return choice;
    }
  }
  return choice;
}

namespace {

// Nearly every tool reads the type registry, and the first one would build it
// (several milliseconds) before it could begin; a model set is decoded on a
// crew of threads, which the first decode would start. Both are made on a
// thread of their own once `initialize` is answered (not before: that would
// delay the answer), and are usually ready by the first tool call: one
// helper builds the registry while the others start, then wait for the next
// crew. A build that fails (memory ran out) leaves nothing behind, and the
// first use builds it again and reports the failure as its own; a thread the
// system refuses leaves the work to that use.
void prepare_for_tool_calls() {
  try {
    std::thread([] {
      try {
        util::run_on_crew(util::core_count(), util::core_count(), [](std::size_t task) {
          if (task == 0) (void)schema::type_registry();
        });
      } catch (...) {
      }
    }).detach();
  } catch (...) {
  }
}

}  // namespace

std::string choose_workspace(const std::optional<std::string>& dir, const std::optional<std::string>& model_dir) {
  if (dir) return *dir;
  if (model_dir && !model_dir->empty()) return *model_dir;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return ".";
  return cwd.string();
}

namespace {

// Said when the start itself runs out of memory: a fixed text, as there may
// be none to build one with.
constexpr const char* out_of_memory_at_start = "wrenserve: cannot start: out of memory\n";

}  // namespace

int serve(const StartChoice& choice, const Settings& settings, std::istream& in, std::ostream& out,
          std::ostream& errors, std::optional<Session>& session) {
  // Memory can run out anywhere in the start (a small address-space limit);
  // the loop itself answers such failures of a request and goes on, so what
  // arrives here is a start that could not be made.
  try {
    session.emplace(new_session(choose_workspace(choice.dir, settings.model_dir)));
    session->settings = settings.session;
    session->after_initialize = prepare_for_tool_calls;
    session->heap_freed = give_back_free_heap;
    return run_message_loop(*session, in, out, errors);
  } catch (const std::bad_alloc&) {
    errors << out_of_memory_at_start;
  } catch (const std::exception& e) {
    errors << "wrenserve: cannot start: " << e.what() << "\n";
  }
  errors.flush();
  return 1;
}

int run_server(int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const StartChoice choice = scan_arguments(args);
  if (choice.action == StartChoice::Action::Version) {
    std::printf("wrenserve %s\n", server_version);
    return 0;
  }
  if (choice.action == StartChoice::Action::Usage) {
    std::fputs("usage: wrenserve [--dir <model directory>]\nAn MCP server over stdio; an MCP client starts it.\n",
               stderr);
    return 1;
  }
  restart_with_huge_page_heap(argv);
  set_up_heap();
#ifdef SIGPIPE
  // A client that closes our output must end us quietly, through a failed write.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  int status = 1;
  std::optional<Session> session;  // never torn down: see below
  try {
    // The streams' own buffers are allocated here.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    // Answers are flushed as they are written, by two threads under one lock; a
    // warning written from a tool must not flush the output outside it.
    std::cerr.tie(nullptr);
    // The environment is read here alone, once; the layers below the tools
    // are handed their part before any thread that reads them begins.
    Settings settings = settings_from_environment(stderr);
    settings.session.query_options.side_choice = choice.side_choice;
    schema::use_vocabulary_settings(std::move(settings.vocabularies));
    validation::use_shape_settings(std::move(settings.shapes));
    status = serve(choice, settings, std::cin, std::cout, std::cerr, session);
  } catch (const std::bad_alloc&) {
    std::fputs(out_of_memory_at_start, stderr);
  } catch (const std::exception& e) {
    std::fputs("wrenserve: cannot start: ", stderr);
    std::fputs(e.what(), stderr);
    std::fputs("\n", stderr);
  }
  // Every answer is written and flushed, and nothing is kept on disk: the
  // process ends without tearing down the cache, which may hold gigabytes
  // of small allocations and would keep the client waiting for the exit.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace wren::mcp
