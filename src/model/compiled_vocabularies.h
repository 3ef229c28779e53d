#pragma once
// The vocabularies compiled into the program (generated constant data in
// model/generated/), so that it works with no vocabulary file at hand.

#include "model/vocabulary.h"

namespace wren::model {

const Vocabulary& compiled_cgmes_vocabulary();
const Vocabulary& compiled_nc_vocabulary();

}  // namespace wren::model
