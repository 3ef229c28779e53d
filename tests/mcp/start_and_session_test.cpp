#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "mcp/heap_setup.h"
#include "mcp/main.h"
#include "mcp/session.h"
#include "server_process.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;
using Action = StartChoice::Action;

TEST(Start, ArgumentScan) {
  struct Case {
    std::vector<std::string_view> args;
    Action action;
    std::optional<std::string> dir;
    sparql::SideChoice side = sparql::SideChoice::Costed;
  };
  const Case cases[] = {
      {{}, Action::Run, std::nullopt},
      {{"--dir", "a", "--dir", "b"}, Action::Run, "b"},
      {{"--dir", "a", "--dir"}, Action::Run, std::nullopt},
      {{"--dir", "-V"}, Action::Run, "-V"},
      {{"--dir", ""}, Action::Run, ""},
      {{"--dir", "x", "-V"}, Action::Version, "x"},
      {{"-V", "--bogus"}, Action::Version, std::nullopt},
      {{"--version"}, Action::Version, std::nullopt},
      {{"--bogus", "-V"}, Action::Usage, std::nullopt},
      {{"-h"}, Action::Usage, std::nullopt},
      {{"--help"}, Action::Usage, std::nullopt},
      {{"-v"}, Action::Usage, std::nullopt},
      {{"--DIR", "a"}, Action::Usage, std::nullopt},
      {{"--dir=models"}, Action::Usage, std::nullopt},
      {{"models"}, Action::Usage, std::nullopt},
      {{""}, Action::Usage, std::nullopt},
      {{"--side-choice", "kept", "--dir", "a"}, Action::Run, "a", sparql::SideChoice::Kept},
      {{"--side-choice", "handed", "--side-choice", "costed"}, Action::Run, std::nullopt},
      {{"--side-choice", "handed"}, Action::Run, std::nullopt, sparql::SideChoice::Handed},
      {{"--side-choice"}, Action::Usage, std::nullopt},
      {{"--side-choice", "sideways"}, Action::Usage, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (auto a : c.args) trace += std::string(a) + " ";
    SCOPED_TRACE(trace);
    const StartChoice s = scan_arguments(c.args);
    EXPECT_EQ(s.action, c.action);
    if (c.action != Action::Usage) {
      EXPECT_EQ(s.dir, c.dir);
      EXPECT_EQ(s.side_choice, c.side);
    }
  }
}

TEST(Start, WorkspaceChoice) {
  EXPECT_EQ(choose_workspace(std::string("d"), "/env"), "d");
  EXPECT_EQ(choose_workspace(std::string(""), "/env"), "");
  EXPECT_EQ(choose_workspace(std::nullopt, "/env"), "/env");
  EXPECT_EQ(choose_workspace(std::nullopt, ""), fs::current_path().string());
  EXPECT_EQ(choose_workspace(std::nullopt, std::nullopt), fs::current_path().string());
}

// The entry owns the heap: the session it serves hands the work that frees
// many heap blocks at once (a graph build) the heap's give-back.
TEST(Start, ServedSessionHandsTheHeapBackThroughTheEntry) {
  StartChoice choice;
  choice.dir = fs::temp_directory_path().string();
  std::istringstream in("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
  std::ostringstream out;
  std::ostringstream errors;
  std::optional<Session> session;
  EXPECT_EQ(serve(choice, Settings{}, in, out, errors, session), 0);
  EXPECT_EQ(out.str(), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->heap_freed, &give_back_free_heap);
}

// The built executable, driven as a client would.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

TEST(Process, VersionUsageAndClosedOutput) {
  const std::string exe = std::string(WREN_BINARY_DIR) + "/wrenserve";
  int status = 0;
  EXPECT_EQ(run(exe + " -V 2>&1", &status), "wrenserve 0.5.1\n");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(run(exe + " --dir x --version --bogus 2>/dev/null", &status), "wrenserve 0.5.1\n");
  EXPECT_EQ(run(exe + " --help 2>&1 >/dev/null", &status),
            "usage: wrenserve [--dir <model directory>]\nAn MCP server over stdio; an MCP client starts it.\n");
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(run(exe + " --dir=models 2>/dev/null", &status), "");
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // A workspace that does not exist still answers.
  EXPECT_EQ(run("printf '{\"id\":1,\"method\":\"ping\"}\\n' | " + exe + " --dir /no/such/dir", &status),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The reader goes away: the next write fails and the server ends with status 0.
  const std::string piped = run("bash -c 'yes \"{\\\"id\\\":1,\\\"method\\\":\\\"ping\\\"}\" | head -n 200000 | " + exe +
                                    " | head -c 10 >/dev/null; echo ${PIPESTATUS[2]}'",
                                &status);
  EXPECT_EQ(piped, "0\n");
}

// The NUL-separated entries of a /proc file of a process.
std::vector<std::string> proc_entries(pid_t pid, const char* name) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  std::vector<std::string> entries;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nul = std::min(text.find('\0', at), text.size());
    entries.push_back(text.substr(at, nul - at));
    at = nul + 1;
  }
  return entries;
}

// The GLIBC_TUNABLES settings a process started with. glibc 2.36 ends each
// tunable it parsed with a NUL in the process's own copy of its start
// environment, which /proc shows: the tunables after the first follow as
// entries of their own.
std::vector<std::string> start_tunables(pid_t pid) {
  std::vector<std::string> found;
  const std::vector<std::string> env = proc_entries(pid, "environ");
  for (std::size_t i = 0; i < env.size(); ++i) {
    if (!env[i].starts_with("GLIBC_TUNABLES=")) continue;
    std::string value = env[i].substr(15);
    while (i + 1 < env.size() && env[i + 1].starts_with("glibc.")) value += ":" + env[++i];
    found.push_back(value);
  }
  return found;
}

// Whether the process's main heap (the [heap] mapping) asks for huge pages.
bool heap_asks_for_huge_pages(pid_t pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  bool in_heap = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.ends_with("[heap]")) in_heap = true;
    if (in_heap && line.starts_with("VmFlags:")) return (line + " ").find(" hg ") != std::string::npos;
  }
  return false;
}

// The server runs with glibc's heap asking for huge pages, which glibc takes
// only from the environment at a process's start: it executes itself again
// with the tunable added to the user's others, arguments kept; a choice of
// the user's own about huge pages is left as it is.
TEST(Process, HeapAsksForHugePagesUnlessTheUserChose) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's heap is not glibc's";
#endif
#if !defined(__GLIBC__)
  GTEST_SKIP() << "not glibc";
#endif
  {
    std::ifstream thp("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(thp, modes);
    if (modes.find("[never]") != std::string::npos) GTEST_SKIP() << "the system gives no huge pages";
  }
  struct Case {
    const char* given;
    const char* seen;
    bool huge;
  };
  const Case cases[] = {
      {"", "glibc.malloc.hugetlb=1", true},
      {"glibc.malloc.arena_max=4", "glibc.malloc.hugetlb=1:glibc.malloc.arena_max=4", true},
      {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0", false},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", false},
  };
  const std::string workspace = fs::temp_directory_path().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    testing::ServerStart start;
    start.workspace = workspace;
    start.env = {{"GLIBC_TUNABLES", c.given}};
    testing::ServerProcess server(start);
    ASSERT_TRUE(server.started());
    // Answered: the restart, if any, is done.
    ASSERT_TRUE(server.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"));
    EXPECT_EQ(server.read_line(std::chrono::seconds(60)), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}");
    EXPECT_EQ(start_tunables(server.pid()), std::vector<std::string>{c.seen});
    // A kernel without transparent huge pages takes no such advice.
    if (fs::exists("/sys/kernel/mm/transparent_hugepage")) {
      EXPECT_EQ(heap_asks_for_huge_pages(server.pid()), c.huge);
    }
    const std::vector<std::string> args = proc_entries(server.pid(), "cmdline");
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[1], "--dir");
    EXPECT_EQ(args[2], workspace);
  }
}

// The server keeps the name it was started under, as the kernel gave it (the
// file name executed, cut to 15 bytes), whether it restarts itself for its
// heap or not (the user's own choice of huge pages): `ps`, `top` and
// `pgrep -x` find it by that name, not as "exe", the name of the file the
// restart executes.
TEST(Process, KeepsTheNameItWasStartedUnder) {
  const fs::path links = fs::temp_directory_path() / ("wren_names_" + std::to_string(::getpid()));
  fs::remove_all(links);
  fs::create_directories(links);
  const std::string built = std::string(WREN_BINARY_DIR) + "/wrenserve";
  struct Case {
    std::string program;
    const char* comm;
  };
  const Case cases[] = {
      {built, "wrenserve"},
      {(links / "grid-tools").string(), "grid-tools"},
      {(links / "wrenserve-for-the-client").string(), "wrenserve-for-t"},
  };
  for (const Case& c : cases) {
    if (c.program != built) fs::create_symlink(built, c.program);
    for (const char* tunables : {"", "glibc.malloc.arena_max=4", "glibc.malloc.hugetlb=0"}) {
      SCOPED_TRACE(c.program + " with GLIBC_TUNABLES=" + tunables);
      testing::ServerStart start;
      start.workspace = links.string();
      start.program = c.program;
      start.env = {{"GLIBC_TUNABLES", tunables}};
      testing::ServerProcess server(start);
      ASSERT_TRUE(server.started());
      // Answered: the restart, if any, is done.
      ASSERT_TRUE(server.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"));
      ASSERT_EQ(server.read_line(std::chrono::seconds(60)), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}");
      std::ifstream comm("/proc/" + std::to_string(server.pid()) + "/comm");
      std::string name;
      std::getline(comm, name);
      EXPECT_EQ(name, c.comm);
      const std::vector<std::string> args = proc_entries(server.pid(), "cmdline");
      ASSERT_FALSE(args.empty());
      EXPECT_EQ(args[0], c.program);
    }
  }
  fs::remove_all(links);
}

}  // namespace
}  // namespace wren::mcp
