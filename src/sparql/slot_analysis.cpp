#include "sparql/slot_analysis.h"

#include <algorithm>
#include <bit>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "sparql/algebra_build.h"
#include "sparql/op_traits.h"
#include "sparql/sparql_prepare_internal.h"
#include "util/run_clear.h"

namespace wren::sparql {

bool SlotSet::contains(std::uint32_t slot) const {
  if (!listed_.empty()) return std::binary_search(listed_.begin(), listed_.end(), slot);
  const std::size_t w = slot / 64;
  if (w < first_word_ || w - first_word_ >= words_.size()) return false;
  return ((words_[w - first_word_] >> (slot % 64)) & 1) != 0;
}

std::size_t SlotSet::size() const {
  std::size_t n = listed_.size();
  for (std::uint64_t w : words_) n += static_cast<std::size_t>(std::popcount(w));
  return n;
}

std::vector<std::uint32_t> SlotSet::slots() const {
  std::vector<std::uint32_t> out;
  out.reserve(size());
  for_each([&](std::uint32_t s) { out.push_back(s); });
  return out;
}

// Gathers a set in a bitset as wide as the run's rows, noting the words it
// touches, so that taking the set out and clearing the bitset for the next
// costs what the set holds, not the width.
class SlotSetBuilder {
 public:
  explicit SlotSetBuilder(std::size_t width) : bits_((width + 63) / 64, 0) {}

  bool empty() const { return touched_.empty(); }
  bool contains(std::uint32_t slot) const { return ((bits_[slot / 64] >> (slot % 64)) & 1) != 0; }

  void add(std::uint32_t slot) { add_word(slot / 64, std::uint64_t{1} << (slot % 64)); }
  void add(const SlotSet& s) {
    for (std::uint32_t slot : s.listed_) add(slot);
    for (std::size_t i = 0; i < s.words_.size(); ++i) add_word(s.first_word_ + i, s.words_[i]);
  }

  template <class F>
  void for_each(F&& f) const {
    for (std::size_t w : touched_) {
      for (std::uint64_t bits = bits_[w]; bits != 0; bits &= bits - 1) {
        f(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
      }
    }
  }

  // The set gathered, in the smaller of the two forms; the builder is empty
  // after.
  SlotSet take() {
    SlotSet out;
    if (touched_.empty()) return out;
    std::sort(touched_.begin(), touched_.end());
    std::size_t count = 0;
    for (std::size_t w : touched_) count += static_cast<std::size_t>(std::popcount(bits_[w]));
    const std::size_t first = touched_.front();
    const std::size_t span = touched_.back() - first + 1;
    if (count * sizeof(std::uint32_t) <= span * sizeof(std::uint64_t)) {
      out.listed_.reserve(count);
      for_each([&](std::uint32_t s) { out.listed_.push_back(s); });  // words in order: slots in order
    } else {
      out.first_word_ = first;
      out.words_.assign(bits_.begin() + static_cast<std::ptrdiff_t>(first),
                        bits_.begin() + static_cast<std::ptrdiff_t>(first + span));
    }
    clear();
    return out;
  }

  void clear() {
    for (std::size_t w : touched_) bits_[w] = 0;
    touched_.clear();
  }

 private:
  void add_word(std::size_t w, std::uint64_t bits) {
    if (bits == 0) return;
    if (bits_[w] == 0) touched_.push_back(w);
    bits_[w] |= bits;
  }

  std::vector<std::uint64_t> bits_;
  std::vector<std::size_t> touched_;  // the words made non-zero, in the order they were
};

std::uint64_t SlotAnalysis::bytes() const {
  // A hash node: the entry, the link, the hash, the allocator's header; and
  // the bucket.
  constexpr std::uint64_t node = 3 * sizeof(void*) + 16;
  std::uint64_t n = sets.capacity() * sizeof(SlotSet);
  for (const SlotSet& s : sets) n += s.bytes() - sizeof(SlotSet);
  n += ops.size() * (sizeof(std::pair<const Op*, OpSlots>) + node);
  n += exprs.size() * (sizeof(std::pair<const Expr*, ExprSlots>) + node);
  return n;
}

namespace {

constexpr std::uint32_t no_slot = ~std::uint32_t{0};

// Calls f on every expression an operator holds: its conditions, grouping
// keys, aggregates and sort keys.
template <class F>
void for_each_expr(const Op& op, F&& f) {
  for (const Expr& e : op.exprs) f(e);
  for (const GroupKey& k : op.keys) f(k.expr);
  for (const AggregateBinding& a : op.aggregates) f(a.expr);
  for (const OrderCondition& o : op.order) f(o.expr);
}

// Calls f on the name of each variable an operator's own terms put in its
// scope: a pattern's terms, a path's ends, a GRAPH or SERVICE name, a BIND's
// variable, a table's or a projection's columns, a grouping's keys and
// aggregates. The scopes of its children join these as its kind's row says
// (scope_children).
template <class F>
void for_each_own_scope_name(const Op& op, F&& f) {
  auto node = [&](const Node& n) {
    if (n.kind == NodeKind::Variable) f(n.value);
  };
  switch (op.kind) {
    case OpKind::Bgp:
      for (const PatternTriple& t : op.triples) {
        node(t.subject);
        node(t.predicate);
        node(t.object);
      }
      break;
    case OpKind::Path:
      node(op.subject);
      node(op.object);
      break;
    case OpKind::Graph:
    case OpKind::Service: node(op.name); break;
    case OpKind::Extend: f(op.var); break;
    case OpKind::Values:
    case OpKind::Project:
      for (const std::string& v : op.vars) f(v);
      break;
    case OpKind::Group:
      for (const GroupKey& k : op.keys) {
        if (!k.var.empty()) f(k.var);
      }
      for (const AggregateBinding& a : op.aggregates) f(a.var);
      break;
    case OpKind::Minus:  // the right side's variables are not the rows'
    case OpKind::Join:
    case OpKind::LeftJoin:
    case OpKind::Union:
    case OpKind::Filter:
    case OpKind::OrderBy:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::Slice:
    case OpKind::ToMultiSet: break;
  }
}

// The children whose scopes are in an operator's scope.
std::span<const OpPtr> scope_children(const Op& op) {
  switch (op_traits(op.kind).scope) {
    case FromChildren::All: return op.children;
    case FromChildren::First: return std::span(op.children).first(1);
    case FromChildren::None: return {};
  }
  unreachable_kind(op.kind);  // its row holds no FromChildren
}

bool calls_fresh_value(const Expr& x) {
  return x.kind == ExprKind::Call && (x.builtin == Builtin::Rand || x.builtin == Builtin::Bnode ||
                                      x.builtin == Builtin::Uuid || x.builtin == Builtin::StrUuid);
}

}  // namespace

class VariableFacts::Analyser {
 public:
  Analyser(const util::StringMap<std::uint32_t>& slots, std::size_t width, RunLimits* limits)
      : limits_(limits),
        // An operator's facts are a few passes over sets as wide as the
        // rows: a query of a million variables reads the clock every few
        // operators, not every few thousand.
        op_weight_(static_cast<std::uint32_t>(1 + std::min<std::size_t>(width / 64, max_weight))),
        slots_(slots),
        scope_(width),
        certain_(width),
        named_(width),
        bindable_(width),
        reads_(width),
        unsafe_(width),
        rechecked_(width) {
    out_.sets.emplace_back();  // empty_set
  }

  bool failed() const { return failed_; }
  bool knows(const Op& op) const { return out_.ops.count(&op) != 0; }
  const SlotSet& set(SetId id) const { return out_.sets[id]; }

  const OpSlots& of(const Op& root) {
    static const OpSlots none;
    if (auto hit = out_.ops.find(&root); hit != out_.ops.end()) return hit->second;
    run(root);
    if (failed_) return none;
    return out_.ops.at(&root);
  }

  SlotAnalysis take() {
    out_.sets.shrink_to_fit();
    SlotAnalysis out = std::move(out_);
    out_ = SlotAnalysis{};
    out_.sets.emplace_back();
    return out;
  }

 private:
  void run(const Op& root) {
    // Post-order: an operator's facts are worked out from its parts' and
    // from those of the EXISTS patterns its expressions hold.
    std::vector<std::pair<const Op*, bool>> todo{{&root, false}};  // (operator, parts pushed)
    while (!todo.empty() && !failed_) {
      auto [op, expanded] = todo.back();
      if (out_.ops.count(op) != 0) {
        todo.pop_back();
      } else if (!expanded) {
        todo.back().second = true;
        // Weighed by what its facts will cost: a few passes over sets as
        // wide as the rows, one over its parts.
        if (!tick(op_weight_ + weight_of(op->children.size()))) break;
        for (const OpPtr& c : op->children) {
          if (out_.ops.count(c.get()) == 0) todo.emplace_back(c.get(), false);
        }
        for_each_expr(*op, [&](const Expr& e) {
          walk_expr(e, [&](const Expr& x) {
            if (!tick()) return false;
            if (x.pattern && out_.ops.count(x.pattern.get()) == 0) todo.emplace_back(x.pattern.get(), false);
            return true;
          });
        });
      } else {
        todo.pop_back();
        out_.ops.emplace(op, facts(*op));
      }
    }
  }

  // One visit (counted in SlotAnalysis::steps) and a step of the limits;
  // false once the run has failed: the analysis is then left unfinished, and
  // the run ends with its error.
  bool tick(std::uint32_t weight = 1) {
    ++out_.steps;
    return spend(weight);
  }
  // Steps of the limits for work that is no visit: `weight` for a costly one.
  bool spend(std::uint32_t weight = 1) {
    if (limits_ != nullptr && !failed_ && !limits_->step(weight)) failed_ = true;
    return !failed_;
  }
  static constexpr std::size_t max_weight = 1 << 12;
  static std::uint32_t weight_of(std::size_t n) { return static_cast<std::uint32_t>(std::min(n, max_weight)); }

  const OpSlots& part(const Op& op, std::size_t i) const { return out_.ops.at(op.children[i].get()); }

  std::uint32_t slot(const std::string& name) const {
    auto it = slots_.find(name);
    return it == slots_.end() ? no_slot : it->second;
  }
  static void add(SlotSetBuilder& b, std::uint32_t slot) {
    if (slot != no_slot) b.add(slot);
  }
  void add_name(SlotSetBuilder& b, const std::string& name) const {
    if (!name.empty()) add(b, slot(name));
  }
  void add_node(SlotSetBuilder& b, const Node& n) const {
    if (n.kind == NodeKind::Variable) add(b, slot(n.value));
  }
  // A step per name, counted a run of them at a time: a VALUES header or a
  // projection of a million variables is read within the limits.
  static constexpr std::size_t names_per_spend = 256;
  void add_names(SlotSetBuilder& b, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i % names_per_spend == 0 && !spend(weight_of(std::min(names_per_spend, names.size() - i)))) return;
      add_name(b, names[i]);
    }
  }

  SetId keep(SlotSetBuilder& b) {
    if (b.empty()) return empty_set;
    out_.sets.push_back(b.take());
    return static_cast<SetId>(out_.sets.size() - 1);
  }

  // What `b` holds and the sets `parts`: the one part's own set when `b`
  // adds nothing and the other parts are empty or the same.
  SetId combine(SlotSetBuilder& b, std::span<const SetId> parts) {
    if (b.empty()) {
      SetId only = empty_set;
      bool several = false;
      for (SetId p : parts) {
        if (p == empty_set || p == only) continue;
        several = several || only != empty_set;
        only = p;
      }
      if (!several) return only;
    }
    for (SetId p : parts) b.add(set(p));
    return keep(b);
  }

  // The given fact of each part.
  std::span<const SetId> of_parts(const Op& op, SetId OpSlots::*fact) {
    ids_.clear();
    for (const OpPtr& c : op.children) ids_.push_back(out_.ops.at(c.get()).*fact);
    return ids_;
  }

  OpSlots facts(const Op& op) {
    OpSlots f;
    f.scope = scope(op);
    f.certain = is_scope(op, &OpSlots::certain) ? f.scope : certain(op);
    f.named = is_scope(op, &OpSlots::named) ? f.scope : named(op);
    f.bindable = is_scope(op, &OpSlots::bindable) ? f.scope : bindable(op);
    f.sideways = sideways(op);
    return f;
  }

  // Whether an operator's fact is its scope: worked out from the same terms
  // in the same way (a triple's variables are bound in each of its rows,
  // and named), the parts' facts being their scopes. Most operators are
  // such triples and the joins of them: they keep one set for the three.
  bool is_scope(const Op& op, SetId OpSlots::*fact) const {
    const bool certain = fact == &OpSlots::certain;
    const bool named = fact == &OpSlots::named;
    switch (op.kind) {
      case OpKind::Bgp:
      case OpKind::Path:
      case OpKind::Join:
        break;
      case OpKind::LeftJoin:
      case OpKind::Union:
      case OpKind::Graph:
      case OpKind::Service:
      case OpKind::Values:
      case OpKind::Distinct:
      case OpKind::Reduced:
      case OpKind::Slice:
      case OpKind::ToMultiSet:
        if (certain) return false;
        break;
      case OpKind::Filter:
      case OpKind::Extend:
      case OpKind::OrderBy:
        if (certain || named) return false;
        break;
      case OpKind::Minus:  // binds on its right side what its rows do not carry
      case OpKind::Group:
      case OpKind::Project:
        return false;
    }
    const bool own_exprs = !(op.exprs.empty() && op.keys.empty() && op.aggregates.empty() && op.order.empty());
    if (named && own_exprs) return false;
    return std::all_of(op.children.begin(), op.children.end(), [&](const OpPtr& c) {
      const OpSlots& f = out_.ops.at(c.get());
      return f.*fact == f.scope;
    });
  }

  // What a pattern's triples name, and a path's ends: bound in every row of
  // it, so in its scope and certain alike.
  void add_triples(SlotSetBuilder& b, const Op& op) {
    for (const PatternTriple& t : op.triples) {
      add_node(b, t.subject);
      add_node(b, t.predicate);
      add_node(b, t.object);
    }
  }
  void add_ends(SlotSetBuilder& b, const Op& op) {
    add_node(b, op.subject);
    add_node(b, op.object);
  }

  SetId scope(const Op& op) {
    SlotSetBuilder& b = scope_;
    // Its own terms, a step for each run of names_per_spend of them (a
    // VALUES header or a projection of a million variables is read within
    // the limits); then its children's scopes, as the table says.
    std::size_t names = 0;
    for_each_own_scope_name(op, [&](const std::string& v) {
      if (names++ % names_per_spend == 0) spend(names_per_spend);
      if (!failed_) add_name(b, v);
    });
    ids_.clear();
    for (const OpPtr& c : scope_children(op)) ids_.push_back(out_.ops.at(c.get()).scope);
    return combine(b, ids_);
  }

  SetId certain(const Op& op) {
    SlotSetBuilder& b = certain_;
    switch (op.kind) {
      case OpKind::Bgp:
        add_triples(b, op);
        return combine(b, of_parts(op, &OpSlots::certain));
      case OpKind::Path:
        add_ends(b, op);
        return keep(b);
      case OpKind::Values:  // the columns no row leaves undefined
        for (std::size_t i = 0; i < op.vars.size(); ++i) {
          if (!spend(1 + weight_of(op.rows.size()))) break;
          if (std::all_of(op.rows.begin(), op.rows.end(), [&](const auto& row) { return row[i].has_value(); })) {
            add_name(b, op.vars[i]);
          }
        }
        return keep(b);
      case OpKind::Join: return combine(b, of_parts(op, &OpSlots::certain));
      case OpKind::Union: {
        if (op.children.empty()) return empty_set;
        // Narrowed branch by branch: each pass costs at most what the last
        // branch's set held.
        const SetId first = part(op, 0).certain;
        std::vector<std::uint32_t> kept = set(first).slots();
        for (std::size_t i = 1; i < op.children.size() && !kept.empty(); ++i) {
          if (!spend(1 + weight_of(kept.size() / 64))) break;
          const SlotSet& branch = set(part(op, i).certain);
          std::erase_if(kept, [&](std::uint32_t s) { return !branch.contains(s); });
        }
        if (kept.size() == set(first).size()) return first;
        for (std::uint32_t s : kept) b.add(s);
        return keep(b);
      }
      case OpKind::Project: {
        const SlotSet& below = set(part(op, 0).certain);
        for (const std::string& v : op.vars) {
          if (!spend()) break;
          const std::uint32_t s = slot(v);
          if (s != no_slot && below.contains(s)) b.add(s);
        }
        return keep(b);
      }
      case OpKind::LeftJoin:
      case OpKind::Minus:
      case OpKind::Filter:
      case OpKind::Extend:  // its expression may fail and leave the variable unbound
      case OpKind::Distinct:
      case OpKind::Reduced:
      case OpKind::Slice:
      case OpKind::OrderBy:
      case OpKind::ToMultiSet:
        return part(op, 0).certain;
      case OpKind::Group: {
        // A key that is a variable its input binds in every row is bound in
        // every group; a key expression or an aggregate may fail and leave
        // its variable unbound.
        const SlotSet& below = set(part(op, 0).certain);
        for (const GroupKey& k : op.keys) {
          if (!spend()) break;
          if (!is_plain_key(k)) continue;
          const std::uint32_t s = slot(k.var);
          if (s != no_slot && below.contains(s)) b.add(s);
        }
        return keep(b);
      }
      case OpKind::Graph:
      case OpKind::Service:
        return empty_set;
    }
    unreachable_kind(op.kind);
  }

  // What its patterns name; and the facts of each condition the operator
  // holds.
  SetId named(const Op& op) {
    SlotSetBuilder& b = named_;
    for_each_node_term(op, [&](const Node& n) { add_node(b, n); });
    add_name(b, op.var);
    add_names(b, op.vars);
    for (const GroupKey& k : op.keys) {
      if (!spend()) break;
      add_name(b, k.var);
    }
    for (const AggregateBinding& a : op.aggregates) add_name(b, a.var);
    for (const Expr& e : op.exprs) {
      ExprSlots x;
      x.row_only = walk(e, &reads_);
      x.reads = keep(reads_);
      out_.exprs.emplace(&e, x);
    }
    for (const GroupKey& k : op.keys) walk(k.expr, nullptr);
    for (const AggregateBinding& a : op.aggregates) walk(a.expr, nullptr);
    for (const OrderCondition& o : op.order) walk(o.expr, nullptr);
    return combine(b, of_parts(op, &OpSlots::named));
  }

  // Its own binders and every part's, whatever its scope carries on.
  SetId bindable(const Op& op) {
    SlotSetBuilder& b = bindable_;
    for_each_node_term(op, [&](const Node& n) { add_node(b, n); });
    add_name(b, op.var);
    if (op.kind == OpKind::Values) add_names(b, op.vars);
    for (const GroupKey& k : op.keys) {
      if (!spend()) break;
      add_name(b, k.var);
    }
    for (const AggregateBinding& a : op.aggregates) add_name(b, a.var);
    return combine(b, of_parts(op, &OpSlots::bindable));
  }

  // Adds what the expression names, aggregates and EXISTS patterns
  // included, to named_, and with `reads`, what its value depends on
  // (ExprSlots::reads) to `reads`. Whether it is row_only.
  bool walk(const Expr& root, SlotSetBuilder* reads) {
    bool row_only = true;
    std::vector<std::pair<const Expr*, bool>> todo{{&root, false}};  // (expression, below an aggregate)
    while (!todo.empty()) {
      auto [x, below_aggregate] = todo.back();
      todo.pop_back();
      if (!tick()) return false;
      const bool counted = reads != nullptr && !below_aggregate;
      if (x->kind == ExprKind::Variable) {
        const std::uint32_t s = slot(x->term.value);
        add(named_, s);
        if (counted) add(*reads, s);
      }
      if (x->pattern) {
        const SlotSet& inside = set(out_.ops.at(x->pattern.get()).named);
        named_.add(inside);
        if (counted) reads->add(inside);
      }
      row_only = row_only && x->kind != ExprKind::Aggregate && !calls_fresh_value(*x);
      for (const Expr& a : x->args) todo.emplace_back(&a, below_aggregate || x->kind == ExprKind::Aggregate);
    }
    return row_only;
  }

  // Conditions see the same values whatever comes from outside when every
  // variable they read that the outside may bind is bound by the rows they
  // test. An OPTIONAL's right side and a BIND's variable are the same: a
  // binding from outside of what the left side leaves unbound would narrow
  // the right side's rows (or clash with the BIND) where the join after it
  // would instead drop the extended row and keep none.
  Sideways sideways(const Op& op) {
    Sideways never;
    never.never = true;
    switch (op.kind) {
      case OpKind::Bgp:  // a part that is not is evaluated on its own (see RightSide)
      case OpKind::Path:
      case OpKind::Values:
      case OpKind::Graph:
        return {};
      case OpKind::Join:
      case OpKind::Union: {
        for (const OpPtr& c : op.children) {
          if (out_.ops.at(c.get()).sideways.never) return never;
        }
        ids_.clear();
        for (const OpPtr& c : op.children) ids_.push_back(out_.ops.at(c.get()).sideways.unsafe);
        Sideways out;
        out.unsafe = combine(unsafe_, ids_);
        return out;
      }
      case OpKind::Filter:
      case OpKind::Extend:
      case OpKind::LeftJoin: {
        const OpSlots& left = part(op, 0);
        if (left.sideways.never) return never;
        SlotSetBuilder& read = reads_;
        for (const Expr& e : op.exprs) {
          const ExprSlots& x = out_.exprs.at(&e);
          if (!x.row_only) {
            read.clear();
            return never;
          }
          read.add(set(x.reads));
        }
        if (op.kind == OpKind::Extend) add_name(read, op.var);
        const SlotSet& certain = set(left.certain);
        read.for_each([&](std::uint32_t s) {
          if (!certain.contains(s)) unsafe_.add(s);
        });
        Sideways out;
        if (op.kind == OpKind::LeftJoin) {
          // A variable of the right side that the left side never binds and
          // the condition does not read: the left join checks its right side
          // again without the outside's value of it (LeftJoinIter).
          const SlotSet& left_scope = set(left.scope);
          set(part(op, 1).scope).for_each([&](std::uint32_t s) {
            if (certain.contains(s) || read.contains(s)) return;
            if (left_scope.contains(s)) {
              unsafe_.add(s);
            } else {
              rechecked_.add(s);
            }
          });
          out.rechecked = keep(rechecked_);
        }
        read.clear();
        const SetId below[] = {left.sideways.unsafe};
        out.unsafe = combine(unsafe_, below);
        return out;
      }
      case OpKind::Minus: {
        // Handed a variable both sides bind in every row, the left rows it
        // removes are those it removes from the rows after the join: each
        // left row has that value, so a right row with another is not
        // compatible with it anyway. One the right side names that the left
        // side may leave unbound would narrow the right rows a left row
        // without it is compared with; one the right side leaves unbound in
        // some row would be bound in it, and shared, where it is not.
        const OpSlots& left = part(op, 0);
        if (left.sideways.never) return never;
        const SlotSet& certain = set(left.certain);
        const SlotSet& right_certain = set(part(op, 1).certain);
        set(part(op, 1).named).for_each([&](std::uint32_t s) {
          if (!certain.contains(s) || !right_certain.contains(s)) unsafe_.add(s);
        });
        const SetId below[] = {left.sideways.unsafe};
        Sideways out;
        out.unsafe = combine(unsafe_, below);
        return out;
      }
      case OpKind::Service:
      case OpKind::Group:
      case OpKind::OrderBy:
      case OpKind::Project:
      case OpKind::Distinct:
      case OpKind::Reduced:
      case OpKind::Slice:
      case OpKind::ToMultiSet:
        return never;
    }
    unreachable_kind(op.kind);
  }

  RunLimits* limits_;
  std::uint32_t op_weight_;
  bool failed_ = false;
  const util::StringMap<std::uint32_t>& slots_;
  SlotAnalysis out_;
  // Scratch sets, one per fact (named_ and reads_ are filled side by side).
  SlotSetBuilder scope_, certain_, named_, bindable_, reads_, unsafe_, rechecked_;
  std::vector<SetId> ids_;
};

VariableFacts::VariableFacts(const util::StringMap<std::uint32_t>& slots, std::size_t width, RunLimits* limits)
    : a_(std::make_unique<Analyser>(slots, width, limits)) {}
VariableFacts::VariableFacts(VariableFacts&&) noexcept = default;
VariableFacts& VariableFacts::operator=(VariableFacts&&) noexcept = default;
VariableFacts::~VariableFacts() = default;

const OpSlots& VariableFacts::of(const Op& op) { return a_->of(op); }
bool VariableFacts::knows(const Op& op) const { return a_->knows(op); }
const SlotSet& VariableFacts::set(SetId id) const { return a_->set(id); }
bool VariableFacts::failed() const { return a_->failed(); }
SlotAnalysis VariableFacts::take() { return a_->take(); }

SlotAnalysis analyse_slots(const Op& root, const util::StringMap<std::uint32_t>& slots, std::size_t width,
                           RunLimits* limits) {
  VariableFacts facts(slots, width, limits);
  facts.of(root);
  return facts.take();
}

namespace {

class VariableLister {
 public:
  explicit VariableLister(RunLimits* limits) : limits_(limits) {}

  // A step per variable met: a VALUES header of a million is read within
  // the limits.
  void name(const std::string& v) {
    if (v.empty() || !step()) return;
    if (seen_.insert(v).second) out_.push_back(v);
  }
  void node(const Node& n) {
    if (n.kind == NodeKind::Variable) name(n.value);
  }
  bool step() {
    failed_ = failed_ || (limits_ != nullptr && !limits_->step(1));
    return !failed_;
  }

  // Recursive like the evaluator: its depth is the query's, which the
  // query's thread has room for.
  void op(const Op& op) {
    if (!step()) return;
    for (const PatternTriple& t : op.triples) {
      node(t.subject);
      node(t.predicate);
      node(t.object);
    }
    node(op.subject);
    node(op.object);
    node(op.name);
    name(op.var);
    for (const std::string& v : op.vars) name(v);
    for (const Expr& e : op.exprs) expr(e);
    for (const GroupKey& k : op.keys) {
      expr(k.expr);
      name(k.var);
    }
    for (const AggregateBinding& a : op.aggregates) {
      name(a.var);
      expr(a.expr);
    }
    for (const OrderCondition& c : op.order) expr(c.expr);
    for (const OpPtr& c : op.children) this->op(*c);
  }

  void expr(const Expr& e) {
    walk_expr(e, [&](const Expr& x) {
      if (!step()) return false;
      if (x.kind == ExprKind::Variable) name(x.term.value);
      if (x.pattern) op(*x.pattern);
      return true;
    });
  }

  std::vector<std::string> take() { return std::move(out_); }

  // The names seen are freed in runs that count as steps: a query of a
  // million variables would free them in one stretch.
  ~VariableLister() {
    util::clear_in_runs(seen_, [&] { failed_ = failed_ || (limits_ != nullptr && !limits_->step(util::clear_run)); });
  }
  VariableLister(const VariableLister&) = delete;
  VariableLister& operator=(const VariableLister&) = delete;

 private:
  RunLimits* limits_;
  bool failed_ = false;
  std::unordered_set<std::string_view> seen_;  // texts of the query
  std::vector<std::string> out_;
};

// The in-scope variables by name, each once, in the order the scope's terms
// are met. Recursive like the evaluator: its depth is the query's, which the
// query's thread has room for.
class ScopeLister {
 public:
  ScopeLister(std::vector<std::string>& out, PrepareBudget* budget)
      : out_(out), seen_(out.begin(), out.end()), budget_(budget) {}
  // The names seen are freed in runs that count as steps, as they were met.
  ~ScopeLister() {
    util::clear_in_runs(seen_, [&] {
      if (budget_ != nullptr) budget_->step(util::clear_run);
    });
  }
  ScopeLister(const ScopeLister&) = delete;
  ScopeLister& operator=(const ScopeLister&) = delete;

  void op(const Op& op) {
    // SELECT * lists variables as they first appear: a BIND's after its pattern's.
    const bool own_last = op.kind == OpKind::Extend;
    auto name = [&](const std::string& v) { this->name(v); };
    if (!own_last) for_each_own_scope_name(op, name);
    for (const OpPtr& c : scope_children(op)) this->op(*c);
    if (own_last) for_each_own_scope_name(op, name);
  }

 private:
  // A step per variable met: once the budget fails, the rest is left out
  // (the preparation is over).
  void name(const std::string& v) {
    if (budget_ != nullptr && (budget_->failed() || !budget_->step())) return;
    if (seen_.insert(v).second) out_.push_back(v);
  }

  std::vector<std::string>& out_;
  std::unordered_set<std::string> seen_;
  PrepareBudget* budget_;
};

}  // namespace

void in_scope_variables(const Op& op, std::vector<std::string>& out, PrepareBudget* budget) {
  ScopeLister(out, budget).op(op);
}

std::vector<std::string> query_variables(const Query& query, RunLimits* limits) {
  VariableLister list(limits);
  for (const std::string& v : query.variables) list.name(v);
  if (query.pattern) list.op(*query.pattern);
  for (const PatternTriple& t : query.construct_template) {
    list.node(t.subject);
    list.node(t.predicate);
    list.node(t.object);
  }
  for (const Node& n : query.describe) list.node(n);
  return list.take();
}

}  // namespace wren::sparql
