#include "validate_test_support.h"

#include <nlohmann/json.hpp>

#include "mcp/tool_catalogue.h"

namespace wren::mcp::testing {

ValidateArguments validate_arguments(std::string_view arguments) {
  return read_validate_arguments(nlohmann::json::parse(arguments), tool_defaults("validate").limit);
}

ToolOutcome validate_inline_file(std::string_view file, std::string_view arguments) {
  std::vector<CachedValidation> runs;
  const model::ModelIndex merged;
  const DecodeFiles decode = [file]() -> Result<std::vector<model::ModelIndex>> {
    auto decoded = model::decode_rdfxml(file, schema::type_registry());
    if (!decoded.ok()) return decoded.error();
    std::vector<model::ModelIndex> files;
    files.push_back(std::move(decoded.value()));
    return files;
  };
  return validate_open_model_set(validate_arguments(arguments), runs, merged, decode, &exact_id);
}

ToolOutcome validate_files(const std::vector<std::string>& files) {
  std::vector<CachedValidation> runs;
  const model::ModelIndex merged;
  const DecodeFiles decode = [&]() { return model::decode_files(files, schema::type_registry()); };
  return validate_open_model_set(validate_arguments("{}"), runs, merged, decode, &exact_id);
}

}  // namespace wren::mcp::testing
