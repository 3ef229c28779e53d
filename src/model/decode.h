#pragma once
// Decoding of CIM instance files in RDF/XML into model indexes, and of whole
// model sets (several files decoded side by side, then merged in file order).
//
// The decoder understands the flat layout these files use: a root element,
// one element per object below it (typed by its element name, resolved
// through the type registry), one element per property below each object.
// Elements that resolve to no class are passed over with their content;
// anything nested below a property element is not decoded.
//
// Errors name no file: the caller adds which file or model set failed.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/base.h"
#include "model/type_registry.h"
#include "util/result.h"
#include "util/stop.h"

namespace wren::model {

// The quick test of a file's beginning: true when its first 8,192 bytes name
// the IEC CIM namespace root or the NC profiles' CIM namespace.
bool is_cim_file(std::string_view text);

// Decodes one document held in memory. Fails with the XML reader's error for
// malformed XML or an undecodable text, and with "invalid utf-8 sequence of
// {} bytes from index {}" / "incomplete utf-8 byte sequence from index {}"
// for an element name, id, reference or language tag that is not UTF-8.
Result<ModelIndex> decode_rdfxml(std::string_view bytes, const TypeRegistry& registry);

// Reads the whole file, decodes it and releases the bytes. A file that cannot
// be read gives the operating system's error text. Regular files are mapped
// rather than copied; as with any mapping, a file cut short by another
// process while it is being decoded ends the process (SIGBUS).
Result<ModelIndex> decode_file(const std::filesystem::path& path, const TypeRegistry& registry);

// Decodes the files side by side (at most one thread per core; none extra for
// a single file) and gives one model per file, in file order. Every file is
// decoded; the error is the first failure in file order. The stop flag is
// read before each file: once raised, no further file is started and the
// result is a Cancelled error.
Result<std::vector<ModelIndex>> decode_files(std::span<const std::filesystem::path> files,
                                             const TypeRegistry& registry, const util::StopFlag* stop = nullptr);
Result<std::vector<ModelIndex>> decode_files(std::span<const std::string> files, const TypeRegistry& registry,
                                             const util::StopFlag* stop = nullptr);

// decode_files, then the models merged in file order into the first one. No
// files give an empty model.
Result<ModelIndex> decode_model_set(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                    const util::StopFlag* stop = nullptr);
Result<ModelIndex> decode_model_set(std::span<const std::string> files, const TypeRegistry& registry,
                                    const util::StopFlag* stop = nullptr);

// Folds one file's model into the model accumulated so far, consuming it: new
// ids are moved over, ids already known have their descriptions merged and
// their classes offered, and an id whose primary class changed leaves the old
// class's list once the file is merged.
void merge_decoded(ModelIndex& accumulated, ModelIndex&& file, const TypeRegistry& registry);

// The number of decode threads used for that many files on this machine.
std::size_t decode_thread_count(std::size_t files);

}  // namespace wren::model
