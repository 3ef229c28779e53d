// The validate tool on a model set it opens itself (the files decoded once,
// the run's merged model kept as the entry's) and on one another tool opened
// first (the run's findings moved onto the entry's model): the same report as
// a run whose findings own their texts, no finding viewing anything but the
// entry's model, and the entry's model the same either way.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>

#include "mcp/json_line.h"
#include "mcp/object_text.h"
#include "mcp/session.h"
#include "mcp/tools.h"
#include "mcp/tool_catalogue.h"
#include "model/read_pipeline.h"
#include "validate_test_support.h"
#include "validation/options.h"
#include "validation/run.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;

std::string header(const std::string& profile) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" "
         "xmlns:md=\"http://iec.ch/TC57/61970-552/ModelDescription/1#\" "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "<md:FullModel rdf:about=\"urn:uuid:00000000-0000-0000-0000-000000000001\">"
         "<md:Model.profile>" + profile + "</md:Model.profile></md:FullModel>\n";
}

const std::string eq_profile = "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0";
const std::string ssh_profile = "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0";

struct SetCase {
  const char* name;
  std::string first;
  std::string second;
};

// Both files describe the header object and the breaker, so per-file
// findings view ids of the second file's text as well as the first's.
const SetCase cases[] = {
    {"shared ids",
     header(eq_profile) + "<cim:Breaker rdf:ID=\"b1\"><cim:IdentifiedObject.name>B</cim:IdentifiedObject.name>"
                          "</cim:Breaker>\n</rdf:RDF>\n",
     header(ssh_profile) + "<cim:Breaker rdf:about=\"#b1\"><cim:Switch.open>x</cim:Switch.open></cim:Breaker>\n"
                           "</rdf:RDF>\n"},
    // The first file describes an object twice, under one class: it is
    // listed once.
    {"described twice",
     header(eq_profile) + "<cim:Breaker rdf:ID=\"b1\"/>\n<cim:Disconnector rdf:ID=\"d1\"/>\n"
                          "<cim:Breaker rdf:about=\"#b1\"><cim:IdentifiedObject.name>B</cim:IdentifiedObject.name>"
                          "</cim:Breaker>\n</rdf:RDF>\n",
     header(ssh_profile) + "<cim:Breaker rdf:about=\"#b1\"><cim:Switch.open>x</cim:Switch.open></cim:Breaker>\n"
                           "</rdf:RDF>\n"},
    // The first file's second description of s1 makes it a breaker, listed
    // where that description stands (after b1); the second file does so for
    // s2, first described after b2.
    {"class made more specific",
     header(eq_profile) + "<cim:Switch rdf:ID=\"s1\"/>\n<cim:Breaker rdf:ID=\"b1\"/>\n"
                          "<cim:Breaker rdf:about=\"#s1\"><cim:IdentifiedObject.name>S</cim:IdentifiedObject.name>"
                          "</cim:Breaker>\n</rdf:RDF>\n",
     header(ssh_profile) + "<cim:Breaker rdf:ID=\"b2\"/>\n<cim:Switch rdf:ID=\"s2\"/>\n"
                           "<cim:Breaker rdf:about=\"#s2\"><cim:Switch.open>true</cim:Switch.open></cim:Breaker>\n"
                           "<cim:Switch rdf:about=\"#s1\"><cim:Switch.open>false</cim:Switch.open></cim:Switch>\n"
                           "</rdf:RDF>\n"},
};

class ValidateFirstCall : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("wren_validate_first_call_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    root_ = fs::canonical(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path write_set(const SetCase& c) {
    const fs::path dir = root_ / c.name;
    fs::create_directories(dir);
    std::ofstream(dir / "a_EQ.xml", std::ios::binary) << c.first;
    std::ofstream(dir / "b_SSH.xml", std::ios::binary) << c.second;
    return dir;
  }

  fs::path root_;
};

// The report of a run whose findings own every text, over a merged model
// decoded on its own, as the tool answered before its runs shared a model.
std::string reference_report(const fs::path& dir, const nlohmann::json& arguments) {
  const std::vector<std::string> files = testing::xml_files(dir);
  auto decoded = model::decode_files(files, schema::type_registry());
  EXPECT_TRUE(decoded.ok());
  if (!decoded.ok()) return {};
  std::vector<model::ModelIndex> models = std::move(decoded).value();
  const ValidateArguments args = read_validate_arguments(arguments, tool_defaults("validate").limit);
  const auto options = validation::options_for_model_set(models, std::nullopt, std::nullopt, args.common,
                                                         args.quality, {});
  const Findings findings = validation::run_validation(std::move(models), options);
  auto merged = model::decode_model_set(files, schema::type_registry());
  EXPECT_TRUE(merged.ok());
  if (!merged.ok()) return {};
  return validate_report(findings, args, model_object_lookup(merged.value(), &find_object_by_mrid));
}

// Every viewed focus is the id text of an object of the entry's model, which
// every run of the entry shares.
void expect_views_into_entry(const workspace::ModelSetEntry& entry) {
  for (const CachedValidation& run : entry.validations) {
    EXPECT_EQ(run.model, entry.model);
    for (const Finding& f : run.findings) {
      if (f.focus.owned() || f.focus.empty()) continue;
      const model::CimObject* object = entry.model->find_object(f.focus);
      ASSERT_NE(object, nullptr) << f.focus;
      EXPECT_EQ(object->id.data(), f.focus.data()) << f.focus;
    }
  }
}

std::string class_lists_text(const model::ModelIndex& m) {
  std::string out;
  for (const model::ClassIds& list : m.class_lists()) {
    out += std::string(list.type_key) + ":";
    for (std::string_view id : list.ids) out += " " + std::string(id);
    out += "\n";
  }
  return out;
}

TEST_F(ValidateFirstCall, SameReportOpenedByValidateOrBeforeIt) {
  const nlohmann::json argument_sets[] = {
      {{"common", true}, {"quality", true}, {"limit", 1000}},
      {{"limit", 1000}},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = write_set(c);
    for (const nlohmann::json& arguments : argument_sets) {
      SCOPED_TRACE(arguments.dump());
      nlohmann::json with_path = arguments;
      with_path["path"] = c.name;
      const std::string want = reference_report(dir, arguments);
      ASSERT_NE(want.find("urn:uuid:00000000-0000-0000-0000-000000000001"), std::string::npos) << want;

      Session cold = new_session(root_);
      const ToolOutcome first = call_tool(cold, "validate", with_path);
      EXPECT_EQ(first.kind, ToolOutcome::Kind::Ok);
      EXPECT_EQ(first.text, want);

      Session warm = new_session(root_);
      ASSERT_EQ(call_tool(warm, "summary", {{"path", c.name}}).kind, ToolOutcome::Kind::Ok);
      const ToolOutcome later = call_tool(warm, "validate", with_path);
      EXPECT_EQ(later.text, want);

      std::vector<std::string> lists;
      for (Session* s : {&cold, &warm}) {
        auto entry = workspace::open_model_set(s->workspace, std::string_view(c.name));
        ASSERT_TRUE((entry).ok());
        expect_views_into_entry(*entry.value());
        lists.push_back(class_lists_text(*entry.value()->model));
      }
      // Opened by validate or by summary, the entry's model lists the same.
      EXPECT_EQ(lists[0], lists[1]);
      if (std::string_view(c.name) == "class made more specific") {
        EXPECT_NE(lists[0].find("Breaker: b1 s1 b2 s2\n"), std::string::npos) << lists[0];
      }
      const std::string get_s1 = call_tool(warm, "get_object", {{"path", c.name}, {"mrid", "s1"}}).text;
      EXPECT_EQ(call_tool(cold, "get_object", {{"path", c.name}, {"mrid", "s1"}}).text, get_s1);
    }
  }
}

}  // namespace
}  // namespace wren::mcp
