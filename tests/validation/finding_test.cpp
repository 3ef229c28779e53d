#include "validation/finding.h"

#include <gtest/gtest.h>

#include <string_view>

namespace wren::validation {
namespace {

TEST(RuleRecord, SeverityOfItsText) {
  struct Case {
    std::string_view text;
    Severity want;
  };
  const Case cases[] = {
      {"sh:Violation", Severity::Violation},
      {"sh:Warning", Severity::Warning},
      {"sh:Info", Severity::Info},
      // Only the three exact texts are counted by severity; the report writes
      // any other as the rule gave it.
      {"sh:violation", Severity::Other},
      {"Violation", Severity::Other},
      {"sh:Odd", Severity::Other},
      {"", Severity::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RuleRecord rule{"k", "r", "", c.text};
    EXPECT_EQ(rule.severity, c.want);
    EXPECT_EQ(rule.severity_text, c.text);
  }
}

TEST(RuleRecord, ARuleWithoutSeverityIsAViolation) {
  constexpr RuleRecord rule{"k", "r"};
  static_assert(rule.severity == Severity::Violation);
  EXPECT_EQ(rule.severity_text, sh_violation);
  EXPECT_TRUE(rule.description.empty());
}

TEST(Finding, ReadsTheRuleTextsThroughItsRecord) {
  static constexpr RuleRecord rule{"eq:X-check", "C:1:EQ:X:check", "what it checks", "sh:Warning"};
  const Finding f{"_1", "X", "X.y", "message", &rule};
  EXPECT_EQ(f.shape(), "eq:X-check");
  EXPECT_EQ(f.rule_name(), "C:1:EQ:X:check");
  EXPECT_EQ(f.description(), "what it checks");
  EXPECT_EQ(f.severity(), Severity::Warning);
  EXPECT_EQ(f.severity_text(), "sh:Warning");
}

TEST(Finding, WithoutARuleEveryRuleTextIsEmpty) {
  const Finding f{"_1"};
  EXPECT_EQ(f.shape(), "");
  EXPECT_EQ(f.rule_name(), "");
  EXPECT_EQ(f.description(), "");
  EXPECT_EQ(f.severity_text(), "");
  EXPECT_EQ(f.severity(), Severity::Other);
}

// Findings are equal by their texts: two records of the same texts are the
// same rule, and a record that differs in one text is another.
TEST(Finding, EqualByTextsNotByRecord) {
  static constexpr RuleRecord rule{"k", "r", "d", "sh:Info"};
  static constexpr RuleRecord same{"k", "r", "d", "sh:Info"};
  static constexpr RuleRecord others[] = {
      {"k2", "r", "d", "sh:Info"},
      {"k", "r2", "d", "sh:Info"},
      {"k", "r", "d2", "sh:Info"},
      {"k", "r", "d", "sh:Warning"},
      {"k", "r", "d", "sh:Odd"},
  };
  const Finding f{"o", "C", "p", "m", &rule};
  EXPECT_EQ(f, (Finding{"o", "C", "p", "m", &same}));
  for (const RuleRecord& other : others) {
    SCOPED_TRACE(other.shape);
    EXPECT_NE(f, (Finding{"o", "C", "p", "m", &other}));
  }
  EXPECT_NE(f, (Finding{"o2", "C", "p", "m", &rule}));
  EXPECT_NE(f, (Finding{"o", "C2", "p", "m", &rule}));
  EXPECT_NE(f, (Finding{"o", "C", "p2", "m", &rule}));
  EXPECT_NE(f, (Finding{"o", "C", "p", "m2", &rule}));
}

// Making every text a finding's own leaves the rule's record shared: rule
// tables and shape rows live as long as the process.
TEST(Finding, OwnTextsKeepsTheRecord) {
  static constexpr RuleRecord rule{"k", "r"};
  Findings findings{Finding{FindingText::view("o"), FindingText::view("C"), FindingText::view("p"),
                            FindingText::view("m"), &rule}};
  EXPECT_EQ(findings_heap_bytes(findings), sizeof(Finding));
  own_texts(findings);
  EXPECT_TRUE(findings[0].focus.owned() && findings[0].focus_class.owned() && findings[0].path.owned() &&
              findings[0].message.owned());
  EXPECT_EQ(findings[0].rule, &rule);
  EXPECT_EQ(findings_heap_bytes(findings), sizeof(Finding) + 4);
}

}  // namespace
}  // namespace wren::validation
