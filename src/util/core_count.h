#pragma once
// How many cores this process may use. The machine's core count overstates
// it wherever the process is fenced in: a CPU affinity mask (taskset, a
// cpuset) keeps it to some cores, a cgroup v2 quota (a container's CPU limit)
// to a share of their time. Starting a thread per machine core there only
// makes threads wait for each other, and on a large host starts hundreds.
// The readers are apart from the files, for tests.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wren::util {

// The cores this process may use, worked out at the first call and kept: the
// smallest of the affinity mask's CPU count and the cgroup v2 quota, the
// machine's count (std::thread::hardware_concurrency) when neither says
// anything, and at least 1.
std::size_t core_count();

// The CPUs in the calling thread's affinity mask; none when it cannot be read.
std::optional<std::size_t> affinity_cores();

// The cores a cgroup v2 cpu.max text ("<quota> <period>", both in
// microseconds) allows: quota / period rounded up, at least 1. None for "max"
// (no quota) and for text that is no such pair.
std::optional<std::size_t> cpu_max_cores(std::string_view cpu_max);

// The path of the process's cgroup v2 group: the "0::<path>" line of a
// /proc/self/cgroup text. None when no such line is there (cgroup v1 only).
std::optional<std::string_view> cgroup_v2_path(std::string_view proc_cgroup);

// The tightest quota of the group at `path` and of every group above it (a
// group's quota bounds all groups below it): cpu.max of each, read by
// `read_file` at "<root><group>/cpu.max". None when no group has a quota.
// `read_file` gives a file's text, or none when it cannot be read.
std::optional<std::size_t> cgroup_quota_cores(
    std::string_view root, std::string_view path,
    const std::function<std::optional<std::string>(const std::string& file)>& read_file);

// What the counts above allow together: the smaller of those present, else
// `machine`; at least 1.
std::size_t allowed_cores(std::optional<std::size_t> affinity, std::optional<std::size_t> quota, std::size_t machine);

}  // namespace wren::util
