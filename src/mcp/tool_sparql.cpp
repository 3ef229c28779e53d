#include "mcp/tool_sparql.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "model_graph/budget.h"
#include "model_graph/query.h"
#include "util/big_alloc.h"
#include "workspace/model_set_cache.h"

namespace wren::mcp {

namespace {

constexpr std::string_view rows_hint = "; raise `limit` or aggregate in the query";
constexpr std::string_view triples_hint = "; raise `limit`";

ToolOutcome query_failed(std::string_view text) { return ToolOutcome::err("query failed: " + std::string(text)); }

// The longest count line a SELECT answer ends with.
constexpr std::string_view widest_count_line = "(18446744073709551615 row(s))\n";

// Cuts the longest values, in truncate_chars' form, so that their escaped
// sizes add up to at most `room`: each value has an equal share, and what
// the shorter ones leave of theirs goes to the longer.
void share_room(std::vector<std::string>& values, std::uint64_t room) {
  std::vector<std::uint64_t> sizes;
  for (const std::string& v : values) sizes.push_back(escaped_size(v));
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
  std::uint64_t left = room;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::uint64_t share = left / (order.size() - k);
    if (sizes[order[k]] <= share) {
      left -= sizes[order[k]];
      continue;
    }
    for (std::size_t j = k; j < order.size(); ++j) values[order[j]] = truncate_escaped(values[order[j]], share);
    return;
  }
}

// One row of values joined by `separator`, ended by `end`; when it would be
// the first row and cannot fit even alone, its longest values are cut so
// that it fits.
std::string row_text(std::vector<std::string>& values, std::string_view separator, std::string_view end,
                     const RowCut& rows) {
  auto join = [&] {
    std::string row;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) row += separator;
      row += values[i];
    }
    row += end;
    return row;
  };
  std::string row = join();
  if (!rows.too_long_alone(escaped_size(row))) return row;
  const std::uint64_t frame =
      escaped_size(separator) * (values.empty() ? 0 : values.size() - 1) + escaped_size(end);
  const std::uint64_t room = rows.first_row_room();
  share_room(values, room > frame ? room - frame : 0);
  return join();
}

std::string id_text(const TermContext& context, const rdf::TermDictionary& terms, rdf::TermId id) {
  return term_text(context, terms.text(id));
}

// Runs the query and prints its results, within `budget` escaped bytes.
ToolOutcome answer_query(const model_graph::GraphStore& store, std::string_view query, const sparql::ExecuteOptions& options,
                         const TermContext& context, std::uint64_t limit, AnswerBudget budget) {
  model_graph::SparqlResult<model_graph::QueryResults> started = model_graph::run_query(store, query, options);
  if (!started.ok()) return query_failed(model_graph::error_text(started.error()));
  sparql::QueryRun& run = started.value().run;

  std::string out;
  if (run.form() == sparql::QueryForm::Ask) return ToolOutcome::ok(run.boolean() ? "true" : "false");

  // Every row is read and counted; those past the limit or the budget are
  // not written.
  std::uint64_t count = 0;
  std::vector<std::string> values;
  if (run.form() == sparql::QueryForm::Select) {
    const std::vector<std::string>& vars = run.variables();
    for (std::size_t i = 0; i < vars.size(); ++i) out += (i ? "\t" : "") + vars[i];
    out += "\n";
    RowCut rows(out, budget, limit, rows_hint, escaped_size(widest_count_line));
    for (;;) {
      util::Result<bool> more = run.next();
      if (!more.ok()) return query_failed(more.error().message);
      if (!more.value()) break;
      ++count;
      if (!rows.open()) continue;
      const std::span<const rdf::TermId> row = run.solution();
      values.clear();
      for (const rdf::TermId id : row) {
        values.push_back(id == rdf::no_term ? std::string() : id_text(context, run.terms(), id));
      }
      rows.add(row_text(values, "\t", "\n", rows));
    }
    rows.finish(count, "(" + std::to_string(count) + " row(s))\n");
    return ToolOutcome::ok(std::move(out));
  }

  RowCut rows(out, budget, limit, triples_hint);
  for (;;) {
    util::Result<bool> more = run.next();
    if (!more.ok()) return query_failed(more.error().message);
    if (!more.value()) break;
    ++count;
    if (!rows.open()) continue;
    const rdf::Triple& t = run.triple();
    values = {id_text(context, run.terms(), t.s), id_text(context, run.terms(), t.p),
              id_text(context, run.terms(), t.o)};
    rows.add(row_text(values, " ", " .\n", rows));
  }
  rows.finish(count);
  return ToolOutcome::ok(std::move(out));
}

}  // namespace

std::string term_text(const TermContext& context, const rdf::TermText& term) {
  switch (term.kind) {
    case rdf::TermKind::Iri: {
      if (auto id = model_graph::iri_to_mrid(term.lexical, context.model)) return std::string(*id);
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

ToolOutcome run_sparql(Session& session, const nlohmann::json& args, const ToolDefaults& defaults) {
  const auto query = text_arg(args, "query");
  if (!query) return ToolOutcome::err("`query` is required");
  const std::uint64_t limit = limit_arg(args, defaults.limit);
  const auto path = text_arg(args, "path");

  auto opened = workspace::open_model_set(session.workspace, path, session.stop, &session.dropper);
  if (!opened.ok()) return ToolOutcome::err(opened.take_error().message);
  workspace::ModelSetEntry& entry = *opened.value();
  auto graph = workspace::model_set_graph(entry, session.stop, session.heap_freed);
  if (!graph.ok()) return ToolOutcome::err(graph.take_error().message);

  // The budgets and the side choice are settings of the run, made once at start.
  sparql::ExecuteOptions options = session.settings.query_options;
  options.stop = session.stop;
  // From the request's reading on: opening the model set, reading the
  // query, planning and running it all spend from the one budget.
  if (session.request_read) options.started = *session.request_read;
  const TermContext context{*entry.model, model_graph::standard_prefixes()};
  const model_graph::GraphStore& store = *graph.value();
  // The query is prepared, run and dropped on a stack of known size: how
  // deep a query may nest must not depend on how the server was started.
  if (!session.query_thread) session.query_thread = model_graph::make_query_thread();
  ToolOutcome outcome;
  const AnswerBudget budget = answer_budget(session);
  const bool ran = session.query_thread->run(
      [&] { outcome = answer_query(store, *query, options, context, limit, budget); });
  if (!ran) {
    session.query_thread.reset();  // tried again at the next query
    return query_failed("no thread could be started for the query (out of memory); try again");
  }
  return outcome;
}

}  // namespace wren::mcp
