#pragma once
// Named groups of CIM classes the rule families walk or test membership in.
//
// Findings come out in the order a group is walked, and the families have
// always walked some groups in different orders; where two orders exist, both
// are kept here under names that say whose order it is. Change an order only
// knowing that every finding list that walks it changes with it.

#include <array>
#include <string_view>

namespace wren::validation::class_groups {

// --- Tap changers -----------------------------------------------------------
// PhaseTapChangerNonLinear is abstract: only its subclasses are instantiated.

// Every tap changer class, in the equipment checks' walking order.
inline constexpr std::array<std::string_view, 6> tap_changers = {
    "RatioTapChanger",        "PhaseTapChangerLinear",       "PhaseTapChangerNonLinear",
    "PhaseTapChangerTabular", "PhaseTapChangerAsymmetrical", "PhaseTapChangerSymmetrical",
};

// Every tap changer class, in the state variable checks' walking order.
inline constexpr std::array<std::string_view, 6> tap_changers_sv_order = {
    "RatioTapChanger",          "PhaseTapChangerLinear",      "PhaseTapChangerTabular",
    "PhaseTapChangerNonLinear", "PhaseTapChangerSymmetrical", "PhaseTapChangerAsymmetrical",
};

// The instantiable tap changers, ratio first.
inline constexpr std::array<std::string_view, 5> concrete_tap_changers = {
    "RatioTapChanger",
    "PhaseTapChangerLinear",
    "PhaseTapChangerSymmetrical",
    "PhaseTapChangerAsymmetrical",
    "PhaseTapChangerTabular",
};

// The instantiable phase tap changers, by name.
inline constexpr std::array<std::string_view, 4> concrete_phase_tap_changers = {
    "PhaseTapChangerAsymmetrical",
    "PhaseTapChangerLinear",
    "PhaseTapChangerSymmetrical",
    "PhaseTapChangerTabular",
};

// The instantiable tap changers, ratio first and then the phase ones by name.
inline constexpr std::array<std::string_view, 5> concrete_tap_changers_ratio_then_phase = {
    "RatioTapChanger",
    "PhaseTapChangerAsymmetrical",
    "PhaseTapChangerLinear",
    "PhaseTapChangerSymmetrical",
    "PhaseTapChangerTabular",
};

inline constexpr std::array<std::string_view, 1> ratio_tap_changers = {"RatioTapChanger"};

// The non-linear phase tap changer and its subclasses.
inline constexpr std::array<std::string_view, 3> non_linear_phase_tap_changers = {
    "PhaseTapChangerNonLinear",
    "PhaseTapChangerAsymmetrical",
    "PhaseTapChangerSymmetrical",
};

// The property by which a tap changer of the class names its transformer end.
constexpr std::string_view tap_changer_end_property(std::string_view tap_changer_class) {
  return tap_changer_class == "RatioTapChanger" ? "RatioTapChanger.TransformerEnd" : "PhaseTapChanger.TransformerEnd";
}

// --- Switches ---------------------------------------------------------------
// Switch itself is concrete, and is walked with its subclasses.

// In the equipment checks' walking order.
inline constexpr std::array<std::string_view, 9> switches = {
    "Switch",          "Breaker", "Disconnector", "Fuse", "GroundDisconnector", "Jumper",
    "LoadBreakSwitch", "DisconnectingCircuitBreaker", "Cut",
};

// In the topology checks' walking order.
inline constexpr std::array<std::string_view, 9> switches_topology_order = {
    "Switch",          "Disconnector", "Fuse", "Jumper", "Cut", "GroundDisconnector",
    "LoadBreakSwitch", "Breaker",      "DisconnectingCircuitBreaker",
};

// In the state variable checks' walking order.
inline constexpr std::array<std::string_view, 9> switches_sv_order = {
    "Switch", "Breaker", "LoadBreakSwitch", "Disconnector", "Fuse", "Jumper", "GroundDisconnector",
    "DisconnectingCircuitBreaker", "Cut",
};

// In the order of the common checks over solved state variables.
inline constexpr std::array<std::string_view, 9> switches_common_sv_order = {
    "Switch",          "Fuse",         "GroundDisconnector", "Jumper", "Breaker", "DisconnectingCircuitBreaker",
    "LoadBreakSwitch", "Disconnector", "Cut",
};

// --- Injections -------------------------------------------------------------

inline constexpr std::array<std::string_view, 2> shunt_compensators = {"LinearShuntCompensator",
                                                                       "NonlinearShuntCompensator"};

inline constexpr std::array<std::string_view, 2> rotating_machines = {"SynchronousMachine", "AsynchronousMachine"};

// --- Branches ---------------------------------------------------------------

// Conducting equipment with exactly two terminals.
inline constexpr std::array<std::string_view, 18> two_terminal_equipment = {
    "ACLineSegment",   "DCLineSegment",     "DCSeriesDevice",   "DCSwitch",     "DCDisconnector", "DCBreaker",
    "DCChopper",       "Switch",            "Disconnector",     "Fuse",         "GroundDisconnector", "Jumper",
    "Breaker",         "LoadBreakSwitch",   "DisconnectingCircuitBreaker", "Cut", "SeriesCompensator",
    "EquivalentBranch",
};

// What makes a line at a boundary node: the two-terminal equipment and the
// power transformer.
inline constexpr std::array<std::string_view, 19> boundary_line_equipment = {
    "ACLineSegment",   "PowerTransformer",  "DCLineSegment",    "DCSeriesDevice", "DCSwitch", "DCDisconnector",
    "DCBreaker",       "DCChopper",         "Switch",           "Disconnector",   "Fuse",     "GroundDisconnector",
    "Jumper",          "Breaker",           "LoadBreakSwitch",  "DisconnectingCircuitBreaker", "Cut",
    "SeriesCompensator", "EquivalentBranch",
};

}  // namespace wren::validation::class_groups
