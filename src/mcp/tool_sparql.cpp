#include "mcp/tool_sparql.h"

#include <cstdint>
#include <string_view>

#include "mcp/model_set_cache.h"
#include "sparql/budget.h"
#include "sparql/query.h"

namespace wren::mcp {

namespace {

constexpr std::uint64_t kDefaultLimit = 100;
constexpr std::string_view kRowsHint = "; raise `limit` or aggregate in the query";
constexpr std::string_view kTriplesHint = "; raise `limit`";

ToolOutcome query_failed(std::string_view text) { return ToolOutcome::err("query failed: " + std::string(text)); }

std::string id_text(const TermContext& context, const rdf::TermDictionary& terms, rdf::TermId id) {
  return term_text(context, terms.text(id));
}

}  // namespace

std::string term_text(const TermContext& context, const rdf::TermText& term) {
  switch (term.kind) {
    case rdf::TermKind::Iri: {
      if (auto id = sparql::iri_to_mrid(term.lexical, context.model)) return std::string(*id);
      const std::pair<std::string_view, std::string_view>* best = nullptr;
      for (const auto& pair : context.prefixes) {
        if (term.lexical.starts_with(pair.second) && (best == nullptr || pair.second.size() >= best->second.size())) {
          best = &pair;
        }
      }
      if (best != nullptr) {
        return std::string(best->first) + ":" + std::string(term.lexical.substr(best->second.size()));
      }
      return "<" + std::string(term.lexical) + ">";
    }
    case rdf::TermKind::Blank: return "_:" + std::string(term.lexical);
    case rdf::TermKind::SimpleLiteral:
    case rdf::TermKind::LangLiteral:
    case rdf::TermKind::TypedLiteral: return std::string(term.lexical);
  }
  return std::string(term.lexical);
}

ToolOutcome run_sparql(Session& session, const nlohmann::json& args) {
  const auto query = text_arg(args, "query");
  if (!query) return ToolOutcome::err("`query` is required");
  const std::uint64_t limit = limit_arg(args, kDefaultLimit);
  const auto path = text_arg(args, "path");

  auto opened = open_model_set(session, path ? std::optional<std::string_view>(*path) : std::nullopt);
  if (auto* err = std::get_if<std::string>(&opened)) return ToolOutcome::err(std::move(*err));
  ModelSetEntry& entry = *std::get<ModelSetEntry*>(opened);
  auto graph = model_set_graph(entry, session.stop);
  if (auto* err = std::get_if<std::string>(&graph)) return ToolOutcome::err(std::move(*err));

  // The budgets are settings of the process: read once, never changed.
  static const rdf::ExecuteOptions budgets = sparql::budgets_from_environment(stderr);
  rdf::ExecuteOptions options = budgets;
  options.stop = session.stop;
  sparql::SparqlResult<sparql::QueryResults> started =
      sparql::run_query(*std::get<sparql::GraphStore*>(graph), *query, options);
  if (!started.ok()) return query_failed(sparql::error_text(started.error()));
  rdf::QueryRun& run = started.value().run;
  const TermContext context{*entry.model, sparql::standard_prefixes()};

  std::string out;
  if (run.form() == rdf::QueryForm::Ask) return ToolOutcome::ok(run.boolean() ? "true" : "false");

  std::uint64_t count = 0;
  if (run.form() == rdf::QueryForm::Select) {
    const std::vector<std::string>& vars = run.variables();
    for (std::size_t i = 0; i < vars.size(); ++i) out += (i ? "\t" : "") + vars[i];
    out += "\n";
    for (;;) {
      Result<bool> more = run.next();
      if (!more.ok()) return query_failed(more.error().message);
      if (!more.value()) break;
      if (++count > limit) continue;
      const std::span<const rdf::TermId> row = run.solution();
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) out += "\t";
        if (row[i] != rdf::no_term) out += id_text(context, run.terms(), row[i]);
      }
      out += "\n";
    }
    out += "(" + std::to_string(count) + " row(s))\n";
    more_not_shown(out, limit, count, kRowsHint);
    return ToolOutcome::ok(std::move(out));
  }

  for (;;) {
    Result<bool> more = run.next();
    if (!more.ok()) return query_failed(more.error().message);
    if (!more.value()) break;
    if (++count > limit) continue;
    const rdf::Triple& t = run.triple();
    out += id_text(context, run.terms(), t.s) + " " + id_text(context, run.terms(), t.p) + " " +
           id_text(context, run.terms(), t.o) + " .\n";
  }
  more_not_shown(out, limit, count, kTriplesHint);
  return ToolOutcome::ok(std::move(out));
}

}  // namespace wren::mcp
