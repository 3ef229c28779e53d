// Shape files read from a shapes directory, run over small models: what
// sh:in with number and boolean members and a node-level sh:not report.
// Expected findings are those of SHACL over the model's RDF, each value a
// literal of its attribute's datatype: sh:in holds a value when a member is
// the same term (same datatype, same lexical form); sh:not fails a focus
// node that conforms to the inner shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../schema/rdfs_fixture.h"
#include "model/decode.h"
#include "schema/vocabulary_source.h"
#include "validation/options.h"
#include "validation/run.h"
#include "validation/shape_loading.h"
#include "validation/shape_source.h"

namespace wren::validation {
namespace {

using Lines = std::vector<std::string>;
using schema::testing::rdf_doc;
using schema::testing::rdfs_class;
using schema::testing::rdfs_property;
using schema::testing::stereotype;

// The vocabulary the shapes resolve against: the classes and the three
// attributes the cases use, typed as in the published vocabulary.
std::string vocabulary() {
  const auto of_class = [](std::string_view name) {
    return "  <rdfs:subClassOf rdf:resource=\"http://iec.ch/TC57/CIM100#" + std::string(name) + "\"/>\n";
  };
  const auto data_type = [](std::string_view name) {
    return "  <cims:dataType rdf:resource=\"http://iec.ch/TC57/CIM100#" + std::string(name) + "\"/>\n";
  };
  return rdf_doc(schema::testing::ontology("EQ", "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0") +
                 rdfs_class("IdentifiedObject") + rdfs_class("Switch", of_class("IdentifiedObject")) +
                 rdfs_class("Breaker", stereotype("concrete") + of_class("Switch")) +
                 rdfs_class("ACDCTerminal", of_class("IdentifiedObject")) +
                 rdfs_class("Terminal", stereotype("concrete") + of_class("ACDCTerminal")) +
                 rdfs_property("Switch.normalOpen", "Switch", data_type("Boolean")) +
                 rdfs_property("ACDCTerminal.sequenceNumber", "ACDCTerminal", data_type("Integer")) +
                 rdfs_property("IdentifiedObject.shortName", "IdentifiedObject", data_type("String")));
}

constexpr std::string_view shape_prefixes =
    "@prefix sh: <http://www.w3.org/ns/shacl#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
    "@prefix cim: <http://iec.ch/TC57/CIM100#> .\n"
    "@prefix eu: <http://iec.ch/TC57/CIM100-European#> .\n"
    "@prefix t: <http://example.org/shapes#> .\n";

constexpr std::string_view model = R"(<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:cim="http://iec.ch/TC57/CIM100#" xmlns:eu="http://iec.ch/TC57/CIM100-European#"
         xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#"
         xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <md:FullModel rdf:about="urn:uuid:00000000-0000-0000-0000-000000000001">
    <md:Model.profile>http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0</md:Model.profile>
  </md:FullModel>
  <cim:Breaker rdf:ID="_b_false">
    <cim:Switch.normalOpen>false</cim:Switch.normalOpen>
    <eu:IdentifiedObject.shortName>a</eu:IdentifiedObject.shortName>
  </cim:Breaker>
  <cim:Breaker rdf:ID="_b_true">
    <cim:Switch.normalOpen>true</cim:Switch.normalOpen>
  </cim:Breaker>
  <cim:Breaker rdf:ID="_b_zero">
    <cim:Switch.normalOpen>0</cim:Switch.normalOpen>
    <eu:IdentifiedObject.shortName>z</eu:IdentifiedObject.shortName>
  </cim:Breaker>
  <cim:Breaker rdf:ID="_b_none"/>
  <cim:Terminal rdf:ID="_t1"><cim:ACDCTerminal.sequenceNumber>1</cim:ACDCTerminal.sequenceNumber></cim:Terminal>
  <cim:Terminal rdf:ID="_t2"><cim:ACDCTerminal.sequenceNumber>2</cim:ACDCTerminal.sequenceNumber></cim:Terminal>
  <cim:Terminal rdf:ID="_t3"><cim:ACDCTerminal.sequenceNumber>3</cim:ACDCTerminal.sequenceNumber></cim:Terminal>
  <cim:Terminal rdf:ID="_t01"><cim:ACDCTerminal.sequenceNumber>01</cim:ACDCTerminal.sequenceNumber></cim:Terminal>
  <cim:Terminal rdf:ID="_t_none"/>
</rdf:RDF>
)";

// One shape per case, reported under `key`; `foci` are the objects SHACL
// reports, sorted.
struct Case {
  const char* key;
  const char* turtle;
  Lines foci;
};

const std::vector<Case>& in_cases() {
  static const std::vector<Case> cases = {
      // A boolean value written "0" is a boolean, but not the term false.
      {"t:open-in-booleans",
       "t:open-in-booleans sh:path cim:Switch.normalOpen ; sh:in ( false true ) .\n"
       "t:A a sh:NodeShape ; sh:targetClass cim:Breaker ; sh:property t:open-in-booleans .\n",
       {"_b_zero"}},
      // Numbers never equal a boolean value.
      {"t:open-in-numbers",
       "t:open-in-numbers sh:path cim:Switch.normalOpen ; sh:in ( 0 1 ) .\n"
       "t:B a sh:NodeShape ; sh:targetClass cim:Breaker ; sh:property t:open-in-numbers .\n",
       {"_b_false", "_b_true", "_b_zero"}},
      // 01 is not the term 1: lexical forms differ.
      {"t:sequence-in-integers",
       "t:sequence-in-integers sh:path cim:ACDCTerminal.sequenceNumber ; sh:in ( 1 2 ) .\n"
       "t:C a sh:NodeShape ; sh:targetClass cim:Terminal ; sh:property t:sequence-in-integers .\n",
       {"_t01", "_t3"}},
      // A decimal, an xsd:int and a boolean never equal an xsd:integer value.
      {"t:sequence-in-other-datatypes",
       "t:sequence-in-other-datatypes sh:path cim:ACDCTerminal.sequenceNumber ;"
       " sh:in ( 1.0 \"2\"^^xsd:int true 3 ) .\n"
       "t:D a sh:NodeShape ; sh:targetClass cim:Terminal ; sh:property t:sequence-in-other-datatypes .\n",
       {"_t01", "_t1", "_t2"}},
      // One member stays a membership test: the value must be that term.
      {"t:sequence-in-one",
       "t:sequence-in-one sh:path cim:ACDCTerminal.sequenceNumber ; sh:in ( 3 ) .\n"
       "t:E a sh:NodeShape ; sh:targetClass cim:Terminal ; sh:property t:sequence-in-one .\n",
       {"_t01", "_t1", "_t2"}},
  };
  return cases;
}

const std::vector<Case>& not_cases() {
  static const std::vector<Case> cases = {
      {"t:not-short-name",
       "t:not-short-name a sh:NodeShape ; sh:targetClass cim:Breaker ; sh:name \"NotShortName\" ;"
       " sh:message \"has a short name\" ; sh:severity sh:Warning ;"
       " sh:not [ sh:path eu:IdentifiedObject.shortName ; sh:minCount 1 ] .\n",
       {"_b_false", "_b_zero"}},
      // The inner shape as a node shape holding the property shape.
      {"t:not-short-name-nested",
       "t:not-short-name-nested a sh:NodeShape ; sh:targetClass cim:Breaker ;"
       " sh:not [ sh:property [ sh:path eu:IdentifiedObject.shortName ; sh:minCount 1 ] ] .\n",
       {"_b_false", "_b_zero"}},
      {"t:not-without-short-name",
       "t:not-without-short-name a sh:NodeShape ; sh:targetClass cim:Breaker ;"
       " sh:not [ sh:path eu:IdentifiedObject.shortName ; sh:maxCount 0 ] .\n",
       {"_b_none", "_b_true"}},
      // The inner shape holds for false and for no value at all.
      {"t:not-open-false",
       "t:not-open-false a sh:NodeShape ; sh:targetClass cim:Breaker ;"
       " sh:not [ sh:path cim:Switch.normalOpen ; sh:in ( false ) ] .\n",
       {"_b_false", "_b_none"}},
  };
  return cases;
}

// Objects a second description lists under a further class: "_bt" a
// Breaker and a Terminal, "_bs" a Breaker and a Switch (its superclass).
constexpr std::string_view further_classes_model = R"(<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:cim="http://iec.ch/TC57/CIM100#" xmlns:eu="http://iec.ch/TC57/CIM100-European#"
         xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#"
         xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <md:FullModel rdf:about="urn:uuid:00000000-0000-0000-0000-000000000001">
    <md:Model.profile>http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0</md:Model.profile>
  </md:FullModel>
  <cim:Breaker rdf:ID="_bt"><cim:Switch.normalOpen>false</cim:Switch.normalOpen></cim:Breaker>
  <cim:Breaker rdf:ID="_bs"/>
  <cim:Terminal rdf:ID="_t"><cim:ACDCTerminal.sequenceNumber>1</cim:ACDCTerminal.sequenceNumber></cim:Terminal>
  <cim:Terminal rdf:about="#_bt"/>
  <cim:Switch rdf:about="#_bs"/>
</rdf:RDF>
)";

const std::vector<Case>& further_class_cases() {
  static const std::vector<Case> cases = {
      {"t:terminal-sequence",
       "t:terminal-sequence sh:path cim:ACDCTerminal.sequenceNumber ; sh:minCount 1 .\n"
       "t:F a sh:NodeShape ; sh:targetClass cim:Terminal ; sh:property t:terminal-sequence .\n",
       {"_bt"}},
      {"t:switch-open",
       "t:switch-open sh:path cim:Switch.normalOpen ; sh:minCount 1 .\n"
       "t:G a sh:NodeShape ; sh:targetClass cim:Switch ; sh:property t:switch-open .\n",
       {"_bs"}},
      // Both classes of each object are below the target class: each once.
      {"t:short-name",
       "t:short-name sh:path eu:IdentifiedObject.shortName ; sh:minCount 1 .\n"
       "t:H a sh:NodeShape ; sh:targetClass cim:IdentifiedObject ; sh:property t:short-name .\n",
       {"_bs", "_bt", "_t"}},
  };
  return cases;
}

class ImportedShapes : public ::testing::Test {
 protected:
  // Loads the cases' shapes from a shapes directory and validates the model
  // with them; the findings of each case's key, by focus.
  std::map<std::string, Lines> foci_by_key(const std::vector<Case>& cases, std::string_view model_text = model) {
    const schema::testing::TempDir dir;
    const schema::testing::TempDir::Sub rdfs(dir, "rdfs");
    const schema::testing::TempDir::Sub shapes(dir, "shacl");
    std::ofstream(rdfs.path() / "61970-600-2_Equipment-AP-Voc-RDFS2020.rdf", std::ios::binary) << vocabulary();
    std::string turtle(shape_prefixes);
    for (const Case& c : cases) turtle += c.turtle;
    std::ofstream(shapes.path() / "61970-600-2_Equipment-AP-Con-Simple-SHACL.ttl", std::ios::binary) << turtle;

    std::ostringstream warnings;  // the NC vocabulary is missing: a warning, no failure
    util::Result<ShapeSet> set = load_shapes_from_dir("cgmes", shapes.path(), std::vector<std::string>{rdfs.str()}, warnings);
    EXPECT_TRUE(set.ok()) << set.error().message;
    if (!set.ok()) return {};
    rows_ = set.value().shapes;

    auto decoded = model::decode_rdfxml(model_text, schema::type_registry());
    EXPECT_TRUE(decoded.ok());
    std::vector<model::ModelIndex> files;
    files.push_back(std::move(decoded.value()));
    const ValidationOptions options = options_for_model_set(files, std::nullopt, std::nullopt, false, false, {});
    RunSources sources = program_run_sources();
    const std::span<const NodeShape> rows = rows_;
    sources.cgmes_records = [rows](std::string_view key) { return records_with_key(rows, key); };
    findings_ = run_validation(std::move(files), options, sources);

    // Findings of the file's shapes under any other key (a blank node's,
    // say) are gathered under "other": there must be none.
    std::map<std::string, Lines> out;
    for (const Case& c : cases) out[c.key];
    out["other"];
    for (const Finding& f : findings_) {
      auto it = out.find(std::string(f.shape()));
      if (it != out.end()) {
        it->second.push_back(f.focus.str());
      } else if (f.shape().starts_with("t:") || f.shape().starts_with("_:")) {
        out["other"].push_back(std::string(f.shape()) + " " + f.focus);
      }
    }
    for (auto& [key, foci] : out) std::sort(foci.begin(), foci.end());
    return out;
  }

  std::span<const NodeShape> rows_;
  Findings findings_;
};

TEST_F(ImportedShapes, InComparesNumbersAndBooleansAsTerms) {
  const std::map<std::string, Lines> got = foci_by_key(in_cases());
  for (const Case& c : in_cases()) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(got.at(c.key), c.foci);
  }
  EXPECT_EQ(got.at("other"), Lines{});
}

// Regression: the shape under a node-level sh:not was read as a plain
// property shape, so the objects without a short name were reported.
TEST_F(ImportedShapes, NodeLevelNotReportsWhatConformsToTheInnerShape) {
  const std::map<std::string, Lines> got = foci_by_key(not_cases());
  for (const Case& c : not_cases()) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(got.at(c.key), c.foci);
  }
  EXPECT_EQ(got.at("other"), Lines{});
  // A node-level result: the node shape's texts, its name as the path.
  const auto first = std::find_if(findings_.begin(), findings_.end(), [](const Finding& f) {
    return f.shape() == "t:not-short-name" && f.focus == "_b_false";
  });
  ASSERT_NE(first, findings_.end());
  EXPECT_EQ(first->focus_class, "Breaker");
  EXPECT_EQ(first->path, "NotShortName");
  EXPECT_EQ(first->rule_name(), "NotShortName");
  EXPECT_EQ(first->message, "has a short name");
  EXPECT_EQ(first->severity_text(), "sh:Warning");
}

// The shapes of every class an object is listed under apply to it, each once.
TEST_F(ImportedShapes, EveryClassOfAnObjectSelectsIt) {
  const std::map<std::string, Lines> got = foci_by_key(further_class_cases(), further_classes_model);
  for (const Case& c : further_class_cases()) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(got.at(c.key), c.foci);
  }
  EXPECT_EQ(got.at("other"), Lines{});
}

}  // namespace
}  // namespace wren::validation
