/*
 * Tests the validate tool from its arguments to its report. Hand-made findings go through
 * validate_report, whose text is compared whole or by its counts line, its tally by rule and its
 * list of findings. The later tests cover the runs kept between calls: a run is found by its two
 * flags, so filters, silence lists and limits are applied when answering, not when validating.
 * Decoding is passed in as a function, which lets the tests count calls and make them fail.
 */
#include "mcp/tool_validate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/tool_catalogue.h"
#include "model/base.h"
#include "validate_test_support.h"
#include "../validation/finding_texts.h"

namespace wren::mcp {
namespace {

// The arguments as the tool reads them, with its default limit.
ValidateArguments read_validate_arguments(const nlohmann::json& args) {
  // Qualified so that the call reaches the function under test; the plain name would find this
  // helper first. The limit is read from the tool's own table entry, so these tests follow the
  // default the tool really uses.
  return ::wren::mcp::read_validate_arguments(args, tool_defaults("validate").limit);
}

using json = nlohmann::json;
using testing::exact_id;

// The rule's texts are views: literals, or texts that outlive the list.
void add(validation::HandFindings& out, std::string_view focus, std::string_view shape, std::string_view cls,
         std::string_view path, std::string_view message, std::string_view severity,
         std::string_view description = {}) {
  // The rule name is a marker: if a report ever printed it, the comparisons of whole reports would
  // fail.
  out.add(focus, shape, cls, path, message, severity, "rule name never shown", description);
}

// A model of two objects: "_a1" named "Line A", "_b2" with an empty name.
ObjectLookup test_lookup() {
  ObjectLookup lookup;
  // Several spellings lead to the one stored id, as a caller may write an object's id with or
  // without its prefix.
  lookup.find_id = [](std::string_view text) -> std::optional<std::string> {
    if (text == "_a1" || text == "a1" || text == "urn:uuid:a1" || text == "#_a1") return std::string("_a1");
    if (text == "_b2") return std::string("_b2");
    return std::nullopt;
  };
  lookup.name_of = [](std::string_view id) -> std::optional<std::string> {
    if (id == "_a1") return std::string("Line A");
    // Known but unnamed, which differs from the nullopt of an unknown id; the report must then
    // print the id without empty quotes.
    if (id == "_b2") return std::string();
    return std::nullopt;
  };
  return lookup;
}

// Five findings under four rules, chosen for the edge cases: one finding repeated so its rule
// counts 2, rule ids that differ in the case of their prefix, an empty path, a class with an nc:
// prefix, and two focus ids, "global" and "x9", that the lookup does not know.
validation::HandFindings sample() {
  validation::HandFindings out;
  add(out, "_a1", "eq:ACLineSegment.r-range", "ACLineSegment", "ACLineSegment.r", "r must be positive",
      "sh:Violation", "Resistance\r\nsecond line");
  add(out, "_b2", "EQ:Terminal-count", "Terminal", "", "too many terminals", "sh:Warning");
  add(out, "global", "hdr:global-check", "FullModel", "", "header missing", "sh:Info");
  add(out, "_a1", "eq:ACLineSegment.r-range", "ACLineSegment", "ACLineSegment.r", "r must be positive",
      "sh:Violation", "Resistance\r\nsecond line");
  add(out, "x9", "nc:ae-check", "nc:ACLineSegment", "nc:ACLineSegment.x", "odd", "sh:Violation");
  return out;
}

std::string report(const Findings& findings, const json& args) {
  return validate_report(findings, read_validate_arguments(args), test_lookup());
}

TEST(ValidateReport, SilenceAppliedWhenAnsweringReadsAsASilencedRun) {
  // The cached run keeps every finding; the report with a silence list must
  // read exactly as the report of a run that dropped those findings.
  struct Case {
    json args;
    std::vector<std::string> dropped;
  };
  // Covers a list and a comma-separated text, silence combined with other filters and a limit, ids
  // that match nothing because of a changed letter or an unknown name, and silencing every
  // finding. With the severity filter the first line must say "of 4", since a silenced finding
  // leaves the total as well.
  const Case cases[] = {
      {json{{"silence", json::array({"eq:ACLineSegment.r-range"})}}, {"eq:ACLineSegment.r-range"}},
      {json{{"silence", "hdr:global-check, nc:ae-check"}}, {"hdr:global-check", "nc:ae-check"}},
      {json{{"silence", json::array({"EQ:Terminal-count"})}, {"severity", "Violation"}, {"limit", 1}},
       {"EQ:Terminal-count"}},
      {json{{"silence", json::array({"eq:acLineSegment.r-range", "no-such-rule"})}}, {}},
      {json{{"silence", json::array({"eq:ACLineSegment.r-range", "EQ:Terminal-count", "hdr:global-check",
                                     "nc:ae-check"})},
            {"rule", "check"}},
       {"eq:ACLineSegment.r-range", "EQ:Terminal-count", "hdr:global-check", "nc:ae-check"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    validation::HandFindings silenced = sample();
    // Rule ids are compared exactly, as silencing does; the rule filter, by contrast, ignores
    // case.
    std::erase_if(silenced.findings, [&](const Finding& f) {
      return std::find(c.dropped.begin(), c.dropped.end(), f.shape()) != c.dropped.end();
    });
    // The silence list is taken out on the expected side only, where its findings are already
    // gone; the other filters stay on both sides.
    json unsilenced_args = c.args;
    unsilenced_args.erase("silence");
    EXPECT_EQ(report(sample().findings, c.args), report(silenced.findings, unsilenced_args));
  }
}

TEST(ValidateReport, WholeReportWithoutFilters) {
  // The tally shows the first line of the rule's description, or the message if there is none,
  // while the list shows each finding's message. Findings keep their incoming order, so the
  // repeated one stays in fourth place. A name is quoted only when known and not empty, and a path
  // is added after a dot only when there is one.
  EXPECT_EQ(report(sample().findings, json::object()),
            "5 finding(s): 3 sh:Violation, 1 sh:Warning, 1 sh:Info (common and quality checks off)\n"
            "\n"
            "By rule:\n"
            "       2 \u00d7 [sh:Violation] eq:ACLineSegment.r-range \u2014 Resistance\n"
            "       1 \u00d7 [sh:Warning] EQ:Terminal-count \u2014 too many terminals\n"
            "       1 \u00d7 [sh:Info] hdr:global-check \u2014 header missing\n"
            "       1 \u00d7 [sh:Violation] nc:ae-check \u2014 odd\n"
            "\n"
            "Findings:\n"
            "  [sh:Violation] eq:ACLineSegment.r-range \u2014 r must be positive \u2014 ACLineSegment _a1 \"Line A\" "
            ".ACLineSegment.r\n"
            "  [sh:Warning] EQ:Terminal-count \u2014 too many terminals \u2014 Terminal _b2\n"
            "  [sh:Info] hdr:global-check \u2014 header missing \u2014 FullModel global\n"
            "  [sh:Violation] eq:ACLineSegment.r-range \u2014 r must be positive \u2014 ACLineSegment _a1 \"Line A\" "
            ".ACLineSegment.r\n"
            "  [sh:Violation] nc:ae-check \u2014 odd \u2014 nc:ACLineSegment x9 .nc:ACLineSegment.x\n");
}

TEST(ValidateReport, NoFindingsIsTheCountsLineAlone) {
  EXPECT_EQ(report({}, json::object()),
            "0 finding(s): 0 sh:Violation, 0 sh:Warning, 0 sh:Info (common and quality checks off)\n");
  // Turning on either check is enough to drop the closing remark: common here, quality in the next
  // case. Without findings to show, both headings are left out too.
  EXPECT_EQ(report({}, json{{"common", true}}), "0 finding(s): 0 sh:Violation, 0 sh:Warning, 0 sh:Info\n");
  EXPECT_EQ(report(sample().findings, json{{"severity", "nothing"}, {"quality", true}}),
            "0 finding(s) of 5 matching the filters: 0 sh:Violation, 0 sh:Warning, 0 sh:Info\n");
}

// The first line is computed after filtering but before the limit, so it is enough for checking
// which findings a filter lets through.
std::string counts_line(const Findings& findings, const json& args) {
  const std::string r = report(findings, args);
  return r.substr(0, r.find('\n'));
}

TEST(ValidateReport, Filters) {
  struct Case {
    json args;
    std::string want;
  };
  // None of the cases turns on a check, so the remark ends every expected line.
  const std::string off = " (common and quality checks off)";
  // Severity is trimmed and compared without case, but its sh: prefix, even repeated, is dropped
  // only in lower case, so SH:Info matches nothing. A class in its exact case also takes the nc:
  // class of that name, giving 3; in another case it must match the whole name, giving 2 or 1. A
  // rule matches on any part of the id. An object unknown to the lookup is compared as written.
  // "of 5 matching" appears only when something was left out: "-" occurs in every rule id, so it
  // gives the plain form.
  const Case cases[] = {
      {json{{"severity", "Info"}}, "1 finding(s) of 5 matching the filters: 0 sh:Violation, 0 sh:Warning, 1 sh:Info"},
      {json{{"severity", "sh:Info"}}, "1 finding(s) of 5 matching the filters: 0 sh:Violation, 0 sh:Warning, 1 sh:Info"},
      {json{{"severity", "sh:sh:Info"}}, "1 finding(s) of 5 matching the filters: 0 sh:Violation, 0 sh:Warning, 1 sh:Info"},
      {json{{"severity", " INFO "}}, "1 finding(s) of 5 matching the filters: 0 sh:Violation, 0 sh:Warning, 1 sh:Info"},
      {json{{"severity", "SH:Info"}}, "0 finding(s) of 5 matching the filters: 0 sh:Violation, 0 sh:Warning, 0 sh:Info"},
      {json{{"class", "ACLineSegment"}}, "3 finding(s) of 5 matching the filters: 3 sh:Violation, 0 sh:Warning, 0 sh:Info"},
      {json{{"class", "aclinesegment"}}, "2 finding(s) of 5 matching the filters: 2 sh:Violation, 0 sh:Warning, 0 sh:Info"},
      {json{{"class", "NC:ACLINESEGMENT"}}, "1 finding(s) of 5 matching the filters: 1 sh:Violation, 0 sh:Warning, 0 sh:Info"},
      {json{{"rule", "Eq:"}}, "3 finding(s) of 5 matching the filters: 2 sh:Violation, 1 sh:Warning, 0 sh:Info"},
      {json{{"rule", "eq:"}}, "3 finding(s) of 5 matching the filters: 2 sh:Violation, 1 sh:Warning, 0 sh:Info"},
      {json{{"object", "urn:uuid:a1"}}, "2 finding(s) of 5 matching the filters: 2 sh:Violation, 0 sh:Warning, 0 sh:Info"},
      {json{{"object", " a1 "}}, "2 finding(s) of 5 matching the filters: 2 sh:Violation, 0 sh:Warning, 0 sh:Info"},
      {json{{"object", "global"}}, "1 finding(s) of 5 matching the filters: 0 sh:Violation, 0 sh:Warning, 1 sh:Info"},
      {json{{"rule", "-"}}, "5 finding(s): 3 sh:Violation, 1 sh:Warning, 1 sh:Info"},
      {json{{"rule", 7}, {"class", ""}, {"severity", "  "}}, "5 finding(s): 3 sh:Violation, 1 sh:Warning, 1 sh:Info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(counts_line(sample().findings, c.args), c.want + off);
  }
}

TEST(ValidateReport, SeverityOutsideTheThreeCountsOnlyInTheTotal) {
  validation::HandFindings f;
  // An unlisted severity adds to the total but to none of the three counts, so these need not sum
  // to it.
  add(f, "a", "k", "C", "", "m", "sh:Odd");
  EXPECT_EQ(counts_line(f.findings, json::object()),
            "1 finding(s): 0 sh:Violation, 0 sh:Warning, 0 sh:Info (common and quality checks off)");
}

TEST(ValidateReport, ByRuleOrderCountThenKeyBytes) {
  // The count decides first, so eq:b2 leads with 2. Ties go by the bytes of the id: upper case
  // sorts before lower case, and a prefix before the longer id, which gives EQ:b, eq, eq:b
  // although eq:b was added first.
  validation::HandFindings f;
  add(f, "o", "eq:b", "C", "", "lower b", "sh:Violation");
  add(f, "o", "EQ:b", "C", "", "upper b", "sh:Violation");
  add(f, "o", "eq:b2", "C", "", "more", "sh:Warning");
  add(f, "o", "eq:b2", "C", "", "more", "sh:Warning");
  add(f, "o", "eq", "C", "", "prefix", "sh:Info", "");
  // Written as 0u so that the JSON value is unsigned, as a parsed 0 would be.
  const std::string r = report(f.findings, json{{"limit", 0u}});
  EXPECT_NE(r.find("By rule:\n"
                   "       2 \u00d7 [sh:Warning] eq:b2 \u2014 more\n"
                   "       1 \u00d7 [sh:Violation] EQ:b \u2014 upper b\n"
                   "       1 \u00d7 [sh:Info] eq \u2014 prefix\n"
                   "       1 \u00d7 [sh:Violation] eq:b \u2014 lower b\n\n"),
            std::string::npos)
      << r;
  // limit 0 lists one finding, then the truncation line.
  EXPECT_NE(r.find("Findings:\n  [sh:Violation] eq:b \u2014 lower b \u2014 C o\n"
                   "\u2026 4 more not shown; filter by `rule`, `class` or `object`, or raise `limit`.\n"),
            std::string::npos)
      << r;
}

TEST(ValidateReport, FirstLineOfTheTallyText) {
  struct Case {
    std::string description;
    std::string message;
    std::string want;
  };
  // A carriage return is removed only as part of a line end, so the lone one stays. The message
  // stands in for an empty description, but not for one whose first line is empty.
  const Case cases[] = {
      {"line one\r\nline two", "m", "line one"},
      {"line one\nline two", "m", "line one"},
      {"ends in cr\r", "m", "ends in cr\r"},
      {"", "the message", "the message"},
      {"\nsecond", "m", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    validation::HandFindings f;
    add(f, "o", "k", "C", "", c.message, "sh:Info", c.description);
    const std::string r = report(f.findings, json::object());
    // The count is right-aligned to eight columns, hence seven spaces before a single digit and
    // five before 120.
    EXPECT_NE(r.find("       1 \u00d7 [sh:Info] k \u2014 " + c.want + "\n\nFindings:"), std::string::npos) << r;
  }
}

TEST(ValidateReport, LimitCutsTheListAfterCounting) {
  validation::HandFindings f;
  // Numbered focus ids show where the list stops: the default limit of 50 ends it at o49 and
  // leaves 70, while the tally still counts 120.
  for (int i = 0; i < 120; ++i) add(f, "o" + std::to_string(i), "k", "C", "", "m", "sh:Violation");
  const std::string r = report(f.findings, json::object());
  EXPECT_NE(r.find("     120 \u00d7 [sh:Violation] k \u2014 m\n"), std::string::npos);
  EXPECT_NE(r.find("  [sh:Violation] k \u2014 m \u2014 C o49\n"
                   "\u2026 70 more not shown; filter by `rule`, `class` or `object`, or raise `limit`.\n"),
            std::string::npos)
      << r;
  // The newline in the pattern makes it match a whole line end.
  EXPECT_EQ(r.find(" C o50\n"), std::string::npos);
  EXPECT_TRUE(r.ends_with(".\n"));
  // A limit equal to the number of findings cuts nothing, so no closing line may follow.
  const std::string all = report(f.findings, json{{"limit", 120u}});
  EXPECT_EQ(all.find("more not shown"), std::string::npos);
  EXPECT_TRUE(all.ends_with(" C o119\n"));
}

TEST(ValidateArguments, SilenceForms) {
  struct Case {
    json args;
    std::vector<std::string> want;
  };
  // The two forms are read differently. A text is split at commas, its parts trimmed and empty
  // ones dropped; a list keeps its texts exactly as given, " a" and "" included, and skips only
  // entries that are not texts. Other types silence nothing.
  const Case cases[] = {
      {json{{"silence", "a, b,,c"}}, {"a", "b", "c"}},
      {json{{"silence", json::array({" a", "", 3, "b"})}}, {" a", "", "b"}},
      {json{{"silence", " , "}}, {}},
      {json{{"silence", 12}}, {}},
      {json::object(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(read_validate_arguments(c.args).silence, c.want);
  }
}

TEST(ValidateArguments, DefaultsAndTypes) {
  // Wrong values fall back quietly: "yes" is not true, and -3 gives the default of 50 instead of
  // being raised to 1 as 0 is.
  const ValidateArguments a = read_validate_arguments(json{{"common", "yes"}, {"quality", true}, {"limit", -3}});
  EXPECT_FALSE(a.common);
  EXPECT_TRUE(a.quality);
  EXPECT_EQ(a.limit, 50u);
  EXPECT_EQ(read_validate_arguments(json{{"limit", 0u}}).limit, 1u);
  EXPECT_EQ(read_validate_arguments(json{{"path", "  set  "}}).path, std::optional<std::string>("set"));
}

TEST(CachedValidation, KeyMatchesFlagsOnly) {
  std::vector<CachedValidation> runs;
  validation::HandFindings hand;
  add(hand, "1", "k", "C", "", "m", "sh:Info");
  FindingLists first;
  first.add(std::move(hand.findings));
  // Only the first run holds a finding; the others are empty, and the lookup must still return
  // them, since it goes by the flags and not by content.
  runs.push_back({false, false, std::move(first), 0});
  runs.push_back({true, false, {}, 0});
  runs.push_back({false, true, {}, 0});
  // The pointers lead into the vector, so they hold only while no run is added to it.
  EXPECT_EQ(find_cached_validation(runs, RunKey{false, false}), &runs[0]);
  EXPECT_EQ(find_cached_validation(runs, RunKey{true, false}), &runs[1]);
  EXPECT_EQ(find_cached_validation(runs, RunKey{false, true}), &runs[2]);
  EXPECT_EQ(find_cached_validation(runs, RunKey{true, true}), nullptr);
}

}  // namespace
}  // namespace wren::mcp

namespace wren::mcp {
namespace {

TEST(CachedValidation, RunsOncePerKeyAndKeepsDecodeErrorsOut) {
  std::vector<CachedValidation> runs;
  int decodes = 0;
  // Returns no files at all, which makes a valid run without findings; the counter is what tells a
  // fresh run from a reused one.
  const DecodeFiles decode = [&]() -> util::Result<std::vector<model::ModelIndex>> {
    ++decodes;
    return std::vector<model::ModelIndex>{};
  };
  const auto first = cached_validation(runs, RunKey{false, false}, decode);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(decodes, 1);
  ASSERT_EQ(runs.size(), 1u);
  // The result points at the findings kept in the vector, not at a copy. It is checked before
  // another run is added, because growing the vector may move its entries.
  EXPECT_EQ(first.value(), &runs[0].findings);

  // Same key, other filters or silence lists: the cached run.
  const auto again = cached_validation(runs, RunKey{false, false}, decode);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(decodes, 1);
  EXPECT_EQ(runs.size(), 1u);

  // Other flags: a separate run.
  ASSERT_TRUE(cached_validation(runs, RunKey{true, false}, decode).ok());
  EXPECT_EQ(decodes, 2);
  EXPECT_EQ(runs.size(), 2u);

  const DecodeFiles failing = []() -> util::Result<std::vector<model::ModelIndex>> {
    return util::make_error(util::ErrorCode::Syntax, "mismatched tag at line 3 column 7");
  };
  // Uses flags not yet held, so decoding has to be called. Its error must come through unchanged
  // and leave no entry, so that a later call can try again.
  const auto failed = cached_validation(runs, RunKey{true, true}, failing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "mismatched tag at line 3 column 7");
  EXPECT_EQ(runs.size(), 2u);

  // A run stopped by its requester is never kept: it would be incomplete.
  util::StopFlag stop{true};
  const auto stopped = cached_validation(runs, RunKey{true, true}, decode, &stop);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().code, util::ErrorCode::Cancelled);
  EXPECT_EQ(runs.size(), 2u);
  // One level up, the cancelled error becomes an outcome kind of its own instead of a plain Err
  // with a message.
  const ToolOutcome outcome =
      validate_open_model_set(read_validate_arguments(json{{"quality", true}}), runs, model::ModelIndex(), decode,
                              &exact_id, &stop);
  EXPECT_EQ(outcome.kind, ToolOutcome::Kind::Cancelled);
}

}  // namespace
}  // namespace wren::mcp

namespace wren::mcp {
namespace {

TEST(ValidateOpenModelSet, ReportsTheRunOrTheDecodingError) {
  std::vector<CachedValidation> runs;
  const model::ModelIndex merged;
  const DecodeFiles decode = []() -> util::Result<std::vector<model::ModelIndex>> {
    std::vector<model::ModelIndex> files;
    // One empty file, so that validation has an index to run over and still finds nothing.
    files.emplace_back();
    return files;
  };
  const ToolOutcome ok = validate_open_model_set(read_validate_arguments(json::object()), runs, merged, decode, &exact_id);
  EXPECT_EQ(ok.kind, ToolOutcome::Kind::Ok);
  EXPECT_EQ(ok.text, "0 finding(s): 0 sh:Violation, 0 sh:Warning, 0 sh:Info (common and quality checks off)\n");
  EXPECT_EQ(runs.size(), 1u);

  const DecodeFiles failing = []() -> util::Result<std::vector<model::ModelIndex>> {
    return util::make_error(util::ErrorCode::Io, "No such file or directory");
  };
  // The common flag asks for a run that is not held yet; with the first call's arguments the kept
  // run would answer and the failing decoder would never be called.
  const ToolOutcome err =
      validate_open_model_set(read_validate_arguments(json{{"common", true}}), runs, merged, failing, &exact_id);
  EXPECT_EQ(err.kind, ToolOutcome::Kind::Err);
  EXPECT_EQ(err.text, "No such file or directory");
  // Still the one run from the successful call: a failed decoding adds nothing.
  EXPECT_EQ(runs.size(), 1u);
}

}  // namespace
}  // namespace wren::mcp
