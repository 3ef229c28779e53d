// Any bytes as an instance file: a model or an error, never a crash. A model
// that decodes is merged into itself to exercise the merge as well.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/compiled_vocabularies.h"
#include "model/decode.h"
#include "model/merge.h"
#include "model/type_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const wren::model::TypeRegistry registry = wren::model::build_type_registry(
      wren::model::compiled_cgmes_vocabulary(), wren::model::compiled_nc_vocabulary());
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto first = wren::model::decode_rdfxml(bytes, registry);
  if (!first.ok()) return 0;
  auto second = wren::model::decode_rdfxml(bytes, registry);
  if (second.ok()) wren::model::merge_decoded(first.value(), std::move(second.value()), registry);
  for (const auto& object : first.value().objects()) {
    if (first.value().find_object(object.id) == nullptr) __builtin_trap();
  }
  return 0;
}
