/*
 * Follows the search path setting from its raw text to the vocabulary in use: splitting it into
 * directories, recognising which family a directory holds, loading that family, and falling back
 * to the compiled tables. Most tests pass the result of read_rdfs_dirs to choose_family_schema,
 * then check both the vocabulary returned and the exact warnings written to a temporary stream. A
 * marker vocabulary stands in for the compiled one, so a fallback can be told from a load. The
 * final tests cover the process-wide registry, which is built once per process, so those that hand
 * it settings run in a child process.
 */
#include "schema/vocabulary_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "model/compiled_vocabularies.h"
#include "model/type_registry.h"
#include "rdfs_fixture.h"

namespace wren::schema {
namespace {

using testing::ontology;
using testing::rdf_doc;
using testing::rdfs_class;
using testing::TempDir;

// Collects what a run writes as warnings.
class Warnings {
 public:
  Warnings() : file_(std::tmpfile()) {}
  ~Warnings() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  // Returns everything written so far. The rewind is also what permits reading after writing on
  // one C stream. Reading runs to the end of the file, so later warnings are appended and a second
  // call returns old and new text together.
  std::string text() {
    std::rewind(file_);
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, n);
    return out;
  }

 private:
  std::FILE* file_;
};

// The contents hardly matter; the address of this array is what identifies the compiled
// vocabulary.
constexpr model::ClassDef marker_classes[] = {{std::nullopt, "", "Compiled", "Compiled", {}, {}, "", true}};
constexpr model::Vocabulary compiled{marker_classes, {}, {}, {}};

// Compares addresses, not contents. Copies of compiled still point at marker_classes, so this also
// works on a vocabulary returned by value.
bool is_compiled(const model::Vocabulary& v) { return v.classes.data() == compiled.classes.data(); }

std::string first_warning(const std::string& entry) {
  return "warning: GRIDWREN_RDFS_DIR lists " + entry +
         ", which holds no CGMES or NC RDFS vocabularies; ignoring it\n";
}

void write_cgmes_at(const std::filesystem::path& dir, std::string_view cls) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before any test reads it.
  std::ofstream(dir / "61970-600-2_Equipment-AP-Voc-RDFS2020.rdf")
      << rdf_doc(ontology("EQ", "http://x/EQ/3.0") + rdfs_class(cls));
}
void write_cgmes(const TempDir& dir, std::string_view cls) { write_cgmes_at(dir.path(), cls); }
void write_nc(const TempDir& dir, std::string_view cls) {
  dir.write("Contingency-AP-Voc-RDFS2020.rdf", rdf_doc(ontology("CO", "http://x/CO/2.3") + rdfs_class(cls)));
}

// Empty pieces and spaces are kept, so "a;" gives two entries and an empty value gives one empty
// entry. Quotes are removed and protect a semicolon: "c:\x;y";d splits only at the second one. An
// unclosed quote runs to the end of the value.
TEST(SplitSearchPath, Table) {
  using V = std::vector<std::string>;
  struct Case {
    std::string_view value;
    V entries;
  } cases[] = {
      {"a;b", {"a", "b"}},
      {"a;;b", {"a", "", "b"}},
      {"a;", {"a", ""}},
      {"", {""}},
      {"\"c:\\x;y\";d", {"c:\\x;y", "d"}},
      {" a ; b", {" a ", " b"}},
      {"\"unclosed;x", {"unclosed;x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(split_search_path(c.value), c.entries);
  }
}

TEST(DirHasFamilyRdfs, ByEntryNames) {
  TempDir both, nc_only, sub, none;
  write_cgmes(both, "A");
  write_nc(both, "B");
  write_nc(nc_only, "B");
  // A directory with a vocabulary's name still counts, since only entry names are looked at.
  // Reading it fails later, at load time.
  std::filesystem::create_directory(sub.path() / "61970-600-2_X-AP-Voc-RDFS2020.rdf");
  none.write("readme.txt", "x");
  EXPECT_EQ(dir_has_family_rdfs(both.str()), &cgmes_family());
  EXPECT_EQ(dir_has_family_rdfs(nc_only.str()), &nc_family());
  EXPECT_EQ(dir_has_family_rdfs(sub.str()), &cgmes_family());
  EXPECT_EQ(dir_has_family_rdfs(none.str()), nullptr);
  EXPECT_EQ(dir_has_family_rdfs(none.str() + "/missing"), nullptr);
  EXPECT_EQ(dir_has_family_rdfs(none.str() + "/readme.txt"), nullptr);
  EXPECT_EQ(dir_has_family_rdfs(""), nullptr);
}

TEST(VocabularySource, UnsetVariableUsesCompiledSilently) {
  Warnings w;
  auto dirs = read_rdfs_dirs(nullptr, w.file());
  EXPECT_FALSE(dirs.has_value());
  EXPECT_TRUE(is_compiled(choose_family_schema(dirs, "cgmes", compiled, w.file())));
  EXPECT_TRUE(is_compiled(choose_family_schema(dirs, "nc", compiled, w.file())));
  EXPECT_EQ(w.text(), "");
}

TEST(VocabularySource, EmptyVariableWarnsOnce) {
  Warnings w;
  auto dirs = read_rdfs_dirs("", w.file());
  ASSERT_TRUE(dirs.has_value());
  // A variable set to nothing differs from an unset one: it yields one empty entry, which stays in
  // the list after the warning. The two lookups below must not repeat that warning.
  EXPECT_EQ(*dirs, std::vector<std::string>{""});
  EXPECT_TRUE(is_compiled(choose_family_schema(dirs, "cgmes", compiled, w.file())));
  EXPECT_TRUE(is_compiled(choose_family_schema(dirs, "nc", compiled, w.file())));
  EXPECT_EQ(w.text(), "warning: GRIDWREN_RDFS_DIR lists , which holds no CGMES or NC RDFS vocabularies; ignoring it\n");
}

TEST(VocabularySource, MissingDirectoryThenNcDirectory) {
  TempDir nc_dir;
  write_nc(nc_dir, "FromFiles");
  std::string missing = nc_dir.str() + "/missing";
  Warnings w;
  auto dirs = read_rdfs_dirs((missing + ";" + nc_dir.str()).c_str(), w.file());
  // No listed directory holds CGMES files, so this falls back without a warning of its own. The
  // missing first entry does not keep the nc lookup from reaching the second.
  model::Vocabulary cgmes = choose_family_schema(dirs, "cgmes", compiled, w.file());
  model::Vocabulary nc = choose_family_schema(dirs, "nc", compiled, w.file());
  EXPECT_TRUE(is_compiled(cgmes));
  ASSERT_EQ(nc.classes.size(), 1u);
  EXPECT_EQ(nc.classes[0].type_key, "nc:FromFiles");
  EXPECT_EQ(w.text(), first_warning(missing));
}

TEST(VocabularySource, DirectoryWithBothFamiliesServesCgmesOnly) {
  TempDir both, nc_dir;
  write_cgmes(both, "CgmesClass");
  write_nc(both, "NcInBoth");
  write_nc(nc_dir, "NcAlone");
  Warnings w;
  auto dirs = read_rdfs_dirs(both.str().c_str(), w.file());
  model::Vocabulary cgmes = choose_family_schema(dirs, "cgmes", compiled, w.file());
  ASSERT_EQ(cgmes.classes.size(), 1u);
  EXPECT_EQ(cgmes.classes[0].name, "CgmesClass");
  // A directory belongs to one family, and CGMES wins when both are present. The nc file beside it
  // is passed over silently.
  EXPECT_TRUE(is_compiled(choose_family_schema(dirs, "nc", compiled, w.file())));
  EXPECT_EQ(w.text(), "");

  // Another directory holding only nc files serves nc.
  auto more = read_rdfs_dirs((both.str() + ";" + nc_dir.str()).c_str(), w.file());
  model::Vocabulary nc = choose_family_schema(more, "nc", compiled, w.file());
  ASSERT_EQ(nc.classes.size(), 1u);
  EXPECT_EQ(nc.classes[0].name, "NcAlone");
}

// The first directory that holds the family decides: when its load fails, the compiled table is
// used even though a good directory follows. In the third case the byte 0xFF can never occur in
// UTF-8, hence the error at index 0.
TEST(VocabularySource, FailedLoadWarnsAndDoesNotTryLaterDirectories) {
  struct Case {
    std::string_view name;
    std::string_view bytes;  // empty: a subdirectory of that name
    std::string reason;      // '@' stands for the file's path, '#' for its directory
  } cases[] = {
      {"61970-600-2_X-AP-Voc-RDFS2020.rdf", "", "cannot read @: Is a directory"},
      {"61970-600-2_X-AP-Voc-RDFS2020.rdf", "<rdf:RDF><a></b></rdf:RDF>", "mismatched end tag"},
      {"61970-600-2_X-AP-Voc-RDFS2020.rdf", "\xFF\xFE<\0r\0", "cannot read @: invalid utf-8 sequence of 1 bytes from index 0"},
      {"61970-600-2_X-AP-Voc-RDFS2020.rdf", "plain text, not XML", "at line 1 column 1"},
      {"61970-600-2_X-AP-Voc-RDFS2020.rdf", "<html><body>not a vocabulary</body></html>",
       "no RDFS classes in the files matched by #/61970-600-2_*-AP-Voc-RDFS2020.rdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TempDir bad, good;
    std::string path = (bad.path() / c.name).string();
    if (c.bytes.empty()) {
      std::filesystem::create_directory(path);
    } else {
      bad.write(c.name, c.bytes);
    }
    write_cgmes(good, "Good");
    Warnings w;
    auto dirs = read_rdfs_dirs((bad.str() + ";" + good.str()).c_str(), w.file());
    model::Vocabulary v = choose_family_schema(dirs, "cgmes", compiled, w.file());
    EXPECT_TRUE(is_compiled(v));
    std::string text = w.text();
    std::string reason = c.reason;
    // The directory is created at run time, so the placeholders can be filled in only here.
    if (auto at = reason.find('@'); at != std::string::npos) reason.replace(at, 1, path);
    if (auto hash = reason.find('#'); hash != std::string::npos) reason.replace(hash, 1, bad.str());
    EXPECT_TRUE(text.starts_with("warning: GRIDWREN_RDFS_DIR set but the cgmes schema could not be loaded ("))
        << text;
    EXPECT_TRUE(text.ends_with("); falling back to the generated class table\n")) << text;
    // The reason is searched for inside the text because some rows give only part of the message.
    // The newline count then shows that no second warning was written.
    EXPECT_NE(text.find(reason), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  }
}

TEST(VocabularySource, SpecialFilesNamedLikeVocabulariesAreSkippedWithAWarning) {
  // A FIFO would block the first read forever, /dev/zero would fill memory.
  struct Case {
    const char* kind;
    // Must return void, because ASSERT_EQ leaves the enclosing function with a plain return.
    std::function<void(const std::filesystem::path&)> make;
  } cases[] = {
      {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    write_cgmes(dir, "Good");
    const std::filesystem::path special = dir.path() / "61970-600-2_Z-AP-Voc-RDFS2020.rdf";
    c.make(special);
    Warnings w;
    auto dirs = read_rdfs_dirs(dir.str().c_str(), w.file());
    model::Vocabulary v = choose_family_schema(dirs, "cgmes", compiled, w.file());
    // The good file next to the special one is still loaded. This differs from a subdirectory with
    // a vocabulary's name, which fails the whole load.
    EXPECT_FALSE(is_compiled(v));
    EXPECT_EQ(w.text(), "warning: skipping " + special.string() + ": not a regular file\n");
  }
}

TEST(VocabularySource, DirectoryNameThatIsNoValidPattern) {
  TempDir parent;
  TempDir::Sub odd(parent, "odd*dir");
  write_cgmes_at(odd.path(), "A");
  Warnings w;
  // The directory is recognised by its entries, so it gets no warning about holding no
  // vocabularies. The failure comes at load time, when its path becomes part of a file pattern;
  // the reported position is the zero-based index of the '*' in that path.
  auto dirs = read_rdfs_dirs(odd.str().c_str(), w.file());
  EXPECT_TRUE(is_compiled(choose_family_schema(dirs, "cgmes", compiled, w.file())));
  EXPECT_EQ(w.text(), "warning: GRIDWREN_RDFS_DIR set but the cgmes schema could not be loaded (Pattern syntax error near position " +
                          std::to_string(odd.str().find('*')) +
                          ": wildcards are only allowed in the file name); falling back to the generated class table\n");
}

TEST(VocabularySource, UnknownFamilyOrEmptyListUsesCompiled) {
  TempDir nc_dir;
  write_nc(nc_dir, "X");
  Warnings w;
  std::optional<std::vector<std::string>> dirs = std::vector<std::string>{nc_dir.str()};
  EXPECT_TRUE(is_compiled(choose_family_schema(dirs, "other", compiled, w.file())));
  // A list that is set but empty behaves like an unset variable and gives no warning.
  EXPECT_TRUE(is_compiled(choose_family_schema(std::vector<std::string>{}, "nc", compiled, w.file())));
  EXPECT_EQ(w.text(), "");
}

// The process-wide registry is built from the settings handed to it, in a
// fresh process.
TEST(VocabularySourceDeathTest, ProcessRegistryReadsTheSettings) {
  // This style starts the test binary again for the child, so no registry from earlier tests
  // exists there. The child runs the body from the top and makes its own nc_dir, which is why the
  // pattern below accepts any path before /missing.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir nc_dir;
  write_nc(nc_dir, "FromFiles");
  const std::string missing = nc_dir.str() + "/missing";
  const std::string value = missing + ";" + nc_dir.str();
  auto run = [&] {
    // Has to come before type_registry(), which reads the settings when it builds the registry.
    use_vocabulary_settings(VocabularySettings{value});
    const model::TypeRegistry& reg = type_registry();
    bool cgmes_compiled = reg.families[0].vocabulary.classes.data() == model::compiled_cgmes_vocabulary().classes.data();
    bool nc_loaded = model::class_by_key(reg, "nc:FromFiles") != nullptr && reg.families[1].vocabulary.classes.size() == 1;
    // Marks the end of the registry's output. With the pattern anchored at both ends, the single
    // warning must come before it and nothing else may be printed.
    std::fprintf(stderr, "done\n");
    std::exit(cgmes_compiled && nc_loaded ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
              "^warning: GRIDWREN_RDFS_DIR lists .*/missing, which holds no CGMES or NC RDFS vocabularies; "
              "ignoring it\ndone\n$");
}

// The registry is built from the settings once; settings handed after they
// were read would be quietly ignored, so handing them then stops the process.
TEST(VocabularySourceDeathTest, SettingsHandedAfterTheyWereReadStopTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    (void)type_registry();
    use_vocabulary_settings(VocabularySettings{"/elsewhere"});
  };
  EXPECT_DEATH(run(), "vocabulary settings handed after the vocabularies were chosen");
}

// Runs in the test process itself, to which no test here hands settings, since the death tests do
// so only in their children. Equal addresses show that repeated calls return one registry.
TEST(VocabularySource, ProcessRegistryUsesTheCompiledTablesWhenUnset) {
  const model::TypeRegistry& reg = type_registry();
  EXPECT_EQ(&reg, &type_registry());
  ASSERT_EQ(reg.families.size(), 2u);
  EXPECT_EQ(reg.families[0].vocabulary.classes.data(), model::compiled_cgmes_vocabulary().classes.data());
  EXPECT_EQ(reg.families[1].vocabulary.classes.data(), model::compiled_nc_vocabulary().classes.data());
  EXPECT_FALSE(rdfs_dirs().has_value());
}

}  // namespace
}  // namespace wren::schema
