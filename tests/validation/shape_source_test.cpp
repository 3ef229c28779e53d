/*
 * Checks how shape tables are found and served: splitting a path list, telling nc from cgmes
 * directories, loading each family once through ShapeSource, and looking up rows by key. The
 * ShapeDirs fixture builds a small directory tree for each test. ShapeSource receives a stub
 * loader, a stream for its warnings and the variable's value as an argument, so its choices,
 * caching and messages can be checked without real shape files. The last tests use the
 * process-wide functions and the compiled-in tables instead.
 */
#include "validation/shape_source.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "validation/generated/compiled_shapes.h"

namespace wren::validation {
namespace {

namespace fs = std::filesystem;

// Compares paths as exact text: path equality works by elements and would accept "a//b" for "a/b".
std::vector<std::string> texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.string());
  return out;
}

TEST(SplitPathList, SemicolonsQuotesAndEmptyEntries) {
  struct Case {
    std::string_view value;
    std::vector<std::string> want;
  };
  // Each semicolon outside quotes ends an entry, so "a;;b;" with three of them gives four entries,
  // two of them empty, and an empty value gives one empty entry. Quotes are dropped wherever they
  // stand, and one left open runs to the end of the value.
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a;b", {"a", "b"}},
      {"a;;b;", {"a", "", "b", ""}},
      {"\"c;d\";e", {"c;d", "e"}},
      {"x\"y\"z", {"xyz"}},
      {"\"open;end", {"open;end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(texts(split_path_list(c.value)), c.want);
  }
}

// A colon is an ordinary character here, even on platforms where it separates the entries of PATH.
TEST(SplitPathList, ColonsDoNotSplit) {
  EXPECT_EQ(texts(split_path_list("/a:/b")), (std::vector<std::string>{"/a:/b"}));
}

class ShapeDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // directories.
    root_ = fs::temp_directory_path() /
            ("wren_shape_source_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left behind.
    fs::remove_all(root_);
    fs::create_directories(empty());
    // An empty Validation folder is all that marks this directory as nc.
    fs::create_directories(nc() / "Validation");
    fs::create_directories(cgmes());
    std::ofstream(cgmes() / "61970-552-Header-AP-Con-Simple-SHACL.ttl") << "# header shapes\n";
    // Carries the marks of both families, to show which one wins.
    fs::create_directories(both() / "Validation");
    std::ofstream(both() / "61970-600-2_Topology-AP-Con-Simple-SHACL.ttl") << "\n";
    fs::create_directories(other());
    // A Turtle file with an unknown name, which must not make the directory count as cgmes.
    std::ofstream(other() / "unrelated.ttl") << "\n";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path empty() const { return root_ / "empty"; }
  fs::path nc() const { return root_ / "nc"; }
  fs::path cgmes() const { return root_ / "cgmes"; }
  fs::path both() const { return root_ / "both"; }
  fs::path other() const { return root_ / "other"; }
  // Joins the directories as the variable would hold them, without quotes, so a path containing a
  // semicolon would be split in two.
  std::string list(std::initializer_list<fs::path> dirs) const {
    std::string out;
    for (const auto& d : dirs) {
      if (!out.empty()) out += ';';
      out += d.string();
    }
    return out;
  }

  fs::path root_;
};

TEST_F(ShapeDirs, ClassifiesByValidationFolderThenKnownCgmesFile) {
  EXPECT_EQ(classify_shapes_dir(nc()), std::optional<std::string_view>("nc"));
  EXPECT_EQ(classify_shapes_dir(cgmes()), std::optional<std::string_view>("cgmes"));
  EXPECT_EQ(classify_shapes_dir(both()), std::optional<std::string_view>("nc"));
  EXPECT_EQ(classify_shapes_dir(empty()), std::nullopt);
  EXPECT_EQ(classify_shapes_dir(other()), std::nullopt);
  EXPECT_EQ(classify_shapes_dir(root_ / "missing"), std::nullopt);

  // both() stands before nc() and is the first nc match. It is passed over for cgmes although it
  // holds a known cgmes file, because a directory belongs to one family only.
  const std::vector<fs::path> dirs{empty(), both(), cgmes(), nc()};
  EXPECT_EQ(first_dir_of_family(dirs, "nc"), both());
  EXPECT_EQ(first_dir_of_family(dirs, "cgmes"), cgmes());
  EXPECT_EQ(first_dir_of_family(dirs, "other"), std::nullopt);
}

// Stands in for the shape-file import: one row under "X", or a failure.
const NodeShape loaded_rows[] = {NodeShape{}};
// At namespace scope, these arrays outlive the loader call, so the ShapeSet built on them stays
// usable after it returns.
constexpr ProfileRow loaded_profiles[] = {{"urn:p", "P"}};
constexpr std::string_view loaded_keywords[] = {"P"};

// Ignores the family and directory it is given, so what a test sees depends on ShapeSource alone.
util::Result<ShapeSet> loader_ok(std::string_view, const fs::path&) {
  return ShapeSet{loaded_rows, loaded_profiles, loaded_keywords};
}

util::Result<ShapeSet> loader_fails(std::string_view, const fs::path&) {
  return util::make_error(util::ErrorCode::Syntax, "bad turtle");
}

TEST_F(ShapeDirs, UnsetVariableGivesNothingAndNoMessage) {
  std::ostringstream warnings;
  ShapeSource source(&loader_ok, warnings);
  EXPECT_FALSE(source.family_shapes("cgmes", std::nullopt));
  EXPECT_FALSE(source.family_shapes("nc", std::nullopt));
  EXPECT_EQ(warnings.str(), "");
}

TEST_F(ShapeDirs, UnusableEntriesWarnedOncePerProcessAndFamiliesLoadFromTheirDirectory) {
  std::ostringstream warnings;
  ShapeSource source(&loader_ok, warnings);
  // The unusable directory comes first, so loading cgmes shows that the search goes on past it.
  const std::string variable = list({empty(), cgmes()});
  const auto cgmes_set = source.family_shapes("cgmes", variable);
  ASSERT_TRUE(cgmes_set);
  EXPECT_EQ(cgmes_set->shapes.size(), 1u);
  // No NC directory: compiled-in tables, without a message.
  EXPECT_FALSE(source.family_shapes("nc", variable));
  // Comparing the whole text also proves the count: both families looked through the same list,
  // yet the empty directory is named once.
  EXPECT_EQ(warnings.str(), "warning: GRIDWREN_SHACL_DIR names " + empty().string() +
                                ", which holds no NC or CGMES constraint files; ignoring it\n");
}

TEST_F(ShapeDirs, FailedLoadWarnsOnceAndIsNotRetried) {
  std::ostringstream warnings;
  ShapeSource source(&loader_fails, warnings);
  const std::string variable = list({cgmes()});
  EXPECT_FALSE(source.family_shapes("cgmes", variable));
  EXPECT_FALSE(source.family_shapes("cgmes", variable));
  // A second attempt would have written the message twice. The loader's own error text appears in
  // the parentheses.
  EXPECT_EQ(warnings.str(), "warning: GRIDWREN_SHACL_DIR names " + cgmes().string() +
                                " but the cgmes shapes could not be loaded (bad turtle); falling back to the "
                                "generated shape table\n");
}

TEST_F(ShapeDirs, FirstAnswerIsKeptEvenWhenTheVariableChanges) {
  std::ostringstream warnings;
  ShapeSource source(&loader_ok, warnings);
  EXPECT_FALSE(source.family_shapes("nc", std::nullopt));
  // nc was already answered with nothing for the unset variable, so a usable directory comes too
  // late. The cgmes family has its own answer and still loads.
  EXPECT_FALSE(source.family_shapes("nc", list({nc()})));
  EXPECT_TRUE(source.family_shapes("cgmes", list({cgmes()})));
  EXPECT_FALSE(source.family_shapes("unknown", list({cgmes()})));
  EXPECT_EQ(warnings.str(), "");
}

TEST_F(ShapeDirs, LoaderRefusesWhatIsNotADirectory) {
  const util::Result<ShapeSet> r = load_shapes_from_dir("cgmes", root_ / "missing");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "not a directory: " + (root_ / "missing").string());
}

// Each family's shapes are loaded once; settings handed after they were read
// would be quietly ignored, so handing them then stops the process.
TEST(ShapeSourceDeathTest, SettingsHandedAfterTheyWereReadStopTheProcess) {
  // This style runs the statement in a freshly started copy of the test program, so neither shapes
  // loaded by earlier tests nor those loaded here carry over between the processes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    (void)family_shapes("cgmes");
    use_shape_settings(ShapeSettings{"/elsewhere"});
  };
  // The text is matched against what the child process writes to standard error.
  EXPECT_DEATH(run(), "shape settings handed after the shapes were loaded");
}

TEST(ShapeTables, RecordsWithKeyScansInOrder) {
  constexpr std::string_view k_all[] = {"ALL"};
  constexpr std::string_view k_ae_as[] = {"AE", "AS"};
  constexpr std::string_view k_as[] = {"AS"};
  const NodeShape rows[] = {
      {.keys = k_ae_as, .source = "a"},
      {.keys = k_all, .source = "b"},
      {.keys = k_as, .source = "c"},
  };
  // Rows "a" and "c" carry "AS" and come back in table order. "ALL" is matched like any other key,
  // not as a wildcard, so row "b" is left out.
  const auto as = records_with_key(rows, "AS");
  ASSERT_EQ(as.size(), 2u);
  EXPECT_EQ(as[0]->source, "a");
  EXPECT_EQ(as[1]->source, "c");
  EXPECT_TRUE(records_with_key(rows, "DM").empty());
  // Keys are compared with regard to case.
  EXPECT_TRUE(records_with_key(rows, "as").empty());
}

TEST(ShapeTables, CompiledInTablesServeWithoutShapeFiles) {
  // Equal data pointers show that the compiled-in table itself is served, not a copy with the same
  // content.
  EXPECT_EQ(cgmes_shape_table().data(), compiled_cgmes_shapes().data());
  EXPECT_EQ(nc_shape_table().data(), compiled_nc_shapes().data());
  EXPECT_TRUE(profile_rules("FH").empty());
  EXPECT_TRUE(profile_rules("EQBD!NS").empty());
  // These are exact counts: adding or removing a profile row or keyword means changing them too.
  EXPECT_EQ(cgmes_profile_table().rows.size(), 22u);
  EXPECT_EQ(cgmes_profile_table().keywords.size(), 11u);
  EXPECT_EQ(nc_profile_table().rows.size(), 36u);
  EXPECT_EQ(nc_profile_table().keywords.size(), 18u);
}

}  // namespace
}  // namespace wren::validation
