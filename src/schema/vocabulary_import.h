#pragma once
// Turns an imported RDFS schema into the model::Vocabulary the type registry
// uses, copying every text into permanent storage.

#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/vocabulary.h"
#include "schema/rdfs_schema.h"
#include "util/intern.h"
#include "util/result.h"

namespace wren::schema {

// Imports the family's vocabulary files in `directory` and converts them. The
// vocabulary lives until the process ends. The error's message is the
// import's, unchanged.
util::Result<model::Vocabulary> load_rdfs_schema(const SchemaFamily& family, std::string_view directory);

// The conversion alone; every text goes through `interned`.
model::Vocabulary convert_rdfs_schema(const RdfsSchema& schema, util::InternMap& interned);

std::vector<model::AttributeDef> convert_rdfs_attributes(const std::vector<RdfsAttribute>& attributes,
                                                         const RdfsSchema& schema, util::InternMap& interned);

// XML Schema local name of a literal attribute's value type; empty for
// references and enumerations.
std::string_view xsd_datatype_name(const RdfsAttribute& attribute);

std::unordered_map<std::string_view, std::uint32_t> index_by_name(const std::vector<std::string_view>& names);

}  // namespace wren::schema
