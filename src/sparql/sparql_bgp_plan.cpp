#include "sparql/sparql_bgp_plan.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/rdf_names.h"

namespace wren::sparql {

namespace {

bool contains(const std::vector<std::uint32_t>& v, std::uint32_t slot) {
  return std::find(v.begin(), v.end(), slot) != v.end();
}

// A part's rows with what the input binds: a path from a bound end reaches
// few nodes; the others are sized on their own.
double part_size(const BgpShape::Part& part, const Row& base, RunContext& ctx) {
  if (part.op->kind == OpKind::Path) {
    return estimate_path(part.op->path, value(part.subject, base), value(part.object, base), ctx);
  }
  return estimate_rows(*part.op, ctx);
}

// A member's standing in the greedy order: lower goes first; between two
// alike, the one named by more others, then the one written first.
struct Standing {
  int rank = 0;
  double cost = 0;
  std::size_t links = 0;
  std::size_t member = 0;
  bool operator<(const Standing& o) const {
    if (rank != o.rank) return rank < o.rank;
    if (cost != o.cost) return cost < o.cost;
    if (links != o.links) return links > o.links;
    return member < o.member;
  }
};

// The rows each member matches given constants and the input's bindings
// (a part by its estimated size), before any other member is placed.
void count_members(const BgpShape& shape, const Row& base, RunContext& ctx, std::vector<double>& counts) {
  const std::size_t triples = shape.patterns.size();
  const std::size_t n = shape.members();
  counts.assign(n, 0);
  for (std::size_t i = 0; i < triples; ++i) {
    if (!ctx.keep_going()) break;
    const auto& p = shape.patterns[i];
    counts[i] = static_cast<double>(ctx.store.count({value(p[0], base), value(p[1], base), value(p[2], base)}));
    // A variable written twice ("?a :p ?a") joins the pattern with itself:
    // the index counts every triple of :p, few of which match.
    for (int a = 0; a < 3; ++a) {
      for (int b = a + 1; b < 3; ++b) {
        if (p[a].is_var && p[b].is_var && p[a].slot == p[b].slot && base[p[a].slot] == no_term) {
          counts[i] /= repeated_variable_divisor;
        }
      }
    }
  }
  for (std::size_t i = triples; i < n && ctx.keep_going(); ++i) counts[i] = part_size(shape.part(i), base, ctx);
}

// Greedy order: next the member with the fewest matches given constants
// and input bindings (a part by its estimated size), strongly preferring
// members that share a variable with those already placed (their matches
// shrink once it is bound). A member's standing changes only when a
// variable it names is bound: the standings are kept in order and only
// those members are placed anew at each step, so a chain of thousands of
// members is ordered in steps of its length, not its length squared.
class GreedyOrder {
 public:
  GreedyOrder(const BgpShape& shape, const Row& base, RunContext& ctx, const std::vector<double>& counts)
      : shape_(shape),
        base_(base),
        ctx_(ctx),
        counts_(counts),
        triples_(shape.patterns.size()),
        n_(shape.members()),
        bound_(shape.named.size(), false),
        used_(n_, false),
        naming_(shape.named.size(), 0),
        readers_(shape.named.size()),
        now_(n_) {
    // By the pattern's own variables (shape.local), not the query's:
    // planning costs the pattern's size, however wide the query.
    for (std::size_t i = 0; i < shape.named.size(); ++i) bound_[i] = base[shape.named[i]] != no_term;
    note_readers();
  }

  std::vector<std::size_t> run() {
    order_.reserve(n_);
    for (std::size_t i = 0; i < n_ && !ctx_.error; ++i) {
      now_[i] = standing(i, 0);
      waiting_.insert(now_[i]);
      ctx_.keep_going();
    }
    for (std::size_t step = 0; step < n_ && !ctx_.error; ++step) {
      if (step == 1) {
        // From the second member on, leaves and cross products count.
        for (std::size_t i = 0; i < n_ && ctx_.keep_going(); ++i) {
          if (!used_[i]) place(i, step);
        }
        if (ctx_.error) break;
      }
      take_first(step);
      ctx_.keep_going();
    }
    // A run stopped while ordering ends at its next check; the order stays
    // whole, the rest in written order, so the plan is one.
    if (order_.size() < n_) {
      for (std::size_t i = 0; i < n_; ++i) {
        if (!used_[i]) order_.push_back(i);
      }
    }
    return std::move(order_);
  }

 private:
  // How many unplaced members name each variable, and by variable the
  // members whose standing reads it.
  void note_readers() {
    for (std::size_t i = 0; i < n_ && !ctx_.error; ++i) {
      shape_.slots_of(i, slots_);
      for (std::uint32_t slot : slots_) {
        ++naming_[shape_.local(slot)];
        read_by(slot, i);
      }
      if (shape_.is_part(i)) {
        const BgpShape::Part& part = shape_.part(i);
        for (std::uint32_t slot : part.keys) read_by(slot, i);
        if (part.subject.is_var) read_by(part.subject.slot, i);
        if (part.object.is_var) read_by(part.object.slot, i);
      }
      ctx_.keep_going(static_cast<std::uint32_t>(1 + slots_.size()));
    }
  }

  void read_by(std::uint32_t slot, std::size_t i) {
    const std::size_t at = shape_.local(slot);
    if (at == shape_.named.size() || shape_.named[at] != slot) return;
    std::vector<std::uint32_t>& r = readers_[at];
    if (r.empty() || r.back() != i) r.push_back(static_cast<std::uint32_t>(i));
  }

  bool newly_bound(std::uint32_t slot) const { return base_[slot] == no_term && bound_[shape_.local(slot)]; }

  // A grouped sub-select whose keys are bound by now gives one row at
  // most: it can only drop rows, however many groups it has.
  bool keys_bound(std::size_t i) const {
    if (i < triples_) return false;
    const std::vector<std::uint32_t>& keys = shape_.part(i).keys;
    return !keys.empty() &&
           std::all_of(keys.begin(), keys.end(), [&](std::uint32_t slot) { return bound_[shape_.local(slot)]; });
  }

  // A leaf: a member whose new variables no other unplaced member names.
  // It can only multiply the rows (or drop some), never narrow a member
  // after it, so it goes after the members that do, unless it matches one
  // triple at most: however cheap a bound variable makes it look, every
  // row it keeps is met by all that follow. A sub-select whose keys are
  // bound is no leaf.
  bool is_leaf(std::size_t i, std::size_t step, bool keys_bound) {
    const bool may_be = step > 0 && counts_[i] > 1 && !keys_bound;
    if (!may_be) return false;
    shape_.slots_of(i, slots_);
    bool any_new = false, named_elsewhere = false;
    for (std::uint32_t slot : slots_) {
      if (bound_[shape_.local(slot)]) continue;
      any_new = true;
      named_elsewhere = named_elsewhere || naming_[shape_.local(slot)] > 1;
    }
    return any_new && !named_elsewhere;
  }

  // The variables placed members bind that narrow member `i`. Of a part,
  // only what narrows it counts: a variable some UNION branches leave
  // unbound joins nothing in those branches.
  int shared_variables(std::size_t i) const {
    int shared = 0;
    if (i < triples_) {
      for (const Position& p : shape_.patterns[i]) {
        if (p.is_var && newly_bound(p.slot)) ++shared;
      }
    } else {
      for (std::uint32_t slot : shape_.part(i).narrowing) shared += newly_bound(slot) ? 1 : 0;
    }
    return shared;
  }

  // A part's rows with what is bound by now, before the shared variables
  // narrow it: a path whose two ends are bound is a check of one pair,
  // whatever it gives with its ends free.
  double bound_part_rows(std::size_t i, bool keys_bound) const {
    double cost = counts_[i];
    const BgpShape::Part& part = shape_.part(i);
    const auto end_bound = [&](const Position& e) { return !e.is_var || bound_[shape_.local(e.slot)]; };
    if (part.op->kind == OpKind::Path && end_bound(part.subject) && end_bound(part.object)) {
      cost = std::min(cost, 1.0);
    }
    if (keys_bound) cost = std::min(cost, 1.0);
    return cost;
  }

  // A left join whose right side is a product gives, for the values bound,
  // the rows of the parts of the product they do not reach, each row it is
  // handed: where there are such parts (more than one row), it multiplies
  // the rows as a product does. One row for any other part.
  double rows_unreached(std::size_t i) {
    const Op& op = *shape_.part(i).op;
    if (op.kind != OpKind::LeftJoin || op.children[1]->kind != OpKind::Bgp) return 1;
    slots_.clear();
    for (std::uint32_t slot : shape_.part(i).narrowing) {
      if (bound_[shape_.local(slot)]) slots_.push_back(slot);
    }
    return pattern_rows_given(*op.children[1], slots_, ctx_);
  }

  Standing standing(std::size_t i, std::size_t step) {
    const bool keys = keys_bound(i);
    const bool leaf = is_leaf(i, step, keys);
    int shared = shared_variables(i);
    double cost = i >= triples_ ? bound_part_rows(i, keys) : counts_[i];
    for (int k = 0; k < shared; ++k) cost /= shared_variable_divisor;
    if (i >= triples_ && shared > 0) {
      const double unreached = rows_unreached(i);
      if (unreached > 1) {
        shared = 0;
        cost = unreached;
      }
    }
    if (step > 0 && shared == 0 && counts_[i] > 1) cost *= cross_product_factor;
    // Between two as small, the one sharing variables with more of the
    // others: the members after it then shrink instead of multiplying.
    // Joined members first, then joined leaves, then cross products.
    const int rank = leaf && shared > 0 ? 1 : cost >= cross_product_factor ? 2 : 0;
    return Standing{rank, cost, shape_.links[i], i};
  }

  void place(std::size_t i, std::size_t step) {
    waiting_.erase(now_[i]);
    now_[i] = standing(i, step);
    waiting_.insert(now_[i]);
  }

  // Places the member standing first and binds its variables: the members
  // whose standing reads one are placed anew.
  void take_first(std::size_t step) {
    const std::size_t best = waiting_.begin()->member;
    waiting_.erase(waiting_.begin());
    used_[best] = true;
    order_.push_back(best);
    shape_.slots_of(best, slots_);
    const std::vector<std::uint32_t> placed = slots_;
    for (std::uint32_t slot : placed) {
      const std::size_t at = shape_.local(slot);
      --naming_[at];
      if (bound_[at]) continue;
      bound_[at] = true;
      if (ctx_.error) break;
      // Each variable is bound once: its readers are placed anew once.
      for (std::uint32_t i : readers_[at]) {
        if (!ctx_.keep_going()) break;
        if (!used_[i]) place(i, step + 1);
      }
    }
  }

  const BgpShape& shape_;
  const Row& base_;
  RunContext& ctx_;
  const std::vector<double>& counts_;
  const std::size_t triples_;
  const std::size_t n_;
  std::vector<bool> bound_;                          // by shape.local: bound by now
  std::vector<bool> used_;                           // by member: placed
  std::vector<std::uint32_t> naming_;                // by shape.local: unplaced members naming it
  std::vector<std::vector<std::uint32_t>> readers_;  // by shape.local: members whose standing reads it
  std::vector<std::uint32_t> slots_;                 // scratch
  std::set<Standing> waiting_;                       // the unplaced members, best first
  std::vector<Standing> now_;                        // by member: its standing in waiting_
  std::vector<std::size_t> order_;
};

// The members' order (see GreedyOrder), with `counts` the rows each
// matches on its own.
std::vector<std::size_t> choose_order(const BgpShape& shape, const Row& base, RunContext& ctx,
                                      std::vector<double>& counts) {
  count_members(shape, base, ctx, counts);
  return GreedyOrder(shape, base, ctx, counts).run();
}

// Each filter is tested right after the level that binds the last of its
// variables, so failing rows are dropped before the next levels run; a
// filter no level binds a variable of is tested on the input (`before`).
void place_filters(const BgpShape& shape, const Row& base, WalkPlan& walk, std::vector<std::size_t>* before,
                   const std::vector<std::size_t>& filters) {
  walk.at_level.assign(walk.order.size(), {});
  // The first level that binds each variable, found in one pass over the
  // levels rather than once per filter.
  const std::size_t none = walk.order.size();
  std::vector<std::size_t> first(shape.named.size(), none);
  std::vector<std::uint32_t> slots;
  for (std::size_t k = 0; k < walk.order.size(); ++k) {
    const std::size_t m = walk.order[k];
    if (shape.is_part(m)) {
      slots = shape.part(m).certain;
    } else {
      shape.slots_of(m, slots);
    }
    for (std::uint32_t slot : slots) {
      const std::size_t at = shape.local(slot);
      if (at < first.size() && shape.named[at] == slot && first[at] == none) first[at] = k;
    }
  }
  for (std::size_t f : filters) {
    int level = -1;
    for (std::uint32_t slot : shape.filter_slots[f]) {
      if (base[slot] != no_term) continue;
      const std::size_t k = first[shape.local(slot)];
      if (k != none) level = std::max(level, static_cast<int>(k));
    }
    if (level >= 0 && !walk.order.empty()) {
      walk.at_level[static_cast<std::size_t>(level)].push_back(f);
    } else if (before != nullptr) {
      before->push_back(f);
    }
  }
}

// Which levels may keep their passing matches: a triple level whose filters
// read only what its own triple binds, the input, or what no member binds
// (an EXISTS pattern's own variables).
void mark_memos(const BgpShape& shape, const Row& base, WalkPlan& walk) {
  walk.memo.assign(walk.order.size(), false);
  std::vector<bool> bindable(shape.named.size(), false);  // by some level, in some row
  std::vector<std::uint32_t> slots;
  for (std::size_t m : walk.order) {
    shape.slots_of(m, slots);
    for (std::uint32_t slot : slots) bindable[shape.local(slot)] = true;
  }
  for (std::size_t k = 0; k < walk.order.size(); ++k) {
    if (shape.is_part(walk.order[k]) || walk.at_level[k].empty()) continue;
    const auto& p = shape.patterns[walk.order[k]];
    walk.memo[k] = std::all_of(walk.at_level[k].begin(), walk.at_level[k].end(), [&](std::size_t f) {
      return std::all_of(shape.filter_slots[f].begin(), shape.filter_slots[f].end(), [&](std::uint32_t slot) {
        return base[slot] != no_term ||
               std::any_of(p.begin(), p.end(), [&](const Position& x) { return x.is_var && x.slot == slot; }) ||
               !bindable[shape.local(slot)];
      });
    });
  }
}

// The levels of `order` by connected part (members linked through variables
// the input leaves unbound), each part's in order, the part of level 0
// first; empty when the members form one part.
std::vector<std::vector<std::size_t>> connected_parts(const BgpShape& shape, const Row& base,
                                                      const std::vector<std::size_t>& order) {
  const std::size_t n = order.size();
  std::vector<std::vector<std::size_t>> parts;
  if (n < 2) return parts;
  std::vector<std::vector<std::uint32_t>> unbound(n);
  std::vector<std::uint32_t> slots;
  for (std::size_t k = 0; k < n; ++k) {
    shape.slots_of(order[k], slots);
    for (std::uint32_t slot : slots) {
      if (base[slot] == no_term) unbound[k].push_back(slot);
    }
  }
  std::vector<std::size_t> first_level(shape.named.size(), n);  // the level that first names each variable
  bool product = false;
  for (std::size_t k = 0; k < n; ++k) {
    bool linked = k == 0;
    for (std::uint32_t slot : unbound[k]) {
      std::size_t& first = first_level[shape.local(slot)];
      if (first < k) linked = true;
      if (first == n) first = k;
    }
    product = product || !linked;
  }
  if (!product) return parts;
  // Union-find over the levels.
  std::vector<std::size_t> root(n);
  std::iota(root.begin(), root.end(), 0);
  const auto find = [&](std::size_t k) {
    while (root[k] != k) k = root[k] = root[root[k]];
    return k;
  };
  for (std::size_t k = 0; k < n; ++k) {
    for (std::uint32_t slot : unbound[k]) {
      const std::size_t a = find(k), b = find(first_level[shape.local(slot)]);
      if (a != b) root[std::max(a, b)] = std::min(a, b);
    }
  }
  std::vector<std::size_t> part_of(n, n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t r = find(k);
    if (part_of[r] == n) {
      part_of[r] = parts.size();
      parts.emplace_back();
    }
    parts[part_of[r]].push_back(k);
  }
  return parts;
}

// Splits `plan.whole` into the parts of a product: the members put in order
// part by part (each part's own order kept), so that the first part's levels
// come first; each later part gets the walk of its own members with the
// filters that read only them and the input.
void plan_product(const BgpShape& shape, const Row& base, BgpPlan& plan,
                  const std::vector<std::vector<std::size_t>>& parts, const std::vector<std::size_t>& filters,
                  const std::vector<double>& counts) {
  std::vector<std::size_t> grouped;
  for (const std::vector<std::size_t>& part : parts) {
    for (std::size_t k : part) grouped.push_back(plan.whole.order[k]);
  }
  plan.whole.order = std::move(grouped);
  plan.before.clear();
  place_filters(shape, base, plan.whole, &plan.before, filters);
  plan.first_levels = parts.front().size();
  std::vector<bool> own(shape.filter_slots.size(), false);  // tested while a later part is walked alone
  std::size_t begin = plan.first_levels;
  std::vector<std::uint32_t> slots;
  for (std::size_t c = 1; c < parts.size(); ++c) {
    const std::size_t end = begin + parts[c].size();
    WalkPlan walk;
    walk.order.assign(plan.whole.order.begin() + static_cast<std::ptrdiff_t>(begin),
                      plan.whole.order.begin() + static_cast<std::ptrdiff_t>(end));
    walk.at_level.assign(walk.order.size(), {});
    std::vector<std::uint32_t> binds;
    for (std::size_t m : walk.order) {
      shape.slots_of(m, slots);
      for (std::uint32_t slot : slots) {
        if (base[slot] == no_term && !contains(binds, slot)) binds.push_back(slot);
        if (base[slot] != no_term && !contains(plan.later_reads, slot)) plan.later_reads.push_back(slot);
      }
      // A part handed the row reads the values of what its patterns name.
      if (shape.is_part(m)) {
        for (std::uint32_t slot : shape.part(m).named) {
          if (base[slot] != no_term && !contains(plan.later_reads, slot)) plan.later_reads.push_back(slot);
        }
      }
    }
    for (std::size_t j = 0; j < walk.order.size(); ++j) {
      for (std::size_t f : plan.whole.at_level[begin + j]) {
        own[f] = std::all_of(shape.filter_slots[f].begin(), shape.filter_slots[f].end(), [&](std::uint32_t slot) {
          return base[slot] != no_term ||
                 std::any_of(walk.order.begin(), walk.order.end(), [&](std::size_t m) { return shape.binds(m, slot); });
        });
        if (!own[f]) continue;
        walk.at_level[j].push_back(f);
        for (std::uint32_t slot : shape.filter_slots[f]) {
          if (base[slot] != no_term && !contains(plan.later_reads, slot)) plan.later_reads.push_back(slot);
        }
      }
    }
    mark_memos(shape, base, walk);
    plan.later_size.push_back(counts[walk.order.front()]);
    plan.later.push_back(std::move(walk));
    plan.later_slots.push_back(std::move(binds));
    begin = end;
  }
  for (std::size_t k = plan.first_levels; k < plan.whole.at_level.size(); ++k) {
    for (std::size_t f : plan.whole.at_level[k]) {
      if (!own[f]) plan.combined.push_back(f);
    }
  }
}

// Reads a pattern's operator into its shape.
class ShapeBuilder {
 public:
  ShapeBuilder(BgpShape& shape, RunContext& ctx) : shape(shape), ctx(ctx) {}

  Position position(const Node& n) {
    Position p;
    if (n.kind == NodeKind::Variable) {
      p.is_var = true;
      p.slot = ctx.slot(n.value);
    } else {
      p.id = ctx.intern(n);
    }
    return p;
  }

  // A part: the variables it may bind and those it binds in every row.
  void add_part(const Op& op) {
    BgpShape::Part part;
    part.op = &op;
    const OpSlots& facts = ctx.slot_facts.of(op);
    part.slots = ctx.slot_facts.set(facts.scope).slots();
    part.certain = ctx.slot_facts.set(facts.certain).slots();
    part.named = ctx.slot_facts.set(facts.named).slots();
    part.narrowing = part.certain;
    if (op.kind == OpKind::LeftJoin) {
      const SlotSet& right_certain = ctx.slot_facts.set(ctx.slot_facts.of(*op.children[1]).certain);
      ctx.slot_facts.set(facts.sideways.rechecked).for_each([&](std::uint32_t s) {
        if (right_certain.contains(s)) part.narrowing.push_back(s);
      });
    }
    if (op.kind == OpKind::Path) {
      part.subject = position(op.subject);
      part.object = position(op.object);
    }
    part.keys = group_keys(op);
    shape.parts.push_back(std::move(part));
  }

  // The slots a sub-select's rows are unique on: the GROUP BY variables
  // below what only drops rows or adds columns (a projection keeping them
  // all, a HAVING, a DISTINCT, a slice, an order, a BIND of another name).
  // None when a key is an expression or is not projected.
  std::vector<std::uint32_t> group_keys(const Op& op) const {
    const Op* at = &op;
    std::vector<const std::string*> projected;
    for (;;) {
      switch (at->kind) {
        case OpKind::Project:
          if (!projected.empty()) return {};  // a projection of a projection: kept simple
          for (const std::string& v : at->vars) projected.push_back(&v);
          break;
        case OpKind::ToMultiSet:
        case OpKind::Filter:
        case OpKind::Distinct:
        case OpKind::Reduced:
        case OpKind::Slice:
        case OpKind::OrderBy:
        case OpKind::Extend: break;
        case OpKind::Group: {
          if (at->keys.empty()) return {};
          std::vector<std::uint32_t> keys;
          for (const GroupKey& k : at->keys) {
            const bool seen = std::any_of(projected.begin(), projected.end(),
                                          [&](const std::string* v) { return *v == k.var; });
            if (!is_plain_key(k) || !seen) return {};
            keys.push_back(ctx.slot(k.var));
          }
          return keys;
        }
        case OpKind::Bgp:
        case OpKind::Path:
        case OpKind::Join:
        case OpKind::LeftJoin:
        case OpKind::Union:
        case OpKind::Minus:
        case OpKind::Graph:
        case OpKind::Service:
        case OpKind::Values: return {};
      }
      if (at->children.empty()) return {};
      at = at->children.front().get();
    }
  }

  // The slots a filter reads: an EXISTS reads those of its pattern's
  // variables too, so it is tested where they are bound.
  void collect_slots(const Expr& e, std::vector<std::uint32_t>& out) const {
    ctx.slot_facts.set(ctx.slot_facts.of(e).reads).for_each([&](std::uint32_t s) { out.push_back(s); });
  }

  // A filter that holds for one term only, "?v = <iri>", "?v = \"text\"",
  // sameTerm(?v, term) or "?v IN (term)", on a variable a triple of the
  // pattern binds: the variable is bound to that term before the members are
  // ordered, so the triples that name it are looked up with it instead of
  // being walked and filtered row by row. (The filter stays and still holds.)
  // An IRI or a plain text equals no other term; a number or a date may
  // equal other forms of its value, so those are left to the filter.
  void find_pins(const Op& op) {
    const auto single_term = [](const Node& n, bool any_literal) {
      if (n.kind == NodeKind::Iri) return true;
      return n.kind == NodeKind::Literal && (any_literal || (n.language.empty() && n.datatype == xsd::string));
    };
    for (const Expr& e : op.exprs) {
      const bool same_term = e.kind == ExprKind::Call && e.builtin == Builtin::SameTerm;
      const bool equal = e.kind == ExprKind::Equal || (e.kind == ExprKind::In && e.args.size() == 2);
      if ((!same_term && !equal) || e.args.size() != 2) continue;
      for (int side = 0; side < 2; ++side) {
        const Expr& var = e.args[static_cast<std::size_t>(side)];
        const Expr& constant = e.args[static_cast<std::size_t>(1 - side)];
        if (e.kind == ExprKind::In && side == 1) break;  // "term IN (?v)" is no pin of ?v
        if (var.kind != ExprKind::Variable || constant.kind != ExprKind::Constant) continue;
        if (!single_term(constant.term, same_term)) continue;
        auto slot = ctx.slots.find(var.term.value);
        if (slot == ctx.slots.end()) continue;
        const bool bound_by_a_triple = std::any_of(shape.patterns.begin(), shape.patterns.end(), [&](const auto& p) {
          return std::any_of(p.begin(), p.end(), [&](const Position& x) { return x.is_var && x.slot == slot->second; });
        });
        if (bound_by_a_triple) shape.pins.push_back({slot->second, ctx.intern(constant.term)});
        break;
      }
    }
  }

  BgpShape& shape;
  RunContext& ctx;
};

}  // namespace

BgpShape bgp_shape(const Op& op, RunContext& ctx, const std::function<void(const Op&)>& build_part) {
  BgpShape shape;
  ShapeBuilder builder(shape, ctx);
  for (const Expr& e : op.exprs) {
    shape.filter_slots.emplace_back();
    builder.collect_slots(e, shape.filter_slots.back());
    shape.filter_reads_pattern.push_back(holds_pattern(e));
  }
  for (const PatternTriple& t : op.triples) {
    shape.patterns.push_back({builder.position(t.subject), builder.position(t.predicate), builder.position(t.object)});
  }
  // A build the run's failure stopped leaves out the rest of the parts;
  // the shape stays whole for the members it has, as it may still be
  // opened (an EXISTS built on first use) before the run ends.
  for (const OpPtr& c : op.children) {
    if (ctx.error) break;
    build_part(*c);
    builder.add_part(*c);
  }
  builder.find_pins(op);
  shape.finish();
  return shape;
}

bool BgpShape::binds(std::size_t m, std::uint32_t slot) const {
  if (is_part(m)) return contains(part(m).certain, slot);
  return std::any_of(patterns[m].begin(), patterns[m].end(),
                     [&](const Position& p) { return p.is_var && p.slot == slot; });
}

void BgpShape::slots_of(std::size_t m, std::vector<std::uint32_t>& out) const {
  out.clear();
  if (is_part(m)) {
    out = part(m).slots;
    return;
  }
  for (const Position& p : patterns[m]) {
    if (p.is_var && !contains(out, p.slot)) out.push_back(p.slot);
  }
}

void BgpShape::finish() {
  // Sized by the pattern, not by the query's variables: a query of
  // thousands of small patterns builds each in a few steps.
  const std::size_t n = members();
  std::vector<std::vector<std::uint32_t>> slots(n);
  std::vector<std::uint32_t> naming;  // each member's variables, sorted: a slot's count is how many name it
  for (std::size_t i = 0; i < n; ++i) {
    if (is_part(i)) {
      slots[i] = part(i).slots;
    } else {
      for (const Position& p : patterns[i]) {
        if (p.is_var) slots[i].push_back(p.slot);
      }
    }
    naming.insert(naming.end(), slots[i].begin(), slots[i].end());
  }
  std::sort(naming.begin(), naming.end());
  links.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint32_t slot : slots[i]) {
      const auto [first, last] = std::equal_range(naming.begin(), naming.end(), slot);
      links[i] += static_cast<std::size_t>(last - first) - 1;
    }
  }
  named = std::move(naming);
  for (const std::vector<std::uint32_t>& f : filter_slots) named.insert(named.end(), f.begin(), f.end());
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
}

BgpPlan plan_bgp(const BgpShape& shape, const Row& base, RunContext& ctx) {
  BgpPlan plan;
  std::vector<double> counts;
  plan.whole.order = choose_order(shape, base, ctx, counts);
  std::vector<std::size_t> filters(shape.filter_slots.size());
  std::iota(filters.begin(), filters.end(), 0);
  place_filters(shape, base, plan.whole, &plan.before, filters);
  plan.first_levels = plan.whole.order.size();
  // With the run's memos off the plan takes none of the shortcuts that keep
  // or check ahead what the walk meets: no product of parts kept apart, no
  // level replayed or walked ahead, no member checked against the input
  // before the walk. The walk goes through every level for each row.
  if (!ctx.memos()) {
    plan.whole.memo.assign(plan.whole.order.size(), false);
    return plan;
  }
  const std::vector<std::vector<std::size_t>> parts = connected_parts(shape, base, plan.whole.order);
  if (parts.size() >= 2) plan_product(shape, base, plan, parts, filters, counts);
  mark_memos(shape, base, plan.whole);
  for (std::size_t m = 0; m < shape.patterns.size(); ++m) {
    const auto& p = shape.patterns[m];
    if (std::any_of(p.begin(), p.end(), [&](const Position& x) { return x.is_var && base[x.slot] != no_term; })) {
      plan.input_checked.push_back(m);
    }
  }
  return plan;
}

}  // namespace wren::sparql
