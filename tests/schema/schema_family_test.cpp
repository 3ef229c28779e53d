/*
 * Pins the descriptors of the two schema families and their lookup by name, since file patterns,
 * prefixes and shape file lists are all read from them.
 */
#include "schema/schema_family.h"

#include <gtest/gtest.h>

namespace wren::schema {
namespace {

// Compares addresses, so the lookup has to return the very object that cgmes_family() or
// nc_family() refers to, not an equal copy. Other case, a leading blank, an empty name or the
// class prefix "nc:" all give null.
TEST(FamilyByName, ExactNamesOnly) {
  struct Case {
    std::string_view name;
    const SchemaFamily* family;
  } cases[] = {{"cgmes", &cgmes_family()}, {"nc", &nc_family()}, {"CGMES", nullptr},
               {" cgmes", nullptr},        {"", nullptr},         {"nc:", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(family_by_name(c.name), c.family);
  }
}

TEST(FamilyDescriptors, Fields) {
  const SchemaFamily& cg = cgmes_family();
  EXPECT_EQ(cg.name, "cgmes");
  EXPECT_EQ(cg.class_prefix, "");
  EXPECT_EQ(rdfs_file_pattern(cg), "61970-600-2_*-AP-Voc-RDFS2020.rdf");
  EXPECT_EQ(cg.core_profile, "EQ");
  EXPECT_FALSE(cg.stereotype_rule);
  ASSERT_EQ(cg.extra_prefixes.size(), 2u);
  EXPECT_EQ(cg.extra_prefixes[0].prefix, "md");
  EXPECT_EQ(cg.extra_prefixes[0].namespace_iri, "http://iec.ch/TC57/61970-552/ModelDescription/1#");
  EXPECT_EQ(cg.extra_prefixes[1].prefix, "rdf");
  // Has to hold before front() and back() are used, which are undefined on an empty list.
  ASSERT_EQ(cg.shape_files.size(), 38u);
  EXPECT_EQ(cg.shape_files.front().stem, "61970-552-Header-AP-Con-Simple-SHACL");
  EXPECT_EQ(cg.shape_files.front().group_key, "HDR");
  EXPECT_EQ(cg.shape_files.back().stem, "61970-456_Topology-AP-Con-Complex-Implicit-CrossProfile-SHACL");
  EXPECT_EQ(cg.shape_files.back().group_key, "X:TP");

  const SchemaFamily& nc = nc_family();
  EXPECT_EQ(nc.name, "nc");
  EXPECT_EQ(nc.class_prefix, "nc:");
  EXPECT_EQ(rdfs_file_pattern(nc), "*-AP-Voc-RDFS2020.rdf");
  // Unlike cgmes with EQ, nc has no core profile at all; the value is absent, not an empty text.
  EXPECT_FALSE(nc.core_profile.has_value());
  EXPECT_TRUE(nc.stereotype_rule);
  ASSERT_EQ(nc.extra_prefixes.size(), 1u);
  EXPECT_EQ(nc.extra_prefixes[0].namespace_iri, "http://www.w3.org/1999/02/22-rdf-syntax-ns#");
  EXPECT_TRUE(nc.shape_files.empty());
}

}  // namespace
}  // namespace wren::schema
