#pragma once
// Internals of the evaluator shared by the operator and expression files.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sparql/algebra.h"
#include "sparql/expr_value.h"
#include "sparql/functions.h"
#include "sparql/plan_constants.h"
#include "sparql/sparql_eval.h"
#include "sparql/rdf_names.h"
#include "sparql/slot_analysis.h"
#include "sparql/sparql_estimate.h"
#include "sparql/sparql_side_cost.h"
#include "sparql/sparql_row.h"
#include "util/hash.h"
#include "util/result.h"

namespace wren::sparql {

class Iter;

// Everything one run changes. Operators and expressions hold a reference.
// The function library asks it for its limits (RunLimits) through `fn`.
struct RunContext final : RunLimits {
  RunContext(const Store& s, const ExecuteOptions& options);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  const Store& store;
  TermDictionary terms;  // overlay over the store's dictionary
  EvalContext fn;        // what the function library needs: base, NOW(), BNODE scope
  util::StringMap<std::uint32_t> slots;  // by variable name, a text of the query
  std::vector<std::string> slot_names;
  // What each operator and condition of the plan binds and reads, by slot:
  // built once the slots are given, before any operator.
  SlotAnalysis slot_facts;
  std::optional<util::Error> error;  // set once; ends the run
  // estimate_rows by operator: the parts of a basic graph pattern are sized
  // once a run, however often and however deep below it they are asked
  // (with memos() on).
  std::unordered_map<const Op*, double> estimates;
  // rows_given by operator and slot, kept for the same reason (with memos()
  // on): a chain of thousands of MINUS or joins asks it of each link for the
  // whole chain below, which unkept is a walk of the chain a link.
  struct OpSlotHash {
    std::size_t operator()(const std::pair<const Op*, std::uint32_t>& k) const {
      return std::hash<const Op*>{}(k.first) ^ (std::size_t{k.second} * 0x9e3779b97f4a7c15ULL);
    }
  };
  std::unordered_map<std::pair<const Op*, std::uint32_t>, double, OpSlotHash> rows_given;
  // The most rows an operator is read for, where a LIMIT above caps it
  // (mark_wanted_rows); an operator not listed is read to its end.
  std::unordered_map<const Op*, double> wanted;
  // The rows EXISTS patterns are being evaluated for, innermost last: their
  // values stand for the pattern's variables everywhere in it, where a
  // value a part of the pattern binds does not (LeftJoinIter). Each is
  // held there by a SubstitutedRow, below.
  std::vector<const Row*> substituted;
  // A row with no variable bound, as wide as the run's: what a part
  // evaluated on its own is opened on. One for the run, not one a part: a
  // plan of thousands of parts over thousands of variables would hold their
  // product.
  Row unbound;

  // What a row given weighs in steps: a row is copied whole on its way, so a
  // query of thousands of variables reads the clock after fewer rows.
  std::uint32_t row_weight = 1;

  std::size_t width() const { return slot_names.size(); }
  SideChoice side_choice() const { return options_.side_choice; }
  // Whether the run's memos and the shortcuts resting on them are used
  // (ExecuteOptions::memos); read where each is consulted.
  bool memos() const { return options_.memos; }
  std::uint32_t slot(const std::string& name) const { return slots.at(name); }
  void fail(util::ErrorCode code, std::string message) {
    if (!error) error = util::make_error(code, std::move(message));
  }
  // Interns a query constant (into the overlay when the store lacks it).
  TermId intern(const Node& n);
  // The store's id of a path link's IRI, no_term when the data lacks it.
  // Looked up once a run (with memos() on): a path walks its links from
  // every node it visits.
  TermId link_id(const Path& link);

  // ---- budgets
  // Every row an operator gives is a step (Iter::next), and so is each
  // triple tried, kept row scanned or function called in a loop that gives
  // none. Only every check_interval-th step reads the clock and the stop
  // flag, so a step costs a subtraction. A costly step (a regex match)
  // weighs more, so the clock is read after fewer of them. False once the
  // run has failed; the loops then end.
  static constexpr std::uint32_t check_interval = default_check_interval;
  bool keep_going(std::uint32_t weight = 1) {
    if (countdown_ > weight) {
      countdown_ -= weight;
      return true;
    }
    return check_budgets();
  }
  // Bytes the run now holds (a kept row, a group, a text grown), counted
  // where the data is materialised; false (the run failed) past the memory
  // budget. Release gives back what a cleared holder had charged.
  bool charge(std::uint64_t bytes) {
    held_ += bytes;
    return held_ <= options_.memory_budget || over_memory();
  }
  void release(std::uint64_t bytes) { held_ -= bytes < held_ ? bytes : held_; }
  // Whether `bytes` more fit the budget: for what is kept only to save time
  // and may be done without.
  bool fits(std::uint64_t bytes) const { return held_ + bytes <= options_.memory_budget; }
  // Terms and texts built by expressions live in the overlay dictionary:
  // charges what it grew by since the last call.
  bool charge_terms() {
    std::uint64_t now = terms.memory_bytes();
    if (now <= terms_charged_) return true;
    std::uint64_t grown = now - terms_charged_;
    terms_charged_ = now;
    return charge(grown);
  }
  // RunLimits: a function between slices of costly work, or about to build
  // a large result.
  bool keep_running() override {
    countdown_ = 1;
    return check_budgets();
  }
  bool step(std::uint32_t weight) override { return keep_going(weight); }
  bool can_hold(std::uint64_t bytes) override {
    if (!charge_terms()) return false;
    return held_ + bytes <= options_.memory_budget || over_memory();
  }
  // What one row held in a container costs: the vector, its ids, the
  // allocator's header.
  std::uint64_t row_bytes() const { return sizeof(Row) + width() * sizeof(TermId) + 16; }

 private:
  bool check_budgets();  // out of line: the rare path
  bool over_memory();
  ExecuteOptions options_;
  std::unordered_map<const Path*, TermId> link_ids_;  // link_id's, by link of the plan
  std::chrono::steady_clock::time_point deadline_;
  std::uint64_t held_ = 0;
  std::uint64_t terms_charged_ = 0;
  std::uint32_t countdown_;
};

// Stands a row in for an EXISTS pattern's variables (RunContext::substituted)
// while the pattern is evaluated for it: taken off again however the scope
// is left, so no pointer to a row gone stays behind.
class SubstitutedRow {
 public:
  SubstitutedRow(RunContext& ctx, const Row& row) : ctx_(ctx) { ctx_.substituted.push_back(&row); }
  ~SubstitutedRow() { ctx_.substituted.pop_back(); }
  SubstitutedRow(const SubstitutedRow&) = delete;
  SubstitutedRow& operator=(const SubstitutedRow&) = delete;

 private:
  RunContext& ctx_;
};

// A holder's share of the run's memory count, given back when the holder is
// cleared for a new start. (Holders live as long as the run, so nothing is
// given back at destruction.)
class Charged {
 public:
  explicit Charged(RunContext& ctx) : ctx_(&ctx) {}
  // False once the run is past its memory budget: the run's error is set and
  // its next check of the budgets fails, so a holder that checks them before
  // it holds more may go on to that check.
  bool add(std::uint64_t n) {
    bytes_ += n;
    return ctx_->charge(n);
  }
  void clear() {
    ctx_->release(bytes_);
    bytes_ = 0;
  }

 private:
  RunContext* ctx_;
  std::uint64_t bytes_ = 0;
};

// A pull-based operator. open() (re)starts it with the bindings `input`
// already made; every row next() gives extends `input`.
class Iter {
 public:
  // `own_rows`: how many rows as wide as the run's the operator keeps of
  // its own once rows pass through it (the input it was opened on, the last
  // row it read); one that works on the rows handed to it keeps none.
  explicit Iter(RunContext& ctx, std::uint32_t own_rows = 0)
      : ctx_(ctx), own_rows_(own_rows), counted_(own_rows == 0) {}
  Iter(const Iter&) = delete;
  Iter& operator=(const Iter&) = delete;
  virtual ~Iter() = default;
  virtual void open(const Row& input) = 0;
  // False at the end or on an error (RunContext::error set). Every row of
  // every operator passes here: each is a step of the run's budgets, so no
  // operator's loop can run on unchecked, and no row made after the run
  // failed or was stopped is handed on.
  bool next(Row& out) {
    if (!ctx_.keep_going(ctx_.row_weight) || !produce(out) || ctx_.error) return false;
    if (!counted_) [[unlikely]] return count_own_rows();
    return true;
  }

 protected:
  // The operator's own next row.
  virtual bool produce(Row& out) = 0;
  RunContext& ctx_;

 private:
  // An operator's own rows are counted against the run's memory with its
  // first row, so that a plan of thousands of operators over thousands of
  // variables fails on the budget instead of holding their product, and one
  // that gives no row costs nothing.
  bool count_own_rows() {
    counted_ = true;
    return ctx_.charge(own_rows_ * ctx_.row_bytes());
  }
  std::uint32_t own_rows_;
  bool counted_;
};

// How an operator tree is built. Planned: a part is handed its operator's
// input only where its result cannot depend on outside bindings, and a right
// side the rows the plan chose to hand it. Exists: an EXISTS pattern's tree,
// where every operator passes its input on to all of its parts, the values
// of the row it is evaluated for substituted (RunContext::substituted).
enum class BuildMode : std::uint8_t { Planned, Exists };

// Builds the operator tree for `op`, as `mode` says.
std::unique_ptr<Iter> build_iter(const Op& op, RunContext& ctx, BuildMode mode);

// The builder of each operator kind, in its family's file
// (sparql_eval_*.cpp). build_iter is the one switch over the kinds: it
// hands each kind to its own builder.
// A basic graph pattern.
std::unique_ptr<Iter> build_bgp_iter(const Op& op, RunContext& ctx, BuildMode mode);
// A property path.
std::unique_ptr<Iter> build_path_iter(const Op& op, RunContext& ctx);
// JOIN, LEFT JOIN, UNION, MINUS.
std::unique_ptr<Iter> build_join_iter(const Op& op, RunContext& ctx, BuildMode mode);
std::unique_ptr<Iter> build_left_join_iter(const Op& op, RunContext& ctx, BuildMode mode);
std::unique_ptr<Iter> build_union_iter(const Op& op, RunContext& ctx, BuildMode mode);
std::unique_ptr<Iter> build_minus_iter(const Op& op, RunContext& ctx, BuildMode mode);
// GROUP with its aggregates.
std::unique_ptr<Iter> build_group_iter(const Op& op, RunContext& ctx, BuildMode mode);
// Row operators and solution modifiers.
std::unique_ptr<Iter> build_filter_iter(const Op& op, RunContext& ctx, BuildMode mode);
std::unique_ptr<Iter> build_service_iter(const Op& op, RunContext& ctx);
std::unique_ptr<Iter> build_extend_iter(const Op& op, RunContext& ctx, BuildMode mode);
std::unique_ptr<Iter> build_values_iter(const Op& op, RunContext& ctx);
std::unique_ptr<Iter> build_order_iter(const Op& op, RunContext& ctx, BuildMode mode);
std::unique_ptr<Iter> build_project_iter(const Op& op, RunContext& ctx, BuildMode mode);
// DISTINCT and REDUCED alike.
std::unique_ptr<Iter> build_distinct_iter(const Op& op, RunContext& ctx, BuildMode mode);
std::unique_ptr<Iter> build_slice_iter(const Op& op, RunContext& ctx, BuildMode mode);
// A sub-select's solutions (ToMultiSet).
std::unique_ptr<Iter> build_sub_select_iter(const Op& op, RunContext& ctx, BuildMode mode);
// An operator that gives nothing: what a build stopped by the run's failure
// puts in place of the rest, and a GRAPH (there are no named graphs).
std::unique_ptr<Iter> build_empty_iter(RunContext& ctx);

// ------------------------------------------------------------ expressions

// An expression compiled for one run, by the operator that evaluates it: the
// query's tree with each variable's slot and each function's library row
// resolved, a constant's id kept once interned and an EXISTS pattern's
// operators built on first use, so a row costs no lookup.
struct CompiledExpr {
  static constexpr std::uint32_t no_slot = ~std::uint32_t{0};
  const Expr* expr = nullptr;
  std::vector<CompiledExpr> args;
  std::uint32_t slot = no_slot;            // Variable; no_slot: not in the query
  const BuiltinInfo* function = nullptr;   // Call, Function; null: none in the library
  TermId constant = no_term;               // Constant, once interned
  bool interned = false;
  std::unique_ptr<Iter> exists;            // Exists, NotExists
};
CompiledExpr compile_expr(const Expr& e, RunContext& ctx);
std::vector<CompiledExpr> compile_exprs(const std::vector<Expr>& exprs, RunContext& ctx);

// The value of an expression for a row; no_term for an error (or unbound).
TermId eval_expr(CompiledExpr& e, const Row& row, RunContext& ctx);
// Effective boolean value: 1 true, 0 false, -1 error.
int ebv(TermId t, RunContext& ctx);

// An aggregate's argument read as a decoded number: SUM and AVG fold
// numbers, so a cast of a variable (the usual SUM(xsd:double(?p))) makes no
// term per row.
struct NumberReader {
  CompiledExpr arg;
  bool cast = false;  // arg is a numeric cast (its library row says which)
};
NumberReader compile_number(const Expr& e, RunContext& ctx);
// The number numeric_value would read from eval_expr's term; nullopt for an
// error, an unbound variable or a value that is not a number.
std::optional<Numeric> read_number(NumberReader& r, const Row& row, RunContext& ctx);

// ------------------------------------------------------------ aggregates

// The running state of one aggregate over one group: groups are folded as
// their solutions arrive, so a grouping keeps no solutions.
struct AggregateState {
  std::size_t count = 0;
  Numeric total;           // SUM/AVG so far (once started)
  TermId value = no_term;  // MIN/MAX best so far, SAMPLE
  std::string text;        // GROUP_CONCAT so far
  bool started = false;
  bool error = false;
  std::unordered_set<TermId> seen;          // DISTINCT values
  std::unordered_set<Row, RowHash> rows;    // COUNT(DISTINCT *)
};

// Adds one solution's value `v` of the aggregate's argument (no_term for an
// error or unbound; ignored by COUNT(*)). DISTINCT is applied by the caller.
// Two lenient readings, kept on purpose as several engines have them: MIN
// and MAX skip unbound values, and GROUP_CONCAT joins the text of IRIs and
// numbers too (the Recommendation's letter makes those an error).
void aggregate_add(const Expr& agg, AggregateState& st, TermId v, RunContext& ctx);
// SUM or AVG: adds one solution's value read as a number (nullopt: an
// error, which makes the group's result an error).
void aggregate_add_number(AggregateState& st, const std::optional<Numeric>& v);
// The aggregate's value for the group; no_term on an error.
TermId aggregate_result(const Expr& agg, const AggregateState& st, RunContext& ctx);

}  // namespace wren::sparql
