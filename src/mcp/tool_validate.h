#pragma once
// The validate tool's own logic: its arguments, the run key under which a
// model set's validation runs are cached, the filters, and the report text.
// The report is a pure function of the run's findings, the arguments and a
// lookup of objects in the model set.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "mcp/tool_frame.h"
#include "util/hash.h"
#include "util/result.h"
#include "util/stop.h"
#include "validation/finding.h"
#include "validation/finding_lists.h"
#include "workspace/validation_runs.h"

namespace wren::util {
class BackgroundDropper;  // util/background_drop.h
}  // namespace wren::util

namespace wren::model {
struct CimObject;
class ModelIndex;
}  // namespace wren::model

namespace wren::mcp {

using validation::Finding;
using validation::FindingLists;
using validation::Findings;
using workspace::CachedValidation;
using workspace::DecodeFiles;
using workspace::RunKey;

struct ValidateArguments {
  std::optional<std::string> path;
  bool common = false;
  bool quality = false;
  std::vector<std::string> silence;
  std::optional<std::string> rule;
  std::optional<std::string> object;
  std::optional<std::string> class_text;
  std::optional<std::string> severity;
  std::uint64_t limit = 0;

  RunKey run_key() const { return RunKey{common, quality}; }
};

// Reads the arguments by the shared rules; nothing is refused.
// `default_limit` is the tool's (tool_defaults("validate")).
ValidateArguments read_validate_arguments(const nlohmann::json& args, std::uint64_t default_limit);

// `silence`: an array keeps its strings exactly as written (empty ones too);
// one string is split at "," with each piece trimmed and empty pieces dropped.
std::vector<std::string> read_silence(const nlohmann::json& args);

// The filter values derived from the arguments.
struct FindingFilters {
  // Rule keys whose findings are left out of everything reported, counts
  // included; views into the arguments' silence list.
  util::TextSet silence;
  std::optional<std::string> rule;      // lower-cased rule text
  std::optional<std::string> object;    // the object's stored id, or the text itself
  std::optional<std::string> severity;  // "sh:" + the text without leading "sh:"
  std::optional<std::string> class_text;
};

// "Warning", "sh:Warning" and "sh:sh:Warning" all give "sh:Warning".
std::string severity_filter_text(std::string_view text);

// Same length and equal under ASCII case folding; or the part of the focus
// class after its last ":" equals the class text exactly.
bool class_name_matches(std::string_view class_text, std::string_view focus_class);

// The findings not silenced, in run order.
std::uint64_t count_unsilenced(const FindingLists& findings, const FindingFilters& filters);
std::uint64_t count_unsilenced(std::span<const Finding> findings, const FindingFilters& filters);

// The findings that are not silenced and pass every given filter, in run order.
std::vector<const Finding*> filter_findings(const FindingLists& findings, const FindingFilters& filters);
std::vector<const Finding*> filter_findings(std::span<const Finding> findings, const FindingFilters& filters);

// How the report finds objects of the model set's merged model.
struct ObjectLookup {
  // The stored id of the object an mRID text names (any of its usual forms), or none.
  std::function<std::optional<std::string>(std::string_view text)> find_id;
  // The first IdentifiedObject.name literal of the object stored under the id, or none.
  std::function<std::optional<std::string>(std::string_view id)> name_of;
};

// Finds an object of a model by an mRID text in any of its usual forms.
using FindObjectByMrid = const model::CimObject* (*)(const model::ModelIndex& model, std::string_view text);

// The lookup of the report over a model set's merged model: ids through the
// mRID finder, names as the first IdentifiedObject.name literal.
ObjectLookup model_object_lookup(const model::ModelIndex& model, FindObjectByMrid find_object_by_mrid);

// The filters of the arguments; the object text is resolved through the lookup.
FindingFilters filters_for(const ValidateArguments& args, const ObjectLookup& lookup);

// The whole report of the unsilenced run: counts line, "By rule:" and
// "Findings:" blocks, with the arguments' silence list applied. The findings
// listed stop at `limit` or at the last whole row within the budget.
std::string validate_report(const FindingLists& findings, const ValidateArguments& args,
                            const ObjectLookup& lookup, const AnswerBudget& budget = {});
std::string validate_report(std::span<const Finding> findings, const ValidateArguments& args,
                            const ObjectLookup& lookup, const AnswerBudget& budget = {});

// The validate tool once its model set is open: the findings of the
// arguments' run key (from `validations`, the entry's run list, or a new run
// appended to it), silenced, filtered and reported. `merged` is the entry's
// merged model; `decode_files` decodes the entry's files again, one model per
// file. A decoding failure is the tool's error text, unchanged; a run stopped
// through the flag is the Cancelled outcome, what it built going to
// `dropper` (see cached_validation). The report keeps within `budget`.
ToolOutcome validate_open_model_set(const ValidateArguments& args, std::vector<CachedValidation>& validations,
                                    const model::ModelIndex& merged, const DecodeFiles& decode_files,
                                    FindObjectByMrid find_object_by_mrid, const util::StopFlag* stop = nullptr,
                                    const AnswerBudget& budget = {}, util::BackgroundDropper* dropper = nullptr);
ToolOutcome validate_open_model_set(const ValidateArguments& args, std::vector<CachedValidation>& validations,
                                    const std::shared_ptr<const model::ModelIndex>& merged,
                                    const DecodeFiles& decode_files, FindObjectByMrid find_object_by_mrid,
                                    const util::StopFlag* stop = nullptr, const AnswerBudget& budget = {},
                                    util::BackgroundDropper* dropper = nullptr);

}  // namespace wren::mcp
