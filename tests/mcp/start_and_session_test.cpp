#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "mcp/main.h"
#include "mcp/session.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;
using Action = StartChoice::Action;

TEST(Start, ArgumentScan) {
  struct Case {
    std::vector<std::string_view> args;
    Action action;
    std::optional<std::string> dir;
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
  };
  for (const auto& c : cases) {
    std::string trace;
    for (auto a : c.args) trace += std::string(a) + " ";
    SCOPED_TRACE(trace);
    const StartChoice s = scan_arguments(c.args);
    EXPECT_EQ(s.action, c.action);
    if (c.action != Action::Usage) {
      EXPECT_EQ(s.dir, c.dir);
    }
  }
}

TEST(Start, WorkspaceChoice) {
  EXPECT_EQ(choose_workspace(std::string("d"), "/env"), "d");
  EXPECT_EQ(choose_workspace(std::string(""), "/env"), "");
  EXPECT_EQ(choose_workspace(std::nullopt, "/env"), "/env");
  EXPECT_EQ(choose_workspace(std::nullopt, ""), fs::current_path().string());
  EXPECT_EQ(choose_workspace(std::nullopt, nullptr), fs::current_path().string());
}

class SessionPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("wren_session_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "models" / "a");
    root_ = fs::canonical(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(SessionPaths, ResolveAndDisplay) {
  Session s = new_session(root_ / "models" / ".." / "models");
  EXPECT_EQ(s.workspace, root_ / "models");
  EXPECT_EQ(resolve_model_path(s, std::nullopt), s.workspace);
  EXPECT_EQ(resolve_model_path(s, std::string_view("  ")), s.workspace);
  EXPECT_EQ(resolve_model_path(s, std::string_view("a")), resolve_model_path(s, (root_ / "models" / "a").string()));
  EXPECT_EQ(resolve_model_path(s, std::string_view(".")), s.workspace);
  EXPECT_EQ(display_relative(s, resolve_model_path(s, std::string_view("."))), ".");
  EXPECT_EQ(display_relative(s, resolve_model_path(s, s.workspace.string())), ".");
  EXPECT_EQ(display_relative(s, resolve_model_path(s, std::string_view("a"))), "a");
  EXPECT_EQ(resolve_model_path(s, std::string_view("missing/x")), s.workspace / "missing/x");
  EXPECT_EQ(display_relative(s, root_), root_.string());
  // A sibling whose name starts like the workspace is not below it.
  EXPECT_EQ(display_relative(s, fs::path(root_ / "models2")), (root_ / "models2").string());
  // A workspace that cannot be canonicalised is kept as given.
  EXPECT_EQ(new_session("no/such/dir").workspace, fs::path("no/such/dir"));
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

}  // namespace
}  // namespace wren::mcp
