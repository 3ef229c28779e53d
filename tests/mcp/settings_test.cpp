/*
 * Checks how a set of environment variables becomes server settings and warnings. Each test hands
 * read() a map instead of touching the process environment; read() passes read_settings a lookup
 * over that map and keeps the settings, the warning text and the names looked up. The tests then
 * compare these for an empty environment, usable values, empty values and unusable budgets. No
 * state is shared between tests, so they can run in any order.
 */
#include "mcp/settings.h"

#include <chrono>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace wren::mcp {
namespace {

using Variables = std::map<std::string, std::string>;

// The settings of an environment holding exactly these variables, with the
// names the reading asked for.
struct Read {
  // What read_settings returned; a setting that has no default stays unset here, which is distinct
  // from being set to an empty string.
  Settings settings;
  std::string warnings;
  // A set, so a name looked up twice is recorded once and the order of lookups is lost.
  std::set<std::string> asked;
};

// The lookup answers as getenv does: null for a name absent from the map, otherwise a pointer to
// the stored text, even when that text is empty. The pointers lead into the caller's map, which a
// test passes as a temporary that ends with the call.
Read read(const Variables& variables) {
  Read out;
  out.settings = read_settings(
      [&](const char* name) -> const char* {
        out.asked.insert(name);
        const auto it = variables.find(name);
        return it == variables.end() ? nullptr : it->second.c_str();
      },
      out.warnings);
  return out;
}

TEST(Settings, AnEmptyEnvironmentGivesTheDefaults) {
  const Read r = read({});
  // Compared as a whole set, so a variable added to the reading or dropped from it fails here
  // until the list is updated.
  EXPECT_EQ(r.asked, (std::set<std::string>{"GRIDWREN_MODEL_DIR", "GRIDWREN_RESPONSE_BUDGET",
                                            "GRIDWREN_SPARQL_TIME_BUDGET", "GRIDWREN_SPARQL_MEMORY_BUDGET",
                                            "GRIDWREN_RDFS_DIR", "GRIDWREN_SHACL_DIR"}));
  EXPECT_EQ(r.warnings, "");
  EXPECT_FALSE(r.settings.model_dir);
  EXPECT_EQ(r.settings.session.response_budget, std::uint64_t{4} << 20);
  EXPECT_EQ(r.settings.session.query_options.time_budget, std::chrono::seconds(30));
  // 2 GiB in bytes, 2147483648, one more than a signed 32-bit int can hold; hence the 64-bit
  // operand of the shift.
  EXPECT_EQ(r.settings.session.query_options.memory_budget, std::uint64_t{2} << 30);
  EXPECT_FALSE(r.settings.vocabularies.rdfs_dir);
  EXPECT_FALSE(r.settings.shapes.shacl_dir);
}

TEST(Settings, EachVariableSetsItsSetting) {
  const Read r = read({{"GRIDWREN_MODEL_DIR", "/models"},
                       {"GRIDWREN_RESPONSE_BUDGET", "0.5"},
                       {"GRIDWREN_SPARQL_TIME_BUDGET", "2.5"},
                       {"GRIDWREN_SPARQL_MEMORY_BUDGET", "64"},
                       {"GRIDWREN_RDFS_DIR", "/rdfs/a;/rdfs/b"},
                       {"GRIDWREN_SHACL_DIR", "/shacl"}});
  EXPECT_EQ(r.warnings, "");
  EXPECT_EQ(r.settings.model_dir, "/models");
  // Half a MiB: 0.5 * 1048576 = 524288 bytes, which is 512 << 10.
  EXPECT_EQ(r.settings.session.response_budget, std::uint64_t{512} << 10);
  EXPECT_EQ(r.settings.session.query_options.time_budget, std::chrono::milliseconds(2500));
  EXPECT_EQ(r.settings.session.query_options.memory_budget, std::uint64_t{64} << 20);
  // The directory lists are kept as written: their layers split and check them.
  EXPECT_EQ(r.settings.vocabularies.rdfs_dir, "/rdfs/a;/rdfs/b");
  EXPECT_EQ(r.settings.shapes.shacl_dir, "/shacl");
}

// An empty value is a value: an empty model directory is passed over when
// the workspace is chosen, an empty directory list warned about where it is
// read, and an empty budget keeps its default without a word.
TEST(Settings, EmptyValuesAreKeptOrGiveTheDefaults) {
  const Read r = read({{"GRIDWREN_MODEL_DIR", ""},
                       {"GRIDWREN_RESPONSE_BUDGET", ""},
                       {"GRIDWREN_SPARQL_TIME_BUDGET", ""},
                       {"GRIDWREN_SPARQL_MEMORY_BUDGET", ""},
                       {"GRIDWREN_RDFS_DIR", ""},
                       {"GRIDWREN_SHACL_DIR", ""}});
  EXPECT_EQ(r.warnings, "");
  // Set but empty, unlike the unset value that an absent variable gives in the first test.
  EXPECT_EQ(r.settings.model_dir, "");
  EXPECT_EQ(r.settings.session.response_budget, std::uint64_t{4} << 20);
  EXPECT_EQ(r.settings.session.query_options.time_budget, std::chrono::seconds(30));
  EXPECT_EQ(r.settings.vocabularies.rdfs_dir, "");
  EXPECT_EQ(r.settings.shapes.shacl_dir, "");
}

TEST(Settings, UnusableBudgetsKeepTheirDefaultsWithOneWarningEach) {
  const Read r = read({{"GRIDWREN_RESPONSE_BUDGET", "4MB"},
                       {"GRIDWREN_SPARQL_TIME_BUDGET", "30s"},
                       {"GRIDWREN_SPARQL_MEMORY_BUDGET", "1.5"}});
  // The warnings come in the order response, time, memory, not in the map's sorted order, where
  // memory precedes time. A fraction is refused for the memory budget alone: 0.5 and 2.5 are
  // accepted above for the other two.
  EXPECT_EQ(r.warnings,
            "warning: GRIDWREN_RESPONSE_BUDGET=\"4MB\" is not a number of MiB from 0.01 to 4096; using the default "
            "of 4 MiB\n"
            "warning: GRIDWREN_SPARQL_TIME_BUDGET=\"30s\" is not a number of seconds greater than 0; using the "
            "default of 30 s\n"
            "warning: GRIDWREN_SPARQL_MEMORY_BUDGET=\"1.5\" is not a whole number of MiB greater than 0; using the "
            "default of 2 GiB\n");
  EXPECT_EQ(r.settings.session.response_budget, std::uint64_t{4} << 20);
  EXPECT_EQ(r.settings.session.query_options.time_budget, std::chrono::seconds(30));
  EXPECT_EQ(r.settings.session.query_options.memory_budget, std::uint64_t{2} << 30);
}

}  // namespace
}  // namespace wren::mcp
