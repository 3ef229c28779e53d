#pragma once
// Side choices: whether the right side of a join, an OPTIONAL or a MINUS is
// handed the left rows or kept, decided once a run, before any row, from
// the row estimates (sparql_estimate.h) and the costs of plan_constants.h
// (sparql_side_cost.cpp). Handing each left row pays where the side is large
// beside the left side and opens narrowed by the row; keeping the side's
// rows (evaluated once, probed by a variable) where the left side is the
// larger or a probe looks at few rows. The run's SideChoice may force every
// choice one way (sparql_eval.h); a side that may never be handed is kept
// however it is forced.

#include "sparql/algebra.h"

namespace wren::sparql {

struct RunContext;  // sparql_eval_internal.h

// A JOIN's or LEFT JOIN's right side that may be handed the left rows is:
// where a handed value narrows every part it starts from (each branch of a
// UNION) and it starts from no MINUS, always (a pattern, a path, a table, an
// OPTIONAL, opened on a row's values); elsewhere, a part estimated to have
// no rows included, where that costs less than keeping its rows.
// A LEFT JOIN's left side read only as far as a LIMIT above asks is handed
// to its right side only that far, where a kept right side is evaluated
// whole before the first row.
bool hands_right_side(const Op& join, RunContext& ctx);
// The same for a part of a basic graph pattern (an OPTIONAL, a UNION, a
// sub-select joined in), handed the rows of the pattern's other members.
bool hands_pattern_part(const Op& pattern, const Op& part, RunContext& ctx);
// Whether a MINUS asks its right side, handed each left row it may be
// handed, for a first row, instead of keeping the side's rows: where the
// left rows are few beside what a probe of the kept rows looks at (a
// product's other parts).
bool minus_hands_rows(const Op& minus, RunContext& ctx);

}  // namespace wren::sparql
