#include "sparql/algebra_build.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "sparql/op_traits.h"
#include "sparql/slot_analysis.h"
#include "sparql/sparql_parser.h"
#include "sparql/sparql_prepare_internal.h"
#include "util/hash.h"
#include "util/run_clear.h"

namespace wren::sparql {
namespace {

bool has_aggregate(const Expr& e) {
  bool found = false;
  walk_expr(e, [&](const Expr& x) {
    found = found || x.kind == ExprKind::Aggregate;
    return !found;
  });
  return found;
}

// ------------------------------------------------------------ depth

// An upper bound of how deep the algebra of a query nests, operators and
// expressions together, read from the syntax before anything is built: each
// element of a group may wrap everything before it once (a join, a left
// join, an extend), a group's filters wrap it once more, and a select adds
// one level per expression it projects and a few for its modifiers.
// A step of the budget per item, element and expression node it reads; once
// the budget fails, what is left is not read (the translation is over).
class DepthBound {
 public:
  explicit DepthBound(PrepareBudget& budget) : budget_(budget) {}

  std::uint64_t select(const SelectQuery& s) {
    std::uint64_t exprs = 0;
    std::uint64_t projected = 0;
    for (const SelectItem& item : s.items) {
      if (!budget_.step()) return 0;
      if (!item.expr) continue;
      ++projected;
      exprs = std::max(exprs, expr(*item.expr));
    }
    for (const GroupKey& k : s.group_by) exprs = std::max(exprs, expr(k.expr));
    for (const Expr& h : s.having) exprs = std::max(exprs, expr(h));
    for (const OrderCondition& c : s.order_by) exprs = std::max(exprs, expr(c.expr));
    // group, filter (HAVING), join (VALUES), order, project, distinct or
    // reduced, slice, and a sub-select's own wrapper
    constexpr std::uint64_t modifiers = 8;
    return std::max(group(s.where), exprs) + projected + modifiers;
  }

 private:
  // Nested groups are bounded by the parser's nesting limit, so this
  // recursion is shallow; expressions are walked with a stack of their own.
  std::uint64_t group(const GroupPattern& g) {
    std::uint64_t deepest = 0;
    for (const Element& e : g.elements) {
      if (!budget_.step()) return 0;
      deepest = std::max(deepest, element(e));
    }
    return 1 + g.elements.size() + deepest;
  }

  std::uint64_t element(const Element& e) {
    switch (e.kind) {
      case ElementKind::Triples: {
        std::uint64_t paths = 0;  // each path joins the basic pattern once
        for (const PathTriple& t : e.triples) paths += t.path ? 1 : 0;
        return 1 + paths;
      }
      case ElementKind::Filter:
      case ElementKind::Bind: return expr(e.expr);
      case ElementKind::Optional:
      case ElementKind::Minus:
      case ElementKind::Graph:
      case ElementKind::Service:
      case ElementKind::Union: {
        std::uint64_t deepest = 0;
        for (const GroupPattern& g : e.groups) deepest = std::max(deepest, group(g));
        return 1 + deepest;
      }
      case ElementKind::Values: return 1;
      case ElementKind::SubSelect: return 1 + select(*e.select);
    }
    return 1;
  }

  std::uint64_t expr(const Expr& root) {
    std::uint64_t deepest = 0;
    std::vector<std::pair<const Expr*, std::uint64_t>> todo{{&root, 1}};
    while (!todo.empty()) {
      if (!budget_.step()) return 0;
      auto [e, level] = todo.back();
      todo.pop_back();
      std::uint64_t here = level;
      if (e->syntax) here += group(*e->syntax);
      deepest = std::max(deepest, here);
      for (const Expr& a : e->args) todo.emplace_back(&a, level + 1);
    }
    return deepest;
  }

  PrepareBudget& budget_;
};

OpPtr make_op(Op op) {
  assert(has_its_arity(op));
  return std::make_shared<const Op>(std::move(op));
}

bool is_empty_bgp(const Op& op) {
  return op.kind == OpKind::Bgp && op.triples.empty() && op.children.empty() && op.exprs.empty();
}

// Variables in scope, looked up by name: BIND and SELECT expressions check
// each new variable against it, so a long list of them stays linear. A step
// of the budget per variable added; once it fails, the rest is left out (the
// translation is over).
class Scope {
 public:
  explicit Scope(PrepareBudget& budget) : budget_(budget) {}
  // The names are freed in runs that count as steps, as they were added.
  ~Scope() {
    util::clear_in_runs(names_, [&] { budget_.step(util::clear_run); });
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  bool has(const std::string& v) const { return names_.contains(v); }
  // Room for n names: a set of a million grown name by name rehashes it
  // whole, with no step between, as it doubles.
  void reserve(std::size_t n) { names_.reserve(n); }
  void add(const std::string& v) {
    if (budget_.step()) names_.insert(v);
  }
  void add(const Op& op) {
    std::vector<std::string> vars;
    in_scope_variables(op, vars, &budget_);
    for (std::string& v : vars) {
      if (!budget_.step()) return;
      names_.insert(std::move(v));
    }
  }

 private:
  PrepareBudget& budget_;
  std::unordered_set<std::string, util::TextHash, std::equal_to<>> names_;
};

class Builder {
 public:
  explicit Builder(PrepareBudget& budget) : budget_(budget) {}

  // Takes the syntax apart: its expressions and tables move into the algebra.
  util::Result<Query> run(SyntaxQuery& s) {
    std::uint64_t depth = DepthBound(budget_).select(s.body);
    if (budget_.failed()) return budget_.error();
    if (depth > max_query_depth) {
      return util::make_error(util::ErrorCode::Limit, "query nested too deeply: " + std::to_string(depth) +
                                              " levels; the limit is " + std::to_string(max_query_depth));
    }
    Query q;
    q.form = s.form;
    q.from = std::move(s.from);
    q.from_named = std::move(s.from_named);
    q.base = s.base;
    OpPtr pattern = select(s.body, s.form == QueryForm::Select, q.variables);
    if (!error_ && budget_.failed()) error_ = budget_.error();
    if (error_) return std::move(*error_);
    q.pattern = std::move(pattern);
    if (s.form == QueryForm::Construct) {
      // Template blank nodes stay blank: each solution gets fresh ones.
      q.construct_template = std::move(s.construct_template);
    } else if (s.form == QueryForm::Describe) {
      if (s.describe_star) {
        for (const std::string& v : q.variables) q.describe.push_back(make_variable(v));
      } else {
        q.describe = std::move(s.describe);
      }
    }
    return q;
  }

 private:
  // Once the budget has failed, what is left unread may make a sound query
  // look wrong: the budget's error wins.
  bool fail(const util::Position& at, std::string message) {
    if (!error_ && budget_.failed()) error_ = budget_.error();
    if (!error_) {
      error_ = util::make_error(util::ErrorCode::Syntax,
                          "line " + std::to_string(at.line) + ", column " +
                              std::to_string(at.column) + ": " + std::move(message),
                          at);
    }
    return false;
  }

  // Every node built counts toward the preparation's memory and time; a
  // failed budget ends the translation like an error.
  OpPtr make(Op op) {
    if (!(budget_.charge(op_bytes) && budget_.step()) && !error_) error_ = budget_.error();
    return make_op(std::move(op));
  }

  OpPtr empty_bgp() { return make(Op{}); }

  // Steps of work that build no node (triples gathered, copied).
  void count(std::size_t steps) {
    for (std::size_t i = 0; i < steps && !error_; ++i) {
      if (!budget_.step()) error_ = budget_.error();
    }
  }

  OpPtr binary_op(OpKind kind, OpPtr a, OpPtr b) {
    Op op;
    op.kind = kind;
    op.children = {std::move(a), std::move(b)};
    return make(std::move(op));
  }

  OpPtr unary_op(OpKind kind, OpPtr child) {
    Op op;
    op.kind = kind;
    op.children = {std::move(child)};
    return make(std::move(op));
  }

  OpPtr join(OpPtr a, OpPtr b) {
    if (is_empty_bgp(*a)) return b;
    if (is_empty_bgp(*b)) return a;
    if (a->kind == OpKind::Bgp && b->kind == OpKind::Bgp) {
      // A step per member copied: the copy is the work.
      count(a->triples.size() + b->triples.size() + a->children.size() + b->children.size());
      Op merged = *a;
      merged.triples.insert(merged.triples.end(), b->triples.begin(), b->triples.end());
      merged.children.insert(merged.children.end(), b->children.begin(), b->children.end());
      merged.exprs.insert(merged.exprs.end(), b->exprs.begin(), b->exprs.end());
      return make(std::move(merged));
    }
    return binary_op(OpKind::Join, std::move(a), std::move(b));
  }

  std::string fresh_var(char tag) { return std::string(".") + tag + std::to_string(fresh_++); }

  // Blank nodes of a pattern act as variables that are never projected.
  static Node node(const Node& t) {
    if (t.kind == NodeKind::Blank) return make_variable(".b" + t.value);
    return t;
  }

  // The expression with its EXISTS patterns translated in place (copying
  // per level made long operator chains quadratic).
  Expr expr(Expr& e) {
    Expr out = std::move(e);
    translate_in_place(out, nullptr);
    return out;
  }

  // Translates the EXISTS patterns below `root`; with `aggs`, also replaces
  // each aggregate by the hidden variable of its binding.
  void translate_in_place(Expr& root, std::vector<AggregateBinding>* aggs) {
    std::vector<Expr*> todo{&root};
    while (!todo.empty()) {
      Expr& e = *todo.back();
      todo.pop_back();
      if (!budget_.charge(expr_bytes) || !budget_.step()) {
        if (!error_) error_ = budget_.error();
        return;
      }
      if (aggs != nullptr && e.kind == ExprKind::Aggregate) {
        translate_in_place(e, nullptr);
        Expr v;
        v.kind = ExprKind::Variable;
        v.term = make_variable(aggregate_var(std::move(e), *aggs));
        e = std::move(v);
        continue;
      }
      if ((e.kind == ExprKind::Exists || e.kind == ExprKind::NotExists) && e.syntax) {
        GroupPattern syntax = *e.syntax;  // shared with the syntax tree
        e.pattern = group(syntax);
        e.syntax.reset();
      }
      for (Expr& a : e.args) todo.push_back(&a);
    }
  }

  // The variable an aggregate is bound to: the same aggregate written twice
  // is computed once.
  std::string aggregate_var(Expr agg, std::vector<AggregateBinding>& aggs) {
    std::string key = to_sse(agg);
    auto [it, inserted] = aggregate_vars_.try_emplace(std::move(key));
    if (inserted) {
      it->second = fresh_var('g');
      aggs.push_back({it->second, std::move(agg)});
    }
    return it->second;
  }

  // ---------------------------------------------------------- paths

  void path_into(const Node& s, const Path& p, const Node& o, std::vector<PatternTriple>& bgp,
                 std::vector<OpPtr>& paths) {
    switch (p.kind) {
      case PathKind::Link:
        count(1);
        bgp.push_back({s, make_iri(p.iri), o});
        return;
      case PathKind::Inverse:
        path_into(o, p.children.front(), s, bgp, paths);
        return;
      case PathKind::Sequence: {
        Node left = s;
        for (std::size_t i = 0; i < p.children.size(); ++i) {
          Node right = i + 1 == p.children.size() ? o : make_variable(fresh_var('p'));
          path_into(left, p.children[i], right, bgp, paths);
          left = right;
        }
        return;
      }
      case PathKind::Alternative:
      case PathKind::ZeroOrMore:
      case PathKind::OneOrMore:
      case PathKind::ZeroOrOne:
      case PathKind::Negated: {
        Op op;
        op.kind = OpKind::Path;
        op.subject = s;
        op.path = p;
        op.object = o;
        paths.push_back(make(std::move(op)));
        return;
      }
    }
    unreachable_kind(p.kind);
  }

  OpPtr triples(const std::vector<PathTriple>& ts) {
    Op bgp;
    std::vector<OpPtr> paths;
    for (const PathTriple& t : ts) {
      count(1);
      Node s = node(t.subject);
      Node o = node(t.object);
      if (t.path) {
        path_into(s, *t.path, o, bgp.triples, paths);
      } else {
        bgp.triples.push_back({s, node(t.predicate), o});
      }
    }
    OpPtr out = make(std::move(bgp));
    for (OpPtr& p : paths) out = join(out, std::move(p));
    return out;
  }

  // ---------------------------------------------------------- groups

  // With `own_filters`, the group's filters are handed back instead of
  // wrapping the result.
  OpPtr group(GroupPattern& g, std::vector<Expr>* own_filters = nullptr) {
    OpPtr out = empty_bgp();
    Scope scope(budget_);  // what BIND may not rebind: the variables of `out`
    std::vector<Expr> filters;
    // While `out` is a basic graph pattern, the triples blocks that follow
    // (split by filters) are added to one copy of it, `open`, which then
    // stands for it: copying it whole at each block would cost the group's
    // length squared.
    std::optional<Op> open;
    const auto close = [&] {
      if (!open) return;
      out = make(std::move(*open));
      open.reset();
    };
    for (Element& e : g.elements) {
      if (e.kind != ElementKind::Triples && e.kind != ElementKind::Filter) close();
      switch (e.kind) {
        case ElementKind::Triples: {
          OpPtr t = triples(e.triples);
          scope.add(*t);
          if (t->kind == OpKind::Bgp && (open || out->kind == OpKind::Bgp)) {
            if (!open) open = *out;
            count(t->triples.size() + t->children.size());
            open->triples.insert(open->triples.end(), t->triples.begin(), t->triples.end());
            open->children.insert(open->children.end(), t->children.begin(), t->children.end());
            open->exprs.insert(open->exprs.end(), t->exprs.begin(), t->exprs.end());
          } else {
            close();
            out = join(out, std::move(t));
          }
          break;
        }
        case ElementKind::Filter:
          filters.push_back(expr(e.expr));
          break;
        case ElementKind::Optional: {
          // The OPTIONAL group's own filters become the left join's condition;
          // those of groups nested inside it stay where they are.
          Op lj;
          lj.kind = OpKind::LeftJoin;
          OpPtr right = group(e.groups.front(), &lj.exprs);
          scope.add(*right);
          lj.children = {out, right};
          out = make(std::move(lj));
          break;
        }
        case ElementKind::Minus:
          out = binary_op(OpKind::Minus, out, group(e.groups.front()));
          break;
        case ElementKind::Union: {
          // One node for all branches: a long UNION stays one level deep.
          OpPtr u = group(e.groups.front());
          if (e.groups.size() > 1) {
            Op op;
            op.kind = OpKind::Union;
            op.children.reserve(e.groups.size());
            op.children.push_back(std::move(u));
            for (std::size_t i = 1; i < e.groups.size() && !error_; ++i) op.children.push_back(group(e.groups[i]));
            u = make(std::move(op));
          }
          scope.add(*u);
          out = join(out, u);
          break;
        }
        case ElementKind::Graph:
        case ElementKind::Service: {
          Op op;
          op.kind = e.kind == ElementKind::Graph ? OpKind::Graph : OpKind::Service;
          op.name = e.name;
          op.silent = e.silent;
          op.children = {group(e.groups.front())};
          OpPtr x = make(std::move(op));
          scope.add(*x);
          out = join(out, std::move(x));
          break;
        }
        case ElementKind::Bind: {
          if (scope.has(e.var)) {
            fail(e.where, "BIND to ?" + e.var + ", which is already in scope");
            return out;
          }
          Op op;
          op.kind = OpKind::Extend;
          op.var = e.var;
          op.exprs.push_back(expr(e.expr));  // a braced list would copy it
          op.children = {out};
          out = make(std::move(op));
          scope.add(e.var);
          break;
        }
        case ElementKind::Values: {
          Op op;
          op.kind = OpKind::Values;
          for (const std::string& v : e.vars) scope.add(v);
          op.vars = std::move(e.vars);
          op.rows = std::move(e.rows);
          out = join(out, make(std::move(op)));
          break;
        }
        case ElementKind::SubSelect: {
          std::vector<std::string> vars;
          SelectQuery syntax = *e.select;  // shared with the syntax tree
          OpPtr sub = unary_op(OpKind::ToMultiSet, select(syntax, true, vars));
          scope.add(*sub);
          out = join(out, std::move(sub));
          break;
        }
      }
      if (error_) {
        close();
        return out;
      }
    }
    close();
    if (own_filters != nullptr) {
      *own_filters = std::move(filters);
    } else if (!filters.empty()) {
      Op f;
      f.kind = OpKind::Filter;
      f.exprs = std::move(filters);
      f.children = {out};
      out = make(std::move(f));
    }
    return out;
  }

  // ---------------------------------------------------------- selects

  // Replaces each aggregate by a hidden variable bound by the grouping.
  Expr lift_aggregates(Expr& e, std::vector<AggregateBinding>& aggs) {
    Expr out = std::move(e);
    translate_in_place(out, &aggs);
    return out;
  }

  // The pattern with its solution modifiers (SPARQL 1.1 section 18.2.4);
  // fills `vars` with the result variables.
  OpPtr select(SelectQuery& s, bool project, std::vector<std::string>& vars) {
    OpPtr g = group(s.where);
    if (error_) return g;
    bool grouped = s.has_group_by || !s.having.empty();
    for (const SelectItem& item : s.items) {
      count(1);
      grouped = grouped || (item.expr && has_aggregate(*item.expr));
    }
    for (const OrderCondition& c : s.order_by) {
      count(1);
      grouped = grouped || has_aggregate(c.expr);
    }
    if (error_) return g;

    // Aggregates are shared within one select only.
    std::unordered_map<std::string, std::string> outer_aggregates;
    outer_aggregates.swap(aggregate_vars_);
    Scope grouped_vars(budget_);  // what a projection may read after grouping
    std::vector<AggregateBinding> aggs;
    std::vector<Expr> having;
    std::vector<OrderCondition> order;
    std::vector<Expr> projected;  // with grouping: the projected expressions, aggregates lifted
    if (grouped) {
      if (project && s.star) {
        fail(s.where_pos, "SELECT * cannot be used with GROUP BY or aggregates");
        return g;
      }
      Op op;
      op.kind = OpKind::Group;
      for (GroupKey& k : s.group_by) {
        if (!k.var.empty()) grouped_vars.add(k.var);
        op.keys.push_back({expr(k.expr), std::move(k.var)});
      }
      for (Expr& h : s.having) having.push_back(lift_aggregates(h, aggs));
      for (SelectItem& item : s.items) {
        if (item.expr) projected.push_back(lift_aggregates(*item.expr, aggs));
      }
      for (OrderCondition& c : s.order_by) order.push_back({lift_aggregates(c.expr, aggs), c.descending});
      if (error_) return g;
      op.aggregates = std::move(aggs);
      op.children = {g};
      g = make(std::move(op));
      if (!having.empty()) {
        Op f;
        f.kind = OpKind::Filter;
        f.exprs = std::move(having);
        f.children = {g};
        g = make(std::move(f));
      }
    } else {
      for (OrderCondition& c : s.order_by) order.push_back({expr(c.expr), c.descending});
    }
    if (s.values) {
      Op op;
      op.kind = OpKind::Values;
      op.vars = std::move(s.values->vars);
      op.rows = std::move(s.values->rows);
      g = join(g, make(std::move(op)));
    }

    std::vector<std::string> scope;
    in_scope_variables(*g, scope, &budget_);
    Scope in_scope(budget_);
    in_scope.reserve(scope.size() + s.items.size());
    for (const std::string& v : scope) in_scope.add(v);
    if (budget_.failed()) error_ = budget_.error();
    if (error_) return g;
    Scope listed(budget_);
    listed.reserve(s.items.size());
    vars.clear();
    std::size_t next_projected = 0;
    for (SelectItem& item : s.items) {
      count(1);
      if (error_) break;
      if (item.expr) {
        if (in_scope.has(item.var) || listed.has(item.var)) {
          fail(item.where, "SELECT expression rebinds ?" + item.var + ", which is already in scope");
          break;
        }
        Expr e = grouped ? std::move(projected[next_projected++]) : expr(*item.expr);
        if (grouped) {
          std::vector<std::string> used;
          expression_variables(e, used);
          bool ungrouped = false;
          for (const std::string& v : used) {
            if (!is_hidden_variable(v) && !grouped_vars.has(v)) {
              fail(item.where, "?" + v + " is used outside an aggregate but is not grouped");
              ungrouped = true;
              break;
            }
          }
          if (ungrouped) break;
        }
        Op op;
        op.kind = OpKind::Extend;
        op.var = item.var;
        op.exprs.push_back(std::move(e));
        op.children = {g};
        g = make(std::move(op));
        scope.push_back(item.var);
        in_scope.add(item.var);
        grouped_vars.add(item.var);
      } else if (grouped && !grouped_vars.has(item.var)) {
        fail(item.where, "?" + item.var + " is projected but not grouped");
        break;
      }
      if (!listed.has(item.var)) {
        listed.add(item.var);
        vars.push_back(item.var);
      }
      if (error_) break;
    }
    aggregate_vars_.swap(outer_aggregates);
    if (error_) return g;
    if (s.star || !project) {
      vars.clear();
      for (const std::string& v : scope) {
        count(1);
        if (!is_hidden_variable(v)) vars.push_back(v);
      }
    }
    if (!order.empty()) {
      Op op;
      op.kind = OpKind::OrderBy;
      op.order = std::move(order);
      op.children = {g};
      g = make(std::move(op));
    }
    if (project) {
      Op op;
      op.kind = OpKind::Project;
      op.vars = vars;
      op.children = {g};
      g = make(std::move(op));
    }
    if (s.distinct) g = unary_op(OpKind::Distinct, g);
    if (s.reduced) g = unary_op(OpKind::Reduced, g);
    if (s.offset != 0 || s.limit != no_limit) {
      Op op;
      op.kind = OpKind::Slice;
      op.offset = s.offset;
      op.limit = s.limit;
      op.children = {g};
      g = make(std::move(op));
    }
    return g;
  }

  PrepareBudget& budget_;
  std::optional<util::Error> error_;
  std::uint64_t fresh_ = 0;
  std::unordered_map<std::string, std::string> aggregate_vars_;  // SSE of an aggregate -> its variable
};

}  // namespace

void expression_variables(const Expr& e, std::vector<std::string>& out) {
  std::unordered_set<std::string> seen(out.begin(), out.end());
  walk_expr(e, [&](const Expr& x) {
    if (x.kind == ExprKind::Variable && seen.insert(x.term.value).second) out.push_back(x.term.value);
    return x.kind != ExprKind::Aggregate;
  });
}

bool holds_pattern(const Expr& e) {
  bool found = false;
  walk_expr(e, [&](const Expr& x) {
    found = found || x.pattern != nullptr;
    return !found;
  });
  return found;
}

namespace {

bool reads_only(const Expr& e, bool patterns_allowed) {
  bool only = true;
  walk_expr(e, [&](const Expr& x) {
    switch (x.kind) {
      case ExprKind::Exists:
      case ExprKind::NotExists:
        // The pattern is evaluated apart; what it reads of the row is
        // counted by the caller.
        if (!patterns_allowed) only = false;
        break;
      case ExprKind::Aggregate: only = false; break;
      case ExprKind::Call:
        only = only && x.builtin != Builtin::Rand && x.builtin != Builtin::Bnode && x.builtin != Builtin::Uuid &&
               x.builtin != Builtin::StrUuid;
        break;
      case ExprKind::Constant: case ExprKind::Variable: case ExprKind::Or: case ExprKind::And: case ExprKind::Not:
      case ExprKind::Equal: case ExprKind::NotEqual: case ExprKind::Less: case ExprKind::Greater:
      case ExprKind::LessEqual: case ExprKind::GreaterEqual: case ExprKind::In: case ExprKind::NotIn:
      case ExprKind::Add: case ExprKind::Subtract: case ExprKind::Multiply: case ExprKind::Divide:
      case ExprKind::UnaryPlus: case ExprKind::UnaryMinus: case ExprKind::Function:
        break;  // reads what its arguments read
    }
    return only;  // once false, nothing below matters
  });
  return only;
}

}  // namespace

bool reads_only_its_row(const Expr& e) { return reads_only(e, false); }

bool reads_only_its_row_and_patterns(const Expr& e) { return reads_only(e, true); }

util::Result<Query> build_algebra(SyntaxQuery syntax, PrepareBudget& budget) { return Builder(budget).run(syntax); }

util::Result<Query> build_algebra(const SyntaxQuery& syntax) {
  PrepareBudget budget{ParseOptions{}};
  return build_algebra(syntax, budget);
}

util::Result<Query> parse_query(std::string_view text, const ParseOptions& options, PrepareBudget& budget) {
  util::Result<SyntaxQuery> syntax = parse_syntax(text, options, budget);
  if (!syntax.ok()) return syntax.take_error();
  return build_algebra(std::move(syntax).value(), budget);
}

util::Result<Query> parse_query(std::string_view text, const ParseOptions& options) {
  PrepareBudget budget(options);
  return parse_query(text, options, budget);
}

}  // namespace wren::sparql
