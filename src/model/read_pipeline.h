#pragma once
// Decoding of whole model sets: several files read and decoded side by side,
// each in windows of a few MB, then merged in file order (see merge.h).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/base.h"
#include "model/decode.h"
#include "model/type_registry.h"
#include "util/result.h"
#include "util/stop.h"

namespace wren::util {
class BackgroundDropper;  // util/background_drop.h
}  // namespace wren::util

namespace wren::model {

// Reads the file (not mapped: a file cut short by another process meanwhile
// is only read shorter) and decodes it as decode_files does. A file that
// cannot be read gives the operating system's error text.
util::Result<ModelIndex> decode_file(const std::filesystem::path& path, const TypeRegistry& registry);

// The digest of the file's bytes as they are now, read but not decoded: what
// decoding the file now would record in its head (FileHead::digest). None
// when the file cannot be read, or once the stop flag is raised (it is read
// between reads of a MB).
std::optional<std::uint64_t> file_digest(const std::filesystem::path& path, const util::StopFlag* stop = nullptr);

// Decodes the files side by side and gives one model per file, in file order.
// Each file is read in windows of the policy's piece size, each window's
// piece decoding while later ones are read (a thread for every four pieces,
// at least two for two pieces or more, at most one per core), and a few files
// open at a time, in file order; the windows are few and reused, so the files
// are never held whole (but for what windows cannot take, which is read
// whole: see internal::FileDecode). The model and the error are those of
// decoding each file whole in one piece. Every file is decoded; the error is
// the first failure in file order. Each file's head holds the digest of the
// bytes it was decoded from (FileHead::digest), taken as they are read: so a
// caller can tell later, by reading them again, whether the file still holds
// them. The stop flag is read before each read, piece and join, and after
// each object decoded: once raised, nothing further is started and the result
// is a Cancelled error; what was decoded goes to `dropper` to be freed (freed
// here without one). The files after the first keep their property arrays
// apart (see ModelStorage::apart): merged into the first (merge_models), as a
// validation run does, the arrays of their objects that fold into others then
// go with the merge.
util::Result<std::vector<ModelIndex>> decode_files(std::span<const std::filesystem::path> files,
                                             const TypeRegistry& registry, const SplitPolicy& policy,
                                             const util::StopFlag* stop = nullptr,
                                             util::BackgroundDropper* dropper = nullptr);
util::Result<std::vector<ModelIndex>> decode_files(std::span<const std::filesystem::path> files,
                                             const TypeRegistry& registry, const util::StopFlag* stop = nullptr,
                                             util::BackgroundDropper* dropper = nullptr);
util::Result<std::vector<ModelIndex>> decode_files(std::span<const std::string> files, const TypeRegistry& registry,
                                             const util::StopFlag* stop = nullptr,
                                             util::BackgroundDropper* dropper = nullptr);

// The files decoded as decode_files decodes them (the policy as there), but
// those after the first only into their objects (see FileParts), then merged
// in file order into the first one's model (see merge_models). No files give
// an empty model; each file's head is kept, in file order, with its digest. A
// set's one merged model: merging decode_files' models into the first of them
// gives the same, lists included (as a validation run does).
util::Result<ModelIndex> decode_model_set(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                    const SplitPolicy& policy, const util::StopFlag* stop = nullptr,
                                    util::BackgroundDropper* dropper = nullptr);
util::Result<ModelIndex> decode_model_set(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                    const util::StopFlag* stop = nullptr,
                                    util::BackgroundDropper* dropper = nullptr);
util::Result<ModelIndex> decode_model_set(std::span<const std::string> files, const TypeRegistry& registry,
                                    const util::StopFlag* stop = nullptr,
                                    util::BackgroundDropper* dropper = nullptr);

}  // namespace wren::model
