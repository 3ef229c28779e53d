#include "mcp/tool_catalogue.h"

#include <cassert>
#include <string>

#include <nlohmann/json.hpp>

#include "mcp/tool_sparql.h"
#include "mcp/tools_internal.h"

namespace wren::mcp {

using json = nlohmann::json;

namespace {

json prop(const char* type, const std::string& description) { return json{{"type", type}, {"description", description}}; }

json object_schema(json properties, const char* required = nullptr) {
  json schema{{"type", "object"}, {"properties", std::move(properties)}};
  if (required) schema["required"] = json::array({required});
  return schema;
}

json path_property() {
  return prop("string",
              "Model set: a directory of CIM RDF/XML files (or one file), relative to the workspace. "
              "Default: the workspace directory itself.");
}

json list_model_sets_schema(const ToolDefaults& defaults) {
  json depth = prop("integer", "How many directory levels to descend (default " + std::to_string(defaults.depth) + ").");
  depth["minimum"] = 0;
  return object_schema(
      json{{"root", prop("string", "Directory to search, relative to the workspace (default: the workspace).")},
           {"depth", depth}});
}

json summary_schema(const ToolDefaults&) { return object_schema(json{{"path", path_property()}}); }

json find_objects_schema(const ToolDefaults& defaults) {
  return object_schema(
      json{{"path", path_property()},
           {"class", prop("string", "Class name, e.g. `ACLineSegment`, `Breaker`, `nc:PowerSchedule`.")},
           {"text", prop("string", "Case-insensitive substring of the name, description or mRID.")},
           {"attribute", prop("string", "Field to filter on: `Switch.open`, or just `open`.")},
           {"value", prop("string",
                          "Value the attribute must have (text as written, a referenced mRID, or an enumeration "
                          "value such as `PhaseCode.ABC`); omit to require only that it is present.")},
           {"limit", limit_property(defaults.limit)}});
}

json get_object_schema(const ToolDefaults& defaults) {
  return object_schema(json{{"path", path_property()},
                            {"mrid", prop("string", "The object's mRID (with or without leading `_` or `#`).")},
                            {"limit", limit_property(defaults.limit)}},
                       "mrid");
}

json validate_schema(const ToolDefaults& defaults) {
  json silence = prop("array", "Rule ids not to report.");
  silence["items"] = json{{"type", "string"}};
  json severity = prop("string", "Only this severity.");
  severity["enum"] = json::array({"Violation", "Warning", "Info"});
  return object_schema(json{{"path", path_property()},
                            {"common", prop("boolean", "Also run the common cross-profile checks (default false).")},
                            {"quality", prop("boolean", "Also run the modelling-quality checks (default false).")},
                            {"silence", silence},
                            {"rule", prop("string", "Only findings whose rule id contains this text.")},
                            {"object", prop("string", "Only findings about this mRID.")},
                            {"class", prop("string", "Only findings about objects of this class.")},
                            {"severity", severity},
                            {"limit", limit_property(defaults.limit)}});
}

json sparql_schema(const ToolDefaults& defaults) {
  return object_schema(json{{"path", path_property()},
                            {"query", prop("string", "The query (SELECT, ASK, CONSTRUCT or DESCRIBE).")},
                            {"limit", limit_property(defaults.limit)}},
                       "query");
}

json describe_class_schema(const ToolDefaults&) {
  return object_schema(
      json{{"class", prop("string",
                          "Class name, e.g. `SynchronousMachine`; `nc:` prefix for NC only. Or `Class.attribute` "
                          "for one attribute, or an enumeration or `Enumeration.value`.")},
           {"include_unused", prop("boolean", "Also list association ends no profile exchanges (default false).")}},
      "class");
}

// In the order `tools/list` gives them.
constexpr ToolRow tool_rows[] = {
    {"list_model_sets", "List model sets",
     "Find the directories holding CGMES/NC RDF/XML files, with each file's profiles (EQ, SSH, SV, TP, \u2026) "
     "read from its header.",
     {0, 6}, &list_model_sets_schema, &run_list_model_sets},
    {"summary", "Summarise a model set",
     "A model set's files, model headers (profiles, scenario time, dependencies) and object counts by class.",
     {}, &summary_schema, &run_summary},
    {"find_objects", "Find objects",
     "Search a model set's objects by class (abstract classes include subclasses: `ConductingEquipment`, "
     "`Switch`), by name/mRID text, and by an attribute's value. Returns mRID, class and name of each match.",
     {50}, &find_objects_schema, &run_find_objects},
    {"get_object", "Get an object",
     "One object by mRID: its class, every field as written (references resolved to class and name) and the "
     "objects that reference it.",
     {100}, &get_object_schema, &run_get_object},
    {"validate", "Validate a model set",
     "Run the ENTSO-E SHACL and SPARQL rules over a model set. Returns counts by severity and rule, and the "
     "findings (filterable). Results are cached until a file changes.",
     {50}, &validate_schema, &run_validate},
    {"sparql", "SPARQL query",
     "Run a SPARQL 1.1 query over a model set's merged CGMES data. Prefixes `cim:`, `eu:`, `md:`, `rdf:`, "
     "`xsd:` and the other CGMES namespaces are pre-bound. Classes are `cim:ACLineSegment`, properties "
     "`cim:IdentifiedObject.name`. Object IRIs come back as mRIDs. NC objects are typed `cim:nc:<Class>`, "
     "their NC-only properties plain literals under `cim:`.",
     {100}, &sparql_schema, &run_sparql},
    {"describe_class", "Describe a CIM class",
     "What the CGMES/NC schema says about a class: its definition from the ENTSO-E vocabulary, superclasses, "
     "subclasses, profiles and every attribute and association it may carry (type, multiplicity, profiles, "
     "definition). Name an attribute (`SvStatus.inService`) for its full definition alone. Also describes "
     "enumerations (`WindingConnection`: every value with its definition) and enumeration values "
     "(`WindingConnection.D`).",
     {}, &describe_class_schema, &run_describe_class},
};

}  // namespace

json limit_property(std::uint64_t default_limit) {
  return json{{"type", "integer"},
              {"minimum", 1},
              {"description", "Most rows to return (default " + std::to_string(default_limit) + ")."}};
}

std::span<const ToolRow> tool_table() { return tool_rows; }

const ToolDefaults& tool_defaults(std::string_view name) {
  const ToolRow* row = find_tool(name);
  assert(row != nullptr && "no tool of that name");
  return row->defaults;
}

const ToolRow* find_tool(std::string_view name) {
  for (const ToolRow& row : tool_rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

json tool_list() {
  const json annotations{{"readOnlyHint", true}, {"openWorldHint", false}};
  json tools = json::array();
  for (const ToolRow& row : tool_rows) {
    tools.push_back(json{{"name", row.name},
                         {"title", row.title},
                         {"description", row.description},
                         {"inputSchema", row.input_schema(row.defaults)},
                         {"annotations", annotations}});
  }
  return tools;
}

}  // namespace wren::mcp
