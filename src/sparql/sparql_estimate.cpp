// Row estimates from the store's counts, for ordering the triples and
// parts of a basic graph pattern and for weighing a side choice
// (sparql_side_cost.cpp). Only the order of magnitude matters: a part that
// gives a handful of rows goes before one that gives thousands. The store
// counts the triples of any pattern in one search; it keeps no count of
// nodes, of distinct values or of path results, so those are guessed from
// triple counts.

#include "sparql/sparql_estimate.h"

#include <algorithm>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/op_traits.h"
#include "sparql/plan_constants.h"
#include "sparql/sparql_eval_internal.h"

namespace wren::sparql {
namespace {

// A zero-length step with both ends free matches every node. The store's
// triples bound the number of nodes from above, well enough to rank it
// after nearly everything else.
double node_count(const RunContext& ctx) { return static_cast<double>(ctx.store.size()) + 1; }

double triples(const RunContext& ctx, TermId s, TermId p, TermId o) {
  return static_cast<double>(ctx.store.count({s, p, o}));
}

// Pairs the path gives with both ends free.
double free_pairs(const Path& p, RunContext& ctx) {
  switch (p.kind) {
    case PathKind::Link: {
      TermId pred = ctx.link_id(p);
      return pred == no_term ? 0 : triples(ctx, no_term, pred, no_term);
    }
    case PathKind::Inverse: return free_pairs(p.children.front(), ctx);
    case PathKind::Sequence: {
      // Steps of a model mostly lead to one node each: as many pairs as the
      // largest step gives.
      double most = 0;
      for (const Path& c : p.children) most = std::max(most, free_pairs(c, ctx));
      return most;
    }
    case PathKind::Alternative: {
      double sum = 0;
      for (const Path& c : p.children) sum += free_pairs(c, ctx);
      return sum;
    }
    case PathKind::ZeroOrOne: return node_count(ctx) + free_pairs(p.children.front(), ctx);
    case PathKind::ZeroOrMore: return node_count(ctx) + closure_growth * free_pairs(p.children.front(), ctx);
    case PathKind::OneOrMore: return closure_growth * free_pairs(p.children.front(), ctx);
    case PathKind::Negated: return static_cast<double>(ctx.store.size());
  }
  unreachable_kind(p.kind);
}

// Ends the path reaches from x, walking it forward from its subject or,
// `backward`, from its object.
double fanout(TermId x, const Path& p, bool backward, RunContext& ctx) {
  switch (p.kind) {
    case PathKind::Link: {
      TermId pred = ctx.link_id(p);
      if (pred == no_term) return 0;
      return backward ? triples(ctx, no_term, pred, x) : triples(ctx, x, pred, no_term);
    }
    case PathKind::Inverse: return fanout(x, p.children.front(), !backward, ctx);
    case PathKind::Sequence:
      // The first step is counted from x; the later ones are taken to lead
      // to one node each.
      return fanout(x, backward ? p.children.back() : p.children.front(), backward, ctx);
    case PathKind::Alternative: {
      double sum = 0;
      for (const Path& c : p.children) sum += fanout(x, c, backward, ctx);
      return sum;
    }
    case PathKind::ZeroOrOne: return 1 + fanout(x, p.children.front(), backward, ctx);
    case PathKind::ZeroOrMore: return 1 + closure_growth * fanout(x, p.children.front(), backward, ctx);
    case PathKind::OneOrMore: return closure_growth * fanout(x, p.children.front(), backward, ctx);
    case PathKind::Negated: return backward ? triples(ctx, no_term, no_term, x) : triples(ctx, x, no_term, no_term);
  }
  unreachable_kind(p.kind);
}

TermId constant(const Node& n, RunContext& ctx) { return n.is_variable() ? no_term : ctx.intern(n); }

double child_rows(const Op& op, std::size_t i, RunContext& ctx) { return estimate_rows(*op.children[i], ctx); }

// A basic graph pattern: its smallest member, times the members that share
// no variable with those before (a product); members joined on a variable
// are taken to keep the size. Given the values of `given` (slots), a member
// that names one is joined on it, as on a variable bound before.
double bgp_rows(const Op& op, RunContext& ctx, const std::vector<std::uint32_t>& given = {}) {
  struct Member {
    double size;
    std::vector<std::uint32_t> vars;  // slots
  };
  std::vector<Member> members;
  for (const PatternTriple& t : op.triples) {
    Member m{triples(ctx, constant(t.subject, ctx), constant(t.predicate, ctx), constant(t.object, ctx)), {}};
    for (const Node* n : {&t.subject, &t.predicate, &t.object}) {
      if (!n->is_variable()) continue;
      // A variable written twice joins the pattern with itself: few match.
      const std::uint32_t slot = ctx.slot(n->value);
      if (std::find(m.vars.begin(), m.vars.end(), slot) != m.vars.end()) m.size /= repeated_variable_divisor;
      m.vars.push_back(slot);
    }
    members.push_back(std::move(m));
  }
  for (const OpPtr& c : op.children) {
    Member m{estimate_rows(*c, ctx), {}};
    m.vars = ctx.slot_facts.set(ctx.slot_facts.of(*c).scope).slots();
    members.push_back(std::move(m));
  }
  if (members.empty()) return 1;
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.size < b.size; });
  std::vector<std::uint32_t> bound = given;
  double rows = 1;
  std::vector<bool> used(members.size(), false);
  for (std::size_t step = 0; step < members.size(); ++step) {
    // The smallest connected member next, else the smallest.
    std::size_t next = members.size();
    for (std::size_t i = 0; i < members.size() && next == members.size(); ++i) {
      if (used[i]) continue;
      for (std::uint32_t v : members[i].vars) {
        if (std::find(bound.begin(), bound.end(), v) != bound.end()) {
          next = i;
          break;
        }
      }
    }
    bool connected = next != members.size();
    if (!connected) {
      next = 0;
      while (used[next]) ++next;
    }
    used[next] = true;
    if (!connected) rows *= members[next].size;
    bound.insert(bound.end(), members[next].vars.begin(), members[next].vars.end());
  }
  return rows;
}

double rows_of(const Op& op, RunContext& ctx) {
  switch (op.kind) {
    case OpKind::Bgp: return bgp_rows(op, ctx);
    case OpKind::Path:
      return estimate_path(op.path, constant(op.subject, ctx), constant(op.object, ctx), ctx);
    case OpKind::Join: return std::max(child_rows(op, 0, ctx), child_rows(op, 1, ctx));
    case OpKind::LeftJoin: {
      // Over the one empty solution (an OPTIONAL joined in as a part): the
      // right side's solutions, or that one.
      if (is_lone_optional(op)) return std::max(1.0, child_rows(op, 1, ctx));
      return child_rows(op, 0, ctx);
    }
    case OpKind::Minus:
    case OpKind::Filter:
    case OpKind::Extend:
    case OpKind::Project:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::OrderBy:
    case OpKind::ToMultiSet: return child_rows(op, 0, ctx);
    case OpKind::Slice: return std::min(child_rows(op, 0, ctx), static_cast<double>(op.limit));
    case OpKind::Group: return op.keys.empty() ? 1 : child_rows(op, 0, ctx);
    case OpKind::Union: {
      double sum = 0;
      for (std::size_t i = 0; i < op.children.size(); ++i) sum += child_rows(op, i, ctx);
      return sum;
    }
    case OpKind::Values: return static_cast<double>(op.rows.size());
    case OpKind::Graph: return 0;
    case OpKind::Service: return 1;
  }
  unreachable_kind(op.kind);
}

// rows_given, worked out (not looked up in the run's kept answers).
double rows_given_of(const Op& op, std::uint32_t slot, RunContext& ctx);

// Whether `op` gives a row for each row it reads of child `i`, so that a
// cap on its rows caps that child's: a slice, a projection, a BIND, a UNION
// for each branch, a LEFT JOIN for its left side. Anything else may read a
// child to its end for few rows.
bool passes_cap(const Op& op, std::size_t i) {
  switch (op.kind) {
    case OpKind::Slice:
    case OpKind::Project:
    case OpKind::Extend:
    case OpKind::ToMultiSet:
    case OpKind::Union: return true;
    case OpKind::LeftJoin: return i == 0;
    case OpKind::Bgp:
    case OpKind::Path:
    case OpKind::Join:
    case OpKind::Minus:
    case OpKind::Filter:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::OrderBy:
    case OpKind::Group:
    case OpKind::Values:
    case OpKind::Graph:
    case OpKind::Service: return false;
  }
  unreachable_kind(op.kind);
}

}  // namespace

// A part that does not name the variable gives all its rows; a basic graph
// pattern, those of the members it is not joined to (a product's other
// parts).
double rows_given(const Op& op, std::uint32_t slot, RunContext& ctx) {
  const bool memos = ctx.memos();
  if (memos) {
    if (auto hit = ctx.rows_given.find({&op, slot}); hit != ctx.rows_given.end()) return hit->second;
  }
  const double rows = rows_given_of(op, slot, ctx);
  if (memos) ctx.rows_given.emplace(std::pair{&op, slot}, rows);
  return rows;
}

namespace {

double rows_given_of(const Op& op, std::uint32_t slot, RunContext& ctx) {
  const SlotAnalysis& facts = ctx.slot_facts;
  const bool names = facts.set(facts.of(op).named).contains(slot);
  switch (op.kind) {
    case OpKind::Bgp: return bgp_rows(op, ctx, {slot});
    case OpKind::Join: return std::max(rows_given(*op.children[0], slot, ctx), rows_given(*op.children[1], slot, ctx));
    case OpKind::Union: {
      double sum = 0;
      for (const OpPtr& c : op.children) sum += rows_given(*c, slot, ctx);
      return sum;
    }
    case OpKind::LeftJoin:
      // Over the one empty solution (an OPTIONAL joined in as a part): the
      // right side's rows that agree, or that one, as rows_of counts it.
      if (is_lone_optional(op)) return std::max(1.0, rows_given(*op.children[1], slot, ctx));
      return rows_given(*op.children[0], slot, ctx);
    case OpKind::Minus:
    case OpKind::Filter:
    case OpKind::Extend:
    case OpKind::OrderBy:
    case OpKind::Project:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::ToMultiSet:
      return rows_given(*op.children[0], slot, ctx);
    case OpKind::Path:
    case OpKind::Values:
    case OpKind::Group:
    case OpKind::Slice:
    case OpKind::Graph:
    case OpKind::Service:
      return names ? std::min(1.0, estimate_rows(op, ctx)) : estimate_rows(op, ctx);
  }
  unreachable_kind(op.kind);
}

}  // namespace

double wanted_rows(const Op& op, const RunContext& ctx) {
  auto hit = ctx.wanted.find(&op);
  return hit == ctx.wanted.end() ? unlimited_rows : hit->second;
}

void mark_wanted_rows(const Op& root, RunContext& ctx) {
  // By a stack, not by recursion: a plan may nest thousands deep. An
  // operator visited costs a few nanoseconds: the budgets are read every
  // thousand, as a step.
  std::vector<std::pair<const Op*, double>> todo{{&root, unlimited_rows}};
  for (std::size_t visited = 1; !todo.empty(); ++visited) {
    if (visited % 1024 == 0 && !ctx.keep_going()) return;
    auto [op, wanted] = todo.back();
    todo.pop_back();
    if (op->kind == OpKind::Slice && op->limit != no_limit) {
      wanted = std::min(wanted, static_cast<double>(op->offset) + static_cast<double>(op->limit));
    }
    if (wanted < unlimited_rows) ctx.wanted.emplace(op, wanted);
    for (std::size_t i = 0; i < op->children.size(); ++i) {
      todo.emplace_back(op->children[i].get(), passes_cap(*op, i) ? wanted : unlimited_rows);
    }
  }
}

double pattern_rows_given(const Op& bgp, const std::vector<std::uint32_t>& given, RunContext& ctx) {
  return bgp_rows(bgp, ctx, given);
}

double estimate_path(const Path& path, TermId s, TermId o, RunContext& ctx) {
  if (s != no_term && o != no_term) return std::min(1.0, fanout(s, path, false, ctx));
  if (s != no_term) return fanout(s, path, false, ctx);
  if (o != no_term) return fanout(o, path, true, ctx);
  return free_pairs(path, ctx);
}

double estimate_rows(const Op& op, RunContext& ctx) {
  const bool memos = ctx.memos();
  if (memos) {
    if (auto hit = ctx.estimates.find(&op); hit != ctx.estimates.end()) return hit->second;
  }
  const double rows = rows_of(op, ctx);
  if (memos) ctx.estimates.emplace(&op, rows);
  return rows;
}

}  // namespace wren::sparql
