// Deep and long queries built from a few bytes: each pair of bytes is a step
// (what to wrap the pattern in or chain after it, and how often), so short
// inputs reach the parser's limits. Every query is prepared, run to (at most)
// a hundred results and dropped on the query stack, as the server does, and
// either answers or fails with an error; never a crash.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_store.h"
#include "sparql/algebra_build.h"
#include "sparql/sparql_eval.h"
#include "sparql/sparql_optimize.h"
#include "rdf/store.h"
#include "util/stack_thread.h"

namespace {

const wren::rdf::Store& store() {
  using wren::rdf::TermText;
  static const wren::rdf::Store s = [] {
    const TermText a = TermText::iri("http://example.org/a"), p = TermText::iri("http://example.org/p");
    const std::vector<wren::rdf::TripleText> triples = {{a, p, a}, {a, p, TermText::literal("x")}};
    return wren::fuzz::store_of(triples);
  }();
  return s;
}

// Texts past this size take long to parse and teach the fuzzer little.
constexpr std::size_t max_text = 400'000;

std::string repeat(const std::string& item, std::size_t n, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < n && out.size() < max_text; ++i) out += (i ? separator : "") + item;
  return out;
}

std::string query_of(const std::uint8_t* data, std::size_t size) {
  std::string pattern = "?s ?p ?o";
  std::string select = "*";
  static const char* const operators[] = {"+", "-", "*", "/", "||", "&&", "=", "<"};
  for (std::size_t i = 0; i + 1 < size && pattern.size() < max_text; i += 2) {
    // Counts up to ~12,000: past the operator limit when the step chains.
    const std::size_t n = 1 + static_cast<std::size_t>(data[i + 1]) * 48;
    const std::size_t small = 1 + data[i + 1] % 8;
    switch (data[i] % 12) {
      case 0: pattern = repeat("{", small, " ") + " " + pattern + " " + repeat("}", small, " "); break;
      case 1: pattern += " " + repeat("OPTIONAL { ?s ?p ?x }", n, " "); break;
      case 2: pattern = repeat("{ " + pattern + " }", small + 1, " UNION "); break;
      case 3: pattern += " " + repeat("{}", n, " UNION "); break;
      case 4: pattern += " " + repeat("MINUS { ?o ?p ?s }", n, " "); break;
      case 5: {
        std::string binds;
        for (std::size_t k = 0; k < n && binds.size() < max_text; ++k)
          binds += " BIND(" + std::to_string(k) + " AS ?b" + std::to_string(i) + "_" + std::to_string(k) + ")";
        pattern += binds;
        break;
      }
      case 6:
        pattern += " FILTER(" + repeat("1", n, operators[data[i] / 12 % 8]) + ")";
        break;
      case 7: pattern = "{ SELECT * WHERE { " + pattern + " } LIMIT 5 }"; break;
      case 8: pattern = "?s ?p ?o FILTER EXISTS { " + pattern + " }"; break;
      case 9: pattern += " FILTER(" + repeat("(", small * 20, "") + "1" + repeat(")", small * 20, "") + ")"; break;
      case 10: {
        select.clear();
        for (std::size_t k = 0; k < n * 2 && select.size() < max_text; ++k)
          select += "(" + std::to_string(k) + " AS ?c" + std::to_string(k) + ") ";
        break;
      }
      default: {
        select.clear();
        for (std::size_t k = 0; k < n && select.size() < max_text; ++k)
          select += "(COUNT(*) AS ?n" + std::to_string(k) + ") ";
        break;
      }
    }
  }
  return "SELECT " + select + " WHERE { " + pattern + " }";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64) return 0;
  const std::string text = query_of(data, size);
  bool ran = wren::util::run_with_stack(wren::sparql::query_stack_bytes, [&] {
    wren::sparql::ParseOptions options;
    options.memory_budget = std::uint64_t{256} << 20;
    auto q = wren::sparql::prepare_query(text, options);
    if (!q.ok()) {
      if (q.error().code != wren::util::ErrorCode::Syntax && q.error().code != wren::util::ErrorCode::Limit) __builtin_trap();
      return;
    }
    wren::sparql::ExecuteOptions budgets;
    budgets.time_budget = std::chrono::milliseconds(200);
    budgets.memory_budget = std::uint64_t{256} << 20;
    auto run = wren::sparql::execute(q.value(), store(), budgets);
    if (!run.ok()) return;
    for (int i = 0; i < 100; ++i) {
      auto more = run.value().next();
      if (!more.ok() || !more.value()) break;
    }
  });
  if (!ran) __builtin_trap();
  return 0;
}
