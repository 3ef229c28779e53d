#pragma once
// The validation run: per file (header records, then each declared profile's
// records and native family), then on the merged model (cross-profile,
// not-solved and common records beside the native families), then the
// Network Code pass, and last the silencing. The order of the findings is
// fixed; the tool's by-rule counts and its limit depend on it.
//
// Each step takes the run's stop flag (null: the run cannot be stopped) and
// reads it in its loops, so that a raised flag ends the run within
// milliseconds wherever it is; the findings then returned are incomplete,
// for the caller to drop.

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "schema/shacl/shape_row.h"
#include "util/hash.h"
#include "util/stop.h"
#include "validation/finding.h"
#include "validation/finding_lists.h"
#include "validation/native_rules.h"
#include "validation/options.h"
#include "validation/profile_table.h"

namespace wren::util {
class BackgroundDropper;  // util/background_drop.h
}  // namespace wren::util

namespace wren::model {
class ModelIndex;
struct TypeRegistry;
}

namespace wren::validation {

class RuleContext;
using schema::shacl::NodeShape;

// The tables and families a run reads. The program's come from the shape
// source and the native dispatch; tests put hand-built rows and recording
// families in their place.
struct RunSources {
  // The CGMES rows of a group key ("HDR", "EQ", "X:TP", "SSH!NS", "COMMON"), in table order.
  std::function<std::vector<const NodeShape*>(std::string_view key)> cgmes_records;
  // The NC rows, scanned per NC keyword and for "ALL".
  std::span<const NodeShape> nc_table;
  const ProfileTable* cgmes_profiles = nullptr;
  const ProfileTable* nc_profiles = nullptr;
  const NativeFamilies* families = nullptr;
  // The registry the files were decoded with, for the merge.
  const model::TypeRegistry* registry = nullptr;
};

// The program's tables (loaded or compiled in) and families.
RunSources program_run_sources();
// Builds the program's shape tables now, if no run has yet (a run builds
// them at its first use otherwise).
void build_program_tables();

// A finished run: the findings in run order, as the lists of the run's tasks,
// and the merged model of the files (the first file's model grown by the
// others, as decode_model_set makes it); a focus that is a view views the id
// an object of that model stores.
struct ValidationRun {
  std::shared_ptr<const model::ModelIndex> model;
  FindingLists findings;
};

// The entry for the tool server: validates the model set's files (in file
// order, taken over) and returns the findings in run order, silenced ones
// removed, with the merged model they view. Every worker thread is joined
// before it returns. Once the stop flag is raised the run ends as soon as its
// threads see it, with findings incomplete (none once the files are merged,
// maybe in part), for the caller to drop; the files left unmerged go to
// `dropper` to be freed (freed here without one).
ValidationRun validate_model_set(std::vector<model::ModelIndex> files, const ValidationOptions& options,
                                 const util::StopFlag* stop = nullptr, util::BackgroundDropper* dropper = nullptr);
ValidationRun validate_model_set(std::vector<model::ModelIndex> files, const ValidationOptions& options,
                                 const RunSources& sources, const util::StopFlag* stop = nullptr,
                                 util::BackgroundDropper* dropper = nullptr);
// The same, with findings in one list that own every text (they outlive the
// model).
Findings run_validation(std::vector<model::ModelIndex> files, const ValidationOptions& options,
                        const util::StopFlag* stop = nullptr);
Findings run_validation(std::vector<model::ModelIndex> files, const ValidationOptions& options,
                        const RunSources& sources, const util::StopFlag* stop = nullptr);

// Moves the findings of a run onto another model with the same objects: a
// focus that views the id of an object of `from` views the equal id of `onto`
// instead (or, when `onto` lacks the object, owns a copy), so that `from` can
// be dropped.
void move_focus_views(Findings& findings, const model::ModelIndex& from, const model::ModelIndex& onto);
void move_focus_views(FindingLists& findings, const model::ModelIndex& from, const model::ModelIndex& onto);

// The steps of a run, in the order they contribute findings.
FindingLists validate_file(const model::ModelIndex& model, const ValidationOptions& options,
                           const RunSources& sources, const util::StopFlag* stop = nullptr);
FindingLists validate_profile(const model::ModelIndex& model, std::string_view keyword,
                              const ValidationOptions& options, const RunSources& sources,
                              const util::StopFlag* stop = nullptr);
FindingLists validate_nc_profile(const model::ModelIndex& model, std::string_view keyword,
                                 const RunSources& sources, const util::StopFlag* stop = nullptr);
FindingLists validate_merged_model(const model::ModelIndex& merged, const ValidationOptions& options,
                                   const RunSources& sources);
FindingLists validate_merged_model(const model::ModelIndex& merged, const ValidationOptions& options,
                                   const RunSources& sources, const util::StopFlag* stop);
std::vector<const NodeShape*> cross_profile_records(const ValidationOptions& options, const RunSources& sources);
FindingLists validate_merged_records(const model::ModelIndex& merged, const ValidationOptions& options,
                                     const RunSources& sources, const util::StopFlag* stop = nullptr);
FindingLists validate_nc_all(const model::ModelIndex& merged, const RunSources& sources);
FindingLists validate_nc_all(const RuleContext& context, const RunSources& sources);

// Removes, in place and keeping the order, every finding whose shape is in the set.
void retain_unsilenced(Findings& findings, const util::TextSet& silence);
void retain_unsilenced(FindingLists& findings, const util::TextSet& silence);

}  // namespace wren::validation
