// Any query text over a small store: parses and runs to (at most) a thousand
// results or fails with an error, never crashes. It runs on the query stack,
// as the server runs it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_store.h"
#include "sparql/algebra_build.h"
#include "sparql/sparql_optimize.h"
#include "sparql/sparql_eval.h"
#include "rdf/store.h"
#include "util/stack_thread.h"

namespace {

const wren::rdf::Store& store() {
  using wren::rdf::TermText;
  static const wren::rdf::Store s = [] {
    const TermText a = TermText::iri("http://example.org/a"), b = TermText::iri("http://example.org/b");
    const TermText p = TermText::iri("http://example.org/p"), q = TermText::iri("http://example.org/q");
    std::vector<wren::rdf::TripleText> triples = {
        {a, p, b},
        {b, p, a},
        {a, q, TermText::literal("x")},
        {b, q, TermText::typed_literal("2", "http://www.w3.org/2001/XMLSchema#integer")},
        {TermText::blank("n"), p, TermText::lang_literal("y", "en")},
    };
    return wren::fuzz::store_of(triples);
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  wren::sparql::ParseOptions options;
  options.prefixes = {{"ex", "http://example.org/"}};
  bool ran = wren::util::run_with_stack(wren::sparql::query_stack_bytes, [&] {
    auto q = wren::sparql::prepare_query(text, options);
    if (!q.ok()) return;
    auto run = wren::sparql::execute(q.value(), store());
    if (!run.ok()) return;
    for (int i = 0; i < 1000; ++i) {
      auto more = run.value().next();
      if (!more.ok() || !more.value()) break;
    }
  });
  if (!ran) __builtin_trap();
  return 0;
}
