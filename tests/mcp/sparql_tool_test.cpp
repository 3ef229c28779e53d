/*
 * Runs SPARQL queries through the sparql tool on a small model set on disk and compares the text
 * that comes back. The fixture writes the set into a directory of its own and opens a session
 * rooted there; ok() and err() send a query as a JSON line through handle_line, while some tests
 * call the tool directly. The session keeps the opened set and its graph between calls, so tests
 * about stopping and time budgets first open the set with a cheap ASK and only then set up the
 * failure. A last test runs on a real model and is skipped when that model is absent.
 */
#include "mcp/tool_sparql.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "mcp/json_line.h"
#include "mcp/message_loop.h"
#include "mcp/session.h"
#include "set_stamps.h"
#include "tool_call_support.h"
#include "mcp/tools.h"
#include "mcp/tool_catalogue.h"
#include "model_graph/iri.h"
#include "workspace/model_set_cache.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Five objects, chosen so that counts differ by query: all five have a type, but the terminal has
// no name, so a query over names gives four rows. Breaker _b2 refers to _gone, which is not in the
// file, for the dangling reference. The line segment has a UUID as its id because such ids get a
// urn:uuid IRI, unlike the short ones.
const std::string eq_file =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<cim:Substation rdf:ID=\"_s1\"><cim:IdentifiedObject.name>North</cim:IdentifiedObject.name></cim:Substation>\n"
    "<cim:Breaker rdf:ID=\"_b1\"><cim:IdentifiedObject.name>Alpha</cim:IdentifiedObject.name>"
    "<cim:Equipment.EquipmentContainer rdf:resource=\"#_s1\"/></cim:Breaker>\n"
    "<cim:Breaker rdf:ID=\"_b2\"><cim:IdentifiedObject.name>Beta</cim:IdentifiedObject.name>"
    "<cim:Equipment.EquipmentContainer rdf:resource=\"#_gone\"/></cim:Breaker>\n"
    "<cim:ACLineSegment rdf:ID=\"_3f2504e0-4f89-11d3-9a0c-0305e82c3301\">"
    "<cim:IdentifiedObject.name>Line</cim:IdentifiedObject.name>"
    "<cim:ACLineSegment.r>10.5</cim:ACLineSegment.r></cim:ACLineSegment>\n"
    "<cim:Terminal rdf:ID=\"_t1\"/>\n"
    "</rdf:RDF>\n";

class SparqlTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name make the directory unique, so tests running in parallel
    // do not delete each other's files.
    root_ = fs::temp_directory_path() /
            ("wren_sparql_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "set");
    // Resolves symbolic links in the temporary path. It comes after the directory is made, because
    // canonical fails on a missing path, and before the session is made, because the error texts
    // are compared with root_ as the session prints it.
    root_ = fs::canonical(root_);
    std::ofstream(root_ / "set/eq.xml", std::ios::binary) << eq_file;
    session_ = new_session(root_);
    // Set before any call opens the set, so all opening in the test goes through this function.
    session_.workspace.file_identity = &::wren::testing::settled_identity;
  }
  void TearDown() override { fs::remove_all(root_); }

  // One tools/call through the message loop's line handler: the result text,
  // and whether it came back as an error.
  std::pair<std::string, bool> call(const json& arguments) {
    const json request = {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"},
                          {"params", {{"name", "sparql"}, {"arguments", arguments}}}};
    // No line comes back when a request gets no answer, so the result is an optional.
    std::optional<std::string> line = handle_line(session_, request.dump());
    // EXPECT, not ASSERT, because ASSERT can only be used in functions returning void; the next
    // line handles the missing answer and keeps it from being dereferenced.
    EXPECT_TRUE(line);
    if (!line) return {"", true};
    const json response = json::parse(*line);
    // The at() calls throw when a member is missing, so a protocol error without a result fails
    // the test instead of passing as an error text of the tool.
    const json& result = response.at("result");
    return {result.at("content").at(0).at("text").get<std::string>(), result.at("isError").get<bool>()};
  }
  // Expects success on the set of the fixture. Without a limit the argument is left out entirely,
  // so the tool's default applies.
  std::string ok(const std::string& query, std::optional<int> limit = std::nullopt) {
    json args = {{"query", query}, {"path", "set"}};
    if (limit) args["limit"] = *limit;
    auto [text, error] = call(args);
    EXPECT_FALSE(error) << text;
    return text;
  }
  // Takes the whole argument object, so a test can leave out the query or path or give it the
  // wrong type.
  std::string err(const json& args) {
    auto [text, error] = call(args);
    EXPECT_TRUE(error) << text;
    return text;
  }

  fs::path root_;
  // Lives for one test. Calls within the test share its cache of opened sets.
  Session session_;
};

TEST_F(SparqlTool, SelectRowsShowIdsAndBareText) {
  // The prefix cim is used without being declared in the query. Objects are shown by their id
  // instead of their IRI, and literals without quotes.
  EXPECT_EQ(ok("SELECT ?s ?n WHERE { ?s cim:IdentifiedObject.name ?n } ORDER BY ?n"),
            "s\tn\n"
            "_b1\tAlpha\n"
            "_b2\tBeta\n"
            "_3f2504e0-4f89-11d3-9a0c-0305e82c3301\tLine\n"
            "_s1\tNorth\n"
            "(4 row(s))\n");
  // Unbound in some solutions: an empty field; unbound everywhere: tabs only.
  EXPECT_EQ(ok("SELECT ?s ?n WHERE { ?s a cim:Breaker OPTIONAL { ?s cim:IdentifiedObject.name ?n "
               "FILTER(?n = \"Beta\") } } ORDER BY ?s"),
            "s\tn\n_b1\t\n_b2\tBeta\n(2 row(s))\n");
  // VALUES gives one solution that binds neither ?a nor ?b, so the row is two empty fields around
  // a single tab.
  EXPECT_EQ(ok("SELECT ?a ?b WHERE { VALUES ?x { 1 } }"), "a\tb\n\t\n(1 row(s))\n");
  // The file has two breakers, but only the class stated in the file matches: a query for the
  // superclass Switch finds nothing, and the header and the count are still written.
  EXPECT_EQ(ok("SELECT ?s WHERE { ?s a cim:Switch }"), "s\n(0 row(s))\n");
}

TEST_F(SparqlTool, LimitCutsRowsButCountsAll) {
  // Sorted by IRI, not by the id shown: as text, _3f25… would come before _b1, but its urn:uuid
  // IRI sorts after those of the short ids.
  const std::string q = "SELECT ?s WHERE { ?s a ?c } ORDER BY ?s";
  EXPECT_EQ(ok(q, 2),
            "s\n_b1\n_b2\n(5 row(s))\n"
            "\u2026 3 more not shown; raise `limit` or aggregate in the query.\n");
  // A limit of 0 acts as 1: one row is shown and 5 - 1 = 4 are reported as left out.
  EXPECT_EQ(ok(q, 0), "s\n_b1\n(5 row(s))\n"
                      "\u2026 4 more not shown; raise `limit` or aggregate in the query.\n");
  // A limit equal to the number of rows cuts nothing, so the note must be absent.
  EXPECT_EQ(ok(q, 5).find("more not shown"), std::string::npos);
}

TEST_F(SparqlTool, AskIsTheBareBoolean) {
  // Just the word, with no line break and no row count after it.
  EXPECT_EQ(ok("ASK { ?s ?p ?o }"), "true");
  EXPECT_EQ(ok("ASK { ?s a cim:Switch }"), "false");
}

TEST_F(SparqlTool, ConstructAndDescribeWriteTriples) {
  // Ids that are not UUIDs become the base IRI followed by the id, so a query can name _b1 by
  // building that IRI.
  EXPECT_EQ(ok("CONSTRUCT { ?s cim:Equipment.EquipmentContainer ?c } WHERE { ?s cim:Equipment.EquipmentContainer ?c "
               "FILTER(?s = <" + std::string(model_graph::object_base_iri) + "_b1>) }"),
            "_b1 cim:Equipment.EquipmentContainer _s1 .\n");
  // A dangling reference shows whole, in angle brackets.
  EXPECT_EQ(ok("CONSTRUCT { ?s <urn:x:in> ?c } WHERE { ?s cim:Equipment.EquipmentContainer ?c ; "
               "cim:IdentifiedObject.name \"Beta\" }"),
            "_b2 <urn:x:in> <" + std::string(model_graph::object_base_iri) + "_gone> .\n");
  // Asks by the urn:uuid form, without the leading underscore, and gets the object back under its
  // id _3f25….
  const std::string described = ok("DESCRIBE <urn:uuid:3f2504e0-4f89-11d3-9a0c-0305e82c3301>");
  EXPECT_NE(described.find("_3f2504e0-4f89-11d3-9a0c-0305e82c3301 rdf:type cim:ACLineSegment .\n"), std::string::npos)
      << described;
  EXPECT_NE(described.find("_3f2504e0-4f89-11d3-9a0c-0305e82c3301 cim:ACLineSegment.r 10.5 .\n"), std::string::npos);
  // The row count belongs to SELECT; results made of triples have no such line.
  EXPECT_EQ(described.find("row(s)"), std::string::npos);

  // 150 triples with the default limit: 100 lines and the truncation line.
  std::string values;
  for (int i = 1; i <= 150; ++i) values += " " + std::to_string(i);
  const std::string many = ok("CONSTRUCT { <urn:x:s> <urn:x:p> ?v } WHERE { VALUES ?v {" + values + " } }");
  // 100 triples and the truncation line, each ending in a line break.
  EXPECT_EQ(std::count(many.begin(), many.end(), '\n'), 101);
  EXPECT_TRUE(many.starts_with("<urn:x:s> <urn:x:p> 1 .\n")) << many.substr(0, 80);
  // 150 - 100 = 50 are left out. The note for triples does not suggest aggregating, as the one for
  // rows does.
  EXPECT_TRUE(many.ends_with("<urn:x:p> 100 .\n\u2026 50 more not shown; raise `limit`.\n")) << many;
}

TEST_F(SparqlTool, TermTexts) {
  // One row with five kinds of term: an IRI with a known prefix, an IRI without one, a typed
  // literal, a literal with a language tag and a blank node. Both literals show only their text.
  const std::string row = ok("SELECT ?c ?x ?f ?l ?b WHERE { BIND(cim:ACLineSegment AS ?c) BIND(<urn:x:y> AS ?x) "
                             "BIND(\"10.5\"^^xsd:float AS ?f) BIND(\"hej\"@sv AS ?l) BIND(BNODE(\"k\") AS ?b) }");
  const std::string head = "c\tx\tf\tl\tb\ncim:ACLineSegment\t<urn:x:y>\t10.5\thej\t_:";
  EXPECT_TRUE(row.starts_with(head)) << row;
  EXPECT_TRUE(row.ends_with("\n(1 row(s))\n")) << row;
  // The label is not fixed by the test, only that something follows "_:"; the length would be
  // equal if the label were empty.
  EXPECT_GT(row.size(), head.size() + std::string("\n(1 row(s))\n").size());  // the blank node's label

  // Longest namespace wins; on equal length the later pair.
  model::ModelIndex empty;
  const model_graph::PrefixList prefixes = {{"a", "http://x/"}, {"b", "http://x/y/"}, {"c", "http://x/"}};
  // With an empty model no IRI can belong to an object, so the prefixes alone decide between a
  // short name and angle brackets.
  const TermContext context{empty, prefixes};
  EXPECT_EQ(term_text(context, rdf::TermText::iri("http://x/y/z")), "b:z");
  EXPECT_EQ(term_text(context, rdf::TermText::iri("http://x/q")), "c:q");
  // An IRI equal to the namespace leaves an empty local part, and the colon is still written.
  EXPECT_EQ(term_text(context, rdf::TermText::iri("http://x/")), "c:");
  EXPECT_EQ(term_text(context, rdf::TermText::iri("http://w/")), "<http://w/>");
  EXPECT_EQ(term_text(context, rdf::TermText::blank("b7")), "_:b7");
  EXPECT_EQ(term_text(context, rdf::TermText::typed_literal("1", "http://x/t")), "1");
}

TEST_F(SparqlTool, ErrorTexts) {
  // The query is read first, before the path.
  EXPECT_EQ(err({{"path", "nowhere"}}), "`query` is required");
  // A query of white space only counts as missing, and the bad path is not mentioned.
  EXPECT_EQ(err({{"query", " \t\n"}, {"path", "nowhere"}}), "`query` is required");
  // A value of the wrong type gives the same text as a missing one.
  EXPECT_EQ(err({{"query", 5}}), "`query` is required");
  // Now the query is present, so the path is looked at. The message shows it resolved against the
  // session's root.
  EXPECT_EQ(err({{"query", "ASK {}"}, {"path", "nowhere"}}),
            (root_ / "nowhere").string() + " does not exist (paths are relative to " + root_.string() + ")");
  const std::string syntax = err({{"query", "SELECT * WHERE { ?s ?p }"}, {"path", "set"}});
  EXPECT_TRUE(syntax.starts_with("query failed: invalid SPARQL: line 1, column ")) << syntax;
  // Updates are refused by the parser as invalid, since only query forms are read; the set is
  // never changed through this tool.
  EXPECT_TRUE(err({{"query", "DELETE WHERE { ?s ?p ?o }"}, {"path", "set"}}).starts_with("query failed: invalid SPARQL: "));
  // Failing while the run starts, and while it is read.
  EXPECT_EQ(err({{"query", "ASK { SERVICE <http://x/> { ?s ?p ?o } }"}, {"path", "set"}}),
            "query failed: query evaluation failed: SERVICE is not supported: federated queries cannot be run "
            "(<http://x/>)");
  // The longer text with "query evaluation failed" belongs to a failure at the start of a run;
  // this one comes up while rows are read and has only the cause.
  EXPECT_EQ(err({{"query", "SELECT * WHERE { ?s a cim:Breaker SERVICE <http://x/> { ?s ?p ?o } }"}, {"path", "set"}}),
            "query failed: SERVICE is not supported: federated queries cannot be run (<http://x/>)");
}

// The session's stop flag reaches the run: raised, the query ends as
// cancelled, whether it fails as it starts (a count) or while rows are read;
// lowered, the same queries answer. The tool is called directly: through the
// line handler a stopped call is given no answer at all.
TEST_F(SparqlTool, StopFlagCancelsTheQuery) {
  util::StopFlag flag{false};
  // The session keeps a pointer to a local variable, so it has to be cleared before the test body
  // ends.
  session_.stop = &flag;
  ok("ASK { ?s ?p ?o }");  // opens the set: a raised flag would stop its decoding first
  flag = true;
  // Four patterns with no variable in common pair every triple with every other. The file gives 12
  // triples (5 types, 4 names, 2 containers and one ACLineSegment.r), so there are 12^4 = 20736
  // solutions: enough work to notice the flag, yet few enough to finish once it is lowered.
  const std::string cross = "{ ?a ?b ?c . ?d ?e ?f . ?g ?h ?i . ?j ?k ?l }";
  // Passes the tool's own defaults, since this path goes around the handling that call() relies
  // on.
  const auto direct = [&](const std::string& query) {
    return run_sparql(session_, json{{"query", query}, {"path", "set"}}, tool_defaults("sparql"));
  };
  // A count has to read all solutions before its first row, so it is stopped while the run starts
  // and gets the longer error text.
  const ToolOutcome counted = direct("SELECT (COUNT(*) AS ?n) WHERE " + cross);
  EXPECT_EQ(counted.kind, ToolOutcome::Kind::Err);
  EXPECT_EQ(counted.text, "query failed: query evaluation failed: the query was cancelled");
  const ToolOutcome rows = direct("SELECT * WHERE " + cross);
  EXPECT_EQ(rows.kind, ToolOutcome::Kind::Err);
  EXPECT_EQ(rows.text, "query failed: the query was cancelled");
  flag = false;
  // Also shows that a cancelled run leaves the session's opened set usable for the next query.
  EXPECT_TRUE(ok("SELECT (COUNT(*) AS ?n) WHERE " + cross).starts_with("n\n")) << "answers once lowered";
  // The fixture's session outlives the flag, which ends with this body.
  session_.stop = nullptr;
}

// The time budget counts from when the request's line was read, not from
// the call: a request read longer ago than any budget fails with the
// budget's text; one the loop did not read starts its own.
TEST_F(SparqlTool, TheTimeBudgetCountsFromTheRequestsReading) {
  ok("ASK { ?s ?p ?o }");  // opens the set
  // Long enough to read the clock: the budgets are read every few
  // thousand steps.
  const std::string counted = "SELECT (COUNT(*) AS ?n) WHERE { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i . ?j ?k ?l }";
  // 400 days in the past. It is set by hand because call() goes straight to handle_line, without
  // the loop that reads request lines.
  session_.request_read = std::chrono::steady_clock::now() - std::chrono::hours(24 * 400);
  const std::string late = err({{"query", counted}, {"path", "set"}});
  EXPECT_TRUE(late.starts_with("query failed: ")) << late;
  EXPECT_NE(late.find("passed its time budget"), std::string::npos) << late;
  // With no reading time the budget starts with the run, so the query that just failed now has its
  // full time.
  session_.request_read.reset();
  EXPECT_TRUE(ok(counted).starts_with("n\n"));
}

// Faults that used to hang or mislead: a pathological regex per row ends the
// query with a clear error (not a silent "no match"), and an oversized
// pattern is refused before it is planned.
TEST_F(SparqlTool, RunawayQueriesFailClearly) {
  // The object's text follows the run of a's and spoils the match at the end, so the matcher tries
  // every way to split the run into a and aa. Four a's already split in 5 ways, and the number
  // grows like the Fibonacci numbers with the length.
  EXPECT_EQ(err({{"query",
                  "SELECT ?s WHERE { ?s ?p ?o FILTER(REGEX(CONCAT(\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\", STR(?o)), "
                  "\"^(a|aa)+$\")) }"},
                 {"path", "set"}}),
            "query failed: REGEX gave up on the pattern \"^(a|aa)+$\": matching it passed the limit of 10000000 "
            "steps (nested repetition backtracks without end); simplify the pattern and try again");
  std::string big = "SELECT * WHERE {";
  // Each pattern has a subject variable of its own, 40000 patterns in all, four times the number
  // allowed.
  for (int i = 0; i < 40000; ++i) big += " ?s" + std::to_string(i) + " ?p ?o .";
  const std::string refused = err({{"query", big + " }"}, {"path", "set"}});
  // The refusal is reported like a syntax error, with a position, which shows that it comes from
  // the parser.
  EXPECT_TRUE(refused.starts_with("query failed: invalid SPARQL: line 1, column ")) << refused;
  EXPECT_TRUE(refused.ends_with(": query too large: more than 10000 triple patterns and property path steps"))
      << refused;
}

// Every prefix of a query either answers or fails with the parser's report.
TEST_F(SparqlTool, CutQueriesAnswerOrFailCleanly) {
  const std::string queries[] = {
      "PREFIX x: <urn:x:> SELECT ?s (COUNT(?n) AS ?c) WHERE { ?s a cim:Breaker ; cim:IdentifiedObject.name ?n "
      "FILTER(regex(?n, \"^A\", \"i\") || ?n = \"Bet\\u00e4\"@sv) } GROUP BY ?s ORDER BY DESC(?c) LIMIT 3",
      "PREFIX x: <urn:x:> CONSTRUCT { ?s x:p [ x:q ?o ] } WHERE { ?s (cim:Equipment.EquipmentContainer|^x:r)+ ?o }",
      "DESCRIBE ?s <urn:uuid:3f2504e0-4f89-11d3-9a0c-0305e82c3301> WHERE { ?s a cim:Substation }",
      "ASK { ?s cim:ACLineSegment.r ?r FILTER(?r > 10.0 && NOT EXISTS { ?s a cim:Breaker }) }",
  };
  for (const std::string& q : queries) {
    // Both ends are included: length 0 gives the missing query error, and the full length is the
    // whole query.
    for (std::size_t n = 0; n <= q.size(); ++n) {
      const std::string cut = q.substr(0, n);
      SCOPED_TRACE(cut);
      ToolOutcome out = call_tool(session_, "sparql", json{{"query", cut}, {"path", "set"}});
      // Some prefixes are complete queries themselves, for example the first one without its
      // LIMIT, so success is accepted at any length.
      if (out.kind == ToolOutcome::Kind::Ok) continue;
      EXPECT_TRUE(out.text == "`query` is required" || out.text.starts_with("query failed: invalid SPARQL: line 1, column "))
          << out.text;
    }
  }
}

TEST_F(SparqlTool, GraphBuiltOnceAndDroppedWithTheEntry) {
  auto opened = workspace::open_model_set(session_.workspace, std::string_view("set"));
  ASSERT_TRUE((opened).ok());
  EXPECT_EQ(opened.value()->graph, nullptr);  // opening alone builds nothing

  EXPECT_EQ(ok("ASK { ?s ?p ?o }"), "true");
  // Opened again after the query. The graph found on this entry was built by the query, not by the
  // opening.
  workspace::ModelSetEntry* entry = workspace::open_model_set(session_.workspace, std::string_view("set")).value();
  const model_graph::GraphStore* graph = entry->graph.get();
  // ASSERT, because the next line reads through the pointer.
  ASSERT_NE(graph, nullptr);
  // The five objects of the file; the missing _gone is not counted.
  EXPECT_EQ(graph->counters.objects, 5u);
  EXPECT_EQ(ok("ASK { ?s a cim:Breaker }"), "true");
  // Compares addresses: the same pointer means that the graph was reused and not built anew.
  EXPECT_EQ(workspace::model_set_graph(*entry).value(), graph);
  EXPECT_EQ(entry->graph.get(), graph);

  // New content and a new stamp: a new entry, and a graph of the new model.
  std::ofstream(root_ / "set/eq.xml", std::ios::binary)
      << "<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><cim:Terminal rdf:ID=\"_t9\"/></rdf:RDF>";
  // Moves the time stamp on by five seconds, because a rewrite soon after the first write could
  // leave the same stamp on a file system with coarse times. The old entry and graph pointers are
  // not used after this point.
  fs::last_write_time(root_ / "set/eq.xml", fs::last_write_time(root_ / "set/eq.xml") + std::chrono::seconds(5));
  EXPECT_EQ(ok("ASK { ?s a cim:Breaker }"), "false");
  // The new terminal has no properties, so its type is its only triple and the query gives one
  // row.
  EXPECT_EQ(ok("SELECT ?s WHERE { ?s ?p ?o }"), "s\n_t9\n(1 row(s))\n");
}

TEST(SparqlToolRealData, MicroGrid) {
  const fs::path dir = fs::path(WREN_DATA_DIR) / "models/cgmes3-MicroGrid";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no model at " << dir;
  // The session is rooted at the model's own directory, so the calls give no path and the set is
  // opened with nullopt.
  Session session = new_session(dir);
  auto run = [&](const std::string& query, unsigned limit) {
    ToolOutcome out = call_tool(session, "sparql", json{{"query", query}, {"limit", limit}});
    EXPECT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
    return out.text;
  };
  // The files do not change during the test, so this entry stays the one that the queries use; its
  // graph is checked at the end.
  workspace::ModelSetEntry* entry = workspace::open_model_set(session.workspace, std::nullopt).value();
  const model::ModelIndex& m = *entry->model;

  const std::size_t lines = m.ids_of_class("ACLineSegment").size();
  // Without line segments the comparisons below would prove nothing, and front() would be called
  // on an empty list.
  ASSERT_GT(lines, 0u);
  EXPECT_EQ(run("SELECT (COUNT(DISTINCT ?s) AS ?n) WHERE { ?s a cim:ACLineSegment }", 10),
            "n\n" + std::to_string(lines) + "\n(1 row(s))\n");
  // Every subject shows as the id of an object of the model.
  const std::string rows = run("SELECT ?s ?n WHERE { ?s a cim:ACLineSegment ; cim:IdentifiedObject.name ?n }", 1000);
  std::istringstream in(rows);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "s\tn");
  std::size_t seen = 0;
  // Stops at the count line, which starts with a parenthesis, and leaves it in line for the check
  // after the loop.
  while (std::getline(in, line) && !line.starts_with("(")) {
    const std::string id = line.substr(0, line.find('\t'));
    const model::CimObject* o = m.find_object(id);
    // ASSERT, since the next line reads the object. It also proves that the first field is a plain
    // id that the model knows.
    ASSERT_NE(o, nullptr) << line;
    EXPECT_EQ(o->primary_class->type_key, "ACLineSegment");
    ++seen;
  }
  // Compares the count with the rows read. More than 1000 matches would be cut by the limit, and
  // the two numbers would differ.
  EXPECT_EQ(line, "(" + std::to_string(seen) + " row(s))");
  EXPECT_EQ(run("ASK { ?t cim:Terminal.ConductingEquipment ?e . ?e a cim:ACLineSegment }", 1), "true");
  const std::string id(m.ids_of_class("ACLineSegment").front());
  // Turns the id into its IRI with the model's own function, so the test works for whichever form
  // the id has.
  const std::string described = run("DESCRIBE <" + model_graph::mrid_to_iri(id) + ">", 1000);
  EXPECT_TRUE(described.starts_with(id + " ")) << described;
  EXPECT_NE(described.find(id + " rdf:type cim:ACLineSegment .\n"), std::string::npos);
  const std::string built = run("CONSTRUCT { ?e <urn:x:line> ?t } WHERE { ?t cim:Terminal.ConductingEquipment ?e . "
                                "?e a cim:ACLineSegment }",
                                1);
  // With a limit of 1 and more than one terminal on line segments, the output holds one triple and
  // the truncation line.
  EXPECT_NE(built.find(" <urn:x:line> "), std::string::npos);
  EXPECT_NE(built.find("more not shown; raise `limit`.\n"), std::string::npos) << built;
  // The graph was built by the runs above, on the same entry that was opened before the first
  // query.
  EXPECT_NE(entry->graph, nullptr);
}

}  // namespace
}  // namespace wren::mcp
