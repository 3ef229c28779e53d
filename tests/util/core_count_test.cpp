#include "util/core_count.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wren::util {
namespace {

TEST(CoreCount, CpuMaxGivesTheQuotaInWholeCores) {
  struct Case {
    const char* text;
    std::optional<std::size_t> cores;
  };
  const Case cases[] = {
      {"max 100000\n", std::nullopt},  // no quota
      {"max 100000", std::nullopt},
      {"200000 100000\n", 2},
      {"150000 100000\n", 2},  // a part of a core is a core more
      {"100001 100000", 2},
      {"50000 100000\n", 1},
      {"1000 100000\n", 1},  // a sliver still runs one thread
      {"6400000 100000\n", 64},
      {"300000 50000\n", 6},
      {"", std::nullopt},
      {"max", std::nullopt},
      {"200000", std::nullopt},
      {"200000 0", std::nullopt},
      {"-200000 100000", std::nullopt},
      {"2e5 100000", std::nullopt},
      {"200000  100000", std::nullopt},
      {"200000 100000 7", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(cpu_max_cores(c.text), c.cores);
  }
}

TEST(CoreCount, TheCgroupV2PathIsTheZeroLine) {
  struct Case {
    const char* text;
    std::optional<std::string_view> path;
  };
  const Case cases[] = {
      {"0::/\n", "/"},
      {"0::/user.slice/user-1000.slice/session-2.scope\n", "/user.slice/user-1000.slice/session-2.scope"},
      {"12:cpu,cpuacct:/docker/abc\n1:name=systemd:/docker/abc\n0::/docker/abc\n", "/docker/abc"},
      {"0::/last line without end", "/last line without end"},
      {"4:memory:/x\n3:cpuset:/\n1:cpu:/\n", std::nullopt},  // cgroup v1 alone
      {"10::/not the unified one\n", std::nullopt},
      {"0::\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(cgroup_v2_path(c.text), c.path);
  }
}

// Each group's quota bounds the groups below it: the tightest on the way up
// to the root counts.
TEST(CoreCount, TheTightestQuotaAboveTheGroupCounts) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* path;
    std::optional<std::size_t> cores;
  };
  const Case cases[] = {
      {"no files", {}, "/a/b", std::nullopt},
      {"no quota anywhere", {{"/cg/a/b/cpu.max", "max 100000\n"}, {"/cg/a/cpu.max", "max 100000\n"}}, "/a/b",
       std::nullopt},
      {"own quota", {{"/cg/a/b/cpu.max", "300000 100000\n"}}, "/a/b", 3},
      {"parent's quota", {{"/cg/a/b/cpu.max", "max 100000\n"}, {"/cg/a/cpu.max", "200000 100000\n"}}, "/a/b", 2},
      {"tighter below", {{"/cg/a/b/cpu.max", "100000 100000\n"}, {"/cg/a/cpu.max", "400000 100000\n"}}, "/a/b", 1},
      {"tighter above", {{"/cg/a/b/cpu.max", "800000 100000\n"}, {"/cg/cpu.max", "250000 100000\n"}}, "/a/b/", 3},
      {"container's own root", {{"/cg/cpu.max", "200000 100000\n"}}, "/", 2},
      {"unreadable text ignored", {{"/cg/a/cpu.max", "garbage"}, {"/cg/cpu.max", "400000 100000"}}, "/a", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const auto read = [&](const std::string& file) -> std::optional<std::string> {
      asked.push_back(file);
      const auto it = c.files.find(file);
      if (it == c.files.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(cgroup_quota_cores("/cg", c.path, read), c.cores);
    // Every group on the way up is read, the root last.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), "/cg/cpu.max");
  }
}

TEST(CoreCount, AllowedCoresTakeTheSmallestCountGiven) {
  struct Case {
    std::optional<std::size_t> affinity;
    std::optional<std::size_t> quota;
    std::size_t machine;
    std::size_t cores;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 8, 8},  // nothing known: the machine's count
      {2, std::nullopt, 8, 2},             // taskset -c 0,1
      {std::nullopt, 2, 64, 2},            // a container of 2 CPUs on a large host
      {8, 2, 64, 2},
      {2, 6, 64, 2},
      {std::nullopt, std::nullopt, 0, 1},  // the machine's count unknown
      {0, std::nullopt, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.affinity.value_or(0) << " " << c.quota.value_or(0) << " " << c.machine);
    EXPECT_EQ(allowed_cores(c.affinity, c.quota, c.machine), c.cores);
  }
}

// The affinity read follows the mask of the thread that asks: a thread kept
// to one CPU, then to two, reads 1, then 2.
TEST(CoreCount, AffinityCountsTheCpusOfTheMask) {
  const std::optional<std::size_t> all = affinity_cores();
  ASSERT_TRUE(all.has_value());
  EXPECT_GE(*all, 1u);
  std::vector<int> allowed;
  {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) allowed.push_back(cpu);
    }
  }
  std::optional<std::size_t> one;
  std::optional<std::size_t> two;
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(allowed[0], &set);
    if (sched_setaffinity(0, sizeof set, &set) == 0) one = affinity_cores();
    if (allowed.size() >= 2) {
      CPU_SET(allowed[1], &set);
      if (sched_setaffinity(0, sizeof set, &set) == 0) two = affinity_cores();
    }
  }).join();
  EXPECT_EQ(one, std::optional<std::size_t>(1));
  if (allowed.size() >= 2) {
    EXPECT_EQ(two, std::optional<std::size_t>(2));
  }
  // The process's own count is no more than its mask allows.
  EXPECT_LE(core_count(), *all);
  EXPECT_GE(core_count(), 1u);
}

}  // namespace
}  // namespace wren::util
