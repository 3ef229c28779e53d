// The published vocabulary files of the shared data: importing them at run
// time gives exactly the compiled-in tables, and the nc files other than the
// three older ones stay within the published nc table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "../model/published_names.h"
#include "model/compiled_vocabularies.h"
#include "schema/rdfs_reader.h"
#include "schema/vocabulary_import.h"

namespace wren::schema {
namespace {

namespace fs = std::filesystem;

// The folder carries the family's own name, so callers pass family.name or the plain text nc.
std::string rdfs_dir(std::string_view family) { return std::string(WREN_DATA_DIR) + "/rdfs/" + std::string(family); }

// The four-iterator form of std::equal also compares lengths, so a list that is only the beginning
// of the other one fails. Order counts too.
void expect_same_profiles(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
}

// Compares by position, so the same classes in another order fail. Each ASSERT on a size stands
// before the loop that indexes both sides, which keeps want from being read past its end. A failed
// ASSERT leaves only this function; the calling test goes on with its next case.
void expect_same(const model::Vocabulary& got, const model::Vocabulary& want) {
  ASSERT_EQ(got.classes.size(), want.classes.size());
  for (std::size_t i = 0; i < got.classes.size(); ++i) {
    const model::ClassDef& g = got.classes[i];
    const model::ClassDef& w = want.classes[i];
    // Failures below, also those inside expect_same_profiles, are then reported with the class
    // they belong to; an index alone would say little in a table this long.
    SCOPED_TRACE(w.type_key);
    EXPECT_EQ(g.superclass, w.superclass);
    EXPECT_EQ(g.namespace_iri, w.namespace_iri);
    EXPECT_EQ(g.name, w.name);
    EXPECT_EQ(g.type_key, w.type_key);
    EXPECT_EQ(g.description, w.description);
    EXPECT_EQ(g.concrete, w.concrete);
    expect_same_profiles(g.profiles, w.profiles);
    // A differing attribute count ends the whole comparison here, so later classes, enumerations,
    // profiles and prefixes are then not reported. Look at the first failure before reading
    // anything into the silence after it.
    ASSERT_EQ(g.attributes.size(), w.attributes.size());
    for (std::size_t k = 0; k < g.attributes.size(); ++k) {
      const model::AttributeDef& ga = g.attributes[k];
      const model::AttributeDef& wa = w.attributes[k];
      SCOPED_TRACE(wa.name);
      EXPECT_EQ(ga.name, wa.name);
      EXPECT_EQ(ga.namespace_iri, wa.namespace_iri);
      EXPECT_EQ(ga.range, wa.range);
      EXPECT_EQ(ga.datatype, wa.datatype);
      EXPECT_EQ(ga.enum_namespace, wa.enum_namespace);
      expect_same_profiles(ga.profiles, wa.profiles);
      EXPECT_EQ(ga.description, wa.description);
      EXPECT_EQ(ga.kind, wa.kind);
      EXPECT_EQ(ga.many, wa.many);
      EXPECT_EQ(ga.exchanged, wa.exchanged);
    }
  }
  ASSERT_EQ(got.enumerations.size(), want.enumerations.size());
  for (std::size_t i = 0; i < got.enumerations.size(); ++i) {
    const auto& g = got.enumerations[i];
    const auto& w = want.enumerations[i];
    EXPECT_EQ(g.name, w.name);
    EXPECT_EQ(g.namespace_iri, w.namespace_iri);
    EXPECT_EQ(g.description, w.description);
    // As with attributes, the count must agree before the literals can be compared pair by pair.
    ASSERT_EQ(g.literals.size(), w.literals.size());
    for (std::size_t k = 0; k < g.literals.size(); ++k) {
      EXPECT_EQ(g.literals[k].name, w.literals[k].name);
      EXPECT_EQ(g.literals[k].description, w.literals[k].description);
    }
  }
  ASSERT_EQ(got.profiles.size(), want.profiles.size());
  for (std::size_t i = 0; i < got.profiles.size(); ++i) {
    EXPECT_EQ(got.profiles[i].keyword, want.profiles[i].keyword);
    EXPECT_EQ(got.profiles[i].iri, want.profiles[i].iri);
  }
  ASSERT_EQ(got.prefixes.size(), want.prefixes.size());
  for (std::size_t i = 0; i < got.prefixes.size(); ++i) {
    EXPECT_EQ(got.prefixes[i].prefix, want.prefixes[i].prefix);
    EXPECT_EQ(got.prefixes[i].namespace_iri, want.prefixes[i].namespace_iri);
  }
}

// Loads each family's folder through load_rdfs_schema and holds the result against the table built
// into the program, so a change to either side alone shows up here.
TEST(RealVocabularies, ImportGivesTheCompiledTables) {
  struct Case {
    const SchemaFamily& family;
    const model::Vocabulary& compiled;
  } cases[] = {{cgmes_family(), model::compiled_cgmes_vocabulary()}, {nc_family(), model::compiled_nc_vocabulary()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family.name);
    // The skip returns from the whole test, not just from this pass of the loop.
    if (!fs::is_directory(rdfs_dir(c.family.name))) GTEST_SKIP() << "no shared vocabulary files";
    util::Result<model::Vocabulary> loaded = load_rdfs_schema(c.family, rdfs_dir(c.family.name));
    // value() is read on the next line, so a failed load has to stop the test here, with the
    // reader's own message.
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    expect_same(loaded.value(), c.compiled);
  }
}

// The nc files other than EquipmentReliability, RemedialAction and
// DatasetMetadata declare no class or enumeration outside the published
// table; those three, read alone, give their published files' figures.
TEST(RealVocabularies, OtherNcFilesStayWithinThePublishedTable) {
  const std::string dir = rdfs_dir("nc");
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no shared vocabulary files";
  std::vector<std::string> paths;
  for (const auto& e : fs::directory_iterator(dir)) {
    // Other files in the folder are passed over. The suffix also guarantees that the cut at "-AP-"
    // further down finds its mark.
    if (e.path().filename().string().ends_with("-AP-Voc-RDFS2020.rdf")) paths.push_back(e.path().string());
  }
  // directory_iterator gives no fixed order. Sorting makes the files go into the shared schema in
  // the same order on every machine.
  std::sort(paths.begin(), paths.end());
  // Three of the 18 are the older files, which leaves 15 to be gathered in one schema.
  ASSERT_EQ(paths.size(), 18u);
  struct Figures {
    std::size_t classes, attributes, enumerations;
  };
  // Figures in the order classes, attributes, enumerations: DatasetMetadata has 4 classes with 38
  // attributes between them and no enumeration.
  const std::map<std::string, Figures> older = {{"DatasetMetadata", {4, 38, 0}},
                                                {"EquipmentReliability", {211, 458, 20}},
                                                {"RemedialAction", {84, 162, 15}}};
  std::set<std::string> seen;
  // Collects all files that are not in the older map; each parse adds to it, and postprocessing
  // waits until the last one is in.
  RdfsSchema others = new_rdfs_schema(nc_family());
  for (const std::string& path : paths) {
    std::string name = fs::path(path).filename().string();
    // EquipmentReliability-AP-Voc-RDFS2020.rdf becomes EquipmentReliability, the form used as key
    // in the older map.
    name = name.substr(0, name.find("-AP-"));
    if (!older.contains(name)) {
      ASSERT_TRUE(parse_rdfs_file(path, true, others).ok());
      continue;
    }
    // A fresh schema for each older file keeps its declarations out of the others schema and its
    // figures free of other files.
    RdfsSchema alone = new_rdfs_schema(nc_family());
    ASSERT_TRUE(parse_rdfs_file(path, true, alone).ok());
    postprocess_schema(alone);
    std::size_t attributes = 0;
    // Attributes are stored under their class, so the file's total is the sum over all classes.
    for (const auto& [n, c] : alone.classes) attributes += c.attributes.size();
    SCOPED_TRACE(name);
    const Figures& want = older.at(name);
    EXPECT_EQ(alone.classes.size(), want.classes);
    EXPECT_EQ(attributes, want.attributes);
    EXPECT_EQ(alone.enumerations.size(), want.enumerations);
    seen.insert(name);
  }
  // Catches an older file that is absent or renamed. With a new name it would have been parsed
  // into others, and its figures would never have been compared.
  EXPECT_EQ(seen.size(), older.size());
  postprocess_schema(others);
  std::set<std::string_view> classes(std::begin(model::testing::published_nc_classes),
                                     std::end(model::testing::published_nc_classes));
  std::set<std::string_view> enums(std::begin(model::testing::published_nc_enums),
                                   std::end(model::testing::published_nc_enums));
  // The check goes one way: a class outside the published table fails, while a published class
  // that none of these files declares does not.
  for (const auto& [n, c] : others.classes) EXPECT_TRUE(classes.contains(n)) << n;
  for (const auto& [n, e] : others.enumerations) EXPECT_TRUE(enums.contains(n)) << n;
}

}  // namespace
}  // namespace wren::schema
