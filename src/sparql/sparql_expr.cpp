// Expression evaluation over rows: the operators and functions come from the
// function library (expr_value.h, functions.h); what needs the row or the
// pattern (variables, BOUND, IF, COALESCE, the logical operators, IN,
// EXISTS) and the aggregates are here. An operator compiles its expressions
// once (compile_expr): slots, library rows and constants are then read from
// the compiled node, not looked up per row.

#include "sparql/sparql_eval_internal.h"

#include <algorithm>
#include <vector>

#include "sparql/op_traits.h"
#include "sparql/unreachable_kind.h"

namespace wren::sparql {
namespace {

Value value_of(CompiledExpr& c, const Row& row, RunContext& ctx);

Tri tri_of(CompiledExpr& c, const Row& row, RunContext& ctx) {
  return effective_boolean(ctx.terms, value_of(c, row, ctx));
}

// The comparison a comparison's kind names, of `a` and `b`.
Tri compare(ExprKind kind, const TermDictionary& d, Value a, Value b) {
  switch (kind) {
    case ExprKind::Equal: return op_equal(d, a, b);
    case ExprKind::NotEqual: return op_not_equal(d, a, b);
    case ExprKind::Less: return op_less(d, a, b);
    case ExprKind::Greater: return op_greater(d, a, b);
    case ExprKind::LessEqual: return op_less_equal(d, a, b);
    case ExprKind::GreaterEqual: return op_greater_equal(d, a, b);
    case ExprKind::Constant: case ExprKind::Variable: case ExprKind::Or: case ExprKind::And: case ExprKind::Not:
    case ExprKind::In: case ExprKind::NotIn: case ExprKind::Add: case ExprKind::Subtract: case ExprKind::Multiply:
    case ExprKind::Divide: case ExprKind::UnaryPlus: case ExprKind::UnaryMinus: case ExprKind::Call:
    case ExprKind::Function: case ExprKind::Aggregate: case ExprKind::Exists: case ExprKind::NotExists:
      break;  // not a comparison
  }
  unreachable_kind(kind);
}

Value exists(CompiledExpr& c, const Row& row, RunContext& ctx) {
  const Expr& e = *c.expr;
  if (!e.pattern) return Value::error();
  if (!c.exists) c.exists = build_iter(*e.pattern, ctx, BuildMode::Exists);
  bool found = false;
  {
    const SubstitutedRow substituted(ctx, row);
    c.exists->open(row);
    Row scratch;
    found = c.exists->next(scratch);
  }
  return make_boolean(ctx.fn, found == (e.kind == ExprKind::Exists));
}

// The most bytes a call may build as its result, known from its arguments'
// sizes before it runs; 0 for a result of fixed small size. REPLACE asks the
// run itself as its result grows, GROUP_CONCAT as it folds.
std::uint64_t result_bound(Builtin f, std::uint64_t arg_bytes) {
  switch (f) {
    case Builtin::Ucase:
    case Builtin::Lcase:
    case Builtin::EncodeForUri:
      return 3 * arg_bytes;  // a byte may become three ("%2F"; a longer case form)
    case Builtin::Bnode:
      return 2 * arg_bytes + 32;  // the label in hexadecimal
    case Builtin::Concat:
    case Builtin::Str:
    case Builtin::Substr:
    case Builtin::StrBefore:
    case Builtin::StrAfter:
    case Builtin::StrLang:
    case Builtin::StrDt:
    case Builtin::Iri:
    case Builtin::Uri:
    case Builtin::CastString:
      return arg_bytes;
    case Builtin::Lang: case Builtin::LangMatches: case Builtin::Datatype: case Builtin::Rand: case Builtin::Abs:
    case Builtin::Ceil: case Builtin::Floor: case Builtin::Round: case Builtin::StrLen: case Builtin::Replace:
    case Builtin::Contains: case Builtin::StrStarts: case Builtin::StrEnds: case Builtin::Year: case Builtin::Month:
    case Builtin::Day: case Builtin::Hours: case Builtin::Minutes: case Builtin::Seconds: case Builtin::Timezone:
    case Builtin::Tz: case Builtin::Now: case Builtin::Uuid: case Builtin::StrUuid: case Builtin::Md5:
    case Builtin::Sha1: case Builtin::Sha256: case Builtin::Sha384: case Builtin::Sha512: case Builtin::SameTerm:
    case Builtin::IsIri: case Builtin::IsUri: case Builtin::IsBlank: case Builtin::IsLiteral:
    case Builtin::IsNumeric: case Builtin::Regex: case Builtin::Bound: case Builtin::Coalesce: case Builtin::If:
    case Builtin::CastBoolean: case Builtin::CastInteger: case Builtin::CastDecimal: case Builtin::CastFloat:
    case Builtin::CastDouble: case Builtin::CastDateTime:
      return 0;
  }
  unreachable_kind("function", static_cast<unsigned>(f));
}

// Results below this size are charged after the call, as every term is.
constexpr std::uint64_t checked_result_bytes = 64 << 10;

Value call(CompiledExpr& c, const Row& row, RunContext& ctx) {
  const Expr& e = *c.expr;
  switch (e.builtin) {
    case Builtin::Bound: {
      std::uint32_t slot = c.args.empty() ? CompiledExpr::no_slot : c.args.front().slot;
      return make_boolean(ctx.fn, slot != CompiledExpr::no_slot && row[slot] != no_term);
    }
    case Builtin::If: {
      Tri t = tri_of(c.args[0], row, ctx);
      if (t == Tri::Error) return Value::error();
      return value_of(c.args[t == Tri::True ? 1 : 2], row, ctx);
    }
    case Builtin::Coalesce:
      for (CompiledExpr& a : c.args) {
        Value v = value_of(a, row, ctx);
        if (!v.is_error()) return v;
      }
      return Value::error();
    case Builtin::Str: case Builtin::Lang: case Builtin::LangMatches: case Builtin::Datatype: case Builtin::Iri:
    case Builtin::Uri: case Builtin::Bnode: case Builtin::Rand: case Builtin::Abs: case Builtin::Ceil:
    case Builtin::Floor: case Builtin::Round: case Builtin::Concat: case Builtin::Substr: case Builtin::StrLen:
    case Builtin::Replace: case Builtin::Ucase: case Builtin::Lcase: case Builtin::EncodeForUri:
    case Builtin::Contains: case Builtin::StrStarts: case Builtin::StrEnds: case Builtin::StrBefore:
    case Builtin::StrAfter: case Builtin::Year: case Builtin::Month: case Builtin::Day: case Builtin::Hours:
    case Builtin::Minutes: case Builtin::Seconds: case Builtin::Timezone: case Builtin::Tz: case Builtin::Now:
    case Builtin::Uuid: case Builtin::StrUuid: case Builtin::Md5: case Builtin::Sha1: case Builtin::Sha256:
    case Builtin::Sha384: case Builtin::Sha512: case Builtin::StrLang: case Builtin::StrDt: case Builtin::SameTerm:
    case Builtin::IsIri: case Builtin::IsUri: case Builtin::IsBlank: case Builtin::IsLiteral:
    case Builtin::IsNumeric: case Builtin::Regex: case Builtin::CastString: case Builtin::CastBoolean:
    case Builtin::CastInteger: case Builtin::CastDecimal: case Builtin::CastFloat: case Builtin::CastDouble:
    case Builtin::CastDateTime:
      break;  // a function of the library, below
  }
  const BuiltinInfo* info = c.function;
  if (info == nullptr) return Value::error();
  Value args[4];
  std::vector<Value> many;
  std::span<Value> given;
  if (c.args.size() <= 4) {
    for (std::size_t i = 0; i < c.args.size(); ++i) args[i] = value_of(c.args[i], row, ctx);
    given = std::span<Value>(args, c.args.size());
  } else {
    for (CompiledExpr& a : c.args) many.push_back(value_of(a, row, ctx));
    given = many;
  }
  // Functions are where a step may be costly (REGEX) or build text (CONCAT,
  // STR): each call counts toward the time check by its work, one step per
  // 256 bytes of its arguments, and the terms it built toward the memory
  // budget. A regex match may take up to its match limit (~0.1 s): the clock
  // is read every eighth one.
  std::uint64_t arg_bytes = 0;
  for (const Value& a : given) {
    if (!a.is_error()) arg_bytes += ctx.terms.lexical(a.id).size();
  }
  const bool costly = info->id == Builtin::Regex || info->id == Builtin::Replace;
  const std::uint64_t weight = (costly ? RunContext::check_interval / 8 : 1) + arg_bytes / 256;
  if (!ctx.keep_going(static_cast<std::uint32_t>(std::min<std::uint64_t>(weight, RunContext::check_interval))))
    return Value::error();
  // A large result is asked for before it is built: the text and its copy
  // as a term are held at once.
  const std::uint64_t bound = result_bound(info->id, arg_bytes);
  if (bound >= checked_result_bytes && !ctx.can_hold(2 * bound)) return Value::error();
  Value v = call_builtin(ctx.fn, info->id, given);
  if (const std::string* why = ctx.fn.failure()) {
    ctx.fail(util::ErrorCode::Limit, *why);
    return Value::error();
  }
  ctx.charge_terms();
  return v;
}

Value value_of(CompiledExpr& c, const Row& row, RunContext& ctx) {
  const Expr& e = *c.expr;
  switch (e.kind) {
    case ExprKind::Constant:
      // Interned on first use, as a run meets it, so the overlay's ids do not
      // depend on which operators were compiled.
      if (!c.interned) {
        c.constant = ctx.intern(e.term);
        c.interned = true;
      }
      return Value(c.constant);
    case ExprKind::Variable: return c.slot == CompiledExpr::no_slot ? Value::error() : Value(row[c.slot]);
    case ExprKind::Or: {
      Tri a = tri_of(c.args[0], row, ctx);
      if (a == Tri::True) return make_boolean(ctx.fn, true);
      return from_tri(ctx.fn, logical_or(a, tri_of(c.args[1], row, ctx)));
    }
    case ExprKind::And: {
      Tri a = tri_of(c.args[0], row, ctx);
      if (a == Tri::False) return make_boolean(ctx.fn, false);
      return from_tri(ctx.fn, logical_and(a, tri_of(c.args[1], row, ctx)));
    }
    case ExprKind::Not: return from_tri(ctx.fn, logical_not(tri_of(c.args[0], row, ctx)));
    case ExprKind::Equal:
    case ExprKind::NotEqual:
    case ExprKind::Less:
    case ExprKind::Greater:
    case ExprKind::LessEqual:
    case ExprKind::GreaterEqual: {
      Value a = value_of(c.args[0], row, ctx), b = value_of(c.args[1], row, ctx);
      return from_tri(ctx.fn, compare(e.kind, ctx.terms, a, b));
    }
    case ExprKind::In:
    case ExprKind::NotIn: {
      // A long list is as much work as as many rows.
      if (!ctx.keep_going(static_cast<std::uint32_t>(std::min<std::size_t>(c.args.size(), RunContext::check_interval))))
        return Value::error();
      Value x = value_of(c.args[0], row, ctx);
      std::vector<Value> list;
      list.reserve(c.args.size() - 1);
      for (std::size_t i = 1; i < c.args.size(); ++i) list.push_back(value_of(c.args[i], row, ctx));
      Tri t = op_in(ctx.terms, x, list);
      return from_tri(ctx.fn, e.kind == ExprKind::In ? t : logical_not(t));
    }
    case ExprKind::Add:
      return op_add(ctx.fn, value_of(c.args[0], row, ctx), value_of(c.args[1], row, ctx));
    case ExprKind::Subtract:
      return op_subtract(ctx.fn, value_of(c.args[0], row, ctx), value_of(c.args[1], row, ctx));
    case ExprKind::Multiply:
      return op_multiply(ctx.fn, value_of(c.args[0], row, ctx), value_of(c.args[1], row, ctx));
    case ExprKind::Divide:
      return op_divide(ctx.fn, value_of(c.args[0], row, ctx), value_of(c.args[1], row, ctx));
    case ExprKind::UnaryPlus: return op_plus(ctx.fn, value_of(c.args[0], row, ctx));
    case ExprKind::UnaryMinus: return op_negate(ctx.fn, value_of(c.args[0], row, ctx));
    case ExprKind::Call: return call(c, row, ctx);
    case ExprKind::Function: {
      const BuiltinInfo* info = c.function;
      if (info == nullptr || c.args.size() != 1) return Value::error();  // unknown functions are errors
      Value a = value_of(c.args[0], row, ctx);
      return call_builtin(ctx.fn, info->id, std::span<const Value>(&a, 1));
    }
    case ExprKind::Aggregate: return Value::error();  // lifted into the grouping
    case ExprKind::Exists:
    case ExprKind::NotExists: return exists(c, row, ctx);
  }
  return Value::error();
}

}  // namespace

CompiledExpr compile_expr(const Expr& e, RunContext& ctx) {
  CompiledExpr c;
  c.expr = &e;
  c.args.reserve(e.args.size());
  for (const Expr& a : e.args) c.args.push_back(compile_expr(a, ctx));
  if (e.kind == ExprKind::Variable) {
    auto found = ctx.slots.find(e.term.value);
    if (found != ctx.slots.end()) c.slot = found->second;
  } else if (e.kind == ExprKind::Function) {
    c.function = find_cast(e.iri);
  } else if (e.kind == ExprKind::Call) {
    c.function = &builtin_info(e.builtin);
  }
  return c;
}

std::vector<CompiledExpr> compile_exprs(const std::vector<Expr>& exprs, RunContext& ctx) {
  std::vector<CompiledExpr> out;
  out.reserve(exprs.size());
  for (const Expr& e : exprs) out.push_back(compile_expr(e, ctx));
  return out;
}

TermId eval_expr(CompiledExpr& c, const Row& row, RunContext& ctx) { return value_of(c, row, ctx).id; }

int ebv(TermId t, RunContext& ctx) {
  switch (effective_boolean(ctx.terms, Value(t))) {
    case Tri::True: return 1;
    case Tri::False: return 0;
    case Tri::Error: return -1;
  }
  return -1;
}

void aggregate_add(const Expr& agg, AggregateState& st, TermId v, RunContext& ctx) {
  switch (agg.aggregate) {
    case Aggregate::Count:
      if (agg.args.empty() || v != no_term) ++st.count;
      return;
    case Aggregate::Sum:
    case Aggregate::Avg: aggregate_add_number(st, numeric_value(ctx.terms, v)); return;
    case Aggregate::Min:
    case Aggregate::Max: {
      if (v == no_term) return;
      if (st.value == no_term) {
        st.value = v;
        return;
      }
      int c = order_compare(ctx.terms, v, st.value);
      if (agg.aggregate == Aggregate::Min ? c < 0 : c > 0) st.value = v;
      return;
    }
    case Aggregate::Sample:
      if (st.value == no_term) st.value = v;
      return;
    case Aggregate::GroupConcat: {
      if (st.error) return;
      // Joins the STR() of each value; a blank node has none.
      if (v == no_term || ctx.terms.kind(v) == TermKind::Blank) {
        st.error = true;
        return;
      }
      const std::string_view separator = agg.separator ? std::string_view(*agg.separator) : std::string_view(" ");
      const std::string_view value = ctx.terms.lexical(v);
      const std::size_t need = st.text.size() + (st.started ? separator.size() : 0) + value.size();
      if (need > st.text.capacity()) {
        // The text doubles as it grows: the run is asked for the new buffer
        // (the old one is held already) before it is made.
        const std::size_t grown = std::max(need, 2 * st.text.capacity());
        if (!ctx.can_hold(grown)) {
          st.error = true;
          return;
        }
        st.text.reserve(grown);
      }
      if (st.started) st.text += separator;
      st.text += value;
      st.started = true;
      return;
    }
  }
}

void aggregate_add_number(AggregateState& st, const std::optional<Numeric>& v) {
  if (st.error) return;
  if (v && st.started && st.total.type == NumericType::Double && v->type == NumericType::Double) {
    st.total.approx += v->approx;  // the common sum of doubles, without the general fold's copies
    ++st.count;
    return;
  }
  // The fold starts from integer 0, as 0 + x does (which turns -0.0 into 0.0).
  std::optional<Numeric> total = v ? add_numbers(st.started ? st.total : Numeric{}, *v) : std::nullopt;
  st.started = true;
  st.error = !total;
  if (total) st.total = *total;
  ++st.count;
}

NumberReader compile_number(const Expr& e, RunContext& ctx) {
  NumberReader r;
  r.arg = compile_expr(e, ctx);
  const BuiltinInfo* info = r.arg.function;
  if (e.kind == ExprKind::Function && r.arg.args.size() == 1 && info != nullptr && is_numeric_cast(info->id)) {
    r.cast = true;
  }
  return r;
}

std::optional<Numeric> read_number(NumberReader& r, const Row& row, RunContext& ctx) {
  CompiledExpr& read = r.cast ? r.arg.args.front() : r.arg;
  TermId t = read.expr->kind == ExprKind::Variable
                 ? (read.slot == CompiledExpr::no_slot ? no_term : row[read.slot])
                 : value_of(read, row, ctx).id;
  if (!r.cast) return numeric_value(ctx.terms, t);
  std::optional<Numeric> n = cast_to_number(ctx.terms, r.arg.function->id, Value(t));
  if (n) *n = as_stored(*n);
  return n;
}

TermId aggregate_result(const Expr& agg, const AggregateState& st, RunContext& ctx) {
  switch (agg.aggregate) {
    case Aggregate::Count: return make_integer(ctx.fn, static_cast<std::int64_t>(st.count)).id;
    case Aggregate::Sum:
      if (st.error) return no_term;
      return st.started ? make_numeric(ctx.fn, st.total).id : make_integer(ctx.fn, 0).id;
    case Aggregate::Avg:
      if (st.error) return no_term;
      if (st.count == 0) return make_integer(ctx.fn, 0).id;
      return op_divide(ctx.fn, make_numeric(ctx.fn, st.total),
                       make_integer(ctx.fn, static_cast<std::int64_t>(st.count)))
          .id;
    case Aggregate::Min:
    case Aggregate::Max:
    case Aggregate::Sample: return st.value;
    case Aggregate::GroupConcat: {
      if (st.error || !ctx.can_hold(st.text.size())) return no_term;
      TermId id = make_string(ctx.fn, st.text).id;
      ctx.charge_terms();
      return id;
    }
  }
  return no_term;
}

}  // namespace wren::sparql
