#pragma once
// What the validate tool tests share: inline files with a model header, the
// shared model sets, running the tool on one inline file or on a directory's
// model files, and picking the "By rule:" block out of its report. The runners take the tool's arguments as JSON text and are built in
// validate_test_support.cpp, so that the tests using them need not compile
// the JSON library.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "mcp/tool_validate.h"
#include "model/base.h"
#include "model/decode.h"
#include "schema/vocabulary_source.h"

namespace wren::mcp::testing {

// The shared model sets; a test of one skips when it is absent.
inline const std::filesystem::path model_sets = std::filesystem::path(WREN_DATA_DIR) / "models";

inline constexpr std::string_view eq_profile = "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0";
inline constexpr std::string_view ssh_profile = "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0";

// An RDF/XML file: a model header (urn:uuid:...00<model>) declaring
// `profile`, then the element lines of `body`.
std::string cim_file(std::string_view profile, std::string_view body, int model = 1);

inline const model::CimObject* exact_id(const model::ModelIndex& m, std::string_view text) {
  return m.find_object(text);
}

// The "By rule:" block of a report, or the whole report when it has none.
inline std::string by_rule_block(const std::string& text) {
  const std::size_t at = text.find("By rule:\n");
  const std::size_t end = text.find("\nFindings:");
  if (at == std::string::npos || end == std::string::npos) return text;
  return text.substr(at, end - at);
}

// The .xml files of a directory, sorted; without_sv leaves out the "_SV_" files.
inline std::vector<std::string> xml_files(const std::filesystem::path& dir, bool without_sv = false) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().extension() != ".xml") continue;
    if (without_sv && e.path().filename().string().find("_SV_") != std::string::npos) continue;
    files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The tool's arguments read from a JSON object text, such as R"({"rule": "eq"})".
ValidateArguments validate_arguments(std::string_view arguments);

// The validate tool on a set made of one RDF/XML text, with the arguments
// given as JSON object text.
ToolOutcome validate_inline_file(std::string_view file, std::string_view arguments);

// The validate tool, with no filters, on a set of model files.
ToolOutcome validate_files(const std::vector<std::string>& files);

// validate_files on the .xml files of a directory (without_sv: but its
// "_SV_" files); nothing when it has none, for the caller to skip.
std::optional<ToolOutcome> validate_model_set(const std::filesystem::path& dir, bool without_sv = false);

// The first line of a report.
inline std::string headline(const std::string& text) { return text.substr(0, text.find('\n')); }

// The lines of a block, without their line ends.
inline std::vector<std::string> lines_of(const std::string& block) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    if (end == std::string::npos) end = block.size();
    out.push_back(block.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace wren::mcp::testing
