// The tools on sets that describe an object more than once, in one file or in
// several: get_object, find_objects, sparql and validate agree on the values
// and classes the files state.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mcp/session.h"
#include "tool_call_support.h"
#include "validate_test_support.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;

using testing::cim_file;
using testing::eq_profile;

const std::string nodes =
    "<cim:TopologicalNode rdf:ID=\"_tn1\"><cim:IdentifiedObject.name>N1</cim:IdentifiedObject.name>"
    "</cim:TopologicalNode>\n"
    "<cim:TopologicalNode rdf:ID=\"_tn2\"><cim:IdentifiedObject.name>N2</cim:IdentifiedObject.name>"
    "</cim:TopologicalNode>\n";

std::string breaker(const std::string& subject, const std::string& fields, const char* cls = "Breaker") {
  return std::string("<cim:") + cls + " " + subject + ">" + fields + "</cim:" + cls + ">\n";
}
std::string open_field(const char* value) { return std::string("<cim:Switch.open>") + value + "</cim:Switch.open>"; }
const std::string named = "<cim:IdentifiedObject.name>B1</cim:IdentifiedObject.name>";
const std::string first = "rdf:ID=\"_b1\"";
const std::string again = "rdf:about=\"#_b1\"";

std::string island(const std::string& subject) {
  return "<cim:TopologicalIsland " + subject +
         "><cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#_tn1\"/>"
         "<cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#_tn2\"/></cim:TopologicalIsland>\n";
}

class RepeatedDescriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("wren_repeated_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    root_ = fs::canonical(root_);
    session_ = new_session(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A set of the given files (bodies after an EQ header each), in order.
  void write_set(const std::string& name, const std::vector<std::string>& bodies) {
    fs::create_directories(root_ / name);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      std::ofstream(root_ / name / ("f" + std::to_string(i + 1) + ".xml"), std::ios::binary)
          << cim_file(eq_profile, bodies[i], static_cast<int>(i + 1));
    }
  }
  std::string call(const std::string& tool, const std::string& arguments) {
    const ToolOutcome out = testing::call_tool_text(session_, tool, arguments);
    EXPECT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
    return out.text;
  }
  std::string sparql(const std::string& set, const std::string& query) {
    return call("sparql", "{\"path\":\"" + set + "\",\"query\":\"" + query + "\"}");
  }

  fs::path root_;
  Session session_;
};

// Each value a set states is shown once by get_object and is one row of a
// query, whether a later description gives it in the same file or in a later
// file; a later file's value replaces an earlier file's.
TEST_F(RepeatedDescriptions, GetObjectAndSparqlShowTheValuesStated) {
  const struct {
    const char* what;
    std::vector<std::string> files;
    const char* mrid;
    std::string field;  // get_object's row of the property
    const char* query;  // over the property's values
    std::string rows;
  } cases[] = {
      {"one file: a later description's other value is a second value",
       {breaker(first, named + open_field("false")) + breaker(again, open_field("true"))}, "_b1",
       "  Switch.open = false; true\n", "SELECT ?v WHERE { ?s cim:Switch.open ?v } ORDER BY ?v",
       "v\nfalse\ntrue\n(2 row(s))\n"},
      {"one file: the same value again is one value",
       {breaker(first, named + open_field("false")) + breaker(again, open_field("false"))}, "_b1",
       "  Switch.open = false\n", "SELECT ?v WHERE { ?s cim:Switch.open ?v }", "v\nfalse\n(1 row(s))\n"},
      {"two files: the later file's value replaces",
       {breaker(first, named + open_field("false")), breaker(again, open_field("true"))}, "_b1",
       "  Switch.open = true\n", "SELECT ?v WHERE { ?s cim:Switch.open ?v }", "v\ntrue\n(1 row(s))\n"},
      {"one file: references given again are listed once",
       {nodes + island("rdf:ID=\"_i\"") + island("rdf:about=\"#_i\"")}, "_i",
       "  TopologicalIsland.TopologicalNodes = \xE2\x86\x92 TopologicalNode _tn1 \"N1\"; \xE2\x86\x92 TopologicalNode "
       "_tn2 \"N2\"  (written more than once)\n",
       "SELECT ?n WHERE { ?s cim:TopologicalIsland.TopologicalNodes ?n } ORDER BY ?n", "n\n_tn1\n_tn2\n(2 row(s))\n"},
      {"three files each giving the references: listed once, the note kept",
       {nodes + island("rdf:ID=\"_i\""), island("rdf:about=\"#_i\""), island("rdf:about=\"#_i\"")}, "_i",
       "  TopologicalIsland.TopologicalNodes = \xE2\x86\x92 TopologicalNode _tn1 \"N1\"; \xE2\x86\x92 TopologicalNode "
       "_tn2 \"N2\"  (written more than once)\n",
       "SELECT ?n WHERE { ?s cim:TopologicalIsland.TopologicalNodes ?n } ORDER BY ?n", "n\n_tn1\n_tn2\n(2 row(s))\n"},
      {"a later file writing a reference once after one written twice: no note",
       {nodes + island("rdf:ID=\"_i\""),
        "<cim:TopologicalIsland rdf:about=\"#_i\"><cim:TopologicalIsland.TopologicalNodes rdf:resource=\"#_tn2\"/>"
        "</cim:TopologicalIsland>\n"},
       "_i", "  TopologicalIsland.TopologicalNodes = \xE2\x86\x92 TopologicalNode _tn2 \"N2\"\n",
       "SELECT ?n WHERE { ?s cim:TopologicalIsland.TopologicalNodes ?n }", "n\n_tn2\n(1 row(s))\n"},
  };
  int set = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "set" + std::to_string(++set);
    write_set(name, c.files);
    const std::string shown = call("get_object", "{\"path\":\"" + name + "\",\"mrid\":\"" + c.mrid + "\"}");
    const std::string property = c.field.substr(0, c.field.find(" = ") + 3);
    const std::size_t at = shown.find(property);
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(at, shown.find('\n', at) + 1 - at), c.field);
    EXPECT_EQ(sparql(name, c.query), c.rows);
  }
}

// Every class an object is described with: get_object names it, find_objects
// finds the object by it, and a query by class finds it too.
TEST_F(RepeatedDescriptions, EveryClassIsFoundByEachTool) {
  const struct {
    const char* what;
    std::vector<std::string> files;
  } cases[] = {
      {"one file", {breaker(first, named) + breaker(again, "", "Disconnector")}},
      {"two files", {breaker(first, named), breaker(again, "", "Disconnector")}},
  };
  int set = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "classes" + std::to_string(++set);
    write_set(name, c.files);
    const std::string path = "{\"path\":\"" + name + "\"";
    EXPECT_NE(call("get_object", path + ",\"mrid\":\"_b1\"}").find("\nalso typed: Disconnector\n"), std::string::npos);
    EXPECT_EQ(call("find_objects", path + ",\"class\":\"Disconnector\"}"),
              "1 matching object(s):\nBreaker _b1 \"B1\"\n");
    EXPECT_EQ(sparql(name, "SELECT ?s WHERE { ?s a cim:Disconnector }"), "s\n_b1\n(1 row(s))\n");
    EXPECT_EQ(sparql(name, "SELECT ?c WHERE { ?s cim:IdentifiedObject.name ?n . ?s a ?c } ORDER BY ?c"),
              "c\ncim:Breaker\ncim:Disconnector\n(2 row(s))\n");
  }
}

// validate reports a value a later description gives in the same file as it
// reports two values written in one description; a later file's value
// replaces the earlier one, as one value does.
TEST_F(RepeatedDescriptions, ValidateSeesTheValuesStated) {
  const std::string closed = "<cim:Switch.normalOpen>false</cim:Switch.normalOpen>";
  const std::string name_and = named + closed;
  const std::string other = "<cim:Switch.normalOpen>true</cim:Switch.normalOpen>";
  const auto report = [&](const std::string& set, const std::vector<std::string>& files) {
    write_set(set, files);
    return testing::by_rule_block(call("validate", "{\"path\":\"" + set + "\"}"));
  };
  const std::string both = report("both", {breaker(first, name_and + other)});
  const std::string once = report("once", {breaker(first, name_and)});
  // The second value is reported: the test sees it.
  ASSERT_NE(both, once);
  EXPECT_EQ(report("later_description", {breaker(first, name_and) + breaker(again, other)}), both);
  EXPECT_EQ(report("same_again", {breaker(first, name_and) + breaker(again, closed)}), once);
}

}  // namespace
}  // namespace wren::mcp
