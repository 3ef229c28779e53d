/*
 * Checks the readers of two kinds of manifest, both of which link a keyword to other resources.
 * Group manifests are Turtle files whose imports are reduced to file stems, and
 * read_group_manifests merges a folder of them into a map from stem to keywords. Profile manifests
 * are RDF/XML files that yield a keyword with the IRIs of a profile. The tests write small files
 * into a TempDir, read them back and compare results or exact error messages, and the last test
 * reads the installed profile data if present.
 */
#include "schema/shacl/manifests.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace wren::schema::shacl {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Owns a fresh directory for one test and deletes it with all its content when it goes out of
// scope, including when an ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "wren-shacl-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the string's own buffer, so pattern holds the real path
    // only after this call and must be copied to path_ afterwards.
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw on a failed removal, which matters because an
    // exception leaving a destructor ends the program.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Creates missing parent folders, so a name such as "Validation/a.ttl" works directly. An
  // existing file is overwritten, and the temporary stream has closed it by the time the path is
  // returned.
  fs::path write(const std::string& name, const std::string& text) const {
    const fs::path p = path_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  fs::path path_;
};

// The keyword goes into the Turtle text as it stands, so callers supply the quotes themselves.
// That lets a test pass "5" to get a number instead of a string.
std::string manifest(const std::string& keyword, const Lines& imports) {
  std::string text =
      "@prefix dcat: <http://www.w3.org/ns/dcat#> .\n"
      "@prefix owl: <http://www.w3.org/2002/07/owl#> .\n"
      "@prefix val: <https://ap-val.example/x#> .\n"
      "val:Ontology dcat:keyword " + keyword + " .\n";
  for (const auto& i : imports) text += "val: owl:imports " + i + " .\n";
  return text;
}

TEST(ReadUtf8File, SpecialFilesAreRefusedWithoutBeingOpened) {
  // A FIFO would block the open forever, /dev/zero would never end.
  TempDir dir;
  const fs::path fifo = dir.path() / "shapes.ttl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir.path() / "zero.ttl";
  // The link makes the check see through to its target: a regular-looking name that leads to a
  // device must be refused too, and the message names the link.
  fs::create_symlink("/dev/zero", zero);
  for (const fs::path& p : {fifo, zero}) {
    SCOPED_TRACE(p.string());
    const util::Result<std::string> r = read_utf8_file(p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "cannot read " + p.string() + ": not a regular file");
  }
}

TEST(GroupManifest, ImportStems) {
  // The stem is what follows the last slash, without angle brackets and without the .ttl ending,
  // even a doubled one. Text without a slash is kept whole apart from that, and text ending in a
  // slash gives an empty stem.
  struct Case {
    const char* text;
    const char* stem;
  } cases[] = {
      {"https://host/NCP/SHACL/AssessedElement-AP-Con-Simple-SHACL.ttl", "AssessedElement-AP-Con-Simple-SHACL"},
      {"<https://host/a.ttl>", "a"},
      {"<<x/a.ttl.ttl>>", "a"},
      {"ex:NoSlash", "ex:NoSlash"},
      {"dir/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(import_stem(c.text), c.stem);
  }
}

TEST(GroupManifest, ReadsKeywordAndSortedUniqueStems) {
  TempDir dir;
  const fs::path p = dir.write("m.ttl", manifest("\"AE\"", {"<https://h/p/Z-SHACL.ttl>", "<https://h/p/A-SHACL.ttl>",
                                                            "<https://h/p/Z-SHACL.ttl>", "<NoSlash.ttl>"}));
  util::Result<GroupManifest> m = read_group_manifest(p);
  ASSERT_TRUE(m.ok()) << m.error().message;
  EXPECT_EQ(m.value().keyword, "AE");
  // Four imports give three stems, because Z-SHACL is imported twice. The result is sorted, not in
  // file order.
  EXPECT_EQ(m.value().stems, (Lines{"A-SHACL", "NoSlash", "Z-SHACL"}));
}

TEST(GroupManifest, Errors) {
  TempDir dir;
  // The keyword is present but is a number, which is treated like a missing one.
  const fs::path number = dir.write("n.ttl", manifest("5", {"<https://h/a.ttl>"}));
  util::Result<GroupManifest> m = read_group_manifest(number);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message, "no dcat:keyword in " + number.string());

  // An empty keyword string also counts as missing.
  const fs::path empty = dir.write("e.ttl", manifest("\"\"", {}));
  EXPECT_EQ(read_group_manifest(empty).error().message, "no dcat:keyword in " + empty.string());

  // The byte 0xFF cannot occur in UTF-8, so reading fails before the Turtle text is looked at.
  const fs::path bad = dir.write("b.ttl", "val:x dcat:keyword \"\xff\" .");
  EXPECT_EQ(read_group_manifest(bad).error().message, "cannot read " + bad.string() + ": not valid UTF-8");

  const fs::path missing = dir.path() / "missing.ttl";
  EXPECT_EQ(read_group_manifest(missing).error().message,
            "cannot read " + missing.string() + ": No such file or directory");
}

TEST(GroupManifests, KeysPerStem) {
  TempDir dir;
  const fs::path v = dir.path() / "Validation";
  // The files are written out of name order on purpose of comparison: b.ttl comes before a.ttl
  // here, yet "AE" is expected ahead of "SHS".
  dir.write("Validation/b.ttl", manifest("\"SHS\"", {"<https://h/X.ttl>"}));
  dir.write("Validation/a.ttl", manifest("\"AE\"", {"<https://h/X.ttl>", "<https://h/A.ttl>"}));
  dir.write("Validation/c.ttl", manifest("\"ALL\"", {"<https://h/X.ttl>", "<https://h/Y.ttl>", "<https://h/Z.ttl>"}));
  dir.write("Validation/d.ttl", manifest("\"ALL\"", {"<https://h/X.ttl>", "<https://h/Y.ttl>"}));  // wins
  dir.write("Validation/e.ttl", manifest("\"AE\"", {"<https://h/A.ttl>"}));
  // The extension is matched with its case. If this file were read, its text would offer no
  // keyword and the whole call would fail.
  dir.write("Validation/ignored.TTL", "not read");
  util::Result<GroupMap> map = read_group_manifests(v);
  ASSERT_TRUE(map.ok()) << map.error().message;
  Lines got;
  for (const auto& [stem, keys] : map.value()) {
    std::string line = stem + ":";
    for (const auto& k : keys) line += " " + k;
    got.push_back(line);
  }
  // X is imported under AE, SHS and ALL but lists just the first two, so ALL serves stems that
  // have no other key, such as Y. Z is missing because it stands only in c.ttl, whose ALL list is
  // replaced by that of d.ttl. A is named by two AE manifests and still has one AE.
  EXPECT_EQ(got, (Lines{"A: AE", "X: AE SHS", "Y: ALL"}));
}

TEST(GroupManifests, FirstFailureFailsTheWhole) {
  TempDir dir;
  dir.write("V/a.ttl", manifest("\"AE\"", {"<https://h/X.ttl>"}));
  const fs::path bad = dir.write("V/b.ttl", "# nothing");
  util::Result<GroupMap> map = read_group_manifests(dir.path() / "V");
  // a.ttl is valid and comes first, but its entries are not returned as a partial map.
  ASSERT_FALSE(map.ok());
  EXPECT_EQ(map.error().message, "no dcat:keyword in " + bad.string());
  const fs::path none = dir.path() / "none";
  EXPECT_EQ(read_group_manifests(none).error().message,
            "cannot list " + none.string() + ": No such file or directory");
}

// Wraps a body in an XML declaration and an rdf:RDF root that binds the prefixes used by the
// tests, so a body can be well-formed or broken on its own.
std::string prof(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
         "xmlns:dcat=\"http://www.w3.org/ns/dcat#\" xmlns:owl=\"http://www.w3.org/2002/07/owl#\">\n" +
         body + "</rdf:RDF>\n";
}

TEST(ProfileManifests, ReadsKeywordAndIris) {
  TempDir dir;
  dir.write("PROF/b.rdf", prof(
      "<rdf:Description rdf:about=\"https://ap.example/PS\">\n"
      "  <owl:versionIRI rdf:resource=\"https://ap.example/PS/2.4\"/>\n"
      "  <dcat:keyword> PS&#32;</dcat:keyword>\n"
      "  <owl:versionIRI rdf:resource=\"https://ap.example/PS/2.3\"/>\n"
      "  <owl:versionIRI rdf:resource=\"https://ap.example/PS/2.4\"/>\n"
      "</rdf:Description>\n"
      "<rdf:Description rdf:about=\"https://other\">\n"
      "  <dcat:keyword>XX</dcat:keyword>\n"
      "  <owl:versionIRI rdf:resource=\"https://other/1\"/>\n"
      "</rdf:Description>\n"));
  dir.write("PROF/a.rdf", prof(
      "<rdf:Description rdf:about=\"https://ap.example/AE\">\n"
      "  <rdf:Description rdf:about=\"https://nested\"><dcat:keyword>NESTED</dcat:keyword></rdf:Description>\n"
      "  <dcat:keyword>AE</dcat:keyword>\n"
      "</rdf:Description>\n"));
  // This description has no rdf:about, and the one in d.rdf has no keyword. Both files are left
  // out of the list without an error.
  dir.write("PROF/c.rdf", prof("<rdf:Description><dcat:keyword>NOABOUT</dcat:keyword></rdf:Description>\n"));
  dir.write("PROF/d.rdf", prof("<rdf:Description rdf:about=\"https://x\"/>\n"));
  dir.write("PROF/e.rdf", prof("<rdf:Description rdf:about=\"https://ap.example/AE2\">"
                               "<dcat:keyword>AE</dcat:keyword></rdf:Description>\n"));
  dir.write("PROF/skip.xml", "not read");
  util::Result<std::vector<ProfileManifest>> list = read_profile_manifests(dir.path() / "PROF");
  ASSERT_TRUE(list.ok()) << list.error().message;
  Lines got;
  for (const auto& m : list.value()) {
    std::string line = m.keyword + ":";
    for (const auto& i : m.iris) line += " " + i;
    got.push_back(line);
  }
  // Entries follow the file names a, b, e, and the two with keyword AE stay separate. For a.rdf
  // the nested description's keyword is passed over. For b.rdf the spaces around PS are trimmed,
  // the second description is ignored, and version 2.4, given twice and ahead of 2.3, appears once
  // in sorted order.
  EXPECT_EQ(got, (Lines{"AE: https://ap.example/AE",
                        "PS: https://ap.example/PS https://ap.example/PS/2.3 https://ap.example/PS/2.4",
                        "AE: https://ap.example/AE2"}));
}

TEST(ProfileManifests, EmptyFolderAndErrors) {
  TempDir dir;
  fs::create_directories(dir.path() / "PROF");
  util::Result<std::vector<ProfileManifest>> empty = read_profile_manifests(dir.path() / "PROF");
  // An existing folder without manifests is a success with an empty list, while a missing folder
  // is an error.
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());

  const fs::path none = dir.path() / "NOPROF";
  EXPECT_EQ(read_profile_manifests(none).error().message,
            "cannot list " + none.string() + ": No such file or directory");

  // The description is never closed, so the XML is not well-formed. The message must begin with
  // the path of the file at fault.
  const fs::path bad = dir.write("P2/a.rdf", prof("<rdf:Description rdf:about=\"x\">"));
  util::Result<std::vector<ProfileManifest>> broken = read_profile_manifests(dir.path() / "P2");
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().message.starts_with(bad.string() + ": ")) << broken.error().message;

  // The entity is not declared anywhere, so the file has to fail instead of giving a keyword with
  // the reference dropped.
  dir.write("P3/a.rdf", prof("<rdf:Description rdf:about=\"x\"><dcat:keyword>&bogus;</dcat:keyword>"
                             "</rdf:Description>"));
  EXPECT_FALSE(read_profile_manifests(dir.path() / "P3").ok());
}

TEST(ProfileManifests, EveryCutReadsOrFails) {
  TempDir dir;
  const std::string text = prof(
      "<rdf:Description rdf:about=\"https://ap.example/PS\">\n"
      "  <dcat:keyword>PS</dcat:keyword>\n"
      "  <owl:versionIRI rdf:resource=\"https://ap.example/PS/2.4\"/>\n"
      "</rdf:Description>\n");
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    // Each round overwrites the same file, so the folder holds exactly one manifest at a time.
    const fs::path p = dir.write("P/a.rdf", text.substr(0, cut));
    util::Result<std::vector<ProfileManifest>> list = read_profile_manifests(dir.path() / "P");
    // Success is demanded for the full text alone. A shorter text may be read too, since losing
    // just the final newline leaves a complete document, so a cut is checked only for the form of
    // its error.
    if (cut == text.size()) {
      ASSERT_TRUE(list.ok()) << list.error().message;
      ASSERT_EQ(list.value().size(), 1u);
      EXPECT_EQ(list.value()[0].iris, (Lines{"https://ap.example/PS", "https://ap.example/PS/2.4"}));
    } else if (!list.ok()) {
      EXPECT_TRUE(list.error().message.starts_with(p.string() + ": ")) << list.error().message;
    }
  }
}

TEST(ProfileManifests, RealProfileFolder) {
  const fs::path folder = fs::path(WREN_DATA_DIR) / "rdfs" / "nc" / "PROF";
  // The data folder is optional, so a checkout without it skips the test instead of failing.
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no data at " << folder;
  util::Result<std::vector<ProfileManifest>> list = read_profile_manifests(folder);
  ASSERT_TRUE(list.ok()) << list.error().message;
  // A lower bound, so that adding profiles to the data does not break the test.
  EXPECT_GE(list.value().size(), 15u);
  for (const auto& m : list.value()) {
    SCOPED_TRACE(m.keyword);
    EXPECT_FALSE(m.keyword.empty());
    EXPECT_GE(m.iris.size(), 2u);  // the profile IRI and its version
  }
}

}  // namespace
}  // namespace wren::schema::shacl
