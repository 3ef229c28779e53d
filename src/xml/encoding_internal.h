#pragma once
// Detection of a document's encoding and its transcoding to UTF-8, done once
// before reading so that the reader itself only ever sees UTF-8.

#include <string_view>
#include <vector>

#include "util/result.h"
#include "xml/xml_reader.h"

namespace wren::xml::internal {

// Sets doc to the UTF-8 text to read: a view of bytes (without a UTF-8
// byte-order mark) or of owned, which receives the transcoded text.
// On failure the error already carries its position and located message.
util::Status prepare_document(std::string_view bytes, std::vector<char>& owned, std::string_view& doc,
                        Encoding& encoding);

// Where reading a UTF-8 text from `from` ends: a newline starts the next line
// at column 1, every other character moves one column (columns count
// characters, not bytes), and the offset moves by the text's bytes.
util::Position advance_position(util::Position from, std::string_view text);

}  // namespace wren::xml::internal
