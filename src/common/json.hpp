#pragma once
// The two JSON reading paths.
//
// parse_strict: records read straight from text (stored records, files, the release
// payload). Rejects a repeated key in any object, a leading byte-order mark, and
// anything but space, tab, LF and CR around the value. Integer and float tokens stay
// apart: a non-negative integer is number_unsigned, a negative one number_integer,
// anything with a fraction or exponent number_float.
//
// parse_reply: replies of the account service, read as generic values; of a repeated
// key the last occurrence counts.
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace jorv::json {

using Value = nlohmann::json;

std::optional<Value> parse_strict(std::string_view text);

// The fields of a record whose repetition makes its text invalid: its own fields and, for
// one nested object (under nested_key, or at nested_index in the array form), that
// object's fields.
struct RecordKeys {
  std::span<const std::string_view> fields;
  std::string_view nested_key = {};
  std::size_t nested_index = 0;
  std::span<const std::string_view> nested_fields = {};
};

// As parse_strict, but only a repeated key among `keys` is refused; any other repeated
// key is skipped, the last one kept. `discard`, when given, sees every value dropped on
// the way (an overwritten repeat, or the whole value on failure), so secrets can be wiped.
std::optional<Value> parse_record(std::string_view text, const RecordKeys& keys, void (*discard)(Value&) = nullptr);
std::optional<Value> parse_reply(std::string_view text);

// The fields of a record given either as an object (looked up by key, byte for byte)
// or as an array of field values in field order (trailing fields may be left out).
// Each slot is null when the field is absent. nullopt when the value is neither form
// or the array holds more values than there are fields.
std::optional<std::vector<const Value*>> record_fields(const Value& value, std::span<const std::string_view> names);
inline std::optional<std::vector<const Value*>> record_fields(const Value& value,
                                                              std::initializer_list<std::string_view> names) {
  return record_fields(value, std::span(names.begin(), names.size()));
}

// The fields of a record that only has the object form; nullopt for any other value.
std::optional<std::vector<const Value*>> object_fields(const Value& value,
                                                       std::initializer_list<std::string_view> names);

// A JSON integer from 0 to 2^64-1 written without fraction or exponent.
bool is_u64(const Value* v);
bool is_string(const Value* v);

}  // namespace jorv::json
