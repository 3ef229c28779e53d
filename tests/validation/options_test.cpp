/*
 * Checks how validation options are derived from the headers of loaded models. Small models are
 * built with header or dataset objects whose profile IRIs should turn into short keywords such as
 * EQ or SV, and SV among them makes the set solved. The tests go from one file's CGMES header,
 * through NC datasets, to a set of files whose keywords are merged, where explicit overrides take
 * the place of the derived values.
 */
#include "validation/options.h"

#include <gtest/gtest.h>

#include "model_builder.h"

namespace wren::validation {
namespace {

using testing::lit;
using testing::ModelBuilder;
using testing::ref;

// The IRIs differ in form on purpose: some end in a version, tp_iri ends in #Ontology and as_iri
// has neither, yet each is expected to yield its keyword.
constexpr std::string_view eq_iri = "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0";
constexpr std::string_view ssh_iri = "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0";
constexpr std::string_view tp_iri = "http://iec.ch/TC57/ns/CIM/Topology-EU#Ontology";
constexpr std::string_view sv_iri = "http://iec.ch/TC57/ns/CIM/StateVariables-EU/3.0";
constexpr std::string_view fh_iri = "http://iec.ch/TC57/61970-552/ModelDescription/1";
constexpr std::string_view ae_iri = "https://ap.cim4.eu/AssessedElement/2.4";
constexpr std::string_view as_iri = "https://ap.cim4.eu/AvailabilitySchedule";

model::ModelIndex cgmes_file(std::vector<testing::Value> profiles, std::string_view header_class = "FullModel") {
  ModelBuilder b;
  b.add(header_class, "hdr", {{"Model.profile", std::move(profiles)}});
  return b.take();
}

std::vector<std::string> keys(std::initializer_list<const char*> k) { return {k.begin(), k.end()}; }

TEST(OptionsFromHeaders, CgmesKeywordsSortedAndSolved) {
  struct Case {
    const char* what;
    std::vector<testing::Value> profiles;
    std::vector<std::string> want;
    bool solved;
  };
  // The second case puts a blank literal before a padded one: the blank adds no keyword and the
  // other is trimmed to EQ. Matching is case-sensitive, so an upper-case scheme finds nothing, and
  // a value stored as a reference is passed over even when its IRI is known.
  const Case cases[] = {
      {"sorted, each once", {lit(tp_iri), lit(eq_iri), lit(ssh_iri), lit(eq_iri)}, keys({"EQ", "SSH", "TP"}), false},
      {"white space around the IRI", {lit(" \n"), lit("\thttp://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0\r\n")}, keys({"EQ"}), false},
      {"case differs", {lit("HTTP://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0")}, keys({}), false},
      {"file header IRIs", {lit(fh_iri), lit(eq_iri)}, keys({"EQ", "FH"}), false},
      {"state variables", {lit(sv_iri)}, keys({"SV"}), true},
      {"references are not read", {ref(eq_iri)}, keys({}), false},
      {"NC IRIs are not CGMES", {lit(ae_iri)}, keys({}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ValidationOptions o = options_from_headers(cgmes_file(c.profiles));
    EXPECT_EQ(o.profiles, c.want);
    EXPECT_EQ(o.solved, c.solved);
    EXPECT_EQ(o.not_solved, !c.solved);
  }
}

TEST(OptionsFromHeaders, BothHeaderClassesCountOnlyTheirOwnObjects) {
  ModelBuilder b;
  b.add("FullModel", "full", {{"Model.profile", {lit(eq_iri)}}});
  b.add("DifferenceModel", "diff", {{"Model.profile", {lit(ssh_iri), lit(eq_iri)}}});
  // A Terminal is no header, so its profile must not bring TP into the result; EQ, given by both
  // headers, appears once.
  b.add("Terminal", "t", {{"Model.profile", {lit(tp_iri)}}});
  const model::ModelIndex m = b.take();
  EXPECT_EQ(options_from_headers(m).profiles, keys({"EQ", "SSH"}));
}

TEST(NcDatasetProfiles, ReferencesThenFirstLiteralSortedOnce) {
  ModelBuilder b;
  // The references are stored as AS, AE and come back sorted as AE, AS.
  b.add("nc:Dataset", "ds", {{"conformsTo", {ref(as_iri), ref(ae_iri)}}});
  b.add("nc:DifferenceSet", "dset", {{"conformsTo", {lit(" https://ap.cim4.eu/AssessedElement ")}}});
  b.add("FullModel", "hdr", {{"Model.profile", {lit(sv_iri)}}});
  const model::ModelIndex m = b.take();
  EXPECT_EQ(nc_dataset_profiles(m), keys({"AE", "AS"}));
  // The file's keyword list: CGMES sorted, then NC sorted, not one sorted list.
  EXPECT_EQ(file_keywords(m), keys({"SV", "AE", "AS"}));
  // A dataset never makes the set solved.
  EXPECT_TRUE(options_from_headers(m).solved);
}

// Gives three models: one with EQ, SSH and TP, one with SV and EQ, and one holding just an NC
// dataset for AE.
std::vector<model::ModelIndex> two_files() {
  std::vector<model::ModelIndex> files;
  files.push_back(cgmes_file({lit(eq_iri), lit(ssh_iri), lit(tp_iri)}));
  files.push_back(cgmes_file({lit(sv_iri), lit(eq_iri)}));
  ModelBuilder nc;
  nc.add("nc:Dataset", "ds", {{"conformsTo", {ref(ae_iri)}}});
  files.push_back(nc.take());
  return files;
}

TEST(OptionsForModelSet, UnionInFirstSeenOrder) {
  // The first file gives EQ, SSH, TP; the second adds only SV, as EQ is already there; the third
  // adds AE at the end. Sorting the whole union would put AE first.
  const std::vector<model::ModelIndex> files = two_files();
  const ValidationOptions o = options_for_model_set(files, std::nullopt, std::nullopt, true, false, {"x", "y"});
  EXPECT_EQ(o.profiles, keys({"EQ", "SSH", "TP", "SV", "AE"}));
  EXPECT_TRUE(o.solved);
  EXPECT_FALSE(o.not_solved);
  EXPECT_TRUE(o.common);
  EXPECT_FALSE(o.quality);
  EXPECT_EQ(o.silence, keys({"x", "y"}));
}

TEST(OptionsForModelSet, OverridesReplaceTheDerivedValues) {
  const std::vector<model::ModelIndex> files = two_files();
  // The given profiles are taken as they stand, with their order and the repeated TP, and solved
  // is false although the second file carries SV.
  const ValidationOptions o = options_for_model_set(files, keys({"TP", "EQ", "TP"}), false, false, true, {});
  EXPECT_EQ(o.profiles, keys({"TP", "EQ", "TP"}));
  EXPECT_FALSE(o.solved);
  EXPECT_TRUE(o.not_solved);
  EXPECT_TRUE(o.quality);
  // A profile override alone leaves the derived solved flag.
  EXPECT_TRUE(options_for_model_set(files, keys({"EQ"}), std::nullopt, false, false, {}).solved);
  // With no files and no overrides there is no SV to find, so the result is not solved and has no
  // profiles.
  const ValidationOptions none = options_for_model_set({}, std::nullopt, std::nullopt, false, false, {});
  EXPECT_TRUE(none.profiles.empty());
  EXPECT_TRUE(none.not_solved);
}

}  // namespace
}  // namespace wren::validation
