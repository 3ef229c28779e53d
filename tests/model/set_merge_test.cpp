// A model set's decode (its later files decoded only to be merged, and merged
// at once) against the plain reference: each file decoded alone, whole, into a
// model of its own, and the models merged one after another, plainly.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/compiled_vocabularies.h"
#include "model/decode.h"
#include "model/read_pipeline.h"
#include "model_fixture.h"
#include "plain_merge.h"

namespace wren::model {
namespace {

namespace fs = std::filesystem;
using testing::doc;
using testing::first_difference;
using testing::merge_plainly;
using testing::test_registry;

const SplitPolicy one_piece{std::numeric_limits<std::size_t>::max(), 1, 1};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The set's outcome against the plain one, read with the policy: empty when
// they agree (the same model, or the same first error in file order), else
// what differs.
std::string set_against_plain(const std::vector<fs::path>& files, const TypeRegistry& registry,
                              const SplitPolicy& policy) {
  auto set = decode_model_set(files, registry, policy);
  std::optional<ModelIndex> expected;
  for (const fs::path& f : files) {
    auto alone = decode_rdfxml(read_text(f), registry, one_piece);
    if (!alone.ok()) {
      if (set.ok()) return "the set decoded, but " + f.filename().string() + " fails: " + alone.error().message;
      if (set.error().message != alone.error().message) {
        return "error " + set.error().message + " against " + alone.error().message;
      }
      return {};
    }
    if (!expected) {
      expected.emplace(std::move(alone).value());
    } else {
      merge_plainly(*expected, std::move(alone).value(), registry);
    }
  }
  if (!set.ok()) return "the set fails: " + set.error().message;
  if (!expected) expected.emplace();  // no files
  return first_difference(set.value(), *expected);
}

// Documents written to a directory of this test's own (the process id keeps
// runs from several checkouts apart).
class TwoFiles {
 public:
  TwoFiles() : dir_(fs::path(::testing::TempDir()) / ("set_merge_" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~TwoFiles() { fs::remove_all(dir_); }
  std::vector<fs::path> write(const std::string& first, const std::string& second) {
    const std::vector<fs::path> paths{dir_ / "a.xml", dir_ / "b.xml"};
    std::ofstream(paths[0], std::ios::binary) << first;
    std::ofstream(paths[1], std::ios::binary) << second;
    return paths;
  }

 private:
  fs::path dir_;
};

// Objects that come before each case's own, in both files: so that small
// windows read each file in several pieces, and every filler id repeats.
std::string fillers() {
  std::string out;
  for (int i = 0; i < 30; ++i) {
    out += "<cim:Conductor rdf:ID=\"_f" + std::to_string(i) + "\"><cim:IdentifiedObject.name>f</cim:IdentifiedObject.name></cim:Conductor>\n";
  }
  return out;
}

struct TwoFileCase {
  const char* what;
  const char* first;  // bodies, after the fillers
  const char* second;
};

const TwoFileCase two_file_cases[] = {
    {"an id described in both files: a value replaced, one added, reference lists adding up, a reference replaced",
     "<cim:Conductor rdf:ID=\"_a\"><cim:IdentifiedObject.name>a1</cim:IdentifiedObject.name>"
     "<cim:Conductor.length>1</cim:Conductor.length><cim:X.refs rdf:resource=\"#_a\"/><cim:X.refs rdf:resource=\"#_t\"/>"
     "</cim:Conductor>\n<cim:Terminal rdf:ID=\"_t\"><cim:Terminal.ConductingEquipment rdf:resource=\"#_a\"/></cim:Terminal>\n",
     "<cim:Conductor rdf:ID=\"_a\"><cim:IdentifiedObject.name>a2</cim:IdentifiedObject.name>"
     "<cim:IdentifiedObject.description>d</cim:IdentifiedObject.description>"
     "<cim:X.refs rdf:resource=\"#_b\"/><cim:X.refs rdf:resource=\"#_c\"/></cim:Conductor>\n"
     "<cim:Terminal rdf:ID=\"_t\"><cim:Terminal.ConductingEquipment rdf:resource=\"#_b\"/></cim:Terminal>\n"},
    {"rdf:about against rdf:ID: an id described only through rdf:about in both stays so",
     "<cim:Conductor rdf:ID=\"_a\"/>\n<cim:Conductor rdf:about=\"#_b\"><cim:IdentifiedObject.name>b</cim:IdentifiedObject.name></cim:Conductor>\n"
     "<cim:Conductor rdf:about=\"urn:uuid:_u\"/>\n",
     "<cim:Conductor rdf:about=\"#_a\"><cim:Conductor.length>2</cim:Conductor.length></cim:Conductor>\n"
     "<cim:Conductor rdf:about=\"#_b\"/>\n<cim:Conductor rdf:ID=\"urn:uuid:_u\"/>\n<cim:Conductor rdf:about=\"#_new\"/>\n"},
    {"differing classes: a subclass moves the id to its list; a superclass or a sibling is an extra class",
     "<cim:Conductor rdf:ID=\"_a\"/>\n<cim:Conductor rdf:ID=\"_b\"/>\n<cim:ACLineSegment rdf:ID=\"_c\"/>\n"
     "<cim:Conductor rdf:ID=\"_d\"/>\n<cim:IdentifiedObject rdf:ID=\"_e\"/>\n",
     "<cim:ACLineSegment rdf:about=\"#_a\"/>\n<cim:IdentifiedObject rdf:about=\"#_b\"/>\n<cim:Terminal rdf:about=\"#_c\"/>\n"
     "<cim:Terminal rdf:about=\"#_d\"><cim:Terminal.phases rdf:resource=\"http://example.org/CIM#PhaseCode.ABC\"/></cim:Terminal>\n"
     "<cim:Conductor rdf:about=\"#_e\"/>\n<cim:Terminal rdf:ID=\"_n\"/>\n"},
    {"an id the later file describes twice, which the first described too",
     "<cim:Conductor rdf:ID=\"_a\"><cim:IdentifiedObject.name>a</cim:IdentifiedObject.name></cim:Conductor>\n",
     "<cim:Conductor rdf:about=\"#_a\"><cim:IdentifiedObject.name>x</cim:IdentifiedObject.name></cim:Conductor>\n"
     "<cim:ACLineSegment rdf:about=\"#_a\"><cim:ACLineSegment.r>3</cim:ACLineSegment.r>"
     "<cim:IdentifiedObject.name>y</cim:IdentifiedObject.name><cim:IdentifiedObject.name>z</cim:IdentifiedObject.name>"
     "</cim:ACLineSegment>\n"},
    {"an id new in the later file, described twice there, its class changing between; a name the second "
     "description repeats is a repeated name of the id",
     "<cim:Conductor rdf:ID=\"_a\"/>\n",
     "<cim:Conductor rdf:ID=\"_n\"><cim:X.refs rdf:resource=\"#_a\"/></cim:Conductor>\n"
     "<cim:Terminal rdf:about=\"#_n\"><cim:X.refs rdf:resource=\"#_b\"/><cim:X.refs rdf:resource=\"#_c\"/></cim:Terminal>\n"
     "<cim:Conductor rdf:about=\"#_n\"><cim:Conductor.length>4</cim:Conductor.length></cim:Conductor>\n"},
    {"language tags follow the values that replace them",
     "<cim:Conductor rdf:ID=\"_a\"><cim:IdentifiedObject.name xml:lang=\"en\">x</cim:IdentifiedObject.name>"
     "<cim:IdentifiedObject.description xml:lang=\"en\">d</cim:IdentifiedObject.description></cim:Conductor>\n",
     "<cim:Conductor rdf:about=\"#_a\"><cim:IdentifiedObject.name xml:lang=\"fr\">y</cim:IdentifiedObject.name></cim:Conductor>\n"},
    {"objects only in the later file", "", "<cim:Terminal rdf:ID=\"_t\"/>\n<cim:Conductor rdf:ID=\"_c\"/>\n"},
    {"a later file that does not decode gives its error", "<cim:Conductor rdf:ID=\"_a\"/>\n",
     "<cim:Conductor rdf:ID=\"_b\"></cim:Terminal>\n"},
};

// Each crafted case, in both file orders, read whole and in small windows.
TEST(SetMerge, TwoFileSetsAreThePlainMergeOfTheirFiles) {
  TwoFiles files;
  const SplitPolicy small_windows{0, 256, 0};
  for (const TwoFileCase& c : two_file_cases) {
    SCOPED_TRACE(c.what);
    const std::string a = doc(fillers() + c.first);
    const std::string b = doc(fillers() + c.second);
    for (const auto& [first, second] : {std::pair{&a, &b}, std::pair{&b, &a}, std::pair{&a, &a}}) {
      const std::vector<fs::path> paths = files.write(*first, *second);
      for (const SplitPolicy& policy : {SplitPolicy{}, small_windows}) {
        SCOPED_TRACE(::testing::Message() << (first == &a ? "first, " : "second, ") << (second == &a ? "first" : "second")
                                          << " in windows of " << policy.piece_bytes);
        EXPECT_EQ(set_against_plain(paths, test_registry(), policy), "");
      }
    }
  }
  // The comparison sees a single value that differs.
  auto x = decode_rdfxml(doc(std::string(two_file_cases[0].first)), test_registry());
  auto y = decode_rdfxml(doc(std::string(two_file_cases[0].first)), test_registry());
  ASSERT_TRUE(x.ok() && y.ok());
  EXPECT_EQ(first_difference(x.value(), y.value()), "");
  std::string changed = two_file_cases[0].first;
  changed.replace(changed.find(">a1<"), 4, ">a3<");
  auto z = decode_rdfxml(doc(changed), test_registry());
  ASSERT_TRUE(z.ok());
  EXPECT_EQ(first_difference(x.value(), z.value()), "object 0: _a: IdentifiedObject.name = 0(a1|) against 0(a3|)");
}

// One object described in each of 60 files, twice in each, every
// description giving a list of references: some new, some held already (from
// this file or an earlier one), one named twice; one file gives it a single
// reference only, which starts the list anew. The lists grow long enough that a
// fold looks the held ids up in a set: the set's model is still the plain
// merge of the files, whole and in small windows.
TEST(SetMerge, AnObjectEveryFileAddsToFoldsAsThePlainMerge) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("set_merge_lists_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  constexpr int files = 60;
  constexpr int per_description = 50;
  std::vector<fs::path> paths;
  int next = 0;  // the next new reference
  for (int f = 0; f < files; ++f) {
    std::string body = fillers();
    for (int d = 0; d < (f == 40 ? 1 : 2); ++d) {
      body += "<cim:Conductor rdf:" + std::string(f == 0 && d == 0 ? "ID=\"_a\"" : "about=\"#_a\"") + ">\n";
      const int refs = f == 40 ? 1 : per_description;
      for (int r = 0; r < refs; ++r) {
        int id = next++;
        if (r % 5 == 4) id = next / 3;  // held already, most likely
        body += "  <cim:X.refs rdf:resource=\"#_r" + std::to_string(id) + "\"/>\n";
        if (r == 7) body += "  <cim:X.refs rdf:resource=\"#_r" + std::to_string(id) + "\"/>\n";
      }
      body += "</cim:Conductor>\n";
    }
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.xml", f);
    paths.push_back(dir / name);
    std::ofstream(paths.back(), std::ios::binary) << doc(body);
  }
  for (const SplitPolicy& policy : {SplitPolicy{}, SplitPolicy{0, 1024, 0}}) {
    SCOPED_TRACE(policy.piece_bytes);
    EXPECT_EQ(set_against_plain(paths, test_registry(), policy), "");
  }
  auto set = decode_model_set(paths, test_registry(), SplitPolicy{});
  ASSERT_TRUE(set.ok());
  const PropertyValue* refs = find_property(*set.value().find_object("_a"), "X.refs");
  ASSERT_NE(refs, nullptr);
  EXPECT_GT(refs->items().size(), 1000u);
  fs::remove_all(dir);
}

// Every model set of the shared data (each folder of XML files, in name
// order), read in its default windows and in windows of 64 KiB.
TEST(SetMerge, SharedModelSetsAreThePlainMergeOfTheirFiles) {
  const fs::path root = fs::path(WREN_DATA_DIR) / "models";
  if (!fs::is_directory(root)) GTEST_SKIP() << "no model data at " << root;
  static const TypeRegistry registry = build_type_registry(compiled_cgmes_vocabulary(), compiled_nc_vocabulary());
  std::size_t sets = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory()) continue;
    std::vector<fs::path> files;
    for (const auto& f : fs::directory_iterator(e.path())) {
      std::string ext = f.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
      if (f.is_regular_file() && ext == ".xml") files.push_back(f.path());
    }
    if (files.size() < 2) continue;
    std::sort(files.begin(), files.end());
    SCOPED_TRACE(e.path().string());
    for (const SplitPolicy& policy : {SplitPolicy{}, SplitPolicy{0, 64 << 10, 0}}) {
      SCOPED_TRACE(policy.piece_bytes);
      EXPECT_EQ(set_against_plain(files, registry, policy), "");
    }
    ++sets;
  }
  EXPECT_GT(sets, 50u);
}

}  // namespace
}  // namespace wren::model
