#include "model_graph/query.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/decode.h"
#include "model/read_pipeline.h"
#include "schema/vocabulary_source.h"
#include "sparql/sparql_optimize.h"
#include "sparql/sparql_parser.h"

namespace wren::model_graph {
namespace {

GraphStore small_graph() {
  auto m = model::decode_rdfxml(
      "<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<cim:ACLineSegment rdf:ID=\"l1\"><cim:ACLineSegment.r>1.5</cim:ACLineSegment.r></cim:ACLineSegment>"
      "</rdf:RDF>",
      schema::type_registry());
  EXPECT_TRUE(m.ok());
  SparqlResult<GraphStore> g = build_store(m.value());
  EXPECT_TRUE(g.ok());
  return std::move(g).value();
}

// The parser's own message for a text, as the bridge must pass it on.
std::string parser_message(std::string_view text, const sparql::ParseOptions& options = {}) {
  util::Result<sparql::Query> q = sparql::prepare_query(text, options);
  EXPECT_FALSE(q.ok());
  return q.ok() ? "" : q.error().message;
}

TEST(SparqlError, TextsArePrefixAndCause) {
  const struct {
    SparqlErrorKind kind;
    const char* text;
  } cases[] = {
      {SparqlErrorKind::Store, "store error: boom"},
      {SparqlErrorKind::InvalidSparql, "invalid SPARQL: boom"},
      {SparqlErrorKind::Evaluation, "query evaluation failed: boom"},
      {SparqlErrorKind::WriteResults, "could not write results: boom"},
      {SparqlErrorKind::InvalidNamespaceIri, "invalid namespace IRI: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_text(SparqlError{c.kind, util::make_error(util::ErrorCode::Invalid, "boom")}), c.text);
  }
}

TEST(RunQuery, PredeclaredPrefixes) {
  const GraphStore g = small_graph();
  SparqlResult<QueryResults> r =
      run_query(g, "SELECT ?s WHERE { ?s a cim:ACLineSegment ; cim:ACLineSegment.r ?r FILTER(datatype(?r) = xsd:double) }");
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  util::Result<bool> more = r.value().run.next();
  ASSERT_TRUE(more.ok() && more.value());
  EXPECT_EQ(r.value().run.terms().lexical(r.value().run.solution()[0]), std::string(object_base_iri) + "l1");
  EXPECT_FALSE(r.value().run.next().value());

  // Without them, the same text does not parse.
  const std::string text = "ASK { ?s a cim:ACLineSegment }";
  SparqlResult<QueryResults> bare = run_query_with(g, text, false);
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.error().kind, SparqlErrorKind::InvalidSparql);
  EXPECT_EQ(error_text(bare.error()), "invalid SPARQL: " + parser_message(text));
  SparqlResult<QueryResults> ask = run_query_with(g, text, true);
  ASSERT_TRUE(ask.ok());
  EXPECT_TRUE(ask.value().run.boolean());
}

TEST(RunQuery, Failures) {
  const GraphStore g = small_graph();
  sparql::ParseOptions with_prefixes;
  for (const auto& [p, iri] : standard_prefixes()) ASSERT_TRUE(sparql::bind_prefix(with_prefixes, p, iri).ok());
  for (const char* text : {"SELECT * WHERE { ?s ?p }", "DELETE WHERE { ?s ?p ?o }", ""}) {
    SCOPED_TRACE(text);
    SparqlResult<QueryResults> r = run_query(g, text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, SparqlErrorKind::InvalidSparql);
    EXPECT_EQ(error_text(r.error()), "invalid SPARQL: " + parser_message(text, with_prefixes));
  }

  // A SERVICE met while an ASK is answered fails the start of the run.
  SparqlResult<QueryResults> service = run_query(g, "ASK { SERVICE <http://x/> { ?s ?p ?o } }");
  ASSERT_FALSE(service.ok());
  EXPECT_EQ(service.error().kind, SparqlErrorKind::Evaluation);
  EXPECT_EQ(error_text(service.error()),
            "query evaluation failed: SERVICE is not supported: federated queries cannot be run (<http://x/>)");

  // A prefix list with a namespace that is no IRI (possible with an imported vocabulary).
  const PrefixList bad = {{"cim", "http://iec.ch/TC57/CIM100#"}, {"eu", "not an iri"}, {"zz", "::"}};
  SparqlResult<QueryResults> r = run_query_with(g, "ASK {}", &bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, SparqlErrorKind::InvalidNamespaceIri);
  sparql::ParseOptions scratch;
  util::Status why = sparql::bind_prefix(scratch, "eu", "not an iri");
  ASSERT_FALSE(why.ok());
  EXPECT_EQ(error_text(r.error()), "invalid namespace IRI: " + why.error().message);

  // The graph stays usable after failures.
  SparqlResult<QueryResults> again = run_query(g, "ASK { ?s ?p ?o }");
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again.value().run.boolean());
}

// Drains a run: the first error's text, or "" at a clean end.
std::string drain(QueryResults& results) {
  for (;;) {
    util::Result<bool> more = results.run.next();
    if (!more.ok()) return more.error().message;
    if (!more.value()) return "";
  }
}

// The reported faults on a real model: each query ends with the error of the
// budget it passes (lowered here so the test is quick), and the graph serves
// the next query.
TEST(SparqlBudgets, MicroGridFaultsEndWithTheirBudget) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(WREN_DATA_DIR) / "models/cgmes3-MicroGrid";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no model at " << dir;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".xml") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  util::Result<model::ModelIndex> m = model::decode_model_set(files, schema::type_registry());
  ASSERT_TRUE(m.ok()) << m.error().message;
  SparqlResult<GraphStore> g = build_store(m.value());
  ASSERT_TRUE(g.ok());

  // One budget lowered at a time and the other set far out of its way, so
  // which one passes first is certain however busy the machine. The REGEX
  // match limit is neither: both budgets make way for it.
  constexpr std::chrono::milliseconds far_time = std::chrono::hours(1);
  constexpr std::uint64_t far_memory = std::uint64_t{1} << 40;
  sparql::ExecuteOptions slow;
  slow.time_budget = std::chrono::milliseconds(300);
  slow.memory_budget = far_memory;
  sparql::ExecuteOptions small;
  small.memory_budget = std::uint64_t{8} << 20;
  small.time_budget = far_time;
  sparql::ExecuteOptions roomy;
  roomy.time_budget = far_time;
  roomy.memory_budget = far_memory;
  const std::string time_text =
      "the query passed its time budget of 300 ms; narrow it (more specific patterns, LIMIT) and try again";
  const std::string memory_text =
      "the query passed its memory budget of 8 MiB; narrow it (more specific patterns, fewer rows, groups or "
      "shorter texts) and try again";
  std::string values = "SELECT * WHERE { VALUES ?v {";
  {
    std::string chunk;
    for (int i = 0; i < 1000; ++i) chunk += " \"v" + std::to_string(i) + "\"";
    while (values.size() < 50'000'000) values += chunk;
    values += " } }";
  }
  const struct {
    std::string query;
    const sparql::ExecuteOptions& options;
    std::string error;
  } cases[] = {
      {"SELECT (GROUP_CONCAT(STR(?o)) AS ?g) WHERE { ?s ?p ?o . ?x ?y ?z }", small, memory_text},
      {"CONSTRUCT { ?s ?y ?z } WHERE { ?s ?p ?o . ?x ?y ?z }", small, memory_text},
      {"SELECT (COUNT(*) AS ?n) WHERE { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i }", slow, time_text},
      {"SELECT ?s WHERE { ?s ?p ?o FILTER(REGEX(CONCAT(\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\", STR(?o)), "
       "\"^(a|aa)+$\")) }",
       roomy,
       "REGEX gave up on the pattern \"^(a|aa)+$\": matching it passed the limit of 10000000 steps (nested "
       "repetition backtracks without end); simplify the pattern and try again"},
      {values, small,
       "the query text passed its memory budget of 8 MiB while it was read; shorten it "
       "(fewer VALUES rows, shorter literals) and try again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.substr(0, 100));
    SparqlResult<QueryResults> r = run_query(g.value(), c.query, c.options);
    if (!r.ok()) {  // a query that folds or sorts everything fails as the run starts
      EXPECT_EQ(r.error().kind, SparqlErrorKind::Evaluation);
      EXPECT_EQ(r.error().cause.message, c.error);
      continue;
    }
    EXPECT_EQ(drain(r.value()), c.error);
  }
  SparqlResult<QueryResults> after = run_query(g.value(), "ASK { ?s a cim:ACLineSegment }", small);
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after.value().run.boolean());
}

// A raised stop flag passed through the bridge ends the run as cancelled.
TEST(SparqlBudgets, StopFlagReachesTheRun) {
  GraphStore g = small_graph();
  util::StopFlag flag{true};
  sparql::ExecuteOptions options;
  options.stop = &flag;
  // Enough steps to reach a check, whatever the graph's size.
  std::string query = "SELECT * {";
  for (int i = 0; i < 16; ++i) query += " ?s" + std::to_string(i) + " ?p" + std::to_string(i) + " ?o" + std::to_string(i) + " .";
  SparqlResult<QueryResults> r = run_query(g, query + " }", options);
  ASSERT_TRUE(r.ok());
  util::Result<bool> more = true;
  while (more.ok() && more.value()) more = r.value().run.next();
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error().code, util::ErrorCode::Cancelled);
}

}  // namespace
}  // namespace wren::model_graph
