/*
 * Turns the syntax tree of a parsed SPARQL query into a tree of algebra operators. Control enters
 * through parse_query or build_algebra and reaches Builder, where select translates the WHERE
 * clause through group and then wraps the solution modifiers around it. The two recurse into each
 * other: group calls select for a subquery, and expr calls group for an EXISTS pattern. Operators
 * are immutable once made, so each step wraps or copies its input. The first scoping error is kept
 * in the builder; callers stop when they see it, and the partial tree is dropped.
 */
#include "rdf/algebra_build.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <utility>

#include "rdf/sparql_parser.h"

namespace wren::rdf {
namespace {

// Linear search instead of a set, because callers rely on the order of first appearance: it
// becomes the column order of SELECT *.
void add_var(std::vector<std::string>& out, const std::string& v) {
  if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
}

void add_term(std::vector<std::string>& out, const Node& t) {
  if (t.kind == NodeKind::Variable) add_var(out, t.value);
}

bool contains(const std::vector<std::string>& vs, const std::string& v) {
  return std::find(vs.begin(), vs.end(), v) != vs.end();
}

// Walks only the arguments, so an aggregate in a subquery within an EXISTS pattern does not make
// the outer query a grouped one.
bool has_aggregate(const Expr& e) {
  if (e.kind == ExprKind::Aggregate) return true;
  return std::any_of(e.args.begin(), e.args.end(), has_aggregate);
}

// Variables an expression reads outside of aggregates (and EXISTS patterns).
void free_variables(const Expr& e, std::vector<std::string>& out) {
  if (e.kind == ExprKind::Variable) add_var(out, e.term.value);
  if (e.kind == ExprKind::Aggregate) return;
  for (const Expr& a : e.args) free_variables(a, out);
}

// Nodes are shared as const, so a subtree may hang under several parents. To change one, copy it
// first, as join does.
OpPtr make_op(Op op) { return std::make_shared<const Op>(std::move(op)); }

OpPtr empty_bgp() { return make_op(Op{}); }

// An empty BGP has exactly one solution, which binds nothing. That makes it the neutral element of
// a join and the starting value of every group.
bool is_empty_bgp(const Op& op) { return op.kind == OpKind::Bgp && op.triples.empty(); }

OpPtr binary_op(OpKind kind, OpPtr a, OpPtr b) {
  Op op;
  op.kind = kind;
  op.children = {std::move(a), std::move(b)};
  return make_op(std::move(op));
}

// Joins two patterns, dropping a neutral side and fusing two BGPs into one. For example {?s :a ?x}
// joined with {?x :b ?y} becomes a single BGP of two triples, in that order. Any other pair gets a
// Join operator.
OpPtr join(OpPtr a, OpPtr b) {
  if (is_empty_bgp(*a)) return b;
  if (is_empty_bgp(*b)) return a;
  if (a->kind == OpKind::Bgp && b->kind == OpKind::Bgp) {
    Op merged = *a;
    merged.triples.insert(merged.triples.end(), b->triples.begin(), b->triples.end());
    return make_op(std::move(merged));
  }
  return binary_op(OpKind::Join, std::move(a), std::move(b));
}

OpPtr unary_op(OpKind kind, OpPtr child) {
  Op op;
  op.kind = kind;
  op.children = {std::move(child)};
  return make_op(std::move(op));
}

// Holds the state of one translation: the first error and the counter for fresh names. Subqueries
// and EXISTS patterns go through the same instance, so their hidden names cannot clash with the
// outer ones.
class Builder {
 public:
  Result<Query> run(const SyntaxQuery& s) {
    Query q;
    q.form = s.form;
    q.from = s.from;
    q.from_named = s.from_named;
    q.base = s.base;
    // Only a SELECT gets a Project operator at the top. For the other forms q.variables still
    // receives the visible variables in scope, which DESCRIBE * reads below.
    OpPtr pattern = select(s.body, s.form == QueryForm::Select, q.variables);
    // Must come before the pattern is used: after an error, select returns whatever it had built
    // so far.
    if (error_) return std::move(*error_);
    q.pattern = std::move(pattern);
    if (s.form == QueryForm::Construct) {
      // Template blank nodes stay blank: each solution gets fresh ones.
      q.construct_template = s.construct_template;
    } else if (s.form == QueryForm::Describe) {
      if (s.describe_star) {
        for (const std::string& v : q.variables) q.describe.push_back(make_variable(v));
      } else {
        q.describe = s.describe;
      }
    }
    return q;
  }

 private:
  bool fail(const Position& at, std::string message) {
    // The first error wins, since later ones may only follow from the half-built tree.
    if (!error_) {
      error_ = make_error(ErrorCode::Syntax,
                          "line " + std::to_string(at.line) + ", column " +
                              std::to_string(at.column) + ": " + std::move(message),
                          at);
    }
    return false;
  }

  // The leading dot cannot occur in a SPARQL variable name, so these never collide with the
  // user's. The counter is shared by all tags: after .p0 the next aggregate is .g1. The tag b is
  // left to blank nodes, whose names come from their labels.
  std::string fresh_var(char tag) { return std::string(".") + tag + std::to_string(fresh_++); }

  // Blank nodes of a pattern act as variables that are never projected.
  static Node node(const Node& t) {
    // The same label gives the same variable, so _:x in two triples still has to match one node.
    if (t.kind == NodeKind::Blank) return make_variable(".b" + t.value);
    return t;
  }

  Expr expr(const Expr& e) {
    Expr out = e;
    if ((e.kind == ExprKind::Exists || e.kind == ExprKind::NotExists) && e.syntax) {
      // The nested pattern is translated on its own, keeping its filters inside it. The syntax is
      // then released, so the finished expression carries only algebra.
      out.pattern = group(*e.syntax);
      out.syntax.reset();
    }
    for (Expr& a : out.args) a = expr(a);
    return out;
  }

  // ---------------------------------------------------------- paths

  void path_into(const Node& s, const Path& p, const Node& o, std::vector<PatternTriple>& bgp,
                 std::vector<OpPtr>& paths) {
    switch (p.kind) {
      case PathKind::Link:
        bgp.push_back({s, make_iri(p.iri), o});
        return;
      case PathKind::Inverse:
        // Swapping the ends is all an inverse needs, even around a longer path: ?s ^(:a/:b) ?o
        // becomes ?o :a ?.p0 and ?.p0 :b ?s.
        path_into(o, p.children.front(), s, bgp, paths);
        return;
      case PathKind::Sequence: {
        Node left = s;
        // Links the steps through hidden variables: ?s :a/:b/:c ?o gives ?s :a ?.p0, ?.p0 :b ?.p1
        // and ?.p1 :c ?o. Only the last step ends at the real object.
        for (std::size_t i = 0; i < p.children.size(); ++i) {
          Node right = i + 1 == p.children.size() ? o : make_variable(fresh_var('p'));
          path_into(left, p.children[i], right, bgp, paths);
          left = right;
        }
        return;
      }
      // Other kinds are not broken down into triples here; the whole path stays one operator for
      // the evaluator.
      default: {
        Op op;
        op.kind = OpKind::Path;
        op.subject = s;
        op.path = p;
        op.object = o;
        paths.push_back(make_op(std::move(op)));
        return;
      }
    }
  }

  OpPtr triples(const std::vector<PathTriple>& ts) {
    Op bgp;
    std::vector<OpPtr> paths;
    for (const PathTriple& t : ts) {
      Node s = node(t.subject);
      Node o = node(t.object);
      if (t.path) {
        path_into(s, *t.path, o, bgp.triples, paths);
      } else {
        bgp.triples.push_back({s, node(t.predicate), o});
      }
    }
    OpPtr out = make_op(std::move(bgp));
    // Plain triples stay together in one BGP with the paths joined after them. If there were only
    // paths, the empty BGP disappears in the first join.
    for (OpPtr& p : paths) out = join(out, std::move(p));
    return out;
  }

  // ---------------------------------------------------------- groups

  // With `own_filters`, the group's filters are handed back instead of
  // wrapping the result.
  OpPtr group(const GroupPattern& g, std::vector<Expr>* own_filters = nullptr) {
    // Elements are folded from left to right, so `out` is what precedes the current element.
    // OPTIONAL, MINUS and BIND apply to just that part, which is why their position matters.
    OpPtr out = empty_bgp();
    std::vector<Expr> filters;
    for (const Element& e : g.elements) {
      switch (e.kind) {
        case ElementKind::Triples:
          out = join(out, triples(e.triples));
          break;
        case ElementKind::Filter:
          // Filters are set aside until the end because they cover the whole group: one written
          // first may still test a variable bound by a later triple.
          filters.push_back(expr(e.expr));
          break;
        case ElementKind::Optional: {
          // The OPTIONAL group's own filters become the left join's condition;
          // those of groups nested inside it stay where they are.
          Op lj;
          lj.kind = OpKind::LeftJoin;
          // As a join condition the filter can also read the left side. With ?z = 5 on the left
          // and ?y = 3 on the right, FILTER(?y > ?z) fails and the left row survives without ?y.
          // Inside the right-hand group ?z would be unbound.
          OpPtr right = group(e.groups.front(), &lj.exprs);
          lj.children = {out, right};
          out = make_op(std::move(lj));
          break;
        }
        case ElementKind::Minus:
          out = binary_op(OpKind::Minus, out, group(e.groups.front()));
          break;
        case ElementKind::Union: {
          // With a single group the loop does not run and the group itself is joined.
          OpPtr u = group(e.groups.front());
          for (std::size_t i = 1; i < e.groups.size(); ++i)
            u = binary_op(OpKind::Union, u, group(e.groups[i]));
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
          out = join(out, make_op(std::move(op)));
          break;
        }
        case ElementKind::Bind: {
          std::vector<std::string> scope;
          // Only elements before the BIND count. BIND(1 AS ?x) followed by a triple using ?x is
          // accepted and joins on it; the reverse order is an error.
          in_scope_variables(*out, scope);
          if (contains(scope, e.var)) {
            fail(e.where, "BIND to ?" + e.var + ", which is already in scope");
            return out;
          }
          Op op;
          op.kind = OpKind::Extend;
          op.var = e.var;
          op.exprs = {expr(e.expr)};
          op.children = {out};
          out = make_op(std::move(op));
          break;
        }
        case ElementKind::Values: {
          Op op;
          op.kind = OpKind::Values;
          op.vars = e.vars;
          op.rows = e.rows;
          out = join(out, make_op(std::move(op)));
          break;
        }
        case ElementKind::SubSelect: {
          std::vector<std::string> vars;
          // A subquery is projected whatever the outer form is, so its other variables stay
          // invisible to this group.
          OpPtr sub = select(*e.select, true, vars);
          out = join(out, unary_op(OpKind::ToMultiSet, std::move(sub)));
          break;
        }
      }
      // Stops at the first error raised by any element, nested groups included.
      if (error_) return out;
    }
    if (own_filters != nullptr) {
      *own_filters = std::move(filters);
    } else if (!filters.empty()) {
      Op f;
      f.kind = OpKind::Filter;
      f.exprs = std::move(filters);
      f.children = {out};
      out = make_op(std::move(f));
    }
    return out;
  }

  // ---------------------------------------------------------- selects

  // Replaces each aggregate by a hidden variable bound by the grouping.
  Expr lift_aggregates(const Expr& e, std::vector<AggregateBinding>& aggs) {
    if (e.kind == ExprKind::Aggregate) {
      // The aggregate's arguments go through expr, not through this method, so they are evaluated
      // per row and not lifted themselves.
      Expr agg = expr(e);
      for (const AggregateBinding& b : aggs) {
        // Equal text means equal aggregate. With COUNT(?x) in both HAVING and SELECT, the first
        // use creates ?.g0 and the second reads it, so the count is computed once.
        if (to_sse(b.expr) == to_sse(agg)) {
          Expr v;
          v.kind = ExprKind::Variable;
          v.term = make_variable(b.var);
          return v;
        }
      }
      std::string var = fresh_var('g');
      aggs.push_back({var, std::move(agg)});
      Expr v;
      v.kind = ExprKind::Variable;
      v.term = make_variable(var);
      return v;
    }
    Expr out = e;
    if ((e.kind == ExprKind::Exists || e.kind == ExprKind::NotExists) && e.syntax) {
      out.pattern = group(*e.syntax);
      out.syntax.reset();
    }
    for (Expr& a : out.args) a = lift_aggregates(a, aggs);
    return out;
  }

  // The pattern with its solution modifiers (SPARQL 1.1 section 18.2.4);
  // fills `vars` with the result variables.
  OpPtr select(const SelectQuery& s, bool project, std::vector<std::string>& vars) {
    OpPtr g = group(s.where);
    if (error_) return g;
    // An aggregate in SELECT, HAVING or ORDER BY groups the query even without GROUP BY, and so
    // does any HAVING at all.
    bool grouped = s.has_group_by;
    for (const SelectItem& item : s.items) grouped = grouped || (item.expr && has_aggregate(*item.expr));
    for (const Expr& h : s.having) grouped = grouped || has_aggregate(h);
    for (const OrderCondition& c : s.order_by) grouped = grouped || has_aggregate(c.expr);
    if (!s.having.empty()) grouped = true;

    std::vector<std::string> grouped_vars;  // what a projection may read after grouping
    std::vector<AggregateBinding> aggs;
    std::vector<Expr> having;
    std::vector<OrderCondition> order;
    if (grouped) {
      if (project && s.star) {
        fail(s.where_pos, "SELECT * cannot be used with GROUP BY or aggregates");
        return g;
      }
      Op op;
      op.kind = OpKind::Group;
      for (const GroupKey& k : s.group_by) {
        op.keys.push_back({expr(k.expr), k.var});
        if (!k.var.empty()) grouped_vars.push_back(k.var);
      }
      for (const Expr& h : s.having) having.push_back(lift_aggregates(h, aggs));
      std::vector<Expr> projected;
      // This pass is here to register the aggregates of the projection, since the Group operator
      // needs the full list before it is built. The expressions are lifted again when they are
      // bound below.
      for (const SelectItem& item : s.items) {
        if (item.expr) projected.push_back(lift_aggregates(*item.expr, aggs));
      }
      for (const OrderCondition& c : s.order_by) order.push_back({lift_aggregates(c.expr, aggs), c.descending});
      if (error_) return g;
      // Lifting again below must find the same bindings: keep them in order.
      op.aggregates = aggs;
      op.children = {g};
      g = make_op(std::move(op));
      // HAVING is a filter placed above the grouping, where the lifted aggregates are already
      // bound.
      if (!having.empty()) {
        Op f;
        f.kind = OpKind::Filter;
        f.exprs = having;
        f.children = {g};
        g = make_op(std::move(f));
      }
    } else {
      for (const OrderCondition& c : s.order_by) order.push_back({expr(c.expr), c.descending});
    }
    // The trailing VALUES joins after grouping and HAVING but before the SELECT expressions, which
    // can therefore read its variables.
    if (s.values) {
      Op op;
      op.kind = OpKind::Values;
      op.vars = s.values->vars;
      op.rows = s.values->rows;
      g = join(g, make_op(std::move(op)));
    }

    std::vector<std::string> scope;
    in_scope_variables(*g, scope);
    vars.clear();
    for (const SelectItem& item : s.items) {
      if (item.expr) {
        // The second test catches a name projected earlier without being in the pattern, as in
        // SELECT ?x (1 AS ?x) where ?x occurs nowhere else.
        if (contains(scope, item.var) || contains(vars, item.var)) {
          fail(item.where, "SELECT expression rebinds ?" + item.var + ", which is already in scope");
          return g;
        }
        std::size_t before = aggs.size();
        Expr e = grouped ? lift_aggregates(*item.expr, aggs) : expr(*item.expr);
        assert(aggs.size() == before && "aggregates were lifted before");
        (void)before;
        if (grouped) {
          std::vector<std::string> used;
          free_variables(e, used);
          for (const std::string& v : used) {
            // Hidden variables pass because the lifted aggregates have become such variables. A
            // plain ?v must be a group key or an alias defined earlier in the SELECT list.
            if (!is_hidden_variable(v) && !contains(grouped_vars, v)) {
              fail(item.where, "?" + v + " is used outside an aggregate but is not grouped");
              return g;
            }
          }
        }
        Op op;
        op.kind = OpKind::Extend;
        op.var = item.var;
        op.exprs = {std::move(e)};
        op.children = {g};
        g = make_op(std::move(op));
        // Registers the alias for the items that follow: (COUNT(?x) AS ?n) (?n * 2 AS ?m) is
        // valid, while a second AS ?n is an error.
        scope.push_back(item.var);
        grouped_vars.push_back(item.var);
      } else if (grouped && !contains(grouped_vars, item.var)) {
        fail(item.where, "?" + item.var + " is projected but not grouped");
        return g;
      }
      add_var(vars, item.var);
    }
    // The star has no items of its own, so the columns come from the scope, minus blank nodes and
    // generated names.
    if (s.star || !project) {
      vars.clear();
      for (const std::string& v : scope) {
        if (!is_hidden_variable(v)) vars.push_back(v);
      }
    }
    // Sorting sits above the SELECT expressions and below the projection, so it can use an alias
    // as well as a variable that is not projected.
    if (!order.empty()) {
      Op op;
      op.kind = OpKind::OrderBy;
      op.order = std::move(order);
      op.children = {g};
      g = make_op(std::move(op));
    }
    if (project) {
      Op op;
      op.kind = OpKind::Project;
      op.vars = vars;
      op.children = {g};
      g = make_op(std::move(op));
    }
    if (s.distinct) g = unary_op(OpKind::Distinct, g);
    if (s.reduced) g = unary_op(OpKind::Reduced, g);
    // Slicing comes last so that it counts the final rows: a, a, b with DISTINCT and LIMIT 2 gives
    // a and b, whereas slicing first would leave only a.
    if (s.offset != 0 || s.limit != no_limit) {
      Op op;
      op.kind = OpKind::Slice;
      op.offset = s.offset;
      op.limit = s.limit;
      op.children = {g};
      g = make_op(std::move(op));
    }
    return g;
  }

  std::optional<Error> error_;
  std::uint64_t fresh_ = 0;
};

}  // namespace

void in_scope_variables(const Op& op, std::vector<std::string>& out) {
  switch (op.kind) {
    case OpKind::Bgp:
      for (const PatternTriple& t : op.triples) {
        add_term(out, t.subject);
        add_term(out, t.predicate);
        add_term(out, t.object);
      }
      return;
    case OpKind::Path:
      add_term(out, op.subject);
      add_term(out, op.object);
      return;
    case OpKind::Minus:
      // The right side only removes solutions and never binds anything, so its variables stay free
      // for a later BIND.
      in_scope_variables(*op.children.front(), out);
      return;
    case OpKind::Graph:
    case OpKind::Service:
      add_term(out, op.name);
      in_scope_variables(*op.children.front(), out);
      return;
    case OpKind::Extend:
      in_scope_variables(*op.children.front(), out);
      add_var(out, op.var);
      return;
    case OpKind::Values:
    case OpKind::Project:
      // Stops here without visiting the children: what a subquery does not project is out of scope
      // outside it.
      for (const std::string& v : op.vars) add_var(out, v);
      return;
    case OpKind::Group:
      // Grouping hides the variables of its input; only named keys and aggregate results remain.
      for (const GroupKey& k : op.keys) {
        if (!k.var.empty()) add_var(out, k.var);
      }
      for (const AggregateBinding& a : op.aggregates) add_var(out, a.var);
      return;
    case OpKind::Join:
    case OpKind::LeftJoin:
    case OpKind::Union:
    case OpKind::Filter:
    case OpKind::OrderBy:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::Slice:
    case OpKind::ToMultiSet:
      // Expressions are not visited, since a variable that is merely read in a filter or sort key
      // is not bound by it.
      for (const OpPtr& c : op.children) in_scope_variables(*c, out);
      return;
  }
}

Result<Query> build_algebra(const SyntaxQuery& syntax) { return Builder().run(syntax); }

Result<Query> parse_query(std::string_view text, const ParseOptions& options) {
  Result<SyntaxQuery> syntax = parse_syntax(text, options);
  // A parser error is passed on unchanged and nothing is translated.
  if (!syntax.ok()) return syntax.take_error();
  return build_algebra(syntax.value());
}

}  // namespace wren::rdf
