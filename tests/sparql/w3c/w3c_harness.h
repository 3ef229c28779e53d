#pragma once
// Test support for running the W3C SPARQL and Turtle suites against an engine
// that is not known here. Everything is plain data of strings so an engine
// adapts its own terms to these, never the other way round.
//
// Reading goes through serd (Turtle, N-Triples), expat (SPARQL XML results and
// the small RDF/XML subset the suites use) and nlohmann/json (SPARQL JSON
// results). Nothing here throws across the API: bad input is an Error naming
// the file and, where known, the line and column.
//
// A runner goes:
//   const Location loc = sparql_location(WREN_DATA_DIR);
//   auto manifests = read_manifest_tree(loc.dir + "/sparql11/manifest-sparql11-query.ttl", loc);
//   for each test tc of type QueryEvaluation:
//     read_dataset(tc) -> load into the engine; read_text_file(tc.action.path)
//       -> parse with tc.action.iri as base IRI; run; convert the answer to a
//       QueryResult;
//     read_result_file(tc.result.path, tc.result.iri) -> expected;
//     compare_results(expected, actual, {.ordered = query has ORDER BY,
//                     .lax_cardinality = tc.lax_cardinality, .order_keys = ...}).
//   For CsvResultFormat tests compare against csv_projection(actual solutions).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace wren::w3c {

// ---------------------------------------------------------------------------
// Terms and triples

enum class TermKind : std::uint8_t { Iri, Blank, Literal };

// One RDF term. `lexical` is the IRI, the blank node label (without "_:"), or
// the literal's lexical form. `datatype` and `lang` are for literals only;
// an empty datatype means a simple literal (or a language-tagged one).
struct Term {
  TermKind kind = TermKind::Iri;
  std::string lexical;
  std::string datatype;
  std::string lang;

  friend bool operator==(const Term&, const Term&) = default;
};

Term iri(std::string text);
Term blank(std::string label);
Term literal(std::string lexical, std::string datatype = {}, std::string lang = {});

// RDF 1.1 term equality: xsd:string equals a simple literal, rdf:langString is
// implied by a tag, and language tags compare without regard to case. Numbers
// compare by lexical form ("01"^^xsd:integer differs from "1"^^xsd:integer).
bool same_term(const Term& a, const Term& b);

// N-Triples form of a term, for messages.
std::string to_ntriples(const Term& t);

struct Triple {
  Term s, p, o;
  friend bool operator==(const Triple&, const Triple&) = default;
};
using Graph = std::vector<Triple>;

// ---------------------------------------------------------------------------
// Where files live: a directory on disk and the IRI it is published under.
// The suites resolve relative IRIs against the published IRI, and expected
// results mention those IRIs, so files are always read with that base.

struct Location {
  std::string dir;       // local directory, no trailing '/'
  std::string base_iri;  // ends with '/'
};

// `data_dir` is the shared data directory (WREN_DATA_DIR).
Location sparql_location(std::string_view data_dir);    // w3c-sparql
Location turtle_location(std::string_view data_dir);    // w3c-rdf/turtle
Location ntriples_location(std::string_view data_dir);  // w3c-rdf/ntriples

// The IRI of a local file: under `loc` it is the published IRI, elsewhere a
// file: IRI of the path as given.
std::string iri_for_path(const Location& loc, std::string_view path);
// The local path of an IRI under `loc` (or a file: IRI); empty when neither.
std::string path_for_iri(const Location& loc, std::string_view iri);

// Resolves a relative IRI reference against a base (RFC 3986).
std::string resolve_iri(std::string_view base, std::string_view ref);

// ---------------------------------------------------------------------------
// Reading RDF

enum class RdfSyntax : std::uint8_t { Turtle, NTriples, RdfXml };

// Syntax by file extension: .nt N-Triples, .rdf/.xml RDF/XML, else Turtle.
RdfSyntax syntax_for_path(std::string_view path);

// Parses `text` with `base_iri` as the base. Blank node labels are kept as
// the document writes them (serd names anonymous ones b1, b2, ...).
util::Result<Graph> read_rdf(std::string_view text, RdfSyntax syntax, const std::string& base_iri,
                       std::string_view source_name = "<input>");
util::Result<Graph> read_rdf_file(const std::string& path, const std::string& base_iri);

// ---------------------------------------------------------------------------
// Manifests

enum class TestType : std::uint8_t {
  PositiveSyntax,    // mf:PositiveSyntaxTest (SPARQL 1.0 grammar)
  NegativeSyntax,    // mf:NegativeSyntaxTest
  PositiveSyntax11,  // mf:PositiveSyntaxTest11
  NegativeSyntax11,  // mf:NegativeSyntaxTest11
  QueryEvaluation,   // mf:QueryEvaluationTest
  CsvResultFormat,   // mf:CSVResultFormatTest
  TurtleEval,        // rdft:TestTurtleEval
  TurtlePositiveSyntax,
  TurtleNegativeSyntax,
  NTriplesPositiveSyntax,
  NTriplesNegativeSyntax,
  Other,  // any other type; see TestCase::type_iri
};
std::string_view test_type_name(TestType t);  // the local name, e.g. "QueryEvaluationTest"

enum class Approval : std::uint8_t { None, Approved, Proposed, NotApproved, Other };

// A file named by a manifest: its IRI and, when it lies under the suite's
// location, its local path (empty otherwise).
struct FileRef {
  std::string iri;
  std::string path;
  bool empty() const { return iri.empty(); }
};

struct TestCase {
  std::string iri;  // stable id, e.g. ...data-sparql11/aggregates/manifest#agg01
  std::string name;
  std::string comment;
  TestType type = TestType::Other;
  std::string type_iri;
  Approval approval = Approval::None;
  std::string manifest_path;

  FileRef action;  // the query (SPARQL tests) or the input document (Turtle tests)
  std::vector<FileRef> data;        // qt:data: merged into the default graph
  std::vector<FileRef> graph_data;  // qt:graphData: a named graph each, named by its IRI
  bool service_data = false;        // qt:serviceData present (needs SERVICE)
  FileRef result;                   // mf:result, empty for syntax tests

  std::vector<std::string> requirements;  // mf:requires IRIs
  bool lax_cardinality = false;       // mf:resultCardinality mf:LaxCardinality
  std::string entailment_regime;      // sd:entailmentRegime, empty for simple
  std::string query_form;             // qt:queryForm IRI when given
};

struct Manifest {
  std::string path;
  std::string iri;
  std::string label;
  std::vector<TestCase> tests;        // mf:entries, in list order
  std::vector<std::string> includes;  // mf:include, local paths in list order
};

// Reads one manifest. Only members of mf:entries are tests.
util::Result<Manifest> read_manifest(const std::string& path, const Location& loc);
// Reads a manifest and, depth first, every manifest it includes (each once).
util::Result<std::vector<Manifest>> read_manifest_tree(const std::string& path, const Location& loc);

// A test's dataset: every qt:data file merged into the default graph, each
// qt:graphData file a graph named by the file's IRI. Blank node labels get a
// per-file prefix ("d0.", "g1.", ...) so no two files share a blank node.
struct NamedGraph {
  std::string name;
  Graph graph;
};
struct Dataset {
  Graph default_graph;
  std::vector<NamedGraph> named_graphs;  // in manifest order
};
util::Result<Dataset> read_dataset(const TestCase& tc);

// The bytes of a file (a query, say); Io error naming the path.
util::Result<std::string> read_text_file(const std::string& path);

// ---------------------------------------------------------------------------
// Query results

using Row = std::vector<std::optional<Term>>;  // row[i] binds variables[i]; nullopt: unbound

struct ResultSet {
  std::vector<std::string> variables;  // without '?', in the document's order
  std::vector<Row> rows;
};

enum class ResultKind : std::uint8_t { Solutions, Boolean, Graph };

struct QueryResult {
  ResultKind kind = ResultKind::Solutions;
  ResultSet solutions;   // Solutions
  bool boolean = false;  // Boolean
  Graph graph;           // Graph (CONSTRUCT, DESCRIBE)
};

util::Result<QueryResult> read_srx(std::string_view text);  // SPARQL XML results
util::Result<QueryResult> read_srj(std::string_view text);  // SPARQL JSON results
util::Result<QueryResult> read_tsv(std::string_view text);  // terms in Turtle syntax
// CSV keeps only text: a bound cell is a simple literal of the cell text
// unless it starts with "_:" (a blank node); an empty cell is unbound.
// Compare it with csv_projection() of the actual results.
util::Result<QueryResult> read_csv(std::string_view text);
// A graph in the rs: result-set vocabulary becomes solutions (ordered by
// rs:index when present) or a boolean; any other graph is a Graph result.
util::Result<QueryResult> result_from_graph(const Graph& g);
// Reads an expected result by extension: .srx .srj .tsv .csv, else RDF
// (.ttl .nt .rdf) read with `base_iri` and passed to result_from_graph.
util::Result<QueryResult> read_result_file(const std::string& path, const std::string& base_iri);

// What CSV keeps of a result set: IRIs and literals become simple literals
// of their text, blank nodes stay, empty strings become unbound.
ResultSet csv_projection(const ResultSet& rs);

// ---------------------------------------------------------------------------
// Comparison

struct CompareOptions {
  bool ordered = false;          // the query has ORDER BY: compare as sequences
  bool lax_cardinality = false;  // REDUCED: each expected row at least once, at most its count;
                                 // order is then ignored unless order_keys apply
  // With `ordered`: the variables the ORDER BY reads. Consecutive expected
  // rows that agree on all of them are ties, and the actual rows at those
  // positions may hold them in any order. Keys missing from the result are
  // ignored; with none left, the sequence must match exactly.
  std::vector<std::string> order_keys;
};

struct Comparison {
  bool equal = false;
  std::string difference;  // empty when equal; else what differs, for a test log
};

// Solutions equal as multisets (or sequences) under one blank node bijection
// over the whole result; variables compare as sets, columns matched by name.
Comparison compare_solutions(const ResultSet& expected, const ResultSet& actual,
                             CompareOptions options = {});
// Graphs (sets of triples) equal up to blank node renaming.
Comparison compare_graphs(const Graph& expected, const Graph& actual);
// Dispatches on the kinds; differing kinds are unequal.
Comparison compare_results(const QueryResult& expected, const QueryResult& actual,
                           CompareOptions options = {});

}  // namespace wren::w3c
