// Any bytes as a set of two instance files (cut at the first zero byte; with
// none, the second is empty): the set's decode, whose second file is decoded
// only to be merged and merged at once, must give what decoding each file
// alone and merging the models one after another, plainly, gives: the same
// objects, classes, values, references and class lists, or the same first
// error. Read whole, in small windows, and with the second file's storage
// packed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/compiled_vocabularies.h"
#include "model/decode.h"
#include "model/read_pipeline.h"
#include "model/type_registry.h"
#include "plain_merge.h"

namespace {

namespace fs = std::filesystem;

// A directory of this process's own, for the two files, removed at exit.
const fs::path& work_dir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("fuzz_decode_set_" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::atexit([] { std::error_code ec; fs::remove_all(work_dir(), ec); });
    return d;
  }();
  return dir;
}

void write(const fs::path& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) __builtin_trap();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace model = wren::model;
  static const model::TypeRegistry registry =
      model::build_type_registry(model::compiled_cgmes_vocabulary(), model::compiled_nc_vocabulary());
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = bytes.find('\0');
  const std::string_view docs[] = {bytes.substr(0, cut),
                                   cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1)};
  const std::vector<fs::path> files{work_dir() / "a.xml", work_dir() / "b.xml"};
  write(files[0], docs[0]);
  write(files[1], docs[1]);

  // The plain reference: each file alone, whole, then merged model by model.
  const model::SplitPolicy one_piece{std::numeric_limits<std::size_t>::max(), 1, 1};
  std::optional<std::string> error;
  std::optional<model::ModelIndex> expected;
  for (const std::string_view doc : docs) {
    auto alone = model::decode_rdfxml(doc, registry, one_piece);
    if (!alone.ok()) {
      error = alone.error().message;
      break;
    }
    if (!expected) {
      expected.emplace(std::move(alone).value());
    } else {
      model::testing::merge_plainly(*expected, std::move(alone).value(), registry);
    }
  }

  model::SplitPolicy packed;  // the second file's storage packed (see ModelStorage::pack_into)
  packed.pack_bytes = 0;
  for (const model::SplitPolicy& policy : {model::SplitPolicy{}, model::SplitPolicy{0, 64, 0}, packed}) {
    auto set = model::decode_model_set(files, registry, policy);
    if (set.ok() != !error) __builtin_trap();
    if (error) {
      if (set.error().message != *error) __builtin_trap();
      continue;
    }
    if (!model::testing::first_difference(set.value(), *expected).empty()) __builtin_trap();
  }
  return 0;
}
