/*
 * Expands each packed table into a function-local static and returns a reference into those
 * records.
 */
#include "model/compiled_vocabularies.h"

namespace wren::model {

const Vocabulary& compiled_cgmes_vocabulary() {
  // Initialised under the language's static guard: threads arriving during the first call wait for
  // its expansion.
  static const VocabularyRecords records = expand_vocabulary(generated::packed_cgmes_vocabulary());
  return records.vocabulary;
}

const Vocabulary& compiled_nc_vocabulary() {
  static const VocabularyRecords records = expand_vocabulary(generated::packed_nc_vocabulary());
  return records.vocabulary;
}

}  // namespace wren::model
