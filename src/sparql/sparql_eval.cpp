/*
 * Runs a parsed query against a store and hands its answers out one at a time. execute gives the
 * query's variables slots, analyses the pattern, builds a tree of iterators from it and opens the
 * tree; QueryRun::next then pulls rows through the root. SELECT copies the wanted slots out of a
 * row, while CONSTRUCT and DESCRIBE turn a row into a queue of triples. The tree, the budgets and
 * the term dictionary share one RunContext, whose error field is how a failure deep in the tree
 * reaches the caller, so it is read after each stage that may set it.
 */
#include "sparql/sparql_eval.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "sparql/algebra_build.h"
#include "sparql/op_traits.h"
#include "sparql/sparql_eval_internal.h"

namespace wren::sparql {

namespace {
// The most one operator's build weighs, in steps.
constexpr std::size_t check_interval_cap = RunContext::check_interval / 8;
}  // namespace

using util::ErrorCode;
using util::Result;
using util::make_error;

std::string time_budget_passed_text(std::chrono::milliseconds t) {
  return "the query passed its time budget of " + util::budget_time_text(t) +
         "; narrow it (more specific patterns, LIMIT) and try again";
}

// The deadline runs from options.started when the caller gives it, so time spent before this
// constructor counts against the budget too. A check interval of 0 is raised to 1.
RunContext::RunContext(const Store& s, const ExecuteOptions& options)
    : store(s),
      terms(s.terms()),
      fn(terms),
      options_(options),
      deadline_(options.started.value_or(std::chrono::steady_clock::now()) + options.time_budget),
      countdown_(std::max<std::uint32_t>(options.check_interval, 1)) {
  // The dictionary's size at the start is the baseline for what is charged for terms later.
  terms_charged_ = terms.memory_bytes();
  fn.set_limits(this);
  fn.set_memos(options.memos);
}

// The slow half of a step. A failure is final: once error is set, later checks answer false and
// leave the first error in place, though on_check is still called. A stop request is looked at
// before the deadline, so a run that meets both reports Cancelled.
bool RunContext::check_budgets() {
  if (options_.on_check) options_.on_check();
  if (error) {
    countdown_ = 1;  // failed: every later call lands here and says stop
    return false;
  }
  countdown_ = std::max<std::uint32_t>(options_.check_interval, 1);
  if (util::stop_requested(options_.stop)) {
    fail(ErrorCode::Cancelled, std::string(cancelled_text));
  } else if (std::chrono::steady_clock::now() >= deadline_) {
    fail(ErrorCode::Limit, time_budget_passed_text(options_.time_budget));
  } else {
    // Memory is judged last, and its verdict becomes the answer of the check.
    return charge_terms();
  }
  countdown_ = 1;
  return false;
}

// Returns false in every case, so that a charge can fail by returning this call's result. The
// countdown of 1 brings the next step to check_budgets at once.
bool RunContext::over_memory() {
  fail(ErrorCode::Limit, "the query passed its memory budget of " + util::budget_memory_text(options_.memory_budget) +
                             "; narrow it (more specific patterns, fewer rows, groups or shorter texts) and try again");
  countdown_ = 1;
  return false;
}

// Kept by the address of the path node, so the plan must stay in place during the run. An IRI the
// dictionary lacks is kept as no_term; `added`, not the value, tells a first meeting from that
// kept miss.
TermId RunContext::link_id(const Path& link) {
  if (!memos()) return terms.find_iri(link.iri);
  auto [at, added] = link_ids_.try_emplace(&link, no_term);
  if (added) at->second = terms.find_iri(link.iri);
  return at->second;
}

// Gives a constant its id, adding it to the dictionary if it is new. no_term means either a
// variable or a failure, and ctx.error tells which.
TermId RunContext::intern(const Node& n) {
  TermText t;
  switch (n.kind) {
    case NodeKind::Iri: t = TermText::iri(n.value); break;
    case NodeKind::Blank: t = TermText::blank(n.value); break;
    case NodeKind::Literal:
      if (!n.language.empty()) {
        t = TermText::lang_literal(n.value, n.language);
      } else {
        // A language tag is tested first; a literal with neither tag nor datatype is stored as
        // xsd:string, so both spellings of a plain string get one id.
        t = TermText::typed_literal(n.value, n.datatype.empty() ? xsd::string : n.datatype);
      }
      break;
    case NodeKind::Variable: return no_term;
  }
  TermId found = terms.find(t);
  if (found != no_term) return found;
  Result<TermId> r = terms.intern(t);
  if (!r.ok()) {
    fail(r.error().code, r.error().message);
    return no_term;
  }
  return r.value();
}

// The weight grows by one per 64 slots: a width of 640 weighs 11, one below 64 weighs 1, and the
// cap bounds the rest. When the budgets say stop, an empty iterator is returned rather than null,
// so parents under construction still get a child; the caller must read ctx.error to know the tree
// is not the real one.
std::unique_ptr<Iter> build_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  // Building is a step of the run too, weighed by the rows of the query's
  // width an operator sets up: a query of thousands of operators and
  // variables is stopped or ends at its budget while it is being built.
  const std::uint32_t weight = 1 + static_cast<std::uint32_t>(std::min<std::size_t>(ctx.width() / 64, check_interval_cap));
  if (!ctx.keep_going(weight)) return build_empty_iter(ctx);
  switch (op.kind) {
    case OpKind::Bgp: return build_bgp_iter(op, ctx, mode);
    case OpKind::Path: return build_path_iter(op, ctx);
    case OpKind::Join: return build_join_iter(op, ctx, mode);
    case OpKind::LeftJoin: return build_left_join_iter(op, ctx, mode);
    case OpKind::Filter: return build_filter_iter(op, ctx, mode);
    case OpKind::Union: return build_union_iter(op, ctx, mode);
    case OpKind::Minus: return build_minus_iter(op, ctx, mode);
    case OpKind::Graph: return build_empty_iter(ctx);  // no named graphs exist
    case OpKind::Service: return build_service_iter(op, ctx);
    case OpKind::Extend: return build_extend_iter(op, ctx, mode);
    case OpKind::Values: return build_values_iter(op, ctx);
    case OpKind::Group: return build_group_iter(op, ctx, mode);
    case OpKind::OrderBy: return build_order_iter(op, ctx, mode);
    case OpKind::Project: return build_project_iter(op, ctx, mode);
    case OpKind::Distinct:
    case OpKind::Reduced: return build_distinct_iter(op, ctx, mode);
    case OpKind::Slice: return build_slice_iter(op, ctx, mode);
    case OpKind::ToMultiSet: return build_sub_select_iter(op, ctx, mode);
  }
  unreachable_kind(op.kind);
}

// ------------------------------------------------------------ the run

struct EvalState {
  EvalState(const Query& q, const Store& s, const ExecuteOptions& options) : query(q), ctx(s, options) {}

  // Held by reference: the query must outlive the run.
  const Query& query;
  // Declared before root, so that the iterators built on this context are destroyed before it.
  RunContext ctx;
  std::unique_ptr<Iter> root;
  // Slots of the result variables in the query's order; solution runs parallel to it.
  std::vector<std::uint32_t> result_slots;
  std::vector<TermId> solution;
  Row row;
  bool boolean = false;
  bool done = false;
  Triple triple{};
  // CONSTRUCT / DESCRIBE: triples of the current solution not yet handed out.
  std::vector<Triple> pending;
  std::size_t pending_pos = 0;
  struct TripleHash {
    std::size_t operator()(const Triple& t) const {
      return (std::size_t{t.s} * 0x9E3779B97F4A7C15ull) ^ (std::size_t{t.p} << 21) ^ t.o;
    }
  };
  std::unordered_set<Triple, TripleHash> emitted;  // a graph holds each triple once
  std::unordered_set<TermId> described;

  // A set entry: the triple, the node's link and hash, the allocator's header.
  static constexpr std::uint64_t set_entry_bytes = sizeof(Triple) + 32;
  // True the first time a triple is met. The result of charge is not passed on: a budget overrun
  // shows in ctx.error, which next reads after the solution is worked through.
  bool fresh(const Triple& t) {
    if (!emitted.insert(t).second) return false;
    ctx.charge(set_entry_bytes);
    return true;
  }

  void instantiate(const Row& r) {
    pending.clear();
    pending_pos = 0;
    // Local to the call, so a template's blank label names one node within a solution and a new
    // one in the next: a template using _:b in two triples makes two blank nodes over two rows.
    std::vector<std::pair<std::string_view, TermId>> blanks;
    auto resolve = [&](const Node& n) -> TermId {
      switch (n.kind) {
        case NodeKind::Variable: return r[ctx.slot(n.value)];
        case NodeKind::Blank: {
          for (const auto& [label, id] : blanks) {
            if (label == n.value) return id;
          }
          TermId id = ctx.terms.fresh_blank();
          blanks.emplace_back(n.value, id);
          return id;
        }
        case NodeKind::Iri:
        case NodeKind::Literal: break;  // a constant, below
      }
      // Here, not in the switch, with no trap after it: so the lambda stays
      // small enough to be inlined at its three calls.
      return ctx.intern(n);
    };
    for (const PatternTriple& t : query.construct_template) {
      Triple x{resolve(t.subject), resolve(t.predicate), resolve(t.object)};
      // Triples that are not RDF (unbound parts, literal subjects, non-IRI
      // predicates) are left out.
      if (x.s == no_term || x.p == no_term || x.o == no_term) continue;
      // The kinds are asked for after no_term has been ruled out, as no_term names no term.
      if (is_literal(ctx.terms.kind(x.s)) || ctx.terms.kind(x.p) != TermKind::Iri) continue;
      if (fresh(x)) pending.push_back(x);
    }
  }

  // Queues the triples that have the node as subject. A node met again in a later row is skipped,
  // so its triples are not queued twice and need no pass through `emitted`.
  void describe(const Row& r) {
    pending.clear();
    pending_pos = 0;
    for (const Node& n : query.describe) {
      TermId id = n.kind == NodeKind::Variable ? r[ctx.slot(n.value)] : ctx.intern(n);
      // The unbound test comes first, which keeps no_term out of the set.
      if (id == no_term || !described.insert(id).second) continue;
      ctx.charge(set_entry_bytes);
      for (Triple t : ctx.store.match({id, no_term, no_term})) pending.push_back(t);
    }
  }
};

QueryRun::QueryRun(std::unique_ptr<EvalState> state) : state_(std::move(state)) {}
// Moving hands over the pointer alone; the context stays where it is on the heap, so pointers to
// it, such as the one given to fn, remain good. A run moved from has no state and may only be
// assigned to or destroyed.
QueryRun::QueryRun(QueryRun&&) noexcept = default;
QueryRun& QueryRun::operator=(QueryRun&&) noexcept = default;
QueryRun::~QueryRun() = default;

QueryForm QueryRun::form() const { return state_->query.form; }
const std::vector<std::string>& QueryRun::variables() const { return state_->query.variables; }
// A view of a buffer the next call of next() overwrites; an unbound variable reads as no_term.
std::span<const TermId> QueryRun::solution() const { return state_->solution; }
const Triple& QueryRun::triple() const { return state_->triple; }
bool QueryRun::boolean() const { return state_->boolean; }
const TermDictionary& QueryRun::terms() const { return state_->ctx.terms; }

// True means a solution or triple is ready to read. A failure is returned once and sets done, so
// calls after it answer false.
Result<bool> QueryRun::next() {
  EvalState& st = *state_;
  if (st.done) return false;
  switch (st.query.form) {
    case QueryForm::Ask:
      // The answer was already found in execute, and is read through boolean().
      st.done = true;
      return false;
    case QueryForm::Select:
      // An operator that holds its rows (ORDER BY) may still hand one out
      // after the run failed below it: the failure wins.
      if (!st.root->next(st.row) || st.ctx.error) {
        st.done = true;
        if (st.ctx.error) return *st.ctx.error;
        return false;
      }
      for (std::size_t i = 0; i < st.result_slots.size(); ++i) st.solution[i] = st.row[st.result_slots[i]];
      return true;
    case QueryForm::Construct:
    case QueryForm::Describe:
      // Loops because a row may yield no triple, when its parts are unbound or its triples were
      // given before; rows are pulled until the queue holds something or the root runs dry.
      for (;;) {
        if (st.pending_pos < st.pending.size()) {
          st.triple = st.pending[st.pending_pos++];
          return true;
        }
        if (!st.root->next(st.row) || st.ctx.error) {
          st.done = true;
          if (st.ctx.error) return *st.ctx.error;
          return false;
        }
        if (st.query.form == QueryForm::Construct) {
          st.instantiate(st.row);
        } else {
          st.describe(st.row);
        }
        // A failure while filling the queue drops what this row had queued.
        if (st.ctx.error) {
          st.done = true;
          return *st.ctx.error;
        }
      }
  }
  return false;
}

Result<QueryRun> execute(const Query& query, const Store& store, const ExecuteOptions& options) {
  if (!query.pattern) return make_error(ErrorCode::Invalid, "the query has no pattern");
  auto st = std::make_unique<EvalState>(query, store, options);
  RunContext& ctx = st->ctx;
  ctx.slot_names = query_variables(query, &ctx);
  if (ctx.error) return *ctx.error;
  ctx.slots.reserve(ctx.slot_names.size());
  for (const std::string& n : ctx.slot_names) {
    // keep_going answers false with the error set, so it can be dereferenced here.
    if (!ctx.keep_going()) return *ctx.error;
    // The slot is the map's size before the insertion, so it equals the name's position as long as
    // the names are distinct: s, p, o get 0, 1, 2.
    ctx.slots.emplace(n, static_cast<std::uint32_t>(ctx.slots.size()));
  }
  ctx.slot_facts = analyse_slots(*query.pattern, ctx.slots, ctx.width(), &ctx);
  if (ctx.error || !ctx.charge(ctx.slot_facts.bytes())) return *ctx.error;
  // What a row costs in steps, by its width: 1000 slots weigh 1 + 3 = 4, up to the cap.
  ctx.row_weight = 1 + static_cast<std::uint32_t>(std::min<std::size_t>(ctx.width() / 256, check_interval_cap));
  ctx.unbound.assign(ctx.width(), no_term);
  ctx.fn.set_base(query.base);
  st->result_slots.reserve(query.variables.size());
  for (const std::string& v : query.variables) {
    if (!ctx.keep_going()) return *ctx.error;
    st->result_slots.push_back(ctx.slot(v));
  }
  st->solution.assign(st->result_slots.size(), no_term);
  // Has to precede any call of wanted_rows, which takes an operator without an entry to be read to
  // its end.
  mark_wanted_rows(*query.pattern, ctx);
  if (ctx.error) return *ctx.error;
  st->root = build_iter(*query.pattern, ctx, BuildMode::Planned);
  if (ctx.error) return *ctx.error;
  // The outermost input is a single row with nothing bound.
  st->root->open(Row(ctx.width(), no_term));
  if (ctx.error) return *ctx.error;
  if (query.form == QueryForm::Ask) {
    // One row settles ASK, so no more are pulled; a row that arrives along with an error does not
    // count as a yes.
    st->boolean = st->root->next(st->row);
    if (ctx.error) return *ctx.error;
  }
  return QueryRun(std::move(st));
}

}  // namespace wren::sparql
