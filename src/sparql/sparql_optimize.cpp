#include "sparql/sparql_optimize.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/sparql_eval.h"
#include "sparql/sparql_prepare_internal.h"
#include "sparql/rdf_names.h"

namespace wren::sparql {

using util::Result;
namespace {

// The pattern with no solutions: a table without rows.
bool is_empty(const Op& op) { return op.kind == OpKind::Values && op.rows.empty(); }

Op empty_op() {
  Op op;
  op.kind = OpKind::Values;
  return op;
}

// Every variable some operator of the pattern can bind (EXISTS patterns
// aside: what they bind stays inside them). A condition that reads none of
// them reads only unbound variables wherever it stands.
// A step of the preparation per operator and per variable: a pattern of
// many variables is walked within the budgets; once they fail, the walk
// ends (the preparation is over).
std::unordered_set<std::string> bindable_variables(const Op& root, PrepareBudget& budget) {
  std::unordered_set<std::string> out;
  auto node = [&](const Node& n) {
    if (n.kind == NodeKind::Variable) out.insert(n.value);
  };
  std::vector<const Op*> todo{&root};
  while (!todo.empty() && budget.step()) {
    const Op& op = *todo.back();
    todo.pop_back();
    for_each_node_term(op, node);
    if (!op.var.empty()) out.insert(op.var);
    if (op.kind == OpKind::Values) {
      for (const std::string& v : op.vars) {
        if (!budget.step()) return out;
        out.insert(v);
      }
    }
    for (const GroupKey& k : op.keys) {
      if (!k.var.empty()) out.insert(k.var);
    }
    for (const AggregateBinding& a : op.aggregates) out.insert(a.var);
    for (const OpPtr& c : op.children) todo.push_back(c.get());
  }
  return out;
}

std::size_t expr_size(const Expr& e) {
  std::size_t n = 0;
  walk_expr(e, [&](const Expr&) {
    ++n;
    return true;
  });
  return n;
}

// A condition with its variables as bits of the placement's variable list.
struct Condition {
  Expr expr;
  std::uint64_t bits = 0;
  bool movable = false;  // reads only its row, and its variables have bits
};

// A UNION gets a copy of a condition per branch; past this many expression
// nodes copied the condition stays above it, so a long UNION or a huge
// condition does not multiply the plan.
constexpr std::size_t max_copied_nodes = 1 << 16;

class Optimizer {
 public:
  Optimizer(const Query& query, PrepareBudget& budget)
      : budget_(budget), base_(query.base), bindable_(bindable_variables(*query.pattern, budget)) {}

  // The plan with the pattern of every EXISTS and NOT EXISTS in its
  // expressions rewritten as a plan of its own: its joins merged into basic
  // graph patterns, which order their members when each row opens them,
  // with the row's variables bound (a path from an end the row binds goes
  // first, not after a walk of everything else).
  OpPtr rewrite_exists(const OpPtr& op) {
    if (!budget_.step()) return op;
    bool changed = false;
    std::vector<OpPtr> kids;
    kids.reserve(op->children.size());
    for (const OpPtr& c : op->children) {
      kids.push_back(rewrite_exists(c));
      changed = changed || kids.back() != c;
    }
    return with_exists_rewritten(op, std::move(kids), changed);
  }

 private:
  // Out of line, as rebuild: rewrite_exists's frame is on the stack once per
  // level of the plan, this one's only once.
  [[gnu::noinline]] OpPtr with_exists_rewritten(const OpPtr& op, std::vector<OpPtr> kids, bool changed) {
    std::optional<Op> copy;
    const auto edit = [&]() -> Op& {
      if (!copy) copy.emplace(*op);
      return *copy;
    };
    for (std::size_t i = 0; i < op->exprs.size(); ++i) {
      if (std::optional<Expr> e = exists_rewritten(op->exprs[i])) edit().exprs[i] = std::move(*e);
    }
    for (std::size_t i = 0; i < op->keys.size(); ++i) {
      if (std::optional<Expr> e = exists_rewritten(op->keys[i].expr)) edit().keys[i].expr = std::move(*e);
    }
    for (std::size_t i = 0; i < op->aggregates.size(); ++i) {
      if (std::optional<Expr> e = exists_rewritten(op->aggregates[i].expr)) edit().aggregates[i].expr = std::move(*e);
    }
    for (std::size_t i = 0; i < op->order.size(); ++i) {
      if (std::optional<Expr> e = exists_rewritten(op->order[i].expr)) edit().order[i].expr = std::move(*e);
    }
    if (!copy && !changed) return op;
    if (!copy) copy.emplace(*op);
    copy->children = std::move(kids);
    return make(std::move(*copy));
  }

 public:
  // Rebuilds only what changed, bottom up; every node it builds counts toward
  // the preparation's budget (a failed budget leaves the rest unchanged).
  OpPtr rewrite(const OpPtr& op) {
    if (!budget_.step() || !budget_.charge(op_bytes)) return op;
    if (op->kind == OpKind::Join) return rewrite_join(op);
    bool changed = false;
    std::vector<OpPtr> kids;
    kids.reserve(op->children.size());
    for (const OpPtr& c : op->children) {
      kids.push_back(rewrite(c));
      changed = changed || kids.back() != c;
    }
    return rebuild(op, std::move(kids), changed);
  }

 private:
  // Out of line: rewrite's frame is on the stack once per level of the plan,
  // this one's only once.
  [[gnu::noinline]] OpPtr rebuild(const OpPtr& op, std::vector<OpPtr> kids, bool changed) {
    switch (op->kind) {
      case OpKind::Filter: return filter(std::move(kids.front()), op->exprs);
      case OpKind::LeftJoin: return left_join(op, std::move(kids[0]), std::move(kids[1]), changed);
      case OpKind::Join: break;  // rewrite_join
      case OpKind::Minus:
        if (is_empty(*kids[0]) || is_empty(*kids[1])) return kids[0];
        break;
      case OpKind::Union: {
        std::size_t before = kids.size();
        std::erase_if(kids, [](const OpPtr& k) { return is_empty(*k); });
        if (kids.empty()) return make(empty_op());
        if (kids.size() == 1) return kids.front();
        changed = changed || kids.size() != before;
        break;
      }
      case OpKind::Group:  // without keys, no solutions still make one group
        if (is_empty(*kids[0]) && !op->keys.empty()) return kids[0];
        break;
      case OpKind::Extend:
      case OpKind::OrderBy:
      case OpKind::Project:
      case OpKind::Distinct:
      case OpKind::Reduced:
      case OpKind::Slice:
      case OpKind::ToMultiSet:
        if (is_empty(*kids[0])) return kids[0];
        break;
      case OpKind::Bgp:
        for (const OpPtr& k : kids) {
          if (is_empty(*k)) return k;
        }
        break;
      case OpKind::Path:
      case OpKind::Values:
      case OpKind::Graph:
      case OpKind::Service: break;
    }
    if (!changed) return op;
    auto copy = std::make_shared<Op>(*op);
    copy->children = std::move(kids);
    return copy;
  }

  // The parts of a join the evaluator orders with a basic graph pattern's
  // triples: what it can size before running (a UNION as the sum of its
  // branches) and join in any order.
  static bool joins_in(const Op& op) {
    return op.kind == OpKind::Bgp || op.kind == OpKind::Path || op.kind == OpKind::ToMultiSet ||
           op.kind == OpKind::Values || op.kind == OpKind::Union || is_lone_optional(op);
  }

  // An OPTIONAL over the one empty solution: its right side's solutions, or
  // that one empty solution when there are none.
  static bool is_lone_optional(const Op& op) {
    if (op.kind != OpKind::LeftJoin) return false;
    const Op& left = *op.children[0];
    return left.kind == OpKind::Bgp && left.triples.empty() && left.children.empty() && left.exprs.empty();
  }

  // An OPTIONAL whose right side and condition name no variable its left
  // side may bind extends every left row with each of the right side's
  // solutions that pass the condition, or with nothing when none do (the
  // condition sees no value of the left row): it is the join of its
  // left side with an OPTIONAL over the one empty solution. Taken apart so,
  // at each level of a chain of OPTIONALs, the right side joins the parts
  // beside it in the order the pattern chooses: one that binds the right
  // side's variables goes first, and the right side is probed, not made
  // again for every left row and joined afterwards. True when one was.
  bool lone_optionals_apart(std::vector<OpPtr>& kids) {
    bool split = false;
    for (std::size_t i = 0; i < kids.size(); ++i) {
      std::vector<OpPtr> lone;
      OpPtr at = kids[i];
      while (at->kind == OpKind::LeftJoin && !is_lone_optional(*at)) {
        const std::unordered_set<std::string> left = bindable_variables(*at->children[0], budget_);
        std::unordered_set<std::string> right = bindable_variables(*at->children[1], budget_);
        bool row_only = true;
        for (const Expr& e : at->exprs) {
          row_only = row_only && reads_only_its_row(e);
          std::vector<std::string> used;
          expression_variables(e, used);
          right.insert(used.begin(), used.end());
        }
        if (!row_only) break;
        if (std::any_of(right.begin(), right.end(), [&](const std::string& v) { return left.count(v) != 0; })) break;
        Op unit_left = *at;
        unit_left.children[0] = make(Op{});
        lone.push_back(make(std::move(unit_left)));
        at = at->children[0];
      }
      if (lone.empty()) continue;
      kids[i] = at;
      kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(i) + 1, lone.rbegin(), lone.rend());
      i += lone.size();
      split = true;
    }
    return split;
  }

  // A tree of joins rewritten as a whole: its operands in written order
  // (found without recursing: a chain of joins is as long as the nesting
  // limit), each run of those the evaluator can order merged into one basic
  // graph pattern. Joins are commutative and associative, so the evaluator
  // may then start from the smallest part of a run instead of the one
  // written first; an OPTIONAL or a MINUS written between two runs keeps
  // them apart, as the writer may have put it there to cut the rows early.
  [[gnu::noinline]] OpPtr rewrite_join(const OpPtr& op) {
    std::vector<const OpPtr*> operands;
    std::vector<const OpPtr*> todo{&op};
    while (!todo.empty()) {
      const OpPtr& x = *todo.back();
      todo.pop_back();
      if (x->kind != OpKind::Join) {
        operands.push_back(&x);
        continue;
      }
      if (&x != &op) {
        budget_.step();
        budget_.charge(op_bytes);
      }
      todo.push_back(&x->children[1]);
      todo.push_back(&x->children[0]);
    }
    bool changed = false;
    std::vector<OpPtr> kids;
    for (const OpPtr* o : operands) {
      kids.push_back(rewrite(*o));
      if (is_empty(*kids.back())) return kids.back();  // no solutions to join with
      changed = changed || kids.back() != *o;
    }
    changed = tables_into_optionals(kids) || changed;
    changed = lone_optionals_apart(kids) || changed;
    // Runs of operands written next to each other merge; one merged with
    // nothing stays as it is.
    std::vector<OpPtr> order;
    bool merged = false;
    for (std::size_t i = 0; i < kids.size();) {
      std::size_t end = i;
      while (end < kids.size() && joins_in(*kids[end])) ++end;
      if (end - i < 2) {
        order.push_back(std::move(kids[i]));
        i = std::max(end, i + 1);
        continue;
      }
      Op bgp;
      for (; i < end; ++i) {
        const OpPtr& k = kids[i];
        if (k->kind != OpKind::Bgp) {
          bgp.children.push_back(k);
          continue;
        }
        bgp.triples.insert(bgp.triples.end(), k->triples.begin(), k->triples.end());
        bgp.children.insert(bgp.children.end(), k->children.begin(), k->children.end());
        bgp.exprs.insert(bgp.exprs.end(), k->exprs.begin(), k->exprs.end());
      }
      order.push_back(make(std::move(bgp)));
      merged = true;
    }
    if (!merged && !changed) return op;
    OpPtr out = order.front();
    for (std::size_t i = 1; i < order.size(); ++i) {
      Op j;
      j.kind = OpKind::Join;
      j.children = {std::move(out), std::move(order[i])};
      out = make(std::move(j));
    }
    return out;
  }

  // A VALUES table written after an OPTIONAL joins the OPTIONAL's left side
  // instead, where that gives the same solutions: when the OPTIONAL's right
  // side and condition read none of the table's variables that the left side
  // may leave unbound. The table then cuts the left side's rows before the
  // right side is evaluated for each of them, not the rows after. So does a
  // pattern (triples, a path, a sub-select, a UNION) that joins the left side
  // on a variable it certainly binds. True when one moved.
  bool tables_into_optionals(std::vector<OpPtr>& kids) {
    bool moved = false;
    for (std::size_t j = 1; j < kids.size(); ++j) {
      if (!joins_in(*kids[j]) || is_lone_optional(*kids[j])) continue;
      std::size_t i = j;
      while (i > 0 && kids[i - 1]->kind != OpKind::LeftJoin) --i;
      if (i == 0) continue;
      if (OpPtr pushed = table_into_left(kids[i - 1], kids[j])) {
        kids[i - 1] = std::move(pushed);
        kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(j));
        --j;
        moved = true;
      }
    }
    return moved;
  }

  // The OPTIONAL `lj` with `table` joined to its left side (to the innermost
  // left side of a chain of OPTIONALs), or null where that could change the
  // solutions.
  OpPtr table_into_left(const OpPtr& lj, const OpPtr& table) {
    const Op& left = *lj->children[0];
    std::unordered_set<std::string> read = bindable_variables(*lj->children[1], budget_);
    for (const Expr& e : lj->exprs) {
      if (!reads_only_its_row(e)) return nullptr;
      std::vector<std::string> used;
      expression_variables(e, used);
      read.insert(used.begin(), used.end());
    }
    std::vector<std::string> vars;
    in_scope_variables(*table, vars, &budget_);
    std::vector<std::string> shared;
    for (const std::string& v : vars) {
      if (read.count(v) != 0 && std::find(shared.begin(), shared.end(), v) == shared.end()) shared.push_back(v);
    }
    if (shared.size() > 64 || vars.size() > 64) return nullptr;
    BoundMemo memo;  // by operator, for one list of variables
    const std::uint64_t all = shared.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << shared.size()) - 1;
    if (certainly_bound(left, shared, memo) != all) return nullptr;
    // A pattern other than a table goes in only when it joins the left side
    // on a variable: one that does not would make a product there.
    BoundMemo joined_memo;
    if (table->kind != OpKind::Values && certainly_bound(left, vars, joined_memo) == 0) return nullptr;
    OpPtr new_left;
    if (left.kind == OpKind::LeftJoin) {
      new_left = table_into_left(lj->children[0], table);
      if (!new_left) return nullptr;
    } else {
      Op j;
      j.kind = OpKind::Join;
      j.children = {lj->children[0], table};
      new_left = rewrite_join(make(std::move(j)));
    }
    Op out = *lj;
    out.children[0] = std::move(new_left);
    return make(std::move(out));
  }

  // An EXISTS pattern's optimiser: the variables the pattern binds are
  // bindable inside it too (a condition reading them is no constant there).
  Optimizer(const Optimizer& outer, const Op& pattern)
      : budget_(outer.budget_), base_(outer.base_), bindable_(outer.bindable_) {
    const std::unordered_set<std::string> own = bindable_variables(pattern, outer.budget_);
    bindable_.insert(own.begin(), own.end());
  }

  // The expression with its EXISTS patterns rewritten (see
  // rewrite_exists); nullopt when none changed.
  std::optional<Expr> exists_rewritten(const Expr& e) {
    // Most expressions hold none: told without recursing (a sum may nest
    // as deep as the limit).
    bool any = false;
    walk_expr(e, [&](const Expr& x) {
      any = any || x.kind == ExprKind::Exists || x.kind == ExprKind::NotExists;
      return !any;
    });
    if (!any) return std::nullopt;
    return rewritten_within(e);
  }

  // exists_rewritten, for an expression known to hold an EXISTS.
  std::optional<Expr> rewritten_within(const Expr& e) {
    std::optional<Expr> out;
    for (std::size_t i = 0; i < e.args.size(); ++i) {
      if (std::optional<Expr> a = rewritten_within(e.args[i])) {
        if (!out) out = e;
        out->args[i] = std::move(*a);
      }
    }
    if ((e.kind == ExprKind::Exists || e.kind == ExprKind::NotExists) && e.pattern) {
      Optimizer inner(*this, *e.pattern);
      OpPtr pattern = inner.rewrite_exists(inner.rewrite(e.pattern));
      if (pattern != e.pattern) {
        if (!out) out = e;
        out->pattern = std::move(pattern);
      }
    }
    return out;
  }

  OpPtr make(Op op) {
    budget_.step();
    budget_.charge(op_bytes);
    return std::make_shared<const Op>(std::move(op));
  }

  // A condition no solution can make vary: nothing it reads is ever bound.
  bool constant(const Expr& e) const {
    if (!reads_only_its_row(e)) return false;
    bool fixed = true;
    walk_expr(e, [&](const Expr& x) {
      fixed = fixed && (x.kind != ExprKind::Variable || bindable_.count(x.term.value) == 0);
      return fixed;
    });
    return fixed;
  }

  // A constant condition's effective boolean value, found by running it once
  // over no data: true, false (false or an error), or nullopt when that run
  // failed (a budget); the condition then stays for the real run.
  std::optional<bool> holds(const Expr& e) {
    if (!store_) {
      Result<Store> created = Store::create();
      if (!created.ok()) return std::nullopt;
      store_.emplace(std::move(created).value());
    }
    Op test;
    test.kind = OpKind::Filter;
    test.exprs = {e};
    test.children = {std::make_shared<const Op>()};
    Query q;
    q.form = QueryForm::Ask;
    q.base = base_;
    q.pattern = std::make_shared<const Op>(std::move(test));
    ExecuteOptions options;
    budget_.limit(options);
    Result<QueryRun> run = execute(q, *store_, options);
    if (!run.ok()) return std::nullopt;
    return run.value().boolean();
  }

  // The conditions with the constant ones evaluated: those every row passes
  // go; nullopt when one is a condition no row passes. A conjunction is
  // taken apart first: a row passes "A && B" exactly when it passes A and B
  // (an error or false in either drops it), and each part can then go to the
  // pattern that binds its own variables, however far apart the two are.
  std::optional<std::vector<Expr>> unfolded(const std::vector<Expr>& written) {
    std::vector<Expr> conds;
    for (const Expr& w : written) {
      // Left to right, without recursing: a chain of && is as deep as it is long.
      std::vector<const Expr*> todo{&w};
      while (!todo.empty()) {
        const Expr* e = todo.back();
        todo.pop_back();
        if (e->kind == ExprKind::And && e->args.size() == 2) {
          todo.push_back(&e->args[1]);
          todo.push_back(&e->args[0]);
          continue;
        }
        conds.push_back(*e);
      }
    }
    std::vector<Expr> kept;
    for (const Expr& c : conds) {
      if (constant(c)) {
        std::optional<bool> value = holds(c);
        if (value == false) return std::nullopt;
        if (value == true) continue;
      }
      kept.push_back(c);
    }
    return kept;
  }

  // Filters over `child`: a constant condition that no row passes leaves no
  // solutions (and `child` is never evaluated); one that every row passes
  // goes; the others are placed where their variables are bound.
  OpPtr filter(OpPtr child, const std::vector<Expr>& conds) {
    if (is_empty(*child)) return child;
    std::optional<std::vector<Expr>> kept = unfolded(conds);
    if (!kept) return make(empty_op());
    return place(std::move(child), std::move(*kept));
  }

  // An OPTIONAL: its condition sees the left row and the right row together.
  // A constant condition that fails keeps the left rows unextended; parts of
  // it that read only variables the right side certainly binds filter that
  // side alone.
  OpPtr left_join(const OpPtr& op, OpPtr left, OpPtr right, bool changed) {
    if (is_empty(*left) || is_empty(*right)) return left;
    std::optional<std::vector<Expr>> cond = unfolded(op->exprs);
    if (!cond) return left;
    changed = changed || cond->size() != op->exprs.size();
    std::vector<std::string> vars;
    std::vector<Condition> conds = conditions(std::move(*cond), vars);
    BoundMemo memo;
    const std::uint64_t right_bound = certainly_bound(*right, vars, memo);
    std::vector<Condition> to_right;
    Op lj;
    lj.kind = OpKind::LeftJoin;
    for (Condition& c : conds) {
      if (c.movable && (right_bound & c.bits) == c.bits) {
        to_right.push_back(std::move(c));
      } else {
        lj.exprs.push_back(std::move(c.expr));
      }
    }
    if (!to_right.empty()) {
      right = sink(right, std::move(to_right), vars, memo);
      changed = true;
    }
    if (OpPtr split = optional_before_parts(*left, right, lj.exprs)) return split;
    if (!changed) return op;
    lj.children = {std::move(left), std::move(right)};
    return make(std::move(lj));
  }

  // An OPTIONAL whose left side is a pattern of triples and parts (UNIONs,
  // paths), where the OPTIONAL shares with the parts only variables the
  // triples bind: (T ⋈ P) ⟕ C is (T ⟕ C) ⋈ P, as a row of C that agrees
  // with a row of T agrees with every row of P that does. The OPTIONAL then
  // extends the triples' rows before the parts multiply them, and a
  // condition on what it binds (FILTER(!BOUND(?v))) is tested there. A
  // table, a sub-select or a path from a constant may be where the pattern
  // is best started: those keep the pattern whole. Null when it stays.
  OpPtr optional_before_parts(const Op& left, const OpPtr& right, const std::vector<Expr>& cond) {
    if (!cond.empty() || left.kind != OpKind::Bgp || !left.exprs.empty() || left.triples.empty() ||
        left.children.empty()) {
      return nullptr;
    }
    std::vector<std::string> optional_vars;
    pattern_variables(*right, optional_vars);
    std::vector<std::string> triple_vars;
    for (const PatternTriple& t : left.triples) {
      for (const Node* n : {&t.subject, &t.predicate, &t.object}) {
        if (n->kind == NodeKind::Variable) triple_vars.push_back(n->value);
      }
    }
    for (const OpPtr& part : left.children) {
      if (!budget_.step()) return nullptr;
      const bool anchored = part->kind == OpKind::Path && (part->subject.kind != NodeKind::Variable ||
                                                           part->object.kind != NodeKind::Variable);
      if ((part->kind != OpKind::Union && part->kind != OpKind::Path) || anchored) return nullptr;
      std::vector<std::string> part_vars;
      pattern_variables(*part, part_vars);
      for (const std::string& v : part_vars) {
        const bool shared = std::find(optional_vars.begin(), optional_vars.end(), v) != optional_vars.end();
        if (shared && std::find(triple_vars.begin(), triple_vars.end(), v) == triple_vars.end()) return nullptr;
      }
    }
    Op triples;
    triples.kind = OpKind::Bgp;
    triples.triples = left.triples;
    Op optional;
    optional.kind = OpKind::LeftJoin;
    optional.children = {make(std::move(triples)), right};
    Op parts;
    parts.kind = OpKind::Bgp;
    parts.children = left.children;
    Op join;
    join.kind = OpKind::Join;
    join.children = {make(std::move(optional)), make(std::move(parts))};
    return make(std::move(join));
  }

  // The conditions with their variables: the movable ones' variables are
  // listed in `vars` (up to 64, as bits); the others stay where they are.
  std::vector<Condition> conditions(std::vector<Expr> exprs, std::vector<std::string>& vars) const {
    std::vector<Condition> out;
    out.reserve(exprs.size());
    for (Expr& e : exprs) {
      Condition c;
      c.movable = reads_only_its_row_and_patterns(e);
      if (c.movable) {
        std::vector<std::string> used;
        expression_variables(e, used);
        read_by_patterns(e, used);
        for (const std::string& v : used) {
          auto at = std::find(vars.begin(), vars.end(), v);
          if (at == vars.end()) {
            if (vars.size() == 64) {
              c.movable = false;
              break;
            }
            at = vars.insert(vars.end(), v);
          }
          c.bits |= std::uint64_t{1} << (at - vars.begin());
        }
      }
      c.expr = std::move(e);
      out.push_back(std::move(c));
    }
    return out;
  }

  // What an EXISTS or NOT EXISTS of the condition reads of the row: the
  // variables its pattern names that some operator outside such patterns
  // can bind (the others are unbound in every row). The condition may only
  // go where all of them are certainly bound, so that each row it tests
  // there has the values of the row it was written for.
  void read_by_patterns(const Expr& e, std::vector<std::string>& used) const {
    std::vector<std::string> named;
    exists_variables(e, named);
    for (std::string& v : named) {
      if (bindable_.count(v) && std::find(used.begin(), used.end(), v) == used.end()) used.push_back(std::move(v));
    }
  }

  // The bits of `vars` that some row of `op` may bind.
  static std::uint64_t may_bind(const Op& op, const std::vector<std::string>& vars) {
    std::vector<std::string> names;
    in_scope_variables(op, names);
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < vars.size() && i < 64; ++i) {
      if (std::find(names.begin(), names.end(), vars[i]) != names.end()) bits |= std::uint64_t{1} << i;
    }
    return bits;
  }

  OpPtr place(OpPtr target, std::vector<Expr> exprs) {
    if (exprs.empty()) return target;
    std::vector<std::string> vars;
    std::vector<Condition> conds = conditions(std::move(exprs), vars);
    BoundMemo memo;
    return sink(target, std::move(conds), vars, memo);
  }

  // One operator a placement reached: the conditions that came to it, and
  // what became of them.
  struct Step {
    OpPtr target;
    std::vector<Condition> conds;
    std::size_t parent = 0;  // the step above; the first step has none
    std::size_t slot = 0;    // which child of the parent's operator this is
    std::vector<Expr> stay;       // tested on target's rows
    std::vector<Expr> inside;     // a basic graph pattern's: tested as its variables are bound
    std::vector<const Op*> binds; // a chain of BINDs passed, top first
    std::vector<std::pair<std::size_t, OpPtr>> placed;  // children rebuilt below: (slot, operator)
  };

  // Places each condition at the deepest operator that certainly binds all
  // its variables and whose rows it may filter without changing the answer:
  // into a basic graph pattern (tested as soon as its variables are bound)
  // or over one of its sub-selects or UNIONs, the side of a join, the left side of an OPTIONAL or MINUS, below a chain
  // of BINDs that do not bind what it reads, into every branch of a UNION.
  // What cannot go lower stays above the operator it reached. Chains of
  // joins are as long as the nesting limit: the walk keeps its own stack,
  // going down first, then rebuilding what changed from the bottom up.
  OpPtr sink(const OpPtr& target, std::vector<Condition> conds, const std::vector<std::string>& vars,
             BoundMemo& memo) {
    if (conds.empty()) return target;
    std::vector<Step> steps(1);
    steps[0].target = target;
    steps[0].conds = std::move(conds);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      std::vector<std::pair<std::size_t, std::vector<Condition>>> down = split(steps[i], vars, memo);
      const Op* below = steps[i].binds.empty() ? steps[i].target.get() : steps[i].binds.back();
      for (auto& [slot, moved] : down) {
        Step next;
        next.target = below->children[slot];
        next.conds = std::move(moved);
        next.parent = i;
        next.slot = slot;
        steps.push_back(std::move(next));
      }
    }
    OpPtr out;
    for (std::size_t i = steps.size(); i-- > 0;) {
      out = rebuilt(steps[i]);
      if (i > 0) steps[steps[i].parent].placed.emplace_back(steps[i].slot, out);
    }
    return out;
  }

  // Where each of a step's conditions goes: into the children listed (by
  // slot), into the step's own operator, or above it.
  std::vector<std::pair<std::size_t, std::vector<Condition>>> split(Step& st, const std::vector<std::string>& vars,
                                                                    BoundMemo& memo) {
    auto covered = [&](const Op& op, const Condition& c) {
      return c.movable && (certainly_bound(op, vars, memo) & c.bits) == c.bits;
    };
    std::vector<std::pair<std::size_t, std::vector<Condition>>> down;
    auto to = [&](std::size_t slot, Condition c) {
      for (auto& [s, list] : down) {
        if (s == slot) {
          list.push_back(std::move(c));
          return;
        }
      }
      down.emplace_back(slot, std::vector<Condition>{});
      down.back().second.push_back(std::move(c));
    };
    // Down to the first child of the operator (or of its chain of BINDs)
    // when `below` certainly binds what the condition reads, none of it in
    // `barred`; else it stays.
    auto first_or_stay = [&](const Op& below, std::uint64_t barred) {
      for (Condition& c : st.conds) {
        if ((c.bits & barred) == 0 && covered(below, c)) {
          to(0, std::move(c));
        } else {
          st.stay.push_back(std::move(c.expr));
        }
      }
    };
    const Op& op = *st.target;
    switch (op.kind) {
      case OpKind::Bgp:
        for (Condition& c : st.conds) {
          if (!covered(op, c)) {
            st.stay.push_back(std::move(c.expr));
            continue;
          }
          // A sub-select is evaluated once and kept, a UNION may be: a
          // condition on its variables alone filters it (a UNION in each
          // branch) before it is kept, not each row it makes with the
          // others.
          // An EXISTS is best tested on the joined rows: in a UNION it
          // would keep the UNION from being handed each row.
          auto filters_part = [&](const OpPtr& part) {
            return (part->kind == OpKind::ToMultiSet || part->kind == OpKind::Union) && !holds_pattern(c.expr) &&
                   covered(*part, c);
          };
          std::size_t part = 0;
          while (part < op.children.size() && !filters_part(op.children[part])) ++part;
          if (part < op.children.size()) {
            to(part, std::move(c));
          } else {
            st.inside.push_back(std::move(c.expr));
          }
        }
        break;
      case OpKind::Join:
        for (Condition& c : st.conds) {
          if (covered(*op.children[0], c)) {
            to(0, std::move(c));
          } else if (covered(*op.children[1], c)) {
            to(1, std::move(c));
          } else if (c.movable && !holds_pattern(c.expr) && (may_bind(*op.children[1], vars) & c.bits) == 0) {
            // The other side binds none of what it reads (FILTER(!BOUND(?v))
            // on an OPTIONAL's ?v): its value on a joined row is its value
            // on the side's row, so it filters that side before the join.
            to(0, std::move(c));
          } else if (c.movable && !holds_pattern(c.expr) && (may_bind(*op.children[0], vars) & c.bits) == 0) {
            to(1, std::move(c));
          } else {
            st.stay.push_back(std::move(c.expr));
          }
        }
        break;
      case OpKind::LeftJoin:
      case OpKind::Minus:
      case OpKind::Filter:
        // The rows are the left side's (extended or not): what that side
        // certainly binds is tested there, before the right side runs.
        first_or_stay(*op.children[0], 0);
        break;
      case OpKind::Extend: {
        // Below the whole chain of BINDs or none of it: the chain evaluates
        // one solution at a time (BNODE gives one node per label in it).
        std::uint64_t chain_bits = 0;
        const Op* link = &op;
        for (;;) {
          st.binds.push_back(link);
          auto at = std::find(vars.begin(), vars.end(), link->var);
          if (at != vars.end()) chain_bits |= std::uint64_t{1} << (at - vars.begin());
          if (link->children[0]->kind != OpKind::Extend) break;
          link = link->children[0].get();
        }
        first_or_stay(*link->children[0], chain_bits);
        break;
      }
      case OpKind::Union: {
        std::size_t copied = 0;
        std::vector<Condition> all;
        for (Condition& c : st.conds) {
          bool everywhere = std::all_of(op.children.begin(), op.children.end(),
                                        [&](const OpPtr& b) { return covered(*b, c); });
          std::size_t copies = everywhere ? expr_size(c.expr) * (op.children.size() - 1) : 0;
          if (everywhere && copied + copies <= max_copied_nodes) {
            copied += copies;
            all.push_back(std::move(c));
          } else {
            st.stay.push_back(std::move(c.expr));
          }
        }
        if (!all.empty()) {
          budget_.charge(copied * expr_bytes);
          for (std::size_t b = 0; b < op.children.size(); ++b) down.emplace_back(b, all);
        }
        break;
      }
      case OpKind::Path:
      case OpKind::Values:
      case OpKind::Group:
      case OpKind::OrderBy:
      case OpKind::Project:
      case OpKind::Distinct:
      case OpKind::Reduced:
      case OpKind::Slice:
      case OpKind::ToMultiSet:
      case OpKind::Graph:
      case OpKind::Service:
        for (Condition& c : st.conds) st.stay.push_back(std::move(c.expr));
        break;
    }
    st.conds.clear();
    return down;
  }

  // A step's operator with its children placed and its conditions added.
  OpPtr rebuilt(Step& st) {
    OpPtr out = st.target;
    if (!st.binds.empty()) {
      if (!st.placed.empty()) {
        out = st.placed.front().second;
        for (auto link = st.binds.rbegin(); link != st.binds.rend(); ++link) {
          Op e = **link;
          e.children = {out};
          out = make(std::move(e));
        }
      }
    } else if (!st.inside.empty() || !st.placed.empty() || (st.target->kind == OpKind::Filter && !st.stay.empty())) {
      Op x = *st.target;
      for (auto& [slot, child] : st.placed) x.children[slot] = std::move(child);
      for (Expr& e : st.inside) x.exprs.push_back(std::move(e));
      if (x.kind == OpKind::Filter) {  // one filter: what goes no lower joins the conditions already here
        for (Expr& e : st.stay) x.exprs.push_back(std::move(e));
        st.stay.clear();
      }
      out = make(std::move(x));
    }
    if (st.stay.empty()) return out;
    Op f;
    f.kind = OpKind::Filter;
    f.exprs = std::move(st.stay);
    f.children = {std::move(out)};
    return make(std::move(f));
  }

  PrepareBudget& budget_;
  std::string base_;
  std::unordered_set<std::string> bindable_;
  std::optional<Store> store_;  // no data: where constant conditions are evaluated
};

}  // namespace

Query optimize(const Query& query, PrepareBudget& budget) {
  Query out = query;
  if (out.pattern) {
    Optimizer optimizer(query, budget);
    out.pattern = optimizer.rewrite_exists(optimizer.rewrite(out.pattern));
  }
  return out;
}

Query optimize(const Query& query) {
  PrepareBudget budget{ParseOptions{}};
  return optimize(query, budget);
}

Result<Query> prepare_query(std::string_view text, const ParseOptions& options) {
  PrepareBudget budget(options);
  Result<Query> q = parse_query(text, options, budget);
  if (!q.ok()) return q;
  Query out = optimize(q.value(), budget);
  if (budget.failed()) return budget.error();
  return out;
}

}  // namespace wren::sparql
