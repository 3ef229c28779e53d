// Reads arbitrary bytes as one RDFS vocabulary file, then completes and
// converts whatever was read: an error or a schema, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <sanitizer/lsan_interface.h>

#include "schema/rdfs_reader.h"
#include "schema/vocabulary_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wren::schema;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool nc = size > 0 && (data[0] & 1) != 0;
  RdfsSchema schema = new_rdfs_schema(nc ? nc_family() : cgmes_family());
  if (!parse_rdfs_text(text, nc, schema).ok()) return 0;
  postprocess_schema(schema);
  // The conversion's copies are permanent by design, not leaks.
  __lsan_disable();
  wren::util::InternMap interned;
  (void)convert_rdfs_schema(schema, interned);
  __lsan_enable();
  return 0;
}
