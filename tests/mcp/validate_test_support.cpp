/*
 * Builds CIM input texts and runs the validate tool on them without a session. The inline and
 * file-list runners each pair a fresh run list and an empty merged model with a decode callback,
 * then hand these to the same validation entry point. The directory runner only gathers paths and
 * forwards them.
 */
#include "validate_test_support.h"

#include <nlohmann/json.hpp>

#include "mcp/tool_catalogue.h"
#include "model/read_pipeline.h"

namespace wren::mcp::testing {

std::string cim_file(std::string_view profile, std::string_view body, int model) {
  // The number completes the last UUID group after eleven zeros, so 1 gives 000000000001; a value
  // above 9 would make that group too long.
  return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:cim="http://iec.ch/TC57/CIM100#" xmlns:eu="http://iec.ch/TC57/CIM100-European#"
         xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#"
         xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <md:FullModel rdf:about="urn:uuid:00000000-0000-0000-0000-00000000000)") +
         std::to_string(model) + "\">\n    <md:Model.profile>" + std::string(profile) +
         "</md:Model.profile>\n  </md:FullModel>\n" + std::string(body) + "</rdf:RDF>\n";
}

ValidateArguments validate_arguments(std::string_view arguments) {
  // Malformed JSON throws here, since parse is called without a handler.
  return read_validate_arguments(nlohmann::json::parse(arguments), tool_defaults("validate").limit);
}

ToolOutcome validate_inline_file(std::string_view file, std::string_view arguments) {
  std::vector<CachedValidation> runs;
  const model::ModelIndex merged;
  // A decoding failure is returned as the callback's result; success yields a one-element vector.
  const DecodeFiles decode = [file]() -> util::Result<std::vector<model::ModelIndex>> {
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

std::optional<ToolOutcome> validate_model_set(const std::filesystem::path& dir, bool without_sv) {
  const std::vector<std::string> files = xml_files(dir, without_sv);
  // A directory that can't be opened also lists no files and ends here.
  if (files.empty()) return std::nullopt;
  return validate_files(files);
}

}  // namespace wren::mcp::testing
