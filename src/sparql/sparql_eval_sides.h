#pragma once
// The right side of a join, handed each left row or evaluated once on its
// own and kept for probing, as the evaluator's operators share it
// (sparql_eval_*.cpp).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/sparql_eval_internal.h"

namespace wren::sparql {

// Rows of a side evaluated on its own, kept for probing. A probe looks only
// at rows that agree on a variable every kept row binds (hash index built on
// first use), so MINUS and joins with a sub-select are not quadratic. Where
// the probe binds several such variables it looks each up and takes the
// fewest rows: a product's rows agree on one part's variable by the other
// part's whole size, and a value the side lacks rules out every row.
class KeptRows {
 public:
  explicit KeptRows(RunContext& ctx) : ctx_(&ctx), charged_(ctx) {}
  void clear() {
    rows_.clear();
    always_.clear();
    unbound_somewhere_.clear();
    index_.clear();
    charged_.clear();
  }
  // False (the run failed) past the memory budget.
  bool add(const Row& r) {
    // Noted as the row is copied (a pass over it either way), so that
    // finish() costs the row's width, not the width times the rows.
    unbound_somewhere_.resize(r.size(), false);
    for (std::size_t s = 0; s < r.size(); ++s) {
      if (r[s] == no_term) unbound_somewhere_[s] = true;
    }
    rows_.push_back(r);
    return charged_.add(ctx_->row_bytes());
  }
  void finish() {
    if (rows_.empty()) return;
    for (std::uint32_t s = 0; s < unbound_somewhere_.size(); ++s) {
      if (!unbound_somewhere_[s]) always_.push_back(s);
    }
  }
  std::size_t size() const { return rows_.size(); }
  const Row& row(std::size_t i) const { return rows_[i]; }

  // Positions of the rows that may be compatible with `probe`, or nullptr
  // for all of them.
  const std::vector<std::uint32_t>* candidates(const Row& probe) {
    const std::vector<std::uint32_t>* fewest = nullptr;
    std::size_t looked = 0;
    for (std::uint32_t s : always_) {
      if (probe[s] == no_term) continue;
      if (looked++ == max_lookups) break;
      auto [it, inserted] = index_.try_emplace(s);
      if (inserted) {
        for (std::uint32_t i = 0; i < rows_.size(); ++i) {
          if (!ctx_->keep_going()) return &none_;  // the run failed: its callers end on the error
          it->second[rows_[i][s]].push_back(i);
        }
        if (!charged_.add(rows_.size() * (sizeof(std::uint32_t) + 32))) return &none_;  // past the memory budget
      }
      auto hit = it->second.find(probe[s]);
      if (hit == it->second.end()) return &none_;
      if (fewest == nullptr || hit->second.size() < fewest->size()) fewest = &hit->second;
    }
    return fewest;
  }

 private:
  // The most variables a probe looks up (the first, by slot).
  static constexpr std::size_t max_lookups = kept_rows_lookups;

  std::vector<Row> rows_;
  std::vector<std::uint32_t> always_;
  std::vector<bool> unbound_somewhere_;  // by slot: some kept row leaves it unbound
  std::unordered_map<std::uint32_t, std::unordered_map<TermId, std::vector<std::uint32_t>>> index_;
  const std::vector<std::uint32_t> none_{};
  RunContext* ctx_;
  Charged charged_;
};

// Whether a right side is handed the left rows it may be handed or keeps its
// own rows, as the plan chose (hands_right_side, hands_pattern_part).
enum class SideRows : std::uint8_t { Kept, Handed };

inline SideRows side_rows_chosen(bool handed) { return handed ? SideRows::Handed : SideRows::Kept; }

// The right side of a join: handed each left row (sideways) or evaluated once
// on its own and kept. Evaluated on its own means without any binding from
// outside, so the kept rows serve the whole run, and a join whose other
// parts take the outside's bindings may hold such a side.
class RightSide {
 public:
  // Inside an EXISTS pattern (BuildMode::Exists) the outside's values are
  // substituted whatever the operator, and `rows` is not read. Elsewhere the
  // side is handed the rows it may be handed where the plan chose so.
  // Out of line: a chain of joins builds one a level, and the frame of what
  // builds them is on the stack once per level.
  [[gnu::noinline]] RightSide(std::unique_ptr<Iter> it, BuildMode mode, SideRows rows, const Op& op,
                                      RunContext& ctx);

  // Whether the side may be handed this row.
  bool sideways(const Row& left) const {
    return !never_ && std::none_of(unsafe_.begin(), unsafe_.end(), [&](std::uint32_t s) { return left[s] != no_term; });
  }

  // The side's rows as they come, opened on `input`: what a join's first
  // part gets, whose input is the join's own.
  void stream(const Row& input) {
    direct_ = true;
    if (replay_) replay_->recording = replay_->replaying = false;
    it_->open(input);
  }

  void start(const Row& left) {
    left_ = &left;
    direct_ = sideways(left);
    if (direct_) {
      hand(left);
      return;
    }
    if (replay_) replay_->replaying = false;
    if (!kept_valid_) {
      kept_.clear();
      it_->open(ctx_->unbound);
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
    if (direct_) return replay_ ? next_handed(out) : it_->next(out);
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
  // Handed the same values of its variables as last time, the side gives
  // the same rows: a join's later levels meet it again for each row of the
  // levels between, where only other variables change. Its answer to the
  // last row handed is kept (up to a size) and given again.
  struct Replay {
    std::vector<std::uint32_t> named;  // the slots of the variables the side names
    std::vector<TermId> key;           // their values in the row handed
    std::vector<TermId> record;        // their values in each row given, a row after another
    std::size_t rows = 0;
    std::size_t pos = 0;
    bool recording = false;
    bool complete = false;
    bool replaying = false;
  };
  // Past this many values a handed row's answer is not kept for replay.
  static constexpr std::size_t max_recorded = std::size_t{1} << 14;

  // Out of line, as the constructor.
  [[gnu::noinline]] void hand(const Row& left);
  [[gnu::noinline]] bool next_handed(Row& out);

  std::unique_ptr<Iter> it_;
  bool never_ = false;
  std::vector<std::uint32_t> unsafe_;  // see Sideways (slot_analysis.h)
  bool direct_ = false;  // the iterator's rows are the answer (streamed or handed the row)
  RunContext* ctx_;
  const Row* left_ = nullptr;
  KeptRows kept_;
  const std::vector<std::uint32_t>* candidates_ = nullptr;
  bool kept_valid_ = false;
  std::size_t pos_ = 0;
  std::unique_ptr<Replay> replay_;  // none for a side never handed rows, or with the run's memos off
};

}  // namespace wren::sparql
