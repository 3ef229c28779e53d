#pragma once
// What the validate tool tests share: running the tool on one inline file or
// on a directory's model files, and picking the "By rule:" block out of its
// report.

#include <algorithm>
#include <filesystem>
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

// The validate tool on a set made of one RDF/XML text.
inline ToolOutcome validate_inline_file(std::string_view file, const nlohmann::json& arguments) {
  std::vector<CachedValidation> runs;
  const model::ModelIndex merged;
  const DecodeFiles decode = [file]() -> Result<std::vector<model::ModelIndex>> {
    auto decoded = model::decode_rdfxml(file, schema::type_registry());
    if (!decoded.ok()) return decoded.error();
    std::vector<model::ModelIndex> files;
    files.push_back(std::move(decoded.value()));
    return files;
  };
  return validate_open_model_set(read_validate_arguments(arguments), runs, merged, decode, &exact_id);
}

// The validate tool, with no filters, on a set of model files.
inline ToolOutcome validate_files(const std::vector<std::string>& files) {
  std::vector<CachedValidation> runs;
  const model::ModelIndex merged;
  const DecodeFiles decode = [&]() { return model::decode_files(files, schema::type_registry()); };
  return validate_open_model_set(read_validate_arguments(nlohmann::json::object()), runs, merged, decode, &exact_id);
}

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
