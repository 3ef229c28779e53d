#pragma once
// Small hand-built vocabularies for the shape import tests.

#include <string>

#include "schema/rdfs_schema.h"
#include "schema/schema_family.h"
#include "schema/shacl/turtle_reader.h"

namespace wren::schema::shacl::testing {

inline constexpr const char* cim_ns = "http://iec.ch/TC57/CIM100#";
inline constexpr const char* nc_ns = "https://cim4.eu/ns/nc#";

inline void add_class(RdfsSchema& schema, const std::string& name, const std::string& superclass, bool concrete,
                      const std::string& ns) {
  RdfsClass c;
  c.name = name;
  c.namespace_iri = ns;
  c.superclass = superclass;
  if (concrete) c.concrete_profiles = {"EQ"};
  schema.classes[name] = c;
}

// CGMES: IdentifiedObject (abstract) > Equipment (abstract) > Switch (concrete)
// > Breaker, Disconnector (concrete); Equipment > Line (concrete);
// Abstract (abstract, nothing concrete below); Kind is an extra class.
inline RdfsSchema cgmes_schema() {
  RdfsSchema s = new_rdfs_schema(cgmes_family());
  add_class(s, "IdentifiedObject", "", false, cim_ns);
  add_class(s, "Equipment", "IdentifiedObject", false, cim_ns);
  add_class(s, "Switch", "Equipment", true, cim_ns);
  add_class(s, "Breaker", "Switch", true, cim_ns);
  add_class(s, "Disconnector", "Switch", true, cim_ns);
  add_class(s, "Line", "Equipment", true, cim_ns);
  add_class(s, "Abstract", "Unknown", false, cim_ns);
  return s;
}

// NC: nc:AssessedElement (concrete) below cim IdentifiedObject (not in this
// schema, so no superclass); nc:Remedial (abstract) > nc:Action (concrete).
inline RdfsSchema nc_schema() {
  RdfsSchema s = new_rdfs_schema(nc_family());
  add_class(s, "AssessedElement", "IdentifiedObject", true, nc_ns);
  add_class(s, "Remedial", "", false, nc_ns);
  add_class(s, "Action", "Remedial", true, nc_ns);
  return s;
}

inline PrefixMap file_prefixes() {
  PrefixMap p;
  p["cim"] = cim_ns;
  p["nc"] = nc_ns;
  p["sh"] = "http://www.w3.org/ns/shacl#";
  return p;
}

}  // namespace wren::schema::shacl::testing
