/*
 * Runs the list_model_sets tool on folders built by the fixture and compares its text. The files
 * are written first, then a session is opened on root_ and the tool is called through it with JSON
 * arguments. One test covers root, depth and bad folders, the other the cut after 100 sets.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "mcp/session.h"
#include "mcp/tools.h"
#include "tool_call_support.h"
#include "../workspace/model_folder.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;

class Workspace : public ::wren::testing::ModelFolder {};

TEST_F(Workspace, ListModelSetsTool) {
  cim("m/a.xml", "<md:Model.profile>http://iec.ch/TC57/ns/CIM/Topology-EU/3.0</md:Model.profile>");
  cim("m/sub/b.xml");
  write("f.txt", "x");
  Session s = new_session(root_);
  auto call = [&](const std::string& args) {
    return testing::call_tool_text(s, "list_model_sets", args);
  };
  ToolOutcome all = call("{}");
  EXPECT_EQ(all.kind, ToolOutcome::Kind::Ok);
  EXPECT_EQ(all.text, "2 model set(s) below .:\n\nm/\n  a.xml [TP] (1 kB)\n\nm/sub/\n  b.xml (1 kB)\n");
  // Depth 0 looks at the named folder alone, so m/sub drops out; paths are still given from the
  // workspace root.
  EXPECT_EQ(call("{\"root\":\"m\",\"depth\":0}").text, "1 model set(s) below m:\n\nm/\n  a.xml [TP] (1 kB)\n");
  EXPECT_EQ(call("{\"depth\":0}").text, "No CGMES or NC RDF/XML files at or below . (depth 0).");
  ToolOutcome file = call("{\"root\":\"f.txt\"}");
  EXPECT_EQ(file.kind, ToolOutcome::Kind::Err);
  EXPECT_EQ(file.text, (root_ / "f.txt").string() + " is not a directory");
  EXPECT_EQ(call("{\"root\":\"nope\"}").text, (root_ / "nope").string() + " is not a directory");
}

TEST_F(Workspace, ListModelSetsCutsAtOneHundred) {
  // Makes s000 to s100. The zero padding keeps name order equal to number order, so the one set
  // cut off is s100.
  for (int i = 0; i < 101; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "s%03d/a.xml", i);
    cim(name);
  }
  Session s = new_session(root_);
  ToolOutcome r = testing::call_tool_text(s, "list_model_sets", "{}");
  EXPECT_EQ(r.text.substr(0, 26), "101 model set(s) below .:\n");
  EXPECT_NE(r.text.find("s099/"), std::string::npos);
  EXPECT_EQ(r.text.find("s100/"), std::string::npos);
  const std::string tail = "\xE2\x80\xA6 1 more not shown; narrow `root`.\n";
  EXPECT_EQ(r.text.substr(r.text.size() - tail.size()), tail);
}

}  // namespace
}  // namespace wren::mcp
