/*
 * Checks file name patterns in which '*' stands for any run of characters. wildcard_match compares
 * one pattern with one name and needs no disk, so a table covers it. expand_file_pattern applies
 * such a pattern to the entries of a directory, and its tests run in a fixture that creates the
 * directory before each test and removes it afterwards.
 */
#include "schema/file_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace wren::schema {
namespace {

namespace fs = std::filesystem;

// The pattern must cover the whole name, so "x.rdf" does not match "x.rdfs". A star may stand for
// nothing, as in "a**" with "a". For "a*b*c" and "aXbYbZc" the stars can take "X" and "YbZ".
TEST(WildcardMatch, Table) {
  struct Case {
    std::string_view pattern, name;
    bool match;
  } cases[] = {
      {"*-AP-Voc-RDFS2020.rdf", "Equipment-AP-Voc-RDFS2020.rdf", true},
      {"*-AP-Voc-RDFS2020.rdf", "-AP-Voc-RDFS2020.rdf", true},
      {"*-AP-Voc-RDFS2020.rdf", "Equipment-AP-Voc-RDFS2019.rdf", false},
      {"*-AP-Voc-RDFS2020.rdf", "Equipment-ap-voc-rdfs2020.rdf", false},  // case-sensitive
      {"61970-600-2_*-AP-Voc-RDFS2020.rdf", "61970-600-2_Topology-AP-Voc-RDFS2020.rdf", true},
      {"61970-600-2_*-AP-Voc-RDFS2020.rdf", "Topology-AP-Voc-RDFS2020.rdf", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*", "", true},
      {"", "", true},
      {"", "x", false},
      {"a**", "a", true},
      {"x.rdf", "x.rdf", true},
      {"x.rdf", "x.rdfs", false},
      {"?", "?", true},  // only '*' is special
      {"?", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.name));
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match);
  }
}

class ExpandFilePattern : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("wren_pattern_" + std::to_string(::getpid()));
    // The name varies only with the process id, so a directory left by an earlier run with the
    // same id is cleared first.
    fs::remove_all(dir);
    fs::create_directories(dir / "B-AP-Voc-RDFS2020.rdf");  // a directory counts as an entry
    for (const char* name : {"A-AP-Voc-RDFS2020.rdf", "C-AP-Voc-RDFS2019.rdf", "notes.txt"}) {
      std::ofstream(dir / name) << "x";
    }
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(ExpandFilePattern, MatchesEntriesOfTheDirectory) {
  auto r = expand_file_pattern(dir.string() + "/*-AP-Voc-RDFS2020.rdf");
  ASSERT_TRUE(r.ok());
  std::vector<std::string> got = r.value();
  // Sorted before comparing, so the test does not depend on the order in which the directory lists
  // its entries.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{dir.string() + "/A-AP-Voc-RDFS2020.rdf",
                                           dir.string() + "/B-AP-Voc-RDFS2020.rdf"}));
}

TEST_F(ExpandFilePattern, MissingDirectoryGivesNothing) {
  auto r = expand_file_pattern(dir.string() + "/missing/*.rdf");
  // A directory that does not exist counts as no matches, not as an error.
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().empty());
}

TEST_F(ExpandFilePattern, WildcardInDirectoryIsRejected) {
  auto r = expand_file_pattern("/tmp/a*b/x.rdf");
  ASSERT_FALSE(r.ok());
  // The position counts from zero: in "/tmp/a*b/x.rdf" the star is at index 6.
  EXPECT_EQ(r.error().message, "Pattern syntax error near position 6: wildcards are only allowed in the file name");
}

}  // namespace
}  // namespace wren::schema
