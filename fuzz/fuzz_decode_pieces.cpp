// Any bytes as an instance file decoded in small pieces, with the decoder's
// name memos and without them: the outcome must be the one-piece decoder's
// (the same model, or the same error and position).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "model/compiled_vocabularies.h"
#include "model/decode.h"
#include "model/type_registry.h"

namespace {

// Decodes each input once whole as the reference, then twice in pieces, and traps on a
// disagreement so that the fuzzer keeps the input. Successful decodes are compared by position,
// objects with their properties first and class lists after, so the same objects in another order
// count as a difference.
bool same(const wren::model::ModelIndex& a, const wren::model::ModelIndex& b) {
  // Sizes are compared first because the loops below index b with the bounds of a.
  if (a.object_count() != b.object_count() || a.class_lists().size() != b.class_lists().size()) return false;
  for (std::size_t i = 0; i < a.object_count(); ++i) {
    const auto& x = a.objects()[i];
    const auto& y = b.objects()[i];
    if (x.id != y.id || x.primary_class != y.primary_class || x.properties.size() != y.properties.size()) return false;
    for (std::size_t k = 0; k < x.properties.size(); ++k) {
      if (x.properties[k].name() != y.properties[k].name() || !(x.properties[k].value == y.properties[k].value)) return false;
    }
  }
  for (std::size_t i = 0; i < a.class_lists().size(); ++i) {
    const auto& x = a.class_lists()[i];
    const auto& y = b.class_lists()[i];
    if (x.type_key != y.type_key || !std::equal(x.ids.begin(), x.ids.end(), y.ids.begin(), y.ids.end())) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the registry is built on the first input and reused by later ones.
  static const wren::model::TypeRegistry registry = wren::model::build_type_registry(
      wren::model::compiled_cgmes_vocabulary(), wren::model::compiled_nc_vocabulary());
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const wren::model::SplitPolicy whole{std::numeric_limits<std::size_t>::max(), 1, 1};
  wren::model::SplitPolicy pieces{0, 32, 16};
  auto a = wren::model::decode_rdfxml(bytes, registry, whole);
  for (const wren::model::NameMemos memos : {wren::model::NameMemos::On, wren::model::NameMemos::Off}) {
    pieces.name_memos = memos;
    auto b = wren::model::decode_rdfxml(bytes, registry, pieces);
    if (a.ok() != b.ok()) __builtin_trap();
    // Both decodes have the same outcome here, so one test covers both; a failed pair has no
    // models to compare, only its message and offset.
    if (!a.ok()) {
      if (a.error().message != b.error().message || a.error().where.offset != b.error().where.offset) __builtin_trap();
      continue;
    }
    if (!same(a.value(), b.value())) __builtin_trap();
  }
  return 0;
}
