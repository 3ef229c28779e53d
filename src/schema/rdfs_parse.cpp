// The event loop over the XML pull reader (first phase of reading one file).
#include "schema/rdfs_reader.h"

namespace wren::schema {

Status parse_rdfs_text(std::string_view, const std::string& path, bool, RdfsSchema&) {
  return make_error(ErrorCode::Unsupported, "cannot read " + path + ": no XML reader yet");
}

Status parse_rdfs_file(const std::string& path, bool stereotype_rule, RdfsSchema& schema) {
  return parse_rdfs_text({}, path, stereotype_rule, schema);
}

}  // namespace wren::schema
