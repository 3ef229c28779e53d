// The compiled-in shape tables, generated from the published constraint
// files in the shared data: their figures, and the properties every row of an
// import has. Where a figure differs from the count that the earlier release
// of ENTSO-E's published constraint files gives (the release the tables were
// first made from: "the earlier release" below), the comment gives that
// release's figure and the cause: the files here are of another release, or
// the import now writes a check that the earlier tables left out.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shape_table_stats.h"
#include "validation/generated/compiled_shapes.h"

namespace wren::validation {
namespace {

using namespace schema::shacl;
using shape_stats::shape_table_stats;
using shape_stats::ShapeTableStats;

struct StemRow {
  std::string_view stem;
  std::size_t rows;
  std::string_view keys;  // space-separated
};

const StemRow cgmes_stems[] = {
    {"61968-13_GeographicalLocation-AP-Con-Complex-SHACL", 1, "GL"},
    {"61970-301_DiagramLayout-AP-Con-Complex-NotSolvedMAS-SHACL", 1, "DL!NS"},
    {"61970-301_DiagramLayout-AP-Con-Complex-SHACL", 1, "DL"},
    {"61970-301_Equipment-AP-Con-Complex-SHACL", 57, "EQ"},
    {"61970-301_EquipmentBoundary-AP-Con-Complex-SHACL", 2, "EQBD"},
    {"61970-301_Operation-AP-Con-Complex-SHACL", 2, "OP"},
    {"61970-301_ShortCircuit-AP-Con-Complex-SHACL", 4, "SC"},
    {"61970-301_StateVariables-AP-Con-Complex-SHACL", 4, "SV"},
    {"61970-301_SteadyStateHypothesis-AP-Con-Complex-NotSolvedMAS-SHACL", 7, "SSH!NS"},
    {"61970-301_SteadyStateHypothesis-AP-Con-Complex-SHACL", 20, "SSH"},
    {"61970-302_Dynamics-AP-Con-Complex-SHACL", 152, "DY"},
    {"61970-452_Equipment-AP-Con-Complex-SHACL", 43, "EQ"},
    {"61970-452_Operation-AP-Con-Complex-SHACL", 4, "OP"},
    {"61970-453_DiagramLayout-AP-Con-Complex-Implicit-CrossProfile-SHACL", 1, "X:DL"},
    {"61970-453_DiagramLayout-AP-Con-Complex-SHACL", 1, "DL"},
    {"61970-456_StateVariables-AP-Con-Complex-Explicit-CrossProfile-SHACL", 10, "X:SV"},
    {"61970-456_StateVariables-AP-Con-Complex-Implicit-CrossProfile-SHACL", 10, "X:SV"},
    {"61970-456_SteadyStateHypothesis-AP-Con-Complex-NotSolvedMAS-SHACL", 1, "SSH!NS"},
    {"61970-456_SteadyStateHypothesis-AP-Con-Complex-SHACL", 5, "SSH"},
    {"61970-456_Topology-AP-Con-Complex-Implicit-CrossProfile-SHACL", 3, "X:TP"},
    {"61970-456_Topology-AP-Con-Complex-SHACL", 1, "TP"},
    {"61970-457_Dynamics-AP-Con-Complex-Implicit-CrossProfile-SHACL", 8, "X:DY"},
    {"61970-552-Header-AP-Con-Simple-SHACL", 4, "HDR"},
    {"61970-600-1_Equipment-AP-Con-Complex-SHACL", 1, "EQ"},
    {"61970-600-2_DiagramLayout-AP-Con-Simple-SHACL", 10, "DL"},
    {"61970-600-2_Dynamics-AP-Con-Simple-SHACL", 219, "DY"},
    {"61970-600-2_Equipment-AP-Con-Complex-SHACL", 1, "EQ"},
    {"61970-600-2_Equipment-AP-Con-Simple-SHACL", 145, "EQ"},
    {"61970-600-2_EquipmentBoundary-AP-Con-Simple-SHACL", 14, "EQBD"},
    {"61970-600-2_GeographicalLocation-AP-Con-Complex-Implicit-CrossProfile-SHACL", 1, "X:GL"},
    {"61970-600-2_GeographicalLocation-AP-Con-Simple-SHACL", 5, "GL"},
    {"61970-600-2_IdentifiedObjectCommon_AP-Con-Complex-SHACL", 4, "COMMON"},
    {"61970-600-2_Operation-AP-Con-Complex-Implicit-CrossProfile-SHACL", 3, "X:OP"},
    {"61970-600-2_Operation-AP-Con-Simple-SHACL", 22, "OP"},
    {"61970-600-2_ShortCircuit-AP-Con-Simple-SHACL", 16, "SC"},
    {"61970-600-2_StateVariables-AP-Con-Simple-SHACL", 12, "SV"},
    {"61970-600-2_SteadyStateHypothesis-AP-Con-Simple-SHACL", 46, "SSH"},
    {"61970-600-2_Topology-AP-Con-Simple-SHACL", 7, "TP"},
};
const StemRow nc_stems[] = {
    {"AssessedElement-AP-Con-Complex-SHACL", 1, "ALL"},
    {"AssessedElement-AP-Con-Simple-SHACL", 27, "AE"},
    {"AvailabilitySchedule-AP-Con-Complex-SHACL", 1, "ALL"},
    {"AvailabilitySchedule-AP-Con-Simple-SHACL", 30, "AS"},
    {"Contingency-AP-Con-Complex-SHACL", 2, "ALL"},
    {"Contingency-AP-Con-Simple-SHACL", 13, "CO"},
    {"DatasetMetadata-AP-Con-SHACL", 20, "AE AS CO ER GD IAM MA OR PS PSP RA RAS SAR SHS SIS SM SSI"},
    {"EquipmentReliability-AP-Con-Complex-SHACL", 2, "ALL"},
    {"EquipmentReliability-AP-Con-Simple-SHACL", 511, "ER"},
    {"GridDisturbance-AP-Con-Simple-SHACL", 118, "GD"},
    {"ImpactAssessmentMatrix-AP-Con-Complex-SHACL", 3, "ALL"},
    {"ImpactAssessmentMatrix-AP-Con-Simple-SHACL", 26, "IAM"},
    {"MonitoringArea-AP-Con-Simple-SHACL", 13, "MA"},
    {"NC-AP-Con-Complex-IdentifiedObjecStringLength-SHACL", 2, "AE AS CO ER GD IAM MA OR PS PSP RA RAS SAR SHS SIS SM SSI"},
    {"ObjectRegistry-AP-Con-Simple-SHACL", 5, "OR"},
    {"PowerSchedule-AP-Con-Simple-SHACL", 17, "PS"},
    {"PowerSystemProject-AP-Con-Simple-SHACL", 12, "PSP"},
    {"RemedialAction-AP-Con-Complex-SHACL", 4, "ALL"},
    {"RemedialAction-AP-Con-Simple-SHACL", 140, "RA"},
    {"RemedialActionSchedule-AP-Con-Complex-SHACL", 1, "ALL"},
    {"RemedialActionSchedule-AP-Con-Simple-SHACL", 56, "RAS"},
    {"SecurityAnalysisResult-AP-Con-Simple-SHACL", 15, "SAR"},
    {"SensitivityMatrix-AP-Con-Simple-SHACL", 15, "SM"},
    {"StateInstructionSchedule-AP-Con-Complex-SHACL", 4, "ALL"},
    {"StateInstructionSchedule-AP-Con-Simple-SHACL", 125, "SIS"},
    {"SteadyStateHypothesisSchedule-AP-Con-Simple-SHACL", 167, "SHS"},
    {"SteadyStateInstruction-AP-Con-Simple-SHACL", 341, "SSI"},
};

std::string joined(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out += (out.empty() ? "" : " ") + k;
  return out;
}

void expect_stems(const ShapeTableStats& s, std::span<const StemRow> expected) {
  ASSERT_EQ(s.stems.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].stem);
    EXPECT_EQ(s.stems[i].first, expected[i].stem);
    EXPECT_EQ(s.stems[i].second, expected[i].rows);
    EXPECT_EQ(joined(s.stem_keys.at(s.stems[i].first)), expected[i].keys);
  }
}

using Counts = std::map<std::string, std::size_t>;

TEST(CompiledShapes, CgmesFigures) {
  const ShapeTableStats s = shape_table_stats(compiled_cgmes_shapes());
  // 849 rows, 38 stems, 13031 property shapes and 18681 constraints in the
  // earlier release. Its IdentifiedObjectCommon file wrote the four string
  // length checks with sh:maxLength / sh:length; the file here writes them as
  // SPARQL string-length queries, which the import turns into the same four
  // rows (3 MaxLength, 1 Length, 4 subjects-of targets). Its 301 Equipment
  // file had one row more (one property shape, one MaxCount); every node
  // shape of the file here that gives no row holds SPARQL constraints only.
  // Every sh:minCount 1 with sh:maxCount 1 also checks its upper bound: 4151
  // MaxCount constraints more than the earlier release's tables held.
  EXPECT_EQ(s.rows, 848u);
  EXPECT_EQ(s.property_shapes, 13030u);
  EXPECT_EQ(s.constraints, 22831u);
  EXPECT_EQ(s.logical, (std::array<std::size_t, 3>{3, 2, 2}));
  EXPECT_EQ(s.closed_rows, 0u);
  EXPECT_EQ(s.class_targets, 1254u);  // 1255 in the earlier release
  EXPECT_EQ(s.subjects_targets, 4u);
  EXPECT_EQ(s.paths, (std::array<std::size_t, 4>{12537, 16, 0, 477}));  // predicate 12538
  EXPECT_EQ(s.severities, (Counts{{"sh:Info", 1}, {"sh:Violation", 22824}, {"sh:Warning", 6}}));  // 18674
  EXPECT_EQ(s.logical_severities, (Counts{{"sh:Violation", 6}, {"sh:Warning", 1}}));
  // MaxCount 1705 in the earlier release, without the upper bounds of the
  // exactly-one constraints (4151 of them here).
  const std::array<std::size_t, constraint_kind_count> kinds = {4174, 5855, 5106, 5564, 40,  126, 5,  19, 8, 362,
                                                                 872,  21,   427,  54,   154, 42,  1,  0,  1};
  EXPECT_EQ(s.kinds, kinds);
  EXPECT_EQ(s.node_kind_iri, 458u);
  EXPECT_EQ(s.node_kind_literal, 5106u);
  EXPECT_EQ(s.datatypes, (Counts{{"anyURI", 4},
                                 {"boolean", 503},
                                 {"dateTime", 24},
                                 {"decimal", 12},
                                 {"float", 3076},
                                 {"gMonthDay", 2},
                                 {"integer", 61},
                                 {"string", 1424}}));
  // EQ 248 in the earlier release.
  EXPECT_EQ(s.rows_per_key, (Counts{{"COMMON", 4}, {"DL", 12},  {"DL!NS", 1},  {"DY", 371}, {"EQ", 247},  {"EQBD", 16},
                                    {"GL", 6},   {"HDR", 4},    {"OP", 28},  {"SC", 20},   {"SSH", 71},
                                    {"SSH!NS", 8}, {"SV", 16},  {"TP", 8},   {"X:DL", 1},  {"X:DY", 8},
                                    {"X:GL", 1}, {"X:OP", 3},   {"X:SV", 20}, {"X:TP", 3}}));
  for (const NodeShape& row : compiled_cgmes_shapes()) EXPECT_EQ(row.keys.size(), 1u);
  expect_stems(s, cgmes_stems);
  EXPECT_EQ(s.blank_rule_keys, 0u);
}

TEST(CompiledShapes, NcFigures) {
  // The NC files here are partly of another release than the earlier one
  // (see the shared data's README): older Simple files for AS, OR, PS, SIS,
  // SSI, ER and RA, an EquipmentReliability whose shapes target classes in
  // namespaces its vocabulary does not use, newer Complex files that write
  // several rules as SPARQL. The earlier release had 2014 rows, 28 stems, 10274
  // property shapes, 14889 constraints, 8 sh:or, 726 closed rows, 1882 / 356
  // targets, 13 blank-node rule keys.
  const ShapeTableStats s = shape_table_stats(compiled_nc_shapes());
  EXPECT_EQ(s.rows, 1671u);
  EXPECT_EQ(s.property_shapes, 8018u);
  EXPECT_EQ(s.constraints, 12856u);
  EXPECT_EQ(s.logical, (std::array<std::size_t, 3>{0, 0, 0}));
  EXPECT_EQ(s.closed_rows, 600u);
  EXPECT_EQ(s.class_targets, 1564u);
  EXPECT_EQ(s.subjects_targets, 293u);
  EXPECT_EQ(s.paths, (std::array<std::size_t, 4>{7530, 220, 96, 172}));  // 9696 / 267 / 135 / 176
  EXPECT_EQ(s.severities, (Counts{{"sh:Info", 17}, {"sh:Violation", 12838}, {"sh:Warning", 1}}));  // 17 / 14871 / 1
  EXPECT_TRUE(s.logical_severities.empty());
  // 1682, 3918, 3417, 4652 (1235 / 3417), 605, 439, 2, 2, 0, 172 in the earlier
  // release; MaxCount here also counts the upper bounds of the exactly-one
  // constraints (1244).
  const std::array<std::size_t, constraint_kind_count> kinds = {1366, 4259, 2613, 3612, 488, 348, 2, 2, 0, 166,
                                                                 0,    0,    0,    0,    0,   0,   0, 0, 0};
  EXPECT_EQ(s.kinds, kinds);
  EXPECT_EQ(s.node_kind_iri, 999u);
  EXPECT_EQ(s.node_kind_literal, 2613u);
  EXPECT_EQ(s.datatypes, (Counts{{"anyURI", 11},
                                 {"boolean", 460},
                                 {"date", 2},
                                 {"dateTime", 137},
                                 {"dateTimeStamp", 6},
                                 {"decimal", 60},
                                 {"duration", 91},
                                 {"float", 590},
                                 {"gMonthDay", 4},
                                 {"integer", 81},
                                 {"langString", 4},
                                 {"string", 1163},
                                 {"time", 4}}));
  EXPECT_EQ(s.rows_per_key, (Counts{{"AE", 49},  {"ALL", 18}, {"AS", 52},  {"CO", 35},  {"ER", 533},
                                    {"GD", 140}, {"IAM", 48}, {"MA", 35},  {"OR", 27},  {"PS", 39},
                                    {"PSP", 34}, {"RA", 162}, {"RAS", 78}, {"SAR", 37}, {"SHS", 189},
                                    {"SIS", 147}, {"SM", 37}, {"SSI", 363}}));
  EXPECT_EQ(s.rows_per_key.count("DM"), 0u);
  expect_stems(s, nc_stems);
  EXPECT_EQ(s.blank_rule_keys, 4u);
}

// What every imported row looks like, whatever the release.
TEST(CompiledShapes, RowForm) {
  for (const auto& [family, table] : {std::pair{"cgmes", compiled_cgmes_shapes()}, std::pair{"nc", compiled_nc_shapes()}}) {
    SCOPED_TRACE(family);
    std::string_view previous_stem;
    std::set<std::string_view> seen_stems;
    for (std::size_t i = 0; i < table.size(); ++i) {
      const NodeShape& row = table[i];
      if (row.source != previous_stem) {
        EXPECT_TRUE(seen_stems.insert(row.source).second) << row.source;
        EXPECT_LT(previous_stem, row.source);
        previous_stem = row.source;
      }
      EXPECT_FALSE(row.targets.empty());
      for (const PropertyShape* p : row.properties) {
        ASSERT_FALSE(p->constraints.empty());
        for (std::size_t c = 0; c < p->constraints.size(); ++c) {
          const Constraint& k = p->constraints[c];
          if (k.kind == ConstraintKind::MinCount) {
            EXPECT_GT(k.count, 0u) << k.rule.shape;
          }
          if (k.kind == ConstraintKind::In) {
            EXPECT_NE(std::get<std::span<const std::string_view>>(k.operand).size(), 1u) << k.rule.shape;
          }
          if (k.kind == ConstraintKind::Datatype) {
            ASSERT_LT(c + 1, p->constraints.size()) << k.rule.shape;
            const Constraint& n = p->constraints[c + 1];
            EXPECT_EQ(n.kind, ConstraintKind::NodeKind);
            EXPECT_EQ(n.node_kind, node_kind_literal);
            EXPECT_EQ(n.rule.shape, k.rule.shape);
            EXPECT_EQ(n.rule.rule_name, k.rule.rule_name);
            EXPECT_EQ(n.message, k.message);
            EXPECT_EQ(n.rule.severity_text, k.rule.severity_text);
          }
        }
      }
      if (row.closed != nullptr) {
        // Right after the node shape's own row, with its targets.
        EXPECT_TRUE(row.properties.empty());
        EXPECT_TRUE(row.logical.empty());
        EXPECT_EQ(row.closed->rule.rule_name, "PropertyNotInProfile");
        EXPECT_EQ(row.closed->rule.severity_text, "sh:Info");
        EXPECT_EQ(row.closed->message, row.closed->rule.description);
      }
    }
  }
}

const NodeShape* row_with_rule(std::span<const NodeShape> table, std::string_view shape, std::size_t* index = nullptr) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (const PropertyShape* p : table[i].properties) {
      for (const Constraint& c : p->constraints) {
        if (c.rule.shape == shape) {
          if (index) { *index = i; }
          return &table[i];
        }
      }
    }
    if (table[i].closed && table[i].closed->rule.shape == shape) {
      if (index) { *index = i; }
      return &table[i];
    }
  }
  return nullptr;
}

TEST(CompiledShapes, TellingCgmesRows) {
  const auto table = compiled_cgmes_shapes();
  ASSERT_FALSE(table.empty());
  const Constraint& first = table[0].properties[0]->constraints[0];
  EXPECT_EQ(first.kind, ConstraintKind::HasValue);
  EXPECT_EQ(std::get<std::string_view>(first.operand), "urn:ogc:def:crs:EPSG::4326");
  EXPECT_EQ(first.rule.severity_text, "sh:Info");
  EXPECT_EQ(first.rule.shape, "gl13:CoordinateSystem.crsUrn-epsg");
  EXPECT_EQ(first.rule.rule_name, "C:13:GL:CoordinateSystem.crsUrn:epsg");

  std::vector<const NodeShape*> hdr;
  for (const NodeShape& row : table) {
    if (row.keys[0] == "HDR") hdr.push_back(&row);
  }
  ASSERT_EQ(hdr.size(), 4u);
  std::vector<std::string> targets;
  const NodeShape* full_model = nullptr;
  for (const NodeShape* row : hdr) {
    std::vector<std::string> keys;
    for (const ShapeTarget& target : row->targets) keys.insert(keys.end(), target.type_keys.begin(), target.type_keys.end());
    std::sort(keys.begin(), keys.end());
    std::string t;
    for (const std::string& k : keys) t += (t.empty() ? "" : ",") + k;
    if (t == "FullModel") full_model = row;
    targets.push_back(t);
    for (const PropertyShape* p : row->properties) {
      for (const Constraint& c : p->constraints) {
        EXPECT_TRUE(c.rule.shape.starts_with("fh:")) << c.rule.shape;
        EXPECT_EQ(c.rule.rule_name, c.rule.shape.substr(3));
      }
    }
  }
  EXPECT_EQ(std::count(targets.begin(), targets.end(), "DifferenceModel"), 1);
  EXPECT_EQ(std::count(targets.begin(), targets.end(), "FullModel"), 1);
  EXPECT_EQ(std::count(targets.begin(), targets.end(), "DifferenceModel,FullModel"), 2);
  ASSERT_NE(full_model, nullptr);
  // The required attributes in the order of their cardinality checks, each with its datatype.
  std::vector<std::string> required;
  std::map<std::string, std::string> datatype_of;
  for (const PropertyShape* p : full_model->properties) {
    for (const Constraint& c : p->constraints) {
      if (c.kind == ConstraintKind::MinCount) required.emplace_back(p->path.property);
      if (c.kind == ConstraintKind::Datatype) {
        datatype_of[std::string(p->path.property)] = std::get<std::string_view>(c.operand);
      }
    }
  }
  std::vector<std::string> datatypes;
  for (const std::string& r : required) datatypes.push_back(r + ":" + datatype_of[r]);
  EXPECT_EQ(datatypes, (std::vector<std::string>{"Model.description:string", "Model.scenarioTime:dateTime",
                                                 "Model.profile:anyURI", "Model.created:dateTime",
                                                 "Model.modelingAuthoritySet:anyURI", "Model.version:integer"}));
  const NodeShape* profile = row_with_rule(table, "fh:Model.profile-cardinality");
  ASSERT_NE(profile, nullptr);
}

TEST(CompiledShapes, TellingNcRows) {
  const auto table = compiled_nc_shapes();
  std::size_t index = 0;
  const NodeShape* closed = row_with_rule(table, "ae:AssessedElement-AllowedProperties", &index);
  ASSERT_NE(closed, nullptr);
  ASSERT_NE(closed->closed, nullptr);
  EXPECT_EQ(closed->closed->allowed.size(), 37u);
  EXPECT_EQ(closed->closed->message,
            "Checks if the dataset contains properties which are not defined in the profile to which this dataset "
            "conforms to.");
  ASSERT_GT(index, 0u);
  const NodeShape& own = table[index - 1];
  ASSERT_EQ(own.targets.size(), closed->targets.size());
  EXPECT_EQ(own.targets[0].type_keys[0], "nc:AssessedElement");
  EXPECT_EQ(closed->targets[0].type_keys[0], "nc:AssessedElement");
}

}  // namespace
}  // namespace wren::validation
