/*
 * Runs SPARQL texts over a small store through the query bridge and checks both the answers and
 * the way failures are reported. The store is made by decoding an RDF/XML text and building a
 * graph from it, and the queries of a test share that one const store. A failure is checked by its
 * kind and by its whole text, a prefix for the kind followed by the cause. Where the cause comes
 * from the parser or from binding a prefix, the test gets the expected wording from that same
 * layer, so a reworded message there needs no change here.
 */
#include "sparql/query.h"

#include <string>

#include <gtest/gtest.h>

#include "model/decode.h"
#include "rdf/sparql_optimize.h"
#include "rdf/sparql_parser.h"
#include "schema/vocabulary_source.h"

namespace wren::sparql {
namespace {

// The XML gives r no datatype, so the xsd:double that a query below filters on has to come from
// decoding with the schema's types and building the store.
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
std::string parser_message(std::string_view text, const rdf::ParseOptions& options = {}) {
  Result<rdf::Query> q = rdf::prepare_query(text, options);
  EXPECT_FALSE(q.ok());
  // A text that parses has no error to read, so it yields an empty string after the failed
  // expectation.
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
    EXPECT_EQ(error_text(SparqlError{c.kind, make_error(ErrorCode::Invalid, "boom")}), c.text);
  }
}

TEST(RunQuery, PredeclaredPrefixes) {
  const GraphStore g = small_graph();
  SparqlResult<QueryResults> r =
      run_query(g, "SELECT ?s WHERE { ?s a cim:ACLineSegment ; cim:ACLineSegment.r ?r FILTER(datatype(?r) = xsd:double) }");
  ASSERT_TRUE(r.ok()) << error_text(r.error());
  // next() must step to a row before solution() is read; slot 0 is ?s, the only selected variable.
  // The second next() returns false, which proves there is just one row.
  Result<bool> more = r.value().run.next();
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
  rdf::ParseOptions with_prefixes;
  // run_query declares these prefixes itself, so the reference parse binds them too and both
  // parsers start from the same state.
  for (const auto& [p, iri] : standard_prefixes()) ASSERT_TRUE(rdf::bind_prefix(with_prefixes, p, iri).ok());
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
  // ASK {} uses no prefix, so the failure comes from binding the list. The expected message is
  // that of eu, the earlier of the two bad entries, not that of zz.
  SparqlResult<QueryResults> r = run_query_with(g, "ASK {}", &bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, SparqlErrorKind::InvalidNamespaceIri);
  rdf::ParseOptions scratch;
  Status why = rdf::bind_prefix(scratch, "eu", "not an iri");
  ASSERT_FALSE(why.ok());
  EXPECT_EQ(error_text(r.error()), "invalid namespace IRI: " + why.error().message);

  // The graph stays usable after failures.
  SparqlResult<QueryResults> again = run_query(g, "ASK { ?s ?p ?o }");
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again.value().run.boolean());
}

}  // namespace
}  // namespace wren::sparql
