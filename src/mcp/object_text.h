#pragma once
// Finding an object by an mRID in any of its usual forms, and its one-line label.

#include <string>
#include <string_view>

#include "model/base.h"

namespace wren::mcp {

// Tries, in order: the written id (leading '#' removed), "_" + core id, the
// core id, "urn:uuid:" + core id; the core id drops "urn:uuid:" and one '_'.
const model::CimObject* find_object_by_mrid(const model::ModelIndex& model, std::string_view mrid);

// "{type key} {id}", followed by " \"{name}\"" when the object has a name.
std::string object_label(const model::CimObject& object);

}  // namespace wren::mcp
