#pragma once
// The texts a rule reports with every finding: its key, its rule id, its
// description and its severity. One record per rule, in the rule's row (a
// shape row's constraint, a hand-written rule's table row), so a finding
// points at the record instead of holding copies of texts that repeat on
// every finding of the rule. A record lives as long as the row that holds it:
// for the process.

#include <cstdint>
#include <string_view>

namespace wren::schema::shacl {

// The severities the tool counts and filters by.
inline constexpr std::string_view sh_violation = "sh:Violation";
inline constexpr std::string_view sh_warning = "sh:Warning";
inline constexpr std::string_view sh_info = "sh:Info";

enum class Severity : std::uint8_t {
  Violation = 0,
  Warning = 1,
  Info = 2,
  Other = 3,  // a shape file's own severity, neither of the three: counted by none
};

constexpr Severity severity_of(std::string_view text) {
  if (text == sh_violation) return Severity::Violation;
  if (text == sh_warning) return Severity::Warning;
  if (text == sh_info) return Severity::Info;
  return Severity::Other;
}

struct RuleRecord {
  constexpr RuleRecord() = default;
  // A rule reports sh:Violation unless it says otherwise, as a shape does.
  constexpr RuleRecord(std::string_view shape, std::string_view rule_name, std::string_view description = {},
                       std::string_view severity_text = sh_violation)
      : shape(shape),
        rule_name(rule_name),
        description(description),
        severity_text(severity_text),
        severity(severity_of(severity_text)) {}

  std::string_view shape;          // the rule key used by silencing, the rule filter and the by-rule counts
  std::string_view rule_name;      // the ENTSO-E rule id; never shown by the tool
  std::string_view description;    // shown in place of the message in the by-rule table when not empty
  std::string_view severity_text;  // as the rule gives it, and so as the report writes it
  Severity severity = Severity::Other;  // the same text, for counting and filtering without comparing texts

  friend constexpr bool operator==(const RuleRecord& a, const RuleRecord& b) {
    return a.shape == b.shape && a.rule_name == b.rule_name && a.description == b.description &&
           a.severity_text == b.severity_text;
  }
};

}  // namespace wren::schema::shacl
