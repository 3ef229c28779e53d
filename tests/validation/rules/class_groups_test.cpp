/*
 * Checks the fixed lists of class names that rules walk. A group kept in several orders is
 * compared as sets, so a class added to one order and forgotten in another fails. A set hides
 * repeats, so a second test compares each list's length with the size of its set.
 */
#include "validation/rules/class_groups.h"

#include <algorithm>
#include <set>
#include <span>
#include <string_view>

#include <gtest/gtest.h>

namespace wren::validation::class_groups {
namespace {

std::set<std::string_view> as_set(std::span<const std::string_view> group) {
  return {group.begin(), group.end()};
}

// Groups kept in more than one walking order must hold the same classes:
// only the order of the findings may differ between families.
TEST(ClassGroups, OrdersOfOneGroupHoldTheSameClasses) {
  EXPECT_EQ(as_set(tap_changers), as_set(tap_changers_sv_order));
  EXPECT_EQ(as_set(concrete_tap_changers), as_set(concrete_tap_changers_ratio_then_phase));
  EXPECT_EQ(as_set(switches), as_set(switches_topology_order));
  EXPECT_EQ(as_set(switches), as_set(switches_sv_order));
  EXPECT_EQ(as_set(switches), as_set(switches_common_sv_order));
}

TEST(ClassGroups, NoGroupNamesAClassTwice) {
  const std::span<const std::string_view> groups[] = {
      tap_changers,         tap_changers_sv_order,    concrete_tap_changers, concrete_phase_tap_changers,
      concrete_tap_changers_ratio_then_phase, ratio_tap_changers, non_linear_phase_tap_changers, switches,
      switches_topology_order, switches_sv_order, switches_common_sv_order, shunt_compensators, rotating_machines,
      two_terminal_equipment, boundary_line_equipment};
  for (const auto group : groups) EXPECT_EQ(as_set(group).size(), group.size()) << group.front();
}

// The lists are tied to each other by exact equality, so a new concrete phase class has to be
// added to both the phase list and the list of all concrete tap changers.
TEST(ClassGroups, SubgroupsAndTheirParents) {
  const auto all = as_set(tap_changers);
  for (const auto cls : concrete_tap_changers) EXPECT_TRUE(all.contains(cls)) << cls;
  EXPECT_FALSE(as_set(concrete_tap_changers).contains("PhaseTapChangerNonLinear"));
  auto phase = as_set(concrete_phase_tap_changers);
  phase.insert("RatioTapChanger");
  EXPECT_EQ(phase, as_set(concrete_tap_changers));
  // The boundary list is the two-terminal list with the power transformer.
  auto boundary = as_set(boundary_line_equipment);
  // erase returns 1 only when the class was there, so this also proves that the boundary list has
  // it.
  EXPECT_EQ(boundary.erase("PowerTransformer"), 1u);
  EXPECT_EQ(boundary, as_set(two_terminal_equipment));
  for (const auto cls : switches) EXPECT_TRUE(as_set(two_terminal_equipment).contains(cls)) << cls;
}

TEST(ClassGroups, TapChangerEndProperty) {
  EXPECT_EQ(tap_changer_end_property("RatioTapChanger"), "RatioTapChanger.TransformerEnd");
  // The concrete phase classes share one property, named after PhaseTapChanger and not after the
  // class itself.
  for (const auto cls : concrete_phase_tap_changers) {
    EXPECT_EQ(tap_changer_end_property(cls), "PhaseTapChanger.TransformerEnd") << cls;
  }
}

}  // namespace
}  // namespace wren::validation::class_groups
