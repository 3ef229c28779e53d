// The dataset header rules of one NC file.

#include "validation/rules/network_code/nc.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/base.h"
#include "schema/vocabulary_source.h"
#include "validation/rules/families.h"
#include "validation/rules/network_code/nc_internal.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"
#include "validation/options.h"

namespace wren::validation {
namespace {

using nc_detail::has;

// The boundary model describes the frame itself and conforms to nothing else.
constexpr std::string_view boundary_model_frame = "https://energy.referencedata.eu/Frame/BoundaryModel";

// The descriptors are constants with static storage because each finding keeps a pointer to its
// record.
constexpr RuleDescriptor conforms_to_cardinality = {
    "dm:conformsTo-NC-cardinality",
    "C:MD:ALL:Dataset.conformsTo:cardinality",
    "rdf:type",
    "Cardinality violation. Missing required property.",
    "sh:Violation",
};

constexpr RuleDescriptor version_dependency = {
    "dm:alternativeVersionAndPreferredVersion-dependency",
    "alternativeVersionAndPreferredVersion-dependency",
    "rdf:type",
    "One of the properties dcatcim:alternativeVersionOf or dcatcim:preferredVersion is not present.",
    "sh:Violation",
};

// What differs between the language tag rules; check_language_tags turns a row into a full
// descriptor at compile time.
struct LanguageTagRow {
  std::string_view property;
  std::string_view shape;
  std::string_view message;
};

constexpr std::array<LanguageTagRow, 2> language_tag_rows = {{
    {"description", "dm:description.langTag-presence", "Language tag is not declared or it is not en."},
    {"versionNotes", "dm:versionNotes.langTag-presence", "Language tag is not declared."},
}};

// For the rules whose message is fixed: the descriptor's text is used unchanged.
Finding dataset_finding(const NcObject& dataset, const RuleDescriptor& descriptor) {
  return nc_finding(dataset.id, descriptor, *dataset.object->primary_class, std::string(descriptor.message));
}

// Writes one informational finding per dataset and class, so 2 datasets in a model with 30 class
// lists give 60. A model without datasets gives none, however many classes it has.
void append_class_counts(const model::ModelIndex& model, const std::vector<NcObject>& datasets, Findings& out) {
  std::vector<std::pair<std::string_view, std::size_t>> counts;
  for (const model::ClassIds& list : model.class_lists()) counts.emplace_back(list.type_key, list.ids.size());
  // Sorting the pairs puts the type keys in byte order, so the findings do not follow the order of
  // the model's class lists.
  std::sort(counts.begin(), counts.end());
  static constexpr RuleDescriptor descriptor{"cc:ClassCount-property", "ClassCount", "rdf:type", "", "sh:Info"};
  for (const NcObject& dataset : datasets) {
    for (const auto& [key, count] : counts) {
      const std::string number = format_integer(static_cast<std::int64_t>(count));
      out.push_back(nc_finding(dataset.id, descriptor, *dataset.object->primary_class,
                               fill_message("The class {} appears {} times in the data graph.", {key, number})));
    }
  }
}

// The requirement hangs on the spatial property: a header with no conformsTo is reported only when
// spatial holds references and at least one differs from the boundary model frame. A missing or
// literal spatial gives no finding, nor does one that names the boundary frame alone; the boundary
// frame together with another frame does.
bool missing_conforms_to(const model::CimObject& dataset) {
  if (dataset.properties.empty() || has(dataset, "conformsTo")) return false;
  const model::PropertyValue* spatial = model::find_property(dataset, "spatial");
  if (spatial == nullptr || spatial->is_literal()) return false;
  for (const std::string_view frame : spatial->items()) {
    if (frame != boundary_model_frame) return true;
  }
  return false;
}

// A missing property and one holding references both count as 0, so the language tag rules have
// nothing to compare for them and stay silent.
std::size_t literal_count(const model::CimObject& object, std::string_view property) {
  const model::PropertyValue* value = model::find_property(object, property);
  if (value == nullptr || !value->is_literal()) return 0;
  return value->items().size();
}

}  // namespace

// The comparison is exact: "en-US" or "EN" is not counted.
std::size_t count_en_literals(std::span<const model::LanguageTag> tags, std::string_view property) {
  return static_cast<std::size_t>(std::count_if(tags.begin(), tags.end(), [&](const model::LanguageTag& t) {
    return t.property == property && t.tag == "en";
  }));
}

namespace {

// The nc:Dataset objects alone, and the headers: the nc:Dataset objects, then
// the nc:DifferenceSet objects.
std::vector<NcObject> datasets_of(const RuleContext& context) {
  const std::string_view keys[] = {"nc:Dataset"};
  return objects_of_classes(context.model, context.registry, keys);
}

// Used by the rules that treat both kinds of header alike; the class counts are reported on
// nc:Dataset objects only.
std::vector<NcObject> headers_of(const RuleContext& context) {
  const std::string_view keys[] = {"nc:Dataset", "nc:DifferenceSet"};
  return objects_of_classes(context.model, context.registry, keys);
}

void check_class_counts(const RuleContext& context, Findings& out) {
  append_class_counts(context.model, datasets_of(context), out);
}

void check_conforms_to(const RuleContext& context, Findings& out) {
  for (const NcObject& header : headers_of(context)) {
    if (missing_conforms_to(*header.object)) out.push_back(dataset_finding(header, conforms_to_cardinality));
  }
}

// Every value of the row's property carries the tag "en".
template <std::size_t Row>
void check_language_tags(const RuleContext& context, Findings& out) {
  const LanguageTagRow& row = language_tag_rows[Row];
  // The rule id is the shape name without its three-character "dm:" prefix, so
  // "dm:description.langTag-presence" gives "description.langTag-presence". A shape with a prefix
  // of another length would be cut in the wrong place.
  static constexpr RuleDescriptor descriptor{language_tag_rows[Row].shape, language_tag_rows[Row].shape.substr(3),
                                             language_tag_rows[Row].property, language_tag_rows[Row].message,
                                             "sh:Violation"};
  for (const NcObject& header : headers_of(context)) {
    // Compares totals instead of matching tags to texts: with 3 texts and 2 "en" tags, 2 < 3
    // reports the header, once, however many tags are missing. Without texts the test is 0 < 0 and
    // nothing is reported.
    if (count_en_literals(header.object->languages, row.property) < literal_count(*header.object, row.property)) {
      out.push_back(dataset_finding(header, descriptor));
    }
  }
}

void check_version_pair(const RuleContext& context, Findings& out) {
  for (const NcObject& header : headers_of(context)) {
    if (header.object->properties.empty()) continue;
    // The inequality of the two flags is true when exactly one property is present; both or
    // neither passes.
    if (has(*header.object, "alternativeVersionOf") != has(*header.object, "preferredVersion")) {
      out.push_back(dataset_finding(header, version_dependency));
    }
  }
}

// One row per rule, in the order of their findings.
constexpr FamilyRow nc_dataset_rows[] = {
    {"ClassCount: the class counts of the file, per nc:Dataset", &check_class_counts},
    {"a header conformsTo something unless it is the boundary model", &check_conforms_to},
    {"description texts tagged en", &check_language_tags<0>},
    {"versionNotes texts tagged en", &check_language_tags<1>},
    {"alternativeVersionOf and preferredVersion both or neither", &check_version_pair},
};

}  // namespace

// The same table serves this accessor and the direct entry points below, so a rule added as a row
// is reached through both.
FamilyRows nc_dataset_family() { return nc_dataset_rows; }

Findings check_nc_dataset_rules(const model::ModelIndex& model) {
  return check_nc_dataset_rules(model, schema::type_registry());
}

Findings check_nc_dataset_rules(const model::ModelIndex& model, const model::TypeRegistry& registry) {
  const ValidationOptions options;
  return run_family(RuleContext(model, registry, options), nc_dataset_rows);
}

}  // namespace wren::validation
