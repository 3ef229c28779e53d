// The compiled-in vocabularies against the published figures of the profile
// versions they stand for. The cgmes files are exactly those versions. Of the
// nc files, EquipmentReliability (2.4.2) and RemedialAction (2.4.0) are one
// release behind and DatasetMetadata is an earlier build of 3.0; every nc row
// whose figure those files change says so, with the figure measured from them.
#include "model/compiled_vocabularies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/type_registry.h"
#include "published_names.h"

namespace wren::model {
namespace {

using Counts = std::map<std::string, std::size_t>;

// Keys are created on first touch, so a figure that never occurs has no entry at all rather than a
// zero one; readers of the result must treat a missing key as 0. The key texts are the ones the
// figure column of the table below repeats.
Counts measure(const Vocabulary& v) {
  Counts n;
  n["classes"] = v.classes.size();
  n["enumerations"] = v.enumerations.size();
  n["profiles"] = v.profiles.size();
  n["prefixes"] = v.prefixes.size();
  for (const auto& e : v.enumerations) n["literals"] += e.literals.size();
  for (const auto& c : v.classes) {
    // A bool adds 0 or 1, so this also creates the key when no class is concrete.
    n["concrete"] += c.concrete;
    n["roots"] += !c.superclass.has_value();
    n["attributes"] += c.attributes.size();
    // The first profile listed is taken as the class's home, so each class counts once however
    // many profiles it has: IdentifiedObject, listed under EQ and nine others, adds to "home EQ"
    // alone. front() needs a non-empty list, which TableOrdersAndTypeKeys checks separately. The
    // home rows therefore add up to the class count, for cgmes 222+162+28+9+9+8+5+2+1 = 446.
    n["home " + std::string(c.profiles.front())] += 1;
    for (const auto& p : v.prefixes) {
      // A class whose namespace has no prefix adds nothing here, and one matched by two prefixes
      // would add twice. The rows adding up to the class count (cgmes 437+5+2+1+1 = 446) shows
      // that neither happens.
      if (p.namespace_iri == c.namespace_iri) n["namespace " + std::string(p.prefix)] += 1;
    }
    for (const auto& a : c.attributes) {
      // Each attribute has one kind, so the three totals split the attribute count: 3101+455+68 =
      // 3624 for cgmes and 703+1137+110 = 1950 for nc.
      switch (a.kind) {
        case AttributeKind::Literal:
          n["literal"] += 1;
          n["literal many"] += a.many;
          // The datatype figures split the literal count in the same way; for nc
          // 395+103+85+86+27+4+2+1 = 703.
          n["datatype " + std::string(a.datatype)] += 1;
          break;
        case AttributeKind::Reference:
          n["reference"] += 1;
          n["reference many"] += a.many;
          // Counted for references alone, because AttributeInvariants requires literals to be
          // exchanged.
          n["reference not exchanged"] += !a.exchanged;
          break;
        case AttributeKind::Enumeration:
          n["enumeration"] += 1;
          break;
      }
    }
  }
  return n;
}

// One expected number for one family. A row ties a key made by measure to its published value and
// to the value the compiled tables give, so a change of the tables means changing expected and,
// for nc, the reason beside it.
struct Figure {
  // Must be "cgmes" or "nc": the test looks it up with at(), which throws on anything else.
  std::string_view family;
  // Must be spelled exactly as measure builds it, including the space in "home EQ"; a key that is
  // not found reads as 0.
  std::string_view figure;
  std::size_t published;    // for the published profile versions
  std::size_t expected;  // from the files compiled in
  std::string_view why;  // why expected differs from published; empty when equal
};

// These shared reasons also act as a switch: a row with a reason may differ from the published
// figure, a row with an empty one may not.
constexpr std::string_view er = "EquipmentReliability 2.4.2 in place of 2.5";
constexpr std::string_view er_ra = "EquipmentReliability 2.4.2 and RemedialAction 2.4.0 in place of 2.5";
constexpr std::string_view er_ra_dm =
    "EquipmentReliability 2.4.2, RemedialAction 2.4.0, earlier DatasetMetadata 3.0 build";

// Rows with an expected 0, such as "datatype date" for cgmes or "namespace cims" for nc, assert
// that the thing does not occur at all. When a class is added or removed, several rows move
// together: classes, concrete or roots, its home, its namespace, and the rows its attributes feed.
constexpr Figure figures[] = {
    {"cgmes", "classes", 446, 446, ""},
    {"cgmes", "concrete", 364, 364, ""},
    {"cgmes", "roots", 26, 26, ""},
    {"cgmes", "attributes", 3624, 3624, ""},
    {"cgmes", "enumerations", 49, 49, ""},
    {"cgmes", "literals", 541, 541, ""},
    {"cgmes", "profiles", 11, 11, ""},
    {"cgmes", "prefixes", 5, 5, ""},
    {"cgmes", "literal", 3101, 3101, ""},
    {"cgmes", "literal many", 1, 1, ""},
    {"cgmes", "reference", 455, 455, ""},
    {"cgmes", "reference many", 155, 155, ""},
    {"cgmes", "reference not exchanged", 223, 223, ""},
    {"cgmes", "enumeration", 68, 68, ""},
    {"cgmes", "datatype double", 2870, 2870, ""},
    {"cgmes", "datatype boolean", 138, 138, ""},
    {"cgmes", "datatype string", 45, 45, ""},
    {"cgmes", "datatype integer", 37, 37, ""},
    {"cgmes", "datatype dateTime", 7, 7, ""},
    {"cgmes", "datatype anyURI", 2, 2, ""},
    {"cgmes", "datatype gMonthDay", 2, 2, ""},
    {"cgmes", "datatype date", 0, 0, ""},
    {"cgmes", "namespace cim", 437, 437, ""},
    {"cgmes", "namespace eu", 5, 5, ""},
    {"cgmes", "namespace md", 2, 2, ""},
    {"cgmes", "namespace dm", 1, 1, ""},
    {"cgmes", "namespace rdf", 1, 1, ""},
    {"cgmes", "home DY", 222, 222, ""},
    {"cgmes", "home EQ", 162, 162, ""},
    {"cgmes", "home OP", 28, 28, ""},
    {"cgmes", "home GL", 9, 9, ""},
    {"cgmes", "home SV", 9, 9, ""},
    {"cgmes", "home DL", 8, 8, ""},
    {"cgmes", "home FH", 5, 5, ""},
    {"cgmes", "home TP", 2, 2, ""},
    {"cgmes", "home SC", 1, 1, ""},

    {"nc", "classes", 596, 583, er},
    {"nc", "concrete", 510, 499, er},
    {"nc", "roots", 125, 128, er},
    {"nc", "attributes", 2225, 1950, er_ra_dm},
    {"nc", "enumerations", 86, 80, er},
    {"nc", "literals", 587, 562, er},
    {"nc", "profiles", 18, 18, ""},
    {"nc", "prefixes", 6, 5, "PropertyReference is in the nc namespace in ER 2.4.2 and RA 2.4.0, not in cims"},
    {"nc", "literal", 906, 703, er_ra_dm},
    {"nc", "literal many", 3, 1, er_ra_dm},
    {"nc", "reference", 1203, 1137, er_ra_dm},
    {"nc", "reference many", 501, 487, er_ra_dm},
    {"nc", "reference not exchanged", 540, 525, er_ra},
    {"nc", "enumeration", 116, 110, er_ra},
    {"nc", "datatype double", 572, 395, er_ra},
    {"nc", "datatype boolean", 107, 103, er_ra},
    {"nc", "datatype string", 92, 85, er_ra_dm},
    {"nc", "datatype dateTime", 86, 86, ""},
    {"nc", "datatype integer", 29, 27, er_ra},
    {"nc", "datatype anyURI", 17, 4, er_ra_dm},
    {"nc", "datatype gMonthDay", 2, 2, ""},
    {"nc", "datatype date", 1, 1, ""},
    {"nc", "namespace nc", 462, 451, er},
    {"nc", "namespace cim", 128, 127, er},
    {"nc", "namespace dcat", 2, 2, ""},
    {"nc", "namespace dcatcim", 2, 2, ""},
    {"nc", "namespace cims", 1, 0, "PropertyReference is in the nc namespace in ER 2.4.2 and RA 2.4.0"},
    {"nc", "namespace rdf", 1, 1, ""},
    {"nc", "home ER", 229, 197, er},
    {"nc", "home SIS", 84, 81, er},
    {"nc", "home SHS", 71, 72, er},
    {"nc", "home SSI", 50, 70, er},
    {"nc", "home RA", 49, 51, er_ra},
    {"nc", "home AS", 24, 23, er},
    {"nc", "home AE", 13, 13, ""},
    {"nc", "home GD", 13, 13, ""},
    {"nc", "home RAS", 12, 12, ""},
    {"nc", "home IAM", 11, 11, ""},
    {"nc", "home CO", 6, 6, ""},
    {"nc", "home MA", 6, 6, ""},
    {"nc", "home PS", 6, 6, ""},
    {"nc", "home OR", 5, 5, ""},
    {"nc", "home SAR", 5, 5, ""},
    {"nc", "home DM", 4, 4, ""},
    {"nc", "home PSP", 4, 4, ""},
    {"nc", "home SM", 4, 4, ""},
};

// Any name other than "cgmes" yields the nc tables, so callers must pass one of the two known
// names.
const Vocabulary& vocabulary_of(std::string_view family) {
  return family == "cgmes" ? compiled_cgmes_vocabulary() : compiled_nc_vocabulary();
}

// Checks in both directions: each row against the measured counts, then the measured home and
// namespace keys against the rows.
TEST(CompiledVocabularies, Figures) {
  // Measured once per family and reused for all rows, since each call walks the whole vocabulary.
  std::map<std::string_view, Counts> measured = {{"cgmes", measure(compiled_cgmes_vocabulary())},
                                                 {"nc", measure(compiled_nc_vocabulary())}};
  for (const Figure& f : figures) {
    SCOPED_TRACE(std::string(f.family) + " " + std::string(f.figure));
    const Counts& n = measured.at(f.family);
    // The map is const here, so find is used, and a missing key becomes 0 in the comparison below.
    auto it = n.find(std::string(f.figure));
    EXPECT_EQ(it == n.end() ? 0 : it->second, f.expected);
    if (f.why.empty()) {
      EXPECT_EQ(f.expected, f.published) << "a difference needs its reason";
    }
    // Together with the check above, an empty reason forces expected to equal published for each
    // cgmes row.
    if (f.family == "cgmes") {
      EXPECT_TRUE(f.why.empty()) << "cgmes must match exactly";
    }
  }
  // Every home profile and namespace of the tables has its row.
  for (const auto& [family, counts] : measured) {
    // The loop over the rows asks only for keys it already knows, so a new profile keyword or
    // prefix in the tables would pass unseen without this second loop.
    for (const auto& [figure, value] : counts) {
      // The other keys are skipped; these two groups take their names from the vocabulary's own
      // profiles and prefixes.
      if (!figure.starts_with("home ") && !figure.starts_with("namespace ")) continue;
      SCOPED_TRACE(std::string(family) + " " + figure);
      EXPECT_TRUE(std::any_of(std::begin(figures), std::end(figures),
                              [&](const Figure& f) { return f.family == family && f.figure == figure; }));
    }
  }
}

// Ties the fields of an attribute to its kind, so that code may choose by kind and rely on which
// fields are filled.
TEST(CompiledVocabularies, AttributeInvariants) {
  for (std::string_view family : {"cgmes", "nc"}) {
    SCOPED_TRACE(family);
    for (const auto& c : vocabulary_of(family).classes) {
      for (const auto& a : c.attributes) {
        SCOPED_TRACE(a.name);
        if (a.kind == AttributeKind::Literal) {
          EXPECT_TRUE(a.exchanged);
          EXPECT_FALSE(a.datatype.empty());
        } else {
          // References and enumerations carry no datatype; measure reads the field for literals
          // alone.
          EXPECT_TRUE(a.datatype.empty());
        }
        // Comparing two booleans checks both directions: an enumeration must name its namespace,
        // and any other kind must leave it empty.
        EXPECT_EQ(!a.enum_namespace.empty(), a.kind == AttributeKind::Enumeration);
      }
    }
  }
}

// Strict comparison of neighbours proves two things at once, that a table is sorted and that no
// name occurs twice in it.
TEST(CompiledVocabularies, TableOrdersAndTypeKeys) {
  for (std::string_view family : {"cgmes", "nc"}) {
    SCOPED_TRACE(family);
    const Vocabulary& v = vocabulary_of(family);
    std::string prefix = family == "nc" ? "nc:" : "";
    for (std::size_t i = 0; i < v.classes.size(); ++i) {
      const ClassDef& c = v.classes[i];
      if (i > 0) {
        // The order is by name within one family, without the "nc:" prefix, and by bytes, so
        // capitals come before small letters.
        EXPECT_LT(v.classes[i - 1].name, c.name);
      }
      // The key is the bare name for cgmes and the prefixed one for nc: ACDCConverter gives
      // "ACDCConverter" and "nc:ACDCConverter". This keeps the two families' classes apart in one
      // registry.
      EXPECT_EQ(c.type_key, prefix + std::string(c.name));
      EXPECT_FALSE(c.profiles.empty());
      // A superclass is an index into the same classes table, not a name, so it must stay below
      // the table's size. Inserting or removing a class shifts the indices of those after it.
      if (c.superclass) {
        EXPECT_LT(*c.superclass, v.classes.size());
      }
      // Starting at 1 lets an empty or single-entry list pass without a comparison. In byte order
      // IdentifiedObject.DiagramObjects comes before IdentifiedObject.description, as 'D' sorts
      // before 'd'.
      for (std::size_t k = 1; k < c.attributes.size(); ++k) EXPECT_LT(c.attributes[k - 1].name, c.attributes[k].name);
      // Descriptions are single lines without double quotes or en dashes.
      EXPECT_EQ(c.description.find_first_of("\"\n\t"), std::string_view::npos) << c.name;
      // The three bytes are the UTF-8 form of the en dash. They are searched as one substring,
      // because find_first_of would match each byte alone and so reject other characters that
      // share one of them.
      EXPECT_EQ(c.description.find("\xE2\x80\x93"), std::string_view::npos) << c.name;
      // Runs of spaces must have been folded to one; single spaces are fine.
      EXPECT_EQ(c.description.find("  "), std::string_view::npos) << c.name;
    }
    for (std::size_t i = 1; i < v.enumerations.size(); ++i) {
      EXPECT_LT(v.enumerations[i - 1].name, v.enumerations[i].name);
    }
    // A keyword that begins another sorts first, so EQ stands before EQBD.
    for (std::size_t i = 1; i < v.profiles.size(); ++i) EXPECT_LT(v.profiles[i - 1].keyword, v.profiles[i].keyword);
    for (std::size_t i = 1; i < v.prefixes.size(); ++i) EXPECT_LT(v.prefixes[i - 1].prefix, v.prefixes[i].prefix);
  }
}

// Keeps table order, so comparing the result with a list checks order and duplicates as well as
// the names. The views point into the vocabulary's text rather than owning a copy.
std::vector<std::string_view> class_names(const Vocabulary& v) {
  std::vector<std::string_view> out;
  for (const auto& c : v.classes) out.push_back(c.name);
  return out;
}

std::vector<std::string_view> enumeration_names(const Vocabulary& v) {
  std::vector<std::string_view> out;
  for (const auto& e : v.enumerations) out.push_back(e.name);
  return out;
}

// The published list with the names the older nc files lack taken out and the
// names only they have put in, in table order.
std::vector<std::string_view> adjusted(std::span<const std::string_view> published,
                                       std::set<std::string_view> missing, std::set<std::string_view> extra) {
  std::vector<std::string_view> out;
  for (std::string_view n : published) {
    // A name in missing that the published list does not hold is passed over without notice.
    if (!missing.contains(n)) out.push_back(n);
  }
  // An extra name that is also published would then appear twice, and the comparison with the
  // strictly ordered class table would fail.
  out.insert(out.end(), extra.begin(), extra.end());
  // The extras were appended at the end, so they have to be sorted into place: Plant, for one,
  // belongs among the P names. The result is in the byte order that the tables keep.
  std::sort(out.begin(), out.end());
  return out;
}

// Where Figures compares numbers, this compares the names themselves, which also catches one class
// replaced by another with the count unchanged.
TEST(CompiledVocabularies, ClassAndEnumerationNames) {
  using V = std::vector<std::string_view>;
  // The published list is used as it stands, without sorting, so it must itself be in table order.
  EXPECT_EQ(class_names(compiled_cgmes_vocabulary()), V(std::begin(testing::published_cgmes_classes),
                                                          std::end(testing::published_cgmes_classes)));
  EXPECT_EQ(enumeration_names(compiled_cgmes_vocabulary()),
            V(std::begin(testing::published_cgmes_enums), std::end(testing::published_cgmes_enums)));

  // Classes and enumerations of EquipmentReliability 2.5 that 2.4.2 lacks,
  // and classes of 2.4.2 that 2.5 dropped (each declared by no other file).
  std::set<std::string_view> er_25_classes = {
      "BoundaryPoint", "BoundaryPointBorder", "BoundaryPointBorderLink", "ClimateZone",
      "ClimateZoneRegularSchedule", "ClimateZoneSchedule", "ClimateZoneTimePoint", "CogenerationPlant",
      "CombinedCyclePlant", "CommonResponsibilityPoint", "CompressedAirEnergyStoragePlant", "CrossZonalDCPole",
      "CrossZonalLine", "CrossZonalNetworkElement", "CrossZonalPowerTransformer", "DCBaseTerminal",
      "EnergyResourceType", "EnergyStoragePlant", "PowerPlant", "SystemOperationOrganisationPost",
      "ThermalGeneratingUnitDependency", "ThermalPowerPlant"};
  // With the 22 names above taken out and these 9 put in, 596 published classes become 596 - 22 +
  // 9 = 583, the expected figure in the nc row.
  std::set<std::string_view> er_242_classes = {
      "ACPointOfCommonCoupling", "AreaDispatchableUnit", "DCPointOfCommonCoupling", "EnergyGroup",
      "EnergySourceReference", "EnergyType", "Plant", "PowerCapacity", "PowerSystemOrganisationRole"};
  // Six names go and none are added, which takes the 86 published enumerations to the expected 80.
  std::set<std::string_view> er_25_enums = {"ACDCConverterControlStrategyKind", "ACDCConverterKind",
                                            "ClimateZoneClassificationKind", "CombinedCycleConfigurationKind",
                                            "DCTerminalPolarityKind", "ModularMultilevelConverterValveKind"};
  EXPECT_EQ(class_names(compiled_nc_vocabulary()),
            adjusted(testing::published_nc_classes, er_25_classes, er_242_classes));
  EXPECT_EQ(enumeration_names(compiled_nc_vocabulary()), adjusted(testing::published_nc_enums, er_25_enums, {}));
}

// Compares whole lists of pairs, so a missing, added, reordered or altered entry each fails the
// test.
TEST(CompiledVocabularies, ProfilesAndPrefixes) {
  using P = std::vector<std::pair<std::string_view, std::string_view>>;
  auto profiles = [](const Vocabulary& v) {
    P out;
    for (const auto& p : v.profiles) out.emplace_back(p.keyword, p.iri);
    return out;
  };
  auto prefixes = [](const Vocabulary& v) {
    P out;
    for (const auto& p : v.prefixes) out.emplace_back(p.prefix, p.namespace_iri);
    return out;
  };
  // The outer parentheses around the expected list are needed: the preprocessor would otherwise
  // split the macro's arguments at the commas between the braces.
  EXPECT_EQ(profiles(compiled_cgmes_vocabulary()),
            (P{{"DL", "http://iec.ch/TC57/ns/CIM/DiagramLayout-EU/3.0"},
               {"DY", "http://iec.ch/TC57/ns/CIM/Dynamics-EU/1.0"},
               {"EQ", "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0"},
               {"EQBD", "http://iec.ch/TC57/ns/CIM/EquipmentBoundary-EU/3.0"},
               {"FH", "http://iec.ch/TC57/61970-552/ModelDescription/1"},
               {"GL", "http://iec.ch/TC57/ns/CIM/GeographicalLocation-EU/3.0"},
               {"OP", "http://iec.ch/TC57/ns/CIM/Operation-EU/3.0"},
               {"SC", "http://iec.ch/TC57/ns/CIM/ShortCircuit-EU/3.0"},
               {"SSH", "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0"},
               {"SV", "http://iec.ch/TC57/ns/CIM/StateVariables-EU/3.0"},
               {"TP", "http://iec.ch/TC57/ns/CIM/Topology-EU/3.0"}}));
  // ER and RA are the 2.4 releases here; 2.5 for the published table.
  EXPECT_EQ(profiles(compiled_nc_vocabulary()),
            (P{{"AE", "https://ap-voc.cim4.eu/AssessedElement/2.4"},
               {"AS", "https://ap-voc.cim4.eu/AvailabilitySchedule/2.4"},
               {"CO", "https://ap-voc.cim4.eu/Contingency/2.3"},
               {"DM", "https://ap-voc.cim4.eu/DatasetMetadata/3.0"},
               {"ER", "https://ap-voc.cim4.eu/EquipmentReliability/2.4"},
               {"GD", "https://ap-voc.cim4.eu/GridDisturbance/1.1"},
               {"IAM", "https://ap-voc.cim4.eu/ImpactAssessmentMatrix/2.4"},
               {"MA", "https://ap-voc.cim4.eu/MonitoringArea/2.3"},
               {"OR", "https://ap-voc.cim4.eu/ObjectRegistry/3.0"},
               {"PS", "https://ap-voc.cim4.eu/PowerSchedule/2.5"},
               {"PSP", "https://ap-voc.cim4.eu/PowerSystemProject/2.3"},
               {"RA", "https://ap-voc.cim4.eu/RemedialAction/2.4"},
               {"RAS", "https://ap-voc.cim4.eu/RemedialActionSchedule/2.4"},
               {"SAR", "https://ap-voc.cim4.eu/SecurityAnalysisResult/2.5"},
               {"SHS", "https://ap-voc.cim4.eu/SteadyStateHypothesisSchedule/1.1"},
               {"SIS", "https://ap-voc.cim4.eu/StateInstructionSchedule/2.5"},
               {"SM", "https://ap-voc.cim4.eu/SensitivityMatrix/2.3"},
               {"SSI", "https://ap-voc.cim4.eu/SteadyStateInstruction/2.5"}}));
  // These are the namespaces that the "namespace" figures are counted by, so a prefix added here
  // also needs its row in figures.
  EXPECT_EQ(prefixes(compiled_cgmes_vocabulary()),
            (P{{"cim", "http://iec.ch/TC57/CIM100#"},
               {"dm", "http://iec.ch/TC57/61970-552/DifferenceModel/1#"},
               {"eu", "http://iec.ch/TC57/CIM100-European#"},
               {"md", "http://iec.ch/TC57/61970-552/ModelDescription/1#"},
               {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"}}));
  // cims (PropertyReference's namespace in the 2.5 releases) is not in use here.
  EXPECT_EQ(prefixes(compiled_nc_vocabulary()),
            (P{{"cim", "https://cim.ucaiug.io/ns#"},
               {"dcat", "http://www.w3.org/ns/dcat#"},
               {"dcatcim", "https://cim4.eu/ns/dcatcim#"},
               {"nc", "https://cim4.eu/ns/nc#"},
               {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"}}));
}

// Gives the tests below one registry over both real vocabularies, and lookups that turn the
// results into plain lists to compare.
class CompiledRegistry : public ::testing::Test {
 protected:
  // The local static is built on first use and then shared, so pointers to its classes stay the
  // same throughout and tests may compare addresses.
  static const TypeRegistry& reg() {
    static const TypeRegistry r = build_type_registry(compiled_cgmes_vocabulary(), compiled_nc_vocabulary());
    return r;
  }
  // An unknown key records a failure that does not stop the test and yields an empty class, so the
  // caller gets a valid reference instead of a null pointer.
  static const ClassDef& cls(std::string_view key) {
    const ClassDef* c = class_by_key(reg(), key);
    if (c == nullptr) ADD_FAILURE() << "no class " << key;
    // Static because a reference to it is returned; a plain local would be gone by the time the
    // caller reads it.
    static const ClassDef none{};
    return c ? *c : none;
  }
  // Copies the views into a vector so that the profiles can be compared with a V in one
  // expectation, order included.
  static std::vector<std::string_view> profiles_of(const ClassDef& c) { return {c.profiles.begin(), c.profiles.end()}; }
  static std::vector<std::string_view> profiles_of(const AttributeDef& a) { return {a.profiles.begin(), a.profiles.end()}; }
  // Lists the attributes the class declares itself, not the inherited ones: FullModel has none
  // here although its superclass Model has ten.
  static std::vector<std::string_view> attribute_names(const ClassDef& c) {
    std::vector<std::string_view> out;
    for (const auto& a : c.attributes) out.push_back(a.name);
    return out;
  }
};

using V = std::vector<std::string_view>;

// The families stand in the order in which reg() passes them, cgmes at 0 and nc at 1.
// ACDCConverter heads both sorted class tables, so its two keys show the two prefixes.
TEST_F(CompiledRegistry, FamilyPrefixesFromTheFirstClass) {
  EXPECT_EQ(reg().families[0].class_prefix, "");
  EXPECT_EQ(reg().families[1].class_prefix, "nc:");
  EXPECT_EQ(compiled_cgmes_vocabulary().classes[0].type_key, "ACDCConverter");
  EXPECT_EQ(compiled_nc_vocabulary().classes[0].type_key, "nc:ACDCConverter");
}

TEST_F(CompiledRegistry, IdentifiedObject) {
  const ClassDef& c = cls("IdentifiedObject");
  EXPECT_FALSE(c.superclass.has_value());
  EXPECT_FALSE(c.concrete);
  // The home profile comes first and the rest follow in alphabetical order, which is why EQ stands
  // before DL.
  EXPECT_EQ(profiles_of(c), (V{"EQ", "DL", "DY", "EQBD", "GL", "OP", "SC", "SSH", "SV", "TP"}));
  EXPECT_EQ(attribute_names(c), (V{"IdentifiedObject.DiagramObjects", "IdentifiedObject.description",
                                   "IdentifiedObject.energyIdentCodeEic", "IdentifiedObject.mRID",
                                   "IdentifiedObject.name", "IdentifiedObject.shortName"}));
  // Position 0 relies on the order of names checked just above; the loop below starts at 1 to
  // leave out this one reference.
  const AttributeDef& diagram = c.attributes[0];
  EXPECT_EQ(diagram.kind, AttributeKind::Reference);
  EXPECT_TRUE(diagram.many);
  EXPECT_FALSE(diagram.exchanged);
  EXPECT_EQ(profiles_of(diagram), V{"DL"});
  for (std::size_t i = 1; i < c.attributes.size(); ++i) {
    EXPECT_EQ(c.attributes[i].kind, AttributeKind::Literal);
    EXPECT_EQ(c.attributes[i].datatype, "string");
  }
  // Positions 2 and 5 are energyIdentCodeEic and shortName. An attribute has a namespace of its
  // own, here the European one, whatever the namespace of its class.
  EXPECT_EQ(c.attributes[2].namespace_iri, "http://iec.ch/TC57/CIM100-European#");
  EXPECT_EQ(c.attributes[5].namespace_iri, "http://iec.ch/TC57/CIM100-European#");
}

// TP has to come first, since measure counts by the first profile. These two classes make up the
// whole "home TP" figure of 2; with SV first they would move to "home SV".
TEST_F(CompiledRegistry, TopologicalNodesAreHomeInTp) {
  EXPECT_EQ(profiles_of(cls("TopologicalNode")), (V{"TP", "SV"}));
  EXPECT_EQ(profiles_of(cls("DCTopologicalNode")), (V{"TP", "SV"}));
}

TEST_F(CompiledRegistry, FileHeaderClasses) {
  const ClassDef& model = cls("Model");
  EXPECT_EQ(model.namespace_iri, "http://iec.ch/TC57/61970-552/ModelDescription/1#");
  EXPECT_FALSE(model.superclass.has_value());
  EXPECT_FALSE(model.concrete);
  EXPECT_EQ(profiles_of(model), V{"FH"});
  // One column serves two fields: for a reference it holds the target class, for a literal the
  // datatype. The check below picks the field by kind.
  struct Row {
    std::string_view name;
    AttributeKind kind;
    std::string_view range_or_type;
    bool many, exchanged;
  } rows[] = {
      {"Model.DependentOn", AttributeKind::Reference, "Model", true, true},
      {"Model.Depending", AttributeKind::Reference, "Model", true, false},
      {"Model.SupersededBy", AttributeKind::Reference, "Model", true, false},
      {"Model.Supersedes", AttributeKind::Reference, "Model", true, true},
      {"Model.created", AttributeKind::Literal, "dateTime", false, true},
      {"Model.description", AttributeKind::Literal, "string", false, true},
      {"Model.modelingAuthoritySet", AttributeKind::Literal, "anyURI", false, true},
      {"Model.profile", AttributeKind::Literal, "anyURI", true, true},
      {"Model.scenarioTime", AttributeKind::Literal, "dateTime", false, true},
      {"Model.version", AttributeKind::Literal, "integer", false, true},
  };
  // An ASSERT, because the loop below indexes the attributes by row number and must not run past
  // their end.
  ASSERT_EQ(model.attributes.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const AttributeDef& a = model.attributes[i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(a.name, rows[i].name);
    EXPECT_EQ(a.kind, rows[i].kind);
    EXPECT_EQ(a.kind == AttributeKind::Reference ? a.range : a.datatype, rows[i].range_or_type);
    // Model.profile is the one repeatable literal here, and so accounts for the cgmes "literal
    // many" figure of 1.
    EXPECT_EQ(a.many, rows[i].many);
    // Of each pair of opposite references one side is exchanged: DependentOn but not Depending,
    // Supersedes but not SupersededBy.
    EXPECT_EQ(a.exchanged, rows[i].exchanged);
  }
  const ClassDef& full = cls("FullModel");
  EXPECT_TRUE(full.concrete);
  EXPECT_TRUE(full.attributes.empty());
  EXPECT_EQ(full.namespace_iri, model.namespace_iri);
  const ClassDef& diff = cls("DifferenceModel");
  EXPECT_EQ(diff.namespace_iri, "http://iec.ch/TC57/61970-552/DifferenceModel/1#");
  EXPECT_TRUE(diff.concrete);
  EXPECT_EQ(attribute_names(diff), (V{"DifferenceModel.forwardDifferences", "DifferenceModel.preconditions",
                                      "DifferenceModel.reverseDifferences"}));
  for (const auto& a : diff.attributes) {
    EXPECT_EQ(a.range, "Statements");
    EXPECT_TRUE(a.many);
    EXPECT_TRUE(a.exchanged);
  }
  for (std::string_view key : {"FullModel", "DifferenceModel"}) {
    // Stops the test before the next line dereferences the optional superclass.
    ASSERT_TRUE(cls(key).superclass.has_value());
    EXPECT_EQ(compiled_cgmes_vocabulary().classes[*cls(key).superclass].name, "Model");
    EXPECT_EQ(profiles_of(cls(key)), V{"FH"});
  }
  // Model itself is absent because it is not concrete; the keys come out sorted.
  EXPECT_EQ(concrete_subclasses(reg(), "Model"), (V{"DifferenceModel", "FullModel"}));
  const ClassDef& statements = cls("Statements");
  EXPECT_EQ(statements.namespace_iri, "http://www.w3.org/1999/02/22-rdf-syntax-ns#");
  EXPECT_FALSE(statements.concrete);
  EXPECT_FALSE(statements.superclass.has_value());
  EXPECT_EQ(attribute_names(statements), (V{"Statements.object", "Statements.predicate", "Statements.subject"}));
  const ClassDef& uri = cls("URI");
  EXPECT_EQ(uri.namespace_iri, "http://iec.ch/TC57/CIM100-European#");
  EXPECT_FALSE(uri.concrete);
  EXPECT_TRUE(uri.attributes.empty());
}

TEST_F(CompiledRegistry, DatasetMetadataClasses) {
  const ClassDef& dataset = cls("nc:Dataset");
  EXPECT_EQ(dataset.namespace_iri, "http://www.w3.org/ns/dcat#");
  EXPECT_FALSE(dataset.superclass.has_value());
  EXPECT_TRUE(dataset.concrete);
  EXPECT_EQ(profiles_of(dataset), V{"DM"});
  // The lookup takes the bare attribute name and returns null when there is none, hence the ASSERT
  // before its fields are read.
  const AttributeDef* keyword = class_attribute(reg(), dataset, "keyword");
  ASSERT_NE(keyword, nullptr);
  EXPECT_EQ(keyword->datatype, "string");
  // The ancestry runs from the root down to the class itself, so one superclass gives two entries,
  // Dataset first and DifferenceSet last.
  EXPECT_EQ(class_ancestry(reg(), cls("nc:DifferenceSet")).size(), 2u);
  EXPECT_EQ(class_ancestry(reg(), cls("nc:DifferenceSet")).front()->type_key, "nc:Dataset");
  EXPECT_EQ(class_ancestry(reg(), cls("nc:DifferenceSet")).back()->type_key, "nc:DifferenceSet");
  EXPECT_EQ(cls("nc:DifferenceSet").namespace_iri, "https://cim4.eu/ns/dcatcim#");
  EXPECT_EQ(attribute_names(cls("nc:DifferenceSet")), (V{"forwardDifference", "reverseDifference"}));
  const ClassDef& statements = cls("nc:Statements");
  EXPECT_TRUE(statements.concrete);
  EXPECT_FALSE(statements.superclass.has_value());
  const AttributeDef* statement_ref = class_attribute(reg(), statements, "statement");
  ASSERT_NE(statement_ref, nullptr);
  EXPECT_EQ(statement_ref->kind, AttributeKind::Reference);
  EXPECT_TRUE(statement_ref->many);
  // A range holds the bare class name, without the "nc:" that the lookup key of the same class
  // carries.
  EXPECT_EQ(statement_ref->range, "Statement");
  // The earlier build also gives dcterms:identifier the domain Statements.
  EXPECT_EQ(attribute_names(statements), (V{"identifier", "statement"}));
  const ClassDef& statement = cls("nc:Statement");
  EXPECT_EQ(statement.namespace_iri, "http://www.w3.org/1999/02/22-rdf-syntax-ns#");
  EXPECT_FALSE(statement.concrete);
  EXPECT_EQ(attribute_names(statement), (V{"object", "predicate", "subject"}));
  for (std::string_view key : {"nc:Dataset", "nc:DifferenceSet", "nc:Statements", "nc:Statement"}) {
    EXPECT_EQ(profiles_of(cls(key)), V{"DM"}) << key;
  }
}

// The earlier DatasetMetadata build names an rdfs:domain for the reused
// Dublin Core, PROV and DCAT terms, so Dataset carries 31 attributes here,
// and it gives none to processType and usedSettings, which are therefore
// dropped. Of the sixteen attributes of the later build, those fourteen are
// present, with bare names.
TEST_F(CompiledRegistry, DatasetAttributesOfTheEarlierBuild) {
  const ClassDef& dataset = cls("nc:Dataset");
  const V later_build = {"alternativeVersionOf", "applicationSoftware", "hasAlternativeVersion",
                         "hasPreferredVersion",  "hasVersion",          "inSeries",
                         "isVersionOf",          "keyword",             "nextVersion",
                         "preferredVersion",     "previousVersion",     "processType",
                         "seriesMember",         "temporalResolution",  "usedSettings",
                         "version"};
  V present, absent;
  // The conditional picks which of the two lists receives the name, so both keep the sorted order
  // of the list above, and together they account for all 16 names.
  for (std::string_view n : later_build) (class_attribute(reg(), dataset, n) ? present : absent).push_back(n);
  EXPECT_EQ(absent, (V{"processType", "usedSettings"}));
  EXPECT_EQ(present.size(), 14u);
  // 14 of these are in the list above, which leaves 17 that the later build does not give to
  // Dataset.
  EXPECT_EQ(dataset.attributes.size(), 31u);
  const AttributeDef* keyword = class_attribute(reg(), dataset, "keyword");
  ASSERT_NE(keyword, nullptr);
  EXPECT_EQ(keyword->kind, AttributeKind::Literal);
  EXPECT_EQ(keyword->datatype, "string");
  EXPECT_TRUE(keyword->many);
  // Searches the whole nc family, so the attribute is not merely missing from Dataset but declared
  // by no nc class.
  EXPECT_EQ(find_family_attribute(reg(), "nc", "usedSettings"), nullptr);
}

// The same class name exists in both families with different namespaces and profiles; the lookups
// must keep the two apart.
TEST_F(CompiledRegistry, AcLineSegmentInBothFamilies) {
  const ClassDef& cg = cls("ACLineSegment");
  const ClassDef& nc = cls("nc:ACLineSegment");
  EXPECT_EQ(cg.namespace_iri, "http://iec.ch/TC57/CIM100#");
  EXPECT_EQ(compiled_cgmes_vocabulary().classes[*cg.superclass].name, "Conductor");
  EXPECT_EQ(profiles_of(cg), (V{"EQ", "SC"}));
  EXPECT_EQ(nc.namespace_iri, "https://cim.ucaiug.io/ns#");
  EXPECT_EQ(profiles_of(nc), V{"SSI"});
  // Compares addresses: the lookup by namespace must lead to the very object that the lookup by
  // key returns, not to an equal copy.
  EXPECT_EQ(namespace_classes(reg(), "http://iec.ch/TC57/CIM100#")->at("ACLineSegment"), &cg);
  EXPECT_EQ(namespace_classes(reg(), "https://cim.ucaiug.io/ns#")->at("ACLineSegment"), &nc);
  // Keys are case-sensitive, so the lower-case spelling finds nothing.
  EXPECT_EQ(class_by_key(reg(), "aclinesegment"), nullptr);
  EXPECT_EQ(class_ancestry(reg(), cg).front()->name, "IdentifiedObject");
  EXPECT_EQ(class_ancestry(reg(), cg).back(), &cg);
}

TEST_F(CompiledRegistry, LookupsOnTheRealTables) {
  EXPECT_EQ(find_family(reg(), "cgmes")->classes.size(), 446u);
  auto abc = find_enum_literal(*find_family(reg(), "cgmes"), "PhaseCode.ABC");
  ASSERT_TRUE(abc.has_value());
  EXPECT_EQ(abc->literal->name, "PhaseCode.ABC");
  const ClassDef& line = cls("ACLineSegment");
  // The name is declared on IdentifiedObject, so finding it from ACLineSegment shows that
  // class_attribute also searches the superclasses.
  EXPECT_NE(class_attribute(reg(), line, "IdentifiedObject.name"), nullptr);
  // class_attribute does not look down into subclasses, whereas resolve_attribute finds the same
  // name from the same class.
  EXPECT_EQ(class_attribute(reg(), cls("IdentifiedObject"), "ACLineSegment.r"), nullptr);
  EXPECT_NE(resolve_attribute(reg(), cls("IdentifiedObject"), "ACLineSegment.r"), nullptr);
  for (std::string_view key : concrete_subclasses(reg(), "nc:PowerSystemResource")) {
    EXPECT_TRUE(key.starts_with("nc:")) << key;
  }
  // A concrete class counts among its own concrete subclasses, so one with nothing below it yields
  // just itself.
  EXPECT_EQ(concrete_subclasses(reg(), "ACLineSegment"), V{"ACLineSegment"});
}

}  // namespace
}  // namespace wren::model
