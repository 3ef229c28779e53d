// Any RDF/XML model and query: the model's graph builds and the query runs to
// (at most) a thousand results, each IRI mapped back to an object id, or a
// step fails with an error; never a crash. The input is the model, a NUL
// byte, then the query, which runs on the query stack as the server runs it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/decode.h"
#include "schema/vocabulary_source.h"
#include "model_graph/graph.h"
#include "model_graph/iri.h"
#include "model_graph/query.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  if (cut == std::string_view::npos) return 0;
  auto model = wren::model::decode_rdfxml(input.substr(0, cut), wren::schema::type_registry());
  if (!model.ok()) return 0;
  auto graph = wren::model_graph::build_store(model.value());
  if (!graph.ok()) return 0;
  bool ran = wren::model_graph::run_on_query_stack([&] {
    auto results = wren::model_graph::run_query(graph.value(), input.substr(cut + 1));
    if (!results.ok()) return;
    wren::sparql::QueryRun& run = results.value().run;
    auto show = [&](wren::rdf::TermId id) {
      const wren::rdf::TermText t = run.terms().text(id);
      if (t.kind == wren::rdf::TermKind::Iri) (void)wren::model_graph::iri_to_mrid(t.lexical, model.value());
      (void)wren::rdf::to_ntriples(t);
    };
    if (run.form() == wren::sparql::QueryForm::Ask) return;
    for (int i = 0; i < 1000; ++i) {
      auto more = run.next();
      if (!more.ok() || !more.value()) break;
      if (run.form() == wren::sparql::QueryForm::Select) {
        for (wren::rdf::TermId id : run.solution()) {
          if (id != wren::rdf::no_term) show(id);
        }
      } else {
        const wren::rdf::Triple& t = run.triple();
        for (wren::rdf::TermId id : {t.s, t.p, t.o}) show(id);
      }
    }
  });
  if (!ran) __builtin_trap();
  return 0;
}
