/*
 * Holds the table of tools and writes it out as the JSON catalogue. Each row pairs a tool's texts
 * and defaults with two functions: one writes its argument schema, the other runs it. The schema
 * functions build on ObjectText, which gathers members as finished JSON text and puts them in key
 * order when taken. tool_list_text joins the rows into one array and keeps it, and tool_list
 * parses that text, so both forms carry the same content.
 */
#include "mcp/tool_catalogue.h"

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/json_line.h"
#include "mcp/tool_sparql.h"
#include "mcp/tools_internal.h"

namespace wren::mcp {

using json = nlohmann::json;

namespace {

// A JSON text, as write_json writes it.
std::string text_of(std::string_view s) { return write_json(json(s)); }

// A JSON object written as text, member by member: taken, its members are
// in the byte order of their keys, as write_json writes an object.
class ObjectText {
 public:
  // The value must already be JSON: `1` passed here becomes a number, while a string has to go
  // through text_of first. Keys are held as views and must outlive this object, which the literals
  // used in this code do. Duplicate keys are not merged, so give each key once.
  ObjectText& member(std::string_view key, std::string written) {
    members_.emplace_back(key, std::move(written));
    return *this;
  }
  // The nested object is written at once, so later changes to it do not reach this one.
  ObjectText& member(std::string_view key, ObjectText object) { return member(key, object.take()); }

  std::string take() {
    // Sorting here lets callers add members in whatever order reads best: prop adds `type` first,
    // yet the result is `{"description":…,"type":…}`.
    std::sort(members_.begin(), members_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out = "{";
    for (const auto& [key, value] : members_) {
      // The opening brace is one byte, so a longer text already holds a member and needs a comma.
      if (out.size() > 1) out += ',';
      out += text_of(key);
      out += ':';
      out += value;
    }
    out += '}';
    return out;
  }

 private:
  std::vector<std::pair<std::string_view, std::string>> members_;
};

// A JSON array of texts.
std::string array_of_texts(std::initializer_list<std::string_view> items) {
  std::string out = "[";
  for (std::string_view item : items) {
    if (out.size() > 1) out += ',';
    out += text_of(item);
  }
  return out + "]";
}

// Returned as an ObjectText and not as text, so that callers can still add members such as
// `minimum`, `enum` or `items`.
ObjectText prop(std::string_view type, std::string_view description) {
  ObjectText p;
  p.member("type", text_of(type)).member("description", text_of(description));
  return p;
}

// Takes at most one required name. With `mrid` the schema gains `"required":["mrid"]`; with null
// the member is left out and every argument is optional.
std::string object_schema(ObjectText properties, const char* required = nullptr) {
  ObjectText schema;
  schema.member("type", text_of("object")).member("properties", std::move(properties));
  if (required) schema.member("required", array_of_texts({required}));
  return schema.take();
}

// The schemas that include this leave `path` out of `required`, in keeping with the default its
// description promises.
ObjectText path_property() {
  return prop("string",
              "Model set: a directory of CIM RDF/XML files (or one file), relative to the workspace. "
              "Default: the workspace directory itself.");
}

// The default is stated only in the description, as prose. It comes from the same row the
// handler's defaults are read from, so a changed row changes both.
ObjectText limit_property(std::uint64_t default_limit) {
  ObjectText limit = prop("integer", "Most rows to return (default " + std::to_string(default_limit) + ").");
  limit.member("minimum", "1");
  return limit;
}

// A depth of 0 is allowed, unlike a row limit, whose minimum is 1.
std::string list_model_sets_schema(const ToolDefaults& defaults) {
  ObjectText depth =
      prop("integer", "How many directory levels to descend (default " + std::to_string(defaults.depth) + ").");
  depth.member("minimum", "0");
  ObjectText properties;
  properties.member("root", prop("string", "Directory to search, relative to the workspace (default: the workspace)."))
      .member("depth", std::move(depth));
  return object_schema(std::move(properties));
}

// The defaults go unused, but the parameter must stay: the table stores every schema function
// under one pointer type.
std::string summary_schema(const ToolDefaults&) {
  ObjectText properties;
  properties.member("path", path_property());
  return object_schema(std::move(properties));
}

// No argument is required, so an empty argument object fits this schema.
std::string find_objects_schema(const ToolDefaults& defaults) {
  ObjectText properties;
  properties.member("path", path_property())
      .member("class", prop("string", "Class name, e.g. `ACLineSegment`, `Breaker`, `nc:PowerSchedule`."))
      .member("text", prop("string", "Case-insensitive substring of the name, description or mRID."))
      .member("attribute", prop("string", "Field to filter on: `Switch.open`, or just `open`."))
      .member("value", prop("string",
                            "Value the attribute must have (text as written, a referenced mRID, or an enumeration "
                            "value such as `PhaseCode.ABC`); omit to require only that it is present."))
      .member("limit", limit_property(defaults.limit));
  return object_schema(std::move(properties));
}

std::string get_object_schema(const ToolDefaults& defaults) {
  ObjectText properties;
  properties.member("path", path_property())
      .member("mrid", prop("string", "The object's mRID (with or without leading `_` or `#`)."))
      .member("limit", limit_property(defaults.limit));
  return object_schema(std::move(properties), "mrid");
}

// By their descriptions, `common` and `quality` add checks to the run, while `rule`, `object`,
// `class` and `severity` narrow the findings given back.
std::string validate_schema(const ToolDefaults& defaults) {
  ObjectText silence = prop("array", "Rule ids not to report.");
  // An array needs the type of its elements as a nested object, here `{"type":"string"}`.
  silence.member("items", ObjectText().member("type", text_of("string")));
  ObjectText severity = prop("string", "Only this severity.");
  // JSON Schema compares enum values exactly, so `warning` in lower case does not fit.
  severity.member("enum", array_of_texts({"Violation", "Warning", "Info"}));
  ObjectText properties;
  properties.member("path", path_property())
      .member("common", prop("boolean", "Also run the common cross-profile checks (default false)."))
      .member("quality", prop("boolean", "Also run the modelling-quality checks (default false)."))
      .member("silence", std::move(silence))
      .member("rule", prop("string", "Only findings whose rule id contains this text."))
      .member("object", prop("string", "Only findings about this mRID."))
      .member("class", prop("string", "Only findings about objects of this class."))
      .member("severity", std::move(severity))
      .member("limit", limit_property(defaults.limit));
  return object_schema(std::move(properties));
}

// Only `query` is required; the model set and the row limit fall back to their defaults.
std::string sparql_schema(const ToolDefaults& defaults) {
  ObjectText properties;
  properties.member("path", path_property())
      .member("query", prop("string", "The query (SELECT, ASK, CONSTRUCT or DESCRIBE)."))
      .member("limit", limit_property(defaults.limit));
  return object_schema(std::move(properties), "query");
}

// One required argument covers classes, attributes and enumerations; the handler tells them apart
// by looking the text up.
std::string describe_class_schema(const ToolDefaults&) {
  ObjectText properties;
  properties
      .member("class", prop("string",
                            "Class name, e.g. `SynchronousMachine`; `nc:` prefix for NC only. Or `Class.attribute` "
                            "for one attribute, or an enumeration or `Enumeration.value`."))
      .member("include_unused",
              prop("boolean", "Also list association ends no profile exchanges (default false)."));
  return object_schema(std::move(properties), "class");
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

// The span views a constant array with static storage, so it and pointers to its rows stay valid
// for the whole run.
std::span<const ToolRow> tool_table() { return tool_rows; }

// For names known to be in the table: the row is dereferenced straight after the assert. Use
// find_tool for a name that may be unknown.
const ToolDefaults& tool_defaults(std::string_view name) {
  const ToolRow* row = find_tool(name);
  assert(row != nullptr && "no tool of that name");
  return row->defaults;
}

// Compares exactly, case included, and returns null for an unknown name.
const ToolRow* find_tool(std::string_view name) {
  for (const ToolRow& row : tool_rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

const std::string& tool_list_text() {
  // The language runs this initialiser once, and threads that arrive during the first call wait
  // for it to finish.
  static const std::string text = [] {
    // Every tool gets the same annotations, so they are written once and copied into each row. The
    // values are JSON booleans and therefore not quoted.
    const std::string annotations =
        ObjectText().member("readOnlyHint", "true").member("openWorldHint", "false").take();
    std::string out = "[";
    for (const ToolRow& row : tool_rows) {
      if (out.size() > 1) out += ',';
      // Sorting puts each tool's members out as annotations, description, inputSchema, name,
      // title. The schema and the annotations are JSON already; text_of would turn them into
      // quoted strings.
      out += ObjectText()
                 .member("name", text_of(row.name))
                 .member("title", text_of(row.title))
                 .member("description", text_of(row.description))
                 .member("inputSchema", row.input_schema(row.defaults))
                 .member("annotations", annotations)
                 .take();
    }
    return out + "]";
  }();
  return text;
}

// Parses anew on each call, so the caller owns its tree. The parser throws on malformed text,
// which would include a badly written member value in a row.
json tool_list() { return json::parse(tool_list_text()); }

}  // namespace wren::mcp
