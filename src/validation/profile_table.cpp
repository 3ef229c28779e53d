/*
 * Maps the profile IRIs that model headers declare to short keywords, with one table for the CGMES
 * profiles and one for the NC profiles. Each table exists in a compiled-in form, and a second
 * accessor prefers the rows of loaded shape files where there are some. That choice is made on the
 * first call and then kept for the life of the process, so the shape source has to be settled
 * before anyone asks for a table.
 */
#include "validation/profile_table.h"

#include "validation/shape_source.h"

namespace wren::validation {

namespace {

// Several IRIs may lead to one keyword: the "#Ontology" form and the versioned form of
// CoreEquipment-EU both give "EQ". Their order has no effect on lookups as long as no IRI is
// listed twice.
constexpr ProfileRow cgmes_rows[] = {
    {"http://iec.ch/TC57/61970-552/ModelDescription/1", "FH"},
    {"http://iec.ch/TC57/ns/CIM/CoreEquipment-EU#Ontology", "EQ"},
    {"http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0", "EQ"},
    {"http://iec.ch/TC57/ns/CIM/DiagramLayout-EU#Ontology", "DL"},
    {"http://iec.ch/TC57/ns/CIM/DiagramLayout-EU/3.0", "DL"},
    {"http://iec.ch/TC57/ns/CIM/Dynamics-EU#Ontology", "DY"},
    {"http://iec.ch/TC57/ns/CIM/Dynamics-EU/1.0", "DY"},
    {"http://iec.ch/TC57/ns/CIM/EquipmentBoundary-EU#Ontology", "EQBD"},
    {"http://iec.ch/TC57/ns/CIM/EquipmentBoundary-EU/3.0", "EQBD"},
    {"http://iec.ch/TC57/ns/CIM/FileHeader-EU#Ontology", "FH"},
    {"http://iec.ch/TC57/ns/CIM/GeographicalLocation-EU#Ontology", "GL"},
    {"http://iec.ch/TC57/ns/CIM/GeographicalLocation-EU/3.0", "GL"},
    {"http://iec.ch/TC57/ns/CIM/Operation-EU#Ontology", "OP"},
    {"http://iec.ch/TC57/ns/CIM/Operation-EU/3.0", "OP"},
    {"http://iec.ch/TC57/ns/CIM/ShortCircuit-EU#Ontology", "SC"},
    {"http://iec.ch/TC57/ns/CIM/ShortCircuit-EU/3.0", "SC"},
    {"http://iec.ch/TC57/ns/CIM/StateVariables-EU#Ontology", "SV"},
    {"http://iec.ch/TC57/ns/CIM/StateVariables-EU/3.0", "SV"},
    {"http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU#Ontology", "SSH"},
    {"http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0", "SSH"},
    {"http://iec.ch/TC57/ns/CIM/Topology-EU#Ontology", "TP"},
    {"http://iec.ch/TC57/ns/CIM/Topology-EU/3.0", "TP"},
};
// The distinct keywords of cgmes_rows in sorted order. Nothing derives them from the rows, so a
// row with a new keyword needs an entry here as well.
constexpr std::string_view cgmes_keywords[] = {"DL", "DY", "EQ", "EQBD", "FH", "GL", "OP", "SC", "SSH", "SV", "TP"};

constexpr ProfileRow nc_rows[] = {
    {"https://ap.cim4.eu/AssessedElement", "AE"},
    {"https://ap.cim4.eu/AssessedElement/2.4", "AE"},
    {"https://ap.cim4.eu/AvailabilitySchedule", "AS"},
    {"https://ap.cim4.eu/AvailabilitySchedule/2.4", "AS"},
    {"https://ap.cim4.eu/Contingency", "CO"},
    {"https://ap.cim4.eu/Contingency/2.3", "CO"},
    {"https://ap.cim4.eu/DatasetMetadata", "DM"},
    {"https://ap.cim4.eu/DatasetMetadata/3.0", "DM"},
    {"https://ap.cim4.eu/EquipmentReliability", "ER"},
    {"https://ap.cim4.eu/EquipmentReliability/2.5", "ER"},
    {"https://ap.cim4.eu/GridDisturbance", "GD"},
    {"https://ap.cim4.eu/GridDisturbance/1.1", "GD"},
    {"https://ap.cim4.eu/ImpactAssessmentMatrix", "IAM"},
    {"https://ap.cim4.eu/ImpactAssessmentMatrix/2.4", "IAM"},
    {"https://ap.cim4.eu/MonitoringArea", "MA"},
    {"https://ap.cim4.eu/MonitoringArea/2.3", "MA"},
    {"https://ap.cim4.eu/ObjectRegistry", "OR"},
    {"https://ap.cim4.eu/ObjectRegistry/3.0", "OR"},
    {"https://ap.cim4.eu/PowerSchedule", "PS"},
    {"https://ap.cim4.eu/PowerSchedule/2.5", "PS"},
    {"https://ap.cim4.eu/PowerSystemProject", "PSP"},
    {"https://ap.cim4.eu/PowerSystemProject/2.3", "PSP"},
    {"https://ap.cim4.eu/RemedialAction", "RA"},
    {"https://ap.cim4.eu/RemedialAction/2.5", "RA"},
    {"https://ap.cim4.eu/RemedialActionSchedule", "RAS"},
    {"https://ap.cim4.eu/RemedialActionSchedule/2.4", "RAS"},
    {"https://ap.cim4.eu/SecurityAnalysisResult", "SAR"},
    {"https://ap.cim4.eu/SecurityAnalysisResult/2.5", "SAR"},
    {"https://ap.cim4.eu/SensitivityMatrix", "SM"},
    {"https://ap.cim4.eu/SensitivityMatrix/2.3", "SM"},
    {"https://ap.cim4.eu/StateInstructionSchedule", "SIS"},
    {"https://ap.cim4.eu/StateInstructionSchedule/2.5", "SIS"},
    {"https://ap.cim4.eu/SteadyStateHypothesisSchedule", "SHS"},
    {"https://ap.cim4.eu/SteadyStateHypothesisSchedule/1.1", "SHS"},
    {"https://ap.cim4.eu/SteadyStateInstruction", "SSI"},
    {"https://ap.cim4.eu/SteadyStateInstruction/2.5", "SSI"},
};
// The distinct keywords of nc_rows, sorted, to be kept in step with them by hand.
constexpr std::string_view nc_keywords[] = {"AE", "AS",  "CO", "DM",  "ER",  "GD",  "IAM", "MA", "OR",
                                            "PS", "PSP", "RA", "RAS", "SAR", "SHS", "SIS", "SM", "SSI"};

}  // namespace

// Compares the whole IRI exactly, with no trimming, case folding or prefix match, and the first
// equal row wins. An unknown IRI gives an empty view, which callers take as "no such profile" and
// skip.
std::string_view ProfileTable::keyword_of(std::string_view iri) const {
  for (const ProfileRow& row : rows) {
    if (row.iri == iri) return row.keyword;
  }
  return {};
}

// Gives the built-in rows whether or not shape files are loaded; code that needs the table in
// force calls cgmes_profile_table instead.
const ProfileTable& compiled_cgmes_profile_table() {
  static const ProfileTable table{cgmes_rows, cgmes_keywords};
  return table;
}

const ProfileTable& compiled_nc_profile_table() {
  static const ProfileTable table{nc_rows, nc_keywords};
  return table;
}

// A family with loaded shape files takes its profile rows from them, even
// when they are empty, so its shape and profile tables always agree.
const ProfileTable& cgmes_profile_table() {
  // The initializer of a function-local static runs once, even when several threads arrive
  // together, so all callers share one table and references to it stay valid.
  static const ProfileTable table = [] {
    const auto set = family_shapes("cgmes");
    // Only a missing set falls back to the compiled rows. A loaded set without rows is used as it
    // is: every lookup then comes back empty, and options_from_headers finds no profiles.
    return set ? ProfileTable{set->rows, set->keywords} : compiled_cgmes_profile_table();
  }();
  return table;
}

// Decided apart from the CGMES table, so one family can come from loaded files while the other
// uses its compiled rows.
const ProfileTable& nc_profile_table() {
  static const ProfileTable table = [] {
    const auto set = family_shapes("nc");
    return set ? ProfileTable{set->rows, set->keywords} : compiled_nc_profile_table();
  }();
  return table;
}

}  // namespace wren::validation
