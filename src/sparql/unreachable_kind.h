#pragma once
// The one trap of the engine's switches over a kind: a switch names every
// kind (the build stops where one is missing, -Werror=switch), and one that
// must give an answer ends in unreachable_kind, never a quiet default. The
// algebra's kinds have overloads of their own (op_traits.h); this one
// serves the kinds below the algebra (a term's, a function's, a cast's
// target).

namespace wren::sparql {

// Stops the process: a switch over a kind met a value none of its cases
// names (memory overwritten, or a kind cast from a number). Every build
// traps, so such a value never makes a quiet wrong answer. `what` names the
// kind ("term", "function"); the file and line are the caller's
// (std::source_location needs a builtin clang before 15 lacks).
[[noreturn]] void unreachable_kind(const char* what, unsigned value, const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE());

}  // namespace wren::sparql
