// Row operators and solution modifiers: FILTER, BIND, VALUES, projection,
// DISTINCT, slices, ORDER BY, sub-selects, and the operators that give
// nothing or fail (GRAPH, SERVICE).

#include "sparql/sparql_eval_internal.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sparql/sparql_eval_sides.h"

namespace wren::sparql {

using util::ErrorCode;

namespace {

class FilterIter final : public Iter {
 public:
  FilterIter(std::unique_ptr<Iter> child, const std::vector<Expr>& exprs, RunContext& ctx)
      : Iter(ctx), child_(std::move(child)), exprs_(compile_exprs(exprs, ctx)) {}
  void open(const Row& input) override { child_->open(input); }
  bool produce(Row& out) override {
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
};

class ExtendIter final : public Iter {
 public:
  ExtendIter(std::unique_ptr<Iter> child, const Op& op, RunContext& ctx)
      : Iter(ctx),
        child_(std::move(child)),
        expr_(compile_expr(op.exprs.front(), ctx)),
        slot_(ctx.slot(op.var)),
        // A chain of extends works on one solution: BNODE("x") in each of
        // them gives the same blank node, so the scope moves on only below.
        new_solution_(op.children.front()->kind != OpKind::Extend) {}
  void open(const Row& input) override { child_->open(input); }
  bool produce(Row& out) override {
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
  bool new_solution_;
};

class ValuesIter final : public Iter {
 public:
  ValuesIter(const Op& op, RunContext& ctx) : Iter(ctx, 1) {
    for (const auto& row : op.rows) {
      // A step per row: a table of millions is interned within the budgets.
      if (!ctx.keep_going(ctx.row_weight) || !ctx.charge(ctx.row_bytes()) || !ctx.charge_terms()) return;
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
  bool produce(Row& out) override {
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
  std::vector<Row> rows_;
  Row input_;
  std::size_t pos_ = 0;
};

class ProjectIter final : public Iter {
 public:
  ProjectIter(std::unique_ptr<Iter> child, const Op& op, RunContext& ctx) : Iter(ctx, 2), child_(std::move(child)) {
    slots_.reserve(op.vars.size());
    for (const std::string& v : op.vars) {
      if (!ctx.keep_going()) return;  // the run has failed: it is not opened
      slots_.push_back(ctx.slot(v));
    }
  }
  void open(const Row& input) override {
    input_ = input;
    child_->open(input);
  }
  bool produce(Row& out) override {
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
      : Iter(ctx), child_(std::move(child)), charged_(ctx) {}
  void open(const Row& input) override {
    seen_.clear();
    charged_.clear();
    child_->open(input);
  }
  bool produce(Row& out) override {
    while (child_->next(out)) {
      if (seen_.insert(out).second) return charged_.add(ctx_.row_bytes() + 16);
    }
    return false;
  }

 private:
  std::unique_ptr<Iter> child_;
  Charged charged_;
  std::unordered_set<Row, RowHash> seen_;
};

class SliceIter final : public Iter {
 public:
  SliceIter(std::unique_ptr<Iter> child, const Op& op, RunContext& ctx)
      : Iter(ctx), child_(std::move(child)), offset_(op.offset), limit_(op.limit) {}
  void open(const Row& input) override {
    child_->open(input);
    skipped_ = 0;
    given_ = 0;
  }
  bool produce(Row& out) override {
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

// Puts the positions of `at` in the order `before` gives (a strict total
// order), keeping the first `keep` only; false once the run has failed.
// A sort of millions of rows takes seconds: each comparison is a step of
// the run's budgets, as a row is, so the time budget and the stop flag end
// a sort as they end any operator's loop. The first `keep` are picked
// through a heap of the best so far, then runs of a few sorted at once are
// merged a position a step.
template <class Before>
bool sort_checked(std::vector<std::uint32_t>& at, std::uint64_t keep, const Before& before, RunContext& ctx) {
  if (keep < at.size()) {
    std::vector<std::uint32_t> best;  // a heap, the last of the best on top
    best.reserve(static_cast<std::size_t>(keep));
    for (std::uint32_t i : at) {
      if (!ctx.keep_going()) return false;
      if (best.size() < keep) {
        best.push_back(i);
        std::push_heap(best.begin(), best.end(), before);
      } else if (keep > 0 && before(i, best.front())) {
        std::pop_heap(best.begin(), best.end(), before);
        best.back() = i;
        std::push_heap(best.begin(), best.end(), before);
      }
    }
    at = std::move(best);
  }
  // Runs long enough that few merges follow (each pass over all the rows
  // costs as much again), short enough that one is sorted within a step
  // of a few milliseconds at most.
  constexpr std::size_t run = 2048;
  const std::size_t n = at.size();
  for (std::size_t lo = 0; lo < n; lo += run) {
    const std::size_t hi = std::min(n, lo + run);
    // About a comparison a position per halving of a run.
    if (!ctx.keep_going(static_cast<std::uint32_t>(11 * (hi - lo)))) return false;
    std::sort(at.begin() + static_cast<std::ptrdiff_t>(lo), at.begin() + static_cast<std::ptrdiff_t>(hi), before);
  }
  if (n <= run) return true;
  std::vector<std::uint32_t> merged(n);
  for (std::size_t width = run; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      // Two runs already in order (rows that came sorted) are copied.
      if (mid == hi || !before(at[mid], at[mid - 1])) {
        if (!ctx.keep_going(static_cast<std::uint32_t>((hi - lo) / 64 + 1))) return false;
        std::copy(at.begin() + static_cast<std::ptrdiff_t>(lo), at.begin() + static_cast<std::ptrdiff_t>(hi),
                  merged.begin() + static_cast<std::ptrdiff_t>(lo));
        continue;
      }
      std::size_t a = lo, b = mid, o = lo;
      while (a < mid && b < hi) {
        if (!ctx.keep_going()) return false;
        merged[o++] = before(at[b], at[a]) ? at[b++] : at[a++];
      }
      while (a < mid) merged[o++] = at[a++];
      while (b < hi) merged[o++] = at[b++];
    }
    at.swap(merged);
  }
  return true;
}

// ORDER BY: every row read, keyed once (each condition's value read into an
// order key, not again at every comparison), then sorted. Under a LIMIT only
// the rows the limit can reach are put in order (`keep`, offset included).
// Equal rows keep the order they came in.
class OrderIter final : public Iter {
 public:
  OrderIter(std::unique_ptr<Iter> child, const Op& op, RunContext& ctx, std::uint64_t keep = no_limit)
      : Iter(ctx), child_(std::move(child)), order_(op.order), charged_(ctx), keep_(keep) {
    for (const OrderCondition& c : order_) keys_.push_back(compile_expr(c.expr, ctx));
  }
  void open(const Row& input) override {
    child_->open(input);
    rows_.clear();
    charged_.clear();
    pos_ = 0;
    const std::size_t m = order_.size();
    std::vector<Row> rows;
    std::vector<OrderKey> keys;  // m per row
    // A row, its keys, and its position in the sort and in its merges.
    const std::uint64_t entry = ctx_.row_bytes() + m * sizeof(OrderKey) + 2 * sizeof(std::uint32_t);
    Row r;
    while (child_->next(r)) {
      for (CompiledExpr& c : keys_) keys.push_back(make_order_key(ctx_.terms, eval_expr(c, r, ctx_)));
      rows.push_back(r);
      if (!charged_.add(entry)) return;
    }
    if (ctx_.error) return;
    std::vector<std::uint32_t> at(rows.size());
    for (std::uint32_t i = 0; i < at.size(); ++i) at[i] = i;
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
      for (std::size_t i = 0; i < m; ++i) {
        const int c = compare_order_keys(ctx_.terms, keys[a * m + i], keys[b * m + i]);
        if (c != 0) return order_[i].descending ? c > 0 : c < 0;
      }
      return a < b;  // as they came
    };
    if (!sort_checked(at, keep_, before, ctx_)) return;
    rows_.reserve(at.size());
    for (std::uint32_t i : at) rows_.push_back(std::move(rows[i]));
  }
  bool produce(Row& out) override {
    if (ctx_.error || pos_ >= rows_.size()) return false;
    out = std::move(rows_[pos_++]);
    return true;
  }

 private:
  std::unique_ptr<Iter> child_;
  const std::vector<OrderCondition>& order_;
  std::vector<CompiledExpr> keys_;  // order_'s expressions
  Charged charged_;  // the rows and their keys
  std::uint64_t keep_;
  std::vector<Row> rows_;
  std::size_t pos_ = 0;
};

// No named graphs exist: GRAPH matches nothing.
class EmptyIter final : public Iter {
 public:
  explicit EmptyIter(RunContext& ctx) : Iter(ctx) {}
  void open(const Row&) override {}
  bool produce(Row&) override { return false; }
};

class ServiceIter final : public Iter {
 public:
  ServiceIter(const Op& op, RunContext& ctx) : Iter(ctx, 1), op_(op) {}
  void open(const Row& input) override {
    input_ = input;
    done_ = false;
  }
  bool produce(Row& out) override {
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
  Row input_;
  bool done_ = false;
};

class PassIter final : public Iter {
 public:
  PassIter(std::unique_ptr<Iter> child, RunContext& ctx) : Iter(ctx), child_(std::move(child)) {}
  void open(const Row& input) override { child_->open(input); }
  bool produce(Row& out) override { return child_->next(out); }

 private:
  std::unique_ptr<Iter> child_;
};

// Gives the input once: the pattern of a sub-select evaluated on its own.
class IsolatedIter final : public Iter {
 public:
  IsolatedIter(std::unique_ptr<Iter> child, RunContext& ctx)
      : Iter(ctx, 2), child_(std::move(child)) {}
  void open(const Row& input) override {
    input_ = input;
    child_->open(ctx_.unbound);
  }
  bool produce(Row& out) override {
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
  Row input_, row_;
};

}  // namespace

std::unique_ptr<Iter> build_empty_iter(RunContext& ctx) { return std::make_unique<EmptyIter>(ctx); }

std::unique_ptr<Iter> build_filter_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  return std::make_unique<FilterIter>(build_iter(*op.children[0], ctx, mode), op.exprs, ctx);
}

std::unique_ptr<Iter> build_service_iter(const Op& op, RunContext& ctx) {
  return std::make_unique<ServiceIter>(op, ctx);
}

std::unique_ptr<Iter> build_extend_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  return std::make_unique<ExtendIter>(build_iter(*op.children[0], ctx, mode), op, ctx);
}

std::unique_ptr<Iter> build_values_iter(const Op& op, RunContext& ctx) { return std::make_unique<ValuesIter>(op, ctx); }

std::unique_ptr<Iter> build_order_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  return std::make_unique<OrderIter>(build_iter(*op.children[0], ctx, mode), op, ctx);
}

std::unique_ptr<Iter> build_project_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  return std::make_unique<ProjectIter>(build_iter(*op.children[0], ctx, mode), op, ctx);
}

std::unique_ptr<Iter> build_distinct_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  return std::make_unique<DistinctIter>(build_iter(*op.children[0], ctx, mode), ctx);
}

std::unique_ptr<Iter> build_slice_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  // An ORDER BY below (under its projection) need only order the rows the
  // slice can reach.
  const Op& below = *op.children.front();
  const Op& order = below.kind == OpKind::Project ? *below.children.front() : below;
  if (order.kind == OpKind::OrderBy && op.limit != no_limit && op.offset <= no_limit - op.limit - 1) {
    std::unique_ptr<Iter> sorted = std::make_unique<OrderIter>(build_iter(*order.children.front(), ctx, mode),
                                                               order, ctx, op.offset + op.limit);
    if (&order != &below) sorted = std::make_unique<ProjectIter>(std::move(sorted), below, ctx);
    return std::make_unique<SliceIter>(std::move(sorted), op, ctx);
  }
  return std::make_unique<SliceIter>(build_iter(below, ctx, mode), op, ctx);
}

std::unique_ptr<Iter> build_sub_select_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  std::unique_ptr<Iter> pattern = build_iter(*op.children[0], ctx, mode);
  // A sub-select sees nothing of the enclosing pattern.
  if (mode == BuildMode::Exists) return std::make_unique<PassIter>(std::move(pattern), ctx);
  return std::make_unique<IsolatedIter>(std::move(pattern), ctx);
}

}  // namespace wren::sparql
