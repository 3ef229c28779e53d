#pragma once
// Internals of the evaluator shared by the operator and expression files.

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "rdf/algebra.h"
#include "rdf/store.h"
#include "rdf/term.h"
#include "util/result.h"

namespace wren::rdf {

// A solution under construction: one TermId per variable slot of the query;
// no_term marks an unbound variable.
using Row = std::vector<TermId>;

class Iter;

// Everything one run changes. Operators and expressions hold a reference.
struct EvalContext {
  explicit EvalContext(const Store& s) : store(s), terms(s.terms()) {}

  const Store& store;
  TermDictionary terms;  // overlay over the store's dictionary
  std::unordered_map<std::string, std::uint32_t> slots;
  std::vector<std::string> slot_names;
  std::optional<Error> error;  // set once; ends the run
  std::string now;             // NOW(), fixed for the run
  std::string base;            // the query's base IRI, for IRI()
  std::unordered_map<std::string, TermId> bnodes;  // BNODE(str) per solution and string
  std::mt19937_64 random{0x5eed};
  // EXISTS patterns, built on first use and reopened for each row.
  std::unordered_map<const Op*, std::unique_ptr<Iter>> exists;

  std::size_t width() const { return slot_names.size(); }
  std::uint32_t slot(const std::string& name) const { return slots.at(name); }
  void fail(ErrorCode code, std::string message) {
    if (!error) error = make_error(code, std::move(message));
  }
  // Interns a query constant (into the overlay when the store lacks it).
  TermId intern(const Node& n);
};

// A pull-based operator. open() (re)starts it with the bindings `input`
// already made; every row next() gives extends `input`.
class Iter {
 public:
  virtual ~Iter() = default;
  virtual void open(const Row& input) = 0;
  // False at the end or on an error (EvalContext::error set).
  virtual bool next(Row& out) = 0;
};

// Builds the operator tree for `op`. With `substitute` every operator passes
// its input on to all of its parts, as EXISTS needs; otherwise only parts
// whose result cannot depend on outside bindings get them.
std::unique_ptr<Iter> build_iter(const Op& op, EvalContext& ctx, bool substitute);

// ------------------------------------------------------------ expressions

// The value of an expression for a row; no_term for an error (or unbound).
TermId eval_expr(const Expr& e, const Row& row, EvalContext& ctx);
// Effective boolean value: 1 true, 0 false, -1 error.
int effective_boolean(TermId t, EvalContext& ctx);
// The total order of ORDER BY: unbound < blank nodes < IRIs < literals.
int order_compare(TermId a, TermId b, EvalContext& ctx);
// Aggregate of the values one group gives `agg` (kind Aggregate); no_term on
// an error. `rows` is the group's number of solutions (for COUNT(*)).
TermId eval_aggregate(const Expr& agg, const std::vector<TermId>& values, std::size_t rows,
                      EvalContext& ctx);

}  // namespace wren::rdf
