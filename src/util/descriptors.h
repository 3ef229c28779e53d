#pragma once
// How many more files the process may open at once: the limit of open files
// bounds the descriptor numbers, and those the process holds already (its
// standard streams, inherited ones, its own) take some of them.

#include <cstdint>
#include <span>

namespace wren::util {

// The descriptor numbers below `limit` that `open` (the descriptors held, in
// any order, repeats allowed) leaves free.
std::uint64_t free_descriptors(std::uint64_t limit, std::span<const int> open);

// The same for the process as it is: its soft RLIMIT_NOFILE, and the
// descriptors it holds now (listed from /proc/self/fd, else probed below the
// limit). Counts taken while other threads open or close files are only a
// guess.
std::uint64_t free_descriptors();

}  // namespace wren::util
