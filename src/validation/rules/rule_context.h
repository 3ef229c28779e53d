#pragma once
// What every rule of every family reads in one run: the model, the type
// registry, the run's options, and the lookups several rules share. Each
// lookup is built by the first rule that asks for it, once per context, and
// then read by all rules side by side; the context must not outlive the model.

#include <cstddef>
#include <memory>
#include <string_view>

#include "util/hash.h"
#include "util/stop.h"
#include "validation/finding.h"
#include "validation/par.h"

namespace wren::model {
class ModelIndex;
struct TypeRegistry;
}  // namespace wren::model

namespace wren::validation {

struct ValidationOptions;
struct TerminalTables;
struct IslandIndex;
struct ReferrerIndex;
struct MridBuckets;
struct NumberedTerminal;
template <class T>
class KeyedLists;

class RuleContext {
 public:
  // The program's registry and default options.
  explicit RuleContext(const model::ModelIndex& model);
  // workers 0: the count for the model's size (row_workers).
  RuleContext(const model::ModelIndex& model, const model::TypeRegistry& registry, const ValidationOptions& options,
              std::size_t workers = 0, const util::StopFlag* stop = nullptr);
  ~RuleContext();
  RuleContext(const RuleContext&) = delete;
  RuleContext& operator=(const RuleContext&) = delete;

  const model::ModelIndex& model;
  const model::TypeRegistry& registry;
  const ValidationOptions& options;
  // Threads the rows of the families run on (1: the calling thread alone).
  const std::size_t workers;
  // The run's stop flag, or null. Rows not yet started when it is raised are
  // passed over, and a rule whose loops take long reads it (stopped()) and
  // ends early: the run then drops everything found.
  const util::StopFlag* const stop;
  bool stopped() const { return util::stop_requested(stop); }

  // The shared lookups; each is safe to call from any thread.
  const TerminalTables& terminal_tables() const;
  const IslandIndex& island_index() const;
  const ReferrerIndex& referrer_index() const;
  // Curve id -> CurveData x-values (x_values_by_curve).
  const KeyedLists<double>& curve_x_values() const;
  // Equipment id -> its numbered terminals (terminals_by_sequence_number).
  const KeyedLists<NumberedTerminal>& numbered_terminals() const;
  // Equipment an SvStatus declares in service (in_service_equipment).
  const util::TextSet& in_service_equipment() const;
  // The objects that carry an mRID, in one bucket per chunk of the per-object
  // rules (object_chunk_count) by a hash of the text (build_mrid_buckets).
  // Built reading the stop flag: once it is raised the buckets may be partial,
  // and the run drops everything found.
  const MridBuckets& mrid_buckets() const;

 private:
  struct Lookups;
  std::unique_ptr<Lookups> lookups_;
};

// A rule written over the model alone, as a row of a family's table.
template <Findings (*Rule)(const model::ModelIndex&)>
void model_rule(const RuleContext& context, Findings& out) {
  append_findings(out, Rule(context.model));
}

// A pass written over the model alone that appends to the list, as a row.
template <void (*Pass)(const model::ModelIndex&, Findings&)>
void model_pass(const RuleContext& context, Findings& out) {
  Pass(context.model, out);
}

// A rule over the model alone whose loops read the stop flag.
template <Findings (*Rule)(const model::ModelIndex&, const util::StopFlag*)>
void stoppable_model_rule(const RuleContext& context, Findings& out) {
  append_findings(out, Rule(context.model, context.stop));
}

// 1 below the chunking threshold of objects; otherwise every core.
std::size_t row_workers(std::size_t object_count);

}  // namespace wren::validation
