#pragma once
// One validation result, as the validate tool reports it.

#include <string>
#include <string_view>
#include <vector>

namespace wren::validation {

// The severities a finding carries.
inline constexpr std::string_view sh_violation = "sh:Violation";
inline constexpr std::string_view sh_warning = "sh:Warning";
inline constexpr std::string_view sh_info = "sh:Info";

struct Finding {
  std::string focus;        // the focus object's id, or "global" for the model as a whole
  std::string shape;        // the rule key used by silencing, the rule filter and the by-rule counts
  std::string focus_class;  // the type key of the focus object's primary class
  std::string path;         // the result path; may be empty
  std::string message;
  std::string severity;     // "sh:Violation", "sh:Warning" or "sh:Info"
  std::string rule_name;    // the ENTSO-E rule id; never shown by the tool
  std::string description;  // shown in place of the message in the by-rule table when not empty

  friend bool operator==(const Finding&, const Finding&) = default;
};

using Findings = std::vector<Finding>;

}  // namespace wren::validation
