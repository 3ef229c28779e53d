#include "validation/rules/common/common.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "model/base.h"
#include "model/type_registry.h"
#include "schema/vocabulary_source.h"
#include "util/ascii_case.h"
#include "util/hash.h"
#include "util/text.h"
#include "util/uuid.h"
#include "validation/accessors.h"
#include "validation/options.h"
#include "validation/par.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {
namespace {

constexpr RuleRow genc4_row = {"all600:All-GENC4", "C:600:ALL:NA:GENC4", "", "rdf:ID", sh_info};
constexpr RuleRow genc5_row = {"all600:All-GENC5", "C:600:ALL:NA:GENC5", "", "rdf:ID", sh_violation};
constexpr RuleRow genc1_row = {"all600:All-GENC1", "C:600:ALL:NA:GENC1", "", "IdentifiedObject.mRID", sh_violation};
constexpr RuleRow float_row = {"all600:Float-specialValues", "C:301:ALL:Float:specialValues", "", "",
                               sh_violation};
constexpr RuleRow created_row = {"all600:Model.created-HGEN4", "C:600:ALL:Model.created:HGEN4", "",
                                 "Model.created", sh_violation};
constexpr RuleRow scenario_row = {"all600:Model.scenarioTime-HGEN4", "C:600:ALL:Model.scenarioTime:HGEN4", "",
                                  "Model.scenarioTime", sh_violation};
constexpr RuleRow authority_row = {"all600:Model.modelingAuthoritySet-marp10-12",
                                   "C:600:ALL:Model.modelingAuthoritySet:marp10-12", "",
                                   "Model.modelingAuthoritySet", sh_violation};
constexpr RuleRow hgen2_row = {"all600:All-HGEN2", "C:600:ALL:NA:HGEN2", "FullModel", "^rdf:type", sh_violation};

constexpr std::string_view genc4_message = "Invalid syntax of ID (rdf:ID or rdf:about). UUID expected.";
constexpr std::string_view genc5_message =
    "The ID string is more than 60 characters or the string does not begin with underscore.";
constexpr std::string_view genc1_message = "Not a unique identifier.";
constexpr std::string_view float_message = "INF or NaN used in an attribute defined as float.";
constexpr std::string_view created_message =
    "File header Model.created is not a valid UTC date time (missing 'Z').";
constexpr std::string_view scenario_message =
    "File header Model.scenarioTime is not a valid UTC date time (missing 'Z').";
constexpr std::string_view authority_message = "The modelingAuthoritySet property is defined as empty.";
constexpr std::string_view hgen2_message = "File header is missing.";

// The header classes, in the order their findings come.
constexpr std::string_view header_classes[] = {"FullModel", "DifferenceModel"};

constexpr std::string_view urn_prefix = "urn:uuid:";

// Trimmed text that reads as an infinite or NaN number.
bool is_special_text(std::string_view trimmed) {
  const std::optional<double> v = parse_model_number(trimmed);
  return v && !std::isfinite(*v);
}


// A finite decimal needs more than 300 digits or an exponent to overflow; the
// words start with one of four letters. Everything else cannot be special.
bool may_be_special(std::string_view trimmed) {
  std::string_view rest = trimmed;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  if (rest.empty()) return false;
  const char c = rest.front();
  if (c == 'I' || c == 'N' || c == 'i' || c == 'n') return true;
  if (util::is_ascii_digit(c) || c == '.') {
    if (rest.size() > 300) return true;
    // A loop, not find_first_of: that searches its set for every byte, and
    // every numeric literal of a model comes here.
    for (const char ch : rest) {
      if (ch == 'e' || ch == 'E') return true;
    }
  }
  return false;
}

}  // namespace

// --- Identifiers ------------------------------------------------------------------

namespace {

bool uuid_syntax_ok(std::string_view id) {
  std::string_view bare = id;
  if (!bare.empty() && bare.front() == '_') bare.remove_prefix(1);
  if (util::is_uuid(bare)) return true;
  return id.size() == urn_prefix.size() + 36 &&
         util::ascii_iequals(id.substr(0, urn_prefix.size()), urn_prefix) &&
         util::is_uuid(id.substr(urn_prefix.size()));
}

bool id_form_ok(std::string_view id) {
  if (id.starts_with(urn_prefix)) return true;
  return !id.empty() && id.front() == '_' && id.size() >= 2 && id.size() <= 60;
}

}  // namespace

std::optional<Finding> check_uuid_syntax(std::string_view id, const model::CimObject& object) {
  if (uuid_syntax_ok(id)) return std::nullopt;
  return make_finding(genc4_row, id, std::string(genc4_message), object.primary_class->type_key);
}

std::optional<Finding> check_id_form(std::string_view id, const model::CimObject& object) {
  if (id_form_ok(id)) return std::nullopt;
  return make_finding(genc5_row, id, std::string(genc5_message), object.primary_class->type_key);
}

// --- Float special values -----------------------------------------------------------

bool has_special_float_literal(const model::CimObject& object) {
  for (const model::Property& p : object.properties) {
    if (!p.value.is_literal()) continue;
    for (const std::string_view text : p.value.items()) {
      const std::string_view trimmed = util::trim_unicode(text);
      if (may_be_special(trimmed) && is_special_text(trimmed)) return true;
    }
  }
  return false;
}

Findings check_float_attributes(std::string_view id, const model::CimObject& object) {
  const model::TypeRegistry& registry = schema::type_registry();
  std::vector<std::string_view> names;
  for (const model::Property& p : object.properties) {
    if (!p.value.is_literal()) continue;
    bool special = false;
    for (const std::string_view text : p.value.items()) {
      if (is_special_text(util::trim_unicode(text))) {
        special = true;
        break;
      }
    }
    if (!special) continue;
    const model::AttributeDef* attribute = model::class_attribute(registry, *object.primary_class, p.name());
    if (attribute != nullptr && attribute->datatype == "double") names.push_back(p.name());
  }
  // Properties are stored sorted by name already; sorting keeps the order
  // a property of the rule rather than of the storage.
  std::sort(names.begin(), names.end());
  Findings out;
  check_float_special_values(names, id, object, out);
  return out;
}

void check_float_special_values(std::span<const std::string_view> names, std::string_view id,
                                const model::CimObject& object, Findings& out) {
  for (const std::string_view name : names) {
    Finding f = make_finding(float_row, id, std::string(float_message), object.primary_class->type_key);
    f.path = std::string(name);
    out.push_back(std::move(f));
  }
}

// --- Identifiers and floats, object by object ------------------------------------

std::size_t object_chunk_count(std::size_t workers, std::size_t object_count) {
  return std::max<std::size_t>(std::min(workers, worker_count(object_count)), 1);
}

Findings check_common_chunk(std::span<const model::CimObject> chunk, const util::StopFlag* stop) {
  Findings out;
  // Models whose ids are not UUIDs give a finding per object; room for that
  // many spares moving them all at each regrowth (unused room is never touched).
  out.reserve(chunk.size());
  for (const model::CimObject& object : chunk) {
    if (util::stop_requested(stop)) break;
    const std::string_view id = object.id;
    // The same tests as check_uuid_syntax and check_id_form, with the finding
    // built in place: on some models nearly every object has one.
    if (!uuid_syntax_ok(id)) push_finding(out, genc4_row, id, genc4_message, object.primary_class->type_key);
    if (!id_form_ok(id)) push_finding(out, genc5_row, id, genc5_message, object.primary_class->type_key);
    if (has_special_float_literal(object)) {
      Findings floats = check_float_attributes(id, object);
      for (Finding& f : floats) out.push_back(std::move(f));
    }
  }
  return out;
}

// --- Unique mRIDs -------------------------------------------------------------------

std::optional<std::string_view> object_mrid(const model::CimObject& object) {
  const std::optional<std::string_view> text = object_attr_text(object, "IdentifiedObject.mRID");
  if (!text || text->empty()) return std::nullopt;
  return text;
}

MridBuckets build_mrid_buckets(const model::ModelIndex& model, std::size_t k, const util::StopFlag* stop) {
  k = std::max<std::size_t>(k, 1);
  // The model's stored order: the same on every run and for every k.
  const std::vector<std::span<const model::CimObject>> chunks = split_chunks(model.objects(), k);
  std::vector<std::vector<std::vector<MridEntry>>> by_chunk =
      par_chunk_results(chunks, [k, stop](std::span<const model::CimObject> chunk) {
        std::vector<std::vector<MridEntry>> buckets(k);
        for (const model::CimObject& object : chunk) {
          if (util::stop_requested(stop)) break;
          if (const std::optional<std::string_view> mrid = object_mrid(object)) {
            buckets[util::text_hash(*mrid) % k].push_back(
                MridEntry{*mrid, object.id, object.primary_class->type_key, &object});
          }
        }
        return buckets;
      });
  MridBuckets merged;
  merged.buckets.resize(k);
  for (std::size_t b = 0; b < k; ++b) {
    std::size_t size = 0;
    for (const auto& chunk : by_chunk) size += chunk[b].size();
    merged.buckets[b].reserve(size);
    for (const auto& chunk : by_chunk) {
      merged.buckets[b].insert(merged.buckets[b].end(), chunk[b].begin(), chunk[b].end());
    }
  }
  return merged;
}

Findings check_unique_mrids(std::span<const std::vector<MridEntry>> buckets, const util::StopFlag* stop) {
  Findings out;
  for (const std::vector<MridEntry>& bucket : buckets) {
    // Groups in first-seen order; only texts met twice are reported.
    KeyedLists<const MridEntry*> groups;
    groups.reserve(bucket.size());
    for (const MridEntry& e : bucket) {
      if (util::stop_requested(stop)) return out;
      groups.add(e.mrid, &e);
    }
    for (const auto& group : groups.entries()) {
      if (util::stop_requested(stop)) return out;
      if (group.values.size() < 2) continue;
      std::vector<const MridEntry*> entries(group.values.begin(), group.values.end());
      std::sort(entries.begin(), entries.end(),
                [](const MridEntry* a, const MridEntry* b) { return a->id < b->id; });
      for (std::size_t i = 1; i < entries.size(); ++i) {
        out.push_back(make_finding(genc1_row, entries[i]->id, std::string(genc1_message), entries[i]->focus_class));
      }
    }
  }
  return out;
}

// --- Headers --------------------------------------------------------------------------

void check_header_dates(const model::ModelIndex& model, Findings& out) {
  const auto utc_missing = [](const model::CimObject& o, std::string_view name) {
    const std::optional<std::string_view> text = object_attr_text(o, name);
    return text && !text->empty() && text->back() != 'Z';
  };
  for_each_object_of_classes(model, header_classes, [&](const model::CimObject& o, std::string_view cls) {
    if (utc_missing(o, "Model.created")) {
      out.push_back(make_finding(created_row, o.id, std::string(created_message), cls));
    }
    if (utc_missing(o, "Model.scenarioTime")) {
      out.push_back(make_finding(scenario_row, o.id, std::string(scenario_message), cls));
    }
  });
}

void check_authority_sets(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_classes(model, header_classes, [&](const model::CimObject& o, std::string_view cls) {
    const std::string_view text = object_attr_text(o, "Model.modelingAuthoritySet").value_or(std::string_view{});
    if (util::trim_unicode(text).empty()) {
      out.push_back(make_finding(authority_row, o.id, std::string(authority_message), cls));
    }
  });
}

void check_header_present(const model::ModelIndex& model, Findings& out) {
  if (model.ids_of_class("FullModel").empty() && model.ids_of_class("DifferenceModel").empty()) {
    out.push_back(make_finding(hgen2_row, "global", std::string(hgen2_message)));
  }
}

Findings check_header_rules(const model::ModelIndex& model) {
  Findings out;
  check_header_dates(model, out);
  check_authority_sets(model, out);
  check_header_present(model, out);
  return out;
}

// --- The family ---------------------------------------------------------------------

namespace {

// GENC4, GENC5 and the float rule on the model's objects, cut into chunks run
// side by side, at most one per worker of the run. Findings can number one
// per object (ids of another form are common), so each chunk's list is
// handed on as it is.
void check_identifiers_and_floats(const RuleContext& context, FindingLists& out) {
  const std::size_t k = object_chunk_count(context.workers, context.model.object_count());
  const std::vector<std::span<const model::CimObject>> chunks = split_chunks(context.model.objects(), k);
  const util::StopFlag* stop = context.stop;
  std::vector<Findings> parts =
      par_chunk_results(chunks, [stop](std::span<const model::CimObject> c) { return check_common_chunk(c, stop); });
  for (Findings& part : parts) out.add(std::move(part));
}

// GENC1 on the context's mRID buckets, one bucket per chunk, the findings
// sorted by object id.
void check_unique_mrids_of_model(const RuleContext& context, Findings& out) {
  const MridBuckets& merged = context.mrid_buckets();
  const util::StopFlag* stop = context.stop;
  const std::vector<std::span<const std::vector<MridEntry>>> chunks =
      split_chunks(std::span<const std::vector<MridEntry>>(merged.buckets), merged.buckets.size());
  Findings genc1 = par_map_chunks(chunks, [stop](std::span<const std::vector<MridEntry>> c) {
    return check_unique_mrids(c, stop);
  });
  if (util::stop_requested(stop)) return;
  std::sort(genc1.begin(), genc1.end(), [](const Finding& a, const Finding& b) { return a.focus < b.focus; });
  append_findings(out, std::move(genc1));
}

// The family's rules in their fixed order, one row each. The first row serves
// three rules, GENC4, GENC5 and Float-specialValues, and the third two, the
// HGEN4 rules on Model.created and Model.scenarioTime: their findings come
// object by object, each object's in rule order, so each stays one pass.
constexpr FamilyRow common_rows[] = {
    {"GENC4 identifier syntax, GENC5 identifier form and Float-specialValues, object by object", nullptr,
     &check_identifiers_and_floats},
    {"GENC1 unique mRIDs", &check_unique_mrids_of_model},
    {"HGEN4 UTC form of Model.created and Model.scenarioTime, header by header", &model_pass<check_header_dates>},
    {"marp10-12 a modelingAuthoritySet that is not empty", &model_pass<check_authority_sets>},
    {"HGEN2 a file header present", &model_pass<check_header_present>},
};

}  // namespace

FamilyRows common_family() { return common_rows; }

Findings check_common_rules(const model::ModelIndex& model) { return run_family(RuleContext(model), common_rows); }

Findings check_common_rules(const model::ModelIndex& model, std::size_t workers, const util::StopFlag* stop) {
  const ValidationOptions options;
  const RuleContext context(model, schema::type_registry(), options, std::max<std::size_t>(workers, 1), stop);
  return run_family(context, common_rows);
}

}  // namespace wren::validation
