#pragma once
// Every constant that steers a query's plan: the order of a basic graph
// pattern's members (sparql_bgp_plan.cpp, sparql_estimate.cpp) and which
// side of a join, OPTIONAL or MINUS is handed rows (sparql_side_cost.cpp).
// Each says its unit and what it came from: a measurement, or a guess of an
// order of magnitude where only which of two sizes is far smaller counts.

#include <cstddef>

namespace wren::sparql {

// ------------------------------------------------------------ row estimates

// A variable written twice in one triple ("?a :p ?a") joins the pattern with
// itself: of the triples the index counts, this many times fewer match.
// Unit: a divisor of a triple count. A guess: large enough that such a
// triple goes first (a generated query that joined one, matching nothing, to
// an unconnected pattern scanned it once a row: 0.3-0.8 s on RealGrid).
inline constexpr double repeated_variable_divisor = 1000.0;
// Each variable a member shares with the members placed before it divides
// its cost by this: once the variable is bound, its matches shrink.
// Unit: a divisor of a triple count. An order of magnitude, not measured:
// a CIM reference narrows thousands of objects to one or a few.
inline constexpr double shared_variable_divisor = 1000.0;
// A member that shares no variable with those placed before it multiplies
// the rows (a cross product): its cost is multiplied by this.
// Unit: a factor of a triple count. An order of magnitude from the first
// evaluator, not measured: above any shared member's cost, so that a
// product comes after the members that narrow the rows.
inline constexpr double cross_product_factor = 1e6;
// How many more pairs a closure (p*, p+) gives than its step.
// Unit: a factor of a step's pairs. A guess, not measured: large enough that
// a closure is not taken for as cheap as one step.
inline constexpr double closure_growth = 4;

// ------------------------------------------------------------ side choices
// Costs are counted in kept rows looked at: one probe of a kept side's rows
// comparing one row, 10 to 40 nanoseconds as measured below.

// Opening a side for one handed row: an operator tree's open, its plan's
// lookup, the first index searches and the answer kept by the values handed.
// Unit: kept rows looked at. Measured at 1 to 3 microseconds an opening
// beside 10 to 40 nanoseconds a kept row looked at (SmallGrid, a LIMIT 1
// over a MINUS whose handed side joins an empty part: 2.1 s -> 1 ms once
// costed so); it had been 48, a first guess.
inline constexpr double handed_open_cost = 100;
// A row an operator gives, beside a kept row looked at: it passes the
// operators above it, each copying or merging it.
// Unit: kept rows looked at. Not measured: set with the first costed choice
// (SmallGrid: a product of two classes beside a small MINUS, 1.0 s -> 0.2 s;
// an OPTIONAL holding a MINUS, 7.7 s -> 1.1 s), whose choices it decided.
inline constexpr double given_row_cost = 4;
// Looking up a MINUS's kept answer by the values its side reads, once a
// handed left row. Unit: kept rows looked at. Not measured: taken as a
// given row (RealGrid, a MINUS of all names under a product: 40 ms -> 2 ms
// once a handing MINUS was costed by its answers kept).
inline constexpr double answer_lookup_cost = 4;

// ------------------------------------------------------------ run-time caps the costs read

// Of the variables every kept row of a side binds and a probe binds, the
// first this many (by slot) are those a probe looks the rows up by.
// Unit: variables. Chosen with the lookup of several (SmallGrid, breakers by
// bays under a MINUS whose breakers never match: 126 ms -> 40 ms).
inline constexpr std::size_t kept_rows_lookups = 4;
// A MINUS handing rows to its right side keeps the answer for this many
// values of what the side reads, and asks the side again for no other row
// with the same. Unit: answers kept. A memory bound, not measured (each
// answer costs its key's ids and a map entry).
inline constexpr std::size_t minus_kept_answers = std::size_t{1} << 16;

}  // namespace wren::sparql
