#pragma once
// The cross-profile identifier, mRID, float, date and authority-set rules, run
// on the merged model when `common` is set (entry points in families.h).
// Reads the model only; safe to run on any thread.
//
// The per-object rules run over the model's objects in their stored order,
// cut into chunks that run in parallel on large models. Duplicate mRIDs are
// found in the rule context's mRID buckets, filled by a hash of the text so
// that each bucket can be examined by one thread alone. The output is the same
// for any worker count, and for any hash (the process's keyed one: the
// findings are sorted).

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "util/stop.h"
#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
struct CimObject;
}  // namespace wren::model

namespace wren::validation {

// The chunks of the per-object rules and the buckets of the mRID lookup: one
// per worker of the run, at most worker_count of the objects.
std::size_t object_chunk_count(std::size_t workers, std::size_t object_count);

// --- Identifiers and floats, object by object ------------------------------------

// GENC4, GENC5 and the float rule for each object of the chunk, in chunk
// order; an object's GENC4 finding, then its GENC5 finding, then its float
// findings. Once the stop flag is raised the rest is passed over.
Findings check_common_chunk(std::span<const model::CimObject> chunk, const util::StopFlag* stop = nullptr);

// GENC4: "_" + UUID, a bare UUID, or "urn:uuid:" (any case) + UUID.
std::optional<Finding> check_uuid_syntax(std::string_view id, const model::CimObject& object);
// GENC5: "urn:uuid:" (lower case) + anything, or "_" + 1 to 59 bytes.
std::optional<Finding> check_id_form(std::string_view id, const model::CimObject& object);

// --- Unique mRIDs -------------------------------------------------------------------

// IdentifiedObject.mRID as stored (the last of several); none when empty or absent.
std::optional<std::string_view> object_mrid(const model::CimObject& object);

// One object that carries an mRID. Borrows from the model.
struct MridEntry {
  std::string_view mrid;
  std::string_view id;
  std::string_view focus_class;  // type key of the object's primary class
  const model::CimObject* object = nullptr;
};

// Every object that carries an mRID, in k buckets by a hash of the text modulo
// k, so that all objects sharing one text lie in one bucket; each bucket in
// object order. Borrows from the model.
struct MridBuckets {
  std::vector<std::vector<MridEntry>> buckets;
};

// The objects are read in k chunks side by side. Once the stop flag is raised
// the rest is passed over (the run then drops everything found).
MridBuckets build_mrid_buckets(const model::ModelIndex& model, std::size_t k, const util::StopFlag* stop = nullptr);

// GENC1 over one chunk of buckets: each object whose mRID another object with
// a smaller id also carries. Once the stop flag is raised the rest is passed
// over.
Findings check_unique_mrids(std::span<const std::vector<MridEntry>> buckets, const util::StopFlag* stop = nullptr);

// --- Float special values -------------------------------------------------------

// Whether some literal of the object reads as an infinite or NaN number. Only
// texts that can be special are parsed.
bool has_special_float_literal(const model::CimObject& object);
// One finding per property typed "double" for the object's class that holds a
// special value, by property name.
Findings check_float_attributes(std::string_view id, const model::CimObject& object);
void check_float_special_values(std::span<const std::string_view> names, std::string_view id,
                                const model::CimObject& object, Findings& out);

// --- Headers --------------------------------------------------------------------

// HGEN4, Model.created and Model.scenarioTime, FullModel headers then
// DifferenceModel headers; a header's created finding precedes its
// scenarioTime finding.
void check_header_dates(const model::ModelIndex& model, Findings& out);
// marp10-12, in the same header order.
void check_authority_sets(const model::ModelIndex& model, Findings& out);
// HGEN2: no header at all.
void check_header_present(const model::ModelIndex& model, Findings& out);
// The three above, in that order.
Findings check_header_rules(const model::ModelIndex& model);

}  // namespace wren::validation
