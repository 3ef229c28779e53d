#pragma once
// A fresh folder of CIM files for each test, removed after it: the tests of
// the discovery of model sets and of the tool that lists them build their
// workspaces in it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace wren::testing {

// The start of a CIM file with its XML declaration, declaring every prefix
// the tests' objects and model headers use.
inline const std::string declared_head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" "
    "xmlns:md=\"http://iec.ch/TC57/61970-552/ModelDescription/1#\" "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";

// A model header naming the CoreEquipment and ShortCircuit profiles ("EQ,
// SC" where listed).
inline const std::string eq_sc_model_header =
    "<md:FullModel rdf:about=\"urn:uuid:m1\">"
    "<md:Model.profile>http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0</md:Model.profile>"
    "<md:Model.profile>http://iec.ch/TC57/ns/CIM/ShortCircuit-EU/3.0</md:Model.profile>"
    "<md:Model.version>1</md:Model.version></md:FullModel>\n";

inline const std::string cgmes_head =
    "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" "
    "xmlns:md=\"http://iec.ch/TC57/61970-552/ModelDescription/1#\">\n";

class ModelFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("wren_models_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    root_ = std::filesystem::canonical(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void write(const std::filesystem::path& rel, const std::string& text) {
    std::filesystem::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  // A CIM file holding `header` (a model header, objects) and nothing else.
  void cim(const std::filesystem::path& rel, const std::string& header = "") {
    write(rel, cgmes_head + header + "</rdf:RDF>\n");
  }
  std::filesystem::path root_;
};

}  // namespace wren::testing
