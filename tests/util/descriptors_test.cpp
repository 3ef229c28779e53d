/*
 * Checks free_descriptors in both its forms: given a limit and a list of open numbers, against a
 * table of worked cases, and without arguments, against the running process. The second test
 * compares counts taken before, during and after holding two descriptors, so it needs nothing else
 * in the process to open or close any meanwhile.
 */
#include "util/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace wren::util {
namespace {

TEST(FreeDescriptors, CountsTheNumbersBelowTheLimitLeftFree) {
  struct Case {
    const char* name;
    std::uint64_t limit;
    std::vector<int> open;
    std::uint64_t free;
  };
  // With limit 8 and {0, 1, 2, 8, 251}, only 0, 1 and 2 lie below the limit, which leaves 8 - 3 =
  // 5.
  const Case cases[] = {
      {"standard streams only", 8, {0, 1, 2}, 5},
      {"none held", 8, {}, 8},
      {"numbers at or past the limit take none", 8, {0, 1, 2, 8, 251}, 5},
      {"listed twice, counted once", 8, {0, 1, 1, 2, 2}, 5},
      {"every number held", 4, {3, 2, 1, 0}, 0},
      {"a negative number is none", 8, {-1, 0}, 7},
      {"no limit to speak of", 0, {0, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(free_descriptors(c.limit, c.open), c.free);
  }
}

// The process's own count follows what it opens and closes, and never
// passes its limit.
TEST(FreeDescriptors, FollowsTheProcessesOwnDescriptors) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const std::uint64_t before = free_descriptors();
  if (limit.rlim_cur != RLIM_INFINITY) {
    EXPECT_LE(before, static_cast<std::uint64_t>(limit.rlim_cur));
  }
  const int a = ::open("/dev/null", O_RDONLY);
  const int b = ::open("/dev/null", O_RDONLY);
  // A failed open takes no number, and the difference of two below would not hold.
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(free_descriptors(), before - 2);
  ::close(a);
  ::close(b);
  EXPECT_EQ(free_descriptors(), before);
}

}  // namespace
}  // namespace wren::util
