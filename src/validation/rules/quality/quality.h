#pragma once
// The modelling-quality rules (severity warning), run on the merged model when
// `quality` is set (entry points in families.h). The family's rows are the
// thirteen rules below, in this order. A rule given a stop flag reads it per
// object and ends early once it is raised.
// Reads the model only; safe to run on any thread.

#include "util/stop.h"
#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
}

namespace wren::validation {

// Model-level counts: no tap changer control, no regulating control, no shunt compensator.
Findings check_no_tap_changer_control(const model::ModelIndex& model);
Findings check_no_regulating_control(const model::ModelIndex& model);
Findings check_no_shunt_compensator(const model::ModelIndex& model);
// Containers: substations nothing holds or refers to, control areas nothing refers to.
Findings check_substation_voltage_levels(const model::ModelIndex& model, const util::StopFlag* stop = nullptr);
Findings check_control_area_children(const model::ModelIndex& model, const util::StopFlag* stop = nullptr);
// Line segments: AC and DC lines that no Location places; AC lines with x/r above 50.
Findings check_conductor_location(const model::ModelIndex& model, const util::StopFlag* stop = nullptr);
Findings check_xr_ratio(const model::ModelIndex& model, const util::StopFlag* stop = nullptr);
// Voltages: BaseVoltages sharing a nominal voltage; transformers whose ends all share one ratedU.
Findings check_duplicate_nominal_voltage(const model::ModelIndex& model, const util::StopFlag* stop = nullptr);
Findings check_transformer_end_voltages(const model::ModelIndex& model, const util::StopFlag* stop = nullptr);
// Connectivity: nodes with exactly one terminal.
Findings check_open_ended_nodes(const model::ModelIndex& model, const util::StopFlag* stop = nullptr);
// Disconnectors whose terminal nodes lie in two or more VoltageLevels.
Findings check_disconnector_voltage_levels(const model::ModelIndex& model, const util::StopFlag* stop = nullptr);
// ConformLoads whose terminal nodes lie in another container than the load.
Findings check_conform_load_container(const model::ModelIndex& model, const util::StopFlag* stop = nullptr);
// Enabled voltage controls whose target lies 10 % or more off the regulated node's nominal voltage.
Findings check_target_voltage_mismatch(const model::ModelIndex& model, const util::StopFlag* stop = nullptr);

}  // namespace wren::validation
