/*
 * Judges the dependencies each FullModel header declares and reports at most one finding per
 * header. The header's first non-empty profile text is mapped to a Profile, which picks a row of
 * rule_kinds; a header without a row is passed over. Its Model.DependentOn references are then
 * resolved to DependencyTarget values, and violates weighs them by the row's Kind. A finding
 * points at the RuleRecord inside the row, so the table needs static storage. DifferenceModel
 * headers count as targets but are not judged themselves.
 */
#include "validation/rules/header/prof10.h"

#include <array>
#include <optional>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {
namespace {

constexpr std::string_view rule_name = "C:600:ALL:NA:PROF10";
constexpr std::string_view rule_description =
    "CGMES instance file (distribution) dependency shall be declared by md:Model.DependentOn in the header "
    "according to Figure 1 and the associated rules.";

// None stands both for an unrecognised profile text and for an unused slot in
// RuleKind::satisfying, so the two must be kept from matching each other.
enum class Profile { Eq, Eqbd, Tp, Ssh, Sv, Dy, Dl, Gl, Op, Sc, None };

struct ProfileIri {
  Profile profile;
  std::string_view iri;
};

// Recognised by whole-text equality only: other versions, a trailing '/' or
// another case name another profile.
constexpr std::array<ProfileIri, 10> profile_iris = {{
    {Profile::Eq, "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0"},
    {Profile::Eqbd, "http://iec.ch/TC57/ns/CIM/EquipmentBoundary-EU/3.0"},
    {Profile::Tp, "http://iec.ch/TC57/ns/CIM/Topology-EU/3.0"},
    {Profile::Ssh, "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0"},
    {Profile::Sv, "http://iec.ch/TC57/ns/CIM/StateVariables-EU/3.0"},
    {Profile::Dy, "http://iec.ch/TC57/ns/CIM/Dynamics-EU/1.0"},
    {Profile::Dl, "http://iec.ch/TC57/ns/CIM/DiagramLayout-EU/3.0"},
    {Profile::Gl, "http://iec.ch/TC57/ns/CIM/GeographicalLocation-EU/3.0"},
    {Profile::Op, "http://iec.ch/TC57/ns/CIM/Operation-EU/3.0"},
    {Profile::Sc, "http://iec.ch/TC57/ns/CIM/ShortCircuit-EU/3.0"},
}};

// Any text outside the table, the empty one included, gives None. No row of rule_kinds has None as
// its header, so such a header is not checked.
Profile profile_of(std::string_view text) {
  for (const ProfileIri& p : profile_iris) {
    if (p.iri == text) return p.profile;
  }
  return Profile::None;
}

// The reverse of profile_of, empty for None. Its one caller passes the first satisfying profile of
// a Required row, and each of those has an entry in profile_iris.
std::string_view iri_of(Profile profile) {
  for (const ProfileIri& p : profile_iris) {
    if (p.profile == profile) return p.iri;
  }
  return {};
}

// Required needs one satisfying target, and an external one excuses its absence only under a
// condition. Boundary is content with one target that is external or satisfying. Allowed needs no
// particular target but rejects a resolved one outside the list.
enum class Kind { Required, Boundary, Allowed };

struct RuleKind {
  constexpr RuleKind(Profile header, Kind kind, bool finding_without_target, std::array<Profile, 5> satisfying,
                     std::string_view shape, std::string_view severity, std::string_view message)
      : header(header),
        kind(kind),
        finding_without_target(finding_without_target),
        satisfying(satisfying),
        rule(shape, rule_name, rule_description, severity),
        message(message) {}

  Profile header;
  Kind kind;
  // The verdict for a header that names no target at all: a finding for most rows, none for DL and
  // GL.
  bool finding_without_target;
  // In a Required row the wanted profile must stand first, because violates looks up only slot 0
  // in the model set.
  std::array<Profile, 5> satisfying;  // padded with Profile::None
  RuleRecord rule;                    // its findings point at it
  std::string_view message;
};

constexpr Profile n = Profile::None;

// Keep one row per header profile, since rule_kind_of stops at the first match. Eqbd has no row,
// so an EQBD header gets no finding.
constexpr std::array<RuleKind, 9> rule_kinds = {{
    {Profile::Dy, Kind::Required, true, {Profile::Eq, n, n, n, n}, "prof10:PROF10-DY", sh_violation,
     "The file header dependencies cardinalities and types for DY profile are not according to PROF10."},
    {Profile::Tp, Kind::Required, true, {Profile::Ssh, n, n, n, n}, "prof10:PROF10-TP", sh_violation,
     "The file header dependencies cardinalities and types for TP profile are not according to PROF10."},
    {Profile::Sv, Kind::Required, true, {Profile::Tp, n, n, n, n}, "prof10:PROF10-SV", sh_violation,
     "The file header dependencies cardinalities and types for SV profile are not according to PROF10."},
    {Profile::Ssh, Kind::Required, true, {Profile::Eq, n, n, n, n}, "prof10:PROF10-SSH", sh_violation,
     "The file header dependencies cardinalities and types for SSH profile are not according to PROF10."},
    {Profile::Eq, Kind::Boundary, true, {Profile::Eqbd, n, n, n, n}, "prof10:PROF10-EQ", sh_info,
     "The EQ does not have reference to EQBD. The file header dependencies cardinalities and types for EQ "
     "profile are not according to PROF10."},
    {Profile::Op, Kind::Allowed, true, {Profile::Eq, Profile::Eqbd, Profile::Sc, n, n}, "prof10:PROF10-OP",
     sh_violation, "The file header dependencies cardinalities and types for OP profile are not according to PROF10."},
    {Profile::Sc, Kind::Allowed, true, {Profile::Eq, Profile::Eqbd, Profile::Op, n, n}, "prof10:PROF10-SC",
     sh_violation, "The file header dependencies cardinalities and types for SC profile are not according to PROF10."},
    {Profile::Dl, Kind::Allowed, false, {Profile::Eq, Profile::Tp, Profile::Dy, Profile::Op, Profile::Sc},
     "prof10:PROF10-DL", sh_violation,
     "The file header dependencies cardinalities and types for DL profile are not according to PROF10."},
    {Profile::Gl, Kind::Allowed, false, {Profile::Eq, Profile::Eqbd, Profile::Op, Profile::Sc, n},
     "prof10:PROF10-GL", sh_violation,
     "The file header dependencies cardinalities and types for GL profile are not according to PROF10."},
}};

const RuleKind* rule_kind_of(Profile header) {
  for (const RuleKind& k : rule_kinds) {
    if (k.header == header) return &k;
  }
  return nullptr;
}

bool is_header(const model::CimObject& object) {
  const std::string_view key = object.primary_class->type_key;
  return key == "FullModel" || key == "DifferenceModel";
}

// An empty or unrecognised profile satisfies nothing.
bool satisfies(const RuleKind& kind, const DependencyTarget& target) {
  // An external target never satisfies a row here; violates decides for each Kind what it means.
  if (target.external) return false;
  const Profile p = profile_of(target.profile);
  // Without this test an unrecognised profile would equal the None padding in the row and count as
  // satisfying.
  if (p == Profile::None) return false;
  for (const Profile s : kind.satisfying) {
    if (s == p) return true;
  }
  return false;
}

bool violates(const RuleKind& kind, const std::vector<DependencyTarget>& targets, const model::ModelIndex& model) {
  // Must come before the switch: with no targets the Allowed loop would find nothing wrong, yet OP
  // and SC rows want a finding then.
  if (targets.empty()) return kind.finding_without_target;
  switch (kind.kind) {
    case Kind::Required: {
      bool any_external = false;
      for (const DependencyTarget& t : targets) {
        if (satisfies(kind, t)) return false;
        any_external = any_external || t.external;
      }
      // An outside file may be the required one, unless the set holds it itself.
      if (!any_external) return true;
      // For example, an SV header whose only reference is external gets a finding if the set holds
      // a TP header, because the reference should then have named that one; with no TP header in
      // the set it gets none.
      return set_has_header_profile(model, iri_of(kind.satisfying[0]));
    }
    case Kind::Boundary:
      for (const DependencyTarget& t : targets) {
        // One external target is enough here, and unlike Required the set is not searched for an
        // EQBD header.
        if (t.external || satisfies(kind, t)) return false;
      }
      return true;
    case Kind::Allowed:
      for (const DependencyTarget& t : targets) {
        // A single bad target decides. An SC header naming EQ and SSH gets a finding for the SSH
        // one, while naming EQ and an external file gives none. A resolved header with an
        // unrecognised profile counts as bad too.
        if (!t.external && !satisfies(kind, t)) return true;
      }
      return false;
  }
  return false;
}

}  // namespace

// Later texts are ignored: a header listing the OP profile and then the EQ one is judged by the OP
// row alone.
std::string_view header_profile(const model::CimObject& header) {
  for (const std::string_view text : object_attr_texts(header, "Model.profile")) {
    if (!text.empty()) return text;
  }
  return {};
}

RuleRecord prof10_record(std::string_view shape, std::string_view severity) {
  return RuleRecord{shape, rule_name, rule_description, severity};
}

Finding prof10_finding(std::string_view focus, const RuleRecord& rule, std::string_view message) {
  return Finding{std::string(focus), "FullModel", "Model.DependentOn", std::string(message), &rule};
}

std::vector<DependencyTarget> dependency_profiles(std::span<const std::string_view> references,
                                                  const model::ModelIndex& model) {
  std::vector<DependencyTarget> targets;
  targets.reserve(references.size());
  for (const std::string_view reference : references) {
    const model::CimObject* object = model.find_object(reference_id(reference));
    // A reference that finds no object and one that finds an object other than a header are
    // treated alike, as external.
    if (object == nullptr || !is_header(*object)) {
      targets.push_back(DependencyTarget{true, {}});
    } else {
      // The profile may be empty. The target is still not external, so it counts against an
      // Allowed row and cannot excuse a Required one.
      targets.push_back(DependencyTarget{false, header_profile(*object)});
    }
  }
  return targets;
}

bool set_has_header_profile(const model::ModelIndex& model, std::string_view profile) {
  for (const std::string_view key : {std::string_view("FullModel"), std::string_view("DifferenceModel")}) {
    bool found = false;
    for_each_object_of_class(model, key, [&](const model::CimObject& header) {
      // The callback has no way to end the walk, so the flag only spares the profile lookup for
      // the headers that remain.
      if (!found && header_profile(header) == profile) found = true;
    });
    if (found) return true;
  }
  return false;
}

namespace {

Findings check_header_dependencies(const model::ModelIndex& model) {
  Findings findings;
  for_each_object_of_class(model, "FullModel", [&](const model::CimObject& header) {
    const RuleKind* kind = rule_kind_of(profile_of(header_profile(header)));
    if (kind == nullptr) return;
    const std::vector<DependencyTarget> targets =
        dependency_profiles(object_refs(header, "Model.DependentOn"), model);
    if (violates(*kind, targets, model)) {
      // The row lives in a static table, so the record's address stays valid after the findings
      // are returned.
      findings.push_back(prof10_finding(header.id, kind->rule, kind->message));
    }
  });
  return findings;
}

// One row serves all header profiles, because the check itself picks the matching entry of
// rule_kinds.
constexpr FamilyRow prof10_rows[] = {
    {"each header depends on the profiles its profile needs", &model_rule<check_header_dependencies>},
};

}  // namespace

FamilyRows prof10_family() { return prof10_rows; }

Findings check_prof10_rules(const model::ModelIndex& model) { return run_family(RuleContext(model), prof10_rows); }

}  // namespace wren::validation
