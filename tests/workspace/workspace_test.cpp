/*
 * Checks on a real directory tree, made afresh for the test, how a workspace settles its root, how
 * a model path given as text becomes a full path, and how a full path is shortened again for
 * display.
 */
#include "workspace/workspace.h"

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <unistd.h>

namespace wren::workspace {
namespace {

namespace fs = std::filesystem;

class WorkspacePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's tree, which TearDown removes whole.
    root_ = fs::temp_directory_path() / ("wren_workspace_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "models" / "a");
    // This must follow the creation, because canonical() fails on a path that does not exist.
    // Without it a temporary directory reached through a symbolic link would differ from w.root.
    root_ = fs::canonical(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(WorkspacePaths, ResolveAndDisplay) {
  Workspace w = new_workspace(root_ / "models" / ".." / "models");
  EXPECT_EQ(w.root, root_ / "models");
  EXPECT_EQ(resolve_model_path(w, std::nullopt), w.root);
  EXPECT_EQ(resolve_model_path(w, std::string_view("  ")), w.root);
  EXPECT_EQ(resolve_model_path(w, std::string_view("a")), resolve_model_path(w, (root_ / "models" / "a").string()));
  EXPECT_EQ(resolve_model_path(w, std::string_view(".")), w.root);
  EXPECT_EQ(display_relative(w, resolve_model_path(w, std::string_view("."))), ".");
  EXPECT_EQ(display_relative(w, resolve_model_path(w, w.root.string())), ".");
  EXPECT_EQ(display_relative(w, resolve_model_path(w, std::string_view("a"))), "a");
  EXPECT_EQ(resolve_model_path(w, std::string_view("missing/x")), w.root / "missing/x");
  EXPECT_EQ(display_relative(w, root_), root_.string());
  // A sibling whose name starts like the workspace is not below it.
  EXPECT_EQ(display_relative(w, fs::path(root_ / "models2")), (root_ / "models2").string());
  // A workspace that cannot be canonicalised is kept as given.
  EXPECT_EQ(new_workspace("no/such/dir").root, fs::path("no/such/dir"));
}

}  // namespace
}  // namespace wren::workspace
