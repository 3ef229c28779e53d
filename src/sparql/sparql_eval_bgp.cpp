// A basic graph pattern: its triples and the parts the optimiser joined in
// (paths, sub-selects, tables), walked depth first in the order of its plan.
// The plan (sparql_bgp_plan.h) is decided once for each set of variables the
// input binds; what a run changes lives here: the levels being walked, the
// matches and rows kept (sparql_bgp_product.h).

#include "sparql/sparql_eval_internal.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/sparql_bgp_plan.h"
#include "sparql/sparql_bgp_product.h"
#include "sparql/sparql_eval_sides.h"

namespace wren::sparql {

namespace {

class BgpIter final : public Iter {
 public:
  BgpIter(const Op& op, RunContext& ctx, BuildMode mode)
      : Iter(ctx), memos_(ctx.memos()), filters_(compile_exprs(op.exprs, ctx)), product_(ctx) {
    // A part's operators go behind a join's right side, handed each row
    // (the pattern's order puts a part after what narrows it) or, where that
    // costs more, evaluated once and probed (hands_pattern_part).
    shape_ = bgp_shape(op, ctx, [&](const Op& part) {
      const SideRows rows = mode == BuildMode::Exists ? SideRows::Handed
                                                       : side_rows_chosen(hands_pattern_part(op, part, ctx_));
      sides_.emplace_back(build_iter(part, ctx_, mode), mode, rows, part, ctx_);
    });
    saved_.resize(sides_.size());
  }

  void open(const Row& input) override {
    // It keeps a copy of its input and the row its walk extends from its
    // first opening on, whether or not it gives a row: counted then.
    if (!opened_ && !ctx_.charge(2 * ctx_.row_bytes())) return;
    opened_ = true;
    from_top_ = std::all_of(input.begin(), input.end(), [](TermId t) { return t == no_term; });
    base_ = input;
    for (const BgpShape::Pin& pin : shape_.pins) {
      if (base_[pin.slot] == no_term) base_[pin.slot] = pin.id;
    }
    unbound_input_ = from_top_ && shape_.pins.empty();
    plan_ = plan_for(base_);
    started_ = false;
    main_.stack.clear();
    product_.stop();
  }

 protected:
  bool produce(Row& out) override {
    if (!started_) {
      started_ = true;
      if (!passes(plan_->before, base_)) return false;
      if (plan_->whole.order.empty()) {
        out = base_;
        return true;
      }
      if (!input_has_matches()) return false;
      start_walk(main_, plan_, plan_->whole, plan_->first_levels);
      if (!walk_ahead(main_)) return false;
      push(main_, 0);
    }
    for (;;) {
      while (product_.active() && product_.next(main_.work)) {
        if (passes(plan_->combined, main_.work)) {
          out = main_.work;
          return true;
        }
        if (!ctx_.keep_going()) return false;
      }
      if (!advance(main_)) return false;
      if (main_.live == plan_->whole.order.size()) {
        out = main_.work;
        return true;
      }
      // A row of a product's first part: combined with the later parts'
      // rows, walked once they are needed (none when the first part has no
      // row for this input).
      switch (prepare_product()) {
        case Later::Empty: return false;
        case Later::Kept: product_.begin(); break;
        case Later::Walked:
          main_.live = plan_->whole.order.size();
          push(main_, plan_->first_levels);
          break;
      }
    }
  }

 private:
  // One level being walked: a triple's matches (or a kept list of them), or
  // a part's rows.
  struct Level {
    TripleRange range;
    const Triple* list = nullptr;  // replayed matches (see LevelMemo), instead of range
    std::size_t list_size = 0;
    bool recording = false;  // this visit's passing matches are kept
    std::size_t pos = 0;
    std::array<std::uint32_t, 3> bound{};  // slots this level bound for its current triple
    int bound_count = 0;
  };
  // The run state of a walk over some levels of a plan. One working row is
  // shared by all levels: a triple's level undoes its own bindings before
  // trying its next triple, so no row is copied per triple; a part's level
  // puts back the row it started from.
  struct Walk {
    std::shared_ptr<const BgpPlan> owner;  // what `plan` is part of, held while walked
    const WalkPlan* plan = nullptr;
    std::size_t live = 0;  // levels walked: all, or a product's first part's
    std::vector<Level> stack;
    std::vector<LevelMemo> memos;  // by level
    Row work;
  };
  // What the later parts of a product came to for an input.
  enum class Later { Empty, Kept, Walked };

  // ---- plans

  // The plan for the variables `base` binds: made when such an input is
  // first met, then kept for the run. Past max_plans sets (inputs from many
  // UNION branches binding ever other variables) a new set's plan is made
  // for its input alone and not kept; the kept ones stay. A walk holds the
  // plan it walks, so no plan goes while a walk over it is live. With the
  // run's memos off every input's plan is made for it alone.
  std::shared_ptr<const BgpPlan> plan_for(const Row& base) {
    if (memos_) {
      plan_key_.assign((shape_.named.size() + 63) / 64, 0);
      for (std::size_t i = 0; i < shape_.named.size(); ++i) {
        if (base[shape_.named[i]] != no_term) plan_key_[i / 64] |= std::uint64_t{1} << (i % 64);
      }
      auto at = plans_.find(plan_key_);
      if (at != plans_.end()) return at->second;
    }
    auto plan = std::make_shared<const BgpPlan>(plan_bgp(shape_, base, ctx_));
    if (memos_ && plans_.size() < max_plans) plans_.emplace(plan_key_, plan);
    return plan;
  }

  // ---- walking

  void start_walk(Walk& w, const std::shared_ptr<const BgpPlan>& owner, const WalkPlan& plan, std::size_t live) {
    w.owner = owner;
    w.plan = &plan;
    w.live = live;
    w.stack.clear();
    w.work = base_;
    // Kept matches hold for this input only: its values may be read by the
    // levels' filters.
    w.memos.resize(std::max(w.memos.size(), plan.order.size()));
    for (LevelMemo& m : w.memos) m = LevelMemo{};
  }

  // A member whose lookup uses the input's values and has no match for this
  // input: nothing can match the pattern, whatever its other members hold.
  bool input_has_matches() {
    for (std::size_t m : plan_->input_checked) {
      const auto& p = shape_.patterns[m];
      if (ctx_.store.count({value(p[0], base_), value(p[1], base_), value(p[2], base_)}) == 0) return false;
    }
    return true;
  }

  // Advances the walk to its next row of `live` levels, in `w.work`.
  bool advance(Walk& w) {
    if (w.stack.empty()) return false;  // ended, or never started
    const WalkPlan& plan = *w.plan;
    while (!w.stack.empty()) {
      if (!ctx_.keep_going()) return false;
      Level& l = w.stack.back();
      const std::size_t k = w.stack.size() - 1;
      const std::size_t m = plan.order[k];
      if (shape_.is_part(m)) {
        const std::size_t i = m - shape_.patterns.size();
        if (!sides_[i].next(scratch_)) {
          w.work = saved_[i];
          w.stack.pop_back();
          if (ctx_.error) return false;
          continue;
        }
        w.work.swap(scratch_);  // the part's row extends the one it started from
        if (!passes(plan.at_level[k], w.work)) continue;
      } else {
        undo(w, l);
        const std::size_t size = l.list != nullptr ? l.list_size : l.range.size();
        if (l.pos == size) {
          if (l.recording) w.memos[k].complete = true;
          w.stack.pop_back();
          continue;
        }
        if (l.list != nullptr) {
          // Matches that passed this level's filters before: bound, not tested again.
          if (!bind(w, shape_.patterns[m], l.list[l.pos++], l)) continue;
        } else {
          const Triple t = l.range.begin()[static_cast<std::ptrdiff_t>(l.pos++)];
          if (!bind(w, shape_.patterns[m], t, l) || !passes(plan.at_level[k], w.work)) continue;
          if (l.recording) w.memos[k].triples.push_back(t);
        }
      }
      if (k + 1 == w.live) return true;
      push(w, k + 1);
    }
    return false;
  }

  void push(Walk& w, std::size_t k) {
    const WalkPlan& plan = *w.plan;
    w.stack.emplace_back();
    const std::size_t m = plan.order[k];
    if (shape_.is_part(m)) {
      const std::size_t i = m - shape_.patterns.size();
      // A part's saved row is held once its level is first reached: counted
      // then, as the operators' own rows are.
      if (saved_[i].empty() && !ctx_.charge(ctx_.row_bytes())) return;
      saved_[i] = w.work;
      // A walk's first member takes the pattern's own input: a part that
      // must be evaluated alone streams it like a join's left side, unkept,
      // unless the input binds something.
      if (k == 0 && (sides_[i].sideways(saved_[i]) || unbound_input_)) {
        sides_[i].stream(saved_[i]);
      } else {
        sides_[i].start(saved_[i]);
      }
      return;
    }
    const auto& p = shape_.patterns[m];
    const Triple key{value(p[0], w.work), value(p[1], w.work), value(p[2], w.work)};
    Level& l = w.stack.back();
    if (plan.memo[k]) {
      LevelMemo& memo = w.memos[k];
      if (const std::vector<Triple>* kept = memo.replay(key)) {
        l.list = kept->data();
        l.list_size = kept->size();
        return;
      }
      l.range = ctx_.store.match({key.s, key.p, key.o});
      l.recording = memo.record(key, l.range.size());
      return;
    }
    l.range = ctx_.store.match({key.s, key.p, key.o});
  }

  void undo(Walk& w, Level& l) {
    for (int i = 0; i < l.bound_count; ++i) w.work[l.bound[static_cast<std::size_t>(i)]] = no_term;
    l.bound_count = 0;
  }

  bool bind(Walk& w, const std::array<Position, 3>& p, const Triple& t, Level& l) {
    const TermId v[3] = {t.s, t.p, t.o};
    for (int k = 0; k < 3; ++k) {
      if (!p[k].is_var) continue;
      TermId& cell = w.work[p[k].slot];
      if (cell == no_term) {
        cell = v[k];
        l.bound[static_cast<std::size_t>(l.bound_count++)] = p[k].slot;
      } else if (cell != v[k]) {
        undo(w, l);
        return false;
      }
    }
    return true;
  }

  // Before a pattern run from the top is walked (nothing bound from
  // outside, so once a run), each later triple level with filters of its
  // own is walked once on its own: when none of its matches passes, no row
  // can get past it, and the pattern has no solutions (a filter no value
  // passes, on a triple joined through a variable that only some UNION
  // branches bind, would otherwise be met again for every row before it).
  // What passes is kept for the level to replay where the walk may look
  // the level up as walked here, with none of its variables bound. Where a
  // level before it binds one in every row, no lookup is that one: the
  // walk stops at the first match that passes (a filter most values pass,
  // on a triple of every object, would be tested on each of them for the
  // few the walk meets).
  bool walk_ahead(Walk& w) {
    if (!from_top_) return true;
    const WalkPlan& plan = *w.plan;
    std::vector<bool>& bound = bound_ahead_;  // by shape_.local: bound in every row by a level before
    bound.assign(shape_.named.size(), false);
    for (std::size_t k = 1; k < w.live; ++k) {
      const std::size_t before = plan.order[k - 1];
      if (shape_.is_part(before)) {
        for (std::uint32_t slot : shape_.part(before).certain) bound[shape_.local(slot)] = true;
      } else {
        for (const Position& x : shape_.patterns[before]) {
          if (x.is_var) bound[shape_.local(x.slot)] = true;
        }
      }
      // An EXISTS is tested only on the rows that reach it: testing it on
      // every match of the level alone may cost far more than it saves.
      if (!plan.memo[k] || std::any_of(plan.at_level[k].begin(), plan.at_level[k].end(),
                                       [&](std::size_t f) { return shape_.filter_reads_pattern[f]; })) {
        continue;
      }
      const auto& p = shape_.patterns[plan.order[k]];
      const bool replayable = std::none_of(p.begin(), p.end(), [&](const Position& x) {
        return x.is_var && base_[x.slot] == no_term && bound[shape_.local(x.slot)];
      });
      const Triple key{value(p[0], base_), value(p[1], base_), value(p[2], base_)};
      const TripleRange range = ctx_.store.match({key.s, key.p, key.o});
      if (range.size() > LevelMemo::max_matches) continue;
      LevelMemo& memo = w.memos[k];
      memo.walked_triples.clear();
      w.work = base_;
      Level scratch;
      bool passed = false;
      for (Triple t : range) {
        if (!ctx_.keep_going()) return false;
        if (!bind(w, p, t, scratch)) continue;
        if (passes(plan.at_level[k], w.work)) {
          passed = true;
          if (!replayable) {
            undo(w, scratch);
            break;
          }
          memo.walked_triples.push_back(t);
        }
        undo(w, scratch);
      }
      if (!passed) return false;
      if (!replayable) continue;
      memo.walked_key = key;
      memo.walked = true;
    }
    return !ctx_.error;
  }

  // ---- products

  // The later parts of the plan's product for this input: each walked on
  // its own and kept when small enough (then combined with each row of the
  // first part), or left to be walked again for each row when too large
  // (memory stays bounded that way). Empty when a part has no row: the
  // pattern then has none for this input. What the parts came to is kept
  // while inputs hand the same values of what their walks read.
  Later prepare_product() {
    later_key_.clear();
    for (std::uint32_t slot : plan_->later_reads) later_key_.push_back(base_[slot]);
    if (product_plan_ == plan_ && later_key_ == product_key_) return product_state_;
    product_.clear();
    bool keep = true;
    Later state = Later::Kept;
    for (std::size_t c = 0; c < plan_->later.size() && state != Later::Empty; ++c) {
      const double cells = plan_->later_size[c] * static_cast<double>(plan_->later_slots[c].size());
      if (cells > static_cast<double>(KeptProduct::max_cells)) keep = false;
      start_walk(side_, plan_, plan_->later[c], plan_->later[c].order.size());
      if (keep) product_.start_part(plan_->later_slots[c]);
      bool found = false;
      if (walk_ahead(side_)) {
        push(side_, 0);
        while (advance(side_)) {
          found = true;
          if (!keep) break;
          if (!product_.add(side_.work)) {
            keep = false;
            break;
          }
        }
      }
      side_.stack.clear();
      if (ctx_.error || !found) state = Later::Empty;
    }
    if (ctx_.error) return Later::Empty;  // not kept: the run ends
    if (state != Later::Empty && !keep) {
      state = Later::Walked;
      product_.clear();
    }
    product_plan_ = plan_;
    product_key_ = later_key_;
    product_state_ = state;
    return state;
  }

  bool passes(const std::vector<std::size_t>& which, const Row& r) {
    for (std::size_t f : which) {
      if (ebv(eval_expr(filters_[f], r, ctx_), ctx_) != 1) return false;
    }
    return true;
  }

  // Past this many sets of bound variables, new sets' plans are not kept.
  static constexpr std::size_t max_plans = 64;

  // The run's memos are on (RunContext::memos): plans are kept. (With them
  // off, the plans themselves keep nothing: see plan_bgp.)
  const bool memos_;
  BgpShape shape_;
  std::vector<CompiledExpr> filters_;
  std::vector<RightSide> sides_;  // per part of shape_
  bool opened_ = false;
  std::vector<Row> saved_;        // per part: the row its level started from
  std::map<std::vector<std::uint64_t>, std::shared_ptr<const BgpPlan>> plans_;  // by the bound variables of shape_.named
  std::vector<std::uint64_t> plan_key_;
  std::shared_ptr<const BgpPlan> plan_;

  Row base_;                   // the input, pins applied
  bool unbound_input_ = true;  // base_ binds nothing
  bool from_top_ = true;       // opened with nothing bound from outside
  bool started_ = false;
  Walk main_;
  Walk side_;  // a product's later part, walked alone
  Row scratch_;
  std::vector<bool> bound_ahead_;  // walk_ahead's

  KeptProduct product_;
  // The plan product_state_ was found for, held: a plan made anew is never
  // taken for it at the same address.
  std::shared_ptr<const BgpPlan> product_plan_;
  std::vector<TermId> product_key_;        // and the values of its later_reads
  std::vector<TermId> later_key_;
  Later product_state_ = Later::Empty;
};

}  // namespace

std::unique_ptr<Iter> build_bgp_iter(const Op& op, RunContext& ctx, BuildMode mode) {
  return std::make_unique<BgpIter>(op, ctx, mode);
}

}  // namespace wren::sparql
