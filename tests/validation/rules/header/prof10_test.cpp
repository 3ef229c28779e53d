/*
 * Checks which model headers are reported when the headers they depend on do not fit their
 * profile. Small header sets are turned into a model by build, run through check_prof10_rules, and
 * the findings for one header are compared text by text. The main table places a header called
 * "checked" beside a fixed library of other headers, so its references can resolve to a known
 * profile, to a header without profile or to nothing in the set. Further tests cover difference
 * models, the order of findings and the helper functions. The profile constants serve both as
 * input and as expected values, so they must match the addresses the rules recognise.
 */
#include "validation/rules/header/prof10.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::cgmes_registry;
using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;

constexpr const char* eq_profile = "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0";
constexpr const char* eqbd_profile = "http://iec.ch/TC57/ns/CIM/EquipmentBoundary-EU/3.0";
constexpr const char* tp_profile = "http://iec.ch/TC57/ns/CIM/Topology-EU/3.0";
constexpr const char* ssh_profile = "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0";
constexpr const char* sv_profile = "http://iec.ch/TC57/ns/CIM/StateVariables-EU/3.0";
// Dynamics has version 1.0 where the other profiles here have 3.0. The "Dynamics 3.0" case relies
// on the other version not being recognised.
constexpr const char* dy_profile = "http://iec.ch/TC57/ns/CIM/Dynamics-EU/1.0";
constexpr const char* dl_profile = "http://iec.ch/TC57/ns/CIM/DiagramLayout-EU/3.0";
constexpr const char* gl_profile = "http://iec.ch/TC57/ns/CIM/GeographicalLocation-EU/3.0";
constexpr const char* op_profile = "http://iec.ch/TC57/ns/CIM/Operation-EU/3.0";
constexpr const char* sc_profile = "http://iec.ch/TC57/ns/CIM/ShortCircuit-EU/3.0";

const std::string description =
    "CGMES instance file (distribution) dependency shall be declared by md:Model.DependentOn in the header "
    "according to Figure 1 and the associated rules.";

// EQ has a sentence of its own, while other labels are set into the common one; "TP" gives "...
// types for TP profile are not according to PROF10."
std::string message_for(const std::string& label) {
  if (label == "EQ") {
    return "The EQ does not have reference to EQBD. The file header dependencies cardinalities and types for EQ "
           "profile are not according to PROF10.";
  }
  return "The file header dependencies cardinalities and types for " + label +
         " profile are not according to PROF10.";
}

// The type comes first, so a brace list has to spell out "FullModel" before it can give the id,
// despite the default.
struct Header {
  const char* type = "FullModel";
  const char* id;
  std::vector<const char*> profiles;  // empty: no Model.profile
  std::vector<const char*> depends;
};

// The set's other headers, one per profile, with ids "eq", "eqbd", ...
std::vector<Header> library() {
  // The references form the chain tp, ssh, eq, eqbd, with dy, op and sc pointing at eq. "bare" is
  // a header with no profile. There is no SV header, which the Helpers test depends on when it
  // asks for one.
  return {
      {"FullModel", "eq", {eq_profile}, {"eqbd"}}, {"FullModel", "eqbd", {eqbd_profile}, {}},
      {"FullModel", "tp", {tp_profile}, {"ssh"}},  {"FullModel", "ssh", {ssh_profile}, {"eq"}},
      {"FullModel", "dy", {dy_profile}, {"eq"}},   {"FullModel", "op", {op_profile}, {"eq"}},
      {"FullModel", "sc", {sc_profile}, {"eq"}},   {"FullModel", "bare", {}, {}},
  };
}

// The Terminal "term" goes into every model so that a reference can name an existing object that
// is not a header. Such a reference is expected to count as external, just like an unknown id.
model::ModelIndex build(const std::vector<Header>& headers) {
  ModelBuilder b(cgmes_registry());
  b.add("Terminal", "term");
  for (const Header& h : headers) {
    std::vector<Prop> props;
    // An empty list leaves the property out, so "no profile" and "without targets" mean an absent
    // property, not one with no values.
    if (!h.profiles.empty()) {
      Prop p{"Model.profile", {}, true};
      for (const char* text : h.profiles) p.values.push_back(lit(text));
      props.push_back(p);
    }
    if (!h.depends.empty()) {
      Prop p{"Model.DependentOn", {}, true};
      for (const char* id : h.depends) p.values.push_back(ref(id));
      props.push_back(p);
    }
    b.add(h.type, h.id, props);
  }
  return b.take();
}

TEST(Prof10, CheckedHeaderAgainstItsTargets) {
  // When with_library is false the set holds just an EQ and an EQBD header besides the checked
  // one.
  struct Case {
    const char* name;
    std::vector<const char*> profiles;
    std::vector<const char*> depends;
    bool with_library;
    const char* expected_label;  // null: no finding
  };
  // An external reference is judged by what the set holds: TP naming "elsewhere" is due while the
  // library has an SSH header, and not due in the small set without one. For EQ, one external
  // target is enough to pass. Blanks around a profile are ignored, but a trailing slash makes it
  // unknown and so unchecked. A header with OP and EQ that names TP gives one finding, labelled
  // OP, not one for each profile.
  const Case cases[] = {
      {"EQ names EQBD", {eq_profile}, {"eqbd"}, true, nullptr},
      {"EQ names an external id", {eq_profile}, {"tp", "elsewhere"}, true, nullptr},
      {"EQ without targets", {eq_profile}, {}, true, "EQ"},
      {"EQ names only TP", {eq_profile}, {"tp"}, true, "EQ"},
      {"EQ names a terminal (external)", {eq_profile}, {"term"}, true, nullptr},
      {"TP names SSH", {tp_profile}, {"ssh"}, true, nullptr},
      {"TP names SSH and EQ", {tp_profile}, {"eq", "ssh"}, true, nullptr},
      {"TP names only EQ", {tp_profile}, {"eq"}, true, "TP"},
      {"TP without targets", {tp_profile}, {}, true, "TP"},
      {"TP names external, set holds SSH", {tp_profile}, {"elsewhere"}, true, "TP"},
      {"TP names external, set lacks SSH", {tp_profile}, {"elsewhere"}, false, nullptr},
      {"SV names TP", {sv_profile}, {"tp"}, true, nullptr},
      {"SV names header without profile", {sv_profile}, {"bare"}, true, "SV"},
      {"SSH names EQ with '#'", {ssh_profile}, {"##eq"}, true, nullptr},
      {"DY names EQ", {dy_profile}, {"eq"}, true, nullptr},
      {"DY names SSH", {dy_profile}, {"ssh"}, true, "DY"},
      {"OP without targets", {op_profile}, {}, true, "OP"},
      {"OP names EQ and external", {op_profile}, {"eq", "elsewhere"}, true, nullptr},
      {"OP names TP", {op_profile}, {"eq", "tp"}, true, "OP"},
      {"OP names header without profile", {op_profile}, {"bare"}, true, "OP"},
      {"SC names OP and EQBD", {sc_profile}, {"op", "eqbd"}, true, nullptr},
      {"SC without targets", {sc_profile}, {}, true, "SC"},
      {"DL without targets", {dl_profile}, {}, true, nullptr},
      {"DL names EQBD", {dl_profile}, {"eqbd"}, true, "DL"},
      {"DL names EQ, TP, DY, OP, SC", {dl_profile}, {"eq", "tp", "dy", "op", "sc"}, true, nullptr},
      {"GL without targets", {gl_profile}, {}, true, nullptr},
      {"GL names EQBD", {gl_profile}, {"eqbd"}, true, nullptr},
      {"GL names SSH", {gl_profile}, {"ssh"}, true, "GL"},
      {"EQBD is never checked", {eqbd_profile}, {}, true, nullptr},
      {"no profile", {}, {}, true, nullptr},
      {"profile with blanks", {"  http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0 "}, {}, true, "EQ"},
      {"trailing slash", {"http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0/"}, {}, true, nullptr},
      {"Dynamics 3.0", {"http://iec.ch/TC57/ns/CIM/Dynamics-EU/3.0"}, {}, true, nullptr},
      {"OP first, EQ second", {op_profile, eq_profile}, {"tp"}, true, "OP"},
      {"OP first, EQ second, names EQBD", {op_profile, eq_profile}, {"eqbd"}, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Header> headers;
    if (c.with_library) {
      headers = library();
    } else {
      headers = {{"FullModel", "eq", {eq_profile}, {"eqbd"}}, {"FullModel", "eqbd", {eqbd_profile}, {}}};
    }
    headers.push_back({"FullModel", "checked", c.profiles, c.depends});
    const Findings all = check_prof10_rules(build(headers));
    Findings mine;
    // Library headers may have findings of their own; these are dropped so that a case speaks for
    // its own header alone.
    for (const Finding& f : all) {
      if (f.focus == "checked") mine.push_back(f);
    }
    if (c.expected_label == nullptr) {
      EXPECT_TRUE(mine.empty());
      continue;
    }
    ASSERT_EQ(mine.size(), 1u);
    const std::string label = c.expected_label;
    // The label selects the shape, as in "prof10:PROF10-TP", and the severity: EQ is expected as
    // sh:Info, the others as sh:Violation.
    const FindingTexts expected{"checked",          "prof10:PROF10-" + label, "FullModel",
                           "Model.DependentOn", message_for(label),      label == "EQ" ? "sh:Info" : "sh:Violation",
                           "C:600:ALL:NA:PROF10", description};
    EXPECT_EQ(mine[0], expected);
  }
}

// In the second set "dssh" has the TP profile and no targets, which would be a finding for a
// FullModel. The empty result therefore shows two things at once: it is skipped as a header to
// check, and "dssh2" is accepted as a target.
TEST(Prof10, DifferenceModelServesAsTargetAndInTheSetWideTest) {
  // A TP header naming only an outside file: the set's SSH difference model makes it a finding.
  const Findings with_diff = check_prof10_rules(
      build({{"DifferenceModel", "dssh", {ssh_profile}, {}}, {"FullModel", "checked", {tp_profile}, {"elsewhere"}}}));
  ASSERT_EQ(with_diff.size(), 1u);
  EXPECT_EQ(with_diff[0].shape(), "prof10:PROF10-TP");
  // Named directly, it satisfies the header; the difference model itself is never checked.
  EXPECT_TRUE(check_prof10_rules(build({{"DifferenceModel", "dssh", {tp_profile}, {}},
                                        {"FullModel", "checked", {tp_profile}, {"dssh2"}},
                                        {"DifferenceModel", "dssh2", {ssh_profile}, {}}}))
                  .empty());
}

// All three headers lack targets and so are due. Their ids are added as b, a, c, so sorting the
// findings by id would break the test.
TEST(Prof10, FindingsInHeaderListOrder) {
  const Findings all = check_prof10_rules(build({{"FullModel", "b", {op_profile}, {}},
                                                 {"FullModel", "a", {sc_profile}, {}},
                                                 {"FullModel", "c", {eq_profile}, {}}}));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].focus, "b");
  EXPECT_EQ(all[1].focus, "a");
  EXPECT_EQ(all[2].focus, "c");
}

TEST(Prof10, Helpers) {
  const model::ModelIndex m = build(library());
  const std::string_view refs[] = {"#eq", "nowhere", "term", "bare"};
  // The result keeps one entry per reference, in the order given, unresolved ones included. "term"
  // comes back external although the object exists, while "bare" is not external and has an empty
  // profile; callers have to tell these two apart by the flag.
  const std::vector<DependencyTarget> targets = dependency_profiles(refs, m);
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_FALSE(targets[0].external);
  EXPECT_EQ(targets[0].profile, eq_profile);
  EXPECT_TRUE(targets[1].external);
  EXPECT_TRUE(targets[2].external);
  EXPECT_FALSE(targets[3].external);
  EXPECT_EQ(targets[3].profile, "");
  EXPECT_TRUE(set_has_header_profile(m, ssh_profile));
  EXPECT_FALSE(set_has_header_profile(m, sv_profile));
  // The model still holds the Terminal here but no header, so there is nothing to check.
  EXPECT_TRUE(check_prof10_rules(build({})).empty());
  const RuleRecord rule = prof10_record("s", "sh:Info");
  EXPECT_EQ(prof10_finding("f", rule, "m"),
            (FindingTexts{"f", "s", "FullModel", "Model.DependentOn", "m", "sh:Info", "C:600:ALL:NA:PROF10", description}));
}

}  // namespace
}  // namespace wren::validation
