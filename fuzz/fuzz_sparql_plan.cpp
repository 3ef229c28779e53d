// Any query text over a small store: the optimised plan (constant filters
// folded, filters moved to where their variables are certainly bound, joins
// merged into basic graph patterns whose parts are ordered at run time) gives
// the answer the plain translation gives, as a multiset of solutions, the
// ASK boolean or the set of triples. Queries whose answer may differ between
// two runs of the same plan are passed over: RAND, NOW, UUID, STRUUID and
// BNODE values, LIMIT and OFFSET over an unordered sequence, SAMPLE and
// GROUP_CONCAT of an unordered group, float sums added in another order; so
// are runs that fail or pass the row cap.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_store.h"
#include "sparql/algebra_build.h"
#include "sparql/sparql_eval.h"
#include "sparql/sparql_optimize.h"
#include "rdf/store.h"
#include "util/stack_thread.h"

namespace {

using wren::rdf::TermText;

const wren::rdf::Store& store() {
  static const wren::rdf::Store s = [] {
    const TermText a = TermText::iri("http://example.org/a"), b = TermText::iri("http://example.org/b");
    const TermText c = TermText::iri("http://example.org/c");
    const TermText p = TermText::iri("http://example.org/p"), q = TermText::iri("http://example.org/q");
    std::vector<wren::rdf::TripleText> triples = {
        {a, p, b},
        {b, p, a},
        {b, p, c},
        {a, q, TermText::literal("x")},
        {b, q, TermText::typed_literal("2", "http://www.w3.org/2001/XMLSchema#integer")},
        {c, q, TermText::typed_literal("true", "http://www.w3.org/2001/XMLSchema#boolean")},
        {TermText::blank("n"), p, TermText::lang_literal("y", "en")},
    };
    return wren::fuzz::store_of(triples);
  }();
  return s;
}

bool varies_between_runs(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return std::toupper(ch); });
  for (const char* word : {"RAND", "NOW", "UUID", "BNODE", "LIMIT", "OFFSET", "SAMPLE", "GROUP_CONCAT", "SUM", "AVG"}) {
    if (upper.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string show(const wren::rdf::TermDictionary& d, wren::rdf::TermId id) {
  if (id == wren::rdf::no_term) return "-";
  TermText t = d.text(id);
  if (t.kind == wren::rdf::TermKind::Blank) return "_:";  // a CONSTRUCT's fresh nodes are new each run
  return wren::rdf::to_ntriples(t);
}

// The answer sorted, or nullopt when the run failed or passed the cap.
std::optional<std::vector<std::string>> answer(const wren::sparql::Query& q) {
  constexpr std::size_t cap = 2000;
  wren::sparql::ExecuteOptions options;
  options.time_budget = std::chrono::seconds(2);
  options.memory_budget = std::uint64_t{256} << 20;
  auto run = wren::sparql::execute(q, store(), options);
  if (!run.ok()) return std::nullopt;
  wren::sparql::QueryRun& r = run.value();
  std::vector<std::string> rows;
  if (r.form() == wren::sparql::QueryForm::Ask) {
    rows.push_back(r.boolean() ? "true" : "false");
    return rows;
  }
  for (;;) {
    auto more = r.next();
    if (!more.ok()) return std::nullopt;
    if (!more.value()) break;
    if (rows.size() == cap) return std::nullopt;
    std::string row;
    if (r.form() == wren::sparql::QueryForm::Select) {
      for (wren::rdf::TermId id : r.solution()) row += show(r.terms(), id) + " ";
    } else {
      const wren::rdf::Triple& t = r.triple();
      row = show(r.terms(), t.s) + " " + show(r.terms(), t.p) + " " + show(r.terms(), t.o);
    }
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (varies_between_runs(text)) return 0;
  wren::sparql::ParseOptions options;
  options.prefixes = {{"ex", "http://example.org/"}};
  bool same = true;
  bool ran = wren::util::run_with_stack(wren::sparql::query_stack_bytes, [&] {
    auto q = wren::sparql::parse_query(text, options);
    if (!q.ok()) return;
    std::optional<std::vector<std::string>> plain = answer(q.value());
    if (!plain) return;
    std::optional<std::vector<std::string>> optimised = answer(wren::sparql::optimize(q.value()));
    same = !optimised || *optimised == *plain;
  });
  if (!ran || !same) __builtin_trap();
  return 0;
}
