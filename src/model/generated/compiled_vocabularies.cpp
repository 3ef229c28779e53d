// Placeholder until the tables are generated.
#include "model/compiled_vocabularies.h"

namespace wren::model {

const Vocabulary& compiled_cgmes_vocabulary() {
  static constexpr Vocabulary empty{};
  return empty;
}

const Vocabulary& compiled_nc_vocabulary() {
  static constexpr Vocabulary empty{};
  return empty;
}

}  // namespace wren::model
