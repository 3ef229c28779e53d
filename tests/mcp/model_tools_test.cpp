/*
 * Checks the summary, find_objects, get_object, validate and list_model_sets tools against a small
 * equipment file written to a temporary directory. A fixture builds a new directory and session
 * for each test, and the tests send a tool name with JSON argument text through it and compare the
 * answer's text or kind. The session holds the cache of loaded model sets, so calls within one
 * test share it. The first two tests depend on that: they rewrite a file between calls and look at
 * whether the next answer comes from the held model or from the new bytes.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <unistd.h>

#include "model/read_pipeline.h"
#include "mcp/session.h"
#include "mcp/tools.h"
#include "workspace/model_set_cache.h"
#include "model_folder.h"
#include "set_stamps.h"
#include "tool_call_support.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;

// The cache's own tests are with the workspace's; here the tools meet it.
using namespace wren::workspace;

using wren::testing::declared_head;

// Seven objects counting the header, each with a trait some test needs: _b2 stands before _b1,
// though answers list _b1 first; _b0 has no name and points at the absent _gone; the line's
// description is 600 characters long; the terminal has two names; and one Switch.open value ends
// in a space that answers drop. Changing an object here changes the counts and listings expected
// below.
const std::string eq_file =
    declared_head + wren::testing::eq_sc_model_header +
    "<cim:Substation rdf:ID=\"_s1\"><cim:IdentifiedObject.name>North</cim:IdentifiedObject.name></cim:Substation>\n"
    "<cim:Breaker rdf:ID=\"_b2\"><cim:IdentifiedObject.name>Alpha</cim:IdentifiedObject.name>"
    "<cim:Equipment.EquipmentContainer rdf:resource=\"#_s1\"/>"
    "<cim:Switch.open>true </cim:Switch.open></cim:Breaker>\n"
    "<cim:Breaker rdf:ID=\"_b1\"><cim:IdentifiedObject.name>Alpha</cim:IdentifiedObject.name>"
    "<cim:Equipment.EquipmentContainer rdf:resource=\"#_s1\"/>"
    "<cim:Switch.open>false</cim:Switch.open></cim:Breaker>\n"
    "<cim:Breaker rdf:ID=\"_b0\"><cim:Equipment.EquipmentContainer rdf:resource=\"#_gone\"/></cim:Breaker>\n"
    "<cim:ACLineSegment rdf:ID=\"_l1\"><cim:IdentifiedObject.name>Line one</cim:IdentifiedObject.name>"
    "<cim:IdentifiedObject.description>" +
    std::string(600, 'd') +
    "</cim:IdentifiedObject.description>"
    "</cim:ACLineSegment>\n"
    "<cim:Terminal rdf:ID=\"_t1\"><cim:Terminal.ConductingEquipment rdf:resource=\"#_l1\"/>"
    "<cim:Terminal.phases rdf:resource=\"http://iec.ch/TC57/CIM100#PhaseCode.ABC\"/>"
    "<cim:IdentifiedObject.name>T</cim:IdentifiedObject.name><cim:IdentifiedObject.name>T2</cim:IdentifiedObject.name>"
    "</cim:Terminal>\n"
    "</rdf:RDF>\n";

class ModelTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // directories.
    root_ = fs::temp_directory_path() /
            ("wren_tools_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "set");
    // Canonical form needs an existing path, so this follows the creation. It also resolves links
    // in the temporary directory's path, and the cache is later looked up by root_ / "set".
    root_ = fs::canonical(root_);
    write("set/eq.xml", eq_file);
    session_ = new_session(root_);
    // Replaces how the workspace identifies files before any call is made; two tests install their
    // own choice over this one.
    session_.workspace.file_identity = &::wren::testing::settled_identity;
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next tool call reads the complete file. Binary mode keeps the bytes exactly as given.
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  ToolOutcome call(const std::string& tool, const std::string& args) {
    return testing::call_tool_text(session_, tool, args);
  }
  fs::path root_;
  Session session_;
};

// A set first opened by validate keeps the digests of its racy files alike.
TEST_F(ModelTools, ASetFirstValidatedChecksItsRacyFilesByTheirBytes) {
  constexpr std::int64_t t = 1'700'000'000;
  ::wren::testing::SetStamps stamps{t, t, t};
  stamps.give_to(session_.workspace);
  write("set/tp.xml", declared_head + "<cim:Terminal rdf:about=\"#_t1\"/>\n</rdf:RDF>\n");
  ASSERT_EQ(call("validate", R"({"path":"set"})").kind, ToolOutcome::Kind::Ok);
  const ModelSetEntry& entry = session_.workspace.model_sets.at(root_ / "set");
  // Both files are expected to be unsettled, eq.xml before tp.xml, each with the digest of its
  // current bytes.
  ASSERT_EQ(entry.unsettled.size(), 2u);
  EXPECT_EQ(entry.unsettled[0].digest, model::file_digest(root_ / "set/eq.xml"));
  EXPECT_EQ(entry.unsettled[1].digest, model::file_digest(root_ / "set/tp.xml"));
  // Keeps the model's address so that the check after the next call can show that it was reused.
  // That check looks the entry up again instead of relying on this reference.
  const model::ModelIndex* model = entry.model.get();
  stamps.now = t + 1;
  EXPECT_NE(call("get_object", R"({"path":"set","mrid":"_s1"})").text.find("\"North\""), std::string::npos);
  EXPECT_EQ(session_.workspace.model_sets.at(root_ / "set").model.get(), model);
  std::string text = eq_file;
  // North and South are both five bytes, so the file's size does not reveal the change.
  text.replace(text.find("North"), 5, "South");
  write("set/eq.xml", text);
  EXPECT_NE(call("get_object", R"({"path":"set","mrid":"_s1"})").text.find("\"South\""), std::string::npos);
}

// A file rewritten under every stamp it had a minute before the call that
// read it is trusted by its stamps (the cache's tests tell when); the
// summary then describes it as its model read it, not as it now is.
TEST_F(ModelTools, TheSummaryDescribesFilesAsTheirModelReadThem) {
  session_.workspace.file_identity = &::wren::testing::whole_second_identity;
  const fs::path file = root_ / "set/eq.xml";
  // A whole-second time one minute back, which can be set again exactly after the rewrite.
  const auto stamp = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) - std::chrono::seconds(60);
  fs::last_write_time(file, stamp);
  const std::string before = call("summary", R"({"path":"set"})").text;
  ASSERT_NE(before.find("eq.xml [EQ, SC]"), std::string::npos) << before;
  std::string text = eq_file;
  // Both strings have 16 characters, so the size stays the same. The profile is part of the
  // summary's header lines, so a summary made from the new bytes would differ from the first.
  text.replace(text.find("CoreEquipment-EU"), 16, "OtherEquipmentXX");
  write("set/eq.xml", text);
  fs::last_write_time(file, stamp);
  EXPECT_EQ(call("summary", R"({"path":"set"})").text, before);
}

// The JSON escape puts a real NUL inside the decoded path. If the path were cut there, the first
// call would name the existing set and succeed instead of failing.
TEST_F(ModelTools, NulInAPathNamesNothing) {
  EXPECT_EQ(call("summary", "{\"path\":\"set\\u0000/../x\"}").kind, ToolOutcome::Kind::Err);
  EXPECT_EQ(call("list_model_sets", "{\"root\":\"set\\u0000\"}").kind, ToolOutcome::Kind::Err);
}

TEST_F(ModelTools, Summary) {
  const ToolOutcome r = call("summary", "{\"path\":\"set\"}");
  ASSERT_EQ(r.kind, ToolOutcome::Kind::Ok) << r.text;
  // Classes are listed by falling count, then by name: three Breakers first, then the four classes
  // with one object each. The header counts as an object, which makes 3 + 4 = 7.
  EXPECT_EQ(r.text,
            "Model set set \xE2\x80\x94 1 file(s), 7 objects\n"
            "  eq.xml [EQ, SC] (3 kB)\n"
            "\nModel headers:\n"
            "  FullModel urn:uuid:m1\n"
            "    Model.profile = http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0, "
            "http://iec.ch/TC57/ns/CIM/ShortCircuit-EU/3.0\n"
            "    Model.version = 1\n"
            "\nObjects by class (5 classes):\n"
            "        3  Breaker\n"
            "        1  ACLineSegment\n"
            "        1  FullModel\n"
            "        1  Substation\n"
            "        1  Terminal\n");
  // A single file can also be named as the set. The 40 is in bytes, of which the dash takes three,
  // so the expected text stops inside "objects".
  EXPECT_EQ(call("summary", "{\"path\":\"set/eq.xml\"}").text.substr(0, 40), "Model set set/eq.xml \xE2\x80\x94 1 file(s), 7 ob");
}

TEST_F(ModelTools, FindObjects) {
  // The first two cases fix the order of checks: a value without an attribute is reported before
  // the unknown class, and the unknown class before the missing path. The others show that a class
  // also finds its subclasses, that names and values match in any case, that a reference matches
  // without its underscore, and that a limit of 0 still lists one object.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"value\":\"x\",\"class\":\"Qzx\"}", "`value` needs `attribute`"},
      {"{\"class\":\"Qzx\",\"path\":\"nowhere\"}", "unknown class `Qzx`"},
      {"{\"path\":\"set\",\"class\":\"switch\"}",
       "3 matching object(s):\nBreaker _b0\nBreaker _b1 \"Alpha\"\nBreaker _b2 \"Alpha\"\n"},
      {"{\"path\":\"set\",\"class\":\"ConductingEquipment\",\"limit\":0}",
       "4 matching object(s):\nACLineSegment _l1 \"Line one\"\n\xE2\x80\xA6 3 more not shown; raise `limit` or narrow "
       "the search.\n"},
      {"{\"path\":\"set\",\"attribute\":\"OPEN\",\"value\":\"TRUE\"}",
       "1 matching object(s):\nBreaker _b2 \"Alpha\"  [Switch.open = true]\n"},
      {"{\"path\":\"set\",\"attribute\":\"Equipment.EquipmentContainer\",\"value\":\"#s1\"}",
       "2 matching object(s):\nBreaker _b1 \"Alpha\"  [Equipment.EquipmentContainer = _s1]\nBreaker _b2 \"Alpha\"  "
       "[Equipment.EquipmentContainer = _s1]\n"},
      {"{\"path\":\"set\",\"attribute\":\"phases\",\"value\":\"PhaseCode.abc\"}",
       "1 matching object(s):\nTerminal _t1 \"T\"  [Terminal.phases = PhaseCode.ABC]\n"},
      {"{\"path\":\"set\",\"text\":\"LINE ONE\"}", "1 matching object(s):\nACLineSegment _l1 \"Line one\"\n"},
      {"{\"path\":\"set\",\"text\":\"_b0\"}", "1 matching object(s):\nBreaker _b0\n"},
      {"{\"path\":\"set\",\"text\":\"zzz\"}", "No matching objects."},
  };
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(args);
    EXPECT_EQ(call("find_objects", args).text, text);
  }
}

TEST_F(ModelTools, GetObject) {
  // Five spellings of one id must give the same answer. Two breakers refer to the substation, so
  // with a limit of 1 the count stays 2, one is listed and one is reported as not shown.
  for (const char* mrid : {"_s1", "s1", "##_s1", " #s1 ", "urn:uuid:s1"}) {
    SCOPED_TRACE(mrid);
    const ToolOutcome r = call("get_object", std::string("{\"path\":\"set\",\"mrid\":\"") + mrid + "\",\"limit\":1}");
    ASSERT_EQ(r.kind, ToolOutcome::Kind::Ok) << r.text;
    EXPECT_EQ(r.text,
              "Substation _s1 \"North\"\nclass chain: IdentifiedObject \xE2\x86\x92 PowerSystemResource \xE2\x86\x92 "
              "ConnectivityNodeContainer \xE2\x86\x92 EquipmentContainer \xE2\x86\x92 Substation\n"
              "\nFields:\n  IdentifiedObject.name = North\n"
              "\nReferenced by (2):\n  Breaker _b1 \"Alpha\" via Equipment.EquipmentContainer\n"
              "\xE2\x80\xA6 1 more not shown; raise `limit`.\n");
  }
  // The error repeats the id without its outer spaces but keeps the # as written.
  EXPECT_EQ(call("get_object", "{\"path\":\"set\",\"mrid\":\" #x \"}").text,
            "no object `#x` in this model set; find_objects searches by name");
  const std::string t = call("get_object", "{\"path\":\"set\",\"mrid\":\"t1\"}").text;
  EXPECT_NE(t.find("  IdentifiedObject.name = T; T2  (written more than once)\n"), std::string::npos);
  EXPECT_NE(t.find("  Terminal.ConductingEquipment = \xE2\x86\x92 ACLineSegment _l1 \"Line one\"\n"), std::string::npos);
  EXPECT_NE(t.find("  Terminal.phases = PhaseCode.ABC"), std::string::npos);
  // A reference to an absent object is still shown, with its id and a note in place of class and
  // name.
  const std::string b0 = call("get_object", "{\"path\":\"set\",\"mrid\":\"b0\"}").text;
  EXPECT_NE(b0.find("Equipment.EquipmentContainer = \xE2\x86\x92 _gone (not in this model set)\n"), std::string::npos);
  const std::string l1 = call("get_object", "{\"path\":\"set\",\"mrid\":\"_l1\"}").text;
  // The long description is cut to 500 characters, followed by an ellipsis and the full length.
  EXPECT_NE(l1.find(std::string(500, 'd') + "\xE2\x80\xA6 (600 characters)\n"), std::string::npos);
}

}  // namespace
}  // namespace wren::mcp
