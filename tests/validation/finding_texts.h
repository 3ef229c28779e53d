#pragma once
// A finding as the eight texts the report reads from it, its rule's record
// included: what a test says a finding must be, without a rule record of its
// own to point at.

#include <deque>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "validation/finding.h"

namespace wren::validation {

struct FindingTexts {
  std::string focus;
  std::string shape;
  std::string focus_class;
  std::string path;
  std::string message;
  std::string severity;
  std::string rule_name;
  std::string description;

  friend bool operator==(const FindingTexts&, const FindingTexts&) = default;
};

inline FindingTexts texts_of(const Finding& f) {
  return {f.focus.str(),   std::string(f.shape()),         f.focus_class.str(),         f.path.str(),
          f.message.str(), std::string(f.severity_text()), std::string(f.rule_name()), std::string(f.description())};
}

inline std::vector<FindingTexts> texts_of(const Findings& findings) {
  std::vector<FindingTexts> out;
  for (const Finding& f : findings) out.push_back(texts_of(f));
  return out;
}

inline bool operator==(const Finding& f, const FindingTexts& t) { return texts_of(f) == t; }

inline void PrintTo(const FindingTexts& t, std::ostream* out) {
  *out << "{" << t.focus << " | " << t.shape << " | " << t.focus_class << " | " << t.path << " | " << t.message
       << " | " << t.severity << " | " << t.rule_name << " | " << t.description << "}";
}

inline void PrintTo(const Finding& f, std::ostream* out) { PrintTo(texts_of(f), out); }

// Findings a test makes by hand, beside the rule records they point at. A
// record's texts are views: literals, or texts that outlive the list.
struct HandFindings {
  std::deque<RuleRecord> rules;  // a deque: adding a record moves none
  Findings findings;

  void add(std::string_view focus, std::string_view shape, std::string_view focus_class, std::string_view path,
           std::string_view message, std::string_view severity, std::string_view rule_name = {},
           std::string_view description = {}) {
    rules.emplace_back(shape, rule_name, description, severity);
    findings.push_back(Finding{focus, focus_class, path, message, &rules.back()});
  }
};

}  // namespace wren::validation
