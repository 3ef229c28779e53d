// The real binary under hostile input: each row of the fault table is one
// request that once ended or froze the whole session. The row's answer must
// arrive within its bound, and the same process must then answer a ping.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/json_line.h"
#include "mcp/waiting_requests.h"
#include "rdf/store.h"
#include "server_process.h"
#include "sparql/algebra_build.h"
#include "sparql/slot_analysis.h"
#include "sparql/sparql_eval.h"
#include "sparql/sparql_optimize.h"
#include "sparql/sparql_parser.h"
#include "sparql/sparql_prepare_internal.h"
#include "util/hash.h"
#include "util/stack_thread.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ServerProcess;
using testing::ServerStart;

const fs::path models_dir = fs::path(WREN_DATA_DIR) / "models";
const fs::path tiny_example = fs::path(WREN_SOURCE_DIR) / "examples" / "tiny" / "Tiny_EQ.xml";
constexpr std::uint64_t gib = std::uint64_t{1} << 30;

std::string tool_call(int id, const std::string& tool, const std::string& arguments) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"tools/call\",\"params\":{\"name\":\"" +
         tool + "\",\"arguments\":" + arguments + "}}";
}

std::string ping(int id) { return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"ping\"}"; }

std::string pong(int id) { return "{\"id\":" + std::to_string(id) + ",\"jsonrpc\":\"2.0\",\"result\":{}}"; }

class TempRoot {
 public:
  TempRoot() {
    path_ = fs::temp_directory_path() /
            ("wren_process_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::remove_all(path_);
    fs::create_directories(path_ / "set");
    fs::copy_file(tiny_example, path_ / "set" / "Tiny_EQ.xml");
    path_ = fs::canonical(path_);
  }
  ~TempRoot() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// One row of the fault table. The request is sent as id 1; `filler_bytes`,
// when not 0, sends instead one line of that many bytes.
struct FaultRow {
  const char* name;
  std::uint64_t memory_limit;  // 0: none
  bool needs_data;             // skipped when the shared data is absent
  std::function<void(const fs::path& root, ServerStart& start)> prepare;
  std::function<std::string(const fs::path& root)> request;
  std::uint64_t filler_bytes;
  std::vector<std::string> want_in_response;  // empty: the process is to end instead
  std::string want_in_errors;
  std::chrono::seconds bound;
  std::uint64_t max_line = 0;  // the most bytes of the answer's line, line feed included; 0: any
};

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

void in_dir(const fs::path& root, const char* dir, const char* variable, ServerStart& start) {
  fs::create_directories(root / dir);
  start.env.emplace_back(variable, (root / dir).string());
}

// A shape directory is only read when it holds the published files (links
// to them stand in for copies) and their vocabularies are at hand.
void with_published_shapes(const fs::path& root, ServerStart& start) {
  start.env.emplace_back("GRIDWREN_RDFS_DIR", (fs::path(WREN_DATA_DIR) / "rdfs" / "cgmes").string());
  in_dir(root, "shacl", "GRIDWREN_SHACL_DIR", start);
  for (const auto& entry : fs::directory_iterator(fs::path(WREN_DATA_DIR) / "shacl" / "cgmes")) {
    fs::create_symlink(entry.path(), root / "shacl" / entry.path().filename());
  }
}

// A sparql call on MicroGrid, the query written into the JSON text as a string.
std::string sparql_call(const std::string& query) {
  const nlohmann::json arguments = {{"path", (models_dir / "cgmes3-MicroGrid").string()}, {"query", query}};
  return tool_call(1, "sparql", arguments.dump());
}

// Budgets low enough that a runaway query meets them within seconds. Each row
// lowers the one it is about and sets the others far out of its way, so that
// on a busy machine no other budget can end the query first.
constexpr const char* far_time_budget = "3600";       // an hour
constexpr const char* far_memory_budget = "1048576";  // a TiB
void with_small_memory_budget(const fs::path&, ServerStart& start) {
  start.env.emplace_back("GRIDWREN_SPARQL_MEMORY_BUDGET", "64");
  start.env.emplace_back("GRIDWREN_SPARQL_TIME_BUDGET", far_time_budget);
}
void with_small_time_budget(const fs::path&, ServerStart& start) {
  start.env.emplace_back("GRIDWREN_SPARQL_TIME_BUDGET", "2");
  start.env.emplace_back("GRIDWREN_SPARQL_MEMORY_BUDGET", far_memory_budget);
}
// For rows about a limit other than the query budgets.
void with_far_query_budgets(const fs::path&, ServerStart& start) {
  start.env.emplace_back("GRIDWREN_SPARQL_TIME_BUDGET", far_time_budget);
  start.env.emplace_back("GRIDWREN_SPARQL_MEMORY_BUDGET", far_memory_budget);
}

void with_small_response_budget(const fs::path& root, ServerStart& start) {
  start.env.emplace_back("GRIDWREN_RESPONSE_BUDGET", "0.01");
  with_far_query_budgets(root, start);
}

std::string values_block(std::size_t bytes) {
  std::string query = "SELECT ?v WHERE { VALUES ?v { ";
  for (std::size_t i = 0; query.size() < bytes; ++i) query += "\"v" + std::to_string(i) + "\" ";
  return query + "} }";
}

const char* const vocabulary_name = "61970-600-2_Equipment-AP-Voc-RDFS2020.rdf";
const char* const shape_name = "zz-extra-SHACL.ttl";

const std::vector<FaultRow>& fault_rows() {
  static const std::vector<FaultRow> rows = {
      {"a /proc file that never ends as the path", 4 * gib, false, nullptr,
       [](const fs::path&) { return tool_call(1, "summary", R"({"path":"/proc/self/pagemap"})"); }, 0,
       {"\"isError\":true", "summary ran out of memory; the request was abandoned"}, "", 120s},
      {"a model file bigger than the memory left", 3 * gib / 2, false,
       [](const fs::path& root, ServerStart&) {
         fs::create_directories(root / "big");
         std::ofstream(root / "big" / "EQ.xml").close();
         fs::resize_file(root / "big" / "EQ.xml", 2 * gib);  // sparse: no disk used
       },
       [](const fs::path&) { return tool_call(1, "summary", R"({"path":"big/EQ.xml"})"); }, 0,
       {"\"isError\":true"}, "", 60s},
      {"a FIFO named like a vocabulary file", 0, false,
       [](const fs::path& root, ServerStart& start) {
         in_dir(root, "rdfs", "GRIDWREN_RDFS_DIR", start);
         make_fifo(root / "rdfs" / vocabulary_name);
       },
       [](const fs::path&) { return tool_call(1, "summary", R"({"path":"set"})"); }, 0,
       {"\"isError\":false", "Model set set"}, "not a regular file", 30s},
      {"a link to /dev/zero named like a vocabulary file", 0, false,
       [](const fs::path& root, ServerStart& start) {
         in_dir(root, "rdfs", "GRIDWREN_RDFS_DIR", start);
         fs::create_symlink("/dev/zero", root / "rdfs" / vocabulary_name);
       },
       [](const fs::path&) { return tool_call(1, "summary", R"({"path":"set"})"); }, 0,
       {"\"isError\":false", "Model set set"}, "not a regular file", 30s},
      {"a FIFO named like a shape file", 0, true,
       [](const fs::path& root, ServerStart& start) {
         with_published_shapes(root, start);
         make_fifo(root / "shacl" / shape_name);
       },
       [](const fs::path&) { return tool_call(1, "validate", R"({"path":"set"})"); }, 0,
       {"\"isError\":false", "finding(s)"}, "not a regular file", 30s},
      {"a link to /dev/zero named like a shape file", 0, true,
       [](const fs::path& root, ServerStart& start) {
         with_published_shapes(root, start);
         fs::create_symlink("/dev/zero", root / "shacl" / shape_name);
       },
       [](const fs::path&) { return tool_call(1, "validate", R"({"path":"set"})"); }, 0,
       {"\"isError\":false", "finding(s)"}, "not a regular file", 30s},
      {"a NUL in a relative path", 0, false, nullptr,
       [](const fs::path&) { return tool_call(1, "summary", R"({"path":"set\u0000/../x"})"); }, 0,
       {"\"isError\":true", "set\\u0000/../x does not exist (paths are relative to "}, "", 30s},
      {"a NUL in an absolute path", 0, false, nullptr,
       [](const fs::path&) { return tool_call(1, "summary", R"({"path":"/etc/hostname\u0000.xml"})"); }, 0,
       {"\"isError\":true", "/etc/hostname\\u0000.xml does not exist (paths are relative to "}, "", 30s},
      {"a NUL in a model set named by the shared data", 0, true, nullptr,
       [](const fs::path&) {
         return tool_call(1, "find_objects", "{\"path\":\"" + (models_dir / "cgmes3-MicroGrid").string() +
                                                 "\\u0000/../x\",\"class\":\"Breaker\"}");
       },
       0, {"\"isError\":true", "does not exist"}, "", 30s},
      {"a NUL in the root of list_model_sets", 0, false, nullptr,
       [](const fs::path&) { return tool_call(1, "list_model_sets", R"({"root":"set\u0000/.."})"); }, 0,
       {"\"isError\":true", "is not a directory"}, "", 30s},
      {"a cross product concatenated into one text", 2 * gib, true, with_small_memory_budget,
       [](const fs::path&) {
         return sparql_call("SELECT (GROUP_CONCAT(STR(?o)) AS ?g) WHERE { ?s ?p ?o . ?x ?y ?z }");
       },
       0, {"\"isError\":true", "memory budget of 64 MiB"}, "", 60s},
      // About 5 s idle and 30 s on a machine five times oversubscribed, with
      // no time budget to end it sooner: the bound only catches a hang.
      {"a cross product constructed", 2 * gib, true, with_small_memory_budget,
       [](const fs::path&) { return sparql_call("CONSTRUCT { ?s ?y ?z } WHERE { ?s ?p ?o . ?x ?y ?z }"); }, 0,
       {"\"isError\":true", "memory budget of 64 MiB"}, "", 120s},
      {"a 50 MB VALUES block", 2 * gib, true, with_small_memory_budget,
       [](const fs::path&) { return sparql_call(values_block(50'000'000)); }, 0,
       {"\"isError\":true", "memory budget of 64 MiB"}, "", 60s},
      {"a count over a three-way cross product", 0, true, with_small_time_budget,
       [](const fs::path&) {
         return sparql_call("SELECT (COUNT(*) AS ?n) WHERE { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i }");
       },
       0, {"\"isError\":true", "time budget of 2 s"}, "", 60s},
      {"a catastrophic regular expression per row", 0, true, with_far_query_budgets,
       [](const fs::path&) {
         return sparql_call(
             "SELECT ?s WHERE { ?s ?p ?o FILTER(REGEX(CONCAT(\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\", STR(?o)), "
             "\"^(a|aa)+$\")) }");
       },
       0, {"\"isError\":true", "REGEX gave up on the pattern"}, "", 60s},
      {"every triple asked for, past a response budget set in the environment", 0, true, with_small_response_budget,
       [](const fs::path&) {
         const nlohmann::json arguments = {{"path", (models_dir / "cgmes3-MicroGrid").string()},
                                           {"query", "SELECT * WHERE { ?s ?p ?o }"},
                                           {"limit", 100000000}};
         return tool_call(1, "sparql", arguments.dump());
       },
       0,
       {"\"isError\":false", " row(s))\\n\u2026 ",
        " more not shown; the answer would pass the response budget of 10486 bytes: narrow the call.\\n\""},
       "", 60s, 10486},
      {"an unusable response budget", 0, false,
       [](const fs::path&, ServerStart& start) { start.env.emplace_back("GRIDWREN_RESPONSE_BUDGET", "4MB"); },
       [](const fs::path&) { return tool_call(1, "summary", R"({"path":"set"})"); }, 0,
       {"\"isError\":false", "Model set set"},
       "warning: GRIDWREN_RESPONSE_BUDGET=\"4MB\" is not a number of MiB from 0.01 to 4096; using the default of "
       "4 MiB\n",
       30s},
  };
  return rows;
}

class ServerProcessFaults : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ServerProcessFaults, Row) {
  const FaultRow& row = fault_rows()[GetParam()];
  SCOPED_TRACE(row.name);
  if (row.needs_data && !fs::exists(fs::path(WREN_DATA_DIR))) GTEST_SKIP() << "no shared data for " << row.name;
  TempRoot root;
  ServerStart start{root.path().string(), row.memory_limit, {}};
  if (row.prepare) row.prepare(root.path(), start);
  ServerProcess server(start);
  ASSERT_TRUE(server.started());
  if (row.filler_bytes != 0) {
    server.send_filler('a', row.filler_bytes);
  } else {
    ASSERT_TRUE(server.send(row.request(root.path())));
  }
  if (row.want_in_response.empty()) {
    EXPECT_EQ(server.read_line(row.bound), std::nullopt);
    EXPECT_EQ(server.wait_exit(row.bound), std::optional<int>(1));
    EXPECT_NE(server.errors().find(row.want_in_errors), std::string::npos) << server.errors();
    return;
  }
  const std::optional<std::string> response = server.read_line(row.bound);
  ASSERT_TRUE(response.has_value()) << "no answer within the bound; errors: " << server.errors();
  EXPECT_EQ(response->rfind("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":", 0), 0u) << *response;
  for (const std::string& want : row.want_in_response) {
    EXPECT_NE(response->find(want), std::string::npos) << want << " not in " << *response;
  }
  if (row.max_line != 0) {
    EXPECT_LE(response->size() + 1, row.max_line);
  }
  ASSERT_TRUE(server.send(ping(2)));
  EXPECT_EQ(server.read_line(30s), std::optional<std::string>(pong(2)));
  if (!row.want_in_errors.empty()) {
    EXPECT_NE(server.errors().find(row.want_in_errors), std::string::npos) << server.errors();
  }
  server.close_input();
  EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Table, ServerProcessFaults, ::testing::Range(std::size_t{0}, fault_rows().size()));

std::string repeated(const std::string& item, int n, const std::string& separator = " ") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? separator : "") + item;
  return out;
}

std::string numbered(const std::string& head, int n, const std::string& tail) {
  std::string out;
  for (int i = 0; i < n; ++i) out += head + std::to_string(i) + tail;
  return out;
}

// Queries the limits let through, each at its limit: long chains of every
// kind, one past the nesting limit, and calls that once ran unbounded or
// built far past the memory budget. Each is answered (a result or an
// error) within its bound, and so is the next request, whatever stack the
// server was started with. The memory budget is small for every row; the
// time budget is far out of the way of the limit a row is about, except for
// the IN list, which a small one may end (or not: both answers do).
TEST(ServerProcess, DeepAndLongQueriesAreAnsweredUnderAnyStack) {
  const std::string megabyte = "\"" + std::string(1'000'000, 'a') + "\"";
  std::string runs;
  for (int i = 0; i < 1000; ++i) runs += std::string(20, 'a') + "c";
  const struct {
    const char* name;
    std::string query;
    std::string want;
    const char* time_budget = far_time_budget;
  } rows[] = {
      // First the calls that built far past the budget: the peak is read after them.
      {"REPLACE 800 times a 1 MB text",
       "SELECT (STRLEN(?r) AS ?n) { BIND(REPLACE(" + megabyte + ", \".\", \"" + std::string(800, 'x') +
           "\") AS ?r) }",
       "memory budget of 64 MiB"},
      {"CONCAT of 300 texts of 1 MB",
       "SELECT (STRLEN(?r) AS ?n) { BIND(" + megabyte + " AS ?t) BIND(CONCAT(" + repeated("?t", 300, ",") +
           ") AS ?r) }",
       "memory budget of 64 MiB"},
      {"9,900 UNION branches", "SELECT * { " + repeated("{}", 9900, " UNION ") + " }", "(9900 row(s))"},
      {"9,900 projected expressions", "SELECT " + numbered("(1 AS ?c", 9900, ") ") + "{}", "(1 row(s))"},
      {"9,900 aggregates", "SELECT " + numbered("(COUNT(*) AS ?c", 9900, ") ") + "{}", "(1 row(s))"},
      {"9,900 OPTIONALs", "SELECT * { " + repeated("OPTIONAL {}", 9900) + " }", "(1 row(s))"},
      {"9,900 MINUSes", "SELECT * { " + repeated("MINUS {}", 9900) + " }", "(1 row(s))"},
      {"9,900 BINDs", "SELECT * { " + numbered("BIND(1 AS ?b", 9900, ") ") + "}", "(1 row(s))"},
      {"a sum of 9,999 terms", "SELECT ?x { BIND(" + repeated("1", 9999, "+") + " AS ?x) }", "9999"},
      {"a difference of 9,999 terms", "SELECT ?x { BIND(" + repeated("1", 9999, "-") + " AS ?x) }", "-9997"},
      {"a product of 9,999 terms", "SELECT ?x { BIND(" + repeated("1", 9999, "*") + " AS ?x) }", "(1 row(s))"},
      {"a quotient of 9,999 terms", "SELECT ?x { BIND(" + repeated("1", 9999, "/") + " AS ?x) }", "(1 row(s))"},
      {"20,000 projected expressions", "SELECT " + numbered("(1 AS ?c", 20000, ") ") + "{}",
       "query nested too deeply: 20009 levels; the limit is 16384"},
      {"REGEX over a thousand short runs", "SELECT ?m { BIND(REGEX(\"" + runs + "b\", \"(a+)+b\") AS ?m) }",
       "REGEX gave up on the pattern"},
      {"an IN list of 200,000 values",
       "SELECT (COUNT(*) AS ?n) { ?s ?p ?o FILTER(?o IN (" + numbered("\"v", 200000, "\",") + "\"v\")) }",
       "\"isError\"", "2"},
  };
  for (const std::uint64_t stack : {std::uint64_t{2} << 20, std::uint64_t{0}}) {
    SCOPED_TRACE(stack == 0 ? "the default stack" : "a stack of 2 MiB");
    TempRoot root;
    // One server while the rows' budgets stay the same; a row with others
    // starts the next, once the last has ended cleanly.
    std::optional<ServerProcess> server;
    std::string time_budget;
    const auto end_server = [&] {
      server->close_input();
      EXPECT_EQ(server->wait_exit(30s), std::optional<int>(0));
      server.reset();
    };
    int id = 1;
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      if (!server || time_budget != row.time_budget) {
        if (server) end_server();
        time_budget = row.time_budget;
        ServerStart start{root.path().string(), 0, {}};
        start.stack_limit = stack;
        start.env = {{"GRIDWREN_SPARQL_TIME_BUDGET", time_budget}, {"GRIDWREN_SPARQL_MEMORY_BUDGET", "64"}};
        server.emplace(start);
        ASSERT_TRUE(server->started());
      }
      const nlohmann::json arguments = {{"path", "set"}, {"query", row.query}};
      ASSERT_TRUE(server->send(tool_call(id, "sparql", arguments.dump())));
      const std::optional<std::string> response = server->read_line(60s);
      ASSERT_TRUE(response.has_value()) << "no answer; errors: " << server->errors();
      EXPECT_EQ(response->rfind("{\"id\":" + std::to_string(id) + ",\"jsonrpc\":\"2.0\",\"result\":", 0), 0u)
          << response->substr(0, 300);
      EXPECT_NE(response->find(row.want), std::string::npos) << response->substr(0, 300);
      ASSERT_TRUE(server->send(ping(id + 1)));
      EXPECT_EQ(server->read_line(30s), std::optional<std::string>(pong(id + 1)));
      id += 2;
      // Asked before it was built, the result never was: the peak stays
      // near the budget (it passed 600 MB and 800 MB here).
      if (&row == &rows[1]) {
        EXPECT_LT(server->peak_kb(), 256u * 1024u);
      }
    }
    end_server();
  }
}

const fs::path real_grid = models_dir / "cgmes2415-RealGrid" / "CGMES_v2.4.15_RealGridTestConfiguration_v2";

std::string cancel(int id) {
  return "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":" + std::to_string(id) +
         ",\"reason\":\"timeout\"}}";
}

// Returns once the call sent last is running, so that the next message finds
// it running: the server has answered a ping sent after the call (it has
// started and read the call), then spent processor time, which it does only
// on a call (its threads otherwise wait). False when an answer came first.
bool wait_until_running(ServerProcess& server) {
  // A text id, so that it is no test request's.
  const std::string probe = R"({"jsonrpc":"2.0","id":"running?","method":"ping"})";
  const std::string probe_answer = R"({"id":"running?","jsonrpc":"2.0","result":{}})";
  if (!server.send(probe) || server.read_line(60s) != std::optional<std::string>(probe_answer)) return false;
  // Five ticks, 50 ms at the usual rate, is more than a ping or a read costs.
  return server.wait_for_cpu(5, 120s);
}

// The first line of a validate answer's text, its counts; empty when the
// line is not a successful validate answer to `id`.
std::string validate_counts(const std::string& line, int id) {
  auto parsed = parse_json_line(line);
  if (!parsed.ok()) return "";
  const nlohmann::json& answer = parsed.value();
  if (answer.value("id", nlohmann::json()) != id || !answer.contains("result")) return "";
  const nlohmann::json& result = answer["result"];
  if (result.value("isError", true) || !result.contains("content") || !result["content"].is_array() ||
      result["content"].empty() || !result["content"][0].value("text", nlohmann::json()).is_string())
    return "";
  const std::string text = result["content"][0]["text"];
  return text.substr(0, text.find('\n'));
}

// The counts line of a run over the whole model, with every severity.
const std::regex counts_form(R"([1-9][0-9]* finding\(s\): [0-9]+ sh:Violation, [0-9]+ sh:Warning, [0-9]+ sh:Info)");

TEST(ServerProcess, CancelledRequestsAreNeverAnswered) {
  if (!fs::exists(real_grid)) GTEST_SKIP() << "no shared data";
  const std::string args = "{\"path\":\"" + real_grid.string() + "\",\"common\":true,\"quality\":true}";
  // What a run never cancelled answers.
  std::string whole_run;
  {
    ServerProcess server(ServerStart{models_dir.string(), 0, {}});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.send(tool_call(1, "validate", args)));
    const std::optional<std::string> answer = server.read_line(120s);
    ASSERT_TRUE(answer.has_value()) << server.errors();
    whole_run = validate_counts(*answer, 1);
    ASSERT_TRUE(std::regex_match(whole_run, counts_form)) << answer->substr(0, 200);
  }

  ServerProcess server(ServerStart{models_dir.string(), 0, {}});
  ASSERT_TRUE(server.started());
  // 5 runs (decoding, then validation); 6 waits behind it and is cancelled
  // before it starts; 7 is an unknown id; then 8 must be answered first.
  ASSERT_TRUE(server.send(tool_call(5, "validate", args)));
  ASSERT_TRUE(server.send(tool_call(6, "summary", args)));
  ASSERT_TRUE(wait_until_running(server));
  ASSERT_TRUE(server.send(cancel(6)));
  ASSERT_TRUE(server.send(cancel(5)));
  ASSERT_TRUE(server.send(cancel(7)));
  ASSERT_TRUE(server.send(ping(8)));
  EXPECT_EQ(server.read_line(5s), std::optional<std::string>(pong(8))) << server.errors();

  // The session goes on: the same validation, asked again, runs whole; the
  // cancelled run left nothing behind for it to find.
  ASSERT_TRUE(server.send(tool_call(9, "validate", args)));
  const std::optional<std::string> again = server.read_line(120s);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(validate_counts(*again, 9), whole_run) << again->substr(0, 200);
  // A cancellation for a finished request changes nothing.
  ASSERT_TRUE(server.send(cancel(9)));
  ASSERT_TRUE(server.send(ping(10)));
  EXPECT_EQ(server.read_line(30s), std::optional<std::string>(pong(10)));
  server.close_input();
  EXPECT_EQ(server.read_line(30s), std::nullopt);
  EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
}

TEST(ServerProcess, SilenceListsShareOneCachedRun) {
  if (!fs::exists(real_grid)) GTEST_SKIP() << "no shared data";
  ServerProcess server(ServerStart{models_dir.string(), 0, {}});
  ASSERT_TRUE(server.started());
  auto validate = [&](int id, const std::string& silence) {
    const std::string args = "{\"path\":\"" + real_grid.string() +
                             "\",\"common\":true,\"quality\":true,\"limit\":1,\"silence\":[" + silence + "]}";
    EXPECT_TRUE(server.send(tool_call(id, "validate", args)));
    const std::optional<std::string> response = server.read_line(120s);
    EXPECT_TRUE(response.has_value());
    return response.value_or("");
  };
  const std::string first = validate(1, "");
  const std::string counts = validate_counts(first, 1);
  ASSERT_TRUE(std::regex_match(counts, counts_form)) << first.substr(0, 200);
  const std::uint64_t one_run = server.resident_kb();
  ASSERT_GT(one_run, 0u);
  // No rule has these names: each answer counts what the first did.
  for (int i = 0; i < 20; ++i) {
    const std::string response = validate(2 + i, "\"rule-" + std::to_string(i) + "\"");
    EXPECT_EQ(validate_counts(response, 2 + i), counts) << response.substr(0, 200);
  }
  // Each distinct list used to keep a whole run more (70-90 MB each here).
  EXPECT_LT(server.resident_kb(), one_run + 32 * 1024) << "after one run: " << one_run << " kB";
}

// A set of many small files is read under a limit of open files below the
// number of files the decode keeps open at once on a machine of any size,
// and a second call on it is answered from the cache.
TEST(ServerProcess, ManyFilesAreReadUnderALimitOfEightOpenFiles) {
  TempRoot root;
  const fs::path set = root.path() / "many";
  fs::create_directories(set);
  constexpr int files = 300;
  for (int i = 0; i < files; ++i) {
    const std::string n = std::to_string(i);
    std::ofstream(set / ("f" + n + ".xml"))
        << "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
           "xmlns:cim=\"http://iec.ch/TC57/CIM100#\">\n"
        << "<cim:Breaker rdf:ID=\"_b" << n << "\"><cim:IdentifiedObject.name>B" << n
        << "</cim:IdentifiedObject.name></cim:Breaker>\n</rdf:RDF>\n";
  }
  ServerStart start{root.path().string(), 0, {}};
  start.open_files_limit = 8;
  ServerProcess server(start);
  ASSERT_TRUE(server.started());
  for (int id = 1; id <= 2; ++id) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(server.send(tool_call(id, "get_object", R"({"path":"many","mrid":"_b299"})")));
    const std::optional<std::string> line = server.read_line(120s);
    ASSERT_TRUE(line.has_value());
    EXPECT_NE(line->find("B299"), std::string::npos) << line->substr(0, 300);
    EXPECT_EQ(line->find("isError\":true"), std::string::npos) << line->substr(0, 300);
  }
  server.close_input();
  EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
}

// A query on the tiny set that runs until its time budget ends it (a
// five-way cross product of its statements: about 6e8 rows).
std::string slow_query_call(int id) {
  const nlohmann::json arguments = {
      {"path", "set"},
      {"query", "SELECT (COUNT(*) AS ?n) WHERE { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i . ?j ?k ?l . ?m ?o ?p }"}};
  return tool_call(id, "sparql", arguments.dump());
}

ServerStart with_time_budget(const TempRoot& root, const char* seconds) {
  return ServerStart{root.path().string(), 0, {{"GRIDWREN_SPARQL_TIME_BUDGET", seconds}}};
}

std::string request(int id, const char* method) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\"}";
}

const std::string no_prompts = ",\"jsonrpc\":\"2.0\",\"result\":{\"prompts\":[]}}";

// The query runs until it is cancelled, so every ping answered before the
// line that follows the cancellation was answered while it ran.
TEST(ServerProcess, PingIsAnsweredWhileAQueryRuns) {
  TempRoot root;
  ServerProcess server(with_time_budget(root, "600"));
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.send(slow_query_call(1)));
  ASSERT_TRUE(wait_until_running(server));
  // Each ping at a later point of the query's run.
  for (int id = 10; id < 15; ++id) {
    ASSERT_TRUE(server.send(ping(id)));
    EXPECT_EQ(server.read_line(30s), std::optional<std::string>(pong(id)));
    ASSERT_TRUE(server.wait_for_cpu(5, 120s));
  }
  ASSERT_TRUE(server.send(cancel(1)));
  ASSERT_TRUE(server.send(request(2, "prompts/list")));
  EXPECT_EQ(server.read_line(60s), std::optional<std::string>("{\"id\":2" + no_prompts));
  server.close_input();
  EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
}

// ---------------------------------------------------------------- a cancel in each phase

// The processor time each phase of a query's preparation takes on this
// machine, measured in this process with the code the server runs: reading
// the text, translating it, optimising it, analysing its variables and
// planning its run (the rest of setting it up); then running it.
constexpr const char* preparation_phases[] = {"parse", "algebra", "rewrites", "analysis", "planning"};

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<double> phase_seconds(const std::string& text) {
  std::vector<double> out;
  const bool ran = util::run_with_stack(sparql::query_stack_bytes, [&] {
    util::Result<sparql::Store> store = sparql::Store::create();
    ASSERT_TRUE(store.ok());
    util::Result<sparql::BulkLoader> loader = sparql::BulkLoader::open(store.value());
    ASSERT_TRUE(loader.ok() && loader.value().commit().ok());
    sparql::ParseOptions options;
    sparql::PrepareBudget budget(options);
    double start = thread_seconds();
    const auto lap = [&] {
      const double now = thread_seconds();
      out.push_back(now - start);
      start = now;
    };
    util::Result<sparql::SyntaxQuery> syntax = sparql::parse_syntax(text, options, budget);
    lap();
    ASSERT_TRUE(syntax.ok()) << syntax.error().message;
    util::Result<sparql::Query> algebra = sparql::build_algebra(std::move(syntax).value(), budget);
    lap();
    ASSERT_TRUE(algebra.ok()) << algebra.error().message;
    const sparql::Query query = sparql::optimize(algebra.value(), budget);
    lap();
    // What setting up the run first does: its variables and their facts.
    const std::vector<std::string> names = sparql::query_variables(query);
    util::StringMap<std::uint32_t> slots;
    for (const std::string& n : names) slots.emplace(n, static_cast<std::uint32_t>(slots.size()));
    (void)sparql::analyse_slots(*query.pattern, slots, names.size());
    lap();
    const double analysis = out.back();
    sparql::ExecuteOptions run;
    run.time_budget = std::chrono::hours(1);
    util::Result<sparql::QueryRun> started = sparql::execute(query, store.value(), run);
    lap();
    ASSERT_TRUE(started.ok()) << started.error().message;
    out.back() = std::max(0.0, out.back() - analysis);  // setting up repeats the analysis
    while (started.value().next().value()) {
    }
    lap();
  });
  EXPECT_TRUE(ran);
  return out;
}

// Queries long to prepare, each with a pattern (its end cut off here): a
// VALUES header of 200,000 variables makes each operator's facts and rows
// wide, and 2,000 BINDs make many operators of it, so that parsing,
// translating, optimising and analysing are each long; a prologue of
// 400,000 prefixes is long in the parse alone; a table of many rows, whose
// terms planning the run finds or adds, long there.
std::string wide_and_long_pattern() {
  std::string text = "SELECT * { VALUES (" + numbered("?x", 200000, " ") + ") { (";
  for (int i = 0; i < 200000; ++i) text += " 1";
  return text + ") } " + numbered("BIND(1 AS ?b", 2000, ") ");
}

std::string prefix_flood_pattern() {
  return numbered("PREFIX p", 400000, ": <http://e/ns#>\n") + "SELECT (COUNT(*) AS ?n) { ?s ?p ?o ";
}

std::string long_table_pattern() {
  return "SELECT (COUNT(*) AS ?n) { VALUES ?x { " + numbered("<http://e/", 500000, "> ") + "} ";
}

// Five triples of the set joined with nothing in common (nor with the
// patterns above: variables of their own), no combination passing the
// filter: a run that goes on, giving no row, until it is cancelled.
constexpr const char* endless_run =
    ". ?end_s1 ?end_p1 ?end_o1 . ?end_s2 ?end_p2 ?end_o2 . ?end_s3 ?end_p3 ?end_o3 . ?end_s4 ?end_p4 ?end_o4 . "
    "?end_s5 ?end_p5 ?end_o5 FILTER(CONCAT(STR(?end_o1), STR(?end_o2), STR(?end_o3), STR(?end_o4), STR(?end_o5)) "
    "= \"never\") }";

// A cancel sent through the message loop at moments within each phase of a
// long preparation (a third and two thirds into it) stops the request: it is
// never answered, the request after it is answered within a bound far
// beyond what freeing its memory takes, and the server spends on it after
// the cancel at most half that phase (a phase that never read the stop flag
// would go on to its end). The moments are in the server's processor time:
// each phase's share of the query here, of what the query takes the server
// (whose heap is tuned, so its times differ). The query cancelled runs
// until it is cancelled once prepared: should its preparation be quicker
// than that measure, a moment lands in a later phase or the run, never
// after its answer.
TEST(ServerProcess, ACancelIsHeardInEveryPhaseOfALongPreparation) {
  TempRoot root;
  ServerProcess server(ServerStart{root.path().string(),
                                   0,
                                   {{"GRIDWREN_SPARQL_TIME_BUDGET", far_time_budget},
                                    {"GRIDWREN_SPARQL_MEMORY_BUDGET", far_memory_budget}}});
  ASSERT_TRUE(server.started());
  const auto call = [](int id, const std::string& query) {
    const nlohmann::json arguments = {{"path", "set"}, {"query", query}, {"limit", 1}};
    return tool_call(id, "sparql", arguments.dump());
  };
  // The model set is opened, and the query thread made, before any moment.
  ASSERT_TRUE(server.send(call(1, "ASK {}")));
  ASSERT_TRUE(server.read_line(60s).has_value()) << server.errors();

  const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  const struct {
    const char* name;
    std::string pattern;
    std::vector<std::size_t> phases;  // those the cancels are sent in
  } rows[] = {
      {"a prologue of 400,000 prefixes", prefix_flood_pattern(), {0}},
      {"2,000 BINDs over 200,000 variables", wide_and_long_pattern(), {0, 1, 2, 3}},
      {"a VALUES table of 500,000 rows", long_table_pattern(), {4}},
  };
  int id = 10;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string measured = row.pattern + "}";
    const std::string endless = row.pattern + endless_run;
    std::vector<double> phases = phase_seconds(measured);
    ASSERT_EQ(phases.size(), std::size(preparation_phases) + 1);
    id += 2;
    const std::uint64_t calm = server.cpu_ticks();
    ASSERT_TRUE(server.send(call(id, measured)));
    const std::optional<std::string> whole = server.read_line(600s);
    ASSERT_TRUE(whole.has_value()) << server.errors();
    ASSERT_EQ(whole->find("\"isError\":true"), std::string::npos) << whole->substr(0, 300);
    ASSERT_EQ(whole->rfind("{\"id\":" + std::to_string(id) + ",", 0), 0u) << whole->substr(0, 300);
    const double server_seconds = static_cast<double>(server.cpu_ticks() - calm) * tick;
    double here = 0;
    for (double t : phases) here += t;
    for (double& t : phases) t *= server_seconds / here;
    for (std::size_t p : row.phases) {
      double start = 0;
      for (std::size_t i = 0; i < p; ++i) start += phases[i];
      for (double into : {1.0 / 3, 2.0 / 3}) {
        const double moment = start + into * phases[p];
        SCOPED_TRACE(std::string(preparation_phases[p]) + ", " + std::to_string(moment) + " s in");
        id += 2;
        ASSERT_TRUE(server.send(call(id, endless)));
        if (!server.wait_for_cpu(static_cast<std::uint64_t>(moment / tick) + 1, 300s)) {
          FAIL() << "the call was answered before the moment: " << server.read_line(1s).value_or("").substr(0, 200);
        }
        const std::uint64_t before = server.cpu_ticks();
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(server.send(cancel(id)));
        ASSERT_TRUE(server.send(request(id + 1, "prompts/list")));
        // Answers keep their order: the next line being this one's, the
        // cancelled call was never answered.
        const std::string next = server.read_line(20s).value_or("no answer");
        EXPECT_EQ(next.substr(0, 200), "{\"id\":" + std::to_string(id + 1) + no_prompts) << server.errors();
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        const double spent = static_cast<double>(server.cpu_ticks() - before) * tick;
        EXPECT_LE(spent, std::max(0.3, phases[p] / 2) + 2 * tick)
            << "the " << preparation_phases[p] << " phase, " << phases[p] << " s long, went on after the cancel";
        std::printf("%s: cancel in %s (%.2f s into its %.2f s, %.2f s into the call): next answer %.3f s after it, "
                    "%.2f s of processor time\n",
                    row.name, preparation_phases[p], moment - start, phases[p], moment, waited, spent);
      }
    }
  }
  server.close_input();
  EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
}

// Pings answered by the reading thread while long answers are written: every
// line is one whole response.
TEST(ServerProcess, ResponseLinesNeverMix) {
  TempRoot root;
  ServerProcess server(ServerStart{root.path().string(), 0, {}});
  ASSERT_TRUE(server.started());
  const nlohmann::json arguments = {
      {"path", "set"}, {"query", "SELECT ?a ?b ?c ?d WHERE { ?a ?b ?c . ?d ?e ?f }"}, {"limit", 100000}};
  constexpr int call_count = 4;
  constexpr int pings_per_call = 2000;
  // Ping ids are 10000 * call + k.
  std::thread writer([&] {
    for (int call = 1; call <= call_count; ++call) {
      if (!server.send(tool_call(call, "sparql", arguments.dump()))) return;
      for (int k = 0; k < pings_per_call; ++k) {
        if (!server.send(ping(10000 * call + k))) return;
      }
    }
  });
  std::vector<int> pings_seen(call_count * pings_per_call, 0);
  int next_call = 1;
  [&] {
    for (int n = 0; n < call_count * (pings_per_call + 1); ++n) {
      const std::optional<std::string> line = server.read_line(60s);
      ASSERT_TRUE(line.has_value()) << "no answer after " << n << " lines";
      auto parsed = parse_json_line(*line);
      ASSERT_TRUE(parsed.ok()) << line->substr(0, 200);
      const nlohmann::json& id = parsed.value()["id"];
      ASSERT_TRUE(id.is_number_integer()) << line->substr(0, 200);
      const int i = id.get<int>();
      if (i < 10000) {
        EXPECT_EQ(i, next_call++);
        EXPECT_GT(line->size(), std::size_t{65536});  // more than a pipe holds
        EXPECT_NE(line->find("\"isError\":false"), std::string::npos) << line->substr(0, 200);
      } else {
        EXPECT_EQ(*line, pong(i));
        const int slot = (i / 10000 - 1) * pings_per_call + i % 10000;
        ASSERT_TRUE(slot >= 0 && slot < static_cast<int>(pings_seen.size())) << i;
        ++pings_seen[static_cast<std::size_t>(slot)];
      }
    }
  }();
  if (::testing::Test::HasFatalFailure()) ::kill(server.pid(), SIGKILL);  // frees the writer
  writer.join();
  EXPECT_EQ(next_call, call_count + 1);
  EXPECT_EQ(std::count(pings_seen.begin(), pings_seen.end(), 1), call_count * pings_per_call);
  server.close_input();
  EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
}

// What the server is sent to start a session under a small address space.
std::string initialize_request() {
  return R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
}

// The answers read until one has come for each id, by the id as written;
// fewer when the bound passes or the output ends first.
std::map<std::string, std::string> answers_by_id(ServerProcess& server, std::size_t count) {
  std::map<std::string, std::string> answers;
  while (answers.size() < count) {
    const std::optional<std::string> line = server.read_line(60s);
    if (!line) break;
    const auto parsed = parse_json_line(*line);
    if (!parsed.ok() || !parsed.value().contains("id")) break;
    answers[write_json(parsed.value()["id"])] = *line;
  }
  return answers;
}

// The least address-space limit, to 256 KiB, under which the server starts,
// answers `initialize` and a ping: the tests of a tight limit set theirs
// above it, so that they hold wherever the start needs more or less.
std::uint64_t least_memory_to_serve(const TempRoot& root) {
  constexpr std::uint64_t step = std::uint64_t{256} << 10;
  const auto serves = [&](std::uint64_t limit) {
    ServerProcess server(ServerStart{root.path().string(), limit, {}});
    if (!server.started() || !server.send(initialize_request() + "\n" + ping(1))) return false;
    std::map<std::string, std::string> answers = answers_by_id(server, 2);
    return answers["0"].rfind("{\"id\":0,\"jsonrpc\":\"2.0\",\"result\":", 0) == 0 && answers["1"] == pong(1);
  };
  std::uint64_t low = std::uint64_t{4} << 20;  // never enough
  std::uint64_t high = std::uint64_t{512} << 20;
  if (!serves(high)) return 0;
  while (high - low > step) {
    const std::uint64_t middle = (low + high) / 2 / step * step;
    (serves(middle) ? high : low) = middle;
  }
  return high;
}

std::string unheld_line_answer(const std::string& id) {
  return R"({"error":{"code":-32600,"message":"invalid request: the line is too long to be held with the memory )"
         R"(left"},"id":)" +
         id + R"(,"jsonrpc":"2.0"})";
}

// A 2,000,000-byte request: a find_objects call whose name fills it, its id
// before the name or after it.
std::string two_megabyte_request(const std::string& id, bool id_first) {
  const std::string head = R"({"jsonrpc":"2.0",)" + (id_first ? R"("id":)" + id + "," : std::string()) +
                           R"("method":"tools/call","params":{"name":"find_objects","arguments":{"path":"set","name":")";
  const std::string tail = R"("}})" + (id_first ? std::string() : R"(,"id":)" + id) + "}";
  return head + std::string(2'000'000 - head.size() - tail.size(), 'a') + tail;
}

// Under an address space a little above what the start needs, a 2,000,000-byte
// request line cannot be held: it is read to its end without being kept and
// answered with an invalid-request error with its id, whether the id comes
// before the long member or after it (as SDKs write it), and whether the
// line arrives with nothing running or behind calls; the calls before it, the ping
// after it and a request after that are answered, and the server ends
// normally with its input. The room above the start stays well below what
// holding the line takes (its buffer grows to 2 MiB from 1 MiB, and the heap
// grows by 4 MiB more than it is asked for).
TEST(ServerProcess, ALineTooLongForTheMemoryLeftIsAnsweredAndReadingGoesOn) {
  TempRoot root;
  const std::uint64_t least = least_memory_to_serve(root);
  ASSERT_NE(least, 0u) << "the server does not start under 512 MiB";
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  const struct {
    std::uint64_t room;
    int calls_before;
    bool id_first;
  } rows[] = {
      {mib / 2, 0, true}, {mib / 2, 4, true}, {5 * mib / 4, 0, true}, {5 * mib / 4, 4, true},
      {2 * mib, 0, true}, {2 * mib, 4, true}, {mib / 2, 0, false}, {5 * mib / 4, 4, false}, {2 * mib, 4, false},
  };
  const char* const calls[] = {R"({"name":"list_model_sets","arguments":{}})",
                               R"({"name":"summary","arguments":{"path":"set"}})",
                               R"({"name":"find_objects","arguments":{"path":"set","class":"ACLineSegment"}})",
                               R"({"name":"get_object","arguments":{"path":"set","mrid":"x"}})"};
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "limit " << least << " + " << row.room << ", " << row.calls_before
                                      << " calls before, id " << (row.id_first ? "first" : "last"));
    ServerProcess server(ServerStart{root.path().string(), least + row.room, {}});
    ASSERT_TRUE(server.started());
    std::string text = initialize_request();
    for (int i = 1; i <= row.calls_before; ++i) {
      text += "\n{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(i) + R"(,"method":"tools/call","params":)" +
              calls[i - 1] + "}";
    }
    text += "\n" + two_megabyte_request(R"("long")", row.id_first) + "\n" + ping(100);
    ASSERT_TRUE(server.send(text));
    std::map<std::string, std::string> answers = answers_by_id(server, row.calls_before + 3);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(row.calls_before + 3)) << server.errors();
    for (int i = 1; i <= row.calls_before; ++i) {
      EXPECT_EQ(answers[std::to_string(i)].rfind("{\"id\":" + std::to_string(i) + ",\"jsonrpc\":\"2.0\",\"result\":", 0),
                0u)
          << answers[std::to_string(i)];
    }
    EXPECT_EQ(answers[R"("long")"], unheld_line_answer(R"("long")"));
    EXPECT_EQ(answers["100"], pong(100));
    // The session goes on, reading from the line after.
    ASSERT_TRUE(server.send(request(101, "prompts/list")));
    EXPECT_EQ(server.read_line(60s), std::optional<std::string>("{\"id\":101" + no_prompts));
    server.close_input();
    EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
    EXPECT_EQ(server.errors().find("stopping"), std::string::npos) << server.errors();
  }
}

// A 2,000,000-byte line that is not a request: a notification, the client's
// response to a request of its own, an id with a method that is no text.
std::string two_megabyte_line(const std::string& head, const std::string& tail) {
  return head + std::string(2'000'000 - head.size() - tail.size(), 'a') + tail;
}

// Under an address space a little above what the start needs, 2,000,000-byte
// lines that cannot be held are answered as they would be held: a
// notification and a response the client sends get no answer (the response
// not one with its id, which the client could take for the answer to its own
// request), an id with a method that is no text its invalid-request error,
// and a request the error that says it was too long; the ping after them and
// a request after that are answered, and nothing else is written.
TEST(ServerProcess, ALineTooLongForTheMemoryLeftIsAnsweredOnlyWhereItWouldBeHeld) {
  TempRoot root;
  const std::uint64_t least = least_memory_to_serve(root);
  ASSERT_NE(least, 0u) << "the server does not start under 512 MiB";
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  const std::string notification =
      two_megabyte_line(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":")", R"("}})");
  const std::string response = two_megabyte_line(R"({"jsonrpc":"2.0","result":{"content":")", R"("},"id":"r1"})");
  const std::string method_not_text =
      two_megabyte_line(R"({"jsonrpc":"2.0","method":7,"params":{"pad":")", R"("},"id":"bad"})");
  for (const std::uint64_t room : {mib / 2, 2 * mib}) {
    SCOPED_TRACE(::testing::Message() << "limit " << least << " + " << room);
    ServerProcess server(ServerStart{root.path().string(), least + room, {}});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.send(initialize_request() + "\n" + notification + "\n" + response + "\n" + method_not_text +
                            "\n" + two_megabyte_request(R"("long")", false) + "\n" + ping(100)));
    const std::optional<std::string> initialized = server.read_line(60s);
    ASSERT_TRUE(initialized);
    EXPECT_EQ(initialized->rfind("{\"id\":0,\"jsonrpc\":\"2.0\",\"result\":", 0), 0u) << *initialized;
    EXPECT_EQ(server.read_line(60s),
              std::optional<std::string>(R"({"error":{"code":-32600,"message":"invalid request: the member `method` )"
                                         R"(is not a text"},"id":"bad","jsonrpc":"2.0"})"));
    EXPECT_EQ(server.read_line(60s), std::optional<std::string>(unheld_line_answer(R"("long")")));
    EXPECT_EQ(server.read_line(60s), std::optional<std::string>(pong(100)));
    ASSERT_TRUE(server.send(request(101, "prompts/list")));
    EXPECT_EQ(server.read_line(60s), std::optional<std::string>("{\"id\":101" + no_prompts));
    server.close_input();
    EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
    EXPECT_EQ(server.read_line(5s), std::nullopt);
    EXPECT_EQ(server.errors(), "");
  }
}

// Under any address-space limit from 96 MiB to 1 GiB, a session answers
// summary and find_objects on a set of two objects. The C heap's reservations
// of address space once took what the calls needed at some limits in that
// range (160 MiB failed where 96 MiB did not).
TEST(ServerProcess, CallsAreAnsweredUnderAnyAddressSpaceLimitAboveAHundredMiB) {
  TempRoot root;
  constexpr std::uint64_t mib = std::uint64_t{1} << 20;
  for (std::uint64_t limit = 96 * mib; limit <= 1024 * mib; limit += 32 * mib) {
    SCOPED_TRACE(::testing::Message() << "limit " << limit / mib << " MiB");
    ServerProcess server(ServerStart{root.path().string(), limit, {}});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.send(initialize_request() + "\n" +
                            R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"summary",)"
                            R"("arguments":{"path":"set"}}})" "\n" +
                            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"find_objects",)"
                            R"("arguments":{"path":"set","class":"Terminal"}}})"));
    std::map<std::string, std::string> answers = answers_by_id(server, 3);
    ASSERT_EQ(answers.size(), 3u) << server.errors();
    EXPECT_NE(answers["1"].find("\"isError\":false"), std::string::npos) << answers["1"];
    EXPECT_NE(answers["2"].find("2 matching object(s):"), std::string::npos) << answers["2"];
    server.close_input();
    EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
  }
}

// A line of no JSON far past the address-space limit: what is held of it is
// let go, it is answered with a null id, and the next request is answered.
TEST(ServerProcess, AFillerLineFarPastTheMemoryLimitIsAnsweredAndReadingGoesOn) {
  TempRoot root;
  ServerProcess server(ServerStart{root.path().string(), gib / 2, {}});
  ASSERT_TRUE(server.started());
  EXPECT_EQ(server.send_filler('a', 3 * gib / 4), 3 * gib / 4);
  EXPECT_EQ(server.read_line(60s), std::optional<std::string>(unheld_line_answer("null")));
  ASSERT_TRUE(server.send(ping(2)));
  EXPECT_EQ(server.read_line(30s), std::optional<std::string>(pong(2)));
  server.close_input();
  EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
  EXPECT_EQ(server.errors(), "");
}

// Requests behind a running call wait only up to a bound; past it the server
// stops reading, and reads on as they are answered.
TEST(ServerProcess, WaitingRequestsAreBounded) {
  TempRoot root;
  ServerProcess server(with_time_budget(root, "4"));
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.send(slow_query_call(1)));
  ASSERT_TRUE(wait_until_running(server));
  const int count = 6 * static_cast<int>(max_waiting_requests);
  std::string text;
  for (int id = 2; id < 2 + count; ++id) text += request(id, "prompts/list") + "\n";
  const std::uint64_t taken = server.send_until_full(text, 500ms);
  // What may wait, plus the pipe (64 KiB) and the read buffer.
  const std::uint64_t line_bytes = request(99999, "prompts/list").size() + 1;
  EXPECT_LT(taken, max_waiting_requests * line_bytes + (std::uint64_t{256} << 10));
  std::thread writer([&] {
    const std::string rest = text.substr(taken);
    server.send_until_full(rest, 60s);
  });
  [&] {
    const std::optional<std::string> answer = server.read_line(30s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->rfind("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":", 0), 0u) << *answer;
    for (int id = 2; id < 2 + count; ++id) {
      const std::optional<std::string> line = server.read_line(30s);
      ASSERT_EQ(line, std::optional<std::string>("{\"id\":" + std::to_string(id) + no_prompts));
    }
  }();
  if (::testing::Test::HasFatalFailure()) ::kill(server.pid(), SIGKILL);  // frees the writer
  writer.join();
  server.close_input();
  EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
}

// With as many requests waiting as may wait, pings are still answered and a
// cancellation still stops the running call.
TEST(ServerProcess, PingsAndCancellationsPassAFullQueue) {
  TempRoot root;
  ServerProcess server(with_time_budget(root, "60"));
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.send(slow_query_call(1)));
  ASSERT_TRUE(wait_until_running(server));
  const int count = static_cast<int>(max_waiting_requests);
  std::string text;
  for (int id = 2; id < 2 + count; ++id) text += request(id, "prompts/list") + "\n";
  ASSERT_EQ(server.send_until_full(text, 10s), text.size());
  ASSERT_TRUE(server.send(ping(90000)));
  EXPECT_EQ(server.read_line(10s), std::optional<std::string>(pong(90000)));
  ASSERT_TRUE(server.send(cancel(1)));
  for (int id = 2; id < 2 + count; ++id) {
    const std::optional<std::string> line = server.read_line(30s);
    ASSERT_EQ(line, std::optional<std::string>("{\"id\":" + std::to_string(id) + no_prompts));
  }
  ASSERT_TRUE(server.send(ping(90001)));
  EXPECT_EQ(server.read_line(10s), std::optional<std::string>(pong(90001)));
  server.close_input();
  EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
}

// A slow query call under any id, written as given (a number as JSON text).
std::string slow_query_call_with_id(const std::string& id) {
  std::string call = slow_query_call(0);
  const std::string at = "\"id\":0,";
  return call.replace(call.find(at), at.size(), "\"id\":" + id + ",");
}

std::string cancel_with_id(const std::string& id) {
  return "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":" + id + "}}";
}

// A cancellation stops only the request whose id is the same JSON value:
// ids that share their 64 bits, or a double, are other requests.
TEST(ServerProcess, ACancellationNamesExactlyOneRequest) {
  const struct {
    const char* running;
    const char* cancelled;
    bool stops;
  } rows[] = {
      {"-1", "18446744073709551615", false},
      {"9223372036854775808", "-9223372036854775808", false},
      {"9007199254740993", "9007199254740992", false},
      {"7", "\"7\"", false},
      {"-1", "-1.0", true},
      {"\"a\"", "\"a\"", true},
  };
  // A call not stopped ends at its short budget; one stopped would not end
  // for ten minutes.
  for (const bool stops : {false, true}) {
    TempRoot root;
    ServerProcess server(with_time_budget(root, stops ? "600" : "2"));
    ASSERT_TRUE(server.started());
    int next_id = 100;
    for (const auto& row : rows) {
      if (row.stops != stops) continue;
      SCOPED_TRACE(std::string(row.running) + " cancelled by " + row.cancelled);
      ASSERT_TRUE(server.send(slow_query_call_with_id(row.running)));
      // A call that is not stopped may meet its short budget first: its
      // answer is checked below.
      const bool running = wait_until_running(server);
      if (stops) {
        ASSERT_TRUE(running);
      }
      ASSERT_TRUE(server.send(cancel_with_id(row.cancelled)));
      ASSERT_TRUE(server.send(request(next_id, "prompts/list")));
      const std::optional<std::string> first = server.read_line(60s);
      ASSERT_TRUE(first.has_value());
      if (!stops) {
        EXPECT_EQ(first->rfind(std::string("{\"id\":") + row.running + ",\"jsonrpc\":\"2.0\",\"result\":", 0), 0u)
            << first->substr(0, 200);
        EXPECT_NE(first->find("time budget of 2 s"), std::string::npos) << first->substr(0, 200);
        EXPECT_EQ(server.read_line(60s), std::optional<std::string>("{\"id\":" + std::to_string(next_id) + no_prompts));
      } else {
        EXPECT_EQ(*first, "{\"id\":" + std::to_string(next_id) + no_prompts);
      }
      ++next_id;
    }
    server.close_input();
    EXPECT_EQ(server.read_line(30s), std::nullopt);
    EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
  }
}

// Behind requests that wait (here two of 3 MB, more text than once made the
// server stop reading), cancellations and pings are still read and carried
// out at once: the running call stops, waiting ones are dropped.
TEST(ServerProcess, CancelsAndPingsPassLargeWaitingRequests) {
  TempRoot root;
  ServerProcess server(with_time_budget(root, "600"));
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.send(slow_query_call(1)));
  ASSERT_TRUE(wait_until_running(server));
  const std::string padding(3'000'000, 'x');
  for (int id : {2, 3}) {
    ASSERT_TRUE(server.send("{\"id\":" + std::to_string(id) + ",\"method\":\"prompts/list\",\"params\":{\"pad\":\"" +
                            padding + "\"}}"));
  }
  ASSERT_TRUE(server.send(slow_query_call(4)));
  ASSERT_TRUE(server.send(cancel(2)));
  ASSERT_TRUE(server.send(cancel(4)));
  ASSERT_TRUE(server.send(ping(5)));
  // A survival bound: before, the ping waited for the query's whole budget.
  EXPECT_EQ(server.read_line(60s), std::optional<std::string>(pong(5)));
  ASSERT_TRUE(server.send(cancel(1)));
  EXPECT_EQ(server.read_line(60s), std::optional<std::string>("{\"id\":3" + no_prompts));
  ASSERT_TRUE(server.send(ping(6)));
  EXPECT_EQ(server.read_line(60s), std::optional<std::string>(pong(6)));
  server.close_input();
  EXPECT_EQ(server.read_line(30s), std::nullopt);
  EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
}

// 5,000 calls that would each run until their budget, then a cancellation
// of each, then a ping: the ping is answered and no call is.
TEST(ServerProcess, CancelStormOfWaitingCalls) {
  TempRoot root;
  ServerProcess server(with_time_budget(root, "600"));
  ASSERT_TRUE(server.started());
  constexpr int call_count = 5000;
  std::string calls;
  for (int id = 1; id <= call_count; ++id) calls += slow_query_call(id) + "\n";
  std::string cancels;
  for (int id = call_count; id >= 1; --id) cancels += cancel(id) + "\n";
  std::thread writer([&] {
    server.send_until_full(calls, 120s);
    server.send_until_full(cancels, 120s);
    server.send(ping(call_count + 1));
    server.send(request(call_count + 2, "prompts/list"));
  });
  // Survival bounds, far above the second or so it takes.
  EXPECT_EQ(server.read_line(120s), std::optional<std::string>(pong(call_count + 1)));
  EXPECT_EQ(server.read_line(120s), std::optional<std::string>("{\"id\":" + std::to_string(call_count + 2) + no_prompts));
  if (::testing::Test::HasFailure()) ::kill(server.pid(), SIGKILL);  // frees the writer
  writer.join();
  server.close_input();
  EXPECT_EQ(server.read_line(30s), std::nullopt);
  EXPECT_EQ(server.wait_exit(30s), std::optional<int>(0));
}

}  // namespace
}  // namespace wren::mcp
