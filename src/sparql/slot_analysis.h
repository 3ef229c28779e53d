#pragma once
// What each operator of a plan binds and reads, as a run's slot numbers:
// worked out once a run, bottom-up, so that building the operators reads
// the answer for any part instead of walking the part's variables by name
// (which, asked at every join of a chain, cost the chain's length squared).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sparql/algebra.h"
#include "sparql/run_limits.h"
#include "util/hash.h"

namespace wren::sparql {

// A set of slots, read in increasing order. A few slots are listed; many
// close together are a bitset of the words from the first to the last that
// holds one. A chain's sets grow a level at a time, and a small part names
// a few slots far apart: each form keeps one of them small.
class SlotSet {
 public:
  bool empty() const { return listed_.empty() && words_.empty(); }
  bool contains(std::uint32_t slot) const;
  std::size_t size() const;
  // The slots in increasing order.
  std::vector<std::uint32_t> slots() const;
  template <class F>
  void for_each(F&& f) const {
    for (std::uint32_t s : listed_) f(s);
    for (std::size_t w = 0; w < words_.size(); ++w) {
      for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
        f(static_cast<std::uint32_t>((first_word_ + w) * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
      }
    }
  }
  std::size_t bytes() const { return sizeof(SlotSet) + listed_.size() * 4 + words_.size() * 8; }

 private:
  friend class SlotSetBuilder;
  std::vector<std::uint32_t> listed_;  // sorted; or empty, and then:
  std::size_t first_word_ = 0;
  std::vector<std::uint64_t> words_;  // bit s % 64 of words_[s / 64 - first_word_]
};

// A set in the table's list of sets (SlotAnalysis::sets): an operator that
// binds what its part binds shares the part's.
using SetId = std::uint32_t;
inline constexpr SetId empty_set = 0;

// Whether an operator's solutions, given bindings from outside, are exactly
// its own solutions joined with those bindings: never, or always unless the
// outside binds one of `unsafe`. Then a join can hand its left row to the
// right side (an index nested-loop join) instead of evaluating the right
// side alone.
// A left join may also be handed a value of `rechecked`: variables only its
// right side binds, which it checks its right side for again without that
// value before it keeps a left row unextended.
struct Sideways {
  bool never = false;
  SetId unsafe = empty_set;
  SetId rechecked = empty_set;  // a left join's; not in `unsafe`
};

// One operator's facts.
struct OpSlots {
  SetId scope = empty_set;    // what its rows may bind
  // What each of its rows binds: a variable that only a BIND, a VALUES row,
  // an OPTIONAL's right side, some UNION branches or an aggregate binds is
  // not certain.
  SetId certain = empty_set;
  SetId named = empty_set;    // every variable its patterns name, EXISTS patterns included
  // What some operator of it, EXISTS patterns aside, binds: a condition that
  // reads none of these reads only unbound variables wherever it stands.
  SetId bindable = empty_set;
  Sideways sideways;
};

// A condition's facts (an expression an operator holds in `exprs`).
struct ExprSlots {
  // Its variables outside aggregates and those of its EXISTS patterns: each
  // slot whose value in the row its value depends on.
  SetId reads = empty_set;
  bool row_only = false;  // no aggregate and no fresh value (RAND, BNODE, UUID)
};

struct SlotAnalysis {
  std::vector<SlotSet> sets;  // sets[empty_set] is empty
  std::unordered_map<const Op*, OpSlots> ops;
  std::unordered_map<const Expr*, ExprSlots> exprs;
  // Operators and expression nodes visited: each once, plus each
  // expression's nodes once more to find the patterns it depends on.
  std::uint64_t steps = 0;

  const OpSlots& of(const Op& op) const { return ops.at(&op); }
  const ExprSlots& of(const Expr& e) const { return exprs.at(&e); }
  const SlotSet& set(SetId id) const { return sets[id]; }
  // What the table holds, for the run's memory count.
  std::uint64_t bytes() const;
};

// The facts of operators as they are asked for: each operator's are worked
// out once, from those of its parts (worked out first where not yet known)
// and of the EXISTS patterns its conditions hold. The optimiser asks of the
// operators it builds as it rewrites a plan; a run, of its whole plan at once
// (analyse_slots). Both read the facts from here.
// Facts are kept by the operator's address: what is asked about must stay
// alive and unchanged while they are kept. A variable without a slot is left
// out. Walked with a stack of its own: chains are as long as the nesting
// limit. With `limits`, each step is one of theirs: once they say stop, every
// answer after is empty facts (the work is over).
class VariableFacts {
 public:
  VariableFacts(const util::StringMap<std::uint32_t>& slots, std::size_t width, RunLimits* limits = nullptr);
  VariableFacts(VariableFacts&&) noexcept;
  VariableFacts& operator=(VariableFacts&&) noexcept;
  ~VariableFacts();

  const OpSlots& of(const Op& op);
  bool knows(const Op& op) const;
  const SlotSet& set(SetId id) const;
  bool failed() const;
  // The table so far, for a run to read; nothing is known after.
  SlotAnalysis take();

  class Analyser;

 private:
  std::unique_ptr<Analyser> a_;
};

// The facts of every operator below `root`, EXISTS patterns included, and
// of every condition they hold.
SlotAnalysis analyse_slots(const Op& root, const util::StringMap<std::uint32_t>& slots, std::size_t width,
                           RunLimits* limits = nullptr);

// The variables in scope of an operator's solutions, in order of first
// appearance (hidden ones included; see is_hidden_variable), after those
// already in `out`: what SELECT * lists and what a BIND may not rebind, as
// the query is translated, before variables have slots. Drawn from what
// the analysis above puts in each operator's scope (its own terms, and the
// scopes of the children its kind's row names), visited in order: its own
// terms first, but for a BIND's variable, which follows its pattern's.
// With `budget`, a step of it per variable met; once it fails the list is
// left unfinished.
class PrepareBudget;  // sparql_prepare_internal.h
void in_scope_variables(const Op& op, std::vector<std::string>& out, PrepareBudget* budget = nullptr);

// Every variable a query names, in order of first appearance: its result's
// variables, its pattern's (EXISTS patterns included), its template's; each
// once. A step of `limits` per operator and per triple; once they say stop,
// the list is left unfinished.
std::vector<std::string> query_variables(const Query& query, RunLimits* limits = nullptr);

}  // namespace wren::sparql
