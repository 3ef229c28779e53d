#pragma once
// Rule family: the cross-profile identifier, float, date and authority-set
// rules, run on the merged model when `common` is set.
// Reads the model only; safe to run on any thread.
//
// The per-object rules run over the model's objects in their stored order,
// cut into chunks that run in parallel on large models; duplicate mRIDs are
// gathered per chunk into buckets by a hash of the text, so each bucket can be
// examined by one thread alone. The output is the same for any worker count,
// and for any hash (the process's keyed one: the findings are sorted).

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "util/stop.h"
#include "validation/finding.h"
#include "validation/par.h"

namespace wren::model {
class ModelIndex;
struct CimObject;
}  // namespace wren::model

namespace wren::validation {

// The family's table, and the family run alone on one model.
FamilyRows common_family();
Findings check_common_rules(const model::ModelIndex& model);
// The same with the worker count given (the entry above takes worker_count of
// the object count); the findings do not depend on it. Once the stop flag is
// raised it ends early with no findings.
Findings check_common_rules(const model::ModelIndex& model, std::size_t workers,
                            const util::StopFlag* stop = nullptr);

// --- Per-object pass ------------------------------------------------------------

// One object that carries an mRID. Borrows from the model.
struct MridEntry {
  std::string_view mrid;
  std::string_view id;
  std::string_view focus_class;  // type key of the object's primary class
  const model::CimObject* object = nullptr;
};

struct CommonChunkResult {
  Findings findings;                            // in object order
  std::vector<std::vector<MridEntry>> buckets;  // k lists, by hash of the mRID modulo k
};

// GENC4, GENC5, the mRID and the float rule for each object of the chunk, in
// chunk order; k buckets. Once the stop flag is raised the rest is passed over.
CommonChunkResult check_common_chunk(std::span<const model::CimObject* const> chunk, std::size_t k,
                                     const util::StopFlag* stop = nullptr);

// GENC4: "_" + UUID, a bare UUID, or "urn:uuid:" (any case) + UUID.
std::optional<Finding> check_uuid_syntax(std::string_view id, const model::CimObject& object);
// GENC5: "urn:uuid:" (lower case) + anything, or "_" + 1 to 59 bytes.
std::optional<Finding> check_id_form(std::string_view id, const model::CimObject& object);
// IdentifiedObject.mRID as stored (the last of several); none when empty or absent.
std::optional<std::string_view> object_mrid(const model::CimObject& object);

// GENC1 over one chunk of merged buckets: each object whose mRID another
// object with a smaller id also carries. Once the stop flag is raised the rest
// is passed over.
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

// HGEN4 (FullModel headers, then DifferenceModel headers), marp10-12 in the
// same order, then HGEN2.
Findings check_header_rules(const model::ModelIndex& model);

}  // namespace wren::validation
