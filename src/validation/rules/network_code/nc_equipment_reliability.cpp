// Equipment-reliability rules of the NC family: plant operating modes,
// bidding-zone borders, boundary points, common responsibility points.

#include "validation/rules/network_code/nc_internal.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/base.h"
#include "validation/rules/network_code/nc.h"

namespace wren::validation {

using nc_detail::has;
using nc_detail::literals;
using nc_detail::refs;

// Builds the cross product of the two reference lists: one from zone and two to zones give two
// pairs. Callers treat an empty result as nothing to compare, so a border lacking a side does not
// cause a finding by itself.
std::vector<std::pair<std::string_view, std::string_view>> bidding_zone_pairs(const model::ModelIndex& model,
                                                                              std::string_view border) {
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  const model::CimObject* object = model.find_object(border);
  if (object == nullptr || object->properties.empty()) return pairs;
  for (const std::string_view from : refs(*object, "BiddingZoneBorder.FromBiddingZone")) {
    for (const std::string_view to : refs(*object, "BiddingZoneBorder.ToBiddingZone")) pairs.emplace_back(from, to);
  }
  return pairs;
}

namespace nc_detail {
namespace {

constexpr RuleDescriptor hydro_operating_mode = {
    "erc:HydroPowerPlant-operatingMode",
    "C:NC:ER:HydroPowerPlant:operatingMode",
    "rdf:type",
    "The SynchronousMachine.operatingMode is not consistent for all SynchronousMachine objects part of a "
    "HydroPowerPlant.",
    "sh:Violation",
};

constexpr RuleDescriptor border_usage = {
    "erc:CrossZonalNetworkElement.BiddingZoneBorder-usage",
    "C:NC:ER:CrossZonalNetworkElement.BiddingZoneBorder:usage",
    "CrossZonalNetworkElement.BiddingZoneBorder",
    "The two BiddingZoneBorder instances do not represent the same pair of different bidding zones in opposite "
    "directions.",
    "sh:Violation",
};

constexpr RuleDescriptor boundary_point_association = {
    "erc:BoundaryPoint-requiredAssociation",
    "C:NC:ER:BoundaryPoint:requiredAssociation",
    "rdf:type",
    "BoundaryPoint is not associated with neither BoundaryPointBorder nor BoundaryPointBorderLink.",
    "sh:Violation",
};

constexpr RuleDescriptor common_responsibility_association = {
    "erc:CommonResponsibilityPoint-requiredAssociation",
    "C:NC:ER:CommonResponsibilityPoint:requiredAssociation",
    "rdf:type",
    "CommonResponsibilityPoint in not associated with neither DCNode nor ConnectivityNode or it is associated with "
    "both.",
    "sh:Violation",
};

constexpr RuleDescriptor border_link_usage = {
    "erc:BoundaryPointBorderLink-usage",
    "C:NC:ER:BoundaryPointBorderLink:usage",
    "BoundaryPointBorderLink.BoundaryPoint",
    "BoundaryPointBorderLink is used for a BoundaryPoint that is not associated with more than one "
    "BoundaryPointBorder.",
    "sh:Violation",
};

// Holds what differs between the naming rules: the class, the two properties whose texts form the
// expected name, and the descriptor. Rows cannot be copied, because the descriptor cannot, so
// loops take them by reference.
struct NamingRow {
  constexpr NamingRow(std::string_view class_key, std::string_view first_party, std::string_view second_party,
                      std::string_view shape, std::string_view rule, std::string_view message)
      : class_key(class_key),
        first_party(first_party),
        second_party(second_party),
        descriptor(shape, rule, "IdentifiedObject.name", message, "sh:Violation") {}

  std::string_view class_key;
  std::string_view first_party;
  std::string_view second_party;
  RuleDescriptor descriptor;
};

constexpr std::array<NamingRow, 2> naming_rows = {{
    {"nc:BoundaryPoint", "BoundaryPoint.partyOneResourceName", "BoundaryPoint.partyTwoResourceName",
     "erc:BoundaryPoint-naming", "C:NC:ER:BoundaryPoint:naming",
     "BoundaryPoint name is not consistent with partyOneResourceName and partyTwoResourceName."},
    {"nc:BoundaryPointBorder", "BoundaryPointBorder.partyOneName", "BoundaryPointBorder.partyTwoName",
     "erc:BoundaryPointBorder-naming", "C:NC:ER:BoundaryPointBorder:naming",
     "BoundaryPointBorder name is not consistent with partyOneName and partyTwoName."},
}};

// Collects the plant's machines along two routes, then compares their operating modes. Generating
// units are reached backwards from the plant and machines backwards from each unit, while a pump
// names its machine itself, so that last step is a forward reference.
bool has_distinct_modes(const NcRun& run, std::string_view plant) {
  std::vector<std::string_view> machines;
  for (const NcObject& unit : referrers(run.index, "HydroGeneratingUnit.HydroPowerPlant", plant)) {
    for (const NcObject& machine : referrers(run.index, "RotatingMachine.GeneratingUnit", unit.id)) {
      machines.push_back(machine.id);
    }
  }
  for (const NcObject& pump : referrers(run.index, "HydroPump.HydroPowerPlant", plant)) {
    if (pump.object->properties.empty()) continue;
    for (const std::string_view machine : refs(*pump.object, "HydroPump.RotatingMachine")) machines.push_back(machine);
  }
  std::vector<std::string_view> modes;
  for (const std::string_view id : machines) {
    const model::CimObject* machine = run.model.find_object(id);
    // A reference from a pump may name an object that is not in the model; such a machine
    // contributes no mode.
    if (machine == nullptr) continue;
    for (const std::string_view mode : refs(*machine, "SynchronousMachine.operatingMode")) modes.push_back(mode);
  }
  // std::unique merges only neighbouring equal values, so the modes must be sorted first. The
  // number of distinct modes decides: two machines sharing one mode give 1 and pass, two different
  // modes give 2 and fail. A machine reached twice adds no new mode, and machines without a mode
  // are ignored.
  std::sort(modes.begin(), modes.end());
  return std::unique(modes.begin(), modes.end()) - modes.begin() >= 2;
}

// Two borders of one element must name the same two different zones in opposite directions.
bool has_wrong_border_pair(const NcRun& run, std::span<const std::string_view> borders) {
  for (const std::string_view b1 : borders) {
    const auto pairs1 = bidding_zone_pairs(run.model, b1);
    for (const std::string_view b2 : borders) {
      // Skips the border itself, and also a second reference to the same border id.
      if (b2 == b1) continue;
      const auto pairs2 = bidding_zone_pairs(run.model, b2);
      for (const auto& [f1, t1] : pairs1) {
        for (const auto& [f2, t2] : pairs2) {
          // The first test rejects a border whose two zones are the same; the other two require
          // the second border to be the exact reverse of the first.
          if (f1 == t1 || t2 != f1 || f2 != t1) return true;
        }
      }
    }
  }
  return false;
}

// The expected name is the first party's text, a hyphen and the second party's text: "A" and "B"
// require "A-B", and "B-A" is inconsistent. Texts are compared exactly. The rule applies only when
// both parties have a literal value; otherwise the loops do not reach a comparison and the result
// is false.
bool name_inconsistent(const model::CimObject& object, const NamingRow& row) {
  const std::span<const std::string_view> names = literals(object, "IdentifiedObject.name");
  const model::PropertyValue* first = model::find_property(object, row.first_party);
  if (first == nullptr || first->is_reference()) return false;
  const std::span<const std::string_view> seconds = literals(object, row.second_party);
  std::string expected;
  for (const std::string_view p1 : first->items()) {
    for (const std::string_view p2 : seconds) {
      // Checked inside the loops so that a missing name counts as inconsistent only once both
      // party texts are known to exist.
      if (names.empty()) return true;
      expected.assign(p1).append("-").append(p2);
      for (const std::string_view name : names) {
        // Every name must match every combination, so one deviating name among several is enough
        // to report the object.
        if (name != expected) return true;
      }
    }
  }
  return false;
}

// The borders one link refers to; empty for a link without properties, which therefore cannot help
// to serve a point.
std::span<const std::string_view> link_borders(const NcObject& link) {
  if (link.object->properties.empty()) return {};
  return refs(*link.object, "BoundaryPointBorderLink.BoundaryPointBorder");
}

// Served: two different links of the point name two different borders.
bool point_served(const NcRun& run, std::string_view point) {
  const std::span<const NcObject> links = referrers(run.index, "BoundaryPointBorderLink.BoundaryPoint", point);
  for (const NcObject& x : links) {
    for (const NcObject& y : links) {
      if (x.id == y.id) continue;
      for (const std::string_view bx : link_borders(x)) {
        for (const std::string_view by : link_borders(y)) {
          if (bx != by) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

// Both type keys are listed, so plants of either class are checked; a plant whose machines have no
// modes passes.
void check_hydro_power_plant_modes(const NcRun& run) {
  for (const NcObject& plant : run.objects_of({"nc:HydroPowerPlant", "HydroPowerPlant"})) {
    if (has_distinct_modes(run, plant.id)) run.report(plant, hydro_operating_mode);
  }
}

void check_cross_zonal_borders(const NcRun& run) {
  for (const NcObject& element :
       run.objects_of({"nc:CrossZonalLine", "nc:CrossZonalPowerTransformer", "nc:CrossZonalDCPole"})) {
    if (has_wrong_border_pair(run, refs(*element.object, "CrossZonalNetworkElement.BiddingZoneBorder"))) {
      run.report(element, border_usage);
    }
  }
}

void check_boundary_point_association(const NcRun& run) {
  for (const NcObject& point : run.objects_of({"nc:BoundaryPoint"})) {
    const bool border = has(*point.object, "BoundaryPoint.BoundaryPointBorder");
    // The link holds the reference to the point, so it can only be found through the referrer
    // index, while the border is a property of the point itself.
    const bool link = !referrers(run.index, "BoundaryPointBorderLink.BoundaryPoint", point.id).empty();
    if (border == link) run.report(point, boundary_point_association);
  }
}

void check_naming(const NcRun& run) {
  for (const NamingRow& row : naming_rows) {
    // As both rows go through this loop, a further class with the same naming scheme needs only a
    // row in naming_rows.
    for (const NcObject& object : objects_of_classes(run.model, run.registry, std::span<const std::string_view>(&row.class_key, 1))) {
      if (object.object->properties.empty()) continue;
      if (name_inconsistent(*object.object, row)) run.report(object, row.descriptor);
    }
  }
}

void check_common_responsibility_points(const NcRun& run) {
  for (const NcObject& point : run.objects_of({"nc:PointOfCommonCoupling", "nc:BoundaryPoint",
                                                "nc:GridConnectionPoint", "nc:EnergyExchangePoint"})) {
    const bool dc = has(*point.object, "CommonResponsibilityPoint.DCNode");
    const bool ac = has(*point.object, "CommonResponsibilityPoint.ConnectivityNode");
    // Equal flags mean neither node or both nodes; exactly one of the two is required. Presence is
    // decided by the property key, so the referenced node need not exist in the model.
    if (dc == ac) run.report(point, common_responsibility_association);
  }
}

// Goes from the link to its points and back from each point to all its links, because whether a
// link is allowed depends on the other links of the same point. A link that names no point is not
// reported here.
void check_border_link_usage(const NcRun& run) {
  for (const NcObject& link : run.objects_of({"nc:BoundaryPointBorderLink"})) {
    if (link.object->properties.empty()) continue;
    for (const std::string_view point : refs(*link.object, "BoundaryPointBorderLink.BoundaryPoint")) {
      if (!point_served(run, point)) {
        run.report(link, border_link_usage);
        // One unserved point settles the matter: leaving the loop keeps a link with several such
        // points from being reported more than once.
        break;
      }
    }
  }
}

}  // namespace nc_detail
}  // namespace wren::validation
