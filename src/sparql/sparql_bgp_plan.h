#pragma once
// The plan of a basic graph pattern: what the pattern is, read once from its
// operator (BgpShape), and for each set of variables its input binds, the
// order of its members, where its filters are tested and how unconnected
// parts are combined (BgpPlan). A plan is decided when such a set is first
// met and is not changed by the rows that follow: at run time only the
// values change.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sparql/sparql_eval_internal.h"
#include "sparql/sparql_eval_sides.h"

namespace wren::sparql {

// A basic graph pattern's members: its triples, numbered first, then the
// parts the optimiser joined in (paths, sub-selects, tables); and its
// filters, by the slots they read.
struct BgpShape {
  struct Part {
    const Op* op = nullptr;
    std::vector<std::uint32_t> slots;    // the variables it may bind
    std::vector<std::uint32_t> certain;  // those it binds in every row
    // Those whose value, handed to it, narrows its rows: what it binds in
    // every row, and a left join's rechecked variables that its right side
    // binds in every row (handed one, it keeps only the rows its right side
    // has for that value, unless its right side has none at all).
    std::vector<std::uint32_t> narrowing;
    std::vector<std::uint32_t> named;    // those its patterns name: what it reads of a row handed to it
    Position subject, object;            // a path's ends
    // Variables no two of its rows agree on all of (a sub-select's GROUP BY
    // variables): with these bound, it gives one row at most.
    std::vector<std::uint32_t> keys;
  };
  // A filter that holds for one term only (see find_pins in bgp_shape):
  // its variable is bound to the term before the members are ordered.
  struct Pin {
    std::uint32_t slot;
    TermId id;
  };

  std::vector<std::array<Position, 3>> patterns;
  std::vector<Part> parts;
  std::vector<std::vector<std::uint32_t>> filter_slots;  // per filter: an EXISTS's pattern variables too
  std::vector<bool> filter_reads_pattern;                // per filter: holds an EXISTS
  std::vector<Pin> pins;
  // Per member, how many others name its variables: what breaks a tie in
  // the order.
  std::vector<std::size_t> links;
  // Every slot a member names or a filter reads, each once: the variables
  // whose being bound by the input chooses the plan.
  std::vector<std::uint32_t> named;

  std::size_t members() const { return patterns.size() + parts.size(); }
  bool is_part(std::size_t m) const { return m >= patterns.size(); }
  const Part& part(std::size_t m) const { return parts[m - patterns.size()]; }
  // Whether member m binds the slot in each of its rows.
  bool binds(std::size_t m, std::uint32_t slot) const;
  // The variables member m may bind, each once.
  void slots_of(std::size_t m, std::vector<std::uint32_t>& out) const;
  // The place of a slot of `named` in it.
  std::size_t local(std::uint32_t slot) const {
    return static_cast<std::size_t>(std::lower_bound(named.begin(), named.end(), slot) - named.begin());
  }
  // Sets `links` and `named` once the members and filters are in.
  void finish();
};

// The shape of a basic graph pattern's operator. `build_part` is called for
// each part before it is read (the evaluator builds the part's operators
// there); once the run has failed, the remaining parts are left out.
BgpShape bgp_shape(const Op& op, RunContext& ctx, const std::function<void(const Op&)>& build_part);

// Levels walked depth first, a member a level; each filter is tested right
// after the level that binds the last of its variables.
struct WalkPlan {
  std::vector<std::size_t> order;                 // member by level
  std::vector<std::vector<std::size_t>> at_level;  // filters by level
  // Per level: its filters read only what its own triple binds (or the
  // input), so it passes the same matches whenever it is met with the same
  // lookup, and those may be kept and replayed (see LevelMemo).
  std::vector<bool> memo;
};

struct BgpPlan {
  std::vector<std::size_t> before;  // filters tested on the input
  WalkPlan whole;                   // every member
  // Members whose lookups use the input's values: a member of these with no
  // match for an input ends the pattern for that input before any level is
  // walked (an OPTIONAL's group with a part tied to the row and one apart).
  std::vector<std::size_t> input_checked;

  // A product of unconnected parts (none when the members connect). The
  // first part's levels lead `whole`; each later part is walked alone, with
  // the filters that read only its own variables and the input, its rows
  // kept, and each row of the first part is combined with them. What no
  // single part decides (`combined`) is tested on each combination.
  std::size_t first_levels = 0;
  std::vector<WalkPlan> later;
  std::vector<std::vector<std::uint32_t>> later_slots;  // per later part: the variables it binds
  std::vector<std::size_t> combined;
  // The input's slots the later parts' walks read: their kept rows serve
  // every input with the same values there.
  std::vector<std::uint32_t> later_reads;
  // Per later part, the matches of its first member for the first input: a
  // part far too large to keep is not walked to find so (an EXISTS with a
  // free path apart from the row then stops at the path's first pair).
  std::vector<double> later_size;

  bool product() const { return !later.empty(); }
};

// The plan for an input `base` (pins applied): its values size the members,
// and the plan then serves every input that binds the same variables. A run
// with its memos off (ExecuteOptions::memos) gets a plan with no product, no
// level marked `memo` and no member in `input_checked`.
BgpPlan plan_bgp(const BgpShape& shape, const Row& base, RunContext& ctx);

}  // namespace wren::sparql
