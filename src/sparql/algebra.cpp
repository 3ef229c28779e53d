/*
 * Builds query terms, maps aggregates to and from their written names, and prints operators,
 * expressions and terms as parenthesised text. Each to_sse starts an empty string and passes it
 * down functions that append to it, so the order of calls is the order of the text. Operators and
 * expressions print each other: op_sse writes the expressions an operator holds, and expr_sse
 * returns to op_sse for an EXISTS pattern. The text is not for display alone: the algebra builder
 * keys aggregates by it, so equal text means one shared variable.
 */
#include "sparql/algebra.h"

#include <iterator>
#include <utility>

#include "sparql/op_traits.h"
#include "util/ascii_case.h"

namespace wren::sparql {

namespace {

// Every aggregate, in the order of the enum.
constexpr std::string_view aggregate_names[] = {"COUNT", "SUM", "MIN", "MAX", "AVG", "SAMPLE", "GROUP_CONCAT"};
// Checks the count only, and counts on GroupConcat being the last enumerator. The order of the
// names is not checked, yet both lookups below depend on it.
static_assert(std::size(aggregate_names) == static_cast<std::size_t>(Aggregate::GroupConcat) + 1);

}  // namespace

Node make_iri(std::string iri) { return Node{NodeKind::Iri, std::move(iri), {}, {}}; }
Node make_blank(std::string label) { return Node{NodeKind::Blank, std::move(label), {}, {}}; }
Node make_variable(std::string name) {
  return Node{NodeKind::Variable, std::move(name), {}, {}};
}
Node make_literal(std::string lexical, std::string datatype, std::string language) {
  return Node{NodeKind::Literal, std::move(lexical), std::move(datatype), std::move(language)};
}

// The builder's invented names all start with this dot, such as ".b" plus a blank node's label or
// ".g0" for an aggregate. An empty name counts as visible.
bool is_hidden_variable(std::string_view name) { return !name.empty() && name.front() == '.'; }

std::string_view aggregate_name(Aggregate a) { return aggregate_names[static_cast<std::size_t>(a)]; }

// The position in the table is the enum value, so "count" matches at index 0 and gives
// Aggregate::Count.
std::optional<Aggregate> find_aggregate(std::string_view word) {
  for (std::size_t i = 0; i < std::size(aggregate_names); ++i) {
    if (util::ascii_iequals(aggregate_names[i], word)) return static_cast<Aggregate>(i);
  }
  return std::nullopt;
}

namespace {

// Without the escapes, a quote inside a value would end the printed string early. Other
// characters, control characters included, pass through unchanged.
void escape_into(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
}

void node_sse(std::string& out, const Node& t) {
  switch (t.kind) {
    case NodeKind::Iri:
      out += '<';
      out += t.value;
      out += '>';
      return;
    case NodeKind::Blank:
      out += "_:";
      out += t.value;
      return;
    case NodeKind::Variable:
      out += '?';
      out += t.value;
      return;
    case NodeKind::Literal:
      out += '"';
      escape_into(out, t.value);
      out += '"';
      // A language tag takes the place of the datatype in the text, and xsd:string is left out, so
      // a plain literal prints as its quoted form alone.
      if (!t.language.empty()) {
        out += '@';
        out += t.language;
      } else if (t.datatype != xsd::string) {
        out += "^^<";
        out += t.datatype;
        out += '>';
      }
      return;
  }
}

void path_sse(std::string& out, const Path& p) {
  auto list = [&](std::string_view head) {
    out += '(';
    out += head;
    for (const Path& c : p.children) {
      out += ' ';
      path_sse(out, c);
    }
    out += ')';
  };
  switch (p.kind) {
    case PathKind::Link:
      out += '<' + p.iri + '>';
      return;
    case PathKind::Inverse: list("reverse"); return;
    case PathKind::Sequence: list("seq"); return;
    case PathKind::Alternative: list("alt"); return;
    case PathKind::ZeroOrMore: list("path*"); return;
    case PathKind::OneOrMore: list("path+"); return;
    case PathKind::ZeroOrOne: list("path?"); return;
    // A negated set keeps its IRIs in two lists of its own, not in children: !(a|^b) prints as
    // (notoneof <a> (reverse <b>)).
    case PathKind::Negated:
      out += "(notoneof";
      for (const std::string& i : p.negated) out += " <" + i + '>';
      for (const std::string& i : p.negated_inverse) out += " (reverse <" + i + ">)";
      out += ')';
      return;
  }
}

// Declared early because expr_sse needs it for EXISTS, while op_sse itself needs expr_sse.
void op_sse(std::string& out, const Op& op);

// Whatever changes an aggregate's result must show up in this text, or the builder would compute
// two different aggregates as one. It recurses once per level, unlike walk_expr; the builder
// checks the query's depth before it prints any aggregate.
void expr_sse(std::string& out, const Expr& e) {
  auto call = [&](std::string_view head) {
    out += '(';
    out += head;
    for (const Expr& a : e.args) {
      out += ' ';
      expr_sse(out, a);
    }
    out += ')';
  };
  switch (e.kind) {
    case ExprKind::Constant:
    case ExprKind::Variable: node_sse(out, e.term); return;
    case ExprKind::Or: call("||"); return;
    case ExprKind::And: call("&&"); return;
    case ExprKind::Not: call("!"); return;
    case ExprKind::Equal: call("="); return;
    case ExprKind::NotEqual: call("!="); return;
    case ExprKind::Less: call("<"); return;
    case ExprKind::Greater: call(">"); return;
    case ExprKind::LessEqual: call("<="); return;
    case ExprKind::GreaterEqual: call(">="); return;
    case ExprKind::In: call("in"); return;
    case ExprKind::NotIn: call("notin"); return;
    case ExprKind::Add: call("+"); return;
    // Both kinds share a sign and differ by argument count: (- ?x) is the negation, (- ?x ?y) the
    // subtraction.
    case ExprKind::Subtract:
    case ExprKind::UnaryMinus: call("-"); return;
    case ExprKind::Multiply: call("*"); return;
    case ExprKind::Divide: call("/"); return;
    case ExprKind::UnaryPlus: call("+"); return;
    case ExprKind::Call: call(builtin_info(e.builtin).name); return;
    case ExprKind::Function: call("<" + e.iri + ">"); return;
    // The options go into the head, ahead of the arguments: COUNT(*) gives (COUNT *), and a
    // distinct count of ?x gives (COUNT distinct ?x). An absent separator prints nothing, so it
    // stays distinct from an explicit one.
    case ExprKind::Aggregate: {
      std::string head(aggregate_name(e.aggregate));
      if (e.distinct) head += " distinct";
      if (e.args.empty()) head += " *";
      if (e.separator) {
        head += " (separator \"";
        escape_into(head, *e.separator);
        head += "\")";
      }
      call(head);
      return;
    }
    case ExprKind::Exists:
    case ExprKind::NotExists:
      out += e.kind == ExprKind::Exists ? "(exists " : "(notexists ";
      // The pattern is null until translation. The builder translates the patterns inside an
      // aggregate before printing it as a key, so differing patterns give differing keys.
      if (e.pattern) {
        op_sse(out, *e.pattern);
      } else {
        out += "<untranslated>";
      }
      out += ')';
      return;
  }
}

void exprs_sse(std::string& out, const std::vector<Expr>& exprs) {
  out += '(';
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    if (i) out += ' ';
    expr_sse(out, exprs[i]);
  }
  out += ')';
}

// `(` and the operator's name: what every operator's form starts with.
void head_sse(std::string& out, const Op& op) {
  out += '(';
  out += op_traits(op.kind).name;
}

// Each child, after a space.
void children_sse(std::string& out, const Op& op) {
  for (const OpPtr& c : op.children) {
    out += ' ';
    op_sse(out, *c);
  }
}

// The operator's head, what `args` writes, its children and the closing
// parenthesis: the form of most operators.
template <class Args>
void form_sse(std::string& out, const Op& op, Args&& args) {
  head_sse(out, op);
  args();
  children_sse(out, op);
  out += ')';
}

// Each triple brings its own leading space, so an empty pattern adds nothing after the head.
void triples_sse(std::string& out, const Op& bgp) {
  for (const PatternTriple& t : bgp.triples) {
    out += " (";
    node_sse(out, t.subject);
    out += ' ';
    node_sse(out, t.predicate);
    out += ' ';
    node_sse(out, t.object);
    out += ')';
  }
}

// A basic graph pattern: its triples, its parts and its filters.
void bgp_sse(std::string& out, const Op& op) {
  head_sse(out, op);
  triples_sse(out, op);
  children_sse(out, op);
  if (!op.exprs.empty()) {
    out += " (where ";
    exprs_sse(out, op.exprs);
    out += ')';
  }
  out += ')';
}

// Printed as the nesting of two-way unions it stands for.
void union_sse(std::string& out, const Op& op) {
  // Opens all the nested forms first, one fewer than there are branches, then closes one after
  // each branch from the second on. With U as the operator's name, branches A, B and C give (U (U
  // A B) C). This needs at least two branches.
  for (std::size_t i = 1; i < op.children.size(); ++i) {
    head_sse(out, op);
    out += ' ';
  }
  for (std::size_t i = 0; i < op.children.size(); ++i) {
    op_sse(out, *op.children[i]);
    out += i == 0 ? " " : ")";
    if (i > 0 && i + 1 < op.children.size()) out += ' ';
  }
}

// A VALUES table: its variables, then each row's bound values.
void table_sse(std::string& out, const Op& op) {
  out += " (vars";
  for (const std::string& v : op.vars) out += " ?" + v;
  out += ')';
  for (const auto& row : op.rows) {
    out += " (row";
    for (std::size_t i = 0; i < row.size(); ++i) {
      // An unbound cell is skipped, so a row with no bound values prints as (row). Cell i belongs
      // to variable i, so a row must not be longer than vars.
      if (!row[i]) continue;
      out += " [?" + op.vars[i] + ' ';
      node_sse(out, *row[i]);
      out += ']';
    }
    out += ')';
  }
}

// A GROUP's keys (a named one as its binding), then its aggregates.
void group_keys_sse(std::string& out, const Op& op) {
  out += " (";
  for (std::size_t i = 0; i < op.keys.size(); ++i) {
    if (i) out += ' ';
    // GROUP BY ?x carries its own name as var, so it prints as (?x ?x); a key without a name
    // prints as the bare expression.
    if (op.keys[i].var.empty()) {
      expr_sse(out, op.keys[i].expr);
    } else {
      out += "(?" + op.keys[i].var + ' ';
      expr_sse(out, op.keys[i].expr);
      out += ')';
    }
  }
  // Both lists are written even when empty, which keeps keys and aggregates apart by position.
  out += ") (";
  for (std::size_t i = 0; i < op.aggregates.size(); ++i) {
    if (i) out += ' ';
    out += "(?" + op.aggregates[i].var + ' ';
    expr_sse(out, op.aggregates[i].expr);
    out += ')';
  }
  out += ')';
}

// Only descending keys are marked; an ascending one prints as its bare expression.
void order_keys_sse(std::string& out, const Op& op) {
  out += " (";
  for (std::size_t i = 0; i < op.order.size(); ++i) {
    if (i) out += ' ';
    if (op.order[i].descending) out += "(desc ";
    expr_sse(out, op.order[i].expr);
    if (op.order[i].descending) out += ')';
  }
  out += ')';
}

void projected_sse(std::string& out, const Op& op) {
  out += " (";
  for (std::size_t i = 0; i < op.vars.size(); ++i) {
    if (i) out += ' ';
    out += '?' + op.vars[i];
  }
  out += ')';
}

void op_sse(std::string& out, const Op& op) {
  const auto nothing = [] {};
  switch (op.kind) {
    case OpKind::Join:
    case OpKind::Minus:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::ToMultiSet: form_sse(out, op, nothing); return;
    case OpKind::Bgp: bgp_sse(out, op); return;
    case OpKind::Path:
      head_sse(out, op);
      out += ' ';
      node_sse(out, op.subject);
      out += ' ';
      path_sse(out, op.path);
      out += ' ';
      node_sse(out, op.object);
      out += ')';
      return;
    case OpKind::LeftJoin:
      head_sse(out, op);
      children_sse(out, op);
      // The condition follows both children, which is why this case does not use form_sse. Without
      // a condition the list is left out altogether.
      if (!op.exprs.empty()) {
        out += ' ';
        exprs_sse(out, op.exprs);
      }
      out += ')';
      return;
    case OpKind::Filter:
      form_sse(out, op, [&] {
        out += ' ';
        exprs_sse(out, op.exprs);
      });
      return;
    case OpKind::Union: union_sse(out, op); return;
    case OpKind::Graph:
    case OpKind::Service:
      form_sse(out, op, [&] {
        out += op.kind == OpKind::Service && op.silent ? " silent " : " ";
        node_sse(out, op.name);
      });
      return;
    case OpKind::Extend:
      form_sse(out, op, [&] {
        out += " ((?" + op.var + ' ';
        // An Extend must hold an expression, since front() on an empty list is undefined.
        expr_sse(out, op.exprs.front());
        out += "))";
      });
      return;
    case OpKind::Values:
      head_sse(out, op);
      table_sse(out, op);
      out += ')';
      return;
    case OpKind::Group: form_sse(out, op, [&] { group_keys_sse(out, op); }); return;
    case OpKind::OrderBy: form_sse(out, op, [&] { order_keys_sse(out, op); }); return;
    case OpKind::Project: form_sse(out, op, [&] { projected_sse(out, op); }); return;
    case OpKind::Slice:
      form_sse(out, op, [&] {
        // The offset comes first, and an underscore stands for no limit, whose stored value is the
        // largest 64-bit number. An offset of 5 without a limit prints as 5 _.
        out += " " + std::to_string(op.offset) + ' ' +
               (op.limit == no_limit ? std::string("_") : std::to_string(op.limit));
      });
      return;
  }
  // Every case above returns, so control gets here only with a kind that has no case.
  unreachable_kind(op.kind);
}

}  // namespace

std::string to_sse(const Op& op) {
  std::string out;
  op_sse(out, op);
  return out;
}

// The builder calls this on each aggregate it lifts; the result is its key in aggregate_vars_.
std::string to_sse(const Expr& expr) {
  std::string out;
  expr_sse(out, expr);
  return out;
}

std::string to_sse(const Node& term) {
  std::string out;
  node_sse(out, term);
  return out;
}

}  // namespace wren::sparql
