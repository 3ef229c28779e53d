#pragma once
// The options of one validation run, derived from the model headers of the
// instance files and from the caller's switches.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

struct ValidationOptions {
  std::vector<std::string> profiles;  // profile keywords of the run; empty means all
  std::vector<std::string> silence;   // rule keys whose findings are dropped
  bool solved = false;                // some file's header declares the SV profile
  bool not_solved = true;             // always !solved
  bool common = false;                // also run the common records and rules
  bool quality = false;               // also run the modelling-quality rules

  friend bool operator==(const ValidationOptions&, const ValidationOptions&) = default;
};

// The options of a whole model set: the union of every file's keywords in
// first-seen order (CGMES header keywords, then NC dataset keywords, per
// file), solved when any file declares SV. A profile list or solved flag
// given by the caller replaces the derived one.
ValidationOptions options_for_model_set(std::span<const model::ModelIndex> files,
                                        std::optional<std::vector<std::string>> profiles,
                                        std::optional<bool> solved, bool common, bool quality,
                                        std::vector<std::string> silence);

// One file's options: its CGMES header keywords sorted, and solved when they
// hold "SV".
ValidationOptions options_from_headers(const model::ModelIndex& model);

// Adds the CGMES keywords of the Model.profile values of every header of the
// class to the list (kept sorted and unique).
void header_profile_keys(const model::ModelIndex& model, std::string_view header_class,
                         std::vector<std::string>& keywords);

// The NC keywords of the conformsTo values of the file's nc:Dataset and
// nc:DifferenceSet headers, sorted, each once.
std::vector<std::string> nc_dataset_profiles(const model::ModelIndex& model);

// A file's keyword list: its CGMES keywords sorted, then its NC keywords sorted.
std::vector<std::string> file_keywords(const model::ModelIndex& model);

}  // namespace wren::validation
