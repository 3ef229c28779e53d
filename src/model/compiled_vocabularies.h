#pragma once
// The vocabularies compiled into the program (generated constant data in
// model/generated/), so that it works with no vocabulary file at hand.

#include "model/packed_vocabulary.h"
#include "model/vocabulary.h"

namespace wren::model {

// The records, read from the packed tables at the first call and kept until
// the process ends; every call gives the same vocabulary.
const Vocabulary& compiled_cgmes_vocabulary();
const Vocabulary& compiled_nc_vocabulary();

namespace generated {

// The tables as generated.
PackedVocabulary packed_cgmes_vocabulary();
PackedVocabulary packed_nc_vocabulary();

}  // namespace generated

}  // namespace wren::model
