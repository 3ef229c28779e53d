/*
 * Turns the text of a SPARQL query into a syntax tree by recursive descent, for a later
 * translation. Escapes are decoded first, then the text is cut into tokens, and a parser walks the
 * tokens once with a little lookahead, with a method for each grammar rule filling in a caller's
 * node. The methods share a cursor, the first error met, and the preparation's budget of steps and
 * memory. Once that budget is used up the cursor jumps to the last token, so open loops run out by
 * themselves and the stored error decides the result. Limits on nesting, operators and triples
 * bound the size and depth of the tree handed on. A separate function adds checked prefix bindings
 * to the options before a parse.
 */
#include "sparql/sparql_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <utility>

#include "sparql/functions.h"
#include "sparql/rdf_names.h"
#include "sparql/sparql_lexer.h"
#include "sparql/sparql_prepare_internal.h"
#include "util/ascii_case.h"
#include "util/hash.h"
#include "util/run_clear.h"

namespace wren::sparql {
namespace {


// Consulted only after no query form matched at the start, to tell a refused update request from
// plain wrong syntax. The comparison ignores case, so "insert" gets the same message as "INSERT".
constexpr std::array<std::string_view, 11> update_words{
    {"INSERT", "DELETE", "LOAD", "CLEAR", "DROP", "CREATE", "ADD", "MOVE", "COPY", "WITH",
     "USING"}};

// What the syntax tree holds per element and per triple pattern.
constexpr std::uint64_t element_bytes = sizeof(Element) + 16;
// Charged for each triple of a property list when it is stored. Texts inside the nodes are not
// part of this figure.
constexpr std::uint64_t triple_bytes = sizeof(PathTriple) + 16;
// A prefix binding: the table's node, its two texts' headers and the slot.
constexpr std::uint64_t prefix_bytes = 2 * sizeof(std::string) + 32;

// Why a parse stopped; the message is already complete.
struct Stop {
  util::Error error;
};

// A parsing method returns false when the parse must end, and the reason is then in stop_. The
// exceptions are parse_iri_term and parse_literal, which also return false, with stop_ unset and
// nothing read, when the token is of another kind. Their callers try something else or report
// their own error. The reverse also occurs: a method may return true after the budget ended the
// parse, so success is certain only once stop_ has been checked too.
class Parser {
 public:
  // The tokens are taken over and the base is copied, since BASE may replace it. The caller's
  // prefixes and the budget are held by reference, so the options and the budget must outlive the
  // parser.
  Parser(std::vector<Token> tokens, const ParseOptions& options, PrepareBudget& budget)
      : t_(std::move(tokens)), base_(options.base), given_(options.prefixes), budget_(budget) {}
  // The tables of a long prologue or of many blank labels are freed in runs
  // that count as steps, as they were built.
  ~Parser() {
    util::clear_in_runs(declared_index_, [&] { budget_.step(util::clear_run); });
    util::clear_in_runs(blank_scope_, [&] { budget_.step(util::clear_run); });
  }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // A false return from parse_query comes with stop_ set, which is why its error can be taken
  // without a further test.
  util::Result<SyntaxQuery> run() {
    SyntaxQuery q;
    // A parse the budget ended may still have read through to the end.
    if (!parse_query(q) || stop_) return std::move(stop_->error);
    return q;
  }

 private:
  // ------------------------------------------------------------ tokens

  const Token& cur() const { return t_[i_]; }
  // Looking past the end gives the last token, so a lookahead near the end of the text needs no
  // bounds check by the caller.
  const Token& ahead(std::size_t k) const { return t_[std::min(i_ + k, t_.size() - 1)]; }
  // Each token read is a step of the budget. Once the budget or the stop
  // flag ends the preparation, the parse goes on at the end of the text:
  // every loop that reads tokens, however long its list, then ends at its
  // next read.
  void next() {
    // The cursor stays on the last token however often this is called, so cur() is valid at any
    // time. The parser relies on the list not being empty and on its last token being the End
    // token.
    if (i_ + 1 < t_.size()) ++i_;
    if (!budget_.step()) {
      if (!stop_) stop_ = Stop{budget_.error()};
      i_ = t_.size() - 1;
    }
  }
  // A step of work that reads no token; false (with the error set) once the
  // budget or the stop flag ended the preparation.
  bool step() { return budget_.step() || alive(); }
  // False (with the error set) once the preparation's budget or stop flag
  // ended it; checked where the parse loops.
  bool alive() {
    // An error already recorded is kept, so a syntax error found before the budget ran out is
    // still the one reported.
    if (!budget_.failed()) return true;
    if (!stop_) stop_ = Stop{budget_.error()};
    return false;
  }
  // A syntax node of `bytes` is kept until the translation is done; false
  // past the memory budget, or once the time budget or stop flag ended the
  // parse (checked here too, since long lists are read node by node).
  bool hold(std::uint64_t bytes) {
    // The charge's own result is not looked at here: alive() reads the budget's state afterwards,
    // which covers a charge that failed as well as a budget that had ended before, and records the
    // error in both cases.
    budget_.charge(bytes);
    return alive();
  }
  // The kind is compared as well as the text, so a string literal whose content is "(" is not
  // taken for a bracket. Texts must match whole: "<" does not match a "<=" token.
  bool is_punct(std::string_view p, std::size_t k = 0) const {
    const Token& t = ahead(k);
    return t.kind == TokenKind::Punct && t.text == p;
  }
  // Keywords match in any case. The one word whose case matters, the predicate "a", is compared by
  // its exact text where it is read.
  bool is_word(std::string_view w, std::size_t k = 0) const {
    const Token& t = ahead(k);
    return t.kind == TokenKind::Word && util::ascii_iequals(t.text, w);
  }
  bool accept_punct(std::string_view p) {
    if (!is_punct(p)) return false;
    next();
    return true;
  }
  bool accept_word(std::string_view w) {
    if (!is_word(w)) return false;
    next();
    return true;
  }

  // Only the first error is kept, and the result is false in every case so that callers can return
  // it directly. That lets a caller report a general "expected ..." after a helper failed: for an
  // undefined prefix in a FROM clause, parse_iri_term has already stored the precise message and
  // the later, vaguer one is dropped.
  bool fail_at(const util::Position& at, std::string message) {
    if (!stop_) {
      stop_ = Stop{util::make_error(util::ErrorCode::Syntax,
                              "line " + std::to_string(at.line) + ", column " +
                                  std::to_string(at.column) + ": " + std::move(message),
                              at)};
    }
    return false;
  }
  bool fail(std::string expected) {
    return fail_at(cur().where, "expected " + expected + ", found " + describe_token(cur()));
  }
  bool expect_punct(std::string_view p) {
    if (accept_punct(p)) return true;
    return fail("'" + std::string(p) + "'");
  }
  bool expect_word(std::string_view w) {
    if (accept_word(w)) return true;
    return fail("'" + std::string(w) + "'");
  }

  // Bounds the recursion of nested groups, expressions, paths and lists, so
  // hostile input meets an error instead of the end of the stack.
  static constexpr int max_nesting = 256;
  // Lives as a local in each method that can reach itself again. The depth goes up in the
  // constructor and down in the destructor, also when the limit was hit, so early returns keep the
  // count right. Callers must test ok before going on. The 256th level is accepted and the 257th
  // is an error.
  struct Nesting {
    explicit Nesting(Parser& p) : parser(p) {
      ok = ++parser.depth_ <= max_nesting ||
           parser.fail_at(parser.cur().where, "nesting deeper than " + std::to_string(max_nesting) + " levels");
    }
    ~Nesting() { --parser.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    Parser& parser;
    bool ok = false;
  };

  // Operators, group elements and union branches form chains that later
  // stages walk recursively; the budget bounds their total, and so the depth.
  static constexpr int max_operators = 10000;
  // One unit goes for each group element that is not triples, each UNION branch after the first,
  // and each binary logical or arithmetic operator: "?a || ?b || ?c" spends two. The 10000th unit
  // is granted and the next one fails.
  bool spend() {
    if (!alive()) return false;
    if (--operators_left_ >= 0) return true;
    return fail_at(cur().where, "query too complex: more than " + std::to_string(max_operators) +
                                    " operators and graph patterns");
  }

  // Triple patterns (collections and blank-node lists included) and path
  // steps have a budget of their own: a pattern's join order and a path's
  // walk cost grow faster than their length.
  static constexpr int max_triples = 10000;
  // A property list spends one unit per triple, a collection two per item, and a path one for each
  // '/' or '|'. The object list in "?s :p (1 2)" therefore costs five units: four for the two list
  // cells and one for the triple that points to the list.
  bool spend_triple() {
    if (--triple_budget_ >= 0) return true;
    return fail_at(cur().where, "query too large: more than " + std::to_string(max_triples) +
                                    " triple patterns and property path steps");
  }

  // ------------------------------------------------------------ prologue

  // A prefix declared again is bound to its last namespace. False past the
  // memory budget.
  bool bind_prefix(std::string prefix, std::string iri) {
    // A known prefix is overwritten where it stands. Its position does not change, so the index
    // needs no update, and names expanded earlier keep the namespace they were read with.
    if (std::pair<std::string, std::string>* known = declared(prefix)) {
      known->second = std::move(iri);
      return true;
    }
    if (!hold(prefix_bytes + prefix.size() + iri.size())) return false;
    declared_.emplace_back(std::move(prefix), std::move(iri));
    const auto last = static_cast<std::uint32_t>(declared_.size() - 1);
    // An empty index doubles as the sign that the list is still searched in turn. Once it has
    // entries, each new declaration must be added to it, or declared() would not find it.
    if (!declared_index_.empty()) {
      declared_index_.emplace(declared_.back().first, last);
    } else if (declared_.size() > few_prefixes) {
      // Reached once, when the ninth prefix is added: all nine get their entries together. From
      // then on declared() uses the index alone.
      for (std::uint32_t i = 0; i <= last; ++i) declared_index_.emplace(declared_[i].first, i);
    }
    return true;
  }

  // The query's own declarations are compared in turn while they are few
  // and found by hash once there are more: a prologue of many thousand is
  // read in steps of its length, and the usual handful costs no hashing.
  static constexpr std::size_t few_prefixes = 8;
  // The pointer goes into declared_ and holds only until the next declaration is added, which may
  // move the list. The index stores positions instead of pointers for the same reason.
  std::pair<std::string, std::string>* declared(const std::string& prefix) {
    if (declared_index_.empty()) {
      for (auto& d : declared_) {
        if (d.first == prefix) return &d;
      }
      return nullptr;
    }
    auto found = declared_index_.find(prefix);
    return found == declared_index_.end() ? nullptr : &declared_[found->second];
  }

  // The query's own binding first, then the caller's: a short list, searched
  // where it is (copying it into a table cost each parse more than the
  // searches save).
  const std::string* namespace_of(const std::string& prefix) {
    if (const std::pair<std::string, std::string>* d = declared(prefix)) return &d->second;
    for (const auto& [p, iri] : given_) {
      if (p == prefix) return &iri;
    }
    return nullptr;
  }

  // Resolves a relative IRI against the base; without a base it stays as
  // written. False (with the error set) for an IRI that cannot be resolved.
  bool resolve(const Token& t, std::string& out) {
    // The base in force when the IRI is read is the one that counts. A later BASE does not change
    // an IRI or a prefix's namespace that was resolved before it.
    if (base_.empty()) {
      out = t.text;
      return true;
    }
    util::Result<std::string> r = resolve_iri(base_, t.text);
    if (!r.ok()) return fail_at(t.where, "invalid IRI <" + t.text + ">: " + r.error().message);
    out = std::move(r).value();
    return true;
  }

  bool parse_prologue() {
    for (;;) {
      if (accept_word("BASE")) {
        if (cur().kind != TokenKind::IriRef) return fail("an IRI after BASE");
        std::string base;
        if (!resolve(cur(), base)) return false;
        // Without an earlier base the text comes through resolve() as written, so a relative one
        // has to be refused here. Otherwise it would become the base that later IRIs are resolved
        // against.
        if (!is_absolute_iri(base)) return fail_at(cur().where, "BASE <" + base + "> is not an absolute IRI");
        base_ = std::move(base);
        next();
      } else if (accept_word("PREFIX")) {
        if (cur().kind != TokenKind::PNameNs) return fail("a prefix name ending in ':'");
        std::string prefix = cur().text;
        next();
        if (cur().kind != TokenKind::IriRef) return fail("an IRI after the prefix name");
        std::string iri;
        // The namespace is resolved now, against the current base, and stored in that form. A name
        // such as "ex:a" is later only joined to it and not resolved again.
        if (!resolve(cur(), iri)) return false;
        if (!bind_prefix(std::move(prefix), std::move(iri))) return false;
        next();
      } else {
        return true;
      }
    }
  }

  // ------------------------------------------------------------ query forms

  bool parse_query(SyntaxQuery& q) {
    // The order is fixed: prologue, query form, dataset, pattern, solution modifiers, a closing
    // VALUES block, end of text. All four forms fill the same body, so the modifiers and VALUES
    // are read by common code below. What is left after them is an error, which also catches a
    // clause written twice or out of order.
    if (!parse_prologue()) return false;
    if (accept_word("SELECT")) {
      q.form = QueryForm::Select;
      if (!parse_select_clause(q.body)) return false;
      if (!parse_dataset(q)) return false;
      if (!parse_where(q.body, true)) return false;
    } else if (accept_word("CONSTRUCT")) {
      q.form = QueryForm::Construct;
      if (is_punct("{")) {
        if (!parse_construct_template(q.construct_template)) return false;
        if (!parse_dataset(q)) return false;
        if (!parse_where(q.body, true)) return false;
      } else {
        // CONSTRUCT WHERE { triples }: the template is the pattern.
        if (!parse_dataset(q)) return false;
        if (!expect_word("WHERE")) return false;
        q.body.where_pos = cur().where;
        if (!expect_punct("{")) return false;
        std::vector<PathTriple> triples;
        // Triples are read without paths here, so each predicate is a plain node and the same
        // triple can serve as template and as pattern.
        if (!parse_triples_template(triples, "}")) return false;
        if (!expect_punct("}")) return false;
        Element e;
        e.kind = ElementKind::Triples;
        // The copies for the template must be made before the list is moved into the pattern
        // element on the next step.
        for (const PathTriple& t : triples)
          q.construct_template.push_back({t.subject, t.predicate, t.object});
        e.triples = std::move(triples);
        // An empty pattern adds no element, so "CONSTRUCT WHERE {}" leaves both the template and
        // the group empty.
        if (!e.triples.empty()) q.body.where.elements.push_back(std::move(e));
      }
      // This form has no list of selected variables, so the body is marked as SELECT * would mark
      // it. DESCRIBE and ASK do the same.
      q.body.star = true;
    } else if (accept_word("DESCRIBE")) {
      q.form = QueryForm::Describe;
      if (accept_punct("*")) {
        q.describe_star = true;
      } else {
        // At least one term is required after DESCRIBE unless '*' was given. The list has no
        // separator, so it goes on as long as the next token is a variable or can start an IRI.
        do {
          Node term;
          if (cur().kind == TokenKind::Var) {
            term = make_variable(cur().text);
            next();
          } else if (!parse_iri_term(term)) {
            return fail("a variable or IRI to describe");
          }
          q.describe.push_back(std::move(term));
        } while (cur().kind == TokenKind::Var || starts_iri());
      }
      if (!parse_dataset(q)) return false;
      if (is_word("WHERE") || is_punct("{")) {
        if (!parse_where(q.body, true)) return false;
      }
      q.body.star = true;
    } else if (accept_word("ASK")) {
      q.form = QueryForm::Ask;
      if (!parse_dataset(q)) return false;
      if (!parse_where(q.body, true)) return false;
      q.body.star = true;
    } else {
      for (std::string_view w : update_words) {
        if (is_word(w)) {
          return fail_at(cur().where, "update requests are not accepted, only queries (found '" +
                                          cur().text + "')");
        }
      }
      return fail("SELECT, CONSTRUCT, DESCRIBE or ASK");
    }
    if (!parse_solution_modifiers(q.body)) return false;
    if (is_word("VALUES")) {
      next();
      InlineValues v;
      if (!parse_data_block(v)) return false;
      q.body.values = std::move(v);
    }
    // Checked last because each part above stops quietly at the first token it has no use for. For
    // "LIMIT 5 LIMIT 6" the second LIMIT is left over and reported here.
    if (cur().kind != TokenKind::End) return fail("end of query");
    q.base = base_;
    return true;
  }

  // Any number of FROM and FROM NAMED clauses may follow each other in any mix. They are sorted
  // into two lists, each in the order written, and a repeated IRI is kept.
  bool parse_dataset(SyntaxQuery& q) {
    while (accept_word("FROM")) {
      bool named = accept_word("NAMED");
      Node iri;
      if (!parse_iri_term(iri)) return fail("an IRI after FROM");
      (named ? q.from_named : q.from).push_back(iri.value);
    }
    return true;
  }

  // An item without an expression is a plain variable; one with an expression is "(expr AS ?v)",
  // whose stored position is its opening bracket. The list ends at the first token that starts
  // neither, and at least one item is needed when there is no '*'.
  bool parse_select_clause(SelectQuery& s) {
    if (accept_word("DISTINCT")) {
      s.distinct = true;
    } else if (accept_word("REDUCED")) {
      s.reduced = true;
    }
    if (accept_punct("*")) {
      s.star = true;
      return true;
    }
    for (;;) {
      if (cur().kind == TokenKind::Var) {
        s.items.push_back({cur().text, std::nullopt, cur().where});
        next();
      } else if (is_punct("(")) {
        util::Position at = cur().where;
        next();
        Expr e;
        // Aggregates are accepted only while this counter is above zero. It is raised around the
        // expression alone, so the pattern that follows is read without permission for them.
        ++aggregate_ok_;
        bool good = parse_expression(e);
        --aggregate_ok_;
        if (!good) return false;
        if (!expect_word("AS")) return false;
        if (cur().kind != TokenKind::Var) return fail("a variable after AS");
        s.items.push_back({cur().text, std::move(e), at});
        next();
        if (!expect_punct(")")) return false;
      } else {
        break;
      }
    }
    if (s.items.empty()) return fail("'*', a variable or '(expression AS ?var)' after SELECT");
    return true;
  }

  bool parse_where(SelectQuery& s, bool where_optional) {
    if (!accept_word("WHERE") && !where_optional) return fail("'WHERE'");
    // Taken after the optional keyword, so the position is that of the opening brace whether or
    // not WHERE was written.
    s.where_pos = cur().where;
    return parse_group(s.where);
  }

  // Shared by the outer query and by sub-selects. The clauses are tried in their fixed order and
  // each may be absent. A clause in the wrong place is not consumed here and becomes an error in
  // the caller, which expects the end of the query or a closing brace.
  bool parse_solution_modifiers(SelectQuery& s) {
    if (accept_word("GROUP")) {
      if (!expect_word("BY")) return false;
      s.has_group_by = true;
      do {
        GroupKey key;
        if (cur().kind == TokenKind::Var) {
          key.var = cur().text;
          key.expr.kind = ExprKind::Variable;
          key.expr.term = make_variable(cur().text);
          next();
        } else if (accept_punct("(")) {
          if (!parse_expression(key.expr)) return false;
          if (accept_word("AS")) {
            if (cur().kind != TokenKind::Var) return fail("a variable after AS");
            key.var = cur().text;
            next();
          } else if (key.expr.kind == ExprKind::Variable) {
            // "GROUP BY (?x)" names its key like "GROUP BY ?x" does. A key that is another
            // expression without AS gets no name. Aggregates are refused in keys because the
            // counter is not raised in this clause.
            key.var = key.expr.term.value;
          }
          if (!expect_punct(")")) return false;
        } else if (starts_builtin() || starts_iri()) {
          if (!parse_primary(key.expr)) return false;
        } else {
          if (s.group_by.empty()) return fail("a grouping condition after GROUP BY");
          break;
        }
        s.group_by.push_back(std::move(key));
      } while (cur().kind == TokenKind::Var || is_punct("(") || starts_builtin() ||
               starts_iri());
    }
    if (accept_word("HAVING")) {
      // HAVING may hold several conditions in a row, each a bracketed expression or a call. The
      // counter is lowered on the failing path too, so raises and lowers stay paired.
      ++aggregate_ok_;
      do {
        Expr e;
        if (!parse_constraint(e)) {
          --aggregate_ok_;
          return false;
        }
        s.having.push_back(std::move(e));
      } while (is_punct("(") || starts_builtin() || starts_iri());
      --aggregate_ok_;
    }
    if (accept_word("ORDER")) {
      if (!expect_word("BY")) return false;
      // Errors inside the loop leave by break with good set to false instead of returning, so that
      // the single decrement after the loop matches this increment on every path.
      ++aggregate_ok_;
      bool good = true;
      do {
        OrderCondition c;
        if (is_word("ASC") || is_word("DESC")) {
          // The direction has to be read before next() moves past the keyword. Without ASC or DESC
          // the condition keeps its default direction.
          c.descending = is_word("DESC");
          next();
          if (!is_punct("(")) {
            good = fail("'(' after ASC or DESC");
            break;
          }
          if (!(good = parse_bracketted(c.expr))) break;
        } else if (cur().kind == TokenKind::Var) {
          c.expr.kind = ExprKind::Variable;
          c.expr.term = make_variable(cur().text);
          next();
        } else if (!(good = parse_constraint(c.expr))) {
          break;
        }
        s.order_by.push_back(std::move(c));
      } while (is_word("ASC") || is_word("DESC") || cur().kind == TokenKind::Var ||
               is_punct("(") || starts_builtin() || starts_iri());
      --aggregate_ok_;
      if (!good) return false;
    }
    // LIMIT and OFFSET are accepted in either order, each at most once. "OFFSET 10 LIMIT 5" takes
    // the second branch and fills the same two fields.
    if (accept_word("LIMIT")) {
      if (!parse_count(s.limit)) return false;
      if (accept_word("OFFSET") && !parse_count(s.offset)) return false;
    } else if (accept_word("OFFSET")) {
      if (!parse_count(s.offset)) return false;
      if (accept_word("LIMIT") && !parse_count(s.limit)) return false;
    }
    return true;
  }

  // A number too large for 64 bits is not an error: it becomes one less than no_limit, so that it
  // stays distinct from the value that means no limit was given.
  bool parse_count(std::uint64_t& out) {
    if (cur().kind != TokenKind::Integer) return fail("an integer");
    const std::string& s = cur().text;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || p != s.data() + s.size()) out = no_limit - 1;  // beyond any result
    next();
    return true;
  }

  // ------------------------------------------------------------ patterns

  bool parse_group(GroupPattern& g) {
    Nesting n(*this);
    if (!n.ok) return false;
    if (!expect_punct("{")) return false;
    // A group that starts with SELECT holds one sub-select and nothing else: after its modifiers
    // and an optional VALUES block the closing brace must come. The sub-select is read by the same
    // methods as the outer query and goes through this method again for its own pattern.
    if (is_word("SELECT")) {
      Element e;
      e.kind = ElementKind::SubSelect;
      e.where = cur().where;
      next();
      auto sub = std::make_shared<SelectQuery>();
      if (!parse_select_clause(*sub)) return false;
      if (!parse_where(*sub, true)) return false;
      if (!parse_solution_modifiers(*sub)) return false;
      if (accept_word("VALUES")) {
        InlineValues v;
        if (!parse_data_block(v)) return false;
        sub->values = std::move(v);
      }
      e.select = std::move(sub);
      g.elements.push_back(std::move(e));
      return expect_punct("}");
    }
    int bgp = -1;             // blank node scope of the current basic graph pattern
    bool need_dot = false;    // a triple was read without a following '.'
    for (;;) {
      // Leaves early once the budget has ended. The cursor then stands on the End token, which
      // starts neither a triple nor a graph pattern.
      if (!alive()) return false;
      if (accept_punct("}")) return true;
      const Token& t = cur();
      bool not_triples = is_punct("{") || is_word("OPTIONAL") || is_word("MINUS") ||
                         is_word("GRAPH") || is_word("SERVICE") || is_word("FILTER") ||
                         is_word("BIND") || is_word("VALUES");
      if (!not_triples) {
        // Two triple blocks need a '.' between them: in "?a :p ?b ?c :q ?d" the token ?c arrives
        // with the flag still set and is refused. A FILTER or a graph pattern in between clears
        // the flag, since no '.' is needed there.
        if (need_dot) return fail("'.' or '}'");
        if (!starts_triple()) return fail("a triple pattern, a graph pattern or '}'");
        // The scope number is taken at the first triple after a break and kept until the next one.
        // It is copied to the shared bgp_ before each block, because a FILTER with an EXISTS in
        // between parses another group, which may leave its own number there.
        if (bgp < 0) bgp = ++bgp_counter_;
        bgp_ = bgp;
        // Blocks that follow each other directly go into one element. After a FILTER a new element
        // starts although the blank node scope goes on, so elements and scopes do not match one to
        // one.
        if (g.elements.empty() || g.elements.back().kind != ElementKind::Triples) {
          Element e;
          e.kind = ElementKind::Triples;
          e.where = t.where;
          g.elements.push_back(std::move(e));
        }
        // Refers into the last element of the group. Reading triples adds nothing to this group's
        // elements, so the reference holds through the call.
        std::vector<PathTriple>& out = g.elements.back().triples;
        if (!parse_triples_same_subject(out, true)) return false;
        need_dot = !accept_punct(".");
        continue;
      }
      need_dot = false;
      if (!spend() || !hold(element_bytes)) return false;
      Element e;
      e.where = t.where;
      if (is_word("FILTER")) {
        next();
        e.kind = ElementKind::Filter;
        if (!parse_constraint(e.expr)) return false;
      } else {
        // Everything except a FILTER ends the basic graph pattern. "_:a :p ?x FILTER(?x > 1) _:a
        // :q ?y" is accepted, as both uses share a scope. With an OPTIONAL in place of the FILTER
        // the second _:a falls into a new scope and check_blank_scope refuses it.
        bgp = -1;
        if (is_punct("{")) {
          // A nested group without any UNION takes this way too and becomes a union of one branch.
          // Whoever reads the tree has to expect a single group here.
          e.kind = ElementKind::Union;
          e.groups.emplace_back();
          if (!parse_group(e.groups.back())) return false;
          while (accept_word("UNION")) {
            // The element itself was paid for above, so only the branches after the first are
            // counted.
            if (!spend()) return false;
            e.groups.emplace_back();
            if (!parse_group(e.groups.back())) return false;
          }
        } else if (accept_word("OPTIONAL") || accept_word("MINUS")) {
          // The keyword is already consumed, so the token behind the cursor tells which of the two
          // it was.
          e.kind = util::ascii_iequals(t_[i_ - 1].text, "OPTIONAL") ? ElementKind::Optional
                                                        : ElementKind::Minus;
          e.groups.emplace_back();
          if (!parse_group(e.groups.back())) return false;
        } else if (accept_word("GRAPH")) {
          e.kind = ElementKind::Graph;
          if (!parse_var_or_iri(e.name)) return false;
          e.groups.emplace_back();
          if (!parse_group(e.groups.back())) return false;
        } else if (accept_word("SERVICE")) {
          e.kind = ElementKind::Service;
          e.silent = accept_word("SILENT");
          if (!parse_var_or_iri(e.name)) return false;
          e.groups.emplace_back();
          if (!parse_group(e.groups.back())) return false;
        } else if (accept_word("BIND")) {
          e.kind = ElementKind::Bind;
          if (!expect_punct("(")) return false;
          if (!parse_expression(e.expr)) return false;
          if (!expect_word("AS")) return false;
          if (cur().kind != TokenKind::Var) return fail("a variable after AS");
          e.var = cur().text;
          next();
          if (!expect_punct(")")) return false;
        } else if (accept_word("VALUES")) {
          e.kind = ElementKind::Values;
          InlineValues v;
          if (!parse_data_block(v)) return false;
          // Only the variables and rows are moved into the element. The blocks after a sub-select
          // or the whole query keep the complete structure in their body instead.
          e.vars = std::move(v.vars);
          e.rows = std::move(v.rows);
        }
      }
      g.elements.push_back(std::move(e));
      // One '.' after a filter or graph pattern is allowed and has no meaning. A second one is
      // refused at the top of the loop, as it starts neither a triple nor a pattern.
      accept_punct(".");
    }
  }

  bool parse_var_or_iri(Node& out) {
    if (cur().kind == TokenKind::Var) {
      out = make_variable(cur().text);
      next();
      return true;
    }
    if (parse_iri_term(out)) return true;
    return fail("a variable or IRI");
  }

  // The header decides the form of the rows. After a single bare variable each value is a row, so
  // "VALUES ?x { 1 2 }" has two rows of one cell. After a bracketed list, even of one variable,
  // each row needs its own brackets. An empty header "()" takes rows that are "()" as well.
  bool parse_data_block(InlineValues& v) {
    bool one_var = false;
    if (cur().kind == TokenKind::Var) {
      v.vars.push_back(cur().text);
      next();
      one_var = true;
    } else if (cur().kind == TokenKind::Nil) {
      next();
    } else if (accept_punct("(")) {
      while (cur().kind == TokenKind::Var) {
        if (!alive()) return false;
        v.vars.push_back(cur().text);
        next();
      }
      if (!expect_punct(")")) return false;
    } else {
      return fail("a variable or a variable list after VALUES");
    }
    // By hash, not pair by pair: a header of many thousand variables is
    // read in steps of its length.
    util::TextSet seen;
    seen.reserve(v.vars.size());
    for (const std::string& name : v.vars) {
      if (!step()) return false;
      if (!seen.insert(name).second) return fail_at(cur().where, "variable ?" + name + " listed twice in VALUES");
    }
    // The set has done its work once the header is checked. It is emptied in counted runs so that
    // freeing a very long header also uses up steps.
    util::clear_in_runs(seen, [&] { budget_.step(util::clear_run); });
    if (!expect_punct("{")) return false;
    for (;;) {
      if (accept_punct("}")) return true;
      std::vector<std::optional<Node>> row;
      if (one_var) {
        std::optional<Node> cell;
        if (!parse_data_value(cell)) return false;
        row.push_back(std::move(cell));
      } else {
        util::Position at = cur().where;
        if (cur().kind == TokenKind::Nil) {
          next();
        } else {
          if (!expect_punct("(")) return false;
          while (!is_punct(")")) {
            if (!alive()) return false;
            std::optional<Node> cell;
            if (!parse_data_value(cell)) return false;
            row.push_back(std::move(cell));
          }
          next();
        }
        // Each row must have exactly one cell per variable, so later stages can pair cells and
        // variables by position. For two variables the row "(1)" fails, and the error points to
        // the start of that row.
        if (row.size() != v.vars.size()) {
          return fail_at(at, "VALUES row has " + std::to_string(row.size()) +
                                 " values for " + std::to_string(v.vars.size()) + " variables");
        }
      }
      // A VALUES table is the one part of a query that grows without
      // operators: its cells count against the parse's memory.
      std::uint64_t row_bytes = sizeof(row) + 16 + row.size() * sizeof(std::optional<Node>);
      for (const auto& cell : row) {
        if (cell) row_bytes += cell->value.size() + cell->datatype.size() + cell->language.size();
      }
      // Unlike hold(), this gives a memory error the place in the text where the table became too
      // large. An error of another kind, such as a stopped preparation, gets no position, since
      // the text did not cause it.
      if (!budget_.charge(row_bytes)) {
        if (!stop_) {
          util::Error e = budget_.error();
          if (e.code == util::ErrorCode::Limit) e.where = cur().where;
          stop_ = Stop{std::move(e)};
        }
        return false;
      }
      if (!alive()) return false;
      v.rows.push_back(std::move(row));
    }
  }

  // UNDEF is kept as an empty cell, which is different from any term. Variables and blank nodes
  // are refused, because neither of the two term readers takes them.
  bool parse_data_value(std::optional<Node>& cell) {
    if (accept_word("UNDEF")) {
      cell.reset();
      return true;
    }
    Node term;
    if (parse_iri_term(term) || parse_literal(term)) {
      cell = std::move(term);
      return true;
    }
    // If stop_ is set, one of the readers did recognise the token and failed on it, for example on
    // an undefined prefix, and its error stands.
    if (stop_) return false;
    return fail("an IRI, a literal or UNDEF");
  }

  // ------------------------------------------------------------ triples

  bool starts_iri() const {
    TokenKind k = cur().kind;
    return k == TokenKind::IriRef || k == TokenKind::PNameLn || k == TokenKind::PNameNs;
  }

  // Looks at the current token alone. A sign is let through here without checking that digits
  // touch it; parse_var_or_term makes that check and reports a lone sign.
  bool starts_triple() const {
    switch (cur().kind) {
      case TokenKind::Var: case TokenKind::IriRef: case TokenKind::PNameLn:
      case TokenKind::PNameNs: case TokenKind::BlankLabel: case TokenKind::Integer:
      case TokenKind::Decimal: case TokenKind::Double: case TokenKind::String:
      case TokenKind::Nil: case TokenKind::Anon:
        return true;
      case TokenKind::Word:
        return is_word("true") || is_word("false");
      case TokenKind::Punct:
        return is_punct("(") || is_punct("[") || is_punct("+") || is_punct("-");
      default:
        return false;
    }
  }

  bool parse_construct_template(std::vector<PatternTriple>& out) {
    if (!expect_punct("{")) return false;
    std::vector<PathTriple> triples;
    bgp_ = -1;
    if (!parse_triples_template(triples, "}")) return false;
    for (PathTriple& t : triples) out.push_back({t.subject, t.predicate, t.object});
    return expect_punct("}");
  }

  // ConstructTriples / TriplesTemplate: triples without paths, '.'-separated.
  bool parse_triples_template(std::vector<PathTriple>& out, std::string_view close) {
    // A negative scope switches the label check off, so a label may occur in the template and
    // again in the pattern. The old scope is put back on success; after an error the parse is over
    // and its value no longer matters.
    int saved = bgp_;
    bgp_ = -1;  // template blank nodes are not bound by the pattern scope rule
    while (!is_punct(close)) {
      if (!starts_triple()) return fail("a triple or '" + std::string(close) + "'");
      if (!parse_triples_same_subject(out, false)) return false;
      // The '.' separates triples and may also follow the last one. Without it the loop ends, and
      // the caller reports whatever stands there instead of the closing brace.
      if (!accept_punct(".")) break;
    }
    bgp_ = saved;
    return true;
  }

  // The leading dot cannot begin a blank node label in SPARQL, so these names never meet one the
  // query wrote. The counter runs through the whole parse, so two anonymous nodes never share a
  // name.
  Node fresh_blank() { return make_blank("." + std::to_string(anon_counter_++)); }

  bool parse_triples_same_subject(std::vector<PathTriple>& out, bool paths) {
    Node subject;
    if ((is_punct("[") || is_punct("(")) && cur().kind == TokenKind::Punct) {
      if (!parse_triples_node(subject, out, paths)) return false;
      // A bracketed subject has already produced triples of its own, so "[ :p ?o ] ." is complete
      // without a predicate after it. A simple subject has produced nothing and must have one.
      if (starts_verb(paths)) return parse_property_list(subject, out, paths);
      return true;
    }
    if (!parse_var_or_term(subject)) return false;
    if (!starts_verb(paths)) return fail("a predicate");
    return parse_property_list(subject, out, paths);
  }

  // The word test ignores case, so "A" passes it and is turned down by the exact comparison below.
  // Variables and IRIs are not Word tokens and pass both. The path openers '^', '!' and '(' count
  // only where paths are allowed.
  bool starts_verb(bool paths) const {
    if (cur().kind == TokenKind::Var || starts_iri() || is_word("a") ) {
      return cur().kind != TokenKind::Word || cur().text == "a";
    }
    return paths && (is_punct("^") || is_punct("!") || is_punct("("));
  }

  // ';' starts a new predicate for the same subject, and ',' a new object for the same predicate.
  // "?s :p 1, 2 ; :q 3" gives three triples, all with subject ?s. Each round of the outer loop
  // starts from a fresh triple, so no path is carried over from one predicate to the next.
  bool parse_property_list(const Node& subject, std::vector<PathTriple>& out, bool paths) {
    for (;;) {
      PathTriple proto;
      proto.subject = subject;
      if (!parse_verb(proto, paths)) return false;
      do {
        // Only the object is replaced for each ',', while subject and predicate or path stay as
        // read. A bracketed object adds its own triples to the list first, so they come before the
        // triple that refers to them.
        if (!parse_graph_node(proto.object, out, paths)) return false;
        if (!spend_triple() || !hold(triple_bytes)) return false;
        out.push_back(proto);
      } while (accept_punct(","));
      bool more = false;
      while (accept_punct(";")) more = true;
      // Several ';' in a row count as one, and a trailing one is allowed: in "?s :p ?o ; ." no
      // predicate follows, so the list simply ends.
      if (!more || !starts_verb(paths)) return true;
    }
  }

  // Fills either the predicate or the path of the triple. A variable is handled before any path is
  // tried, which means it can stand only as a whole predicate and not as a step within a path.
  bool parse_verb(PathTriple& t, bool paths) {
    if (cur().kind == TokenKind::Var) {
      t.predicate = make_variable(cur().text);
      t.path.reset();
      next();
      return true;
    }
    if (!paths) {
      if (cur().kind == TokenKind::Word && cur().text == "a") {
        next();
        t.predicate = make_iri(std::string(rdf_type));
        return true;
      }
      if (parse_iri_term(t.predicate)) return true;
      return fail("a predicate");
    }
    Path p;
    if (!parse_path(p)) return false;
    // A path of one plain IRI is stored as an ordinary predicate, so ":p" and "(:p)" both give a
    // plain triple. Stages that handle paths see only those with a real operator.
    if (p.kind == PathKind::Link) {
      t.predicate = make_iri(p.iri);
      t.path.reset();
    } else {
      t.path = std::move(p);
    }
    return true;
  }

  // Alternatives bind weakest, then sequences, then '^', then the suffixes. ":a/:b|:c" becomes an
  // alternative whose children are the sequence of :a and :b, and :c. A path without '|' is passed
  // up unwrapped, so no node has a single alternative.
  bool parse_path(Path& out) {
    Path first;
    if (!parse_path_sequence(first)) return false;
    if (!is_punct("|")) {
      out = std::move(first);
      return true;
    }
    out = Path{};
    out.kind = PathKind::Alternative;
    out.children.push_back(std::move(first));
    while (accept_punct("|")) {
      if (!alive() || !spend_triple()) return false;
      Path p;
      if (!parse_path_sequence(p)) return false;
      out.children.push_back(std::move(p));
    }
    return true;
  }

  bool parse_path_sequence(Path& out) {
    Path first;
    if (!parse_path_elt_or_inverse(first)) return false;
    if (!is_punct("/")) {
      out = std::move(first);
      return true;
    }
    // All steps of a sequence are children of one node, so a long sequence makes the tree wider
    // and not deeper. The first step is paid for with the triple, and each further one spends a
    // unit.
    out = Path{};
    out.kind = PathKind::Sequence;
    out.children.push_back(std::move(first));
    while (accept_punct("/")) {
      if (!alive() || !spend_triple()) return false;
      Path p;
      if (!parse_path_elt_or_inverse(p)) return false;
      out.children.push_back(std::move(p));
    }
    return true;
  }

  // '^' applies to the element together with its suffix: "^:p*" is the inverse of ":p*", not the
  // repetition of "^:p". The latter has to be written "(^:p)*".
  bool parse_path_elt_or_inverse(Path& out) {
    if (accept_punct("^")) {
      Path inner;
      if (!parse_path_elt(inner)) return false;
      out = Path{};
      out.kind = PathKind::Inverse;
      out.children.push_back(std::move(inner));
      return true;
    }
    return parse_path_elt(out);
  }

  // At most one suffix is taken, so ":p*+" leaves the '+' to the caller. Brackets allow more:
  // "(:p*)+" comes back here through parse_path_primary.
  bool parse_path_elt(Path& out) {
    if (!parse_path_primary(out)) return false;
    PathKind mod;
    if (is_punct("*")) {
      mod = PathKind::ZeroOrMore;
    } else if (is_punct("+") && !at_signed_number()) {
      // "+5" touching its digits is the object: ":p +5" and ":p+5" are not
      // the path ":p+".
      mod = PathKind::OneOrMore;
    } else if (is_punct("?")) {
      mod = PathKind::ZeroOrOne;
    } else {
      return true;
    }
    next();
    Path wrapped;
    wrapped.kind = mod;
    // The element is moved into the wrapper before out is overwritten with the wrapper; the other
    // order would lose it.
    wrapped.children.push_back(std::move(out));
    out = std::move(wrapped);
    return true;
  }

  bool parse_path_iri(std::string& iri) {
    if (cur().kind == TokenKind::Word && cur().text == "a") {
      next();
      iri = std::string(rdf_type);
      return true;
    }
    Node t;
    if (!parse_iri_term(t)) return fail("an IRI or 'a' in a property path");
    iri = std::move(t.value);
    return true;
  }

  bool parse_path_primary(Path& out) {
    Nesting n(*this);
    if (!n.ok) return false;
    out = Path{};
    if (accept_punct("(")) {
      if (!parse_path(out)) return false;
      return expect_punct(")");
    }
    if (accept_punct("!")) {
      out.kind = PathKind::Negated;
      // Reads one member of a negated set and sorts it by direction: "!(:a|^:b)" puts :a among the
      // forward IRIs and :b among the inverse ones. Members are plain IRIs or 'a', so nothing
      // nests in a set.
      auto one = [&]() {
        bool inverse = accept_punct("^");
        std::string iri;
        if (!parse_path_iri(iri)) return false;
        (inverse ? out.negated_inverse : out.negated).push_back(std::move(iri));
        return true;
      };
      // "!()" is accepted and leaves both lists empty.
      if (cur().kind == TokenKind::Nil) {
        next();
        return true;
      }
      if (accept_punct("(")) {
        do {
          if (!one()) return false;
        } while (accept_punct("|"));
        return expect_punct(")");
      }
      return one();
    }
    out.kind = PathKind::Link;
    return parse_path_iri(out.iri);
  }

  bool parse_graph_node(Node& out, std::vector<PathTriple>& triples, bool paths) {
    if ((is_punct("[") || is_punct("(")) && cur().kind == TokenKind::Punct)
      return parse_triples_node(out, triples, paths);
    return parse_var_or_term(out);
  }

  // '[' property list ']' or '(' collection ')'.
  bool parse_triples_node(Node& out, std::vector<PathTriple>& triples, bool paths) {
    Nesting n(*this);
    if (!n.ok) return false;
    // The node is named before its contents are read, since the property list needs it as its
    // subject. An empty "[]" is normally a token of its own, handled in parse_var_or_term, so a
    // predicate is required here.
    if (accept_punct("[")) {
      out = fresh_blank();
      if (!starts_verb(paths)) return fail("a predicate inside '[ ]'");
      if (!parse_property_list(out, triples, paths)) return false;
      return expect_punct("]");
    }
    if (!expect_punct("(")) return false;
    std::vector<Node> items;
    while (!is_punct(")")) {
      // Also ends the loop after the budget has moved the cursor to the end of the text. The
      // budget's error, stored earlier, is the one reported.
      if (cur().kind == TokenKind::End) return fail("')'");
      if (!spend_triple() || !spend_triple()) return false;  // rdf:first and rdf:rest
      Node item;
      if (!parse_graph_node(item, triples, paths)) return false;
      items.push_back(std::move(item));
    }
    next();
    if (items.empty()) return fail_at(cur().where, "empty collection");
    out = fresh_blank();
    Node node = out;
    // Builds the linked list of RDF collections from items read beforehand. For "(1 2)" with cells
    // c0 and c1 this gives: c0 first 1, c0 rest c1, c1 first 2, c1 rest nil. The node returned to
    // the caller is the first cell. Triples of nested items were added while the items were read,
    // so they come before these.
    for (std::size_t k = 0; k < items.size(); ++k) {
      PathTriple first;
      first.subject = node;
      first.predicate = make_iri(std::string(rdf_first));
      first.object = items[k];
      triples.push_back(std::move(first));
      PathTriple rest;
      rest.subject = node;
      rest.predicate = make_iri(std::string(rdf_rest));
      if (k + 1 < items.size()) {
        node = fresh_blank();
        rest.object = node;
      } else {
        rest.object = make_iri(std::string(rdf_nil));
      }
      triples.push_back(std::move(rest));
    }
    return true;
  }

  bool check_blank_scope(const Token& t) {
    if (bgp_ < 0) return true;
    // The first use of a label fixes its scope for the rest of the query, since emplace leaves an
    // existing entry alone. Later uses must come from the same scope.
    auto [it, inserted] = blank_scope_.emplace(t.text, bgp_);
    if (!inserted && it->second != bgp_) {
      return fail_at(t.where, "blank node label _:" + t.text +
                                  " is used in more than one basic graph pattern");
    }
    return true;
  }

  bool parse_var_or_term(Node& out) {
    // This reference stays valid after next(), because only the cursor moves and the token list is
    // not changed during a parse.
    const Token& t = cur();
    switch (t.kind) {
      case TokenKind::Var:
        out = make_variable(t.text);
        next();
        return true;
      case TokenKind::BlankLabel:
        if (!check_blank_scope(t)) return false;
        out = make_blank(t.text);
        next();
        return true;
      case TokenKind::Anon:
        out = fresh_blank();
        next();
        return true;
      case TokenKind::Nil:
        out = make_iri(std::string(rdf_nil));
        next();
        return true;
      default:
        break;
    }
    if (parse_iri_term(out) || parse_literal(out)) return true;
    if (stop_) return false;
    return fail("a variable or an RDF term");
  }

  // Returns false without an error when the token is not an IRI.
  bool parse_iri_term(Node& out) {
    // Three outcomes: true with the token read; false with stop_ set when it is an IRI that cannot
    // be used; false with nothing read or recorded when it is something else. Callers with an
    // alternative to try must tell the last two apart by stop_ or rely on the first error being
    // kept.
    const Token& t = cur();
    if (t.kind == TokenKind::IriRef) {
      std::string iri;
      if (!resolve(t, iri)) return false;
      out = make_iri(std::move(iri));
      next();
      return true;
    }
    if (t.kind == TokenKind::PNameLn || t.kind == TokenKind::PNameNs) {
      const std::string* ns = namespace_of(t.text);
      if (ns == nullptr) return fail_at(t.where, "undefined prefix '" + t.text + ":'");
      // The namespace is written once and copied at each use: the copies,
      // not the text, are what a long one costs. One no longer than a token
      // costs less than the token that names it, which is counted already.
      if (ns->size() > sizeof(Token) && !hold(ns->size())) return false;
      out = make_iri(*ns + t.local);
      next();
      return true;
    }
    return false;
  }

  // Returns false without an error when the token is not a literal.
  bool parse_literal(Node& out) {
    const Token& t = cur();
    switch (t.kind) {
      case TokenKind::String: {
        std::string value = t.text;
        next();
        // A language tag and a datatype exclude each other. A tagged string gets the language
        // string datatype, and one with neither leaves the datatype to make_literal.
        if (cur().kind == TokenKind::LangTag) {
          out = make_literal(std::move(value), std::string(rdf_lang_string), cur().text);
          next();
        } else if (accept_punct("^^")) {
          Node dt;
          if (!parse_iri_term(dt)) return stop_ ? false : fail("a datatype IRI after '^^'");
          out = make_literal(std::move(value), std::move(dt.value));
        } else {
          out = make_literal(std::move(value));
        }
        return true;
      }
      case TokenKind::Integer:
      case TokenKind::Decimal:
      case TokenKind::Double:
        out = number_literal(t, "");
        next();
        return true;
      case TokenKind::Word:
        if (is_word("true") || is_word("false")) {
          // The word is matched in any case but stored in lower case, so TRUE and true give the
          // same literal.
          out = make_literal(is_word("true") ? "true" : "false", std::string(xsd::boolean));
          next();
          return true;
        }
        return false;
      case TokenKind::Punct:
        if (at_signed_number()) {
          out = number_literal(ahead(1), t.text);
          next();
          next();
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  // Whether a sign that touches the digits after it starts here: the two
  // tokens are one signed number, kept as written ("-1.50", "+007"). A sign
  // apart from the digits is an operator.
  bool at_signed_number() const {
    const Token& sign = cur();
    const Token& digits = ahead(1);
    return (is_punct("+") || is_punct("-")) && sign.end == digits.where.offset &&
           (digits.kind == TokenKind::Integer || digits.kind == TokenKind::Decimal ||
            digits.kind == TokenKind::Double);
  }

  static Node number_literal(const Token& t, const std::string& sign) {
    std::string_view dt = t.kind == TokenKind::Integer   ? xsd::integer
                          : t.kind == TokenKind::Decimal ? xsd::decimal
                                                         : xsd::double_;
    return make_literal(sign + t.text, std::string(dt));
  }

  // ------------------------------------------------------------ expressions

  bool parse_constraint(Expr& e) {
    // A bare variable or constant is not a constraint: "FILTER ?x" is refused, while "FILTER(?x)"
    // is accepted. With an IRI a call must follow, which the flag passed on demands.
    if (is_punct("(")) return parse_bracketted(e);
    if (starts_builtin()) return parse_builtin(e);
    if (starts_iri()) return parse_iri_or_function(e, true);
    return fail("'(', a built-in call or a function call");
  }

  bool parse_bracketted(Expr& e) {
    if (!expect_punct("(")) return false;
    if (!parse_expression(e)) return false;
    return expect_punct(")");
  }

  bool parse_expression(Expr& e) {
    // Brackets, arguments and list members come back through this method, so this one guard bounds
    // the nesting of expressions. Long chains of operators add no level.
    Nesting n(*this);
    if (!n.ok) return false;
    return parse_or(e);
  }

  static Expr binary(ExprKind k, Expr a, Expr b) {
    Expr e;
    e.kind = k;
    e.args.push_back(std::move(a));
    e.args.push_back(std::move(b));
    return e;
  }

  // || and && are associative (also with errors), so a long chain becomes
  // a balanced tree: generated filters with thousands of alternatives stay
  // shallow for everything that walks them recursively.
  static Expr balanced(ExprKind k, std::vector<Expr>& items, std::size_t from, std::size_t to) {
    if (to - from == 1) return std::move(items[from]);
    // Halving keeps the depth near the logarithm of the length, so a thousand operands are ten
    // levels deep. Five operands are split at index 2 into (0, 1) and (2, (3, 4)), which keeps
    // their written order. The two calls move items out of separate ranges, so it does not matter
    // which runs first.
    std::size_t mid = from + (to - from) / 2;
    return binary(k, balanced(k, items, from, mid), balanced(k, items, mid, to));
  }

  bool parse_or(Expr& e) {
    if (!parse_and(e)) return false;
    if (!is_punct("||")) return true;  // the usual case: no list to build
    std::vector<Expr> items;
    items.push_back(std::move(e));
    while (accept_punct("||")) {
      if (!spend()) return false;
      items.emplace_back();
      if (!parse_and(items.back())) return false;
    }
    e = balanced(ExprKind::Or, items, 0, items.size());
    return true;
  }

  bool parse_and(Expr& e) {
    if (!parse_relational(e)) return false;
    if (!is_punct("&&")) return true;
    std::vector<Expr> items;
    items.push_back(std::move(e));
    while (accept_punct("&&")) {
      if (!spend()) return false;
      items.emplace_back();
      if (!parse_relational(items.back())) return false;
    }
    e = balanced(ExprKind::And, items, 0, items.size());
    return true;
  }

  // Comparisons do not chain: after one operator the method returns, and in "(?a = ?b = ?c)" the
  // second '=' meets a caller that expects ')'. The same holds for IN, whose list may be empty.
  bool parse_relational(Expr& e) {
    if (!parse_additive(e)) return false;
    static constexpr std::pair<std::string_view, ExprKind> ops[] = {
        {"=", ExprKind::Equal},     {"!=", ExprKind::NotEqual},  {"<", ExprKind::Less},
        {">", ExprKind::Greater},   {"<=", ExprKind::LessEqual}, {">=", ExprKind::GreaterEqual}};
    for (const auto& [p, k] : ops) {
      if (accept_punct(p)) {
        Expr r;
        if (!parse_additive(r)) return false;
        e = binary(k, std::move(e), std::move(r));
        return true;
      }
    }
    bool negated = false;
    // NOT is consumed only when IN follows it, so a NOT that belongs to something else is left in
    // place.
    if (is_word("NOT") && is_word("IN", 1)) {
      negated = true;
      next();
    }
    if (accept_word("IN")) {
      Expr in;
      in.kind = negated ? ExprKind::NotIn : ExprKind::In;
      // The tested value is the first argument, and the list members follow from index 1 on. An
      // empty list therefore still has one argument.
      in.args.push_back(std::move(e));
      if (!parse_expression_list(in.args)) return false;
      e = std::move(in);
    }
    return true;
  }

  bool parse_expression_list(std::vector<Expr>& out) {
    if (cur().kind == TokenKind::Nil) {
      next();
      return true;
    }
    if (!expect_punct("(")) return false;
    do {
      Expr a;
      if (!parse_expression(a)) return false;
      out.push_back(std::move(a));
    } while (accept_punct(","));
    return expect_punct(")");
  }

  bool parse_additive(Expr& e) {
    if (!parse_multiplicative(e)) return false;
    for (;;) {
      // After an operand a sign is the operator even when it touches the
      // digits: "?x -1" and "2 -1" subtract the unsigned number, and a
      // following '*' or '/' binds to that number first.
      if (is_punct("+") || is_punct("-")) {
        ExprKind k = is_punct("+") ? ExprKind::Add : ExprKind::Subtract;
        next();
        if (!spend() || !hold(expr_bytes)) return false;
        Expr r;
        if (!parse_multiplicative(r)) return false;
        // Each new operator takes the tree so far as its left side, which makes "5 - 2 - 1" read
        // as (5 - 2) - 1. Such a chain grows in depth with its length, and spend() limits how far.
        e = binary(k, std::move(e), std::move(r));
      } else {
        return true;
      }
    }
  }

  bool parse_multiplicative(Expr& e) {
    if (!parse_unary(e)) return false;
    for (;;) {
      if (is_punct("*") || is_punct("/")) {
        ExprKind k = is_punct("*") ? ExprKind::Multiply : ExprKind::Divide;
        next();
        if (!spend() || !hold(expr_bytes)) return false;
        Expr r;
        if (!parse_unary(r)) return false;
        e = binary(k, std::move(e), std::move(r));
      } else {
        return true;
      }
    }
  }

  bool parse_unary(Expr& e) {
    ExprKind k;
    if (at_signed_number()) {
      // "-1.50" is a literal, not the negation of 1.50: negating would give
      // the canonical "-1.5" and lose the form the query wrote.
      return parse_primary(e);
    }
    if (is_punct("!")) {
      k = ExprKind::Not;
    } else if (is_punct("+")) {
      k = ExprKind::UnaryPlus;
    } else if (is_punct("-")) {
      k = ExprKind::UnaryMinus;
    } else {
      return parse_primary(e);
    }
    next();
    e = Expr{};
    e.kind = k;
    e.args.emplace_back();
    // The operand is a primary expression, so "!?a = ?b" compares the negated ?a with ?b. A second
    // '!' directly after the first is refused, which also means that this method does not recurse
    // on itself.
    return parse_primary(e.args.back());
  }

  // NOT counts only together with EXISTS. parse_builtin relies on this check having been made:
  // seeing NOT, it skips two tokens without looking at the second.
  bool starts_builtin() const {
    if (cur().kind != TokenKind::Word) return false;
    if (find_builtin(cur().text) != nullptr) return true;
    if (find_aggregate(cur().text)) return true;
    return is_word("EXISTS") || (is_word("NOT") && is_word("EXISTS", 1));
  }

  bool parse_primary(Expr& e) {
    e = Expr{};
    // Every operand passes through here, so variables, constants, calls and bracketed expressions
    // each pay for a node. Arithmetic operators pay for theirs where they are read.
    if (!hold(expr_bytes)) return false;
    if (is_punct("(")) return parse_bracketted(e);
    if (cur().kind == TokenKind::Var) {
      e.kind = ExprKind::Variable;
      e.term = make_variable(cur().text);
      next();
      return true;
    }
    if (starts_builtin()) return parse_builtin(e);
    if (starts_iri()) return parse_iri_or_function(e, false);
    if (parse_literal(e.term)) {
      e.kind = ExprKind::Constant;
      return true;
    }
    if (stop_) return false;
    return fail("an expression");
  }

  // With call_required false an IRI without arguments is a constant, as in "?x = ex:a". With it
  // true the same text is an error, since a constraint must be a call. "()" arrives as one token,
  // so the bracket branch reads at least one argument.
  bool parse_iri_or_function(Expr& e, bool call_required) {
    e = Expr{};
    Node iri;
    if (!parse_iri_term(iri)) return false;
    if (cur().kind == TokenKind::Nil) {
      next();
      e.kind = ExprKind::Function;
      e.iri = std::move(iri.value);
      return true;
    }
    if (is_punct("(")) {
      next();
      e.kind = ExprKind::Function;
      e.iri = std::move(iri.value);
      e.distinct = accept_word("DISTINCT");
      do {
        Expr a;
        if (!parse_expression(a)) return false;
        e.args.push_back(std::move(a));
      } while (accept_punct(","));
      return expect_punct(")");
    }
    if (call_required) return fail("'(' after the function IRI");
    e.kind = ExprKind::Constant;
    e.term = std::move(iri);
    return true;
  }

  // Arguments are counted after all of them have been read. A negative max_args means no upper
  // bound. With bounds of 2 and 3 and a single argument the message says "2 to 3 expected, 1
  // given".
  bool parse_args(Expr& e, int min_args, int max_args) {
    std::size_t n = 0;
    if (cur().kind == TokenKind::Nil) {
      next();
    } else {
      if (!expect_punct("(")) return false;
      do {
        Expr a;
        if (!parse_expression(a)) return false;
        e.args.push_back(std::move(a));
        ++n;
      } while (accept_punct(","));
      if (!expect_punct(")")) return false;
    }
    if (static_cast<int>(n) < min_args || (max_args >= 0 && static_cast<int>(n) > max_args)) {
      std::string want = min_args == max_args ? std::to_string(min_args)
                         : max_args < 0       ? "at least " + std::to_string(min_args)
                                              : std::to_string(min_args) + " to " +
                                              std::to_string(max_args);
      return fail_at(call_pos_, "wrong number of arguments: " + want + " expected, " +
                                    std::to_string(n) + " given");
    }
    return true;
  }

  bool parse_builtin(Expr& e) {
    e = Expr{};
    const Token& t = cur();
    call_pos_ = t.where;
    if (is_word("NOT") || is_word("EXISTS")) {
      e.kind = is_word("NOT") ? ExprKind::NotExists : ExprKind::Exists;
      if (e.kind == ExprKind::NotExists) next();
      next();
      auto g = std::make_shared<GroupPattern>();
      int saved_agg = aggregate_ok_;
      // The pattern of an EXISTS starts without permission for aggregates even when the condition
      // stands in HAVING. A sub-select inside it raises the counter again for its own clauses. The
      // saved value is put back for the rest of the outer expression.
      aggregate_ok_ = 0;
      bool good = parse_group(*g);
      aggregate_ok_ = saved_agg;
      if (!good) return false;
      e.syntax = std::move(g);
      return true;
    }
    if (const std::optional<Aggregate> aggregate = find_aggregate(t.text)) {
      // An aggregate needs a place that allows it, which means a SELECT expression, HAVING or
      // ORDER BY, and must not stand in the argument of another one. The nesting message is chosen
      // first, since in that case the place itself is usually fine.
      if (aggregate_ok_ <= 0 || in_aggregate_) {
        return fail_at(t.where, in_aggregate_ ? "aggregates cannot be nested"
                                              : "aggregate " + std::string(aggregate_name(*aggregate)) +
                                                    " is not allowed here");
      }
      next();
      e.kind = ExprKind::Aggregate;
      e.aggregate = *aggregate;
      if (!expect_punct("(")) return false;
      e.distinct = accept_word("DISTINCT");
      in_aggregate_ = true;
      bool good = true;
      // '*' is taken for COUNT alone and leaves the arguments empty, which is how COUNT(*) differs
      // from COUNT(?x) in the tree. For other aggregates it goes to parse_expression and fails
      // there.
      if (*aggregate == Aggregate::Count && accept_punct("*")) {
        // COUNT(*): no argument.
      } else {
        e.args.emplace_back();
        good = parse_expression(e.args.back());
      }
      in_aggregate_ = false;
      if (!good) return false;
      if (*aggregate == Aggregate::GroupConcat && accept_punct(";")) {
        if (!expect_word("SEPARATOR") || !expect_punct("=")) return false;
        if (cur().kind != TokenKind::String) return fail("a string after SEPARATOR =");
        e.separator = cur().text;
        next();
      }
      return expect_punct(")");
    }
    if (const BuiltinInfo* r = find_builtin(t.text)) {
      next();
      e.kind = ExprKind::Call;
      e.builtin = r->id;
      // BOUND asks about the variable itself and not its value, so anything but a bare variable is
      // refused, a bracketed one included.
      if (r->id == Builtin::Bound) {
        if (!expect_punct("(")) return false;
        if (cur().kind != TokenKind::Var) return fail("a variable in BOUND");
        e.args.emplace_back();
        e.args.back().kind = ExprKind::Variable;
        e.args.back().term = make_variable(cur().text);
        next();
        return expect_punct(")");
      }
      if (r->max_args == variadic) {
        if (!parse_expression_list(e.args)) return false;
        return true;
      }
      // Checked ahead of the general count so that a function without arguments gets the message
      // "expected '()'".
      if (r->max_args == 0 && cur().kind != TokenKind::Nil) return fail("'()'");
      return parse_args(e, r->min_args, r->max_args);
    }
    return fail("a built-in call");
  }

  // Not changed after construction, so references and positions into it hold for the parser's
  // whole life.
  std::vector<Token> t_;
  std::size_t i_ = 0;
  std::string base_;
  std::vector<std::pair<std::string, std::string>> declared_;  // (prefix, namespace) from the prologue
  util::StringMap<std::uint32_t> declared_index_;                  // their places, once there are many
  const std::vector<std::pair<std::string, std::string>>& given_;  // the caller's
  // Empty while the parse goes well. The first error fills it and nothing overwrites it.
  std::optional<Stop> stop_;
  // A counter of the enclosing places that allow aggregates. It is above zero in SELECT
  // expressions, HAVING and ORDER BY, and set to zero for the pattern of an EXISTS.
  int aggregate_ok_ = 0;
  bool in_aggregate_ = false;
  int depth_ = 0;
  int operators_left_ = max_operators;
  PrepareBudget& budget_;
  int triple_budget_ = max_triples;
  // The scope that blank node labels are checked against now; negative means no check. Scopes are
  // numbered from 1 and a number is not used twice, so returning to an outer group after a nested
  // pattern starts a new one.
  int bgp_ = -1;
  int bgp_counter_ = 0;
  util::StringMap<int> blank_scope_;  // by label, a text of the query
  std::uint64_t anon_counter_ = 0;
  util::Position call_pos_{};
};

}  // namespace

// Checks both parts before touching the options, so an error leaves them unchanged. A prefix bound
// before gets the new namespace in its old place, which keeps each name in the list once as long
// as it is filled through this function.
util::Status bind_prefix(ParseOptions& options, std::string_view prefix, std::string_view namespace_iri) {
  auto name_char = [](char c) {
    return util::is_ascii_alnum(c) || c == '_' || c == '-' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  // The name is given without its colon. The empty prefix is allowed; otherwise the first
  // character must be a letter or a non-ASCII byte, and the last must not be a dot. "ex" and "a.b"
  // pass, while "1a", "a." and "ex:" are refused. Bytes from 0x80 up are accepted one by one,
  // without checking that they form valid UTF-8.
  bool good_prefix = prefix.empty() ||
                     ((util::is_ascii_alpha(prefix.front()) ||
                       static_cast<unsigned char>(prefix.front()) >= 0x80) &&
                      prefix.back() != '.' && std::all_of(prefix.begin(), prefix.end(), name_char));
  if (!good_prefix) {
    return util::make_error(util::ErrorCode::Invalid, "invalid prefix name '" + std::string(prefix) + "'");
  }
  util::Result<ParsedIri> parsed = parse_iri(namespace_iri);
  if (!parsed.ok()) {
    return util::make_error(util::ErrorCode::Invalid, "namespace of prefix '" + std::string(prefix) +
                                              ":' is not an absolute IRI: " + parsed.error().message);
  }
  for (auto& [p, iri] : options.prefixes) {
    if (p == prefix) {
      iri = std::string(namespace_iri);
      return util::ok_status();
    }
  }
  options.prefixes.emplace_back(std::string(prefix), std::string(namespace_iri));
  return util::ok_status();
}

util::Result<SyntaxQuery> parse_syntax(std::string_view text, const ParseOptions& options, PrepareBudget& budget) {
  // Escapes are decoded before the text is cut into tokens, because in SPARQL a codepoint escape
  // may stand for any character of the query, including one that is part of the syntax.
  util::Result<std::string> unescaped = unescape_codepoints(text, &budget);
  if (!unescaped.ok()) return unescaped.take_error();
  util::Result<std::vector<Token>> tokens = tokenize(unescaped.value(), budget);
  if (!tokens.ok()) return tokens.take_error();
  std::uint64_t token_total = 0;
  // Summed up now, since the tokens are moved into the parser on the next step and can no longer
  // be counted afterwards.
  for (const Token& t : tokens.value()) token_total += token_bytes(t);
  // The parser is a temporary that is destroyed at the end of this statement, tokens and tables
  // included. Only after that is it right to give the tokens' memory back to the budget.
  util::Result<SyntaxQuery> syntax = Parser(std::move(tokens).value(), options, budget).run();
  budget.release(token_total);  // the tokens are gone; the syntax tree stays
  return syntax;
}

// For callers that need the syntax alone: the budget is made from the options and ends with this
// call. Where translation follows, the other overload lets all stages draw on one budget.
util::Result<SyntaxQuery> parse_syntax(std::string_view text, const ParseOptions& options) {
  PrepareBudget budget(options);
  return parse_syntax(text, options, budget);
}

}  // namespace wren::sparql
