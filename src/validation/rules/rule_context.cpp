#include "validation/rules/rule_context.h"

#include <mutex>
#include <optional>

#include "model/base.h"
#include "schema/vocabulary_source.h"
#include "util/hash.h"
#include "util/thread_crew.h"
#include "validation/options.h"
#include "validation/par.h"
#include "validation/rules/common/common.h"
#include "validation/rules/common/common_solved_mas.h"
#include "validation/rules/equipment/equipment.h"
#include "validation/rules/equipment/equipment_internal.h"
#include "validation/rules/equipment/equipment_not_solved_mas.h"
#include "validation/rules/network_code/nc.h"

namespace wren::validation {

namespace {

// A lookup built on first use: call_once lets the rows that ask for it at the
// same moment wait for the one that builds it. A builder that throws leaves
// the slot empty, and the next caller tries again.
template <class T>
struct Lazy {
  std::once_flag once;
  std::optional<T> value;

  template <class Build>
  const T& get(Build build) {
    std::call_once(once, [&] { value.emplace(build()); });
    return *value;
  }
};

const ValidationOptions& default_options() {
  static const ValidationOptions options;
  return options;
}

}  // namespace

struct RuleContext::Lookups {
  Lazy<TerminalTables> terminals;
  Lazy<IslandIndex> islands;
  Lazy<ReferrerIndex> referrers;
  Lazy<KeyedLists<double>> curve_x_values;
  Lazy<KeyedLists<NumberedTerminal>> numbered_terminals;
  Lazy<util::TextSet> in_service;
  Lazy<MridBuckets> mrid_buckets;
};

// Rows differ widely in length and in what they touch, so they take the
// crew's whole budget rather than its cap for passes bound by memory.
std::size_t row_workers(std::size_t object_count) {
  return object_count < parallel_threshold ? 1 : util::core_count();
}

RuleContext::RuleContext(const model::ModelIndex& model)
    : RuleContext(model, schema::type_registry(), default_options()) {}

RuleContext::RuleContext(const model::ModelIndex& model, const model::TypeRegistry& registry,
                         const ValidationOptions& options, std::size_t workers, const util::StopFlag* stop)
    : model(model),
      registry(registry),
      options(options),
      workers(workers != 0 ? workers : row_workers(model.object_count())),
      stop(stop),
      lookups_(std::make_unique<Lookups>()) {}

RuleContext::~RuleContext() = default;

const TerminalTables& RuleContext::terminal_tables() const {
  return lookups_->terminals.get([&] { return build_terminal_tables(model); });
}

const IslandIndex& RuleContext::island_index() const {
  return lookups_->islands.get([&] { return build_island_index(model); });
}

const ReferrerIndex& RuleContext::referrer_index() const {
  return lookups_->referrers.get([&] { return build_referrer_index(model); });
}

const KeyedLists<double>& RuleContext::curve_x_values() const {
  return lookups_->curve_x_values.get([&] { return x_values_by_curve(model); });
}

const KeyedLists<NumberedTerminal>& RuleContext::numbered_terminals() const {
  return lookups_->numbered_terminals.get([&] { return terminals_by_sequence_number(model, stop); });
}

const util::TextSet& RuleContext::in_service_equipment() const {
  return lookups_->in_service.get([&] { return validation::in_service_equipment(model); });
}

const MridBuckets& RuleContext::mrid_buckets() const {
  return lookups_->mrid_buckets.get(
      [&] { return build_mrid_buckets(model, object_chunk_count(workers, model.object_count()), stop); });
}

}  // namespace wren::validation
