// Any bytes as an instance file: a model or an error, never a crash, and the
// same one with the decoder's name memos as without them. A model that
// decodes is merged into itself to exercise the merge as well.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/compiled_vocabularies.h"
#include "model/decode.h"
#include "model/merge.h"
#include "model/type_registry.h"
#include "plain_merge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const wren::model::TypeRegistry registry = wren::model::build_type_registry(
      wren::model::compiled_cgmes_vocabulary(), wren::model::compiled_nc_vocabulary());
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto first = wren::model::decode_rdfxml(bytes, registry);
  wren::model::SplitPolicy no_memos;
  no_memos.name_memos = wren::model::NameMemos::Off;
  auto plain = wren::model::decode_rdfxml(bytes, registry, no_memos);
  if (first.ok() != plain.ok()) __builtin_trap();
  if (!first.ok()) {
    if (first.error().message != plain.error().message || first.error().where.offset != plain.error().where.offset) {
      __builtin_trap();
    }
    return 0;
  }
  if (!wren::model::testing::first_difference(plain.value(), first.value()).empty()) __builtin_trap();
  auto second = wren::model::decode_rdfxml(bytes, registry);
  if (second.ok()) wren::model::merge_decoded(first.value(), std::move(second.value()), registry);
  for (const auto& object : first.value().objects()) {
    if (first.value().find_object(object.id) == nullptr) __builtin_trap();
  }
  return 0;
}
