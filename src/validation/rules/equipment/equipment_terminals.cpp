// EQ rules on terminals and conducting equipment: terminal numbering, phase
// codes of two-terminal equipment, base voltage of equipment in a voltage level.

#include "validation/rules/equipment/equipment_internal.h"

#include <algorithm>

#include "model/base.h"
#include "util/hash.h"
#include "validation/accessors.h"

namespace wren::validation {

namespace {

constexpr RuleRow numbering_rule{
    "equ:ACDCTerminal.sequenceNumber-numbering", "C:301:EQ:ACDCTerminal.sequenceNumber:numbering",
    "ConductingEquipment", "ACDCTerminal.sequenceNumber", sh_violation};
constexpr std::string_view numbering_message =
    "There is no terminal with sequenceNumber=1 or the numbering is not unique.";

constexpr RuleRow phases_rule{"equ:Terminal.phases-consistencyEquipment",
                              "C:301:EQ:Terminal.phases:consistencyEquipment", "ConductingEquipment",
                              "Terminal.phases", sh_violation};
constexpr std::string_view phases_message =
    "The phase codes for terminals of 2-terminal equipment are not consistent. Terminal 1 code:{} Terminal 2 code: {}.";

// The class column is empty because the rule covers many classes; pass_base_voltage_usage hands
// make_finding the class of each object instead.
constexpr RuleRow base_voltage_rule{"equ:ConductingEquipment.BaseVoltage-usage",
                                    "C:301:EQ:ConductingEquipment.BaseVoltage:usage", "", "Equipment.EquipmentContainer",
                                    sh_violation};
constexpr std::string_view base_voltage_message =
    "The association ConductingEquipment.BaseVoltage is defined for a ConductingEquipment contained in a "
    "VoltageLevel.";

// Objects of these classes may name a base voltage inside a voltage level without a finding.
constexpr std::string_view base_voltage_exempt[] = {"ACLineSegment", "EquivalentBranch", "SeriesCompensator"};

std::size_t distinct_count(std::span<const std::int64_t> numbers) {
  // Lists are a few terminals long; a sorted copy beats a hash set there.
  std::vector<std::int64_t> sorted(numbers.begin(), numbers.end());
  // std::unique drops equal neighbours only, so the numbers must be sorted first: {2, 1, 2}
  // becomes {1, 2, 2} and counts as 2.
  std::sort(sorted.begin(), sorted.end());
  return static_cast<std::size_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

// Tells whether the numbering deserves a finding. The list must not be empty, because the smallest
// element is dereferenced at once.
bool numbering_is_due(std::span<const std::int64_t> numbers) {
  const std::size_t n = numbers.size();
  const std::int64_t min = *std::min_element(numbers.begin(), numbers.end());
  // The sum finds gaps in short lists once the minimum is 1 and the numbers are distinct: {1, 2}
  // gives 3 and passes, {1, 3} gives 4 and is reported. From four numbers on gaps are not tested,
  // so {1, 2, 3, 5} passes.
  const std::int64_t sum = wrapping_sum(numbers);
  return min != 1 || distinct_count(numbers) != n || (n == 1 && sum != 1) || (n == 2 && sum != 3) ||
         (n == 3 && sum != 6);
}

bool is_neutral_code(std::string_view code) { return code == "PhaseCode.N" || code == "PhaseCode.ABCN"; }

// The decision on terminal 1's code first; absent and empty codes of
// terminal 2 weigh alike.
bool phases_inconsistent(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b) {
  if (!a || a->empty()) return false;
  const bool b_given = b && !b->empty();
  // A neutral code at terminal 1 demands one at terminal 2, but not the same one: N with ABCN
  // passes, while ABCN with no code is inconsistent.
  if (is_neutral_code(*a)) return !(b_given && is_neutral_code(*b));
  // Here a missing second code is accepted, unlike in the neutral case. With any other first code,
  // such as PhaseCode.A, the pair is not judged.
  if (*a == "PhaseCode.ABC") return b_given && *b != "PhaseCode.ABC";
  return false;
}

}  // namespace

// Lists the equipment of the terminal tables first, then the equipment of DC terminals. The two
// parts are not merged, so an id found in both would appear twice.
std::vector<SequenceNumbers> equipment_sequence_numbers(const model::ModelIndex& model,
                                                        const KeyedLists<TerminalInfo>& by_equipment) {
  std::vector<SequenceNumbers> items;
  items.reserve(by_equipment.size());
  for (const auto& entry : by_equipment.entries()) {
    SequenceNumbers item{entry.key, {}};
    for (const TerminalInfo& t : entry.values) {
      // Terminals without a number are left out, so the list may be shorter than the terminal
      // count or even empty.
      if (t.sequence_number) item.numbers.push_back(*t.sequence_number);
    }
    items.push_back(std::move(item));
  }
  // DC terminals name their equipment through a property of their own and are grouped here
  // separately.
  KeyedLists<std::int64_t> dc;
  ObjectMarks seen(model);  // each DC terminal once, as in the terminal tables
  for_each_object_of_class(model, "DCTerminal", [&](const model::CimObject& t) {
    if (!seen.first_time(t)) return;
    const auto equipment = object_ref_id(t, "DCTerminal.DCConductingEquipment");
    if (!equipment) return;
    const auto number = object_attr_is_integer(t, "ACDCTerminal.sequenceNumber");
    if (!number) return;
    dc.add(*equipment, *number);
  });
  // The numbers are copied because dc ends with this function.
  for (const auto& entry : dc.entries()) items.push_back(SequenceNumbers{entry.key, {entry.values.begin(), entry.values.end()}});
  return items;
}

void pass_terminal_numbering(const RuleContext& run, Findings& out) {
  const std::vector<SequenceNumbers> items = equipment_sequence_numbers(run.model, run.terminal_tables().by_equipment);
  util::TextSet reported;
  for (const SequenceNumbers& item : items) {
    // The test for an empty list has to come first, as numbering_is_due needs at least one number.
    if (item.numbers.empty() || !numbering_is_due(item.numbers)) continue;
    // Keeps an equipment listed twice from being reported twice.
    if (reported.insert(item.equipment_id).second) {
      out.push_back(make_finding(numbering_rule, item.equipment_id, std::string(numbering_message)));
    }
  }
}

void pass_terminal_phases(const RuleContext& run, Findings& out) {
  for (const auto& entry : run.terminal_tables().by_equipment.entries()) {
    const auto pair = two_terminal_pair(run.model, entry.key, entry.values);
    if (!pair) continue;
    const std::optional<std::string_view>& a = pair->first.phases;
    const std::optional<std::string_view>& b = pair->second.phases;
    if (!phases_inconsistent(a, b)) continue;
    // An inconsistent pair implies that terminal 1 has a code, so a can be dereferenced. Terminal
    // 2 may have none, which prints as empty text.
    out.push_back(make_finding(phases_rule, entry.key, fill_message(phases_message, {*a, b.value_or("")})));
  }
}

void pass_base_voltage_usage(const RuleContext& run, Findings& out) {
  // Walks all objects instead of one class, since the property itself shows which objects the rule
  // concerns.
  for (const model::CimObject& object : run.model.objects()) {
    if (class_name_in(object, base_voltage_exempt)) continue;
    if (!object_ref(object, "ConductingEquipment.BaseVoltage")) continue;
    const auto container = object_ref_id(object, "Equipment.EquipmentContainer");
    if (!container) continue;
    if (object_of_class(run.model, *container, "VoltageLevel") == nullptr) continue;
    out.push_back(make_finding(base_voltage_rule, object.id, std::string(base_voltage_message),
                               object.primary_class->name));
  }
}

}  // namespace wren::validation
