/*
 * Holds the descriptors of the two vocabulary families as compile-time constants and hands out
 * references or pointers to them. A caller picks a descriptor directly or by name, then reads its
 * prefixes, shape file table and vocabulary pattern from it. The views and spans inside point at
 * constants with static storage, so a returned descriptor stays valid for the whole run and nobody
 * owns or frees it.
 */
#include "schema/schema_family.h"

namespace wren::schema {

namespace {

constexpr std::string_view rdf_ns = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

constexpr PrefixPair cgmes_extra_prefixes[] = {
    {"md", "http://iec.ch/TC57/61970-552/ModelDescription/1#"},
    {"rdf", rdf_ns},
};

constexpr PrefixPair nc_extra_prefixes[] = {
    {"rdf", rdf_ns},
};

// Import looks a shape file up here by its exact stem, and a file whose stem has no row yields no
// shapes. Several files may share a group key: five stems carry "EQ".
constexpr ShapeFileRow cgmes_shape_files[] = {
    {"61970-552-Header-AP-Con-Simple-SHACL", "HDR"},
    {"61970-600-2_IdentifiedObjectCommon_AP-Con-Complex-SHACL", "COMMON"},
    {"61970-301_DiagramLayout-AP-Con-Complex-NotSolvedMAS-SHACL", "DL!NS"},
    {"61970-301_DiagramLayout-AP-Con-Complex-SHACL", "DL"},
    {"61970-453_DiagramLayout-AP-Con-Complex-SHACL", "DL"},
    {"61970-600-2_DiagramLayout-AP-Con-Simple-SHACL", "DL"},
    {"61970-453_DiagramLayout-AP-Con-Complex-Implicit-CrossProfile-SHACL", "X:DL"},
    {"61970-302_Dynamics-AP-Con-Complex-SHACL", "DY"},
    {"61970-600-2_Dynamics-AP-Con-Simple-SHACL", "DY"},
    {"61970-457_Dynamics-AP-Con-Complex-Implicit-CrossProfile-SHACL", "X:DY"},
    {"61970-301_Equipment-AP-Con-Complex-SHACL", "EQ"},
    {"61970-452_Equipment-AP-Con-Complex-SHACL", "EQ"},
    {"61970-600-1_Equipment-AP-Con-Complex-SHACL", "EQ"},
    {"61970-600-2_Equipment-AP-Con-Complex-SHACL", "EQ"},
    {"61970-600-2_Equipment-AP-Con-Simple-SHACL", "EQ"},
    {"61970-301_EquipmentBoundary-AP-Con-Complex-SHACL", "EQBD"},
    {"61970-600-2_EquipmentBoundary-AP-Con-Simple-SHACL", "EQBD"},
    {"61968-13_GeographicalLocation-AP-Con-Complex-SHACL", "GL"},
    {"61970-600-2_GeographicalLocation-AP-Con-Simple-SHACL", "GL"},
    {"61970-600-2_GeographicalLocation-AP-Con-Complex-Implicit-CrossProfile-SHACL", "X:GL"},
    {"61970-301_Operation-AP-Con-Complex-SHACL", "OP"},
    {"61970-452_Operation-AP-Con-Complex-SHACL", "OP"},
    {"61970-600-2_Operation-AP-Con-Simple-SHACL", "OP"},
    {"61970-600-2_Operation-AP-Con-Complex-Implicit-CrossProfile-SHACL", "X:OP"},
    {"61970-301_ShortCircuit-AP-Con-Complex-SHACL", "SC"},
    {"61970-600-2_ShortCircuit-AP-Con-Simple-SHACL", "SC"},
    {"61970-301_SteadyStateHypothesis-AP-Con-Complex-NotSolvedMAS-SHACL", "SSH!NS"},
    {"61970-301_SteadyStateHypothesis-AP-Con-Complex-SHACL", "SSH"},
    {"61970-456_SteadyStateHypothesis-AP-Con-Complex-NotSolvedMAS-SHACL", "SSH!NS"},
    {"61970-456_SteadyStateHypothesis-AP-Con-Complex-SHACL", "SSH"},
    {"61970-600-2_SteadyStateHypothesis-AP-Con-Simple-SHACL", "SSH"},
    {"61970-301_StateVariables-AP-Con-Complex-SHACL", "SV"},
    {"61970-600-2_StateVariables-AP-Con-Simple-SHACL", "SV"},
    {"61970-456_StateVariables-AP-Con-Complex-Explicit-CrossProfile-SHACL", "X:SV"},
    {"61970-456_StateVariables-AP-Con-Complex-Implicit-CrossProfile-SHACL", "X:SV"},
    {"61970-456_Topology-AP-Con-Complex-SHACL", "TP"},
    {"61970-600-2_Topology-AP-Con-Simple-SHACL", "TP"},
    {"61970-456_Topology-AP-Con-Complex-Implicit-CrossProfile-SHACL", "X:TP"},
};
// Adding or dropping a row breaks the build until this number is changed too, so the table cannot
// shrink or grow by accident.
static_assert(std::size(cgmes_shape_files) == 38);

// With an empty class prefix the type keys are the bare class names.
constexpr SchemaFamily cgmes{
    "cgmes",
    "",
    "application-profiles-library/CGMES/RDFS/61970-600-2_*-AP-Voc-RDFS2020.rdf",
    cgmes_extra_prefixes,
    std::string_view("EQ"),
    cgmes_shape_files,
    false,
};

// The prefix becomes part of each type key, so a class Foo gets the key "nc:Foo". The empty shape
// file table makes import_shapes read the groups from manifests instead.
constexpr SchemaFamily nc{
    "nc",
    "nc:",
    "application-profiles-library/NCP/RDFS/*-AP-Voc-RDFS2020.rdf",
    nc_extra_prefixes,
    std::nullopt,
    {},
    true,
};

}  // namespace

const SchemaFamily& cgmes_family() { return cgmes; }
const SchemaFamily& nc_family() { return nc; }

// Returns null for an unknown name, so the result has to be tested; "CGMES" finds nothing.
const SchemaFamily* family_by_name(std::string_view name) {
  if (name == cgmes.name) return &cgmes;
  if (name == nc.name) return &nc;
  return nullptr;
}

// Returns a view into the pattern, not a copy. For nc it is "*-AP-Voc-RDFS2020.rdf"; a pattern
// without a slash comes back whole.
std::string_view rdfs_file_pattern(const SchemaFamily& family) {
  std::size_t slash = family.rdfs_pattern.find_last_of('/');
  return slash == std::string_view::npos ? family.rdfs_pattern : family.rdfs_pattern.substr(slash + 1);
}

}  // namespace wren::schema
