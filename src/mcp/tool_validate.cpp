/*
 * Answers a validate call: it gets the findings of a model set's validation run and turns them
 * into a text report. run_validate reads the arguments and looks the model set up. A set not yet
 * open is decoded, validated and stored with its first run, while an open one goes through the
 * cached runs in its entry. Both paths end in validate_report, which filters the findings, counts
 * them by severity, tallies them by rule and lists them. The filtered lists hold pointers into the
 * run's findings, so those must stay in place until the report is written.
 */
#include "mcp/tool_validate.h"

#include <algorithm>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "mcp/object_text.h"
#include "mcp/session.h"
#include "mcp/tool_frame.h"
#include "mcp/tools_internal.h"
#include "model/base.h"
#include "model/read_pipeline.h"
#include "schema/vocabulary_source.h"
#include "util/background_drop.h"
#include "util/big_alloc.h"
#include "util/text.h"
#include "util/unicode_case.h"
#include "validation/options.h"
#include "validation/run.h"
#include "workspace/model_set_cache.h"

namespace wren::mcp {

using json = nlohmann::json;

namespace {

// The key, severity and text are views into the findings a tally was made from, so a tally must
// not outlive them.
struct RuleTally {
  std::string_view key;
  std::string_view severity;
  std::uint64_t count = 0;
  std::string_view text;
};

// The text up to its first line feed, one carriage return right before that
// line feed dropped.
std::string_view first_line(std::string_view text) {
  // "a\r\nb" gives "a"; a text without a line feed comes back whole, even with a carriage return
  // at its end.
  const std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return text;
  std::string_view line = text.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Pads on the left with spaces: 42 at width 6 gets four of them. A number wider than the column is
// written in full and pushes the rest of its line to the right.
void append_right_aligned(std::string& out, std::uint64_t n, std::size_t width) {
  const std::string digits = std::to_string(n);
  if (digits.size() < width) out.append(width - digits.size(), ' ');
  out += digits;
}

// Width of the count column of the "By rule:" block.
constexpr std::size_t tally_count_width = 6;

// The report's first line: how many findings are shown of how many, by severity.
std::string counts_line(std::span<const Finding* const> kept, std::uint64_t unsilenced,
                        const ValidateArguments& args) {
  std::uint64_t violations = 0;
  std::uint64_t warnings = 0;
  std::uint64_t infos = 0;
  for (const Finding* f : kept) {
    switch (f->severity()) {
      case validation::Severity::Violation:
        ++violations;
        break;
      case validation::Severity::Warning:
        ++warnings;
        break;
      case validation::Severity::Info:
        ++infos;
        break;
      // A finding of another severity is in the total but in none of the three counts, so these
      // can add up to less than the total.
      case validation::Severity::Other:
        break;
    }
  }
  const std::uint64_t n = kept.size();
  std::string out = std::to_string(n) + " finding(s)";
  // Silenced findings are missing from both numbers, so silencing alone does not bring this part
  // up; another filter must have removed something. With 3 kept of 10 unsilenced the line starts
  // "3 finding(s) of 10 matching the filters".
  if (n != unsilenced) out += " of " + std::to_string(unsilenced) + " matching the filters";
  out += ": " + std::to_string(violations) + " " + std::string(validation::sh_violation) + ", " +
         std::to_string(warnings) + " " + std::string(validation::sh_warning) + ", " + std::to_string(infos) + " " +
         std::string(validation::sh_info);
  // Written only when both groups are off; with either one on, the line says nothing about the
  // other.
  if (!args.common && !args.quality) out += " (common and quality checks off)";
  out += "\n";
  return out;
}

// One tally per rule key, most findings first, ties by key; a rule's severity
// and text are those of its first finding.
std::vector<RuleTally> tally_rules(std::span<const Finding* const> kept) {
  // Tallies in first-seen order; the map only finds a key's tally.
  std::vector<RuleTally> tallies;
  // Maps a key to an index, not a pointer, because the vector may move its tallies as it grows.
  std::unordered_map<std::string_view, std::size_t> tally_of;
  for (const Finding* f : kept) {
    // The current size is the index the new tally gets from the push_back below. For a key seen
    // before, nothing is inserted and the stored index leads to its tally. Keys A, B, A give A
    // index 0 and B index 1, and the third finding raises tally 0 to 2.
    const auto [it, inserted] = tally_of.try_emplace(f->shape(), tallies.size());
    if (inserted) {
      // A rule without a description is shown with the message of its first finding, which may
      // speak of that one object only.
      const std::string_view text = f->description().empty() ? f->message.str_view() : f->description();
      tallies.push_back({f->shape(), f->severity_text(), 1, text});
    } else {
      ++tallies[it->second].count;
    }
  }
  // Sorting comes last because the indexes in the map hold only for first-seen order.
  std::stable_sort(tallies.begin(), tallies.end(), [](const RuleTally& a, const RuleTally& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.key < b.key;
  });
  return tallies;
}

void append_by_rule(std::string& out, std::span<const RuleTally> tallies) {
  out += "\nBy rule:\n";
  for (const RuleTally& t : tallies) {
    out += "  ";
    append_right_aligned(out, t.count, tally_count_width);
    out += " \u00d7 [";
    out += t.severity;
    out += "] ";
    out += t.key;
    out += " \u2014 ";
    // Only the first line of the text is used, so each rule's text adds no line breaks at a line
    // feed.
    out += first_line(t.text);
    out += "\n";
  }
}

// One finding's line, with the focus object's name when the model knows it.
void append_finding_line(std::string& out, const Finding& f, const ObjectLookup& lookup) {
  out += "  [";
  out += f.severity_text();
  out += "] ";
  out += f.shape();
  out += " \u2014 ";
  out += f.message;
  out += " \u2014 ";
  out += f.focus_class;
  out += " ";
  out += f.focus;
  // Either function of the lookup may be unset, and calling an empty std::function throws, so both
  // are tested before use.
  if (lookup.find_id) {
    if (const auto id = lookup.find_id(f.focus)) {
      // The name is looked up under the stored id, not under the focus text, which may be another
      // form of it. With no name, or an empty one, the quotes are left out too.
      if (const auto name = lookup.name_of ? lookup.name_of(*id) : std::nullopt; name && !name->empty()) {
        out += " \"";
        out += *name;
        out += "\"";
      }
    }
  }
  if (!f.path.empty()) {
    out += " .";
    out += f.path;
  }
  out += "\n";
}

// The first `limit` findings that fit the budget, then how many more there are.
void append_findings(std::string& out, std::span<const Finding* const> kept, std::uint64_t limit,
                     const ObjectLookup& lookup, const AnswerBudget& budget) {
  out += "\nFindings:\n";
  RowCut rows(out, budget, limit, "; filter by `rule`, `class` or `object`, or raise `limit`");
  std::string row;
  for (const Finding* f : kept) {
    // Stopping here loses no count, since finish is given the size of the whole kept list and not
    // the number of rows seen.
    if (!rows.open()) break;
    // One string serves all rows, so it must be emptied before each.
    row.clear();
    append_finding_line(row, *f, lookup);
    rows.add(row);
  }
  rows.finish(kept.size());
}

}  // namespace

std::vector<std::string> read_silence(const json& args) {
  std::vector<std::string> out;
  if (!args.is_object()) return out;
  const auto it = args.find("silence");
  if (it == args.end()) return out;
  // In an array, elements that are not strings are skipped without an error.
  if (it->is_array()) {
    for (const json& e : *it) {
      if (e.is_string()) out.push_back(e.get<std::string>());
    }
  } else if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    std::size_t start = 0;
    for (;;) {
      // Each round takes the piece up to the next comma, or to the end when there is none. "a,
      // b,,c" gives pieces "a", " b", "" and "c", and so the list a, b, c.
      const std::size_t comma = text.find(',', start);
      const std::string_view piece =
          std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      const std::string_view trimmed = util::trim_unicode(piece);
      // The trimmed piece is a view into the JSON text; emplace_back makes the copy that the list
      // owns.
      if (!trimmed.empty()) out.emplace_back(trimmed);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

// Only `common` and `quality` enter the run key. The remaining filters and the limit act on
// finished findings, so changing them does not call for another validation run.
ValidateArguments read_validate_arguments(const json& args, std::uint64_t default_limit) {
  ValidateArguments a;
  a.path = text_arg(args, "path");
  a.common = flag_arg(args, "common");
  a.quality = flag_arg(args, "quality");
  a.silence = read_silence(args);
  a.rule = text_arg(args, "rule");
  a.object = text_arg(args, "object");
  a.class_text = text_arg(args, "class");
  a.severity = text_arg(args, "severity");
  a.limit = limit_arg(args, default_limit);
  return a;
}

// Both functions keep a reference to the model, so the lookup must not outlive it. The ids and
// names they return are copies.
ObjectLookup model_object_lookup(const model::ModelIndex& model, FindObjectByMrid find_object_by_mrid) {
  ObjectLookup lookup;
  lookup.find_id = [&model, find_object_by_mrid](std::string_view text) -> std::optional<std::string> {
    const model::CimObject* object = find_object_by_mrid(model, text);
    if (!object) return std::nullopt;
    return std::string(object->id);
  };
  lookup.name_of = [&model](std::string_view id) -> std::optional<std::string> {
    const model::CimObject* object = model.find_object(id);
    if (!object) return std::nullopt;
    const auto name = model::literal_value(*object, "IdentifiedObject.name");
    if (!name) return std::nullopt;
    return std::string(*name);
  };
  return lookup;
}

// The prefix is matched in lower case only, while the case of the rest does not matter because the
// filter compares without regard to ASCII case. An empty text gives "sh:".
std::string severity_filter_text(std::string_view text) {
  std::string_view rest = text;
  while (rest.starts_with("sh:")) rest.remove_prefix(3);
  return "sh:" + std::string(rest);
}

bool class_name_matches(std::string_view class_text, std::string_view focus_class) {
  // The whole name is compared without regard to case, the local part exactly. For the focus class
  // "cim:Terminal", both "CIM:terminal" and "Terminal" match, but "terminal" does not.
  if (class_text.size() == focus_class.size() && util::ascii_iequals(class_text, focus_class)) return true;
  // The last colon counts, so "a:b:C" has the local part "C"; a name without a colon is its own
  // local part.
  const std::size_t colon = focus_class.rfind(':');
  const std::string_view local = colon == std::string_view::npos ? focus_class : focus_class.substr(colon + 1);
  return local == class_text;
}

namespace {

// The readers below take the run's lists, or one list (as tests build them).
template <class FindingRange>
std::uint64_t count_unsilenced_in(const FindingRange& findings, const FindingFilters& filters) {
  // Without a silence list the answer is the size, and no finding need be visited.
  if (filters.silence.empty()) return findings.size();
  std::uint64_t n = 0;
  for (const Finding& f : findings) n += filters.silence.contains(f.shape()) ? 0 : 1;
  return n;
}

// The result points into `findings`, so that range must outlive it and must not move its elements.
// A finding has to pass every filter that is set; an unset one lets all through.
template <class FindingRange>
std::vector<const Finding*> filter_findings_in(const FindingRange& findings, const FindingFilters& filters) {
  std::vector<const Finding*> kept;
  // Room for all: nearly all are kept when no filter is given, and growing a
  // list of a hundred thousand by doubling maps each larger copy afresh.
  kept.reserve(findings.size());
  for (const Finding& f : findings) {
    if (!filters.silence.empty() && filters.silence.contains(f.shape())) continue;
    // A substring test: the rule text was lower-cased in filters_for, so only the key is lowered
    // here. The text "volt" keeps each rule whose key contains it, in any case.
    if (filters.rule && util::unicode_lower(f.shape()).find(*filters.rule) == std::string::npos) continue;
    // The comparison is exact, which is why filters_for first turns the object text into the
    // stored id where it can.
    if (filters.object && f.focus != *filters.object) continue;
    if (filters.severity && !util::ascii_iequals(f.severity_text(), *filters.severity)) continue;
    if (filters.class_text && !class_name_matches(*filters.class_text, f.focus_class)) continue;
    kept.push_back(&f);
  }
  return kept;
}

}  // namespace

std::uint64_t count_unsilenced(const FindingLists& findings, const FindingFilters& filters) {
  return count_unsilenced_in(findings, filters);
}

std::uint64_t count_unsilenced(std::span<const Finding> findings, const FindingFilters& filters) {
  return count_unsilenced_in(findings, filters);
}

std::vector<const Finding*> filter_findings(const FindingLists& findings, const FindingFilters& filters) {
  return filter_findings_in(findings, filters);
}

std::vector<const Finding*> filter_findings(std::span<const Finding> findings, const FindingFilters& filters) {
  return filter_findings_in(findings, filters);
}

// The result holds views into the silence list of `args`, so the arguments must outlive the
// filters.
FindingFilters filters_for(const ValidateArguments& args, const ObjectLookup& lookup) {
  FindingFilters filters;
  filters.silence.insert(args.silence.begin(), args.silence.end());
  if (args.rule) filters.rule = util::unicode_lower(*args.rule);
  if (args.object) {
    // A text that names no object of the model is kept as it stands, so findings whose focus is
    // exactly that text can still be selected.
    std::optional<std::string> id = lookup.find_id ? lookup.find_id(*args.object) : std::nullopt;
    filters.object = id ? std::move(*id) : *args.object;
  }
  if (args.severity) filters.severity = severity_filter_text(*args.severity);
  filters.class_text = args.class_text;
  return filters;
}

namespace {

template <class FindingRange>
std::string report_of(const FindingRange& findings, const ValidateArguments& args, const ObjectLookup& lookup,
                      const AnswerBudget& budget) {
  const FindingFilters filters = filters_for(args, lookup);
  const std::vector<const Finding*> kept = filter_findings(findings, filters);
  // The second number comes from the full findings with only the silence list applied, which lets
  // the counts line tell how many the other filters removed.
  std::string out = counts_line(kept, count_unsilenced(findings, filters), args);
  // With nothing kept, the counts line is the whole report and both blocks are left out.
  if (kept.empty()) return out;
  // The tally covers all kept findings; the limit and the budget act only on the list after it.
  append_by_rule(out, tally_rules(kept));
  append_findings(out, kept, args.limit, lookup, budget);
  return out;
}

}  // namespace

std::string validate_report(const FindingLists& findings, const ValidateArguments& args, const ObjectLookup& lookup,
                            const AnswerBudget& budget) {
  return report_of(findings, args, lookup, budget);
}

std::string validate_report(std::span<const Finding> findings, const ValidateArguments& args,
                            const ObjectLookup& lookup, const AnswerBudget& budget) {
  return report_of(findings, args, lookup, budget);
}

namespace {

ToolOutcome report_or_error(const util::Result<const FindingLists*>& findings, const ValidateArguments& args,
                            const model::ModelIndex& merged, FindObjectByMrid find_object_by_mrid,
                            const AnswerBudget& budget) {
  if (!findings.ok()) {
    // A stopped run gets its own outcome and is not reported as an error text. The value may be
    // read only after both failure cases have returned.
    if (findings.error().code == util::ErrorCode::Cancelled) return ToolOutcome::cancelled();
    return ToolOutcome::err(findings.error().message);
  }
  return ToolOutcome::ok(
      validate_report(*findings.value(), args, model_object_lookup(merged, find_object_by_mrid), budget));
}

}  // namespace

ToolOutcome validate_open_model_set(const ValidateArguments& args, std::vector<CachedValidation>& validations,
                                    const model::ModelIndex& merged, const DecodeFiles& decode_files,
                                    FindObjectByMrid find_object_by_mrid, const util::StopFlag* stop,
                                    const AnswerBudget& budget, util::BackgroundDropper* dropper) {
  // Here `merged` serves only the object lookup of the report; it is not passed on to
  // cached_validation.
  return report_or_error(cached_validation(validations, args.run_key(), decode_files, stop, dropper), args, merged,
                         find_object_by_mrid, budget);
}

ToolOutcome validate_open_model_set(const ValidateArguments& args, std::vector<CachedValidation>& validations,
                                    const std::shared_ptr<const model::ModelIndex>& merged,
                                    const DecodeFiles& decode_files, FindObjectByMrid find_object_by_mrid,
                                    const util::StopFlag* stop, const AnswerBudget& budget,
                                    util::BackgroundDropper* dropper) {
  // Unlike the overload above, this one also hands the shared merged model to cached_validation,
  // so the run and the report's lookup work from the same model.
  return report_or_error(cached_validation(validations, args.run_key(), merged, decode_files, stop, dropper), args,
                         *merged, find_object_by_mrid, budget);
}

}  // namespace wren::mcp

namespace wren::mcp {

namespace {

// The first call on a model set not yet opened, or changed: its files are
// decoded once, one model per file, for the run's per-file passes, and the
// run's merged model, made as decode_model_set makes it, becomes the entry's.
ToolOutcome validate_new_model_set(Session& session, workspace::ModelSetPlace place, const ValidateArguments& args) {
  const util::StopFlag* stop = session.stop;
  util::BackgroundDropper* dropper = &session.dropper;
  util::Result<std::vector<model::ModelIndex>> decoded =
      model::decode_files(place.files, schema::type_registry(), stop, dropper);
  // The error text needs the path, so `place` must still be whole here; it is moved away only when
  // the entry is stored.
  if (!decoded.ok()) return ToolOutcome::err(workspace::decoding_error_text(place.path, decoded.error()));
  const RunKey key = args.run_key();
  validation::ValidationRun run = workspace::validate_decoded(std::move(decoded).value(), key, stop, dropper);
  // validate_decoded returns a plain run with no error state, so the flag itself is asked whether
  // the run was cut short. This must come before the entry is stored, or an incomplete run would
  // be cached and reported by later calls.
  if (util::stop_requested(stop)) {
    // Incomplete: nothing of it is kept, and the server need not wait for it to go.
    dropper->drop(std::move(run));
    return ToolOutcome::cancelled();
  }
  // The entry and its cached run are given this same shared model.
  std::shared_ptr<const model::ModelIndex> model = run.model;
  workspace::ModelSetEntry& entry = workspace::store_model_set(session.workspace, std::move(place), model);
  // The findings are moved into the entry, so the report below reads them from there and no longer
  // from `run`.
  entry.validations.push_back(workspace::cached_run(key, model, std::move(run.findings)));
  return ToolOutcome::ok(validate_report(entry.validations.back().findings, args,
                                         model_object_lookup(*entry.model, &find_object_by_mrid),
                                         answer_budget(session)));
}

}  // namespace

ToolOutcome run_validate(Session& session, const nlohmann::json& args, const ToolDefaults& defaults) {
  const ValidateArguments a = read_validate_arguments(args, defaults.limit);
  auto found = workspace::find_model_set(session.workspace, a.path, session.stop);
  if (!found.ok()) return ToolOutcome::err(found.take_error().message);
  // The lookup gives either a place, meaning the set has still to be decoded, or a pointer to an
  // entry already open.
  if (auto* place = std::get_if<workspace::ModelSetPlace>(&found.value())) return validate_new_model_set(session, std::move(*place), a);
  workspace::ModelSetEntry& entry = *std::get<workspace::ModelSetEntry*>(found.value());
  const util::StopFlag* stop = session.stop;
  util::BackgroundDropper* dropper = &session.dropper;
  // The decoding is passed as a function and not done here, so an answer from a cached run need
  // not read the files again. It holds `entry` by reference and decodes one model per file, apart
  // from the merged model the entry already has.
  return validate_open_model_set(
      a, entry.validations, entry.model,
      [&entry, stop, dropper] { return model::decode_files(entry.files, schema::type_registry(), stop, dropper); },
      &find_object_by_mrid, stop, answer_budget(session), dropper);
}

}  // namespace wren::mcp
