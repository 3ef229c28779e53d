#pragma once
// The common rules for solved model sets (entry points in families.h), run on
// the merged model when `common` is set and the set is solved.
//
// Nine rules in one table: five that also read the island index (built once
// per run by the rule context), then four that read the model alone. The rows
// run side by side on large models; the findings join in row order, so the
// output never depends on timing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "util/hash.h"
#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
struct CimObject;
}  // namespace wren::model

namespace wren::validation {

// --- Island index -------------------------------------------------------------

// Texts are the model's own (references with leading '#' removed); the index
// must not outlive the model.
struct IslandIndex {
  util::TextMap<std::string_view> island_of_node;    // node -> island
  util::TextMap<std::string_view> node_of_terminal;  // terminal -> node
  // Equipment -> its terminals' nodes / its terminals, in Terminal list order.
  util::TextMap<std::vector<std::string_view>> nodes_of_equipment;
  util::TextMap<std::vector<std::string_view>> terminals_of_equipment;
};

IslandIndex build_island_index(const model::ModelIndex& model);

// The island of the terminal's node; the id is looked up unchanged.
std::optional<std::string_view> island_of_terminal(const IslandIndex& index, std::string_view terminal_id);

// Equipment that an SvStatus declares in service ("true" after trimming).
using InServiceSet = util::TextSet;

// --- Island rules --------------------------------------------------------------

// The unique highest-priority machine must touch an angle-reference node.
Findings check_angle_reference(const model::ModelIndex& model, const IslandIndex& index);
// SvVoltage per island node, SvSwitch per energized retained switch, SvStatus
// per energized equipment. Without the in-service set, each builds its own.
Findings check_sv_instances(const model::ModelIndex& model, const IslandIndex& index);
Findings check_sv_shunt_instances(const model::ModelIndex& model, const IslandIndex& index);
Findings check_sv_tap_step_instances(const model::ModelIndex& model, const IslandIndex& index);
Findings check_sv_instances(const model::ModelIndex& model, const IslandIndex& index, const InServiceSet& in_service);
Findings check_sv_shunt_instances(const model::ModelIndex& model, const IslandIndex& index,
                                  const InServiceSet& in_service);
Findings check_sv_tap_step_instances(const model::ModelIndex& model, const IslandIndex& index,
                                     const InServiceSet& in_service);
// An enabled control and the machines and tap changers it controls share an island.
Findings check_regulating_control_point(const model::ModelIndex& model, const IslandIndex& index);

// --- Plain rules -----------------------------------------------------------------

// References of CGMES objects shaped like ids that name no object.
Findings check_cgmes_dangling_references(const model::ModelIndex& model);
// The same with the worker count given; the findings do not depend on it.
Findings check_cgmes_dangling_references(const model::ModelIndex& model, std::size_t workers);
Findings check_dangling_references_chunk(const model::ModelIndex& model,
                                         std::span<const model::CimObject* const> chunk);
Findings check_dangling_references(const model::ModelIndex& model, std::span<const model::CimObject* const> chunk);

Findings check_sv_tap_step_positions(const model::ModelIndex& model);
Findings check_sv_shunt_sections_match(const model::ModelIndex& model);
Findings check_sv_tap_step_positions(const model::ModelIndex& model, const InServiceSet& in_service);
Findings check_sv_shunt_sections_match(const model::ModelIndex& model, const InServiceSet& in_service);
// Enabled controls of one mode at one node must agree on their target.
Findings check_regulating_control_same_point(const model::ModelIndex& model);

// --- Shared by the state-variable rules ------------------------------------------

// The in-service set of the model.
InServiceSet in_service_equipment(const model::ModelIndex& model);
// Whether some node of the equipment's terminals lies in an island.
bool equipment_in_island(const IslandIndex& index, std::string_view equipment_id);
// The PowerTransformer of the end that carries the tap changer.
std::optional<std::string_view> tap_changer_transformer(const model::ModelIndex& model,
                                                        const model::CimObject& tap_changer);

}  // namespace wren::validation
