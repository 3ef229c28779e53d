/*
 * Reads an object's properties as text, numbers, flags or references, and parses the two number
 * syntaxes. object_attr_text picks the one literal that the number and flag readers then trim and
 * interpret, so all of them judge a list by its last item. Absent properties, values of the wrong
 * kind and texts that are no number give an empty result, not an error.
 */
#include "validation/accessors.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "model/base.h"
#include "util/ascii_case.h"
#include "util/text.h"

namespace wren::validation {

namespace {


}  // namespace

std::optional<double> parse_model_number(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  // The sign is taken off here and applied at the end because from_chars refuses a leading '+'. A
  // second sign, as in "+-5", then fails for want of digits.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (util::ascii_iequals(body, "inf") || util::ascii_iequals(body, "infinity")) {
    const double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (util::ascii_iequals(body, "nan")) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return negative ? -nan : nan;
  }
  // Syntax check first: from_chars alone would accept a prefix or hex forms.
  std::size_t i = 0;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." alone does not.
  std::size_t digits = 0;
  while (i < body.size() && util::is_ascii_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && util::is_ascii_digit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && util::is_ascii_digit(body[i])) ++i, ++exp_digits;
    // "1e" and "1e+" are refused here; from_chars would accept the "1" and stop before the 'e'.
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars leaves value unchanged in this case, so without the second conversion "1e400" would
  // read as 0.
  if (ec == std::errc::result_out_of_range) {
    // Rare: beyond the range (or below the smallest subnormal). strtod rounds
    // those to infinity or zero as wanted; the text is known well-formed.
    const std::string copy(body);
    // strtod needs a terminating null, which a view does not promise; hence the copy.
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<std::int64_t> parse_model_integer(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  for (char c : body) {
    if (!util::is_ascii_digit(c)) return std::nullopt;
  }
  // Accumulate as a negative number so that the minimum value fits.
  std::int64_t value = 0;
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (char c : body) {
    const int d = c - '0';
    // Tests whether value * 10 - d would pass the minimum, without computing it. Division
    // truncates toward zero, which makes the limit exact: at value -922337203685477580 the digit 8
    // gives that same limit and passes, while 9 gives -922337203685477579 and is refused.
    if (value < (min + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so "9223372036854775808" is refused while the same
  // digits after '-' are accepted.
  if (value == min) return std::nullopt;
  return -value;
}

std::optional<std::string_view> object_attr_text(const model::CimObject& object, std::string_view name) {
  const model::PropertyValue* v = model::find_property(object, name);
  if (!v) return std::nullopt;
  switch (v->kind()) {
    case model::ValueKind::Literal:
      return v->first();
    case model::ValueKind::Literals: {
      const auto items = v->items();
      // An empty list reads like an absent property; back() on it would be undefined.
      if (items.empty()) return std::nullopt;
      return items.back();
    }
    case model::ValueKind::Reference:
    case model::ValueKind::References:
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string_view> object_attr_texts(const model::CimObject& object, std::string_view name) {
  std::vector<std::string_view> out;
  const model::PropertyValue* v = model::find_property(object, name);
  if (!v || !v->is_literal()) return out;
  const auto items = v->items();
  out.reserve(items.size());
  for (std::string_view t : items) out.push_back(util::trim_unicode(t));
  return out;
}

std::optional<double> object_attr_f64(const model::CimObject& object, std::string_view name) {
  const auto text = object_attr_text(object, name);
  if (!text) return std::nullopt;
  return parse_model_number(util::trim_unicode(*text));
}

// Gives the integer itself, not a yes or no. A text such as "5.0" gives none, as the point is not
// a digit.
std::optional<std::int64_t> object_attr_is_integer(const model::CimObject& object, std::string_view name) {
  const auto text = object_attr_text(object, name);
  if (!text) return std::nullopt;
  return parse_model_integer(util::trim_unicode(*text));
}

Flag object_attr_is_true(const model::CimObject& object, std::string_view name) {
  const auto text = object_attr_text(object, name);
  if (!text) return Flag::Absent;
  // The comparison is exact, so "True" and "1" both read as False.
  return util::trim_unicode(*text) == "true" ? Flag::True : Flag::False;
}

std::optional<std::string_view> object_ref(const model::CimObject& object, std::string_view name) {
  const model::PropertyValue* v = model::find_property(object, name);
  if (!v || v->kind() != model::ValueKind::Reference) return std::nullopt;
  return v->first();
}

std::span<const std::string_view> object_refs(const model::CimObject& object, std::string_view name) {
  const model::PropertyValue* v = model::find_property(object, name);
  if (!v || !v->is_reference()) return {};
  return v->items();
}

const model::CimObject* object_of_class(const model::ModelIndex& model, std::string_view id,
                                        std::string_view type_key) {
  const model::CimObject* object = model.find_object(id);
  // An object may have no primary class, so the pointer is tested before its type key is read.
  // Callers get the same null for an unknown id and for another class.
  if (!object || !object->primary_class || object->primary_class->type_key != type_key) return nullptr;
  return object;
}

}  // namespace wren::validation
