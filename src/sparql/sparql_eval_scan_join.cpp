// Scans and joins: a basic graph pattern (its triples and the parts joined
// into it, in an order chosen when it opens), and the joins, left joins,
// MINUS and UNION of whole patterns.

#include <algorithm>
#include <array>
#include <cassert>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/sparql_eval_internal.h"
#include "sparql/sparql_eval_sides.h"

namespace wren::sparql {

namespace {

// The triples of a basic graph pattern and the parts the optimiser joined
// in (paths, sub-selects, tables), evaluated in one order chosen when it
// opens: members are numbered triples first, then parts.
class BgpIter final : public Iter {
 public:
  BgpIter(const Op& op, RunContext& ctx, bool substitute)
      : Iter(ctx), filters_(compile_exprs(op.exprs, ctx)), kept_charge_(ctx) {
    for (const Expr& e : op.exprs) {
      std::vector<std::uint32_t> used;
      collect_slots(e, used);
      filter_slots_.push_back(std::move(used));
      reads_pattern_.push_back(holds_pattern(e));
    }
    for (const PatternTriple& t : op.triples) {
      std::array<Position, 3> p;
      const Node* nodes[3] = {&t.subject, &t.predicate, &t.object};
      for (int k = 0; k < 3; ++k) {
        if (nodes[k]->kind == NodeKind::Variable) {
          p[k].is_var = true;
          p[k].slot = ctx.slot(nodes[k]->value);
        } else {
          p[k].id = ctx.intern(*nodes[k]);
        }
      }
      patterns_.push_back(p);
    }
    for (const OpPtr& c : op.children) {
      parts_.push_back(make_part(*c, substitute));
      if (ctx.error) return;
    }
    saved_.resize(parts_.size());
    count_links();
    find_pins(op);
  }

  void open(const Row& input) override {
    from_top_ = std::all_of(input.begin(), input.end(), [](TermId t) { return t == no_term; });
    base_ = input;
    for (const Pin& pin : pins_) {
      if (base_[pin.slot] == no_term) base_[pin.slot] = pin.id;
    }
    stack_.clear();
    combination_.clear();
    started_ = false;
    unbound_input_ = std::all_of(base_.begin(), base_.end(), [](TermId t) { return t == no_term; });
    choose_order();
    place_filters();
  }

  // Depth first over the members in their chosen order. One working row is
  // shared by all levels: a triple's level undoes its own bindings before
  // trying its next triple, so no row is copied per triple; a part's level
  // puts back the row it started from.
  bool produce(Row& out) override {
    if (!started_) {
      started_ = true;
      if (!passes(before_, base_)) return false;
      if (order_.empty()) {
        out = base_;
        return true;
      }
      if (!prepare_product() || !filtered_members_have_matches()) return false;
      work_ = base_;
      push(0);
    }
    return advance(out);
  }

 private:
  // The next solution of the members in order_, from the levels on stack_.
  bool advance(Row& out) {
    if (product_next(out)) return true;
    const std::size_t n = live_;
    while (!stack_.empty()) {
      if (!ctx_.keep_going()) return false;
      Level& l = stack_.back();
      std::size_t k = stack_.size() - 1;
      if (order_[k] >= patterns_.size()) {
        Part& part = parts_[order_[k] - patterns_.size()];
        if (!part.side.next(scratch_)) {
          work_ = saved_[order_[k] - patterns_.size()];
          stack_.pop_back();
          if (ctx_.error) return false;
          continue;
        }
        work_.swap(scratch_);  // the part's row extends the one it started from
      } else {
        undo(l);
        const std::size_t size = l.list != nullptr ? l.list_size : l.range.size();
        if (l.pos == size) {
          if (l.recording) memos_[k].complete = true;
          stack_.pop_back();
          continue;
        }
        if (l.list != nullptr) {
          // Matches that passed this level's filters before: bound, not tested again.
          if (!bind(patterns_[order_[k]], l.list[l.pos++], l)) continue;
        } else {
          Triple t = l.range.begin()[static_cast<std::ptrdiff_t>(l.pos++)];
          if (!bind(patterns_[order_[k]], t, l) || !passes(at_level_[k], work_)) continue;
          if (l.recording) memos_[k].triples.push_back(t);
        }
      }
      if (order_[k] >= patterns_.size() && !passes(at_level_[k], work_)) continue;
      if (k + 1 == n) {
        if (kept_parts_.empty()) {
          out = work_;
          return true;
        }
        combination_.assign(kept_parts_.size(), 0);
        fresh_combination_ = true;
        if (product_next(out)) return true;
        if (ctx_.error) return false;
        continue;
      }
      push(k + 1);
    }
    return false;
  }

  // The members' unbound variables, by member.
  void member_slots(std::size_t m, std::vector<std::uint32_t>& out) const {
    out.clear();
    if (m >= patterns_.size()) {
      for (std::uint32_t slot : parts_[m - patterns_.size()].slots) {
        if (base_[slot] == no_term) out.push_back(slot);
      }
      return;
    }
    for (const Position& p : patterns_[m]) {
      if (p.is_var && base_[p.slot] == no_term) out.push_back(p.slot);
    }
  }

  // The levels of order_ by connected part (members linked through unbound
  // variables), each part's in order, the part of level 0 first; empty when
  // the members form one part (no product), which is told without grouping.
  std::vector<std::vector<std::size_t>> product_parts() {
    const std::size_t n = order_.size();
    std::vector<std::vector<std::size_t>> parts;
    if (n < 2) return parts;
    // Member scratch: a pattern opened for every row of a join allocates nothing here.
    std::vector<std::uint32_t>& slots = slots_scratch_;
    first_level_.assign(ctx_.width(), n);  // the level that first names each variable
    bool product = false;
    for (std::size_t k = 0; k < n; ++k) {
      member_slots(order_[k], slots);
      bool linked = k == 0;
      for (std::uint32_t slot : slots) {
        if (first_level_[slot] < k) linked = true;
        if (first_level_[slot] == n) first_level_[slot] = k;
      }
      product = product || !linked;
    }
    if (!product) return parts;
    // Union-find over the levels.
    std::vector<std::size_t> root(n);
    for (std::size_t k = 0; k < n; ++k) root[k] = k;
    const auto find = [&](std::size_t k) {
      while (root[k] != k) k = root[k] = root[root[k]];
      return k;
    };
    for (std::size_t k = 0; k < n; ++k) {
      member_slots(order_[k], slots);
      for (std::uint32_t slot : slots) {
        const std::size_t a = find(k), b = find(first_level_[slot]);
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

  // A product of unconnected parts, set up before the first is walked:
  //  - it ends at once when a part after the first has no solution (else
  //    that part would be walked again for every row of those before it);
  //  - the parts after the first, each walked once on its own with the
  //    filters that read only its variables, are kept when they are small
  //    enough, and each row of the first part is then combined with the
  //    kept rows instead of walking them again. A large part is walked
  //    again for each row, as memory stays bounded that way.
  // The members are put in order part by part (each part's own order kept)
  // so that the first part's levels come first.
  bool prepare_product() {
    kept_parts_.clear();
    kept_charge_.clear();
    live_ = order_.size();
    const std::vector<std::vector<std::size_t>> parts = product_parts();
    if (parts.size() < 2) return true;
    {
      std::vector<std::size_t> grouped;
      for (const std::vector<std::size_t>& part : parts) {
        for (std::size_t k : part) grouped.push_back(order_[k]);
      }
      order_ = std::move(grouped);
      place_filters();
    }
    std::vector<std::size_t> all = std::move(order_);
    std::vector<std::vector<std::size_t>> all_filters = std::move(at_level_);
    std::vector<bool> own(filters_.size(), false);  // tested while a later part is walked alone
    std::vector<KeptPart> kept;
    bool found = true;
    bool keep = true;
    std::size_t begin = parts.front().size();
    std::uint64_t cells = 0;
    Row row;
    for (std::size_t c = 1; c < parts.size() && found; ++c) {
      const std::size_t end = begin + parts[c].size();
      order_.assign(all.begin() + static_cast<std::ptrdiff_t>(begin), all.begin() + static_cast<std::ptrdiff_t>(end));
      at_level_.assign(order_.size(), {});
      KeptPart part;
      for (std::size_t m : order_) {
        member_slots(m, slots_scratch_);
        for (std::uint32_t slot : slots_scratch_) {
          if (std::find(part.slots.begin(), part.slots.end(), slot) == part.slots.end()) part.slots.push_back(slot);
        }
      }
      for (std::size_t j = 0; j < order_.size(); ++j) {
        for (std::size_t f : all_filters[begin + j]) {
          own[f] = std::all_of(filter_slots_[f].begin(), filter_slots_[f].end(), [&](std::uint32_t slot) {
            return base_[slot] != no_term ||
                   std::any_of(order_.begin(), order_.end(), [&](std::size_t m) { return binds(m, slot); });
          });
          if (own[f]) at_level_[j].push_back(f);
        }
      }
      stack_.clear();
      work_ = base_;
      live_ = order_.size();
      reset_memos();
      found = false;
      if (!filtered_members_have_matches()) {
        if (ctx_.error) return false;
        break;
      }
      push(0);
      while (advance(row)) {
        found = true;
        if (!keep) break;
        cells += part.slots.size();
        const std::uint64_t bytes = part.slots.size() * sizeof(TermId);
        if (cells > max_kept_cells || !ctx_.fits(bytes)) {
          keep = false;
          break;
        }
        kept_charge_.add(bytes);
        for (std::uint32_t slot : part.slots) part.values.push_back(row[slot]);
        ++part.rows;
      }
      stack_.clear();
      if (keep) kept.push_back(std::move(part));
      begin = end;
    }
    order_ = std::move(all);
    at_level_ = std::move(all_filters);
    live_ = order_.size();
    reset_memos();
    if (!found || ctx_.error) return false;
    if (!keep) {
      kept_charge_.clear();
      return true;
    }
    // The first part is walked; each of its rows is combined with the kept
    // rows, and what no single part's variables decide is tested then.
    live_ = parts.front().size();
    combined_filters_.clear();
    for (std::size_t k = live_; k < at_level_.size(); ++k) {
      for (std::size_t f : at_level_[k]) {
        if (!own[f]) combined_filters_.push_back(f);
      }
    }
    kept_parts_ = std::move(kept);
    return true;
  }

  // The next combination of the first part's current row with the kept
  // parts' rows (the last part's row changing fastest), once it passes the
  // filters left for it; false when they are all taken.
  bool product_next(Row& out) {
    if (combination_.empty()) return false;
    for (;;) {
      if (!ctx_.keep_going()) return false;
      std::size_t changed = 0;  // parts from here on take a new row
      if (fresh_combination_) {
        fresh_combination_ = false;
      } else {
        std::size_t c = kept_parts_.size();
        while (c > 0 && ++combination_[c - 1] == kept_parts_[c - 1].rows) combination_[--c] = 0;
        if (c == 0) {
          for (const KeptPart& part : kept_parts_) {
            for (std::uint32_t slot : part.slots) work_[slot] = no_term;
          }
          combination_.clear();
          return false;
        }
        changed = c - 1;
      }
      for (std::size_t c = changed; c < kept_parts_.size(); ++c) {
        const KeptPart& part = kept_parts_[c];
        const TermId* values = part.values.data() + combination_[c] * part.slots.size();
        for (std::size_t j = 0; j < part.slots.size(); ++j) work_[part.slots[j]] = values[j];
      }
      if (passes(combined_filters_, work_)) {
        out = work_;
        return true;
      }
    }
  }

  // A filter that holds for one term only, "?v = <iri>", "?v = \"text\"",
  // sameTerm(?v, term) or "?v IN (term)", on a variable a triple of the
  // pattern binds: the variable is bound to that term before the members are
  // ordered, so the triples that name it are looked up with it instead of
  // being walked and filtered row by row. (The filter stays and still holds.)
  // An IRI or a plain text equals no other term; a number or a date may
  // equal other forms of its value, so those are left to the filter.
  struct Pin {
    std::uint32_t slot;
    TermId id;
  };

  void find_pins(const Op& op) {
    const auto single_term = [](const Node& n, bool any_literal) {
      if (n.kind == NodeKind::Iri) return true;
      return n.kind == NodeKind::Literal && (any_literal || (n.language.empty() && n.datatype == xsd_string));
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
        auto slot = ctx_.slots.find(var.term.value);
        if (slot == ctx_.slots.end()) continue;
        const bool bound_by_a_triple = std::any_of(patterns_.begin(), patterns_.end(), [&](const auto& p) {
          return std::any_of(p.begin(), p.end(), [&](const Position& x) { return x.is_var && x.slot == slot->second; });
        });
        if (bound_by_a_triple) pins_.push_back({slot->second, ctx_.intern(constant.term)});
        break;
      }
    }
  }

  struct Level {
    TripleRange range;
    const Triple* list = nullptr;  // replayed matches (see reset_memos), instead of range
    std::size_t list_size = 0;
    bool recording = false;        // this visit's passing matches are kept
    std::size_t pos = 0;
    std::array<std::uint32_t, 3> bound{};  // slots this level bound for its current triple
    int bound_count = 0;
  };

  // A part: its operators behind a join's right side (handed each row, or
  // evaluated once and probed, as for any join), the variables it may bind
  // and those it binds in every row.
  struct Part {
    RightSide side;
    const Op* op = nullptr;
    std::vector<std::uint32_t> slots;
    std::vector<std::uint32_t> certain;
    Position subject, object;  // a path's ends
  };

  Part make_part(const Op& op, bool substitute) {
    Part part{RightSide(build_iter(op, ctx_, substitute), substitute, op, ctx_), &op, {}, {}, {}, {}};
    const OpSlots& facts = ctx_.slot_facts.of(op);
    part.slots = ctx_.slot_facts.set(facts.scope).slots();
    part.certain = ctx_.slot_facts.set(facts.certain).slots();
    if (op.kind == OpKind::Path) {
      part.subject = position(op.subject);
      part.object = position(op.object);
    }
    return part;
  }

  Position position(const Node& n) {
    Position p;
    if (n.kind == NodeKind::Variable) {
      p.is_var = true;
      p.slot = ctx_.slot(n.value);
    } else {
      p.id = ctx_.intern(n);
    }
    return p;
  }

  TermId value(const Position& p, const Row& r) const { return p.is_var ? r[p.slot] : p.id; }

  void undo(Level& l) {
    for (int i = 0; i < l.bound_count; ++i) work_[l.bound[static_cast<std::size_t>(i)]] = no_term;
    l.bound_count = 0;
  }

  bool bind(const std::array<Position, 3>& p, const Triple& t, Level& l) {
    const TermId v[3] = {t.s, t.p, t.o};
    for (int k = 0; k < 3; ++k) {
      if (!p[k].is_var) continue;
      TermId& cell = work_[p[k].slot];
      if (cell == no_term) {
        cell = v[k];
        l.bound[static_cast<std::size_t>(l.bound_count++)] = p[k].slot;
      } else if (cell != v[k]) {
        undo(l);
        return false;
      }
    }
    return true;
  }

  void push(std::size_t k) {
    stack_.emplace_back();
    if (order_[k] >= patterns_.size()) {
      const std::size_t i = order_[k] - patterns_.size();
      saved_[i] = work_;
      // The first member's input is the pattern's own: a part that must be
      // evaluated alone streams it like a join's left side, unkept, unless
      // the input binds something.
      if (k == 0 && (parts_[i].side.sideways(saved_[i]) || unbound_input_)) {
        parts_[i].side.stream(saved_[i]);
      } else {
        parts_[i].side.start(saved_[i]);
      }
      return;
    }
    const auto& p = patterns_[order_[k]];
    const Triple key{value(p[0], work_), value(p[1], work_), value(p[2], work_)};
    Level& l = stack_.back();
    if (k < memos_.size() && memos_[k].eligible) {
      Memo& m = memos_[k];
      if (m.walked && m.walked_key == key) {
        l.list = m.walked_triples.data();
        l.list_size = m.walked_triples.size();
        return;
      }
      if (m.complete && m.key == key) {
        l.list = m.triples.data();
        l.list_size = m.triples.size();
        return;
      }
      l.range = ctx_.store.match({key.s, key.p, key.o});
      // Met again with the same lookup: this visit's passing matches are kept.
      if (m.key == key && l.range.size() <= max_memo_matches) {
        m.triples.clear();
        l.recording = true;
      }
      m.key = key;
      m.complete = false;
      return;
    }
    l.range = ctx_.store.match({key.s, key.p, key.o});
  }

  // Before a pattern run from the top is walked (nothing bound from
  // outside, so once a run), each later triple level with filters of its
  // own is walked once on its own: when none of its matches passes, no row
  // can get past it, and the pattern has no solutions (a filter no value
  // passes, on a triple joined through a variable that only some UNION
  // branches bind, would otherwise be met again for every row before it).
  // What passes is kept for the level to replay (see reset_memos).
  bool filtered_members_have_matches() {
    if (!from_top_) return true;
    for (std::size_t k = 1; k < live_ && k < memos_.size(); ++k) {
      Memo& m = memos_[k];
      // An EXISTS is tested only on the rows that reach it: testing it on
      // every match of the level alone may cost far more than it saves.
      if (!m.eligible || std::any_of(at_level_[k].begin(), at_level_[k].end(),
                                     [&](std::size_t f) { return reads_pattern_[f]; })) {
        continue;
      }
      const auto& p = patterns_[order_[k]];
      const Triple key{value(p[0], base_), value(p[1], base_), value(p[2], base_)};
      const TripleRange range = ctx_.store.match({key.s, key.p, key.o});
      if (range.size() > max_memo_matches) continue;
      m.walked_triples.clear();
      work_ = base_;
      Level scratch;
      for (Triple t : range) {
        if (!ctx_.keep_going()) return false;
        if (!bind(p, t, scratch)) continue;
        if (passes(at_level_[k], work_)) m.walked_triples.push_back(t);
        undo(scratch);
      }
      m.walked_key = key;
      m.walked = true;
      if (m.walked_triples.empty()) return false;
    }
    return !ctx_.error;
  }

  // A triple level whose filters read only what its own triple binds (or
  // the input) passes the same matches whenever it is met with the same
  // lookup: an unconnected pattern met again for each row of the levels
  // before it, with its filter, is walked and tested twice, then its passing
  // matches are kept and replayed. Which levels may keep them follows the
  // order and the filters in force; set afresh whenever those change.
  void reset_memos() {
    memos_.assign(order_.size(), Memo{});
    for (std::size_t k = 0; k < order_.size(); ++k) {
      if (order_[k] >= patterns_.size() || at_level_[k].empty()) continue;
      const auto& p = patterns_[order_[k]];
      // A slot no member binds is unbound at every level (an EXISTS
      // pattern's own variables).
      memos_[k].eligible = std::all_of(at_level_[k].begin(), at_level_[k].end(), [&](std::size_t f) {
        return std::all_of(filter_slots_[f].begin(), filter_slots_[f].end(), [&](std::uint32_t slot) {
          return base_[slot] != no_term ||
                 std::any_of(p.begin(), p.end(), [&](const Position& x) { return x.is_var && x.slot == slot; }) ||
                 std::none_of(order_.begin(), order_.end(), [&](std::size_t m) { return binds_possibly(m, slot); });
        });
      });
    }
  }

  // The slots a filter reads: an EXISTS reads those of its pattern's
  // variables too, so it is tested where they are bound.
  void collect_slots(const Expr& e, std::vector<std::uint32_t>& out) const {
    ctx_.slot_facts.set(ctx_.slot_facts.of(e).reads).for_each([&](std::uint32_t s) { out.push_back(s); });
  }

  // Whether member m binds the slot in each of its rows.
  bool binds(std::size_t m, std::uint32_t slot) const {
    if (m >= patterns_.size()) {
      const std::vector<std::uint32_t>& certain = parts_[m - patterns_.size()].certain;
      return std::find(certain.begin(), certain.end(), slot) != certain.end();
    }
    return std::any_of(patterns_[m].begin(), patterns_[m].end(),
                       [&](const Position& p) { return p.is_var && p.slot == slot; });
  }

  // Whether member m binds the slot in some of its rows.
  bool binds_possibly(std::size_t m, std::uint32_t slot) const {
    if (m >= patterns_.size()) {
      const std::vector<std::uint32_t>& slots = parts_[m - patterns_.size()].slots;
      return std::find(slots.begin(), slots.end(), slot) != slots.end();
    }
    return binds(m, slot);
  }

  // Each filter is tested right after the member that binds the last of its
  // variables, so failing rows are dropped before the next members run.
  void place_filters() {
    before_.clear();
    at_level_.assign(order_.size(), {});
    for (std::size_t f = 0; f < filters_.size(); ++f) {
      int level = -1;
      for (std::uint32_t slot : filter_slots_[f]) {
        if (base_[slot] != no_term) continue;
        for (std::size_t k = 0; k < order_.size(); ++k) {
          if (binds(order_[k], slot)) {
            level = std::max(level, static_cast<int>(k));
            break;
          }
        }
      }
      if (level < 0 || order_.empty()) {
        before_.push_back(f);
      } else {
        at_level_[static_cast<std::size_t>(level)].push_back(f);
      }
    }
    reset_memos();
  }

  bool passes(const std::vector<std::size_t>& which, const Row& r) {
    for (std::size_t f : which) {
      if (ebv(eval_expr(filters_[f], r, ctx_), ctx_) != 1) return false;
    }
    return true;
  }

  // A part's rows with what the input binds: a path from a bound end
  // reaches few nodes; the others are sized on their own.
  double part_size(const Part& part) {
    if (part.op->kind == OpKind::Path) {
      return estimate_path(part.op->path, value(part.subject, base_), value(part.object, base_), ctx_);
    }
    return estimate_rows(*part.op, ctx_);
  }

  // Per member, how many others name its variables (each variable's other
  // members summed): what breaks a tie in the order.
  void count_links() {
    const std::size_t n = patterns_.size() + parts_.size();
    std::vector<std::vector<std::uint32_t>> slots(n);
    std::vector<std::uint32_t> naming(ctx_.width(), 0);
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= patterns_.size()) {
        slots[i] = parts_[i - patterns_.size()].slots;
      } else {
        for (const Position& p : patterns_[i]) {
          if (p.is_var) slots[i].push_back(p.slot);
        }
      }
      for (std::uint32_t slot : slots[i]) ++naming[slot];
    }
    links_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::uint32_t slot : slots[i]) links_[i] += naming[slot] - 1;
    }
  }

  // Greedy order: next the member with the fewest matches given constants
  // and input bindings (a part by its estimated size), strongly preferring
  // members that share a variable with those already placed (their matches
  // shrink once it is bound).
  void choose_order() {
    const std::size_t triples = patterns_.size();
    const std::size_t n = triples + parts_.size();
    order_.clear();
    std::vector<double> counts(n);
    for (std::size_t i = 0; i < triples; ++i) {
      const auto& p = patterns_[i];
      counts[i] = static_cast<double>(ctx_.store.count({value(p[0], base_), value(p[1], base_), value(p[2], base_)}));
      // A variable written twice ("?a :p ?a") joins the pattern with itself:
      // the index counts every triple of :p, few of which match.
      for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
          if (p[a].is_var && p[b].is_var && p[a].slot == p[b].slot && base_[p[a].slot] == no_term) {
            counts[i] /= repeated_variable_divisor;
          }
        }
      }
    }
    for (std::size_t i = triples; i < n; ++i) counts[i] = part_size(parts_[i - triples]);
    std::vector<bool> bound(ctx_.width(), false);
    for (std::size_t s = 0; s < base_.size(); ++s) bound[s] = base_[s] != no_term;
    auto newly_bound = [&](std::uint32_t slot) { return base_[slot] == no_term && bound[slot]; };
    std::vector<bool> used(n, false);
    // How many unplaced members name each variable.
    std::vector<std::uint32_t> naming(ctx_.width(), 0);
    const auto slots_of = [&](std::size_t i, std::vector<std::uint32_t>& out) {
      out.clear();
      if (i >= triples) {
        out = parts_[i - triples].slots;
        return;
      }
      for (const Position& p : patterns_[i]) {
        if (p.is_var && std::find(out.begin(), out.end(), p.slot) == out.end()) out.push_back(p.slot);
      }
    };
    std::vector<std::uint32_t> slots;
    for (std::size_t i = 0; i < n; ++i) {
      slots_of(i, slots);
      for (std::uint32_t slot : slots) ++naming[slot];
    }
    for (std::size_t step = 0; step < n; ++step) {
      std::size_t best = n;
      double best_cost = 0;
      int best_rank = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (used[i]) continue;
        // A leaf: a member whose new variables no other unplaced member
        // names. It can only multiply the rows (or drop some), never narrow
        // a member after it, so it goes after the members that do, unless
        // it matches one triple at most: however cheap a bound variable
        // makes it look, every row it keeps is met by all that follow.
        bool leaf = false;
        if (step > 0 && counts[i] > 1) {
          slots_of(i, slots);
          bool any_new = false, named_elsewhere = false;
          for (std::uint32_t slot : slots) {
            if (bound[slot]) continue;
            any_new = true;
            named_elsewhere = named_elsewhere || naming[slot] > 1;
          }
          leaf = any_new && !named_elsewhere;
        }
        int shared = 0;
        if (i < triples) {
          for (const Position& p : patterns_[i]) {
            if (p.is_var && newly_bound(p.slot)) ++shared;
          }
        } else {
          // Only what the part binds in every row narrows it: a variable some
          // UNION branches leave unbound joins nothing in those branches.
          for (std::uint32_t slot : parts_[i - triples].certain) shared += newly_bound(slot) ? 1 : 0;
        }
        double cost = counts[i];
        if (i >= triples) {
          // A path whose two ends are bound by now is a check of one pair,
          // whatever it gives with its ends free.
          const Part& part = parts_[i - triples];
          const auto end_bound = [&](const Position& e) { return !e.is_var || bound[e.slot]; };
          if (part.op->kind == OpKind::Path && end_bound(part.subject) && end_bound(part.object)) {
            cost = std::min(cost, 1.0);
          }
        }
        for (int k = 0; k < shared; ++k) cost /= shared_variable_divisor;
        if (step > 0 && shared == 0 && counts[i] > 1) cost *= cross_product_factor;
        // Between two as small, the one sharing variables with more of the
        // others: the members after it then shrink instead of multiplying.
        // Joined members first, then joined leaves, then cross products.
        const int rank = leaf && shared > 0 ? 1 : cost >= cross_product_factor ? 2 : 0;
        if (best == n || rank < best_rank ||
            (rank == best_rank && (cost < best_cost || (cost == best_cost && links_[i] > links_[best])))) {
          best = i;
          best_cost = cost;
          best_rank = rank;
        }
      }
      used[best] = true;
      order_.push_back(best);
      slots_of(best, slots);
      for (std::uint32_t slot : slots) --naming[slot];
      if (best < triples) {
        for (const Position& p : patterns_[best]) {
          if (p.is_var) bound[p.slot] = true;
        }
      } else {
        for (std::uint32_t slot : parts_[best - triples].slots) bound[slot] = true;
      }
    }
  }

  std::vector<CompiledExpr> filters_;
  std::vector<std::vector<std::uint32_t>> filter_slots_;
  std::vector<bool> reads_pattern_;  // per filter: an EXISTS, a pattern's walk per row tested
  std::vector<std::size_t> before_;                 // filters to test on the input
  std::vector<std::vector<std::size_t>> at_level_;  // filters to test after the k-th member
  std::vector<std::array<Position, 3>> patterns_;
  std::vector<Part> parts_;
  std::vector<Pin> pins_;
  // Per level, see reset_memos.
  struct Memo {
    bool eligible = false;
    bool complete = false;  // triples holds every passing match of key
    Triple key{};
    std::vector<Triple> triples;
    // The walk before the pattern's, with only the input bound: kept apart
    // from the last lookup's, as rows that bind the level's variables and
    // rows that leave them unbound (from UNION branches) may take turns.
    bool walked = false;
    Triple walked_key{};
    std::vector<Triple> walked_triples;
  };
  // Past this many matches a level's are not kept.
  static constexpr std::size_t max_memo_matches = std::size_t{1} << 16;
  std::vector<Memo> memos_;
  std::vector<Row> saved_;  // per part: the row its level started from
  std::vector<std::size_t> links_;  // per member, see count_links
  std::vector<std::size_t> order_;
  Row base_;
  Row work_;
  Row scratch_;
  bool unbound_input_ = true;  // base_ binds nothing
  bool from_top_ = true;       // opened with nothing bound from outside
  std::vector<Level> stack_;
  bool started_ = false;
  // A later part of a product, walked once and kept (see prepare_product):
  // the variables it binds and, row after row, their values.
  struct KeptPart {
    std::vector<std::uint32_t> slots;
    std::vector<TermId> values;
    std::size_t rows = 0;
  };
  // Past this many values kept, the later parts of a product are walked
  // again for each row of the first instead.
  static constexpr std::uint64_t max_kept_cells = std::uint64_t{1} << 18;
  std::vector<KeptPart> kept_parts_;
  Charged kept_charge_;
  std::size_t live_ = 0;  // levels walked: all, or the first part's when later parts are kept
  std::vector<std::size_t> combined_filters_;  // tested on each combination
  std::vector<std::size_t> combination_;       // per kept part, its row in the current combination
  bool fresh_combination_ = false;             // combination_ not yet given out
  std::vector<std::size_t> first_level_;      // scratch of product_parts, by slot
  std::vector<std::uint32_t> slots_scratch_;  // scratch of product_parts: one member's variables
};

class JoinIter final : public Iter {
 public:
  JoinIter(std::unique_ptr<Iter> left, RightSide right, RunContext& ctx)
      : Iter(ctx), left_(std::move(left)), right_(std::move(right)) {}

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

class LeftJoinIter final : public Iter {
 public:
  LeftJoinIter(std::unique_ptr<Iter> left, RightSide right, const std::vector<Expr>& filter,
               RunContext& ctx)
      : Iter(ctx), left_(std::move(left)), right_(std::move(right)), filter_(compile_exprs(filter, ctx)) {}

  void open(const Row& input) override {
    left_->open(input);
    have_left_ = false;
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
      if (!matched_) {
        out = left_row_;
        return true;
      }
    }
  }

 private:
  bool passes(const Row& r) {
    for (CompiledExpr& e : filter_) {
      if (ebv(eval_expr(e, r, ctx_), ctx_) != 1) return false;
    }
    return true;
  }

  std::unique_ptr<Iter> left_;
  RightSide right_;
  std::vector<CompiledExpr> filter_;
  Row left_row_;
  bool have_left_ = false;
  bool matched_ = false;
};

class MinusIter final : public Iter {
 public:
  MinusIter(std::unique_ptr<Iter> left, std::unique_ptr<Iter> right, RunContext& ctx)
      : Iter(ctx), left_(std::move(left)), right_(std::move(right)), kept_(ctx) {}

  void open(const Row& input) override {
    left_->open(input);
    if (!kept_valid_ || input != kept_for_) {
      kept_.clear();
      right_->open(input);
      Row r;
      while (right_->next(r) && kept_.add(r)) {
      }
      kept_.finish();
      kept_for_ = input;
      kept_valid_ = true;
    }
  }

  bool produce(Row& out) override {
    while (left_->next(out)) {
      bool removed = false;
      const std::vector<std::uint32_t>* cand = kept_.candidates(out);
      std::size_t end = cand ? cand->size() : kept_.size();
      for (std::size_t k = 0; k < end && !removed; ++k) {
        if (!ctx_.keep_going()) return false;
        const Row& r = kept_.row(cand ? (*cand)[k] : k);
        if (!compatible(out, r)) continue;
        bool shared = false;
        for (std::size_t i = 0; i < r.size() && !shared; ++i) {
          shared = r[i] != no_term && out[i] != no_term && kept_for_[i] == no_term;
        }
        if (shared) removed = true;
      }
      if (!removed) return true;
    }
    return false;
  }

 private:
  std::unique_ptr<Iter> left_, right_;
  KeptRows kept_;
  Row kept_for_;
  bool kept_valid_ = false;
};

// The branches one after the other, each opened when its turn comes.
class UnionIter final : public Iter {
 public:
  UnionIter(std::vector<std::unique_ptr<Iter>> branches, RunContext& ctx)
      : Iter(ctx), branches_(std::move(branches)) {}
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

}  // namespace

std::unique_ptr<Iter> build_scan_join_iter(const Op& op, RunContext& ctx, bool substitute) {
  auto child = [&](std::size_t i) { return build_iter(*op.children[i], ctx, substitute); };
  switch (op.kind) {
    case OpKind::Bgp: return std::make_unique<BgpIter>(op, ctx, substitute);
    case OpKind::Join:
      return std::make_unique<JoinIter>(
          child(0), RightSide(child(1), substitute, *op.children[1], ctx), ctx);
    case OpKind::LeftJoin:
      return std::make_unique<LeftJoinIter>(
          child(0), RightSide(child(1), substitute, *op.children[1], ctx), op.exprs,
          ctx);
    case OpKind::Union: {
      std::vector<std::unique_ptr<Iter>> branches;
      branches.reserve(op.children.size());
      for (std::size_t i = 0; i < op.children.size(); ++i) branches.push_back(child(i));
      return std::make_unique<UnionIter>(std::move(branches), ctx);
    }
    case OpKind::Minus: return std::make_unique<MinusIter>(child(0), child(1), ctx);
    default:
      assert(false && "a scan or a join");
      return nullptr;
  }
}

}  // namespace wren::sparql
