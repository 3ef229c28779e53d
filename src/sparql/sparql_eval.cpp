#include "sparql/sparql_eval.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "sparql/algebra_build.h"
#include "sparql/sparql_eval_internal.h"

namespace wren::sparql {

using util::ErrorCode;
using util::Result;
using util::make_error;

std::string time_budget_passed_text(std::chrono::milliseconds t) {
  return "the query passed its time budget of " + util::budget_time_text(t) +
         "; narrow it (more specific patterns, LIMIT) and try again";
}

RunContext::RunContext(const Store& s, const ExecuteOptions& options)
    : store(s),
      terms(s.terms()),
      fn(terms),
      options_(options),
      deadline_(options.started.value_or(std::chrono::steady_clock::now()) + options.time_budget) {
  terms_charged_ = terms.memory_bytes();
  fn.set_limits(this);
}

bool RunContext::check_budgets() {
  if (error) {
    countdown_ = 1;  // failed: every later call lands here and says stop
    return false;
  }
  countdown_ = check_interval;
  if (util::stop_requested(options_.stop)) {
    fail(ErrorCode::Cancelled, std::string(cancelled_text));
  } else if (std::chrono::steady_clock::now() >= deadline_) {
    fail(ErrorCode::Limit, time_budget_passed_text(options_.time_budget));
  } else {
    return charge_terms();
  }
  countdown_ = 1;
  return false;
}

bool RunContext::over_memory() {
  fail(ErrorCode::Limit, "the query passed its memory budget of " + util::budget_memory_text(options_.memory_budget) +
                             "; narrow it (more specific patterns, fewer rows, groups or shorter texts) and try again");
  countdown_ = 1;
  return false;
}

TermId RunContext::link_id(const Path& link) {
  auto [at, added] = link_ids_.try_emplace(&link, no_term);
  if (added) at->second = terms.find_iri(link.iri);
  return at->second;
}

TermId RunContext::intern(const Node& n) {
  TermText t;
  switch (n.kind) {
    case NodeKind::Iri: t = TermText::iri(n.value); break;
    case NodeKind::Blank: t = TermText::blank(n.value); break;
    case NodeKind::Literal:
      if (!n.language.empty()) {
        t = TermText::lang_literal(n.value, n.language);
      } else {
        t = TermText::typed_literal(n.value, n.datatype.empty() ? xsd_string : n.datatype);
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

namespace {

bool compatible(const Row& a, const Row& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != no_term && b[i] != no_term && a[i] != b[i]) return false;
  }
  return true;
}

void merge_into(Row& out, const Row& a, const Row& b) {
  out = a;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (out[i] == no_term) out[i] = b[i];
  }
}

// Whether an operator's solutions, given bindings from outside, are exactly
// its own solutions joined with those bindings. Then a join can hand its left
// row to the right side (an index nested-loop join) instead of evaluating the
// right side alone.
bool sideways_safe(const Op& op) {
  switch (op.kind) {
    case OpKind::Bgp:  // a part that is not is evaluated on its own (see RightSide)
    case OpKind::Path:
    case OpKind::Values:
    case OpKind::Graph:
      return true;
    case OpKind::Join:
    case OpKind::Union:
      return std::all_of(op.children.begin(), op.children.end(), [](const OpPtr& c) { return sideways_safe(*c); });
    case OpKind::Filter: {
      // Conditions that read only variables every row of the part binds
      // see the same values whatever bindings come from outside.
      if (!sideways_safe(*op.children.front())) return false;
      std::vector<std::string> vars;
      for (const Expr& e : op.exprs) {
        if (!reads_only_its_row(e)) return false;
        expression_variables(e, vars);
      }
      if (vars.size() > 64) return false;
      BoundMemo memo;
      const std::uint64_t all = vars.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << vars.size()) - 1;
      return certainly_bound(*op.children.front(), vars, memo) == all;
    }
    default:
      return false;
  }
}

// ------------------------------------------------------------ kept sides

// Rows of a side evaluated on its own, kept for probing. A probe looks only
// at rows that agree on a variable every kept row binds (hash index built on
// first use), so MINUS and joins with a sub-select are not quadratic.
class KeptRows {
 public:
  explicit KeptRows(RunContext& ctx) : ctx_(&ctx), charged_(ctx) {}
  void clear() {
    rows_.clear();
    always_.clear();
    index_.clear();
    charged_.clear();
  }
  // False (the run failed) past the memory budget.
  bool add(const Row& r) {
    rows_.push_back(r);
    return charged_.add(ctx_->row_bytes());
  }
  void finish() {
    if (rows_.empty()) return;
    for (std::uint32_t s = 0; s < rows_.front().size(); ++s) {
      bool all = std::all_of(rows_.begin(), rows_.end(), [&](const Row& r) { return r[s] != no_term; });
      if (all) always_.push_back(s);
    }
  }
  std::size_t size() const { return rows_.size(); }
  const Row& row(std::size_t i) const { return rows_[i]; }

  // Positions of the rows that may be compatible with `probe`, or nullptr
  // for all of them.
  const std::vector<std::uint32_t>* candidates(const Row& probe) {
    for (std::uint32_t s : always_) {
      if (probe[s] == no_term) continue;
      auto [it, inserted] = index_.try_emplace(s);
      if (inserted) {
        for (std::uint32_t i = 0; i < rows_.size(); ++i) it->second[rows_[i][s]].push_back(i);
        charged_.add(rows_.size() * (sizeof(std::uint32_t) + 32));
      }
      auto hit = it->second.find(probe[s]);
      return hit == it->second.end() ? &none_ : &hit->second;
    }
    return nullptr;
  }

 private:
  std::vector<Row> rows_;
  std::vector<std::uint32_t> always_;
  std::unordered_map<std::uint32_t, std::unordered_map<TermId, std::vector<std::uint32_t>>> index_;
  const std::vector<std::uint32_t> none_{};
  RunContext* ctx_;
  Charged charged_;
};

// The right side of a join: handed each left row (sideways) or evaluated once
// on its own and kept. Evaluated on its own means without any binding from
// outside, so the kept rows serve the whole run, and a join whose other
// parts take the outside's bindings may hold such a side.
class RightSide {
 public:
  RightSide(std::unique_ptr<Iter> it, bool sideways, RunContext& ctx)
      : it_(std::move(it)), sideways_(sideways), ctx_(&ctx), alone_(ctx.width(), no_term), kept_(ctx) {}

  bool sideways() const { return sideways_; }

  // The side's rows as they come, opened on `input`: what a join's first
  // part gets, whose input is the join's own.
  void stream(const Row& input) {
    direct_ = true;
    it_->open(input);
  }

  void start(const Row& left) {
    left_ = &left;
    direct_ = false;
    if (sideways_) {
      it_->open(left);
      return;
    }
    if (!kept_valid_) {
      kept_.clear();
      it_->open(alone_);
      Row r;
      while (it_->next(r) && kept_.add(r)) {
      }
      kept_.finish();
      kept_valid_ = true;
    }
    candidates_ = kept_.candidates(left);
    pos_ = 0;
  }

  // The next right row joined with the left one.
  bool next(Row& out) {
    if (sideways_ || direct_) return it_->next(out);
    std::size_t end = candidates_ ? candidates_->size() : kept_.size();
    while (pos_ < end) {
      if (!ctx_->keep_going()) return false;
      std::size_t i = candidates_ ? (*candidates_)[pos_] : pos_;
      ++pos_;
      const Row& r = kept_.row(i);
      if (compatible(*left_, r)) {
        merge_into(out, *left_, r);
        return true;
      }
    }
    return false;
  }

 private:
  std::unique_ptr<Iter> it_;
  bool sideways_;
  bool direct_ = false;  // streaming (see stream)
  RunContext* ctx_;
  const Row alone_;  // no variable bound
  const Row* left_ = nullptr;
  KeptRows kept_;
  const std::vector<std::uint32_t>* candidates_ = nullptr;
  bool kept_valid_ = false;
  std::size_t pos_ = 0;
};

// ------------------------------------------------------------ BGP

struct Position {
  bool is_var = false;
  std::uint32_t slot = 0;
  TermId id = no_term;
};

// The triples of a basic graph pattern and the parts the optimiser joined
// in (paths, sub-selects, tables), evaluated in one order chosen when it
// opens: members are numbered triples first, then parts.
class BgpIter final : public Iter {
 public:
  BgpIter(const Op& op, RunContext& ctx, bool substitute) : ctx_(ctx), filters_(compile_exprs(op.exprs, ctx)) {
    for (const Expr& e : op.exprs) {
      std::vector<std::uint32_t> used;
      collect_slots(e, used);
      filter_slots_.push_back(std::move(used));
    }
    for (const PatternTriple& t : op.triples) {
      std::array<Position, 3> p;
      const Node* nodes[3] = {&t.subject, &t.predicate, &t.object};
      for (int k = 0; k < 3; ++k) {
        if (nodes[k]->kind == NodeKind::Variable) {
          p[k].is_var = true;
          p[k].slot = ctx.slot(nodes[k]->value);
        } else {
          p[k].id = ctx.intern(*nodes[k]);
        }
      }
      patterns_.push_back(p);
    }
    for (const OpPtr& c : op.children) {
      parts_.push_back(make_part(*c, substitute));
      if (ctx.error) return;
    }
    saved_.resize(parts_.size());
    count_links();
  }

  void open(const Row& input) override {
    base_ = input;
    stack_.clear();
    started_ = false;
    unbound_input_ = std::all_of(input.begin(), input.end(), [](TermId t) { return t == no_term; });
    choose_order();
    place_filters();
  }

  // Depth first over the members in their chosen order. One working row is
  // shared by all levels: a triple's level undoes its own bindings before
  // trying its next triple, so no row is copied per triple; a part's level
  // puts back the row it started from.
  bool next(Row& out) override {
    if (!started_) {
      started_ = true;
      if (!passes(before_, base_)) return false;
      if (order_.empty()) {
        out = base_;
        return true;
      }
      work_ = base_;
      push(0);
    }
    const std::size_t n = order_.size();
    while (!stack_.empty()) {
      if (!ctx_.keep_going()) return false;
      Level& l = stack_.back();
      std::size_t k = stack_.size() - 1;
      if (order_[k] >= patterns_.size()) {
        Part& part = parts_[order_[k] - patterns_.size()];
        if (!part.side.next(scratch_)) {
          work_ = saved_[order_[k] - patterns_.size()];
          stack_.pop_back();
          if (ctx_.error) return false;
          continue;
        }
        work_.swap(scratch_);  // the part's row extends the one it started from
      } else {
        undo(l);
        if (l.pos == l.range.size()) {
          stack_.pop_back();
          continue;
        }
        Triple t = l.range.begin()[static_cast<std::ptrdiff_t>(l.pos++)];
        if (!bind(patterns_[order_[k]], t, l)) continue;
      }
      if (!passes(at_level_[k], work_)) continue;
      if (k + 1 == n) {
        out = work_;
        return true;
      }
      push(k + 1);
    }
    return false;
  }

 private:
  struct Level {
    TripleRange range;
    std::size_t pos = 0;
    std::array<std::uint32_t, 3> bound{};  // slots this level bound for its current triple
    int bound_count = 0;
  };

  // A part: its operators behind a join's right side (handed each row, or
  // evaluated once and probed, as for any join), the variables it may bind
  // and those it binds in every row.
  struct Part {
    RightSide side;
    const Op* op = nullptr;
    std::vector<std::uint32_t> slots;
    std::vector<std::uint32_t> certain;
    Position subject, object;  // a path's ends
  };

  Part make_part(const Op& op, bool substitute) {
    Part part{RightSide(build_iter(op, ctx_, substitute), substitute || sideways_safe(op), ctx_), &op, {}, {}, {}, {}};
    std::vector<std::string> names;
    in_scope_variables(op, names);
    for (std::size_t from = 0; from < names.size(); from += 64) {
      std::vector<std::string> chunk(names.begin() + static_cast<std::ptrdiff_t>(from),
                                     names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), from + 64)));
      BoundMemo memo;
      const std::uint64_t bits = certainly_bound(op, chunk, memo);
      for (std::size_t i = 0; i < chunk.size(); ++i) {
        const std::uint32_t slot = ctx_.slot(chunk[i]);
        part.slots.push_back(slot);
        if ((bits >> i) & 1) part.certain.push_back(slot);
      }
    }
    if (op.kind == OpKind::Path) {
      part.subject = position(op.subject);
      part.object = position(op.object);
    }
    return part;
  }

  Position position(const Node& n) {
    Position p;
    if (n.kind == NodeKind::Variable) {
      p.is_var = true;
      p.slot = ctx_.slot(n.value);
    } else {
      p.id = ctx_.intern(n);
    }
    return p;
  }

  TermId value(const Position& p, const Row& r) const { return p.is_var ? r[p.slot] : p.id; }

  void undo(Level& l) {
    for (int i = 0; i < l.bound_count; ++i) work_[l.bound[static_cast<std::size_t>(i)]] = no_term;
    l.bound_count = 0;
  }

  bool bind(const std::array<Position, 3>& p, const Triple& t, Level& l) {
    const TermId v[3] = {t.s, t.p, t.o};
    for (int k = 0; k < 3; ++k) {
      if (!p[k].is_var) continue;
      TermId& cell = work_[p[k].slot];
      if (cell == no_term) {
        cell = v[k];
        l.bound[static_cast<std::size_t>(l.bound_count++)] = p[k].slot;
      } else if (cell != v[k]) {
        undo(l);
        return false;
      }
    }
    return true;
  }

  void push(std::size_t k) {
    stack_.emplace_back();
    if (order_[k] >= patterns_.size()) {
      const std::size_t i = order_[k] - patterns_.size();
      saved_[i] = work_;
      // The first member's input is the pattern's own: a part that must be
      // evaluated alone streams it like a join's left side, unkept, unless
      // the input binds something.
      if (k == 0 && (parts_[i].side.sideways() || unbound_input_)) {
        parts_[i].side.stream(saved_[i]);
      } else {
        parts_[i].side.start(saved_[i]);
      }
      return;
    }
    const auto& p = patterns_[order_[k]];
    stack_.back().range = ctx_.store.match({value(p[0], work_), value(p[1], work_), value(p[2], work_)});
  }

  void collect_slots(const Expr& e, std::vector<std::uint32_t>& out) const {
    if (e.kind == ExprKind::Variable) {
      auto it = ctx_.slots.find(e.term.value);
      if (it != ctx_.slots.end()) out.push_back(it->second);
    }
    for (const Expr& a : e.args) collect_slots(a, out);
  }

  // Whether member m binds the slot in each of its rows.
  bool binds(std::size_t m, std::uint32_t slot) const {
    if (m >= patterns_.size()) {
      const std::vector<std::uint32_t>& certain = parts_[m - patterns_.size()].certain;
      return std::find(certain.begin(), certain.end(), slot) != certain.end();
    }
    return std::any_of(patterns_[m].begin(), patterns_[m].end(),
                       [&](const Position& p) { return p.is_var && p.slot == slot; });
  }

  // Each filter is tested right after the member that binds the last of its
  // variables, so failing rows are dropped before the next members run.
  void place_filters() {
    before_.clear();
    at_level_.assign(order_.size(), {});
    for (std::size_t f = 0; f < filters_.size(); ++f) {
      int level = -1;
      for (std::uint32_t slot : filter_slots_[f]) {
        if (base_[slot] != no_term) continue;
        for (std::size_t k = 0; k < order_.size(); ++k) {
          if (binds(order_[k], slot)) {
            level = std::max(level, static_cast<int>(k));
            break;
          }
        }
      }
      if (level < 0 || order_.empty()) {
        before_.push_back(f);
      } else {
        at_level_[static_cast<std::size_t>(level)].push_back(f);
      }
    }
  }

  bool passes(const std::vector<std::size_t>& which, const Row& r) {
    for (std::size_t f : which) {
      if (ebv(eval_expr(filters_[f], r, ctx_), ctx_) != 1) return false;
    }
    return true;
  }

  // A part's rows with what the input binds: a path from a bound end
  // reaches few nodes; the others are sized on their own.
  double part_size(const Part& part) {
    if (part.op->kind == OpKind::Path) {
      return estimate_path(part.op->path, value(part.subject, base_), value(part.object, base_), ctx_);
    }
    return estimate_rows(*part.op, ctx_);
  }

  // Per member, how many others name its variables (each variable's other
  // members summed): what breaks a tie in the order.
  void count_links() {
    const std::size_t n = patterns_.size() + parts_.size();
    std::vector<std::vector<std::uint32_t>> slots(n);
    std::vector<std::uint32_t> naming(ctx_.width(), 0);
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= patterns_.size()) {
        slots[i] = parts_[i - patterns_.size()].slots;
      } else {
        for (const Position& p : patterns_[i]) {
          if (p.is_var) slots[i].push_back(p.slot);
        }
      }
      for (std::uint32_t slot : slots[i]) ++naming[slot];
    }
    links_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::uint32_t slot : slots[i]) links_[i] += naming[slot] - 1;
    }
  }

  // Greedy order: next the member with the fewest matches given constants
  // and input bindings (a part by its estimated size), strongly preferring
  // members that share a variable with those already placed (their matches
  // shrink once it is bound).
  void choose_order() {
    const std::size_t triples = patterns_.size();
    const std::size_t n = triples + parts_.size();
    order_.clear();
    std::vector<double> counts(n);
    for (std::size_t i = 0; i < triples; ++i) {
      const auto& p = patterns_[i];
      counts[i] = static_cast<double>(ctx_.store.count({value(p[0], base_), value(p[1], base_), value(p[2], base_)}));
      // A variable written twice ("?a :p ?a") joins the pattern with itself:
      // the index counts every triple of :p, few of which match.
      for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
          if (p[a].is_var && p[b].is_var && p[a].slot == p[b].slot && base_[p[a].slot] == no_term) counts[i] /= 1000.0;
        }
      }
    }
    for (std::size_t i = triples; i < n; ++i) counts[i] = part_size(parts_[i - triples]);
    std::vector<bool> bound(ctx_.width(), false);
    for (std::size_t s = 0; s < base_.size(); ++s) bound[s] = base_[s] != no_term;
    auto newly_bound = [&](std::uint32_t slot) { return base_[slot] == no_term && bound[slot]; };
    std::vector<bool> used(n, false);
    for (std::size_t step = 0; step < n; ++step) {
      std::size_t best = n;
      double best_cost = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (used[i]) continue;
        int shared = 0;
        if (i < triples) {
          for (const Position& p : patterns_[i]) {
            if (p.is_var && newly_bound(p.slot)) ++shared;
          }
        } else {
          for (std::uint32_t slot : parts_[i - triples].slots) shared += newly_bound(slot) ? 1 : 0;
        }
        double cost = counts[i];
        for (int k = 0; k < shared; ++k) cost /= 1000.0;
        if (step > 0 && shared == 0 && counts[i] > 1) cost *= 1e6;  // a cross product
        // Between two as small, the one sharing variables with more of the
        // others: the members after it then shrink instead of multiplying.
        if (best == n || cost < best_cost || (cost == best_cost && links_[i] > links_[best])) {
          best = i;
          best_cost = cost;
        }
      }
      used[best] = true;
      order_.push_back(best);
      if (best < triples) {
        for (const Position& p : patterns_[best]) {
          if (p.is_var) bound[p.slot] = true;
        }
      } else {
        for (std::uint32_t slot : parts_[best - triples].slots) bound[slot] = true;
      }
    }
  }

  RunContext& ctx_;
  std::vector<CompiledExpr> filters_;
  std::vector<std::vector<std::uint32_t>> filter_slots_;
  std::vector<std::size_t> before_;                 // filters to test on the input
  std::vector<std::vector<std::size_t>> at_level_;  // filters to test after the k-th member
  std::vector<std::array<Position, 3>> patterns_;
  std::vector<Part> parts_;
  std::vector<Row> saved_;  // per part: the row its level started from
  std::vector<std::size_t> links_;  // per member, see count_links
  std::vector<std::size_t> order_;
  Row base_;
  Row work_;
  Row scratch_;
  bool unbound_input_ = true;  // base_ binds nothing
  std::vector<Level> stack_;
  bool started_ = false;
};

// ------------------------------------------------------------ paths

class PathIter final : public Iter {
 public:
  PathIter(const Op& op, RunContext& ctx) : ctx_(ctx), path_(op.path), charged_(ctx), closure_(has_closure(op.path)) {
    init(op.subject, subject_);
    init(op.object, object_);
  }

  void open(const Row& input) override {
    base_ = input;
    pos_ = 0;
    TermId s = value(subject_, input);
    TermId o = value(object_, input);
    // The pairs depend on the ends alone: a path joined to each row of a
    // product, or to rows that bind its ends alike, walks once.
    if (filled_ && s == filled_s_ && o == filled_o_) return;
    pairs_.clear();
    charged_.clear();
    fill(s, o);
    filled_ = !ctx_.error;
    filled_s_ = s;
    filled_o_ = o;
  }

  // Written into `out` in place: a caller that keeps its row between calls
  // (a join, a basic graph pattern's part) then allocates nothing per pair.
  bool next(Row& out) override {
    while (pos_ < pairs_.size()) {
      if (!ctx_.keep_going()) return false;
      auto [s, o] = pairs_[pos_++];
      out = base_;
      if (bind(subject_, s, out) && bind(object_, o, out)) return true;
    }
    return false;
  }

 private:
  void fill(TermId s, TermId o) {
    // A term handed in from outside stands for the path evaluated on its own
    // and then joined. A term that is not in the data can then only be one
    // end of a zero-length match whose other end is a constant written in
    // the path (which matches itself regardless); with a variable there the
    // zero-length matches are the data's nodes.
    bool s_absent = subject_.is_var && s != no_term && !in_graph(s);
    bool o_absent = object_.is_var && o != no_term && !in_graph(o);
    if ((s_absent && object_.is_var) || (o_absent && subject_.is_var)) return;
    // From the bound end. With both bound, a closure walks from the end
    // with fewer first steps, as it may reach far more nodes from the other
    // (a path counts the same ways between two nodes either way); without
    // one, sizing both ends would cost as much as the walk.
    bool backward = s == no_term || (o != no_term && closure_ && estimate_path(path_, no_term, o, ctx_) <
                                                                     estimate_path(path_, s, no_term, ctx_));
    if (s != no_term || o != no_term) {
      TermId from = backward ? o : s, to = backward ? s : o;
      std::vector<TermId> ends;
      targets(from, path_, backward, ends);
      for (TermId e : ends) {
        if (to != no_term && e != to) continue;
        if (backward) {
          pairs_.emplace_back(e, o);
        } else {
          pairs_.emplace_back(s, e);
        }
      }
      charged_.add(pairs_.size() * sizeof(pairs_[0]));
      return;
    }
    std::vector<TermId> starts;
    if (!start_candidates(path_, false, starts)) starts = all_nodes();
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (TermId n : starts) {
      if (!ctx_.keep_going()) return;
      std::vector<TermId> ends;
      targets(n, path_, false, ends);
      for (TermId e : ends) pairs_.emplace_back(n, e);
      if (!charged_.add(ends.size() * sizeof(pairs_[0]))) return;
    }
  }

  static bool has_closure(const Path& p) {
    if (p.kind == PathKind::ZeroOrMore || p.kind == PathKind::OneOrMore) return true;
    return std::any_of(p.children.begin(), p.children.end(), [](const Path& c) { return has_closure(c); });
  }

  void init(const Node& n, Position& p) {
    if (n.kind == NodeKind::Variable) {
      p.is_var = true;
      p.slot = ctx_.slot(n.value);
    } else {
      p.id = ctx_.intern(n);
    }
  }
  static TermId value(const Position& p, const Row& r) { return p.is_var ? r[p.slot] : p.id; }
  static bool bind(const Position& p, TermId v, Row& r) {
    if (!p.is_var) return p.id == v;
    if (r[p.slot] == no_term) {
      r[p.slot] = v;
      return true;
    }
    return r[p.slot] == v;
  }

  // The nodes a path can start from when neither end is bound: the subjects
  // of its first links. False when any node can (a zero-length step).
  bool start_candidates(const Path& p, bool inverse, std::vector<TermId>& out) {
    switch (p.kind) {
      case PathKind::Link: {
        TermId pred = ctx_.link_id(p);
        if (pred == no_term) return true;
        TermId last = no_term;
        for (Triple t : ctx_.store.match({no_term, pred, no_term})) {
          TermId n = inverse ? t.o : t.s;
          if (n != last) out.push_back(n);
          last = n;
        }
        return true;
      }
      case PathKind::Inverse: return start_candidates(p.children.front(), !inverse, out);
      case PathKind::Sequence:
        return start_candidates(inverse ? p.children.back() : p.children.front(), inverse, out);
      case PathKind::Alternative:
        for (const Path& c : p.children) {
          if (!start_candidates(c, inverse, out)) return false;
        }
        return true;
      case PathKind::OneOrMore: return start_candidates(p.children.front(), inverse, out);
      case PathKind::ZeroOrMore:
      case PathKind::ZeroOrOne:
      case PathKind::Negated: return false;
    }
    return false;
  }

  bool in_graph(TermId x) const {
    return ctx_.store.count({x, no_term, no_term}) > 0 || ctx_.store.count({no_term, no_term, x}) > 0;
  }

  std::vector<TermId> all_nodes() {
    std::vector<TermId> nodes;
    for (Triple t : ctx_.store.match({})) {
      nodes.push_back(t.s);
      nodes.push_back(t.o);
    }
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
  }

  // Every y with (x path y), or (y path x) when `inverse`; duplicates as the
  // path's own semantics give them (closures give each node once).
  void targets(TermId x, const Path& p, bool inverse, std::vector<TermId>& out) {
    switch (p.kind) {
      case PathKind::Link: {
        TermId pred = ctx_.link_id(p);
        if (pred == no_term) return;
        TriplePattern tp = inverse ? TriplePattern{no_term, pred, x} : TriplePattern{x, pred, no_term};
        if (!ctx_.keep_going()) return;
        for (Triple t : ctx_.store.match(tp)) out.push_back(inverse ? t.s : t.o);
        return;
      }
      case PathKind::Inverse:
        targets(x, p.children.front(), !inverse, out);
        return;
      case PathKind::Sequence: {
        // A frontier keeps duplicates, so alternatives in a sequence can
        // grow it geometrically: it counts toward the memory budget.
        std::vector<TermId> frontier{x};
        std::uint64_t held = 0;
        std::size_t n = p.children.size();
        for (std::size_t i = 0; i < n && !ctx_.error; ++i) {
          const Path& step = p.children[inverse ? n - 1 - i : i];
          std::vector<TermId> next;
          for (TermId f : frontier) {
            if (!ctx_.keep_going()) break;
            targets(f, step, inverse, next);
          }
          frontier = std::move(next);
          ctx_.release(held);
          held = frontier.size() * sizeof(TermId);
          ctx_.charge(held);
        }
        ctx_.release(held);
        if (!ctx_.error) out.insert(out.end(), frontier.begin(), frontier.end());
        return;
      }
      case PathKind::Alternative:
        for (const Path& c : p.children) targets(x, c, inverse, out);
        return;
      case PathKind::ZeroOrOne: {
        std::vector<TermId> found{x};
        targets(x, p.children.front(), inverse, found);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        out.insert(out.end(), found.begin(), found.end());
        return;
      }
      case PathKind::ZeroOrMore:
      case PathKind::OneOrMore: {
        // Breadth first over visited nodes: cycles end the walk.
        std::unordered_set<TermId> seen;
        std::vector<TermId> queue;
        std::vector<TermId> result;
        if (p.kind == PathKind::ZeroOrMore) {
          seen.insert(x);
          result.push_back(x);
          queue.push_back(x);
        } else {
          std::vector<TermId> first;
          targets(x, p.children.front(), inverse, first);
          for (TermId f : first) {
            if (seen.insert(f).second) {
              result.push_back(f);
              queue.push_back(f);
            }
          }
        }
        for (std::size_t qi = 0; qi < queue.size(); ++qi) {
          if (!ctx_.keep_going()) return;
          std::vector<TermId> step;
          targets(queue[qi], p.children.front(), inverse, step);
          for (TermId f : step) {
            if (seen.insert(f).second) {
              result.push_back(f);
              queue.push_back(f);
            }
          }
        }
        out.insert(out.end(), result.begin(), result.end());
        return;
      }
      case PathKind::Negated: {
        bool forward_part = !p.negated.empty() || p.negated_inverse.empty();
        bool inverse_part = !p.negated_inverse.empty();
        auto excluded = [&](TermId pred, const std::vector<std::string>& list) {
          std::string_view iri = ctx_.terms.lexical(pred);
          return std::find(list.begin(), list.end(), iri) != list.end();
        };
        if (forward_part) {
          TriplePattern tp = inverse ? TriplePattern{no_term, no_term, x} : TriplePattern{x, no_term, no_term};
          for (Triple t : ctx_.store.match(tp)) {
            if (!excluded(t.p, p.negated)) out.push_back(inverse ? t.s : t.o);
          }
        }
        if (inverse_part) {
          TriplePattern tp = inverse ? TriplePattern{x, no_term, no_term} : TriplePattern{no_term, no_term, x};
          for (Triple t : ctx_.store.match(tp)) {
            if (!excluded(t.p, p.negated_inverse)) out.push_back(inverse ? t.o : t.s);
          }
        }
        return;
      }
    }
  }

  RunContext& ctx_;
  const Path& path_;
  Position subject_, object_;
  Row base_;
  std::vector<std::pair<TermId, TermId>> pairs_;
  Charged charged_;  // pairs_
  std::size_t pos_ = 0;
  bool closure_;         // the path holds a * or a +
  bool filled_ = false;  // pairs_ are the path's between filled_s_ and filled_o_
  TermId filled_s_ = no_term, filled_o_ = no_term;
};

// ------------------------------------------------------------ joins

class JoinIter final : public Iter {
 public:
  JoinIter(std::unique_ptr<Iter> left, RightSide right)
      : left_(std::move(left)), right_(std::move(right)) {}

  void open(const Row& input) override {
    left_->open(input);
    have_left_ = false;
  }

  bool next(Row& out) override {
    for (;;) {
      if (!have_left_) {
        if (!left_->next(left_row_)) return false;
        have_left_ = true;
        right_.start(left_row_);
      }
      if (right_.next(out)) return true;
      have_left_ = false;
    }
  }

 private:
  std::unique_ptr<Iter> left_;
  RightSide right_;
  Row left_row_;
  bool have_left_ = false;
};

class LeftJoinIter final : public Iter {
 public:
  LeftJoinIter(std::unique_ptr<Iter> left, RightSide right, const std::vector<Expr>& filter,
               RunContext& ctx)
      : left_(std::move(left)), right_(std::move(right)), filter_(compile_exprs(filter, ctx)), ctx_(ctx) {}

  void open(const Row& input) override {
    left_->open(input);
    have_left_ = false;
  }

  bool next(Row& out) override {
    for (;;) {
      if (!have_left_) {
        if (!left_->next(left_row_)) return false;
        have_left_ = true;
        matched_ = false;
        right_.start(left_row_);
      }
      while (right_.next(out)) {
        if (passes(out)) {
          matched_ = true;
          return true;
        }
      }
      have_left_ = false;
      if (ctx_.error) return false;
      if (!matched_) {
        out = left_row_;
        return true;
      }
    }
  }

 private:
  bool passes(const Row& r) {
    for (CompiledExpr& e : filter_) {
      if (ebv(eval_expr(e, r, ctx_), ctx_) != 1) return false;
    }
    return true;
  }

  std::unique_ptr<Iter> left_;
  RightSide right_;
  std::vector<CompiledExpr> filter_;
  RunContext& ctx_;
  Row left_row_;
  bool have_left_ = false;
  bool matched_ = false;
};

class MinusIter final : public Iter {
 public:
  MinusIter(std::unique_ptr<Iter> left, std::unique_ptr<Iter> right, RunContext& ctx)
      : left_(std::move(left)), right_(std::move(right)), ctx_(ctx), kept_(ctx) {}

  void open(const Row& input) override {
    left_->open(input);
    if (!kept_valid_ || input != kept_for_) {
      kept_.clear();
      right_->open(input);
      Row r;
      while (right_->next(r) && kept_.add(r)) {
      }
      kept_.finish();
      kept_for_ = input;
      kept_valid_ = true;
    }
  }

  bool next(Row& out) override {
    while (left_->next(out)) {
      bool removed = false;
      const std::vector<std::uint32_t>* cand = kept_.candidates(out);
      std::size_t end = cand ? cand->size() : kept_.size();
      for (std::size_t k = 0; k < end && !removed; ++k) {
        if (!ctx_.keep_going()) return false;
        const Row& r = kept_.row(cand ? (*cand)[k] : k);
        if (!compatible(out, r)) continue;
        bool shared = false;
        for (std::size_t i = 0; i < r.size() && !shared; ++i) {
          shared = r[i] != no_term && out[i] != no_term && kept_for_[i] == no_term;
        }
        if (shared) removed = true;
      }
      if (!removed) return true;
    }
    return false;
  }

 private:
  std::unique_ptr<Iter> left_, right_;
  RunContext& ctx_;
  KeptRows kept_;
  Row kept_for_;
  bool kept_valid_ = false;
};

// The branches one after the other, each opened when its turn comes.
class UnionIter final : public Iter {
 public:
  UnionIter(std::vector<std::unique_ptr<Iter>> branches, RunContext& ctx)
      : branches_(std::move(branches)), ctx_(ctx) {}
  void open(const Row& input) override {
    input_ = input;
    at_ = 0;
    if (!branches_.empty()) branches_.front()->open(input_);
  }
  bool next(Row& out) override {
    while (at_ < branches_.size()) {
      if (branches_[at_]->next(out)) return true;
      if (ctx_.error || ++at_ == branches_.size() || !ctx_.keep_going()) return false;
      branches_[at_]->open(input_);
    }
    return false;
  }

 private:
  std::vector<std::unique_ptr<Iter>> branches_;
  RunContext& ctx_;
  Row input_;
  std::size_t at_ = 0;
};

// ------------------------------------------------------------ row operators

class FilterIter final : public Iter {
 public:
  FilterIter(std::unique_ptr<Iter> child, const std::vector<Expr>& exprs, RunContext& ctx)
      : child_(std::move(child)), exprs_(compile_exprs(exprs, ctx)), ctx_(ctx) {}
  void open(const Row& input) override { child_->open(input); }
  bool next(Row& out) override {
    while (child_->next(out)) {
      bool pass = true;
      for (CompiledExpr& e : exprs_) {
        if (ebv(eval_expr(e, out, ctx_), ctx_) != 1) {
          pass = false;
          break;
        }
      }
      if (ctx_.error) return false;
      if (pass) return true;
    }
    return false;
  }

 private:
  std::unique_ptr<Iter> child_;
  std::vector<CompiledExpr> exprs_;
  RunContext& ctx_;
};

class ExtendIter final : public Iter {
 public:
  ExtendIter(std::unique_ptr<Iter> child, const Op& op, RunContext& ctx)
      : child_(std::move(child)),
        expr_(compile_expr(op.exprs.front(), ctx)),
        slot_(ctx.slot(op.var)),
        ctx_(ctx),
        // A chain of extends works on one solution: BNODE("x") in each of
        // them gives the same blank node, so the scope moves on only below.
        new_solution_(op.children.front()->kind != OpKind::Extend) {}
  void open(const Row& input) override { child_->open(input); }
  bool next(Row& out) override {
    while (child_->next(out)) {
      if (new_solution_) ctx_.fn.next_solution();
      TermId v = eval_expr(expr_, out, ctx_);
      if (ctx_.error) return false;
      if (out[slot_] != no_term && v != no_term && out[slot_] != v) continue;  // substituted
      if (v != no_term) out[slot_] = v;
      return true;
    }
    return false;
  }

 private:
  std::unique_ptr<Iter> child_;
  CompiledExpr expr_;
  std::uint32_t slot_;
  RunContext& ctx_;
  bool new_solution_;
};

class ValuesIter final : public Iter {
 public:
  ValuesIter(const Op& op, RunContext& ctx) : ctx_(ctx) {
    for (const auto& row : op.rows) {
      if (!ctx.charge(ctx.row_bytes()) || !ctx.charge_terms()) return;
      Row r(ctx.width(), no_term);
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (row[i]) r[ctx.slot(op.vars[i])] = ctx.intern(*row[i]);
      }
      rows_.push_back(std::move(r));
    }
  }
  void open(const Row& input) override {
    input_ = input;
    pos_ = 0;
  }
  bool next(Row& out) override {
    while (pos_ < rows_.size()) {
      if (!ctx_.keep_going()) return false;
      const Row& r = rows_[pos_++];
      if (compatible(input_, r)) {
        merge_into(out, input_, r);
        return true;
      }
    }
    return false;
  }

 private:
  RunContext& ctx_;
  std::vector<Row> rows_;
  Row input_;
  std::size_t pos_ = 0;
};

class ProjectIter final : public Iter {
 public:
  ProjectIter(std::unique_ptr<Iter> child, const Op& op, RunContext& ctx) : child_(std::move(child)) {
    for (const std::string& v : op.vars) slots_.push_back(ctx.slot(v));
  }
  void open(const Row& input) override {
    input_ = input;
    child_->open(input);
  }
  bool next(Row& out) override {
    if (!child_->next(row_)) return false;
    out = input_;
    for (std::uint32_t s : slots_) out[s] = row_[s];
    return true;
  }

 private:
  std::unique_ptr<Iter> child_;
  std::vector<std::uint32_t> slots_;
  Row input_, row_;
};

class DistinctIter final : public Iter {
 public:
  DistinctIter(std::unique_ptr<Iter> child, RunContext& ctx)
      : child_(std::move(child)), ctx_(ctx), charged_(ctx) {}
  void open(const Row& input) override {
    seen_.clear();
    charged_.clear();
    child_->open(input);
  }
  bool next(Row& out) override {
    while (child_->next(out)) {
      if (seen_.insert(out).second) return charged_.add(ctx_.row_bytes() + 16);
    }
    return false;
  }

 private:
  std::unique_ptr<Iter> child_;
  RunContext& ctx_;
  Charged charged_;
  std::unordered_set<Row, RowHash> seen_;
};

class SliceIter final : public Iter {
 public:
  SliceIter(std::unique_ptr<Iter> child, const Op& op)
      : child_(std::move(child)), offset_(op.offset), limit_(op.limit) {}
  void open(const Row& input) override {
    child_->open(input);
    skipped_ = 0;
    given_ = 0;
  }
  bool next(Row& out) override {
    if (given_ >= limit_) return false;
    while (skipped_ < offset_) {
      if (!child_->next(out)) return false;
      ++skipped_;
    }
    if (!child_->next(out)) return false;
    ++given_;
    return true;
  }

 private:
  std::unique_ptr<Iter> child_;
  std::uint64_t offset_, limit_, skipped_ = 0, given_ = 0;
};

class OrderIter final : public Iter {
 public:
  OrderIter(std::unique_ptr<Iter> child, const Op& op, RunContext& ctx)
      : child_(std::move(child)), order_(op.order), ctx_(ctx), charged_(ctx) {
    for (const OrderCondition& c : order_) keys_.push_back(compile_expr(c.expr, ctx));
  }
  void open(const Row& input) override {
    child_->open(input);
    rows_.clear();
    charged_.clear();
    pos_ = 0;
    Row r;
    std::vector<std::pair<std::vector<TermId>, Row>> keyed;
    const std::uint64_t entry = ctx_.row_bytes() + sizeof(std::vector<TermId>) + 16 + order_.size() * sizeof(TermId);
    while (child_->next(r)) {
      std::vector<TermId> keys;
      for (CompiledExpr& c : keys_) keys.push_back(eval_expr(c, r, ctx_));
      keyed.emplace_back(std::move(keys), r);
      if (!charged_.add(entry)) return;
    }
    if (ctx_.error) return;
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      for (std::size_t i = 0; i < order_.size(); ++i) {
        int c = order_compare(ctx_.terms, a.first[i], b.first[i]);
        if (c != 0) return order_[i].descending ? c > 0 : c < 0;
      }
      return false;
    });
    for (auto& k : keyed) rows_.push_back(std::move(k.second));
  }
  bool next(Row& out) override {
    if (ctx_.error || pos_ >= rows_.size()) return false;
    out = std::move(rows_[pos_++]);
    return true;
  }

 private:
  std::unique_ptr<Iter> child_;
  const std::vector<OrderCondition>& order_;
  std::vector<CompiledExpr> keys_;  // order_'s expressions
  RunContext& ctx_;
  Charged charged_;  // rows_
  std::vector<Row> rows_;
  std::size_t pos_ = 0;
};

class GroupIter final : public Iter {
 public:
  GroupIter(std::unique_ptr<Iter> child, const Op& op, RunContext& ctx)
      : child_(std::move(child)), op_(op), ctx_(ctx), charged_(ctx) {
    for (const GroupKey& k : op_.keys) keys_.push_back(compile_expr(k.expr, ctx));
    for (const AggregateBinding& a : op_.aggregates) {
      const Expr& agg = a.expr;
      // SUM and AVG without DISTINCT fold decoded numbers; the rest take terms.
      if ((agg.aggregate == Aggregate::Sum || agg.aggregate == Aggregate::Avg) && !agg.distinct && !agg.args.empty()) {
        numbers_.push_back(compile_number(agg.args.front(), ctx));
        args_.emplace_back();
      } else {
        numbers_.emplace_back();
        args_.push_back(agg.args.empty() ? std::optional<CompiledExpr>() : compile_expr(agg.args.front(), ctx));
      }
    }
  }

  void open(const Row& input) override {
    child_->open(input);
    out_.clear();
    charged_.clear();
    pos_ = 0;
    // Groups in order of first appearance, so output does not depend on hashing.
    std::unordered_map<std::vector<TermId>, std::size_t, RowHash> index;
    std::vector<std::vector<TermId>> keys;
    std::vector<std::vector<AggregateState>> states;
    const std::size_t n = op_.aggregates.size();
    // A group holds its key twice (list and index) and its states.
    const std::uint64_t group_bytes =
        2 * (sizeof(std::vector<TermId>) + 16 + op_.keys.size() * sizeof(TermId)) + 32 +
        sizeof(std::vector<AggregateState>) + 16 + n * sizeof(AggregateState);
    Row r;
    std::vector<TermId> key;
    while (child_->next(r)) {
      key.clear();
      for (CompiledExpr& k : keys_) key.push_back(eval_expr(k, r, ctx_));
      auto [it, inserted] = index.try_emplace(key, keys.size());
      if (inserted) {
        keys.push_back(key);
        states.emplace_back(n);
        if (!charged_.add(group_bytes)) break;
      }
      std::vector<AggregateState>& st = states[it->second];
      for (std::size_t i = 0; i < n; ++i) {
        const Expr& agg = op_.aggregates[i].expr;
        if (agg.args.empty()) {
          if (agg.distinct) {
            if (!st[i].rows.insert(r).second) continue;
            charged_.add(ctx_.row_bytes() + 16);
          }
          aggregate_add(agg, st[i], no_term, ctx_);
          continue;
        }
        if (numbers_[i]) {
          aggregate_add_number(st[i], read_number(*numbers_[i], r, ctx_));
          continue;
        }
        TermId v = eval_expr(*args_[i], r, ctx_);
        if (agg.distinct) {
          if (!st[i].seen.insert(v).second) continue;
          charged_.add(32);
        }
        const std::size_t text = st[i].text.capacity();
        aggregate_add(agg, st[i], v, ctx_);
        if (st[i].text.capacity() != text) charged_.add(st[i].text.capacity() - text);  // GROUP_CONCAT grew
      }
      if (ctx_.error) break;
    }
    if (ctx_.error) return;
    if (keys.empty() && op_.keys.empty()) {  // no GROUP BY: one group, even when empty
      keys.emplace_back();
      states.emplace_back(n);
    }
    for (std::size_t g = 0; g < keys.size(); ++g) {
      Row o = input;
      for (std::size_t k = 0; k < op_.keys.size(); ++k) {
        if (!op_.keys[k].var.empty() && keys[g][k] != no_term) o[ctx_.slot(op_.keys[k].var)] = keys[g][k];
      }
      for (std::size_t i = 0; i < n; ++i) {
        TermId v = aggregate_result(op_.aggregates[i].expr, states[g][i], ctx_);
        if (v != no_term) o[ctx_.slot(op_.aggregates[i].var)] = v;
      }
      out_.push_back(std::move(o));
      if (!charged_.add(ctx_.row_bytes()) || !ctx_.charge_terms()) return;
    }
    states.clear();
  }

  bool next(Row& out) override {
    if (ctx_.error || pos_ >= out_.size()) return false;
    out = std::move(out_[pos_++]);
    return true;
  }

 private:
  std::unique_ptr<Iter> child_;
  const Op& op_;
  RunContext& ctx_;
  Charged charged_;  // groups, DISTINCT sets, out_
  std::vector<CompiledExpr> keys_;                   // op_.keys
  std::vector<std::optional<NumberReader>> numbers_;  // per aggregate: SUM/AVG read as numbers
  std::vector<std::optional<CompiledExpr>> args_;     // per aggregate: the argument otherwise
  std::vector<Row> out_;
  std::size_t pos_ = 0;
};

// No named graphs exist: GRAPH matches nothing.
class EmptyIter final : public Iter {
 public:
  void open(const Row&) override {}
  bool next(Row&) override { return false; }
};

class ServiceIter final : public Iter {
 public:
  ServiceIter(const Op& op, RunContext& ctx) : op_(op), ctx_(ctx) {}
  void open(const Row& input) override {
    input_ = input;
    done_ = false;
  }
  bool next(Row& out) override {
    if (done_) return false;
    done_ = true;
    if (op_.silent) {  // a failed SILENT service gives the one empty solution
      out = input_;
      return true;
    }
    ctx_.fail(ErrorCode::Unsupported,
              "SERVICE is not supported: federated queries cannot be run (" + to_sse(op_.name) + ")");
    return false;
  }

 private:
  const Op& op_;
  RunContext& ctx_;
  Row input_;
  bool done_ = false;
};

class PassIter final : public Iter {
 public:
  explicit PassIter(std::unique_ptr<Iter> child) : child_(std::move(child)) {}
  void open(const Row& input) override { child_->open(input); }
  bool next(Row& out) override { return child_->next(out); }

 private:
  std::unique_ptr<Iter> child_;
};

// Gives the input once: the pattern of a sub-select evaluated on its own.
class IsolatedIter final : public Iter {
 public:
  IsolatedIter(std::unique_ptr<Iter> child, RunContext& ctx)
      : child_(std::move(child)), empty_(ctx.width(), no_term) {}
  void open(const Row& input) override {
    input_ = input;
    child_->open(empty_);
  }
  bool next(Row& out) override {
    while (child_->next(row_)) {
      if (compatible(input_, row_)) {
        merge_into(out, input_, row_);
        return true;
      }
    }
    return false;
  }

 private:
  std::unique_ptr<Iter> child_;
  Row empty_, input_, row_;
};

}  // namespace

std::unique_ptr<Iter> build_iter(const Op& op, RunContext& ctx, bool substitute) {
  auto child = [&](std::size_t i) { return build_iter(*op.children[i], ctx, substitute); };
  switch (op.kind) {
    case OpKind::Bgp: return std::make_unique<BgpIter>(op, ctx, substitute);
    case OpKind::Path: return std::make_unique<PathIter>(op, ctx);
    case OpKind::Join:
      return std::make_unique<JoinIter>(
          child(0), RightSide(child(1), substitute || sideways_safe(*op.children[1]), ctx));
    case OpKind::LeftJoin:
      return std::make_unique<LeftJoinIter>(
          child(0), RightSide(child(1), substitute || sideways_safe(*op.children[1]), ctx), op.exprs,
          ctx);
    case OpKind::Filter: return std::make_unique<FilterIter>(child(0), op.exprs, ctx);
    case OpKind::Union: {
      std::vector<std::unique_ptr<Iter>> branches;
      branches.reserve(op.children.size());
      for (std::size_t i = 0; i < op.children.size(); ++i) branches.push_back(child(i));
      return std::make_unique<UnionIter>(std::move(branches), ctx);
    }
    case OpKind::Minus: return std::make_unique<MinusIter>(child(0), child(1), ctx);
    case OpKind::Graph: return std::make_unique<EmptyIter>();
    case OpKind::Service: return std::make_unique<ServiceIter>(op, ctx);
    case OpKind::Extend: return std::make_unique<ExtendIter>(child(0), op, ctx);
    case OpKind::Values: return std::make_unique<ValuesIter>(op, ctx);
    case OpKind::Group: return std::make_unique<GroupIter>(child(0), op, ctx);
    case OpKind::OrderBy: return std::make_unique<OrderIter>(child(0), op, ctx);
    case OpKind::Project: return std::make_unique<ProjectIter>(child(0), op, ctx);
    case OpKind::Distinct:
    case OpKind::Reduced: return std::make_unique<DistinctIter>(child(0), ctx);
    case OpKind::Slice: return std::make_unique<SliceIter>(child(0), op);
    case OpKind::ToMultiSet:
      // A sub-select sees nothing of the enclosing pattern.
      if (substitute) return std::make_unique<PassIter>(child(0));
      return std::make_unique<IsolatedIter>(child(0), ctx);
  }
  return std::make_unique<EmptyIter>();
}

// ------------------------------------------------------------ the run

namespace {

void collect_vars(const Expr& e, std::vector<std::string>& out);

void collect_vars(const Node& n, std::vector<std::string>& out) {
  if (n.kind == NodeKind::Variable) out.push_back(n.value);
}

void collect_vars(const Op& op, std::vector<std::string>& out) {
  for (const PatternTriple& t : op.triples) {
    collect_vars(t.subject, out);
    collect_vars(t.predicate, out);
    collect_vars(t.object, out);
  }
  collect_vars(op.subject, out);
  collect_vars(op.object, out);
  collect_vars(op.name, out);
  if (!op.var.empty()) out.push_back(op.var);
  for (const std::string& v : op.vars) out.push_back(v);
  for (const Expr& e : op.exprs) collect_vars(e, out);
  for (const GroupKey& k : op.keys) {
    collect_vars(k.expr, out);
    if (!k.var.empty()) out.push_back(k.var);
  }
  for (const AggregateBinding& a : op.aggregates) {
    out.push_back(a.var);
    collect_vars(a.expr, out);
  }
  for (const OrderCondition& c : op.order) collect_vars(c.expr, out);
  for (const OpPtr& c : op.children) collect_vars(*c, out);
}

void collect_vars(const Expr& e, std::vector<std::string>& out) {
  if (e.kind == ExprKind::Variable) out.push_back(e.term.value);
  if (e.pattern) collect_vars(*e.pattern, out);
  for (const Expr& a : e.args) collect_vars(a, out);
}

}  // namespace

struct EvalState {
  EvalState(const Query& q, const Store& s, const ExecuteOptions& options) : query(q), ctx(s, options) {}

  const Query& query;
  RunContext ctx;
  std::unique_ptr<Iter> root;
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
  bool fresh(const Triple& t) {
    if (!emitted.insert(t).second) return false;
    ctx.charge(set_entry_bytes);
    return true;
  }

  void instantiate(const Row& r) {
    pending.clear();
    pending_pos = 0;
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
        default: return ctx.intern(n);
      }
    };
    for (const PatternTriple& t : query.construct_template) {
      Triple x{resolve(t.subject), resolve(t.predicate), resolve(t.object)};
      // Triples that are not RDF (unbound parts, literal subjects, non-IRI
      // predicates) are left out.
      if (x.s == no_term || x.p == no_term || x.o == no_term) continue;
      if (is_literal(ctx.terms.kind(x.s)) || ctx.terms.kind(x.p) != TermKind::Iri) continue;
      if (fresh(x)) pending.push_back(x);
    }
  }

  void describe(const Row& r) {
    pending.clear();
    pending_pos = 0;
    for (const Node& n : query.describe) {
      TermId id = n.kind == NodeKind::Variable ? r[ctx.slot(n.value)] : ctx.intern(n);
      if (id == no_term || !described.insert(id).second) continue;
      ctx.charge(set_entry_bytes);
      for (Triple t : ctx.store.match({id, no_term, no_term})) pending.push_back(t);
    }
  }
};

QueryRun::QueryRun(std::unique_ptr<EvalState> state) : state_(std::move(state)) {}
QueryRun::QueryRun(QueryRun&&) noexcept = default;
QueryRun& QueryRun::operator=(QueryRun&&) noexcept = default;
QueryRun::~QueryRun() = default;

QueryForm QueryRun::form() const { return state_->query.form; }
const std::vector<std::string>& QueryRun::variables() const { return state_->query.variables; }
std::span<const TermId> QueryRun::solution() const { return state_->solution; }
const Triple& QueryRun::triple() const { return state_->triple; }
bool QueryRun::boolean() const { return state_->boolean; }
const TermDictionary& QueryRun::terms() const { return state_->ctx.terms; }

Result<bool> QueryRun::next() {
  EvalState& st = *state_;
  if (st.done) return false;
  switch (st.query.form) {
    case QueryForm::Ask:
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
  std::vector<std::string> names = query.variables;
  collect_vars(*query.pattern, names);
  for (const PatternTriple& t : query.construct_template) {
    collect_vars(t.subject, names);
    collect_vars(t.predicate, names);
    collect_vars(t.object, names);
  }
  for (const Node& n : query.describe) collect_vars(n, names);
  for (const std::string& n : names) {
    if (ctx.slots.emplace(n, static_cast<std::uint32_t>(ctx.slot_names.size())).second)
      ctx.slot_names.push_back(n);
  }
  ctx.fn.set_base(query.base);
  for (const std::string& v : query.variables) st->result_slots.push_back(ctx.slot(v));
  st->solution.assign(st->result_slots.size(), no_term);
  st->root = build_iter(*query.pattern, ctx, false);
  if (ctx.error) return *ctx.error;
  st->root->open(Row(ctx.width(), no_term));
  if (ctx.error) return *ctx.error;
  if (query.form == QueryForm::Ask) {
    st->boolean = st->root->next(st->row);
    if (ctx.error) return *ctx.error;
  }
  return QueryRun(std::move(st));
}

}  // namespace wren::sparql
