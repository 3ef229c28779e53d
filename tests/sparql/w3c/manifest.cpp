/*
 * Loads W3C test manifests written in RDF, and the data files their tests name.
 * read_manifest_tree() follows includes from a root manifest through read_tree(), which has
 * read_manifest() parse each file into a Graph, index it by subject and turn the listed entries
 * into TestCases. Tests carry FileRefs only; read_dataset() later parses the RDF files of one
 * test. The index hands out pointers into the graph, so the graph must stay alive and unchanged
 * while the index is in use. A failure ends the whole call with its error.
 */
#include "w3c_harness.h"

#include "harness_internal.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace wren::w3c {
namespace {

// cat() joins one of these with a local name to give the full IRI, the form Term::lexical is
// compared in.
constexpr std::string_view mf = "http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#";
constexpr std::string_view qt = "http://www.w3.org/2001/sw/DataAccess/tests/test-query#";
constexpr std::string_view dawgt = "http://www.w3.org/2001/sw/DataAccess/tests/test-dawg#";
constexpr std::string_view rdft = "http://www.w3.org/ns/rdftest#";
constexpr std::string_view rdfs = "http://www.w3.org/2000/01/rdf-schema#";
constexpr std::string_view sd = "http://www.w3.org/ns/sparql-service-description#";

// Lists longer than this are taken to be cyclic.
constexpr std::size_t max_list_length = 100000;

std::string cat(std::string_view ns, std::string_view local) {
  std::string s(ns);
  s += local;
  return s;
}

// The prefix keeps a blank node labelled x ("_:x") apart from an IRI x ("<x"). A literal would
// share the IRI form, so the index leaves literal subjects out.
std::string node_key(const Term& t) {
  return (t.kind == TermKind::Blank ? "_:" : "<") + t.lexical;
}

// Subject -> indexes of its triples, in document order.
class GraphIndex {
 public:
  // Stores a reference to g and positions in it, so g must outlive the index.
  explicit GraphIndex(const Graph& g) : g_(g) {
    for (std::size_t i = 0; i < g.size(); ++i) {
      if (g[i].s.kind != TermKind::Literal) by_subject_[node_key(g[i].s)].push_back(i);
    }
  }

  std::vector<const Term*> objects(const Term& s, std::string_view p) const {
    std::vector<const Term*> out;
    auto it = by_subject_.find(node_key(s));
    if (it == by_subject_.end()) return out;
    for (std::size_t i : it->second) {
      if (g_[i].p.lexical == p) out.push_back(&g_[i].o);
    }
    return out;
  }

  const Term* object(const Term& s, std::string_view p) const {
    auto all = objects(s, p);
    return all.empty() ? nullptr : all.front();
  }

  // Gives the object's text whatever its kind; a missing property and an empty literal both come
  // back as an empty string.
  std::string text(const Term& s, std::string_view p) const {
    const Term* o = object(s, p);
    return o != nullptr ? o->lexical : std::string();
  }

  // Walks rdf:first and rdf:rest from head until rdf:nil. With _:a first x, rest _:b and _:b first
  // y, rest nil, the result is x, y; a head that is already nil gives an empty list.
  util::Result<std::vector<Term>> list(const Term& head) const {
    std::vector<Term> items;
    const std::string nil = cat(rdf_ns, "nil");
    const Term* node = &head;
    while (!(node->kind == TermKind::Iri && node->lexical == nil)) {
      const Term* first = object(*node, cat(rdf_ns, "first"));
      const Term* rest = object(*node, cat(rdf_ns, "rest"));
      // A node lacking either link is malformed. The length test is what ends a walk whose rest
      // leads back to an earlier node.
      if (first == nullptr || rest == nullptr || items.size() > max_list_length) {
        return util::make_error(util::ErrorCode::Invalid, "malformed RDF list at " + to_ntriples(*node));
      }
      items.push_back(*first);
      node = rest;
    }
    return items;
  }

 private:
  const Graph& g_;
  std::unordered_map<std::string, std::vector<std::size_t>> by_subject_;
};

struct TypeRow {
  std::string_view ns;
  std::string_view local;
  TestType type;
};

// Read both ways: read_test() finds the type for an IRI, test_type_name() the name for a type. A
// TestType with no row here is not recognised in a manifest and is named Other.
constexpr TypeRow type_rows[] = {
    {mf, "PositiveSyntaxTest", TestType::PositiveSyntax},
    {mf, "NegativeSyntaxTest", TestType::NegativeSyntax},
    {mf, "PositiveSyntaxTest11", TestType::PositiveSyntax11},
    {mf, "NegativeSyntaxTest11", TestType::NegativeSyntax11},
    {mf, "QueryEvaluationTest", TestType::QueryEvaluation},
    {mf, "CSVResultFormatTest", TestType::CsvResultFormat},
    {rdft, "TestTurtleEval", TestType::TurtleEval},
    {rdft, "TestTurtlePositiveSyntax", TestType::TurtlePositiveSyntax},
    {rdft, "TestTurtleNegativeSyntax", TestType::TurtleNegativeSyntax},
    {rdft, "TestNTriplesPositiveSyntax", TestType::NTriplesPositiveSyntax},
    {rdft, "TestNTriplesNegativeSyntax", TestType::NTriplesNegativeSyntax},
};

// An empty path marks an IRI that is not a local file; for data files read_prefixed() rejects it
// once the data is needed.
FileRef file_ref(const Location& loc, const Term& t) {
  return FileRef{t.lexical, path_for_iri(loc, t.lexical)};
}

// The part after the last # decides and the namespace is ignored, so dawgt:Approved and
// rdft:Approved both give Approved. An unknown word gives Other.
Approval approval_of(std::string_view iri_text) {
  const std::size_t hash = iri_text.rfind('#');
  const std::string_view local = hash == std::string_view::npos ? iri_text : iri_text.substr(hash + 1);
  if (local == "Approved") return Approval::Approved;
  if (local == "Proposed") return Approval::Proposed;
  if (local == "NotApproved") return Approval::NotApproved;
  return Approval::Other;
}

// Builds a test from the triples about its node, tolerating missing properties. The one error is
// qt:graphData that is not an IRI, and it makes read_manifest() fail for the whole file.
util::Result<TestCase> read_test(const GraphIndex& idx, const Term& node, const Location& loc,
                           const std::string& manifest_path) {
  TestCase tc;
  tc.iri = node.kind == TermKind::Iri ? node.lexical : "_:" + node.lexical;
  tc.manifest_path = manifest_path;
  tc.name = idx.text(node, cat(mf, "name"));
  tc.comment = idx.text(node, cat(rdfs, "comment"));
  // A test may carry several types; the first known one decides.
  for (const Term* t : idx.objects(node, cat(rdf_ns, "type"))) {
    // Keeps the first type seen as a fallback, so a test of unknown type still reports its IRI; a
    // known type further on replaces it.
    if (tc.type_iri.empty()) tc.type_iri = t->lexical;
    auto known = std::find_if(std::begin(type_rows), std::end(type_rows),
                              [&](const TypeRow& row) { return t->lexical == cat(row.ns, row.local); });
    if (known != std::end(type_rows)) {
      tc.type = known->type;
      tc.type_iri = t->lexical;
      break;
    }
  }
  const Term* approval = idx.object(node, cat(dawgt, "approval"));
  if (approval == nullptr) approval = idx.object(node, cat(rdft, "approval"));
  if (approval != nullptr) tc.approval = approval_of(approval->lexical);

  const Term* action = idx.object(node, cat(mf, "action"));
  // The action is either the input file itself or a blank node that gathers query, data and graph
  // files.
  if (action != nullptr && action->kind == TermKind::Iri) {
    tc.action = file_ref(loc, *action);
  } else if (action != nullptr && action->kind == TermKind::Blank) {
    if (const Term* q = idx.object(*action, cat(qt, "query")); q != nullptr) tc.action = file_ref(loc, *q);
    for (const Term* d : idx.objects(*action, cat(qt, "data"))) tc.data.push_back(file_ref(loc, *d));
    for (const Term* d : idx.objects(*action, cat(qt, "graphData"))) {
      if (d->kind != TermKind::Iri) {
        return util::make_error(util::ErrorCode::Unsupported,
                          tc.iri + ": qt:graphData that is not a file IRI");
      }
      tc.graph_data.push_back(file_ref(loc, *d));
    }
    tc.service_data = !idx.objects(*action, cat(qt, "serviceData")).empty();
    tc.entailment_regime = idx.text(*action, cat(sd, "entailmentRegime"));
  }
  // A regime on the action wins over one on the test node.
  if (tc.entailment_regime.empty()) tc.entailment_regime = idx.text(node, cat(sd, "entailmentRegime"));
  if (const Term* r = idx.object(node, cat(mf, "result")); r != nullptr && r->kind == TermKind::Iri) {
    tc.result = file_ref(loc, *r);
  }
  for (const Term* r : idx.objects(node, cat(mf, "requires"))) tc.requirements.push_back(r->lexical);
  tc.lax_cardinality = idx.text(node, cat(mf, "resultCardinality")) == cat(mf, "LaxCardinality");
  tc.query_form = idx.text(node, cat(qt, "queryForm"));
  return tc;
}

// Works depth first: a manifest is put in out before the ones it includes, which follow in list
// order.
util::Status read_tree(const std::string& path, const Location& loc, std::unordered_set<std::string>& seen,
                 std::vector<Manifest>& out) {
  // A path already visited counts as success, which ends include cycles and keeps a manifest
  // reached by two routes from being listed twice.
  if (!seen.insert(path).second) return util::ok_status();
  auto m = read_manifest(path, loc);
  if (!m) return m.take_error();
  // Copied first because the manifest is moved into out on the next line, and deeper calls grow
  // out, which may relocate its elements during the loop.
  std::vector<std::string> includes = m.value().includes;
  out.push_back(std::move(m).value());
  for (const std::string& inc : includes) {
    if (util::Status st = read_tree(inc, loc, seen, out); !st) return st;
  }
  return util::ok_status();
}

}  // namespace

std::string_view test_type_name(TestType t) {
  for (const TypeRow& row : type_rows) {
    if (row.type == t) return row.local;
  }
  return "Other";
}

util::Result<Manifest> read_manifest(const std::string& path, const Location& loc) {
  Manifest m;
  m.path = path;
  m.iri = iri_for_path(loc, path);
  auto graph = read_rdf_file(path, m.iri);
  if (!graph) return graph.take_error();
  const GraphIndex idx(graph.value());

  // The manifest node is normally <>, the file itself.
  const Term self = iri(m.iri);
  Term manifest_node = self;
  bool found = false;
  for (const Triple& t : graph.value()) {
    if (t.p.lexical == cat(rdf_ns, "type") && t.o.lexical == cat(mf, "Manifest")) {
      // The first mf:Manifest subject is taken, but the file's own IRI replaces it wherever it
      // appears. For subjects _:a, self, _:b the choice goes from _:a to self and stays there.
      if (!found || t.s == self) manifest_node = t.s;
      found = true;
    }
  }
  if (!found) return util::make_error(util::ErrorCode::Invalid, path + ": no mf:Manifest in the file");
  m.label = idx.text(manifest_node, cat(rdfs, "label"));

  // The property may be repeated; each object heads its own list, and the lists are joined in
  // document order.
  for (const Term* head : idx.objects(manifest_node, cat(mf, "include"))) {
    auto items = idx.list(*head);
    if (!items) return in_source(items.take_error(), path);
    for (const Term& inc : items.value()) {
      std::string local = path_for_iri(loc, inc.lexical);
      if (local.empty()) {
        return util::make_error(util::ErrorCode::NotFound, path + ": included manifest " + inc.lexical +
                                                   " is not a local file");
      }
      m.includes.push_back(std::move(local));
    }
  }
  for (const Term* head : idx.objects(manifest_node, cat(mf, "entries"))) {
    auto items = idx.list(*head);
    if (!items) return in_source(items.take_error(), path);
    for (const Term& entry : items.value()) {
      auto tc = read_test(idx, entry, loc, path);
      if (!tc) return in_source(tc.take_error(), path);
      m.tests.push_back(std::move(tc).value());
    }
  }
  return m;
}

namespace {

// Blank labels are local to a file, and the prefix keeps them distinct after merging: b0 in the
// first two data files becomes d0.b0 and d1.b0. Predicates are skipped since RDF allows no blank
// node there.
util::Result<Graph> read_prefixed(const FileRef& f, const std::string& prefix) {
  if (f.path.empty()) return util::make_error(util::ErrorCode::NotFound, f.iri + " is not a local file");
  auto g = read_rdf_file(f.path, f.iri);
  if (!g) return g;
  for (Triple& t : g.value()) {
    for (Term* term : {&t.s, &t.o}) {
      if (term->kind == TermKind::Blank) term->lexical = prefix + term->lexical;
    }
  }
  return g;
}

}  // namespace

// Merges the qt:data files into the default graph and keeps each qt:graphData file as a graph
// named by its IRI. A test with neither gives an empty dataset.
util::Result<Dataset> read_dataset(const TestCase& tc) {
  Dataset ds;
  for (std::size_t i = 0; i < tc.data.size(); ++i) {
    auto g = read_prefixed(tc.data[i], "d" + std::to_string(i) + ".");
    if (!g) return g.take_error();
    ds.default_graph.insert(ds.default_graph.end(), g.value().begin(), g.value().end());
  }
  for (std::size_t i = 0; i < tc.graph_data.size(); ++i) {
    auto g = read_prefixed(tc.graph_data[i], "g" + std::to_string(i) + ".");
    if (!g) return g.take_error();
    ds.named_graphs.push_back(NamedGraph{tc.graph_data[i].iri, std::move(g).value()});
  }
  return ds;
}

util::Result<std::string> read_text_file(const std::string& path) { return read_file(path); }

// Manifests come back in visiting order, the root first. An error in one discards those already
// read.
util::Result<std::vector<Manifest>> read_manifest_tree(const std::string& path, const Location& loc) {
  std::vector<Manifest> out;
  std::unordered_set<std::string> seen;
  if (util::Status st = read_tree(path, loc, seen, out); !st) return st.take_error();
  return out;
}

}  // namespace wren::w3c
