/*
 * Pins what clients see of the tool list: the names and their order, some exact JSON bytes, and
 * the argument schemas. The tests read the list as a JSON tree through tool_list and compare it
 * with its written text, the row table behind it and the lookup by name. Tools are addressed by
 * position throughout, so index 1 is summary and index 4 validate; moving a tool breaks several
 * tests at once.
 */
#include "mcp/tool_catalogue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/json_line.h"

namespace wren::mcp {
namespace {

using json = nlohmann::json;

TEST(ToolCatalogue, SevenToolsInOrder) {
  const json tools = tool_list();
  std::vector<std::string> names;
  for (const auto& t : tools) names.push_back(t["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"list_model_sets", "summary", "find_objects", "get_object", "validate",
                                             "sparql", "describe_class"}));
}

TEST(ToolCatalogue, TheTextIsWrittenAsWriteJsonWritesATree) {
  EXPECT_EQ(tool_list_text(), write_json(tool_list()));
  // Comparing addresses, not texts: both calls must return a reference to the same string, so a
  // caller may keep the reference without copying.
  EXPECT_EQ(&tool_list_text(), &tool_list_text());
}

TEST(ToolCatalogue, OneRowServesTheListAndTheCall) {
  const json tools = tool_list();
  // Stops the test here on a mismatch, because the loop below uses one index for both the list and
  // the table.
  ASSERT_EQ(tools.size(), tool_table().size());
  for (std::size_t i = 0; i < tool_table().size(); ++i) {
    const ToolRow& row = tool_table()[i];
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(tools[i]["name"], std::string(row.name));
    // The lookup must return a pointer to the table's own row, not to a copy, so the list and a
    // call cannot drift apart.
    EXPECT_EQ(find_tool(row.name), &row);
  }
  // Names are matched exactly.
  for (const char* name : {"", "Summary", "summary ", "sparq"}) EXPECT_EQ(find_tool(name), nullptr) << name;
}

TEST(ToolCatalogue, SummaryDescriptorBytes) {
  // Object members are written in key order, since nlohmann::json sorts its keys; that is why
  // annotations comes first and title last, whatever order the descriptor was built in.
  EXPECT_EQ(write_json(tool_list()[1]),
            "{\"annotations\":{\"openWorldHint\":false,\"readOnlyHint\":true},\"description\":\"A model set's "
            "files, model headers (profiles, scenario time, dependencies) and object counts by class.\","
            "\"inputSchema\":{\"properties\":{\"path\":{\"description\":\"Model set: a directory of CIM RDF/XML "
            "files (or one file), relative to the workspace. Default: the workspace directory itself.\","
            "\"type\":\"string\"}},\"type\":\"object\"},\"name\":\"summary\",\"title\":\"Summarise a model set\"}");
}

TEST(ToolCatalogue, ValidateAndSparqlDescriptions) {
  const json tools = tool_list();
  // No program outside this server is named, and the graph's NC objects are said to be there.
  EXPECT_EQ(tools[4]["description"],
            "Run the ENTSO-E SHACL and SPARQL rules over a model set. Returns counts by severity and rule, and the "
            "findings (filterable). Results are cached until a file changes.");
  EXPECT_EQ(tools[5]["description"],
            "Run a SPARQL 1.1 query over a model set's merged CGMES data. Prefixes `cim:`, `eu:`, `md:`, `rdf:`, "
            "`xsd:` and the other CGMES namespaces are pre-bound. Classes are `cim:ACLineSegment`, properties "
            "`cim:IdentifiedObject.name`. Object IRIs come back as mRIDs. NC objects are typed `cim:nc:<Class>`, "
            "their NC-only properties plain literals under `cim:`.");
}

TEST(ToolCatalogue, SchemasAndRequiredMembers) {
  const json tools = tool_list();
  struct Row {
    std::size_t index;
    std::vector<std::string> properties;
    json required;  // null: no member
  };
  // Property names stand in alphabetical order because iterating a JSON object yields its keys
  // sorted; a new property has to be inserted at its sorted place.
  const Row rows[] = {
      {0, {"depth", "root"}, nullptr},
      {1, {"path"}, nullptr},
      {2, {"attribute", "class", "limit", "path", "text", "value"}, nullptr},
      {3, {"limit", "mrid", "path"}, json::array({"mrid"})},
      {4, {"class", "common", "limit", "object", "path", "quality", "rule", "severity", "silence"}, nullptr},
      {5, {"limit", "path", "query"}, json::array({"query"})},
      {6, {"class", "include_unused"}, json::array({"class"})},
  };
  for (const auto& row : rows) {
    const json& schema = tools[row.index]["inputSchema"];
    SCOPED_TRACE(tools[row.index]["name"].get<std::string>());
    std::vector<std::string> props;
    for (auto it = schema["properties"].begin(); it != schema["properties"].end(); ++it) {
      props.push_back(it.key());
      // Defaults are told to the client in the description text, as in "(default 50)", and not as
      // a schema member.
      EXPECT_FALSE(it.value().contains("default"));
    }
    EXPECT_EQ(props, row.properties);
    // A tool without required arguments must leave the member out altogether; an empty array would
    // fail here.
    if (row.required.is_null()) {
      EXPECT_FALSE(schema.contains("required"));
    } else {
      EXPECT_EQ(schema["required"], row.required);
    }
    EXPECT_EQ(write_json(tools[row.index]["annotations"]), "{\"openWorldHint\":false,\"readOnlyHint\":true}");
  }
  EXPECT_EQ(write_json(tools[2]["inputSchema"]["properties"]["limit"]),
            "{\"description\":\"Most rows to return (default 50).\",\"minimum\":1,\"type\":\"integer\"}");
  EXPECT_EQ(tools[3]["inputSchema"]["properties"]["limit"]["description"], "Most rows to return (default 100).");
  // Depth may be 0, unlike the row limit above, whose minimum is 1.
  EXPECT_EQ(tools[0]["inputSchema"]["properties"]["depth"]["minimum"], 0);
  EXPECT_EQ(write_json(tools[4]["inputSchema"]["properties"]["severity"]["enum"]), "[\"Violation\",\"Warning\",\"Info\"]");
  EXPECT_EQ(write_json(tools[4]["inputSchema"]["properties"]["silence"]),
            "{\"description\":\"Rule ids not to report.\",\"items\":{\"type\":\"string\"},\"type\":\"array\"}");
}

}  // namespace
}  // namespace wren::mcp
