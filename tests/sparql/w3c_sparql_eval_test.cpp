// Runs the W3C SPARQL 1.0 and 1.1 query evaluation tests that need only a
// default graph: load the data, run the query, compare with the expected
// result up to blank node renaming. Each known failure is listed with its
// reason; every other test must pass.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "answer_lines.h"
#include "sparql/algebra_build.h"
#include "sparql/sparql_optimize.h"
#include "sparql/sparql_eval.h"
#include "rdf/store.h"
#include "stop_probe.h"
#include "w3c_harness.h"

namespace wren::sparql {
namespace {

// One entry of the table below, matched by the end of a test's IRI, so an entry need not repeat
// the common prefix. The reason tells the reader why the test fails; run_suite only checks whether
// there is one.
struct KnownFailure {
  const char* id_suffix;
  const char* reason;
};

// Tests this engine knowingly does not pass, with why.
constexpr KnownFailure known_failures[] = {
    {"", ""},
};

// Returns the reason of the first entry whose suffix ends the id, or null when none does. Entries
// with an empty suffix are passed over, because ends_with on an empty string holds for every id
// and would excuse every failure.
const char* known_failure(const std::string& id) {
  for (const KnownFailure& k : known_failures) {
    if (k.id_suffix[0] != '\0' && id.ends_with(k.id_suffix)) return k.reason;
  }
  return nullptr;
}

// Turns a term of the test harness into the form the bulk loader takes. The language tag is looked
// at before the datatype, so a literal carrying both is loaded as a language literal; with neither
// it becomes a simple literal.
TermText to_term_text(const w3c::Term& t) {
  switch (t.kind) {
    case w3c::TermKind::Iri: return TermText::iri(t.lexical);
    case w3c::TermKind::Blank: return TermText::blank(t.lexical);
    case w3c::TermKind::Literal:
      if (!t.lang.empty()) return TermText::lang_literal(t.lexical, t.lang);
      if (t.datatype.empty()) return TermText::literal(t.lexical);
      return TermText::typed_literal(t.lexical, t.datatype);
  }
  // Reached only if the kind is none of the enumerators; it gives every path a return value.
  return TermText::iri(t.lexical);
}

// The way back from to_term_text: looks the id up in the dictionary and copies its text into
// strings the harness term owns. Callers must sort out no_term first, as run_test does for unbound
// variables.
w3c::Term to_w3c(const TermDictionary& d, TermId id) {
  TermText t = d.text(id);
  switch (t.kind) {
    case TermKind::Iri: return w3c::iri(std::string(t.lexical));
    case TermKind::Blank: return w3c::blank(std::string(t.lexical));
    case TermKind::SimpleLiteral: return w3c::literal(std::string(t.lexical));
    case TermKind::LangLiteral: return w3c::literal(std::string(t.lexical), "", std::string(t.language));
    case TermKind::TypedLiteral:
      return w3c::literal(std::string(t.lexical), std::string(t.datatype));
  }
  return w3c::iri("");
}

// Builds a fresh store holding just this graph, so no test sees another's data. An empty graph
// still goes through load and commit with an empty batch.
util::Result<Store> load_store(const w3c::Graph& g) {
  util::Result<Store> store = Store::create();
  if (!store.ok()) return store;
  {
    // The inner block ends the loader's life before the store it was opened on is returned to the
    // caller.
    util::Result<BulkLoader> loader = BulkLoader::open(store.value());
    if (!loader.ok()) return loader.take_error();
    std::vector<TripleText> batch;
    for (const w3c::Triple& t : g) batch.push_back({to_term_text(t.s), to_term_text(t.p), to_term_text(t.o)});
    if (util::Status s = loader.value().load(batch); !s.ok()) return s.take_error();
    if (util::Status s = loader.value().commit(); !s.ok()) return s.take_error();
  }
  return store;
}

// Whether the solutions come out in an order the query fixes.
bool ordered(const Op& op) {
  // Looks down only through operators that keep the order of their input. Slice over Project over
  // OrderBy gives true, while an OrderBy below a join, as in a subquery, gives false, since the
  // join need not keep it.
  switch (op.kind) {
    case OpKind::OrderBy: return true;
    case OpKind::Project:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::Slice: return ordered(*op.children.front());
    default: return false;
  }
}

// Numeric literals spelled by value (the suites' expected results mix
// lexical forms: "3.0" and "3" for the same decimal, "2100" for a double).
void canonical_numbers(w3c::Term& t) {
  if (t.kind != w3c::TermKind::Literal) return;
  static const std::string xsd = "http://www.w3.org/2001/XMLSchema#";
  // The datatype itself is left as it is, so an integer 3 and a decimal 3.0 both get the text "3"
  // but still differ as terms.
  if (!t.datatype.starts_with(xsd)) return;
  std::string local = t.datatype.substr(xsd.size());
  if (local != "integer" && local != "decimal" && local != "double" && local != "float") return;
  char* end = nullptr;
  double d = std::strtod(t.lexical.c_str(), &end);
  // Text that is empty or not a number to its last character stays untouched, so ill-formed
  // literals are still compared by their exact spelling.
  if (end == t.lexical.c_str() || *end != '\0') return;
  char buf[64];
  // Fifteen significant digits hide the rounding noise of doubles: 0.30000000000000004 becomes
  // "0.3", and "2.1E3" becomes "2100". Values that differ only beyond those digits therefore count
  // as equal.
  std::snprintf(buf, sizeof buf, "%.15g", d);
  t.lexical = buf;
}

void canonical_numbers(w3c::QueryResult& r) {
  for (w3c::Row& row : r.solutions.rows) {
    for (auto& cell : row) {
      if (cell) canonical_numbers(*cell);
    }
  }
  // Only objects are visited, because RDF allows literals in no other position of a triple.
  for (w3c::Triple& t : r.graph) canonical_numbers(t.o);
}

// Runs one test; empty when it passes, else what went wrong. `by_value` is
// set when it passes only with numbers compared by value.
std::string run_test(const w3c::TestCase& tc, bool& by_value) {
  // Cleared first, so that every early return below leaves it false; it is set at a single place,
  // after the second comparison succeeds.
  by_value = false;
  util::Result<w3c::Dataset> ds = w3c::read_dataset(tc);
  if (!ds.ok()) return "dataset: " + ds.error().message;
  util::Result<std::string> text = w3c::read_text_file(tc.action.path);
  if (!text.ok()) return text.error().message;
  ParseOptions options;
  // Relative IRIs in the query resolve against the query's own IRI.
  options.base = tc.action.iri;
  util::Result<Query> q = prepare_query(text.value(), options);
  if (!q.ok()) return "parse: " + q.error().message;
  util::Result<Store> store = load_store(ds.value().default_graph);
  if (!store.ok()) return "load: " + store.error().message;
  util::Result<QueryRun> run = execute(q.value(), store.value());
  if (!run.ok()) return "execute: " + run.error().message;
  QueryRun& r = run.value();
  w3c::QueryResult actual;
  if (r.form() == QueryForm::Ask) {
    actual.kind = w3c::ResultKind::Boolean;
    actual.boolean = r.boolean();
  } else if (r.form() == QueryForm::Select) {
    actual.kind = w3c::ResultKind::Solutions;
    actual.solutions.variables = r.variables();
    // An error can also turn up in the middle of the rows, so each step is checked for failure
    // before its value is read as "there is another row".
    for (;;) {
      util::Result<bool> more = r.next();
      if (!more.ok()) return "next: " + more.error().message;
      if (!more.value()) break;
      w3c::Row row;
      for (TermId id : r.solution()) {
        // An unbound variable becomes an empty cell rather than being dropped, which keeps each
        // cell in line with its entry in the variables list.
        row.push_back(id == no_term ? std::nullopt : std::optional<w3c::Term>(to_w3c(r.terms(), id)));
      }
      actual.solutions.rows.push_back(std::move(row));
    }
  } else {
    actual.kind = w3c::ResultKind::Graph;
    for (;;) {
      util::Result<bool> more = r.next();
      if (!more.ok()) return "next: " + more.error().message;
      if (!more.value()) break;
      const Triple& t = r.triple();
      actual.graph.push_back({to_w3c(r.terms(), t.s), to_w3c(r.terms(), t.p), to_w3c(r.terms(), t.o)});
    }
  }
  util::Result<w3c::QueryResult> expected = w3c::read_result_file(tc.result.path, tc.result.iri);
  if (!expected.ok()) return "expected: " + expected.error().message;
  w3c::CompareOptions opts;
  // Read from the prepared algebra, not from the expected file: row order counts only when the
  // query itself fixes it.
  opts.ordered = ordered(*q.value().pattern);
  opts.lax_cardinality = tc.lax_cardinality;
  w3c::Comparison cmp;
  // CSV results carry no datatypes or language tags, so the actual solutions are reduced to the
  // same form before they are compared.
  if (tc.type == w3c::TestType::CsvResultFormat) {
    cmp = w3c::compare_solutions(expected.value().solutions, w3c::csv_projection(actual.solutions), opts);
  } else {
    cmp = w3c::compare_results(expected.value(), actual, opts);
  }
  // The exact comparison comes first, so a test counts as passed by value only if its spelling
  // really differed.
  if (cmp.equal) return {};
  w3c::QueryResult e = expected.value();
  canonical_numbers(e);
  canonical_numbers(actual);
  // The projection is made again from the rewritten solutions. Numbers have to be rewritten before
  // it, as canonical_numbers needs the datatypes to recognise them.
  w3c::Comparison by_val = tc.type == w3c::TestType::CsvResultFormat
                               ? w3c::compare_solutions(e.solutions, w3c::csv_projection(actual.solutions), opts)
                               : w3c::compare_results(e, actual, opts);
  if (by_val.equal) {
    by_value = true;
    return {};
  }
  // Reports the difference found by the first comparison, which shows the terms as they were
  // spelled before canonical_numbers changed them.
  return "differs: " + cmp.difference;
}

// Why a test is outside what this engine offers, or empty.
std::string out_of_scope(const w3c::TestCase& tc) {
  if (!tc.graph_data.empty()) return "named graphs";
  if (tc.service_data) return "SERVICE";
  if (!tc.entailment_regime.empty()) return "entailment";
  if (!tc.requirements.empty()) return "optional behaviour (mf:requires)";
  util::Result<std::string> text = w3c::read_text_file(tc.action.path);
  // A query that cannot be read or parsed is not put out of scope here; it goes on to run_test,
  // which reports it as a failure.
  if (text.ok()) {
    util::Result<Query> q = parse_query(text.value(), ParseOptions{{}, tc.action.iri});
    if (q.ok() && (!q.value().from.empty() || !q.value().from_named.empty())) return "dataset from FROM";
  }
  return {};
}

// Counts for one folder, or for the whole manifest. Tests out of scope are not part of run, and
// by_value is a part of passed. With 10 run, 8 passed and 1 known, one unlisted failure remains,
// which has already failed the test.
struct Tally {
  int run = 0, passed = 0, by_value = 0, out_of_scope = 0, known = 0;
};

void run_suite(const std::string& manifest) {
  const w3c::Location loc = w3c::sparql_location(WREN_DATA_DIR);
  util::Result<std::vector<w3c::Manifest>> manifests = w3c::read_manifest_tree(manifest, loc);
  ASSERT_TRUE(manifests.ok()) << manifests.error().message;
  std::map<std::string, Tally> tally;  // by folder, sorted for the report
  for (const w3c::Manifest& m : manifests.value()) {
    std::string folder = std::filesystem::path(m.path).parent_path().filename().string();
    for (const w3c::TestCase& tc : m.tests) {
      if (tc.type != w3c::TestType::QueryEvaluation && tc.type != w3c::TestType::CsvResultFormat) continue;
      // Taken before the scope check, so a folder whose evaluation tests are all out of scope
      // still gets its line in the report.
      Tally& t = tally[folder];
      if (!out_of_scope(tc).empty()) {
        ++t.out_of_scope;
        continue;
      }
      ++t.run;
      bool by_value = false;
      std::string failure = run_test(tc, by_value);
      if (by_value) ++t.by_value;
      // Looked up after the test has run, because listed tests are run as well: one that starts to
      // pass fails the expectation below until its entry is removed.
      const char* reason = known_failure(tc.iri);
      if (failure.empty()) {
        ++t.passed;
        EXPECT_EQ(reason, nullptr) << tc.iri << " passes but is listed as a known failure";
      } else if (reason != nullptr) {
        ++t.known;
      } else {
        ADD_FAILURE() << tc.iri << "\n" << failure.substr(0, 2000);
      }
    }
  }
  Tally all;
  for (const auto& [folder, t] : tally) {
    std::printf("  %-26s passed %3d / %3d run (%d with numbers by value), %d known failures, %d out of scope\n",
                folder.c_str(), t.passed, t.run, t.by_value, t.known, t.out_of_scope);
    all.run += t.run;
    all.by_value += t.by_value;
    all.passed += t.passed;
    all.known += t.known;
    all.out_of_scope += t.out_of_scope;
  }
  std::printf("%s: passed %d / %d run (%d with numbers by value), %d known failures, %d out of scope\n",
              manifest.c_str(), all.passed, all.run, all.by_value, all.known, all.out_of_scope);
}

std::string suite_dir() { return std::string(WREN_DATA_DIR) + "/w3c-sparql"; }

// Calls `each` for every evaluation case of the suites in scope whose
// data loads and whose query prepares, with its text, options, query and store.
void for_each_prepared_case(
    const std::string& manifest,
    const std::function<void(const w3c::TestCase&, const std::string&, const ParseOptions&, const Query&,
                             const Store&)>& each) {
  const w3c::Location loc = w3c::sparql_location(WREN_DATA_DIR);
  util::Result<std::vector<w3c::Manifest>> manifests = w3c::read_manifest_tree(manifest, loc);
  ASSERT_TRUE(manifests.ok()) << manifests.error().message;
  for (const w3c::Manifest& m : manifests.value()) {
    for (const w3c::TestCase& tc : m.tests) {
      // Leaves out the CSV format cases that run_suite accepts.
      if (tc.type != w3c::TestType::QueryEvaluation || !out_of_scope(tc).empty()) continue;
      util::Result<w3c::Dataset> ds = w3c::read_dataset(tc);
      util::Result<std::string> text = w3c::read_text_file(tc.action.path);
      if (!ds.ok() || !text.ok()) continue;
      ParseOptions options;
      options.base = tc.action.iri;
      util::Result<Query> q = prepare_query(text.value(), options);
      util::Result<Store> store = load_store(ds.value().default_graph);
      // Skipped without a report, so callers count their calls and demand a minimum.
      if (!q.ok() || !store.ok()) continue;
      // The arguments live only for this round of the loop; the callback must not keep references
      // to them.
      each(tc, text.value(), options, q.value(), store.value());
    }
  }
}

// Every query of the suites, stopped at any reading of its budgets, ends
// within a few steps with the cancel's error.
void stop_suite(const std::string& manifest) {
  int checked = 0;
  std::uint64_t most = 0;
  for_each_prepared_case(manifest, [&](const w3c::TestCase& tc, const std::string& text, const ParseOptions& options,
                                       const Query& q, const Store& store) {
    // Two probes per case: one gets the prepared query, the other its text and options. The larger
    // step count of either is kept for the report.
    most = std::max(most, testing::expect_stops_promptly(q, store, tc.iri));
    most = std::max(most, testing::expect_prepared_stops_promptly(text, options, store, tc.iri));
    ++checked;
  });
  // Guards against a hollow pass when cases were skipped or the manifest could not be read.
  EXPECT_GT(checked, 100);
  std::printf("%s: %d queries stopped at every point; at most %llu steps after a stop\n", manifest.c_str(), checked,
              static_cast<unsigned long long>(most));
}

// Every SELECT of the suites answers alike with its join, OPTIONAL and MINUS
// sides chosen by the costs, all handed and all kept, each with the run's
// memos on and off.
void side_choice_suite(const std::string& manifest) {
  int compared = 0;
  for_each_prepared_case(manifest, [&](const w3c::TestCase& tc, const std::string& text, const ParseOptions&,
                                       const Query& q, const Store& store) {
    // Leaves only the callback, so the loop goes on with the next case and this one is not
    // counted.
    if (q.form != QueryForm::Select) return;
    SCOPED_TRACE(tc.iri);
    // Blank nodes a query makes are named by the run: compared by count.
    const std::vector<std::string> chosen = testing::answer(q, store);
    for (const ExecuteOptions& run : testing::other_runs()) {
      SCOPED_TRACE(testing::run_name(run));
      const std::vector<std::string> got = testing::answer(q, store, run);
      // The word anywhere in the query text is enough to choose the weaker check on the number of
      // answers.
      if (text.find("BNODE") != std::string::npos) {
        EXPECT_EQ(got.size(), chosen.size());
      } else {
        EXPECT_EQ(got, chosen);
      }
    }
    ++compared;
  });
  EXPECT_GT(compared, 150);
  std::printf("%s: %d queries answered alike chosen, all handed and all kept, memos on and off\n", manifest.c_str(),
              compared);
}

TEST(W3cSparqlEval, EverySideChoiceAnswersAlikeMemosOnOrOff) {
  for (const char* name : {"/sparql10/manifest.ttl", "/sparql11/manifest-sparql11-query.ttl"}) {
    std::string m = suite_dir() + name;
    // Ends the whole test, so when the first manifest is absent the second is not tried either.
    if (!std::filesystem::exists(m)) GTEST_SKIP() << "no W3C suite at " << m;
    side_choice_suite(m);
  }
}

TEST(W3cSparqlEval, EveryQueryEndsSoonAfterAStop) {
  for (const char* name : {"/sparql10/manifest.ttl", "/sparql11/manifest-sparql11-query.ttl"}) {
    std::string m = suite_dir() + name;
    if (!std::filesystem::exists(m)) GTEST_SKIP() << "no W3C suite at " << m;
    stop_suite(m);
  }
}

TEST(W3cSparqlEval, Sparql10) {
  std::string m = suite_dir() + "/sparql10/manifest.ttl";
  if (!std::filesystem::exists(m)) GTEST_SKIP() << "no W3C suite at " << m;
  run_suite(m);
}

TEST(W3cSparqlEval, Sparql11Query) {
  std::string m = suite_dir() + "/sparql11/manifest-sparql11-query.ttl";
  if (!std::filesystem::exists(m)) GTEST_SKIP() << "no W3C suite at " << m;
  run_suite(m);
}

// These cases go through run_suite too, which accepts the CSV format type beside plain evaluation.
TEST(W3cSparqlEval, Sparql11ResultFormats) {
  std::string m = suite_dir() + "/sparql11/manifest-sparql11-results.ttl";
  if (!std::filesystem::exists(m)) GTEST_SKIP() << "no W3C suite at " << m;
  run_suite(m);
}

}  // namespace
}  // namespace wren::sparql
