#pragma once
// Which hand-written rule family runs where: per file, the family of each
// declared profile; on the merged model, the common, quality and
// header-dependency families and the families of the solved and not-solved
// model states, their rows side by side in one list.

#include <span>
#include <string_view>
#include <vector>

#include "util/stop.h"
#include "validation/finding.h"
#include "validation/finding_lists.h"
#include "validation/options.h"
#include "validation/par.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {
class RuleContext;
}

namespace wren::validation {

// A family run on the merged model for one profile in one model state.
struct NsFamilyRow {
  std::string_view keyword;
  bool solved = false;  // true: only for solved model sets; false: only for not-solved ones
  FamilyRows family;
};

// A family run on each file that declares its profile.
struct ProfileFamilyRow {
  std::string_view keyword;
  FamilyRows family;
};

// Every family entry point the run uses. The run takes them from here so that
// a test can put recording families in their place.
struct NativeFamilies {
  std::vector<ProfileFamilyRow> per_file;  // SSH, EQ, DY, SC, SV, DL, OP
  FamilyRows common;
  FamilyRows common_solved;
  FamilyRows quality;
  FamilyRows prof10;
  std::vector<NsFamilyRow> ns_rows;  // EQ, EQBD, SSH, TP, SC (not solved), SV (solved)
  FamilyRows nc_dataset;               // per NC profile of a file
  FamilyRows nc;                       // once on the merged model
};

// The program's families.
const NativeFamilies& native_families();

// The family of one declared profile, run on one file's model (its rows side
// by side when the file is large); no findings for a keyword without a family.
FindingLists run_native_rules(const model::ModelIndex& model, std::string_view keyword,
                              const ValidationOptions& options, const NativeFamilies& families = native_families(),
                              const util::StopFlag* stop = nullptr);

// The families of the ns_rows the options select (profile and model state),
// in row order.
std::vector<FamilyRows> select_ns_families(const ValidationOptions& options,
                                           const NativeFamilies& families = native_families());

// The merged-model job list, in order: common, common solved, quality,
// header dependencies, then the selected model-state families.
std::vector<FamilyRows> native_family_jobs(const ValidationOptions& options,
                                           const NativeFamilies& families = native_families());

// Every family the context's options select on the merged model, the rows of
// all of them in one list on the context's workers, findings in job order and
// each family's in row order; rows not yet started when the context's stop
// flag is raised are passed over.
FindingLists run_native_families(const RuleContext& context, const NativeFamilies& families = native_families());

}  // namespace wren::validation
