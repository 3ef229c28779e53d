// Every positive syntax test of the W3C SPARQL 1.0 and 1.1 query suites must
// parse and translate; every negative one must be rejected.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sparql/algebra_build.h"
#include "w3c_harness.h"

namespace wren::sparql {
namespace {

struct Exception {
  const char* id_suffix;
  const char* reason;
};

// Tests whose verdict we knowingly do not match (none at present).
constexpr Exception exceptions[] = {{"", ""}};

// Matches on the end of the id, so an entry need not carry the whole IRI. Every string ends with
// the empty one, so without the first check an empty suffix would skip every syntax test.
bool is_exception(const std::string& id) {
  for (const Exception& e : exceptions) {
    if (e.id_suffix[0] != '\0' && id.ends_with(e.id_suffix)) return true;
  }
  return false;
}

// A skipped test, or one whose file can't be read, enters neither the positive nor the negative
// total.
struct Counts {
  int positive = 0, positive_passed = 0, negative = 0, negative_passed = 0, skipped = 0;
};

Counts run_syntax_suite(const std::string& manifest) {
  Counts c;
  const w3c::Location loc = w3c::sparql_location(WREN_DATA_DIR);
  util::Result<std::vector<w3c::Manifest>> manifests = w3c::read_manifest_tree(manifest, loc);
  EXPECT_TRUE(manifests.ok()) << (manifests.ok() ? "" : manifests.error().message);
  // The zero counts returned here make the callers' totals fail as well.
  if (!manifests.ok()) return c;
  for (const w3c::Manifest& m : manifests.value()) {
    for (const w3c::TestCase& t : m.tests) {
      bool positive = t.type == w3c::TestType::PositiveSyntax ||
                      t.type == w3c::TestType::PositiveSyntax11;
      bool negative = t.type == w3c::TestType::NegativeSyntax ||
                      t.type == w3c::TestType::NegativeSyntax11;
      // Other kinds of test in the manifests are passed over uncounted.
      if (!positive && !negative) continue;
      SCOPED_TRACE(t.iri);
      if (is_exception(t.iri)) {
        ++c.skipped;
        continue;
      }
      util::Result<std::string> text = w3c::read_text_file(t.action.path);
      if (!text.ok()) {
        // Reported without ending the run, so the remaining tests are still checked.
        ADD_FAILURE() << text.error().message;
        continue;
      }
      // The query's published location, so relative IRIs resolve as the authors meant.
      ParseOptions options;
      options.base = t.action.iri;
      util::Result<Query> q = parse_query(text.value(), options);
      if (positive) {
        ++c.positive;
        EXPECT_TRUE(q.ok()) << t.action.path << "\n" << text.value() << "\n"
                            << (q.ok() ? "" : q.error().message);
        if (q.ok()) ++c.positive_passed;
      } else {
        ++c.negative;
        EXPECT_FALSE(q.ok()) << t.action.path << "\n" << text.value();
        if (!q.ok()) {
          ++c.negative_passed;
          // A rejection counts as passed before its form is checked: one with another error code,
          // or with no line position in front, still fails the test.
          EXPECT_EQ(q.error().code, util::ErrorCode::Syntax);
          EXPECT_TRUE(q.error().message.starts_with("line ")) << q.error().message;
        }
      }
    }
  }
  std::printf("%s: positive %d/%d, negative %d/%d, skipped %d\n", manifest.c_str(),
              c.positive_passed, c.positive, c.negative_passed, c.negative, c.skipped);
  return c;
}

std::string suite_dir() { return std::string(WREN_DATA_DIR) + "/w3c-sparql"; }

TEST(W3cSparqlSyntax, Sparql10) {
  std::string m = suite_dir() + "/sparql10/manifest.ttl";
  if (!std::filesystem::exists(m)) GTEST_SKIP() << "no W3C suite at " << m;
  Counts c = run_syntax_suite(m);
  // The exact totals catch a manifest that is only partly read, where every remaining test might
  // pass. An exception lowers them: skipping one positive test would leave 148 here.
  EXPECT_EQ(c.positive, 149);
  EXPECT_EQ(c.negative, 50);
}

TEST(W3cSparqlSyntax, Sparql11Query) {
  std::string m = suite_dir() + "/sparql11/manifest-sparql11-query.ttl";
  if (!std::filesystem::exists(m)) GTEST_SKIP() << "no W3C suite at " << m;
  Counts c = run_syntax_suite(m);
  EXPECT_EQ(c.positive, 63);
  EXPECT_EQ(c.negative, 40);
}

}  // namespace
}  // namespace wren::sparql
