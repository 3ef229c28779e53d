// Every positive syntax test of the W3C SPARQL 1.0 and 1.1 query suites must
// parse and translate; every negative one must be rejected.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "rdf/algebra_build.h"
#include "sparql_manifest.h"

namespace wren::rdf {
namespace {

// An entry excuses the tests whose id ends in id_suffix. The reason is for readers only, since no
// code here reads it.
struct Exception {
  const char* id_suffix;
  const char* reason;
};

// Tests whose verdict we knowingly do not match (none at present).
constexpr Exception exceptions[] = {{"", ""}};

// The single table entry has an empty suffix, and ends_with("") is true for any string. Without
// the test of the first character, that entry would skip the whole suite.
bool is_exception(const std::string& id) {
  for (const Exception& e : exceptions) {
    if (e.id_suffix[0] != '\0' && id.ends_with(e.id_suffix)) return true;
  }
  return false;
}

// Binary mode keeps the query's bytes, line ends included, as they are on disk. A file that cannot
// be opened yields an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Counts {
  int positive = 0, positive_passed = 0, negative = 0, negative_passed = 0, skipped = 0;
};

std::string suite_dir() { return std::string(WREN_DATA_DIR) + "/w3c-sparql"; }

Counts run_syntax_suite(const std::string& manifest) {
  // lexically_relative compares path text without looking at the disk, so the root must be in
  // resolved form, as the callers' manifest path is. canonical throws on a missing path, which is
  // why the callers test for the manifest first.
  const std::filesystem::path suite_root = std::filesystem::canonical(suite_dir());
  Counts c;
  auto tests = testing::read_manifests(manifest);
  EXPECT_FALSE(tests.empty()) << manifest;
  for (const auto& t : tests) {
    bool positive = t.type == "PositiveSyntaxTest" || t.type == "PositiveSyntaxTest11";
    bool negative = t.type == "NegativeSyntaxTest" || t.type == "NegativeSyntaxTest11";
    // Tests of other types are passed over without being counted, not even as skipped.
    if (!positive && !negative) continue;
    SCOPED_TRACE(t.id);
    if (is_exception(t.id)) {
      ++c.skipped;
      continue;
    }
    std::string text = read_file(t.action);
    // The suite's own location, so relative IRIs resolve as the authors meant.
    ParseOptions options;
    std::string rel = std::filesystem::path(t.action).lexically_relative(suite_root).generic_string();
    options.base = "https://w3c.github.io/rdf-tests/sparql/" + rel;
    Result<Query> q = parse_query(text, options);
    if (positive) {
      ++c.positive;
      EXPECT_TRUE(q.ok()) << t.action << "\n" << text << "\n" << (q.ok() ? "" : q.error().message);
      if (q.ok()) ++c.positive_passed;
    } else {
      ++c.negative;
      EXPECT_FALSE(q.ok()) << t.action << "\n" << text;
      if (!q.ok()) {
        ++c.negative_passed;
        // Rejection alone is not enough: the error must be a syntax error whose message opens with
        // a line position.
        EXPECT_EQ(q.error().code, ErrorCode::Syntax);
        EXPECT_TRUE(q.error().message.starts_with("line ")) << q.error().message;
      }
    }
  }
  std::printf("%s: positive %d/%d, negative %d/%d, skipped %d\n", manifest.c_str(),
              c.positive_passed, c.positive, c.negative_passed, c.negative, c.skipped);
  return c;
}

TEST(W3cSparqlSyntax, Sparql10) {
  std::string m = suite_dir() + "/sparql10/manifest.ttl";
  if (!std::filesystem::exists(m)) GTEST_SKIP() << "no W3C suite at " << m;
  Counts c = run_syntax_suite(std::filesystem::canonical(m).string());
  // The exact totals catch a manifest reader that silently loses tests. Skipped tests are in
  // neither total, so a new exception lowers one of these numbers.
  EXPECT_EQ(c.positive, 149);
  EXPECT_EQ(c.negative, 50);
}

TEST(W3cSparqlSyntax, Sparql11Query) {
  std::string m = suite_dir() + "/sparql11/manifest-sparql11-query.ttl";
  if (!std::filesystem::exists(m)) GTEST_SKIP() << "no W3C suite at " << m;
  Counts c = run_syntax_suite(std::filesystem::canonical(m).string());
  EXPECT_EQ(c.positive, 63);
  EXPECT_EQ(c.negative, 40);
}

}  // namespace
}  // namespace wren::rdf
