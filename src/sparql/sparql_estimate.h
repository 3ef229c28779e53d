#pragma once
// Row estimates: rough sizes of an operator's solutions from the store's
// counts (sparql_estimate.cpp), read by the order of a basic graph
// pattern's members and by the costs of a side choice (sparql_side_cost.h).
// What counts is which of two is smaller by far.

#include <cstdint>
#include <limits>
#include <vector>

#include "sparql/algebra.h"

namespace wren::sparql {

struct RunContext;  // sparql_eval_internal.h

// What an operator read to its end is read for (wanted_rows).
inline constexpr double unlimited_rows = std::numeric_limits<double>::infinity();

// The solutions of `op` evaluated on its own.
double estimate_rows(const Op& op, RunContext& ctx);
// The rows of `op` that agree with a row on the value of `slot`: what a
// probe of its kept rows by that variable looks at.
double rows_given(const Op& op, std::uint32_t slot, RunContext& ctx);
// The rows of a basic graph pattern `bgp` that agree with a row on the
// values of `given` (slots): the sizes of its members none of those values
// reaches, multiplied.
double pattern_rows_given(const Op& bgp, const std::vector<std::uint32_t>& given, RunContext& ctx);
// The pairs `path` gives with its subject `s` and object `o` (no_term: free).
double estimate_path(const Path& path, TermId s, TermId o, RunContext& ctx);
// Fills RunContext::wanted for the plan under `root`: a LIMIT caps what
// is read of the operators below it that give a row for each they read.
void mark_wanted_rows(const Op& root, RunContext& ctx);
// The most rows `op` is read for (mark_wanted_rows), else unlimited_rows.
double wanted_rows(const Op& op, const RunContext& ctx);

}  // namespace wren::sparql
