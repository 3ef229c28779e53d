/*
 * Builds small RDF/XML documents from string pieces and gives a test its own scratch directory for
 * them. The element builders return fragments ending in a newline, so a test joins them with +,
 * passes the sum to rdf_doc as the body and hands the result to a parser or to TempDir::write.
 * Arguments are pasted in unescaped, so markup characters in them take effect as markup.
 */
#pragma once
// Tiny RDFS vocabulary files for the reader tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace wren::schema::testing {

inline std::string rdf_doc(std::string_view body, std::string_view extra_attrs = "") {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
  xmlns:rdfs="http://www.w3.org/2000/01/rdf-schema#"
  xmlns:cims="http://iec.ch/TC57/1999/rdf-schema-extensions-19990926#"
  xmlns:owl="http://www.w3.org/2002/07/owl#" xmlns:dcat="http://www.w3.org/ns/dcat#"
  xmlns:dcterms="http://purl.org/dc/terms/" xmlns:cim="http://iec.ch/TC57/CIM100#" )") +
         std::string(extra_attrs) + ">\n" + std::string(body) + "</rdf:RDF>\n";
}

inline std::string ontology(std::string_view keyword, std::string_view version_iri = "") {
  std::string s = R"(<rdf:Description rdf:about="http://example.org/)" + std::string(keyword) + R"(#Ontology">
  <rdf:type rdf:resource="http://www.w3.org/2002/07/owl#Ontology"/>
  <dcat:keyword>)" + std::string(keyword) + "</dcat:keyword>\n";
  if (!version_iri.empty()) s += "  <owl:versionIRI rdf:resource=\"" + std::string(version_iri) + "\"/>\n";
  return s + "</rdf:Description>\n";
}

// A class in the CIM100 namespace; `extra` holds more property elements.
inline std::string rdfs_class(std::string_view name, std::string_view extra = "") {
  return R"(<rdf:Description rdf:about="http://iec.ch/TC57/CIM100#)" + std::string(name) + R"(">
  <rdf:type rdf:resource="http://www.w3.org/2000/01/rdf-schema#Class"/>
  <rdfs:label xml:lang="en">)" + std::string(name) + "</rdfs:label>\n" + std::string(extra) +
         "</rdf:Description>\n";
}

inline std::string rdfs_property(std::string_view name, std::string_view domain, std::string_view extra = "") {
  return R"(<rdf:Description rdf:about="http://iec.ch/TC57/CIM100#)" + std::string(name) + R"(">
  <rdf:type rdf:resource="http://www.w3.org/1999/02/22-rdf-syntax-ns#Property"/>
  <rdfs:domain rdf:resource="http://iec.ch/TC57/CIM100#)" + std::string(domain) + "\"/>\n" +
         std::string(extra) + "</rdf:Description>\n";
}

inline std::string stereotype(std::string_view local) {
  return "  <cims:stereotype rdf:resource=\"http://iec.ch/TC57/NonStandard/UML#" + std::string(local) + "\"/>\n";
}

// A fresh directory below the test temp dir, removed with the object.
class TempDir {
 public:
  TempDir() {
    // The process id separates test programs running at once, the shared counter the objects
    // within one: process 4711 gets wren_rdfs_4711_0, then wren_rdfs_4711_1.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::path(::testing::TempDir()) /
            ("wren_rdfs_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    // A reused process id can meet a directory left by a killed run, whose files would match a
    // test's wildcard.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload reports file system errors without throwing; an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // A subdirectory, for names the test needs to choose.
  struct Sub {
    // Removes nothing itself: the parent's destructor takes the whole tree, so a Sub is usable
    // only while its parent lives.
    Sub(const TempDir& parent, std::string_view name) : path_(parent.path() / name) {
      std::filesystem::create_directories(path_);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path path_;
  };

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string write(std::string_view name, std::string_view bytes) const {
    // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace wren::schema::testing
