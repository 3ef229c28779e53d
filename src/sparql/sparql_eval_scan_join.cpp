// Joins of whole patterns: joins, left joins, MINUS and UNION.

#include "sparql/sparql_eval_internal.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/sparql_eval_sides.h"

namespace wren::sparql {

namespace {

class JoinIter final : public Iter {
 public:
  JoinIter(std::unique_ptr<Iter> left, RightSide right, RunContext& ctx)
      : Iter(ctx, 1), left_(std::move(left)), right_(std::move(right)) {}

  void open(const Row& input) override {
    left_->open(input);
    have_left_ = false;
  }

  bool produce(Row& out) override {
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

// A left row is kept unextended when the right side has no row for it that
// passes the condition. Handed a value of a variable only the right side
// binds (Sideways::rechecked), the right side's rows for the row as handed
// are the answer when there are some; when there are none, the outside's
// value may be what rules them out, and the row is kept unextended only if
// the right side has none without that value either (it has some: the join
// above drops every row this left row makes, as evaluating the right side
// on its own would). That check is kept by the values it depends on (with
// the run's memos on).
class LeftJoinIter final : public Iter {
 public:
  LeftJoinIter(std::unique_ptr<Iter> left, RightSide right, const Op& op, BuildMode mode, RunContext& ctx)
      : Iter(ctx, 2),
        left_(std::move(left)),
        right_(std::move(right)),
        filter_(compile_exprs(op.exprs, ctx)),
        charged_(ctx),
        mode_(mode) {
    const SlotAnalysis& facts = ctx.slot_facts;
    rechecked_ = facts.set(facts.of(op).sideways.rechecked).slots();
    if (rechecked_.empty()) return;
    key_slots_ = facts.set(facts.of(*op.children[1]).named).slots();
    for (const Expr& e : op.exprs) {
      const std::vector<std::uint32_t> reads = facts.set(facts.of(e).reads).slots();
      key_slots_.insert(key_slots_.end(), reads.begin(), reads.end());
    }
    std::sort(key_slots_.begin(), key_slots_.end());
    key_slots_.erase(std::unique(key_slots_.begin(), key_slots_.end()), key_slots_.end());
  }

  void open(const Row& input) override {
    left_->open(input);
    have_left_ = false;
    cleared_.clear();
    // Inside an EXISTS pattern the values of the row it is evaluated for
    // stand for the variables everywhere: those are not checked without.
    // A value a part of the pattern hands on is, as anywhere else.
    const bool in_exists = mode_ == BuildMode::Exists;
    const Row* substituted = in_exists && !ctx_.substituted.empty() ? ctx_.substituted.back() : nullptr;
    for (std::uint32_t s : rechecked_) {
      if (input[s] != no_term && (substituted == nullptr || (*substituted)[s] == no_term)) cleared_.push_back(s);
    }
  }

  bool produce(Row& out) override {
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
      if (matched_) continue;
      if (!cleared_.empty() && matches_without_outside()) {
        if (ctx_.error) return false;
        continue;
      }
      out = left_row_;
      return true;
    }
  }

 private:
  bool passes(const Row& r) {
    for (CompiledExpr& e : filter_) {
      if (ebv(eval_expr(e, r, ctx_), ctx_) != 1) return false;
    }
    return true;
  }

  // Whether the right side has a row passing the condition for the left
  // row without the outside's values of the rechecked variables.
  bool matches_without_outside() {
    stripped_ = left_row_;
    for (std::uint32_t s : cleared_) stripped_[s] = no_term;
    key_.clear();
    for (std::uint32_t s : key_slots_) key_.push_back(stripped_[s]);
    const bool memos = ctx_.memos();
    if (memos) {
      if (auto it = known_.find(key_); it != known_.end()) return it->second;
    }
    right_.start(stripped_);
    bool found = false;
    Row r;
    while (!found && right_.next(r)) found = passes(r);
    if (ctx_.error) return false;
    if (memos && known_.size() < max_known && ctx_.fits(key_bytes())) {
      charged_.add(key_bytes());
      known_.emplace(key_, found);
    }
    return found;
  }
  std::uint64_t key_bytes() const { return sizeof(Row) + key_.size() * sizeof(TermId) + 48; }

  // Past this many the checks are no longer kept.
  static constexpr std::size_t max_known = std::size_t{1} << 16;

  std::unique_ptr<Iter> left_;
  RightSide right_;
  std::vector<CompiledExpr> filter_;
  Row left_row_;
  bool have_left_ = false;
  bool matched_ = false;
  std::vector<std::uint32_t> rechecked_;  // see Sideways
  std::vector<std::uint32_t> key_slots_;  // what the right side and the condition read
  std::vector<std::uint32_t> cleared_;    // the rechecked variables the input binds
  Row stripped_;                          // the left row without them
  Row key_;
  std::unordered_map<Row, bool, RowHash> known_;  // the check's answer by the values of key_slots_
  Charged charged_;
  BuildMode mode_;
};

// A left row is removed when some row of the right side is compatible with
// it and shares a variable with it. The right side is evaluated once on its
// own and its rows probed. Where the plan hands rows instead
// (minus_hands_rows: the left rows are few beside what probes of the kept
// rows would look at, as for a product of parts the left row would join) and
// the right side may be handed the row and certainly binds a variable the
// row binds, every compatible right row shares that variable: the row is
// then removed when the right side handed it has a row at all, found by
// asking for its first (kept by the values the right side reads, with the
// run's memos on).
class MinusIter final : public Iter {
 public:
  MinusIter(std::unique_ptr<Iter> left, std::unique_ptr<Iter> right, const Op& op, BuildMode mode,
            RunContext& ctx)
      : Iter(ctx, 2), left_(std::move(left)), right_(std::move(right)), kept_(ctx), charged_(ctx),
        mode_(mode) {
    // Inside an EXISTS pattern the outside's values are no shared variables.
    if (mode == BuildMode::Exists) return;
    const SlotAnalysis& facts = ctx.slot_facts;
    const OpSlots& side = facts.of(*op.children[1]);
    right_scope_ = facts.set(side.scope).slots();
    right_named_ = facts.set(side.named).slots();
    right_never_ = side.sideways.never;
    if (side.sideways.never || !minus_hands_rows(op, ctx)) return;
    certain_ = facts.set(side.certain).slots();
    unsafe_ = facts.set(side.sideways.unsafe).slots();
    named_ = facts.set(side.named).slots();
  }

  // Handed a row (see Sideways for MINUS), the left side takes it; so does
  // the right side where it may, else it is evaluated on its own.
  void open(const Row& input) override {
    left_->open(input);
    input_ = input;
    right_in_ = &right_input(input_);
    if (kept_for_ != *right_in_) kept_valid_ = false;
  }

  bool produce(Row& out) override {
    while (left_->next(out)) {
      if (handed(out)) {
        if (!right_has_rows(out)) return true;
        if (ctx_.error) return false;
        continue;
      }
      if (!keep_right()) return false;
      bool removed = false;
      const std::vector<std::uint32_t>* cand = kept_.candidates(out);
      std::size_t end = cand ? cand->size() : kept_.size();
      for (std::size_t k = 0; k < end && !removed; ++k) {
        if (!ctx_.keep_going()) return false;
        const Row& r = kept_.row(cand ? (*cand)[k] : k);
        if (!compatible(out, r)) continue;
        if (shares(out, r)) removed = true;
      }
      if (!removed) return true;
    }
    return false;
  }

 private:
  // Whether the right side may be handed `row` and certainly shares a
  // variable with it.
  bool handed(const Row& row) const {
    if (certain_.empty()) return false;
    for (std::uint32_t s : unsafe_) {
      if (row[s] != no_term) return false;
    }
    return std::any_of(certain_.begin(), certain_.end(),
                       [&](std::uint32_t s) { return row[s] != no_term && input_[s] == no_term; });
  }

  // Whether a right row binds a variable the left row binds too. A value
  // the right row has only because it was handed the row does not count:
  // one of the row the EXISTS pattern is evaluated for, or, elsewhere, of a
  // variable the right side does not bind.
  bool shares(const Row& left, const Row& right) const {
    if (mode_ == BuildMode::Exists) {
      for (std::size_t i = 0; i < right.size(); ++i) {
        if (right[i] != no_term && left[i] != no_term && kept_for_[i] == no_term) return true;
      }
      return false;
    }
    return std::any_of(right_scope_.begin(), right_scope_.end(),
                       [&](std::uint32_t s) { return right[s] != no_term && left[s] != no_term; });
  }

  // What the right side is opened on for an input: the input's values of
  // the variables it names, so that its kept rows serve every input that
  // agrees on them (one it does not name changes nothing it gives); no
  // value where it may not be handed them; the whole input in an EXISTS
  // pattern.
  const Row& right_input(const Row& input) {
    if (mode_ == BuildMode::Exists) return input;
    if (!right_takes(input)) return ctx_.unbound;
    given_ = ctx_.unbound;
    for (std::uint32_t s : right_named_) given_[s] = input[s];
    return given_;
  }

  // Whether the right side's rows, handed `row`, are its rows on their own
  // that agree with it.
  bool right_takes(const Row& row) const {
    if (mode_ == BuildMode::Exists) return true;
    if (right_never_) return std::all_of(row.begin(), row.end(), [](TermId t) { return t == no_term; });
    return std::none_of(unsafe_.begin(), unsafe_.end(), [&](std::uint32_t s) { return row[s] != no_term; });
  }

  bool right_has_rows(const Row& row) {
    key_.clear();
    for (std::uint32_t s : named_) key_.push_back(row[s]);
    const bool memos = ctx_.memos();
    if (memos) {
      if (auto it = known_.find(key_); it != known_.end()) return it->second;
    }
    right_->open(row);
    Row r;
    const bool found = right_->next(r);
    if (ctx_.error) return false;
    const std::uint64_t bytes = sizeof(Row) + key_.size() * sizeof(TermId) + 48;
    if (memos && known_.size() < max_known && ctx_.fits(bytes)) {
      charged_.add(bytes);
      known_.emplace(key_, found);
    }
    return found;
  }

  // The right side's rows on their own, kept; false when the run failed.
  bool keep_right() {
    if (kept_valid_) return !ctx_.error;
    kept_for_ = *right_in_;
    kept_.clear();
    right_->open(kept_for_);
    Row r;
    while (right_->next(r) && kept_.add(r)) {
    }
    kept_.finish();
    kept_valid_ = true;
    return !ctx_.error;
  }

  // Past this many the answers for handed rows are no longer kept.
  static constexpr std::size_t max_known = minus_kept_answers;

  std::unique_ptr<Iter> left_, right_;
  KeptRows kept_;
  Row input_;
  Row kept_for_;
  bool kept_valid_ = false;
  std::vector<std::uint32_t> certain_;  // the right side's, when it may be handed rows
  std::vector<std::uint32_t> unsafe_;   // see Sideways
  std::vector<std::uint32_t> named_;    // what the right side reads
  Row key_;
  std::unordered_map<Row, bool, RowHash> known_;  // by the values of named_
  Charged charged_;
  BuildMode mode_;
  bool right_never_ = false;  // the right side may not be handed rows
  std::vector<std::uint32_t> right_scope_;  // what the right side's rows may bind
  std::vector<std::uint32_t> right_named_;  // what the right side names
  Row given_;                                // right_input's, outside EXISTS
  const Row* right_in_ = nullptr;            // right_input's for the input opened on
};

// The branches one after the other, each opened when its turn comes.
class UnionIter final : public Iter {
 public:
  UnionIter(std::vector<std::unique_ptr<Iter>> branches, RunContext& ctx)
      : Iter(ctx, 1), branches_(std::move(branches)) {}
  void open(const Row& input) override {
    input_ = input;
    at_ = 0;
    if (!branches_.empty()) branches_.front()->open(input_);
  }
  bool produce(Row& out) override {
    while (at_ < branches_.size()) {
      if (branches_[at_]->next(out)) return true;
      if (ctx_.error || ++at_ == branches_.size() || !ctx_.keep_going()) return false;
      branches_[at_]->open(input_);
    }
    return false;
  }

 private:
  std::vector<std::unique_ptr<Iter>> branches_;
  Row input_;
  std::size_t at_ = 0;
};

// A join's right side, handed the left rows where the plan chose to. Inside
// an EXISTS pattern every side is handed its rows: nothing to choose.
RightSide right_side(const Op& op, RunContext& ctx, BuildMode mode) {
  const SideRows rows = mode == BuildMode::Exists ? SideRows::Handed : side_rows_chosen(hands_right_side(op, ctx));
  return RightSide(build_iter(*op.children[1], ctx, mode), mode, rows, *op.children[1], ctx);
}

}  // namespace

std::unique_ptr<Iter> build_join_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  std::unique_ptr<Iter> left = build_iter(*op.children[0], ctx, mode);
  return std::make_unique<JoinIter>(std::move(left), right_side(op, ctx, mode), ctx);
}

std::unique_ptr<Iter> build_left_join_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  std::unique_ptr<Iter> left = build_iter(*op.children[0], ctx, mode);
  return std::make_unique<LeftJoinIter>(std::move(left), right_side(op, ctx, mode), op, mode, ctx);
}

std::unique_ptr<Iter> build_union_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  std::vector<std::unique_ptr<Iter>> branches;
  branches.reserve(op.children.size());
  for (const OpPtr& c : op.children) branches.push_back(build_iter(*c, ctx, mode));
  return std::make_unique<UnionIter>(std::move(branches), ctx);
}

std::unique_ptr<Iter> build_minus_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  auto child = [&](std::size_t i) { return build_iter(*op.children[i], ctx, mode); };
  std::unique_ptr<Iter> left = child(0);
  return std::make_unique<MinusIter>(std::move(left), child(1), op, mode, ctx);
}

}  // namespace wren::sparql
