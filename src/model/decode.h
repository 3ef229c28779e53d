#pragma once
// Decoding of CIM instance files in RDF/XML.

#include <string_view>

namespace wren::model {

// The quick test of a file's beginning: true when its first 8,192 bytes name
// the IEC CIM namespace root or the NC profiles' CIM namespace.
bool is_cim_file(std::string_view text);

}  // namespace wren::model
