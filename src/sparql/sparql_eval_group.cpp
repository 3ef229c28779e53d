// Grouping and aggregates: solutions folded into their groups as they come.

#include "sparql/sparql_eval_internal.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace wren::sparql {

namespace {

class GroupIter final : public Iter {
 public:
  GroupIter(std::unique_ptr<Iter> child, const Op& op, RunContext& ctx)
      : Iter(ctx), child_(std::move(child)), op_(op), charged_(ctx) {
    for (const GroupKey& k : op_.keys) {
      if (!ctx.keep_going()) return;  // the run has failed: it is not opened
      keys_.push_back(compile_expr(k.expr, ctx));
    }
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

  bool produce(Row& out) override {
    if (ctx_.error || pos_ >= out_.size()) return false;
    out = std::move(out_[pos_++]);
    return true;
  }

 private:
  std::unique_ptr<Iter> child_;
  const Op& op_;
  Charged charged_;  // groups, DISTINCT sets, out_
  std::vector<CompiledExpr> keys_;                   // op_.keys
  std::vector<std::optional<NumberReader>> numbers_;  // per aggregate: SUM/AVG read as numbers
  std::vector<std::optional<CompiledExpr>> args_;     // per aggregate: the argument otherwise
  std::vector<Row> out_;
  std::size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<Iter> build_group_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  return std::make_unique<GroupIter>(build_iter(*op.children.front(), ctx, mode), op, ctx);
}

}  // namespace wren::sparql
