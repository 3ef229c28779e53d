/*
 * Works out how many cores the process may use from its CPU affinity mask and its cgroup v2 quota,
 * with the hardware count as fallback. The group's path comes from /proc/self/cgroup, and cpu.max
 * is then read for that group and its ancestors. A source that cannot be read or parsed yields
 * none instead of an error, and allowed_cores combines what is left. The result is computed once,
 * so a mask or quota changed later goes unnoticed.
 */
#include "util/core_count.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <thread>

namespace wren::util {

namespace {

std::optional<std::string> read_small_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Read until the end, not by size: files under /proc report a size of 0.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so the end check refuses "5x"; a value too large for
  // 64 bits sets ec.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::size_t count_now() {
  std::optional<std::size_t> quota;
  if (const auto cgroup = read_small_file("/proc/self/cgroup")) {
    // The path is a view into the cgroup text, which must outlive this call.
    if (const auto path = cgroup_v2_path(*cgroup)) quota = cgroup_quota_cores("/sys/fs/cgroup", *path, read_small_file);
  }
  return allowed_cores(affinity_cores(), quota, std::thread::hardware_concurrency());
}

}  // namespace

std::size_t core_count() {
  // A plain number: its first computation is guarded, and nothing is
  // registered for the process's end.
  static const std::size_t count = count_now();
  return count;
}

std::optional<std::size_t> affinity_cores() {
  // The mask is as large as the kernel's CPU numbering; grown until it fits.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return std::nullopt;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const int got = sched_getaffinity(0, bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    // errno is read before CPU_FREE, which might change it. EINVAL is the one failure that a
    // larger mask can cure.
    const bool too_small = got != 0 && errno == EINVAL;
    CPU_FREE(set);
    if (got == 0) return count > 0 ? std::optional<std::size_t>(static_cast<std::size_t>(count)) : std::nullopt;
    if (!too_small) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::size_t> cpu_max_cores(std::string_view cpu_max) {
  while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' ')) cpu_max.remove_suffix(1);
  const std::size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view quota_text = cpu_max.substr(0, space);
  const std::optional<std::uint64_t> period = whole_number(cpu_max.substr(space + 1));
  if (!period || *period == 0 || quota_text == "max") return std::nullopt;
  const std::optional<std::uint64_t> quota = whole_number(quota_text);
  if (!quota) return std::nullopt;
  // Rounds up without a sum that could overflow: 150000 over 100000 gives 1 + 1 = 2.
  const std::uint64_t cores = *quota / *period + (*quota % *period != 0 ? 1 : 0);
  return static_cast<std::size_t>(std::max<std::uint64_t>(cores, 1));
}

std::optional<std::string_view> cgroup_v2_path(std::string_view proc_cgroup) {
  while (!proc_cgroup.empty()) {
    const std::size_t end = proc_cgroup.find('\n');
    const std::string_view line = proc_cgroup.substr(0, end);
    if (line.starts_with("0::") && line.size() > 3 && line[3] == '/') return line.substr(3);
    if (end == std::string_view::npos) break;
    proc_cgroup.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<std::size_t> cgroup_quota_cores(
    std::string_view root, std::string_view path,
    const std::function<std::optional<std::string>(const std::string& file)>& read_file) {
  std::optional<std::size_t> tightest;
  // Trailing slashes are dropped, so the root "/" becomes "" and the loop reads it once.
  std::string group(path);
  while (!group.empty() && group.back() == '/') group.pop_back();
  for (;;) {
    // The root group ("") has no cpu.max of its own on a host; inside a
    // container's namespace it is the container's group, and has one.
    if (const auto text = read_file(std::string(root) + group + "/cpu.max")) {
      if (const auto cores = cpu_max_cores(*text)) tightest = std::min(tightest.value_or(*cores), *cores);
    }
    if (group.empty()) break;
    // Cuts the last component: "/a/b", "/a", then "". This relies on a path that starts with '/',
    // as cgroup_v2_path returns.
    group.resize(group.rfind('/'));
  }
  return tightest;
}

std::size_t allowed_cores(std::optional<std::size_t> affinity, std::optional<std::size_t> quota, std::size_t machine) {
  std::size_t cores = 0;
  if (affinity) cores = *affinity;
  // Here 0 means nothing is known yet. Affinity 8 with quota 2 gives 2.
  if (quota) cores = cores == 0 ? *quota : std::min(cores, *quota);
  if (cores == 0) cores = machine;
  // hardware_concurrency may return 0 when it cannot tell.
  return std::max<std::size_t>(cores, 1);
}

}  // namespace wren::util
