#pragma once
// The SV rules run on the merged model of a solved model set (entry points in
// families.h): tap steps, shunt sections, missing SvSwitch and SvPowerFlow
// objects, machine power flows (active, then reactive) and node voltages,
// each pass's findings appended as one block.
// Reads the model only; safe to run on any thread.

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "validation/finding.h"
#include "validation/rules/rule_helpers.h"

namespace wren::model {
class ModelIndex;
struct CimObject;
}  // namespace wren::model

namespace wren::validation {

// --- Shared lookups -----------------------------------------------------------

// Terminal ids by TopologicalNode id: a terminal is listed under its direct
// node and under its ConnectivityNode's node when the two differ.
KeyedLists<std::string_view> terminal_topological_nodes(const model::ModelIndex& model);

// One point of a reactive capability curve.
struct CurvePoint {
  std::optional<double> x;
  std::optional<std::pair<double, double>> pair;  // (y1, y2), only when both are given
};

// The points of each curve by the curve's id, in CurveData order.
KeyedLists<CurvePoint> curve_points_by_curve(const model::ModelIndex& model);

// One SvPowerFlow value at a terminal of a synchronous machine.
struct MachineFlow {
  std::string_view flow_id;
  double value = 0;
  const model::CimObject* machine = nullptr;
};

// The SvPowerFlow values of the property ("SvPowerFlow.p" or "SvPowerFlow.q")
// that reach a SynchronousMachine through their terminal, in SvPowerFlow order.
std::vector<MachineFlow> sv_flow_by_machine(const model::ModelIndex& model, std::string_view property);

// --- Passes, in run order -----------------------------------------------------

Findings check_tap_step_range(const model::ModelIndex& model);
Findings check_tap_step_position_integer(const model::ModelIndex& model);
Findings check_sv_shunt_sections_integer(const model::ModelIndex& model);
Findings check_sv_switch_instances(const model::ModelIndex& model);
Findings check_sv_power_flow_instances(const model::ModelIndex& model);

enum class PowerKind { Active, Reactive };
Findings check_machine_power_flow(const model::ModelIndex& model, PowerKind kind);

// Both voltage rules in one walk over SvVoltage, at most one finding each.
Findings check_sv_voltage_limits(const model::ModelIndex& model);

}  // namespace wren::validation
