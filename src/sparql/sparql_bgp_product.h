#pragma once
// What a basic graph pattern's run keeps to avoid walking the same matches
// again: a level's passing matches for a lookup met twice (LevelMemo), and
// the rows of a product's later parts, combined with each row of the first
// (KeptProduct). A run with its memos off keeps neither
// (ExecuteOptions::memos).

#include <cstdint>
#include <vector>

#include "sparql/sparql_eval_internal.h"

namespace wren::sparql {

// A triple level whose filters read only what its own triple binds (or the
// input) passes the same matches whenever it is met with the same lookup:
// an unconnected pattern met again for each row of the levels before it,
// with its filter, is walked and tested twice, then its passing matches are
// kept and replayed.
struct LevelMemo {
  // Past this many matches a level's are not kept.
  static constexpr std::size_t max_matches = std::size_t{1} << 16;

  bool complete = false;  // triples holds every passing match of key
  bool seen = false;      // key holds the last lookup
  Triple key{};
  std::vector<Triple> triples;
  // The level walked before the pattern's walk, with only the input bound
  // (see the operator's walk_ahead): kept apart from the last lookup's, as
  // rows that bind the level's variables and rows that leave them unbound
  // (from UNION branches) may take turns.
  bool walked = false;
  Triple walked_key{};
  std::vector<Triple> walked_triples;

  // The matches kept for `lookup`, or null when they must be looked up.
  const std::vector<Triple>* replay(const Triple& lookup) const {
    if (walked && walked_key == lookup) return &walked_triples;
    if (complete && key == lookup) return &triples;
    return nullptr;
  }
  // A lookup of `size` matches about to be walked: true when this visit's
  // passing matches are to be kept (the lookup was met before).
  bool record(const Triple& lookup, std::size_t size) {
    const bool again = seen && key == lookup && size <= max_matches;
    if (again) triples.clear();
    key = lookup;
    seen = true;
    complete = false;
    return again;
  }
};

// The later parts of a product, each walked once on its own and kept, and
// the combinations of the first part's current row with their rows (the
// last part's row changing fastest). The operator keeps them while its
// inputs hand the same values of what their walks read, so an OPTIONAL's
// group with a part apart from the row walks that part once, not once a row.
class KeptProduct {
 public:
  // Past this many values kept, the later parts are walked again for each
  // row of the first instead.
  static constexpr std::uint64_t max_cells = std::uint64_t{1} << 18;

  explicit KeptProduct(RunContext& ctx) : ctx_(&ctx), charged_(ctx) {}

  void clear() {
    parts_.clear();
    charged_.clear();
    cells_ = 0;
    combination_.clear();
  }
  void start_part(const std::vector<std::uint32_t>& slots) {
    parts_.push_back(Part{slots, {}, 0});
  }
  // Keeps a row of the part started last; false when it is too many to keep
  // (the caller walks the parts again instead).
  bool add(const Row& row) {
    Part& part = parts_.back();
    const std::uint64_t bytes = part.slots.size() * sizeof(TermId);
    cells_ += part.slots.size();
    if (cells_ > max_cells || !ctx_->fits(bytes)) return false;
    charged_.add(bytes);  // fits() said the budget holds it: no failure to pass on
    for (std::uint32_t slot : part.slots) part.values.push_back(row[slot]);
    ++part.rows;
    return true;
  }
  // Starts the combinations of the first part's row now in `work`.
  void begin() {
    combination_.assign(parts_.size(), 0);
    fresh_ = true;
  }
  // Drops the combinations under way (the walk they extend restarts).
  void stop() { combination_.clear(); }
  bool active() const { return !combination_.empty(); }
  // Writes the next combination into `work`; false when all are taken (the
  // parts' variables are then unbound again in `work`).
  bool next(Row& work) {
    std::size_t changed = 0;  // parts from here on take a new row
    if (fresh_) {
      fresh_ = false;
    } else {
      std::size_t c = parts_.size();
      while (c > 0 && ++combination_[c - 1] == parts_[c - 1].rows) combination_[--c] = 0;
      if (c == 0) {
        for (const Part& part : parts_) {
          for (std::uint32_t slot : part.slots) work[slot] = no_term;
        }
        combination_.clear();
        return false;
      }
      changed = c - 1;
    }
    for (std::size_t c = changed; c < parts_.size(); ++c) {
      const Part& part = parts_[c];
      const TermId* values = part.values.data() + combination_[c] * part.slots.size();
      for (std::size_t j = 0; j < part.slots.size(); ++j) work[part.slots[j]] = values[j];
    }
    return true;
  }

 private:
  struct Part {
    std::vector<std::uint32_t> slots;  // the variables it binds
    std::vector<TermId> values;        // row after row
    std::size_t rows = 0;
  };
  RunContext* ctx_;
  std::vector<Part> parts_;
  Charged charged_;
  std::uint64_t cells_ = 0;
  std::vector<std::size_t> combination_;  // per part, its row in the current combination
  bool fresh_ = false;                    // combination_ not yet given out
};

}  // namespace wren::sparql
