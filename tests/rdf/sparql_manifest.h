#pragma once
// Reads the W3C SPARQL test manifests (Turtle, through serd) into a flat list
// of tests, following mf:include from a top-level manifest.

#include <string>
#include <vector>

namespace wren::rdf::testing {

struct ManifestTest {
  std::string id;        // the test IRI
  std::string type;      // local name of the rdf:type, e.g. "PositiveSyntaxTest11"
  std::string name;      // mf:name
  std::string action;    // path of the query file (mf:action or qt:query)
  std::vector<std::string> data;        // qt:data paths
  std::vector<std::string> graph_data;  // qt:graphData paths
  std::string result;    // path of mf:result, if any
  std::string approval;  // local name of dawgt:approval, if any
};

// Empty when the file cannot be read.
std::vector<ManifestTest> read_manifests(const std::string& path);

}  // namespace wren::rdf::testing
