#pragma once
// How rule families read model objects: one literal, a number, a flag or a
// reference, read the same way everywhere. Read-only and allocation-free
// (object_attr_texts aside); returned views point into the model and live as
// long as it does.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace wren::model {
struct CimObject;
class ModelIndex;
}  // namespace wren::model

namespace wren::validation {

// A Literal as stored (untrimmed); the last text of Literals; none for
// references and absent properties.
std::optional<std::string_view> object_attr_text(const model::CimObject& object, std::string_view name);

// Every literal text in stored order, each trimmed; empty for references and
// absent properties.
std::vector<std::string_view> object_attr_texts(const model::CimObject& object, std::string_view name);

// The trimmed text of object_attr_text read as a model number.
std::optional<double> object_attr_f64(const model::CimObject& object, std::string_view name);

// The trimmed text of object_attr_text read as a signed 64-bit integer.
std::optional<std::int64_t> object_attr_is_integer(const model::CimObject& object, std::string_view name);

// What a boolean attribute says. Only the text "true" (trimmed) is True; the
// rules tell an attribute written with any other text from one left out.
enum class Flag : std::uint8_t {
  False,   // written, and not "true"
  True,    // written as "true"
  Absent,  // object_attr_text gives nothing
};

Flag object_attr_is_true(const model::CimObject& object, std::string_view name);

// The id of a single Reference; none for a reference list (even of one),
// literals and absent properties.
std::optional<std::string_view> object_ref(const model::CimObject& object, std::string_view name);

// The ids of a Reference or References value in stored order; empty otherwise.
std::span<const std::string_view> object_refs(const model::CimObject& object, std::string_view name);

// The object stored under the id when its primary class has exactly that
// type key (extra classes are not considered).
const model::CimObject* object_of_class(const model::ModelIndex& model, std::string_view id,
                                        std::string_view type_key);

// Model number syntax, on an already trimmed text: an optional sign, then
// "inf", "infinity" or "nan" in any case, or ASCII digits with at most one
// '.' (at least one digit) and an optional exponent; too large becomes
// infinite.
std::optional<double> parse_model_number(std::string_view text);

// An optional sign and one or more ASCII digits within the signed 64-bit
// range, on an already trimmed text.
std::optional<std::int64_t> parse_model_integer(std::string_view text);

}  // namespace wren::validation
