#include "sparql/sparql_eval_sides.h"

#include <algorithm>
#include <string>
#include <vector>

#include "sparql/algebra_build.h"

namespace wren::sparql {

namespace {

// Past this many operators a side is evaluated alone and not replayed: the
// walks below cost a side's size again (what each condition's operand
// certainly binds, the variables its rows are told apart by).
constexpr std::size_t max_side_ops = 1024;

void add_unsafe(Sideways& out, const std::vector<std::string>& names) {
  for (const std::string& v : names) {
    if (std::find(out.unsafe.begin(), out.unsafe.end(), v) == out.unsafe.end()) out.unsafe.push_back(v);
  }
}

// Of `names`, those `op` does not bind in every row: a binding of one of
// them from outside could meet a row that leaves it unbound.
std::vector<std::string> not_certain(const Op& op, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  const std::vector<bool> certain = certainly_bound_each(op, names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!certain[i]) out.push_back(names[i]);
  }
  return out;
}

}  // namespace

Sideways sideways_of(const Op& root) {
  Sideways out;
  Sideways never;
  never.never = true;
  std::vector<const Op*> todo{&root};
  std::size_t ops = 0;
  while (!todo.empty()) {
    if (++ops > max_side_ops) return never;
    const Op& op = *todo.back();
    todo.pop_back();
    switch (op.kind) {
      case OpKind::Bgp:  // a part that is not is evaluated on its own (see RightSide)
      case OpKind::Path:
      case OpKind::Values:
      case OpKind::Graph:
        break;
      case OpKind::Join:
      case OpKind::Union:
        for (const OpPtr& c : op.children) todo.push_back(c.get());
        break;
      case OpKind::Filter:
      case OpKind::Extend:
      case OpKind::LeftJoin: {
        // Conditions see the same values whatever comes from outside when
        // every variable they read that the outside may bind is bound by
        // the rows they test. An OPTIONAL's right side and a BIND's
        // variable are the same: a binding from outside of what the left
        // side leaves unbound would narrow the right side's rows (or clash
        // with the BIND) where the join after it would instead drop the
        // extended row and keep none.
        todo.push_back(op.children.front().get());
        std::vector<std::string> read;
        for (const Expr& e : op.exprs) {
          if (!reads_only_its_row_and_patterns(e)) return never;
          expression_variables(e, read);
          if (!exists_variables(e, read, max_side_ops)) return never;
        }
        if (op.kind == OpKind::Extend) read.push_back(op.var);
        if (op.kind == OpKind::LeftJoin) in_scope_variables(*op.children[1], read);
        add_unsafe(out, not_certain(*op.children.front(), read));
        break;
      }
      default:
        return never;
    }
  }
  return out;
}

RightSide::RightSide(std::unique_ptr<Iter> it, bool substitute, const Op& op, RunContext& ctx)
    : it_(std::move(it)), ctx_(&ctx), alone_(ctx.width(), no_term), kept_(ctx) {
  if (!substitute) {
    const Sideways s = sideways_of(op);
    never_ = s.never;
    for (const std::string& v : s.unsafe) {
      auto at = ctx.slots.find(v);
      if (at != ctx.slots.end()) unsafe_.push_back(at->second);
    }
  }
  // Only a side handed rows replays them.
  std::vector<std::string> named;
  if (!never_ && pattern_variables(op, named, max_side_ops)) {
    replay_ = std::make_unique<Replay>();
    for (const std::string& v : named) {
      auto at = ctx.slots.find(v);
      if (at != ctx.slots.end()) replay_->named.push_back(at->second);
    }
  }
}

void RightSide::hand(const Row& left) {
  if (!replay_) {
    it_->open(left);
    return;
  }
  Replay& r = *replay_;
  r.replaying = r.complete && std::equal(r.named.begin(), r.named.end(), r.key.begin(),
                                         [&](std::uint32_t slot, TermId v) { return left[slot] == v; });
  if (r.replaying) {
    r.pos = 0;
    return;
  }
  r.key.clear();
  for (std::uint32_t slot : r.named) r.key.push_back(left[slot]);
  r.record.clear();
  r.rows = 0;
  r.complete = false;
  r.recording = true;
  it_->open(left);
}

bool RightSide::next_handed(Row& out) {
  Replay& r = *replay_;
  if (r.replaying) {
    if (r.pos == r.rows) return false;
    out = *left_;
    const TermId* values = r.record.data() + r.pos++ * r.named.size();
    for (std::size_t i = 0; i < r.named.size(); ++i) out[r.named[i]] = values[i];
    return true;
  }
  const bool more = it_->next(out);
  if (r.recording) {
    if (!more) {
      r.complete = !ctx_->error;
      r.recording = false;
    } else if (r.record.size() + r.named.size() > max_recorded || r.rows == max_recorded) {
      r.recording = false;
    } else {
      for (std::uint32_t slot : r.named) r.record.push_back(out[slot]);
      ++r.rows;
    }
  }
  return more;
}

}  // namespace wren::sparql
