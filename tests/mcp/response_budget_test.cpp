// Every response line keeps within the session's response budget: listings
// stop at their last whole row that fits and say so, other texts are cut at a
// line, and only an echoed id may pass the budget.
#include "mcp/response_budget.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "mcp/json_line.h"
#include "mcp/message_loop.h"
#include "mcp/session.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

TEST(ResponseBudgetSetting, ValuesAndWarnings) {
  const struct {
    const char* value;
    std::uint64_t bytes;
    const char* warnings;
  } cases[] = {
      {nullptr, std::uint64_t{4} << 20, ""},
      {"", std::uint64_t{4} << 20, ""},
      {"1", std::uint64_t{1} << 20, ""},
      {"0.5", std::uint64_t{512} << 10, ""},
      {"0.01", 10486, ""},
      {"4096", std::uint64_t{4} << 30, ""},
      {"0.009", std::uint64_t{4} << 20,
       "warning: GRIDWREN_RESPONSE_BUDGET=\"0.009\" is not a number of MiB from 0.01 to 4096; using the default of "
       "4 MiB\n"},
      {"4MB", std::uint64_t{4} << 20,
       "warning: GRIDWREN_RESPONSE_BUDGET=\"4MB\" is not a number of MiB from 0.01 to 4096; using the default of "
       "4 MiB\n"},
      {"-1", std::uint64_t{4} << 20,
       "warning: GRIDWREN_RESPONSE_BUDGET=\"-1\" is not a number of MiB from 0.01 to 4096; using the default of "
       "4 MiB\n"},
      {"nan", std::uint64_t{4} << 20,
       "warning: GRIDWREN_RESPONSE_BUDGET=\"nan\" is not a number of MiB from 0.01 to 4096; using the default of "
       "4 MiB\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    std::string warnings;
    EXPECT_EQ(response_budget_from(c.value, warnings), c.bytes);
    EXPECT_EQ(warnings, c.warnings);
  }
}

constexpr const char* file_head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" "
    "xmlns:md=\"http://iec.ch/TC57/61970-552/ModelDescription/1#\" "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<md:FullModel rdf:about=\"urn:uuid:m1\">"
    "<md:Model.profile>http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0</md:Model.profile></md:FullModel>\n";

// Twelve breakers in one substation, each name holding a quotation mark and
// a tab (two bytes each once escaped) and two non-ASCII characters; and a
// line whose description is longer than any budget below.
std::string model_text() {
  std::string text = std::string(file_head) +
                     "<cim:Substation rdf:ID=\"_s1\"><cim:IdentifiedObject.name>North</cim:IdentifiedObject.name>"
                     "</cim:Substation>\n"
                     "<cim:ACLineSegment rdf:ID=\"_l1\"><cim:IdentifiedObject.name>Line one</cim:IdentifiedObject.name>"
                     "<cim:IdentifiedObject.description>" +
                     std::string(3000, 'd') + "</cim:IdentifiedObject.description></cim:ACLineSegment>\n";
  for (int i = 10; i < 22; ++i) {
    const std::string n = std::to_string(i);
    text += "<cim:Breaker rdf:ID=\"_b" + n + "\"><cim:IdentifiedObject.name>Br&quot;" + n +
            "&#9;\xC3\xA9\xE2\x80\x94</cim:IdentifiedObject.name>"
            "<cim:Equipment.EquipmentContainer rdf:resource=\"#_s1\"/></cim:Breaker>\n";
  }
  return text + "</rdf:RDF>\n";
}

class ResponseBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("wren_budget_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    root_ = fs::canonical(root_);
    const std::string text = model_text();
    for (const char* set : {"set", "sets/a", "sets/b", "sets/c", "sets/d", "sets/e"}) {
      fs::create_directories(root_ / set);
      std::ofstream(root_ / set / "eq.xml", std::ios::binary) << text;
    }
    session_ = new_session(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The response line to one request, without its line feed.
  std::string answer(const json& request, std::uint64_t budget) {
    session_.settings.response_budget = budget;
    const std::optional<std::string> line = handle_line(session_, write_json(request));
    EXPECT_TRUE(line);
    return line.value_or("");
  }
  std::string call(const std::string& tool, const json& arguments, std::uint64_t budget, const json& id = 1) {
    return answer(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                       {"params", {{"name", tool}, {"arguments", arguments}}}},
                  budget);
  }

  fs::path root_;
  Session session_;
};

std::string text_of(const std::string& line) {
  return json::parse(line).at("result").at("content").at(0).at("text").get<std::string>();
}

std::uint64_t occurrences(std::string_view text, std::string_view pattern) {
  std::uint64_t n = 0;
  for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1)) ++n;
  return n;
}

// For each tool: with a budget one byte above its whole answer's line the
// answer is unchanged; with the budget of that line's length, one byte too
// few, it keeps the rows that fit (a prefix of the whole answer), writes any
// tail, and ends with the closing line counting the rows left out.
TEST_F(ResponseBudget, EveryToolStopsAtARowThatFits) {
  const struct {
    const char* tool;
    json arguments;
    std::string row_start;  // what begins each row of the listing, after the line feed before it
    std::string tail;       // what follows the rows
  } cases[] = {
      {"validate", {{"path", "set"}, {"limit", 1000}}, "\n  [", ""},
      {"sparql",
       {{"path", "set"},
        {"query", "SELECT ?s ?n WHERE { ?s cim:IdentifiedObject.name ?n } ORDER BY ?s"},
        {"limit", 1000}},
       "\n_", "(14 row(s))\n"},
      {"sparql", {{"path", "set"}, {"query", "CONSTRUCT WHERE { ?s cim:IdentifiedObject.name ?n }"}, {"limit", 1000}},
       "\n_", ""},
      {"find_objects", {{"path", "set"}, {"class", "Breaker"}, {"limit", 1000}}, "\nBreaker", ""},
      {"get_object", {{"path", "set"}, {"mrid", "_s1"}, {"limit", 1000}}, "\n  Breaker", ""},
      {"list_model_sets", {{"root", "sets"}}, "\n\n", ""},
      // No rows of their own: cut after a whole line.
      {"summary", {{"path", "set"}}, "\n", ""},
      {"describe_class", {{"class", "Breaker"}, {"include_unused", true}}, "\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    const std::string whole = call(c.tool, c.arguments, 1 << 20);
    const std::string whole_text = text_of(whole);
    ASSERT_EQ(whole_text.find("more not shown"), std::string::npos) << whole_text;
    // The line and its line feed exactly at the budget.
    EXPECT_EQ(call(c.tool, c.arguments, whole.size() + 1), whole);

    const std::uint64_t budget = whole.size();
    const std::string cut = call(c.tool, c.arguments, budget);
    EXPECT_LE(cut.size() + 1, budget);
    EXPECT_NE(cut.find("\"isError\":false"), std::string::npos) << cut;
    const std::string text = text_of(cut);
    const std::string closing_end =
        " more not shown; the answer would pass the response budget of " + std::to_string(budget) +
        " bytes: narrow the call.\n";
    ASSERT_TRUE(text.ends_with(closing_end)) << text;
    const std::size_t closing = text.rfind("\n\u2026 ") + 1;
    const std::uint64_t left_out = std::stoull(text.substr(closing + 4));
    ASSERT_TRUE(text.substr(0, closing).ends_with(c.tail)) << text;
    const std::string kept = text.substr(0, closing - c.tail.size());
    ASSERT_TRUE(whole_text.starts_with(kept)) << text;
    EXPECT_GE(left_out, 1u);
    // The rows after those kept, from the line feed ending the last kept one
    // to the line feed ending the last of all, that one left out.
    const std::string_view rest =
        std::string_view(whole_text).substr(kept.size() - 1, whole_text.size() - kept.size() - c.tail.size());
    EXPECT_EQ(left_out, occurrences(rest, c.row_start)) << text;
  }
}

// A value longer than the budget is cut in truncate_chars' form so that its
// row still shows; a text of one line, an error message quoting the request,
// are cut the same way. Only the echoed id may pass the budget.
TEST_F(ResponseBudget, SingleValuesAndErrorTextsAreCut) {
  const std::uint64_t budget = 1500;
  const std::string sparql = call("sparql",
                                  {{"path", "set"},
                                   {"query",
                                    "SELECT ?s ?d ?n WHERE { ?s cim:IdentifiedObject.description ?d ; "
                                    "cim:IdentifiedObject.name ?n }"}},
                                  budget);
  EXPECT_LE(sparql.size() + 1, budget);
  const std::string rows = text_of(sparql);
  EXPECT_TRUE(rows.starts_with("s\td\tn\n_l1\tddd")) << rows;
  EXPECT_TRUE(rows.ends_with("d\u2026 (3000 characters)\tLine one\n(1 row(s))\n")) << rows;

  const std::string mrid(5000, 'x');
  const std::string missing = call("get_object", {{"path", "set"}, {"mrid", mrid}}, budget);
  EXPECT_LE(missing.size() + 1, budget);
  EXPECT_NE(missing.find("\"isError\":true"), std::string::npos);
  const std::string missing_text = text_of(missing);
  EXPECT_TRUE(missing_text.starts_with("no object `xxx")) << missing_text;
  EXPECT_TRUE(missing_text.ends_with("x\u2026 (5061 characters)")) << missing_text;

  const std::string name(5000, 'n');
  for (const json& request : {json{{"id", 2}, {"method", name}},
                              json{{"id", 3}, {"method", "tools/call"}, {"params", {{"name", name}}}}}) {
    const std::string line = answer(request, budget);
    SCOPED_TRACE(line.substr(0, 80));
    EXPECT_LE(line.size() + 1, budget);
    const std::string message = json::parse(line).at("error").at("message").get<std::string>();
    EXPECT_TRUE(message.ends_with("n\u2026 (" + std::to_string(message.starts_with("method") ? 5018 : 5014) +
                                  " characters)"))
        << message;
  }

  // The id comes back whole; the answer keeps nothing but its closing line.
  const std::string id(5000, 'i');
  const std::string echoed = call("find_objects", {{"path", "set"}, {"class", "Breaker"}}, budget, id);
  const json response = json::parse(echoed);
  EXPECT_EQ(response.at("id"), id);
  EXPECT_EQ(text_of(echoed),
            "\u2026 2 more not shown; the answer would pass the response budget of 1500 bytes: narrow the call.\n");
}

}  // namespace
}  // namespace wren::mcp
