/*
 * Finds which profiles a model declares and builds the options of a validation run from them. The
 * CGMES keywords come from the Model.profile values of the FullModel and DifferenceModel headers,
 * the NC keywords from the conformsTo values of the dataset headers, each looked up in its own
 * profile table. For a whole model set both lookups run file by file and their results are merged,
 * and only then do the caller's own values replace what was derived.
 */
#include "validation/options.h"

#include <algorithm>

#include "model/base.h"
#include "util/list_ops.h"
#include "util/text.h"
#include "validation/accessors.h"
#include "validation/profile_table.h"

namespace wren::validation {

namespace {

// The list must already be sorted, since the place is found by binary search: adding "SSH" to
// {"EQ", "SV"} puts it between the two, and adding "EQ" changes nothing.
void add_sorted_unique(std::vector<std::string>& list, std::string_view text) {
  const auto it = std::lower_bound(list.begin(), list.end(), text);
  if (it != list.end() && *it == text) return;
  list.insert(it, std::string(text));
}

// The objects listed under the type key whose primary class is that class.
template <class Visit>
void for_each_header(const model::ModelIndex& model, std::string_view type_key, Visit visit) {
  for (std::string_view id : model.ids_of_class(type_key)) {
    if (const model::CimObject* object = object_of_class(model, id, type_key)) visit(*object);
  }
}

}  // namespace

void header_profile_keys(const model::ModelIndex& model, std::string_view header_class,
                         std::vector<std::string>& keywords) {
  const ProfileTable& table = cgmes_profile_table();
  for_each_header(model, header_class, [&](const model::CimObject& header) {
    for (std::string_view iri : object_attr_texts(header, "Model.profile")) {
      if (iri.empty()) continue;
      const std::string_view keyword = table.keyword_of(iri);
      if (!keyword.empty()) add_sorted_unique(keywords, keyword);
    }
  });
}

ValidationOptions options_from_headers(const model::ModelIndex& model) {
  ValidationOptions options;
  header_profile_keys(model, "FullModel", options.profiles);
  header_profile_keys(model, "DifferenceModel", options.profiles);
  options.solved = util::holds(options.profiles, "SV");
  options.not_solved = !options.solved;
  return options;
}

std::vector<std::string> nc_dataset_profiles(const model::ModelIndex& model) {
  const ProfileTable& table = nc_profile_table();
  std::vector<std::string> out;
  auto add = [&](std::string_view value) {
    // The table compares whole texts, so white space around a value has to go before the lookup.
    // Two IRIs can share a keyword, hence the check for one already held.
    const std::string_view keyword = table.keyword_of(util::trim_unicode(value));
    if (!keyword.empty() && !util::holds(out, keyword)) out.emplace_back(keyword);
  };
  for (std::string_view header_class : {std::string_view("nc:Dataset"), std::string_view("nc:DifferenceSet")}) {
    for (std::string_view id : model.ids_of_class(header_class)) {
      const model::CimObject* object = model.find_object(id);
      if (!object) continue;
      // A conformsTo value counts whether it is written as a reference or as a literal.
      for (std::string_view ref : object_refs(*object, "conformsTo")) add(ref);
      if (const auto literal = model::literal_value(*object, "conformsTo")) add(*literal);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> file_keywords(const model::ModelIndex& model) {
  std::vector<std::string> keywords = options_from_headers(model).profiles;
  // The result is two sorted runs, not one sorted list, as in {"EQ", "SV", "AE"}, so it can't be
  // searched by halves.
  for (std::string& k : nc_dataset_profiles(model)) keywords.push_back(std::move(k));
  return keywords;
}

ValidationOptions options_for_model_set(std::span<const model::ModelIndex> files,
                                        std::optional<std::vector<std::string>> profiles,
                                        std::optional<bool> solved, bool common, bool quality,
                                        std::vector<std::string> silence) {
  ValidationOptions options;
  for (const model::ModelIndex& file : files) {
    const ValidationOptions own = options_from_headers(file);
    for (const std::string& k : own.profiles) {
      // Files with {"EQ", "SSH"} and {"EQ", "SV"} give EQ, SSH, SV.
      if (!util::holds(options.profiles, k)) options.profiles.push_back(k);
    }
    for (std::string& k : nc_dataset_profiles(file)) {
      if (!util::holds(options.profiles, k)) options.profiles.push_back(std::move(k));
    }
    if (own.solved) options.solved = true;
  }
  // An empty list that is given still replaces the derived one. It leaves the solved flag alone:
  // with {"EQ"} given and an SV file in the set, the run stays solved unless the caller sets that
  // flag too.
  if (profiles) options.profiles = std::move(*profiles);
  if (solved) options.solved = *solved;
  // Set after the override, so that the two flags stay opposites.
  options.not_solved = !options.solved;
  options.common = common;
  options.quality = quality;
  options.silence = std::move(silence);
  return options;
}

}  // namespace wren::validation
