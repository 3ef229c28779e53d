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

constexpr const char* EQ = "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0";
constexpr const char* EQBD = "http://iec.ch/TC57/ns/CIM/EquipmentBoundary-EU/3.0";
constexpr const char* TP = "http://iec.ch/TC57/ns/CIM/Topology-EU/3.0";
constexpr const char* SSH = "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0";
constexpr const char* SV = "http://iec.ch/TC57/ns/CIM/StateVariables-EU/3.0";
constexpr const char* DY = "http://iec.ch/TC57/ns/CIM/Dynamics-EU/1.0";
constexpr const char* DL = "http://iec.ch/TC57/ns/CIM/DiagramLayout-EU/3.0";
constexpr const char* GL = "http://iec.ch/TC57/ns/CIM/GeographicalLocation-EU/3.0";
constexpr const char* OP = "http://iec.ch/TC57/ns/CIM/Operation-EU/3.0";
constexpr const char* SC = "http://iec.ch/TC57/ns/CIM/ShortCircuit-EU/3.0";

const std::string description =
    "CGMES instance file (distribution) dependency shall be declared by md:Model.DependentOn in the header "
    "according to Figure 1 and the associated rules.";

std::string message_for(const std::string& label) {
  if (label == "EQ") {
    return "The EQ does not have reference to EQBD. The file header dependencies cardinalities and types for EQ "
           "profile are not according to PROF10.";
  }
  return "The file header dependencies cardinalities and types for " + label +
         " profile are not according to PROF10.";
}

struct Header {
  const char* type = "FullModel";
  const char* id;
  std::vector<const char*> profiles;  // empty: no Model.profile
  std::vector<const char*> depends;
};

// The set's other headers, one per profile, with ids "eq", "eqbd", ...
std::vector<Header> library() {
  return {
      {"FullModel", "eq", {EQ}, {"eqbd"}},  {"FullModel", "eqbd", {EQBD}, {}},   {"FullModel", "tp", {TP}, {"ssh"}},
      {"FullModel", "ssh", {SSH}, {"eq"}},  {"FullModel", "dy", {DY}, {"eq"}},   {"FullModel", "op", {OP}, {"eq"}},
      {"FullModel", "sc", {SC}, {"eq"}},    {"FullModel", "bare", {}, {}},
  };
}

model::ModelIndex build(const std::vector<Header>& headers) {
  ModelBuilder b(cgmes_registry());
  b.add("Terminal", "term");
  for (const Header& h : headers) {
    std::vector<Prop> props;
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
  struct Case {
    const char* name;
    std::vector<const char*> profiles;
    std::vector<const char*> depends;
    bool with_library;
    const char* expected_label;  // null: no finding
  };
  const Case cases[] = {
      {"EQ names EQBD", {EQ}, {"eqbd"}, true, nullptr},
      {"EQ names an external id", {EQ}, {"tp", "elsewhere"}, true, nullptr},
      {"EQ without targets", {EQ}, {}, true, "EQ"},
      {"EQ names only TP", {EQ}, {"tp"}, true, "EQ"},
      {"EQ names a terminal (external)", {EQ}, {"term"}, true, nullptr},
      {"TP names SSH", {TP}, {"ssh"}, true, nullptr},
      {"TP names SSH and EQ", {TP}, {"eq", "ssh"}, true, nullptr},
      {"TP names only EQ", {TP}, {"eq"}, true, "TP"},
      {"TP without targets", {TP}, {}, true, "TP"},
      {"TP names external, set holds SSH", {TP}, {"elsewhere"}, true, "TP"},
      {"TP names external, set lacks SSH", {TP}, {"elsewhere"}, false, nullptr},
      {"SV names TP", {SV}, {"tp"}, true, nullptr},
      {"SV names header without profile", {SV}, {"bare"}, true, "SV"},
      {"SSH names EQ with '#'", {SSH}, {"##eq"}, true, nullptr},
      {"DY names EQ", {DY}, {"eq"}, true, nullptr},
      {"DY names SSH", {DY}, {"ssh"}, true, "DY"},
      {"OP without targets", {OP}, {}, true, "OP"},
      {"OP names EQ and external", {OP}, {"eq", "elsewhere"}, true, nullptr},
      {"OP names TP", {OP}, {"eq", "tp"}, true, "OP"},
      {"OP names header without profile", {OP}, {"bare"}, true, "OP"},
      {"SC names OP and EQBD", {SC}, {"op", "eqbd"}, true, nullptr},
      {"SC without targets", {SC}, {}, true, "SC"},
      {"DL without targets", {DL}, {}, true, nullptr},
      {"DL names EQBD", {DL}, {"eqbd"}, true, "DL"},
      {"DL names EQ, TP, DY, OP, SC", {DL}, {"eq", "tp", "dy", "op", "sc"}, true, nullptr},
      {"GL without targets", {GL}, {}, true, nullptr},
      {"GL names EQBD", {GL}, {"eqbd"}, true, nullptr},
      {"GL names SSH", {GL}, {"ssh"}, true, "GL"},
      {"EQBD is never checked", {EQBD}, {}, true, nullptr},
      {"no profile", {}, {}, true, nullptr},
      {"profile with blanks", {"  http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0 "}, {}, true, "EQ"},
      {"trailing slash", {"http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0/"}, {}, true, nullptr},
      {"Dynamics 3.0", {"http://iec.ch/TC57/ns/CIM/Dynamics-EU/3.0"}, {}, true, nullptr},
      {"OP first, EQ second", {OP, EQ}, {"tp"}, true, "OP"},
      {"OP first, EQ second, names EQBD", {OP, EQ}, {"eqbd"}, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Header> headers;
    if (c.with_library) {
      headers = library();
    } else {
      headers = {{"FullModel", "eq", {EQ}, {"eqbd"}}, {"FullModel", "eqbd", {EQBD}, {}}};
    }
    headers.push_back({"FullModel", "checked", c.profiles, c.depends});
    const Findings all = check_prof10_rules(build(headers));
    Findings mine;
    for (const Finding& f : all) {
      if (f.focus == "checked") mine.push_back(f);
    }
    if (c.expected_label == nullptr) {
      EXPECT_TRUE(mine.empty());
      continue;
    }
    ASSERT_EQ(mine.size(), 1u);
    const std::string label = c.expected_label;
    const Finding expected{"checked",          "prof10:PROF10-" + label, "FullModel",
                           "Model.DependentOn", message_for(label),      label == "EQ" ? "sh:Info" : "sh:Violation",
                           "C:600:ALL:NA:PROF10", description};
    EXPECT_EQ(mine[0], expected);
  }
}

TEST(Prof10, DifferenceModelServesAsTargetAndInTheSetWideTest) {
  // A TP header naming only an outside file: the set's SSH difference model makes it a finding.
  const Findings with_diff = check_prof10_rules(build({{"DifferenceModel", "dssh", {SSH}, {}},
                                                       {"FullModel", "checked", {TP}, {"elsewhere"}}}));
  ASSERT_EQ(with_diff.size(), 1u);
  EXPECT_EQ(with_diff[0].shape, "prof10:PROF10-TP");
  // Named directly, it satisfies the header; the difference model itself is never checked.
  EXPECT_TRUE(check_prof10_rules(build({{"DifferenceModel", "dssh", {TP}, {}},
                                        {"FullModel", "checked", {TP}, {"dssh2"}},
                                        {"DifferenceModel", "dssh2", {SSH}, {}}}))
                  .empty());
}

TEST(Prof10, FindingsInHeaderListOrder) {
  const Findings all =
      check_prof10_rules(build({{"FullModel", "b", {OP}, {}}, {"FullModel", "a", {SC}, {}}, {"FullModel", "c", {EQ}, {}}}));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].focus, "b");
  EXPECT_EQ(all[1].focus, "a");
  EXPECT_EQ(all[2].focus, "c");
}

TEST(Prof10, Helpers) {
  const model::ModelIndex m = build(library());
  const std::string_view refs[] = {"#eq", "nowhere", "term", "bare"};
  const std::vector<DependencyTarget> targets = dependency_profiles(refs, m);
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_FALSE(targets[0].external);
  EXPECT_EQ(targets[0].profile, EQ);
  EXPECT_TRUE(targets[1].external);
  EXPECT_TRUE(targets[2].external);
  EXPECT_FALSE(targets[3].external);
  EXPECT_EQ(targets[3].profile, "");
  EXPECT_TRUE(set_has_header_profile(m, SSH));
  EXPECT_FALSE(set_has_header_profile(m, SV));
  EXPECT_TRUE(check_prof10_rules(build({})).empty());
  EXPECT_EQ(prof10_finding("f", "s", "m", "sh:Info"),
            (Finding{"f", "s", "FullModel", "Model.DependentOn", "m", "sh:Info", "C:600:ALL:NA:PROF10", description}));
}

}  // namespace
}  // namespace wren::validation
