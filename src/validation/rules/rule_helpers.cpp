/*
 * Helpers that the rules share: they pick the objects of a class, compare phase codes, settle the
 * edge cases of number arithmetic, turn numbers into text and build findings. The id lists start
 * from what the model index lists for a class and add the further-listed objects that the
 * walks_further_class tests accept. On the output side, numbers become text first, fill_message
 * puts those texts into a template, and make_finding or push_finding joins the message to a rule
 * row; the two differ in who must keep the texts alive. No function here keeps state between
 * calls.
 */
#include "validation/rules/rule_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "model/type_registry.h"
#include "schema/vocabulary_source.h"
#include "validation/accessors.h"

namespace wren::validation {

// Does not return: std::abort ends the process without unwinding or running destructors, so the
// message on stderr is the only trace left.
void stop_no_entry_for_key() {
  std::fputs("no entry found for key\n", stderr);
  std::abort();
}

// Tells whether the object counts under type_key through one of its extra classes. The order of
// extra_classes decides: with a subclass of K listed before K the answer for K is false, with K
// listed first it is true.
bool walks_further_class(const model::CimObject& object, std::string_view type_key) {
  // The program's registry, as the class targets of the shapes: it decides
  // which classes the model's vocabularies make superclasses of which.
  const model::TypeRegistry& registry = schema::type_registry();
  const auto is_superclass_of = [&](const model::ClassDef* cls) {
    if (cls == nullptr) return false;
    const auto ancestry = model::class_ancestry(registry, *cls);
    return std::any_of(ancestry.begin(), ancestry.end(),
                       [&](const model::ClassDef* a) { return a->type_key == type_key; });
  };
  // A primary class below type_key settles the matter before the extra classes are looked at.
  if (is_superclass_of(object.primary_class)) return false;
  for (const model::ClassDef* c : object.extra_classes) {
    // The exact match is tested before the ancestry, so type_key itself is accepted whatever
    // class_ancestry returns for it.
    if (c->type_key == type_key) return true;
    if (is_superclass_of(c)) return false;
  }
  return false;
}

// Accepts an object for at most one key of the group. If extra classes A and then B are both in
// the group and each would pass walks_further_class alone, the object is accepted for A and
// refused for B. An object whose primary class is in the group is refused for every key. Needs a
// non-null primary_class.
bool walks_further_class_in_group(const model::CimObject& object, std::string_view type_key,
                                  std::span<const std::string_view> group) {
  const auto in_group = [&](std::string_view key) { return std::find(group.begin(), group.end(), key) != group.end(); };
  if (in_group(object.primary_class->type_key) || !walks_further_class(object, type_key)) return false;
  for (const model::ClassDef* c : object.extra_classes) {
    if (c->type_key == type_key) return true;
    if (in_group(c->type_key) && walks_further_class(object, c->type_key)) return false;
  }
  return false;
}

// The listed ids come first, in index order, then the accepted further ones. The result holds
// views, so the texts behind them must outlive it.
std::vector<std::string_view> class_walk_ids(const model::ModelIndex& model, std::string_view type_key) {
  const std::span<const std::string_view> listed = model.ids_of_class(type_key);
  std::vector<std::string_view> out(listed.begin(), listed.end());
  for (const model::CimObject* object : model.further_listed(type_key)) {
    if (walks_further_class(*object, type_key)) out.push_back(object->id);
  }
  return out;
}

// Goes key by key in the order of keys, so a key given twice brings its ids in twice. The group
// test keeps a further-listed object from being added under two different keys.
std::vector<std::string_view> class_walk_ids(const model::ModelIndex& model, std::span<const std::string_view> keys) {
  std::vector<std::string_view> out;
  for (const std::string_view key : keys) {
    const std::span<const std::string_view> listed = model.ids_of_class(key);
    out.insert(out.end(), listed.begin(), listed.end());
    for (const model::CimObject* object : model.further_listed(key)) {
      if (walks_further_class_in_group(*object, key, keys)) out.push_back(object->id);
    }
  }
  return out;
}

// Sorts a copy because std::unique drops only adjacent repeats: ids b, a, b become a, b, b and
// count as 2. Further-listed objects are not counted.
std::size_t distinct_listed_count(const model::ModelIndex& model, std::string_view type_key) {
  const std::span<const std::string_view> listed = model.ids_of_class(type_key);
  std::vector<std::string_view> ids(listed.begin(), listed.end());
  std::sort(ids.begin(), ids.end());
  return static_cast<std::size_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

// Compares the primary class's name, not its type_key, and ignores the extra classes.
bool class_name_in(const model::CimObject& object, std::span<const std::string_view> names) {
  const std::string_view name = object.primary_class->name;
  for (const std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

std::optional<std::string_view> object_ref_id(const model::CimObject& object, std::string_view name) {
  const std::optional<std::string_view> ref = object_ref(object, name);
  if (!ref) return std::nullopt;
  return reference_id(*ref);
}

bool has_property(const model::CimObject& object, std::string_view name) {
  return model::find_property(object, name) != nullptr;
}

namespace {

constexpr std::string_view code_abc = "PhaseCode.ABC";

bool neutral_code(std::string_view code) { return code == "PhaseCode.N" || code == "PhaseCode.ABCN"; }

}  // namespace

// Not symmetric, so argument order matters: N against A conflicts, A against N does not. A neutral
// first code conflicts with an empty second one, while ABC lets an empty one pass. Any other first
// code conflicts with nothing.
bool phase_codes_conflict(std::string_view a, std::string_view b) {
  if (neutral_code(a)) return !neutral_code(b);
  if (a == code_abc) return b != code_abc && !b.empty();
  return false;
}

// Finds the smallest i that has a conflict, with the smallest j for it, in linear time; j may be
// below i. For codes "", ABC, N the result is (1, 2): ABC skips the empty code and meets N.
std::optional<std::pair<std::size_t, std::size_t>> first_phase_conflict(std::span<const std::string_view> codes) {
  std::optional<std::size_t> first_not_neutral;
  std::optional<std::size_t> first_coded_not_abc;
  for (std::size_t k = 0; k < codes.size() && !(first_not_neutral && first_coded_not_abc); ++k) {
    // N can stand for both neutral codes, since phase_codes_conflict treats them alike as first
    // argument; one index per kind is therefore enough.
    if (!first_not_neutral && phase_codes_conflict("PhaseCode.N", codes[k])) first_not_neutral = k;
    if (!first_coded_not_abc && phase_codes_conflict(code_abc, codes[k])) first_coded_not_abc = k;
  }
  for (std::size_t i = 0; i < codes.size(); ++i) {
    std::optional<std::size_t> j;
    if (neutral_code(codes[i])) j = first_not_neutral;
    if (codes[i] == code_abc) j = first_coded_not_abc;
    if (j) return std::make_pair(i, *j);
  }
  return std::nullopt;
}

// Empty when the reference is missing, when it leads to no BaseVoltage, or when the nominal
// voltage cannot be read; callers cannot tell these apart.
std::optional<double> base_voltage_nominal(const model::ModelIndex& model, const model::CimObject& holder,
                                           std::string_view property) {
  const auto id = object_ref_id(holder, property);
  if (!id) return std::nullopt;
  const model::CimObject* base = object_of_class(model, *id, "BaseVoltage");
  if (base == nullptr) return std::nullopt;
  return object_attr_f64(*base, "BaseVoltage.nominalVoltage");
}

// Zero is returned as plain 0.0, because negating it would give -0.0, which append_number prints
// as "-0".
double negated(double v) { return v == 0.0 ? 0.0 : -v; }

// True for infinities, which equal their own truncation, and false for NaN.
bool is_whole_number(double v) { return v == std::trunc(v); }

// Gives +infinity when the span is empty or holds only NaN.
double min_skip_nan(std::span<const double> values) {
  double m = std::numeric_limits<double>::infinity();
  for (const double v : values) {
    if (!std::isnan(v) && v < m) m = v;
  }
  return m;
}

// Gives -infinity when the span is empty or holds only NaN.
double max_skip_nan(std::span<const double> values) {
  double m = -std::numeric_limits<double>::infinity();
  for (const double v : values) {
    if (!std::isnan(v) && v > m) m = v;
  }
  return m;
}

// Rounds toward zero, so -2.7 gives -2; NaN gives 0 and values out of range go to the nearest
// limit.
std::int64_t truncate_to_i64(double v) {
  // A cast of NaN or of a value outside the range is undefined, so those are
  // settled first. 2^63 is exact as a double; -2^63 itself is in range.
  constexpr double two_63 = 9223372036854775808.0;
  if (std::isnan(v)) return 0;
  if (v >= two_63) return std::numeric_limits<std::int64_t>::max();
  if (v <= -two_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// The largest int64 plus 1 gives the smallest; an empty span gives 0.
std::int64_t wrapping_sum(std::span<const std::int64_t> values) {
  // Signed overflow is undefined; unsigned arithmetic wraps, and the
  // conversion back is modular.
  std::uint64_t sum = 0;
  for (const std::int64_t v : values) sum += static_cast<std::uint64_t>(v);
  return static_cast<std::int64_t>(sum);
}

// Appends the shortest decimal text that reads back as the same double, never with an exponent.
void append_number(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  if (std::signbit(v)) {
    out += '-';
    v = -v;
  }
  // The scientific form gives the shortest round-trip digits and the power
  // of ten; the fixed form would print the exact binary value of a large
  // double (1e30 as 1000000000000000019884624838656), so the point is placed here.
  char buf[40];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  (void)ec;  // 40 bytes hold any double in this form
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e_at = text.find('e');
  const std::string_view mantissa = text.substr(0, e_at);
  int exponent = 0;
  // std::from_chars takes a minus sign but rejects a plus, so the plus is stepped over.
  std::from_chars(text.data() + e_at + 1 + (text[e_at + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);

  char digits[24];
  std::size_t n = 0;
  for (const char c : mantissa) {
    if (c != '.') digits[n++] = c;
  }
  const long point = static_cast<long>(exponent) + 1;  // digits before the decimal point
  // Three places for the point: 0.05 has digit 5 and point -1, giving "0.05"; 1e30 has digit 1 and
  // point 31, so 30 zeros follow; 1234.5 has digits 12345 and point 4, so the point falls inside
  // them.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits, n);
  } else if (static_cast<std::size_t>(point) >= n) {
    out.append(digits, n);
    out.append(static_cast<std::size_t>(point) - n, '0');
  } else {
    out.append(digits, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits + point, n - static_cast<std::size_t>(point));
  }
}

std::string format_number(double v) {
  std::string out;
  append_number(out, v);
  return out;
}

// The longest value, the smallest int64, takes 20 characters, so the buffer always suffices.
std::string format_integer(std::int64_t v) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  return std::string(buf, end);
}

// Keeps trailing zeros and the sign of a negative that rounds to zero: -0.001 with 2 decimals
// gives "-0.00".
std::string format_fixed(double v, int decimals) {
  assert(decimals >= 0 && decimals <= 17);
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The largest double has 309 digits before the point.
  char buf[340];
  // At most a sign, 309 digits, the point and 17 decimals are written, 328 characters in all,
  // which is why decimals is bounded above.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  (void)ec;
  return std::string(buf, end);
}

namespace {

// The length of the hole starting at `at`: "{}" or "{:.N}"; 0 for none.
std::size_t hole_length(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  if (rest.starts_with("{}")) return 2;
  // N is a single digit; the size test must come first, as it guards the reads of rest[3] and
  // rest[4].
  if (rest.size() >= 5 && rest.starts_with("{:.") && rest[3] >= '0' && rest[3] <= '9' && rest[4] == '}') return 5;
  return 0;
}

}  // namespace

// Arguments go in as given, so the N of a hole formats nothing here. "{a} {} of {:.2}" with "3"
// and "1.50" gives "{a} 3 of 1.50". Holes left over stay as written, and surplus arguments are
// dropped.
std::string fill_message(std::string_view message_template, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(message_template.size() + 32);
  const std::string_view* next = args.begin();
  std::size_t at = 0;
  for (std::size_t scan = 0; next != args.end();) {
    const std::size_t hole = message_template.find('{', scan);
    if (hole == std::string_view::npos) break;
    const std::size_t len = hole_length(message_template, hole);
    if (len == 0) {
      // A brace that opens no hole stays in the text: only scan moves on, while at still marks
      // where the uncopied part begins.
      scan = hole + 1;
      continue;
    }
    out.append(message_template.substr(at, hole - at));
    out.append(*next++);
    at = scan = hole + len;
  }
  out.append(message_template.substr(at));
  return out;
}

Finding make_finding(const RuleRow& row, std::string_view focus, std::string message) {
  return make_finding(row, focus, std::move(message), row.focus_class);
}

namespace {

// Every field of the row's finding but the message and the focus. The row's
// texts are constants of the rule tables, so they are viewed.
void fill_from_row(Finding& f, const RuleRow& row) {
  // The finding keeps a pointer into the row, so the row must outlive it.
  f.rule = &row.rule;
  f.path = FindingText::view(row.path);
}

}  // namespace

Finding make_finding(const RuleRow& row, std::string_view focus, std::string message, std::string_view focus_class) {
  Finding f;
  fill_from_row(f, row);
  // Callers pass ids and class names from anywhere (built texts included):
  // copied, unless the class is the row's own.
  f.focus_class = focus_class.data() == row.focus_class.data() ? FindingText::view(focus_class) : FindingText(focus_class);
  f.focus = focus;
  f.message = std::move(message);
  return f;
}

// Unlike make_finding, this views focus, message and focus_class instead of copying, so the caller
// must keep all three texts alive as long as the findings are read; a temporary string will not
// do.
void push_finding(Findings& out, const RuleRow& row, std::string_view focus, std::string_view message,
                  std::string_view focus_class) {
  Finding& f = out.emplace_back();
  fill_from_row(f, row);
  f.focus_class = FindingText::view(focus_class);
  f.focus = FindingText::view(focus);
  f.message = FindingText::view(message);
}

}  // namespace wren::validation
