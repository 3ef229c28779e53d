// Tests of the W3C suite harness itself: its readers, its comparison, and a
// pass over the suites' manifests and expected results.

#include "w3c_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>

namespace wren::w3c {

// Readable terms in gtest messages.
void PrintTo(const Term& t, std::ostream* os) { *os << to_ntriples(t); }
// gtest finds PrintTo by argument-dependent lookup in the namespace of Triple, so it has to stay
// in wren::w3c. Moved into the unnamed namespace below, it would not be found that way and
// messages would fall back to gtest's generic printing.
void PrintTo(const Triple& t, std::ostream* os) {
  *os << to_ntriples(t.s) << ' ' << to_ntriples(t.p) << ' ' << to_ntriples(t.o) << " .";
}

namespace {

namespace fs = std::filesystem;

// Full IRIs, since Term::datatype holds one. Many checks below use Term's defaulted operator==,
// which compares the strings exactly, so a shortened form such as "xsd:integer" would not match.
constexpr const char* xsd_integer = "http://www.w3.org/2001/XMLSchema#integer";
constexpr const char* xsd_string = "http://www.w3.org/2001/XMLSchema#string";
constexpr const char* xsd_decimal = "http://www.w3.org/2001/XMLSchema#decimal";
constexpr const char* xsd_double = "http://www.w3.org/2001/XMLSchema#double";
constexpr const char* xsd_boolean = "http://www.w3.org/2001/XMLSchema#boolean";

// Typed as an optional Term, so it can stand in a Row's braces beside plain Terms and also be one
// side of an EXPECT_EQ against a cell.
std::optional<Term> none() { return std::nullopt; }

// A result set from rows of terms; nullopt is unbound.
ResultSet rs_of(std::vector<std::string> vars, std::vector<Row> rows) {
  // Widths are not checked here: the caller must give each row one cell per variable, in the order
  // of vars.
  return ResultSet{std::move(vars), std::move(rows)};
}

// The tests over the published suites call this first and skip when the data is not installed; sub
// is a path below WREN_DATA_DIR.
bool has_data(const std::string& sub) { return fs::exists(fs::path(WREN_DATA_DIR) / sub); }

// ---------------------------------------------------------------------------
// Terms

TEST(W3cTerm, SameTermFollowsRdf11) {
  struct Case {
    const char* what;
    Term a, b;
    bool same;
  };
  // The first two rows hold pairs that operator== would call different, because the datatype or
  // lang strings differ, yet same_term must accept them. The rows expecting false guard the other
  // side: folding values, datatypes, tags or kinds together would make wrong engine answers pass.
  const Case cases[] = {
      {"simple literal is xsd:string", literal("a"), literal("a", xsd_string), true},
      {"tags ignore case", literal("a", "", "en-GB"), literal("a", "", "en-gb"), true},
      {"numbers by lexical form", literal("01", xsd_integer), literal("1", xsd_integer), false},
      {"datatype matters", literal("1", xsd_integer), literal("1", xsd_decimal), false},
      {"tag matters", literal("a", "", "en"), literal("a"), false},
      {"IRI is not literal", iri("http://x/"), literal("http://x/"), false},
      {"blank by label", blank("b1"), blank("b1"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(same_term(c.a, c.b), c.same);
  }
}

TEST(W3cTerm, NTriplesFormEscapes) {
  // The newline inside the value must come out as a backslash and an n, so that a term always
  // stays on one line of a test log.
  EXPECT_EQ(to_ntriples(literal("a\"b\n", "", "en")), "\"a\\\"b\\n\"@en");
  EXPECT_EQ(to_ntriples(literal("1", xsd_integer)), "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>");
  // The xsd:string datatype is dropped in print. Two terms that operator== tells apart, "s" and
  // "s"^^xsd:string, therefore look the same in a failure message.
  EXPECT_EQ(to_ntriples(literal("s", xsd_string)), "\"s\"");
  EXPECT_EQ(to_ntriples(blank("x")), "_:x");
}

TEST(W3cTerm, LocationsMapBothWays) {
  // Mapping swaps one prefix for the other, so the slashes matter: dir has none at its end and
  // base_iri has one.
  const Location loc{"/data/w3c-sparql", "https://w3c.github.io/rdf-tests/sparql/"};
  EXPECT_EQ(iri_for_path(loc, "/data/w3c-sparql/sparql10/basic/data-1.ttl"),
            "https://w3c.github.io/rdf-tests/sparql/sparql10/basic/data-1.ttl");
  EXPECT_EQ(path_for_iri(loc, "https://w3c.github.io/rdf-tests/sparql/sparql10/basic/data-1.ttl"),
            "/data/w3c-sparql/sparql10/basic/data-1.ttl");
  // The fragment names an entry inside the manifest, not a file, so "#t1" has to go before the IRI
  // can become a path.
  EXPECT_EQ(path_for_iri(loc, "https://w3c.github.io/rdf-tests/sparql/a/manifest.ttl#t1"),
            "/data/w3c-sparql/a/manifest.ttl");
  // A path outside the location still gets an IRI, and the next check takes it back to the same
  // path.
  EXPECT_EQ(iri_for_path(loc, "/elsewhere/x.ttl"), "file:///elsewhere/x.ttl");
  EXPECT_EQ(path_for_iri(loc, "file:///elsewhere/x.ttl"), "/elsewhere/x.ttl");
  // An IRI that is neither under the base nor a file: IRI has no local path; callers see that as
  // an empty string.
  EXPECT_EQ(path_for_iri(loc, "http://example.org/x"), "");
}

// The examples of RFC 3986 section 5.4.
TEST(W3cTerm, ResolvesReferences) {
  // Each pair is a reference and its result against the one base used below. For "../g" the base
  // path /b/c/d;p loses its last segment, giving /b/c/../g and so /b/g. Surplus ".." steps stop at
  // the root, dots in a query or fragment are left alone, and "http:g" counts as absolute because
  // it has a scheme.
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},          {"g", "http://a/b/c/g"},       {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},        {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"}, {";x", "http://a/b/c/;x"},  {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},   {"./", "http://a/b/c/"},       {"..", "http://a/b/"},
      {"../g", "http://a/b/g"}, {"../..", "http://a/"},        {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"}, {"/./g", "http://a/g"},    {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."}, {"..g", "http://a/b/c/..g"},  {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"}, {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& [ref, want] : cases) {
    SCOPED_TRACE(ref);
    EXPECT_EQ(resolve_iri("http://a/b/c/d;p?q", ref), want);
  }
  // With no base there is nothing to resolve against, and the reference comes back as it was.
  EXPECT_EQ(resolve_iri("", "rel"), "rel");
}

// ---------------------------------------------------------------------------
// Reading RDF

TEST(W3cRdf, TurtleResolvesAgainstTheFileIri) {
  // Expands to eight triples: six objects of <p>, one of <q>, and the inner <r> triple. The prefix
  // is itself a relative IRI, so :s only comes out right if <#> is resolved against the file's IRI
  // first.
  const char* doc =
      "@prefix : <#> .\n"
      ":s <p> \"x\"@en, 1, 2.5, 1e3, true, \"t\"^^<dt> ; <q> [ <r> _:n ] .\n";
  auto g = read_rdf(doc, RdfSyntax::Turtle, "http://ex/dir/file.ttl");
  ASSERT_TRUE(g.ok()) << g.error().message;
  // Fatal on purpose: the checks below index up to t[7].
  ASSERT_EQ(g.value().size(), 8u);
  const Term s = iri("http://ex/dir/file.ttl#s");
  const Term p = iri("http://ex/dir/p");
  const Graph& t = g.value();
  EXPECT_EQ(t[0], (Triple{s, p, literal("x", "", "en")}));
  EXPECT_EQ(t[1].o, literal("1", xsd_integer));
  EXPECT_EQ(t[2].o, literal("2.5", xsd_decimal));
  // The lexical form is kept as written. A reader that normalised 1e3 to 1000.0 would break
  // comparison, which works on text.
  EXPECT_EQ(t[3].o, literal("1e3", xsd_double));
  EXPECT_EQ(t[4].o, literal("true", xsd_boolean));
  EXPECT_EQ(t[5].o, literal("t", "http://ex/dir/dt"));
  // serd gives the outer triple of [ ... ] first.
  EXPECT_EQ(t[6].p, iri("http://ex/dir/q"));
  // The label of the anonymous node is not pinned, only its kind. The next check ties it down by
  // requiring the same term as the subject of the inner triple.
  EXPECT_EQ(t[6].o.kind, TermKind::Blank);
  EXPECT_EQ(t[7], (Triple{t[6].o, iri("http://ex/dir/r"), blank("n")}));
}

TEST(W3cRdf, TurtleErrorsNameTheSourceAndLine) {
  auto g = read_rdf("<a> <b> <c> .\n<a> <b> .\n", RdfSyntax::Turtle, "http://ex/", "bad.ttl");
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().code, util::ErrorCode::Syntax);
  EXPECT_EQ(g.error().where.line, 2u);
  // rfind with position 0 is a starts-with test. Source and line are fixed this way, while the
  // column and the wording after it stay free.
  EXPECT_EQ(g.error().message.rfind("bad.ttl:2:", 0), 0u) << g.error().message;
}

TEST(W3cRdf, RdfXmlSubset) {
  // Seven triples come out in document order: the type from the element name, the property
  // attribute, then p, q, the nested v, r and s. The xml:base in the document must win over the
  // base passed in, which is why that one is a name that must not appear in the output.
  const char* doc = R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
         xmlns:ex="http://ex/ns#" xml:base="http://ex/base/doc.rdf">
  <ex:Thing rdf:about="#a" ex:name="A">
    <ex:p rdf:resource=""/>
    <ex:q rdf:parseType="Resource"><ex:v rdf:datatype="http://www.w3.org/2001/XMLSchema#integer">7</ex:v></ex:q>
    <ex:r xml:lang="de">Hallo</ex:r>
    <ex:s><rdf:Description rdf:nodeID="n1"/></ex:s>
  </ex:Thing>
</rdf:RDF>)";
  auto g = read_rdf(doc, RdfSyntax::RdfXml, "http://ignored/");
  ASSERT_TRUE(g.ok()) << g.error().message;
  const Term a = iri("http://ex/base/doc.rdf#a");
  const Graph& t = g.value();
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[0], (Triple{a, iri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"), iri("http://ex/ns#Thing")}));
  EXPECT_EQ(t[1], (Triple{a, iri("http://ex/ns#name"), literal("A")}));
  // An empty rdf:resource refers to the document itself, so it becomes the xml:base without a
  // fragment.
  EXPECT_EQ(t[2], (Triple{a, iri("http://ex/ns#p"), iri("http://ex/base/doc.rdf")}));
  EXPECT_EQ(t[3].p, iri("http://ex/ns#q"));
  // parseType="Resource" makes an unlabelled blank node. Using t[3].o as the expected subject
  // checks the link between the two triples without fixing its label.
  EXPECT_EQ(t[4], (Triple{t[3].o, iri("http://ex/ns#v"), literal("7", xsd_integer)}));
  EXPECT_EQ(t[5].o, literal("Hallo", "", "de"));
  EXPECT_EQ(t[6], (Triple{a, iri("http://ex/ns#s"), blank("n1")}));
}

TEST(W3cRdf, RdfXmlRefusesWhatItDoesNotRead) {
  // The second line starts with <rdf:Description>, 17 characters long, so the refused element
  // opens at column 18, counted from 1. Changing the spacing of this text changes the message
  // expected below.
  const char* doc = R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:ex="http://ex/">
<rdf:Description><ex:p rdf:parseType="Literal"><b>x</b></ex:p></rdf:Description></rdf:RDF>)";
  auto g = read_rdf(doc, RdfSyntax::RdfXml, "http://ex/", "lit.rdf");
  ASSERT_FALSE(g.ok());
  // Unsupported, not Syntax: the document is well formed, but its meaning lies outside the subset.
  // Skipping the property silently would yield a smaller graph and a misleading comparison later.
  EXPECT_EQ(g.error().code, util::ErrorCode::Unsupported);
  EXPECT_EQ(g.error().message, "lit.rdf:2:18: rdf:parseType=\"Literal\" is not supported");
}

// Every prefix of a document reads or fails with a code, never crashes.
TEST(W3cRdf, CutAtEveryByte) {
  struct Case {
    RdfSyntax syntax;
    std::string doc;
  };
  const Case cases[] = {
      {RdfSyntax::Turtle, "@prefix : <http://ex/> .\n:a :b ( 1 \"x\"@en [ :c _:d ] ) ; :e 2.5e1 .\n"},
      {RdfSyntax::NTriples, "<http://a> <http://b> \"c\\u00e9\"^^<http://d> .\n_:x <http://b> <http://c> .\n"},
      {RdfSyntax::RdfXml,
       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:e=\"http://e/\">"
       "<e:T rdf:about=\"x\"><e:p rdf:parseType=\"Resource\"><e:q>v</e:q></e:p></e:T></rdf:RDF>"},
  };
  for (const Case& c : cases) {
    // Both ends are included: n = 0 is the empty input and n = size the whole document.
    for (std::size_t n = 0; n <= c.doc.size(); ++n) {
      SCOPED_TRACE(c.doc.substr(0, n));
      // The prefix is a view into the longer text, so the byte after its end is usually more
      // document and not a terminator. A reader must go by the length it is given.
      auto g = read_rdf(std::string_view(c.doc).substr(0, n), c.syntax, "http://ex/");
      // Success is allowed, because a prefix can be a document of its own, such as the N-Triples
      // text cut after its first line.
      if (!g.ok()) {
        EXPECT_TRUE(g.error().code == util::ErrorCode::Syntax || g.error().code == util::ErrorCode::Unsupported);
        EXPECT_FALSE(g.error().message.empty());
      }
    }
    // The loop would accept an error at full length too; here the complete document has to read,
    // so a typing slip in a case cannot hide.
    EXPECT_TRUE(read_rdf(c.doc, c.syntax, "http://ex/").ok());
  }
}

TEST(W3cRdf, DatasetKeepsFilesApart) {
  // The directory in the build tree is reused between runs. The files are rewritten each time, so
  // older contents do not matter, but missing.ttl must never be created there.
  const fs::path dir = fs::path(WREN_BINARY_DIR) / "w3c_harness_test";
  fs::create_directories(dir);
  const Location loc{dir.string(), "http://ex/suite/"};
  // All three files use the label n1. Merged without renaming, the two data files would describe a
  // single node with two values of <p>.
  const char* files[][2] = {{"d1.ttl", "_:n1 <p> <x> ."}, {"d2.ttl", "_:n1 <p> <y> ."}, {"g.ttl", "<s> <p> _:n1 ."}};
  for (const auto& [name, text] : files) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // read_dataset opens the file.
    std::ofstream(dir / name) << text;
  }
  TestCase tc;
  for (const char* name : {"d1.ttl", "d2.ttl"}) {
    tc.data.push_back(FileRef{loc.base_iri + name, (dir / name).string()});
  }
  tc.graph_data.push_back(FileRef{loc.base_iri + "g.ttl", (dir / "g.ttl").string()});
  auto ds = read_dataset(tc);
  ASSERT_TRUE(ds.ok()) << ds.error().message;
  const Term p = iri("http://ex/suite/p");
  // The prefix carries the file's position in its own list: d0 and d1 for data, g0 for the first
  // named graph. The vectors compare in order, so triples must also follow the order of tc.data.
  EXPECT_EQ(ds.value().default_graph,
            (Graph{{blank("d0.n1"), p, iri("http://ex/suite/x")}, {blank("d1.n1"), p, iri("http://ex/suite/y")}}));
  ASSERT_EQ(ds.value().named_graphs.size(), 1u);
  EXPECT_EQ(ds.value().named_graphs[0].name, "http://ex/suite/g.ttl");
  EXPECT_EQ(ds.value().named_graphs[0].graph, (Graph{{iri("http://ex/suite/s"), p, blank("g0.n1")}}));

  // One unreadable file fails the whole dataset, though the two before it are fine. A partly
  // loaded dataset would otherwise show up as a wrong query answer.
  tc.data.push_back(FileRef{loc.base_iri + "missing.ttl", (dir / "missing.ttl").string()});
  auto missing = read_dataset(tc);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, util::ErrorCode::Io);
  EXPECT_EQ(missing.error().message, "cannot open " + (dir / "missing.ttl").string());
}

// ---------------------------------------------------------------------------
// Result formats: the same small result in each format

const ResultSet& sample() {
  // Built on the first call and kept, so the returned reference stays valid across tests. The
  // three rows cover a language tag, a datatype, a blank node, an unbound cell, and a text whose
  // comma and quotes need escaping in some of the formats.
  static const ResultSet rs = rs_of(
      {"x", "y"}, {{iri("http://ex/a"), literal("chat", "", "fr")},
                   {blank("b0"), literal("2", xsd_integer)},
                   {literal("s, \"q\""), none()}});
  return rs;
}

TEST(W3cResults, EveryFormatReadsTheSameSolutions) {
  struct Case {
    const char* format;
    // The readers share one signature, so a plain function pointer lets a single loop drive all of
    // them.
    util::Result<QueryResult> (*read)(std::string_view);
    const char* doc;
  };
  // The blank node is r1 in the documents and b0 in the sample, so a match needs renaming. In the
  // TSV, the bare 2 is Turtle shorthand for an xsd:integer, and the tab ending the last row leaves
  // an empty second cell, meaning unbound. CSV is tested apart, as it cannot carry tags or
  // datatypes.
  const Case cases[] = {
      {"srx", &read_srx,
       R"(<?xml version="1.0"?>
<sparql xmlns="http://www.w3.org/2005/sparql-results#"><head><variable name="x"/><variable name="y"/></head>
<results>
<result><binding name="x"><uri>http://ex/a</uri></binding><binding name="y"><literal xml:lang="fr">chat</literal></binding></result>
<result><binding name="x"><bnode>r1</bnode></binding><binding name="y"><literal datatype="http://www.w3.org/2001/XMLSchema#integer">2</literal></binding></result>
<result><binding name="x"><literal>s, "q"</literal></binding></result>
</results></sparql>)"},
      {"srj", &read_srj,
       R"({"head":{"vars":["x","y"]},"results":{"bindings":[
{"x":{"type":"uri","value":"http://ex/a"},"y":{"type":"literal","value":"chat","xml:lang":"fr"}},
{"x":{"type":"bnode","value":"r1"},"y":{"type":"typed-literal","value":"2","datatype":"http://www.w3.org/2001/XMLSchema#integer"}},
{"x":{"type":"literal","value":"s, \"q\""}}]}})"},
      {"tsv", &read_tsv,
       "?x\t?y\n<http://ex/a>\t\"chat\"@fr\n_:r1\t2\n\"s, \\\"q\\\"\"\t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    auto r = c.read(c.doc);
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r.value().kind, ResultKind::Solutions);
    // Compared as sequences, so a reader that returned the rows in another order would fail here.
    const Comparison cmp = compare_solutions(sample(), r.value().solutions, {.ordered = true});
    EXPECT_TRUE(cmp.equal) << cmp.difference;
    // The comparison accepts any label, so keeping the document's own needs a check by itself.
    EXPECT_EQ(r.value().solutions.rows[1][0], blank("r1"));
  }
}

TEST(W3cResults, CsvKeepsOnlyText) {
  // In the last record the doubled quotes stand for single ones and the comma inside them is text,
  // giving s, "q". The comma after the closing quote starts an empty field, which reads as
  // unbound.
  auto r = read_csv("x,y\r\nhttp://ex/a,chat\r\n_:r1,2\r\n\"s, \"\"q\"\"\",\r\n");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const ResultSet& got = r.value().solutions;
  EXPECT_EQ(got.variables, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(got.rows.size(), 3u);
  EXPECT_EQ(got.rows[0][0], literal("http://ex/a"));
  EXPECT_EQ(got.rows[1][0], blank("r1"));
  EXPECT_EQ(got.rows[2][0], literal("s, \"q\""));
  EXPECT_EQ(got.rows[2][1], none());
  // Projection is what makes the two sides comparable: it turns the sample's IRI into a literal
  // and drops the tag of "chat" and the datatype of 2. The blank nodes r1 and b0 are then matched
  // by renaming.
  const Comparison cmp = compare_solutions(got, csv_projection(sample()));
  EXPECT_TRUE(cmp.equal) << cmp.difference;
  // With one variable an empty line is a row binding nothing.
  auto one = read_csv("x\r\na\r\n\r\nb\r\n");
  ASSERT_TRUE(one.ok()) << one.error().message;
  // The blank line must not be dropped as filler: doing so would lose a row and change the count
  // of solutions.
  EXPECT_EQ(one.value().solutions.rows, (std::vector<Row>{{literal("a")}, {none()}, {literal("b")}}));
  // Types are gone, so a typed literal of the same text matches too...
  EXPECT_TRUE(compare_solutions(rs_of({"v"}, {{literal("2")}}),
                                csv_projection(rs_of({"v"}, {{literal("2", xsd_integer)}})))
                  .equal);
  // ...but a different text does not.
  EXPECT_FALSE(compare_solutions(rs_of({"v"}, {{literal("2")}}),
                                 csv_projection(rs_of({"v"}, {{literal("2.0", xsd_decimal)}})))
                   .equal);
}

TEST(W3cResults, Booleans) {
  struct Case {
    const char* what;
    util::Result<QueryResult> (*read)(std::string_view);
    const char* doc;
    bool value;
  };
  // The head is empty in all of these, so a reader cannot insist on a variable list before it
  // knows which kind of result it has.
  const Case cases[] = {
      {"srx true", &read_srx,
       "<sparql xmlns=\"http://www.w3.org/2005/sparql-results#\"><head/><boolean>true</boolean></sparql>", true},
      {"srx false", &read_srx,
       "<sparql xmlns=\"http://www.w3.org/2005/sparql-results#\"><head/><boolean>false</boolean></sparql>", false},
      {"srj true", &read_srj, "{\"head\":{},\"boolean\":true}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.read(c.doc);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value().kind, ResultKind::Boolean);
    EXPECT_EQ(r.value().boolean, c.value);
  }
}

TEST(W3cResults, BadDocumentsGiveExactErrors) {
  struct Case {
    const char* what;
    util::Result<QueryResult> (*read)(std::string_view);
    const char* doc;
    util::ErrorCode code;
    const char* message;
  };
  // Syntax marks text the format itself rejects, Invalid a well-formed document that says
  // something impossible, such as a row narrower than its header. The CSV count includes the
  // header, so the first data line is record 2. "no element found" is expat's own wording for
  // input that ends too early.
  const Case cases[] = {
      {"srx boolean", &read_srx, "<sparql><boolean>yes</boolean></sparql>", util::ErrorCode::Invalid,
       "boolean is neither true nor false: \"yes\""},
      {"srx unclosed", &read_srx, "<sparql><results>", util::ErrorCode::Syntax, "no element found"},
      {"srj not json", &read_srj, "{", util::ErrorCode::Syntax, "not JSON"},
      {"srj term type", &read_srj,
       "{\"head\":{\"vars\":[\"x\"]},\"results\":{\"bindings\":[{\"x\":{\"type\":\"iri\",\"value\":\"a\"}}]}}",
       util::ErrorCode::Invalid, "unknown term type \"iri\""},
      {"tsv header", &read_tsv, "x\n", util::ErrorCode::Invalid, "header cell is not a variable: x"},
      {"tsv width", &read_tsv, "?x\t?y\n<a>\n", util::ErrorCode::Invalid, "row has 1 cells, header has 2"},
      {"tsv term", &read_tsv, "?x\n<a\n", util::ErrorCode::Syntax, "not an RDF term: <a"},
      {"csv quote", &read_csv, "x\n\"abc\n", util::ErrorCode::Syntax, "unterminated quoted field"},
      {"csv width", &read_csv, "x,y\na\n", util::ErrorCode::Invalid, "record 2 has 1 fields, header has 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.read(c.doc);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, c.code);
    // Whole messages are compared. They carry no file name, since these readers receive only the
    // text.
    EXPECT_EQ(r.error().message, c.message);
  }
}

TEST(W3cResults, CutAtEveryByte) {
  // The CSV text has a comma inside quotes, so some cuts leave a quoted field open; the TSV one is
  // also cut inside a tag, a number and an IRI.
  const std::pair<util::Result<QueryResult> (*)(std::string_view), std::string> cases[] = {
      {&read_srx,
       "<sparql xmlns=\"http://www.w3.org/2005/sparql-results#\"><head><variable name=\"x\"/></head>"
       "<results><result><binding name=\"x\"><literal xml:lang=\"en\">a</literal></binding></result>"
       "</results></sparql>"},
      {&read_srj, R"({"head":{"vars":["x"]},"results":{"bindings":[{"x":{"type":"bnode","value":"b"}}]}})"},
      {&read_tsv, "?x\t?y\n\"a\"@en\t1.5\n_:b\t<http://x>\n"},
      {&read_csv, "x,y\n\"a,b\",1\n_:b,\n"},
  };
  for (const auto& [read, doc] : cases) {
    for (std::size_t n = 0; n <= doc.size(); ++n) {
      SCOPED_TRACE(doc.substr(0, n));
      auto r = read(std::string_view(doc).substr(0, n));
      // A cut may leave a shorter but valid result, so only a failure is examined, and it must
      // explain itself. Unlike the RDF version, the error code is left open.
      if (!r.ok()) {
        EXPECT_FALSE(r.error().message.empty());
      }
    }
    EXPECT_TRUE(read(doc).ok());
  }
}

TEST(W3cResults, ResultSetVocabularyInTurtle) {
  // The solution with index 2 is written first, so document order and index order disagree and
  // only sorting by rs:index gives the expected rows. That solution also has no binding for y,
  // which must become an unbound cell, not a shorter row.
  const char* doc = R"(
@prefix rs: <http://www.w3.org/2001/sw/DataAccess/tests/result-set#> .
[] a rs:ResultSet ; rs:resultVariable "x", "y" ;
   rs:solution [ rs:index 2 ; rs:binding [ rs:variable "x" ; rs:value "second" ] ] ,
               [ rs:index 1 ; rs:binding [ rs:variable "x" ; rs:value <rel> ] ;
                              rs:binding [ rs:variable "y" ; rs:value _:b ] ] .
)";
  auto g = read_rdf(doc, RdfSyntax::Turtle, "http://ex/r.ttl");
  ASSERT_TRUE(g.ok()) << g.error().message;
  auto r = result_from_graph(g.value());
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r.value().kind, ResultKind::Solutions);
  // The blank node is named q here and b in the document, and <rel> appears resolved against the
  // base given to read_rdf.
  const ResultSet want =
      rs_of({"x", "y"}, {{iri("http://ex/rel"), blank("q")}, {literal("second"), none()}});
  // Without the ordered option, rows in document order would pass as well.
  const Comparison cmp = compare_solutions(want, r.value().solutions, {.ordered = true});
  EXPECT_TRUE(cmp.equal) << cmp.difference;

  // The same rs:ResultSet type with rs:boolean in place of solutions must select the Boolean kind.
  auto ask = read_rdf(
      "@prefix rs: <http://www.w3.org/2001/sw/DataAccess/tests/result-set#> .\n"
      "[] a rs:ResultSet ; rs:boolean true .",
      RdfSyntax::Turtle, "http://ex/");
  ASSERT_TRUE(ask.ok());
  auto b = result_from_graph(ask.value());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.value().kind, ResultKind::Boolean);
  EXPECT_TRUE(b.value().boolean);

  // A graph with nothing from the vocabulary is an answer in itself, as for CONSTRUCT, and has to
  // come through as a graph, not as an empty result set.
  auto plain = read_rdf("<a> <b> <c> .", RdfSyntax::Turtle, "http://ex/");
  ASSERT_TRUE(plain.ok());
  auto gr = result_from_graph(plain.value());
  ASSERT_TRUE(gr.ok());
  EXPECT_EQ(gr.value().kind, ResultKind::Graph);
  EXPECT_EQ(gr.value().graph.size(), 1u);
}

// ---------------------------------------------------------------------------
// Comparison

TEST(W3cCompare, Solutions) {
  const Term a = iri("http://ex/a");
  const Term b = iri("http://ex/b");
  struct Case {
    const char* what;
    ResultSet expected, actual;
    // An empty initialiser means multiset comparison: order is ignored and copies are counted.
    // With lax cardinality, expected {a, a, b} accepts {a, b}, as a occurs between one and two
    // times, but rejects {a, a}, where b is absent.
    CompareOptions options;
    bool equal;
  };
  // Two rows need the matcher to revise a first guess. In "renaming holds across rows", e1 occurs
  // with both a and b, as q does, so pairing e1 with p from the first rows is a dead end; the
  // answer is e1 to q and e2 to p. In "ties with blank nodes" the last row forces e1 to q, so the
  // two tied rows must be swapped. The order key "hidden" names no column and is ignored.
  const Case cases[] = {
      {"blank nodes renamed", rs_of({"x", "y"}, {{blank("e1"), a}, {blank("e2"), b}}),
       rs_of({"x", "y"}, {{blank("z"), b}, {blank("w"), a}}), {}, true},
      {"one blank node must stay one",
       rs_of({"x", "y"}, {{blank("e1"), blank("e1")}}),
       rs_of({"x", "y"}, {{blank("p"), blank("q")}}), {}, false},
      {"two blank nodes must stay two",
       rs_of({"x"}, {{blank("e1")}, {blank("e2")}}),
       rs_of({"x"}, {{blank("p")}, {blank("p")}}), {}, false},
      {"renaming holds across rows",
       rs_of({"x", "y"}, {{blank("e1"), a}, {blank("e1"), b}, {blank("e2"), a}}),
       rs_of({"x", "y"}, {{blank("p"), a}, {blank("q"), b}, {blank("q"), a}}), {}, true},
      {"renaming across rows broken",
       rs_of({"x", "y"}, {{blank("e1"), a}, {blank("e1"), b}, {blank("e2"), a}}),
       rs_of({"x", "y"}, {{blank("p"), a}, {blank("q"), b}, {blank("r"), a}}), {}, false},
      {"blank node is not an IRI", rs_of({"x"}, {{blank("e1")}}), rs_of({"x"}, {{a}}), {}, false},
      {"duplicates count", rs_of({"x"}, {{a}, {a}, {b}}), rs_of({"x"}, {{a}, {b}, {b}}), {}, false},
      {"duplicates as multiset", rs_of({"x"}, {{a}, {b}, {a}}), rs_of({"x"}, {{a}, {a}, {b}}), {}, true},
      {"one copy too few", rs_of({"x"}, {{a}, {a}}), rs_of({"x"}, {{a}}), {}, false},
      {"order ignored unless asked", rs_of({"x"}, {{a}, {b}}), rs_of({"x"}, {{b}, {a}}), {}, true},
      {"order kept when asked", rs_of({"x"}, {{a}, {b}}), rs_of({"x"}, {{b}, {a}}), {.ordered = true}, false},
      {"ordered with consistent renaming",
       rs_of({"x"}, {{blank("e1")}, {a}, {blank("e1")}}),
       rs_of({"x"}, {{blank("p")}, {a}, {blank("p")}}), {.ordered = true}, true},
      {"ordered with inconsistent renaming",
       rs_of({"x"}, {{blank("e1")}, {a}, {blank("e1")}}),
       rs_of({"x"}, {{blank("p")}, {a}, {blank("q")}}), {.ordered = true}, false},
      {"columns matched by name", rs_of({"x", "y"}, {{a, b}}), rs_of({"y", "x"}, {{b, a}}), {}, true},
      {"unbound differs from bound", rs_of({"x", "y"}, {{a, none()}}), rs_of({"x", "y"}, {{a, b}}), {}, false},
      {"variables differ", rs_of({"x"}, {}), rs_of({"y"}, {}), {}, false},
      {"numbers by lexical form", rs_of({"x"}, {{literal("1.0", xsd_decimal)}}),
       rs_of({"x"}, {{literal("1.00", xsd_decimal)}}), {}, false},
      {"ties in any order", rs_of({"x", "y"}, {{a, literal("1")}, {a, literal("2")}, {b, literal("3")}}),
       rs_of({"x", "y"}, {{a, literal("2")}, {a, literal("1")}, {b, literal("3")}}),
       {.ordered = true, .order_keys = {"x"}}, true},
      {"ties stay in their place", rs_of({"x", "y"}, {{a, literal("1")}, {a, literal("2")}, {b, literal("3")}}),
       rs_of({"x", "y"}, {{a, literal("1")}, {b, literal("3")}, {a, literal("2")}}),
       {.ordered = true, .order_keys = {"x"}}, false},
      {"unbound keys tie", rs_of({"x", "y"}, {{none(), literal("1")}, {none(), literal("2")}, {a, literal("3")}}),
       rs_of({"x", "y"}, {{none(), literal("2")}, {none(), literal("1")}, {a, literal("3")}}),
       {.ordered = true, .order_keys = {"x", "hidden"}}, true},
      {"ties with blank nodes", rs_of({"x", "y"}, {{a, blank("e1")}, {a, blank("e2")}, {b, blank("e1")}}),
       rs_of({"x", "y"}, {{a, blank("p")}, {a, blank("q")}, {b, blank("q")}}),
       {.ordered = true, .order_keys = {"x"}}, true},
      {"ties and one row too many", rs_of({"x"}, {{a}, {a}}), rs_of({"x"}, {{a}, {a}, {a}}),
       {.ordered = true, .order_keys = {"x"}}, false},
      {"lax: fewer copies fine", rs_of({"x"}, {{a}, {a}, {b}}), rs_of({"x"}, {{a}, {b}}),
       {.lax_cardinality = true}, true},
      {"lax: each at least once", rs_of({"x"}, {{a}, {a}, {b}}), rs_of({"x"}, {{a}, {a}}),
       {.lax_cardinality = true}, false},
      {"lax: not more than expected", rs_of({"x"}, {{a}, {b}}), rs_of({"x"}, {{a}, {a}, {b}}),
       {.lax_cardinality = true}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Comparison cmp = compare_solutions(c.expected, c.actual, c.options);
    EXPECT_EQ(cmp.equal, c.equal) << cmp.difference;
    // Callers print the difference as the reason for a failure, so it must be empty exactly when
    // the sets are equal.
    EXPECT_EQ(cmp.difference.empty(), c.equal);
  }
}

// The reference: try every renaming of blank nodes and compare row lists
// as sorted lists (multisets) or as they stand (sequences).
bool brute_force_equal(const ResultSet& e, const ResultSet& a, bool ordered) {
  // Distinct blank labels in order of first appearance; each label is listed once, so the size is
  // the number of different nodes.
  auto labels = [](const ResultSet& r) {
    std::vector<std::string> out;
    for (const Row& row : r.rows) {
      for (const auto& t : row) {
        if (t && t->kind == TermKind::Blank && std::find(out.begin(), out.end(), t->lexical) == out.end()) {
          out.push_back(t->lexical);
        }
      }
    }
    return out;
  };
  // Turns each row into one string, so rows can be sorted and compared as text. With a null
  // rename, labels stay as they are.
  auto text = [](const ResultSet& r, const std::map<std::string, std::string>* rename) {
    std::vector<std::string> rows;
    for (const Row& row : r.rows) {
      std::string line;
      for (const auto& t : row) {
        if (!t) {
          // Unbound gets a mark no term can print as, since N-Triples terms start with <, a quote
          // or an underscore.
          line += "-;";
        } else if (t->kind == TermKind::Blank && rename != nullptr) {
          // Written as to_ntriples writes a blank node, because the other side is rendered without
          // a map. at() cannot miss: the map is keyed by the labels collected from this same
          // result set.
          line += "_:" + rename->at(t->lexical) + ";";
        } else {
          line += to_ntriples(*t) + ";";
        }
      }
      rows.push_back(line);
    }
    return rows;
  };
  const std::vector<std::string> el = labels(e);
  std::vector<std::string> al = labels(a);
  // With different numbers of blank nodes no one-to-one renaming exists.
  if (el.size() != al.size()) return false;
  std::vector<std::string> at = text(a, nullptr);
  if (!ordered) std::sort(at.begin(), at.end());
  // next_permutation only moves forward and ends at the last ordering, so the search has to start
  // from the sorted labels to see every one.
  std::sort(al.begin(), al.end());
  // The body must run once even without blank nodes: the map is then empty and the rows are
  // compared directly. The pool below has four labels, so there are at most 24 rounds.
  do {
    std::map<std::string, std::string> rename;
    for (std::size_t i = 0; i < el.size(); ++i) rename[el[i]] = al[i];
    std::vector<std::string> et = text(e, &rename);
    // Sorted again for each renaming, since new labels can change where a row falls.
    if (!ordered) std::sort(et.begin(), et.end());
    if (et == at) return true;
  } while (std::next_permutation(al.begin(), al.end()));
  return false;
}

// Small random result sets, many of them near copies of each other, judged
// by the matcher and by brute force.
TEST(W3cCompare, AgreesWithBruteForce) {
  // A fixed seed, so a failing round can be repeated with the same standard library.
  std::mt19937 rng(7);
  // Half of the entries are blank nodes and only a few other values exist, so duplicates and
  // competing renamings come up often. Their labels must stay e0 to e3, because the renaming below
  // uses the digit as an index.
  const std::optional<Term> pool[] = {iri("http://ex/a"), iri("http://ex/b"), literal("1"), none(),
                                      blank("e0"), blank("e1"), blank("e2"), blank("e3")};
  // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap round to a huge bound.
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  auto random_set = [&]() {
    ResultSet r{{"x", "y"}, {}};
    // From 0 to 6 rows, so empty sets are drawn too.
    const std::size_t rows = pick(7);
    for (std::size_t i = 0; i < rows; ++i) r.rows.push_back({pool[pick(8)], pool[pick(8)]});
    return r;
  };
  int equal_cases = 0;
  for (int round = 0; round < 3000; ++round) {
    const bool ordered = pick(3) == 0;
    const ResultSet e = random_set();
    ResultSet a = e;
    if (pick(2) == 0) {
      // A renamed and perhaps shuffled copy, perhaps with one cell changed.
      std::vector<std::string> fresh = {"p", "q", "r", "s"};
      // A shuffled list of distinct labels makes the renaming one-to-one, so the copy stays equal
      // to e up to blank nodes.
      std::shuffle(fresh.begin(), fresh.end(), rng);
      for (Row& row : a.rows) {
        for (auto& t : row) {
          // The second character picks the new label: "e2" takes fresh[2].
          if (t && t->kind == TermKind::Blank) t->lexical = fresh[static_cast<std::size_t>(t->lexical[1] - '0')];
        }
      }
      // Rows move only when order is to be ignored; shuffling an ordered copy would mostly produce
      // plain mismatches.
      if (!ordered) std::shuffle(a.rows.begin(), a.rows.end(), rng);
      // The emptiness test must come first, because pick(a.rows.size()) below needs at least one
      // row.
      if (!a.rows.empty() && pick(2) == 0) {
        std::optional<Term> v = pool[pick(8)];
        if (v && v->kind == TermKind::Blank) v->lexical = fresh[pick(4)];
        // The new value may equal the old one, or lead to another valid renaming, so a changed
        // cell does not prove inequality. The verdict is left to brute force.
        a.rows[pick(a.rows.size())][pick(2)] = v;
      }
    } else {
      a = random_set();
    }
    const bool want = brute_force_equal(e, a, ordered);
    equal_cases += want ? 1 : 0;
    const Comparison got = compare_solutions(e, a, {.ordered = ordered});
    // Fatal, so the log ends at the first disagreement with the round that caused it.
    ASSERT_EQ(got.equal, want) << "round " << round << "\n" << got.difference;
  }
  // Guards the test itself: if the generator drifted to nearly all unequal pairs, a matcher that
  // always said no would look good.
  EXPECT_GT(equal_cases, 1000);
}

TEST(W3cCompare, DifferenceNamesTheRows) {
  const Comparison cmp = compare_solutions(rs_of({"x"}, {{literal("a")}, {literal("b")}}),
                                           rs_of({"x"}, {{literal("a")}, {literal("c")}}));
  // As multisets, the shared row "a" is paired off and left out; only the leftovers on each side
  // are listed, with their counts.
  EXPECT_EQ(cmp.difference, "results differ\nmissing (1):\n  ?x=\"b\"\nunexpected (1):\n  ?x=\"c\"");
  const Comparison ord = compare_solutions(rs_of({"x"}, {{literal("a")}, {literal("b")}}),
                                           rs_of({"x"}, {{literal("b")}, {literal("a")}}),
                                           {.ordered = true});
  // As sequences, the report gives the position, counted from 1, and both versions of the first
  // row that differs.
  EXPECT_EQ(ord.difference, "row 1 differs\n  expected ?x=\"a\"\n  actual   ?x=\"b\"");
}

// A graph of rings of blank nodes: ring sizes given, each node linked to
// the next by <p>.
Graph rings(std::vector<int> sizes, const std::string& prefix) {
  Graph g;
  // Number of the first node in the current ring; moving it on by n keeps the rings from sharing
  // nodes.
  int id = 0;
  for (int n : sizes) {
    for (int i = 0; i < n; ++i) {
      // The remainder closes the ring: rings({3, 3}, "a") links a0, a1, a2 and back to a0, then
      // a3, a4, a5 and back to a3.
      g.push_back(Triple{blank(prefix + std::to_string(id + i)), iri("http://ex/p"),
                         blank(prefix + std::to_string(id + (i + 1) % n))});
    }
    id += n;
  }
  return g;
}

TEST(W3cCompare, Graphs) {
  const Term p = iri("http://ex/p");
  struct Case {
    const char* what;
    Graph expected, actual;
    bool equal;
  };
  // In "direction matters", the node holding "x" has an incoming link on the expected side but an
  // outgoing one on the actual side, so no renaming helps. In the ring cases each node has one
  // link in and one out, and sizes can be listed in a different order without changing the graph.
  const Case cases[] = {
      {"renamed chain", {{blank("a"), p, blank("b")}, {blank("b"), p, literal("x")}},
       {{blank("n2"), p, literal("x")}, {blank("n1"), p, blank("n2")}}, true},
      {"repeated triples are one", {{iri("http://ex/s"), p, literal("x")}},
       {{iri("http://ex/s"), p, literal("x")}, {iri("http://ex/s"), p, literal("x")}}, true},
      {"direction matters", {{blank("a"), p, blank("b")}, {blank("b"), p, literal("x")}},
       {{blank("b"), p, blank("a")}, {blank("b"), p, literal("x")}}, false},
      // Every node looks alike locally; only the search tells these apart.
      {"one ring of six is not two of three", rings({6}, "e"), rings({3, 3}, "a"), false},
      {"rings in another order", rings({3, 4, 3}, "e"), rings({4, 3, 3}, "a"), true},
      {"empty graphs", {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Comparison cmp = compare_graphs(c.expected, c.actual);
    EXPECT_EQ(cmp.equal, c.equal) << cmp.difference;
  }
}

TEST(W3cCompare, KindsMustAgree) {
  // The braces fill kind, solutions, boolean and graph by position, so reordering the members of
  // QueryResult would break these lines or change their meaning.
  QueryResult t{ResultKind::Boolean, {}, true, {}};
  QueryResult f{ResultKind::Boolean, {}, false, {}};
  QueryResult g{ResultKind::Graph, {}, false, {}};
  EXPECT_TRUE(compare_results(t, t).equal);
  // The first argument is always the expected side; swapping them would turn the message round.
  EXPECT_EQ(compare_results(t, f).difference, "expected true, got false");
  EXPECT_EQ(compare_results(t, g).difference, "expected a boolean, got a graph");
}

// ---------------------------------------------------------------------------
// The suites themselves

// The same result with blank nodes renamed and, when order does not matter,
// rows shuffled: the comparison must still find them equal.
QueryResult scramble(QueryResult r, bool keep_order, std::mt19937& rng) {
  auto rename = [](Term& t) {
    // Adding the same text to each label keeps different labels different: b1 becomes
    // renamed_b1_x. Anything that merged two labels would make the scrambled result truly unequal.
    if (t.kind == TermKind::Blank) t.lexical = "renamed_" + t.lexical + "_x";
  };
  for (Row& row : r.solutions.rows) {
    for (auto& t : row) {
      if (t) rename(*t);
    }
  }
  // Predicates are left out because RDF does not allow a blank node there.
  for (Triple& t : r.graph) {
    rename(t.s);
    rename(t.o);
  }
  // A sorted result must keep its sequence, as the caller then compares it as one.
  if (!keep_order) {
    std::shuffle(r.solutions.rows.begin(), r.solutions.rows.end(), rng);
    std::shuffle(r.graph.begin(), r.graph.end(), rng);
  }
  return r;
}

// Includes the dot, as in ".ttl".
std::string extension(const std::string& path) { return fs::path(path).extension().string(); }

TEST(W3cSuite, EveryManifestParses) {
  if (!has_data("w3c-sparql")) GTEST_SKIP() << "no w3c-sparql data";
  const Location loc = sparql_location(WREN_DATA_DIR);
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(loc.dir)) {
    const std::string name = e.path().filename().string();
    // Picks up manifests by name wherever they lie, including those that no top-level manifest
    // reaches.
    if (e.is_regular_file() && name.find("manifest") != std::string::npos && extension(name) == ".ttl") {
      files.push_back(e.path().string());
    }
  }
  // Directory iteration has no fixed order; sorting makes logs comparable between runs.
  std::sort(files.begin(), files.end());
  std::size_t tests = 0;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    auto m = read_manifest(f, loc);
    ASSERT_TRUE(m.ok()) << m.error().message;
    tests += m.value().tests.size();
    // Six untyped drafts whose query file was never published; no top-level
    // manifest includes them.
    if (f.ends_with("/open-world/sameTerm-manifest.ttl")) {
      // Only the count is checked for this manifest; continuing skips the type and file checks,
      // which its entries could not meet.
      EXPECT_EQ(m.value().tests.size(), 6u);
      continue;
    }
    for (const TestCase& tc : m.value().tests) {
      EXPECT_NE(tc.type, TestType::Other) << tc.iri << " " << tc.type_iri;
      EXPECT_FALSE(tc.name.empty()) << tc.iri;
      // An empty path means the action's IRI did not map to a place under the suite's location, so
      // there is no file to look for.
      ASSERT_FALSE(tc.action.path.empty()) << tc.iri;
      EXPECT_TRUE(fs::exists(tc.action.path)) << tc.action.path;
    }
  }
  std::cout << "[ w3c ] " << files.size() << " manifest files, " << tests << " entries\n";
  // Pins the size of the data set, so a partial download or a search that misses files does not
  // pass unnoticed.
  EXPECT_EQ(files.size(), 52u);
}

struct SuiteCounts {
  // Keyed by printed name, and only names that occur get an entry, so an expected table must leave
  // out types with no tests instead of listing them as 0.
  std::map<std::string, int> by_type;
  std::map<std::string, int> by_approval;
};

SuiteCounts count(const std::vector<Manifest>& ms) {
  SuiteCounts c;
  // Indexed by the numeric value of Approval, so the names must follow the order of that enum; a
  // new enumerator needs a name here too.
  static constexpr const char* approval_names[] = {"none", "Approved", "Proposed", "NotApproved", "Other"};
  for (const Manifest& m : ms) {
    for (const TestCase& tc : m.tests) {
      ++c.by_type[std::string(test_type_name(tc.type))];
      ++c.by_approval[approval_names[static_cast<int>(tc.approval)]];
    }
  }
  return c;
}

TEST(W3cSuite, TopLevelManifestsHaveTheKnownCounts) {
  if (!has_data("w3c-sparql")) GTEST_SKIP() << "no w3c-sparql data";
  const Location loc = sparql_location(WREN_DATA_DIR);
  struct Case {
    const char* manifest;
    // Includes the top-level manifest itself along with those it reaches.
    std::size_t manifests;
    std::map<std::string, int> by_type;
    std::map<std::string, int> by_approval;
  };
  // In each row the two maps count the same tests in two ways, so their sums agree: 283 + 149 + 50
  // and 441 + 1 + 40 both give 482 for the first. Keep that in mind when new suite data changes a
  // number.
  const Case cases[] = {
      {"sparql10/manifest.ttl", 30,
       {{"QueryEvaluationTest", 283}, {"PositiveSyntaxTest", 149}, {"NegativeSyntaxTest", 50}},
       {{"Approved", 441}, {"Proposed", 1}, {"none", 40}}},
      {"sparql11/manifest-sparql11-query.ttl", 14,
       {{"QueryEvaluationTest", 225}, {"PositiveSyntaxTest11", 63}, {"NegativeSyntaxTest11", 40}},
       {{"Approved", 263}, {"Proposed", 23}, {"none", 42}}},
      {"sparql11/manifest-sparql11-results.ttl", 3,
       {{"QueryEvaluationTest", 7}, {"CSVResultFormatTest", 3}},
       {{"Approved", 10}}},
      {"sparql10/extended-manifest-evaluation.ttl", 2, {{"QueryEvaluationTest", 1}}, {{"none", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest);
    auto ms = read_manifest_tree(loc.dir + "/" + c.manifest, loc);
    ASSERT_TRUE(ms.ok()) << ms.error().message;
    EXPECT_EQ(ms.value().size(), c.manifests);
    const SuiteCounts got = count(ms.value());
    EXPECT_EQ(got.by_type, c.by_type);
    EXPECT_EQ(got.by_approval, c.by_approval);
    for (const auto& [type, n] : got.by_type) std::cout << "[ w3c ] " << c.manifest << " " << type << " " << n << "\n";
  }
}

TEST(W3cSuite, TestDetailsAreRead) {
  if (!has_data("w3c-sparql")) GTEST_SKIP() << "no w3c-sparql data";
  const Location loc = sparql_location(WREN_DATA_DIR);
  auto ms = read_manifest_tree(loc.dir + "/sparql10/manifest.ttl", loc);
  ASSERT_TRUE(ms.ok()) << ms.error().message;
  auto ms11 = read_manifest_tree(loc.dir + "/sparql11/manifest-sparql11-query.ttl", loc);
  ASSERT_TRUE(ms11.ok()) << ms11.error().message;
  // Points into the vectors held by ms and ms11, so those must stay alive and unchanged while the
  // map is used.
  std::map<std::string, const TestCase*> by_iri;
  int with_requirements = 0, lax = 0, graph_data = 0;
  for (const auto* all : {&ms.value(), &ms11.value()}) {
    for (const Manifest& m : *all) {
      for (const TestCase& tc : m.tests) {
        by_iri[tc.iri] = &tc;
        // Counts tests that have a requirement, not the requirements themselves; graph_data below
        // works the same way.
        with_requirements += tc.requirements.empty() ? 0 : 1;
        lax += tc.lax_cardinality ? 1 : 0;
        graph_data += tc.graph_data.empty() ? 0 : 1;
      }
    }
  }
  EXPECT_EQ(with_requirements, 8);
  EXPECT_EQ(lax, 2);
  EXPECT_EQ(graph_data, 35);

  // A lookup with [] on an unknown IRI inserts a null pointer, which the assertion after it
  // catches before any use.
  const TestCase* agg01 =
      by_iri["http://www.w3.org/2009/sparql/docs/tests/data-sparql11/aggregates/manifest#agg01"];
  ASSERT_NE(agg01, nullptr);
  EXPECT_EQ(agg01->type, TestType::QueryEvaluation);
  EXPECT_EQ(agg01->approval, Approval::Approved);
  // The test's id and its files live under different IRIs: the id keeps the one given in the
  // manifest, while the query is resolved against the published location, and from that comes its
  // local path.
  EXPECT_EQ(agg01->action.iri, "https://w3c.github.io/rdf-tests/sparql/sparql11/aggregates/agg01.rq");
  EXPECT_EQ(agg01->action.path, loc.dir + "/sparql11/aggregates/agg01.rq");
  ASSERT_EQ(agg01->data.size(), 1u);
  EXPECT_EQ(agg01->data[0].path, loc.dir + "/sparql11/aggregates/agg01.ttl");
  EXPECT_EQ(agg01->result.path, loc.dir + "/sparql11/aggregates/agg01.srx");

  const TestCase* sq01 =
      by_iri["http://www.w3.org/2009/sparql/docs/tests/data-sparql11/subquery/manifest#subquery01"];
  ASSERT_NE(sq01, nullptr);
  // Only a named graph is given, so the default graph of this test must stay empty and the file
  // must not be merged into it.
  EXPECT_TRUE(sq01->data.empty());
  ASSERT_EQ(sq01->graph_data.size(), 1u);
  EXPECT_EQ(sq01->graph_data[0].iri, "https://w3c.github.io/rdf-tests/sparql/sparql11/subquery/sq01.rdf");
}

// Every file a query evaluation test names can be read, and each expected
// result equals itself scrambled.
TEST(W3cSuite, EveryEvaluationFileReads) {
  if (!has_data("w3c-sparql")) GTEST_SKIP() << "no w3c-sparql data";
  const Location loc = sparql_location(WREN_DATA_DIR);
  // A fixed seed repeats the same shuffles on each run with the same standard library.
  std::mt19937 rng(20261214);
  std::map<std::string, int> formats;
  int results = 0, data_files = 0;
  for (const char* top : {"sparql10/manifest.ttl", "sparql10/extended-manifest-evaluation.ttl",
                          "sparql11/manifest-sparql11-query.ttl", "sparql11/manifest-sparql11-results.ttl"}) {
    auto ms = read_manifest_tree(loc.dir + "/" + top, loc);
    ASSERT_TRUE(ms.ok()) << ms.error().message;
    for (const Manifest& m : ms.value()) {
      for (const TestCase& tc : m.tests) {
        // Syntax tests have no dataset or expected result to read.
        if (tc.type != TestType::QueryEvaluation && tc.type != TestType::CsvResultFormat) continue;
        SCOPED_TRACE(tc.iri);
        auto ds = read_dataset(tc);
        ASSERT_TRUE(ds.ok()) << ds.error().message;
        // A file named by several tests is counted for each of them, so this is a tally of reads,
        // not of distinct files.
        data_files += static_cast<int>(tc.data.size() + tc.graph_data.size());
        ASSERT_FALSE(tc.result.path.empty());
        auto r = read_result_file(tc.result.path, tc.result.iri);
        ASSERT_TRUE(r.ok()) << r.error().message;
        ++results;
        const QueryResult& want = r.value();
        // Indexed by ResultKind, so the order must follow that enum.
        const char* kinds[] = {"solutions", "boolean", "graph"};
        ++formats[extension(tc.result.path) + " " + kinds[static_cast<int>(want.kind)]];
        // Sorted results keep their order; the rest may come in any.
        const bool ordered = want.kind == ResultKind::Solutions &&
                             tc.result.path.find("/sort/") != std::string::npos;
        // The same flag goes to both calls. Shuffling rows and then comparing them as a sequence
        // would fail on correct data.
        const Comparison self = compare_results(want, scramble(want, ordered, rng), {.ordered = ordered});
        EXPECT_TRUE(self.equal) << self.difference;
      }
    }
  }
  for (const auto& [f, n] : formats) std::cout << "[ w3c ] expected results " << f << ": " << n << "\n";
  std::cout << "[ w3c ] " << results << " expected results, " << data_files << " data files read\n";
  // Matches the table of counts above: 283 + 225 + 7 + 1 evaluation tests and 3 CSV tests make
  // 519.
  EXPECT_EQ(results, 519);
}

// The CSV and TSV files of one query hold the same results, so what CSV
// keeps of the TSV must be the CSV. The third pair differs: the TSV writes
// the double "1.0E6" of the data as 1.0e6.
TEST(W3cSuite, CsvAndTsvOfOneQueryAgree) {
  if (!has_data("w3c-sparql")) GTEST_SKIP() << "no w3c-sparql data";
  const std::string dir = sparql_location(WREN_DATA_DIR).dir + "/sparql11/csv-tsv-res/";
  for (const char* name : {"csvtsv01", "csvtsv02", "csvtsv03"}) {
    SCOPED_TRACE(name);
    auto csv = read_result_file(dir + name + ".csv", "");
    auto tsv = read_result_file(dir + name + ".tsv", "");
    ASSERT_TRUE(csv.ok()) << csv.error().message;
    ASSERT_TRUE(tsv.ok()) << tsv.error().message;
    // The CSV side is the expected one, so "missing" below lists what the CSV holds and
    // "unexpected" what the TSV gives.
    const Comparison cmp = compare_solutions(csv.value().solutions, csv_projection(tsv.value().solutions));
    if (std::string_view(name) != "csvtsv03") {
      EXPECT_TRUE(cmp.equal) << cmp.difference;
      continue;
    }
    // 1.0E6 and 1.0e6 are the same double, but comparison goes by text, and the projection has
    // dropped the datatype. Fixing the whole message also shows that no other row of this pair
    // differs.
    EXPECT_EQ(cmp.difference,
              "results differ\nmissing (1):\n  ?s=\"http://example.org/s6\" ?p=\"http://example.org/p6\" "
              "?o=\"1.0E6\"\nunexpected (1):\n  ?s=\"http://example.org/s6\" "
              "?p=\"http://example.org/p6\" ?o=\"1.0e6\"");
  }
}

// Expected results name graphs by relative IRIs; read with the file's IRI
// as base they match the names read_dataset gives.
TEST(W3cSuite, GraphNamesInResultsMatchDataIris) {
  if (!has_data("w3c-sparql")) GTEST_SKIP() << "no w3c-sparql data";
  const Location loc = sparql_location(WREN_DATA_DIR);
  auto m = read_manifest(loc.dir + "/sparql10/graph/manifest.ttl", loc);
  ASSERT_TRUE(m.ok()) << m.error().message;
  auto tc = std::find_if(m.value().tests.begin(), m.value().tests.end(), [](const TestCase& t) {
    return t.iri == "http://www.w3.org/2001/sw/DataAccess/tests/data-r2/graph/manifest#dawg-graph-03";
  });
  ASSERT_NE(tc, m.value().tests.end());
  auto ds = read_dataset(*tc);
  ASSERT_TRUE(ds.ok()) << ds.error().message;
  ASSERT_EQ(ds.value().named_graphs.size(), 1u);
  // The graph's name is the IRI of the data file, not its local path.
  EXPECT_EQ(ds.value().named_graphs[0].name, "https://w3c.github.io/rdf-tests/sparql/sparql10/graph/data-g1.ttl");
  auto r = read_result_file(tc->result.path, tc->result.iri);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const ResultSet& rs = r.value().solutions;
  // An index is needed because rows are addressed by column position. If "g" is absent, the result
  // equals the number of variables, which the next assertion rejects before any row is read.
  const auto g = std::find(rs.variables.begin(), rs.variables.end(), "g") - rs.variables.begin();
  ASSERT_LT(static_cast<std::size_t>(g), rs.variables.size());
  ASSERT_FALSE(rs.rows.empty());
  EXPECT_EQ(rs.rows[0][static_cast<std::size_t>(g)], iri(ds.value().named_graphs[0].name));
}

TEST(W3cSuite, SortResultsInRdfXmlKeepTheirOrder) {
  if (!has_data("w3c-sparql")) GTEST_SKIP() << "no w3c-sparql data";
  const Location loc = sparql_location(WREN_DATA_DIR);
  const std::string path = loc.dir + "/sparql10/sort/result-sort-1.rdf";
  // The base is derived from the path because no manifest entry is at hand to supply the IRI.
  auto r = read_result_file(path, iri_for_path(loc, path));
  ASSERT_TRUE(r.ok()) << r.error().message;
  const ResultSet want = rs_of({"name"}, {{literal("Alice")}, {literal("Bob")}, {literal("Eve")}, {literal("Fred")}});
  // Rows pass through a graph on their way from RDF/XML to solutions; the ordered option checks
  // that the sequence survives that.
  const Comparison cmp = compare_solutions(want, r.value().solutions, {.ordered = true});
  EXPECT_TRUE(cmp.equal) << cmp.difference;
}

// The Turtle suite exercises serd through the harness and the graph
// comparison on real blank-node-heavy graphs.
TEST(W3cSuite, TurtleSuite) {
  if (!has_data("w3c-rdf")) GTEST_SKIP() << "no w3c-rdf data";
  struct Case {
    Location loc;
    int tests;
  };
  const Case cases[] = {{turtle_location(WREN_DATA_DIR), 313}, {ntriples_location(WREN_DATA_DIR), 70}};
  for (const Case& c : cases) {
    auto m = read_manifest(c.loc.dir + "/manifest.ttl", c.loc);
    ASSERT_TRUE(m.ok()) << m.error().message;
    EXPECT_EQ(static_cast<int>(m.value().tests.size()), c.tests);
    for (const TestCase& tc : m.value().tests) {
      SCOPED_TRACE(tc.iri);
      // Read before the type is looked at, because each case below is a judgement of this one
      // outcome: for a negative test, failure is the pass.
      auto input = read_rdf_file(tc.action.path, tc.action.iri);
      switch (tc.type) {
        case TestType::TurtleEval: {
          ASSERT_TRUE(input.ok()) << input.error().message;
          auto want = read_rdf_file(tc.result.path, tc.result.iri);
          ASSERT_TRUE(want.ok()) << want.error().message;
          // Input and expected file label their blank nodes independently, so plain equality of
          // the triple lists would not do.
          const Comparison cmp = compare_graphs(want.value(), input.value());
          EXPECT_TRUE(cmp.equal) << cmp.difference;
          break;
        }
        case TestType::TurtlePositiveSyntax:
        case TestType::NTriplesPositiveSyntax:
          EXPECT_TRUE(input.ok()) << input.error().message;
          break;
        case TestType::TurtleNegativeSyntax:
        case TestType::NTriplesNegativeSyntax:
          // Any error counts as a pass; the suite says that a document is bad, not how the reader
          // should describe it.
          EXPECT_FALSE(input.ok());
          break;
        default:
          // An entry of another type is reported and the loop goes on, so a type missing from this
          // switch cannot be skipped in silence.
          ADD_FAILURE() << "unexpected type " << tc.type_iri;
      }
    }
  }
}

}  // namespace
}  // namespace wren::w3c
