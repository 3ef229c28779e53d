// References of NC objects that look like object ids but name no object.

#include "validation/rules/network_code/nc_internal.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "model/base.h"
#include "validation/rules/network_code/nc.h"
#include "validation/rules/rule_helpers.h"

namespace wren::validation {

namespace nc_detail {

// Checks the references held by objects whose primary class key starts with "nc:"; the targets are
// looked up among all objects of the model, whatever their class. Objects are visited by id and
// their properties by name, so the order of the findings does not depend on the order in which the
// model stores them.
void check_dangling_references(const NcRun& run) {
  // The path is left empty here because it differs per finding: it is set below to the name of the
  // property holding the reference.
  static constexpr RuleDescriptor descriptor{"com:All-DanglingReferences", "C:600:ALL:NA:FBOD4", "", "",
                                             "sh:Violation"};
  std::vector<const model::CimObject*> work;
  for (const model::CimObject& object : run.model.objects()) {
    if (object.primary_class->type_key.starts_with("nc:")) work.push_back(&object);
  }
  // The model's own order is not sorted: ids give a total order of their own.
  std::sort(work.begin(), work.end(), [](const model::CimObject* a, const model::CimObject* b) { return a->id < b->id; });
  std::vector<const model::Property*> properties;
  for (const model::CimObject* object : work) {
    properties.clear();
    for (const model::Property& p : object->properties) properties.push_back(&p);
    std::sort(properties.begin(), properties.end(),
              [](const model::Property* a, const model::Property* b) { return a->name() < b->name(); });
    for (const model::Property* p : properties) {
      if (!p->value.is_reference()) continue;
      // Each item is judged on its own, so a property with two dangling targets gives two
      // findings.
      for (const std::string_view target : p->value.items()) {
        if (!is_candidate_reference(target) || run.model.find_object(target) != nullptr) continue;
        Finding f = nc_finding(object->id, descriptor, *object->primary_class,
                               fill_message("Dangling reference to '{}'.", {target}));
        f.path.assign(p->name());
        run.findings.push_back(std::move(f));
      }
    }
  }
}

}  // namespace nc_detail
}  // namespace wren::validation
