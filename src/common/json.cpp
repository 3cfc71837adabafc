/*
 * Strict JSON reading through a SAX handler, StrictBuilder, that builds the DOM itself so it can
 * refuse a repeated key: every key for parse_strict, only a record's listed fields for
 * parse_record. parse_with runs the library's SAX parser over the whole text with that handler.
 * parse_reply uses the library's ordinary lenient parse instead. record_fields and object_fields
 * turn a parsed record into pointers to its fields, by key or by position.
 */
#include "common/json.hpp"

#include <algorithm>

namespace jorv::json {
namespace {

// Builds the DOM like the library's own parser but refuses a repeated key: any key when
// no RecordKeys are given, otherwise only the listed fields.
class StrictBuilder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  // root must outlive the builder; keys and discard may each be null.
  StrictBuilder(Value& root, const RecordKeys* keys, void (*discard)(Value&))
      : root_(root), keys_(keys), discard_(discard) {}

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool v) { return put(Value(v)); }
  bool number_integer(number_integer_t v) { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Value(v)); }
  bool string(string_t& v) { return put(Value(std::move(v))); }
  bool binary(binary_t&) { return false; }

  // The checked set is chosen before the new frame is pushed, from where the object sits in its
  // parent.
  bool start_object(std::size_t) {
    const auto checked = checked_fields();
    stack_.push_back({place(Value::object()), checked, {}});
    return true;
  }
  bool key(string_t& k) {
    auto& frame = stack_.back();
    // Without keys every key is checked; with keys only listed names are. A checked repeat returns
    // false, which aborts the parse, while an unchecked repeat falls through and is overwritten in
    // place.
    const bool checked =
        keys_ == nullptr || std::find(frame.checked.begin(), frame.checked.end(), k) != frame.checked.end();
    if (checked && frame.value->contains(k)) return false;
    frame.key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    stack_.push_back({place(Value::array()), {}, {}});
    return true;
  }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Frame {
    Value* value;
    std::span<const std::string_view> checked;
    string_t key;
  };

  // The fields whose repetition is refused in an object that starts here.
  std::span<const std::string_view> checked_fields() const {
    if (keys_ == nullptr) return {};
    if (stack_.empty()) return keys_->fields;
    if (stack_.size() == 1 && !keys_->nested_key.empty()) {
      const auto& record = stack_.back();
      const bool at_nested =
          record.value->is_object() ? record.key == keys_->nested_key : record.value->size() == keys_->nested_index;
      if (at_nested) return keys_->nested_fields;
    }
    return {};
  }

  // The root is assigned directly; inside an array the value is appended, inside an object it goes
  // under the last key seen. The returned pointer is what a new frame keeps.
  Value* place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    auto& parent = *stack_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    auto& slot = parent[stack_.back().key];
    // discard is called on the slot before each assignment, which for a key seen for the first
    // time is the fresh null just created.
    if (discard_ != nullptr) discard_(slot);  // a repeated unchecked key: its earlier value goes
    slot = std::move(v);
    return &slot;
  }
  bool put(Value v) {
    place(std::move(v));
    return true;
  }
  // The value is already in its parent, so closing only drops the frame.
  bool close() {
    stack_.pop_back();
    return true;
  }

  Value& root_;
  const RecordKeys* keys_;
  void (*discard_)(Value&);
  std::vector<Frame> stack_;
};

std::optional<Value> parse_with(std::string_view text, const RecordKeys* keys, void (*discard)(Value&)) {
  // The library skips a byte-order mark by itself; a record must not start with one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  Value root;
  StrictBuilder builder(root, keys, discard);
  // The final true makes the parser require the whole text to be consumed; on failure discard sees
  // the partly built root.
  if (!Value::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true)) {
    if (discard != nullptr) discard(root);
    return std::nullopt;
  }
  return root;
}

}  // namespace

std::optional<Value> parse_strict(std::string_view text) { return parse_with(text, nullptr, nullptr); }

std::optional<Value> parse_record(std::string_view text, const RecordKeys& keys, void (*discard)(Value&)) {
  return parse_with(text, &keys, discard);
}

std::optional<Value> parse_reply(std::string_view text) {
  // No exceptions: invalid text comes back as a discarded value.
  auto v = Value::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// Example: names a, b, c with the array [1, 2] give pointers to 1 and 2 and a null for c; [1, 2,
// 3, 4] or any scalar gives nullopt.
std::optional<std::vector<const Value*>> record_fields(const Value& value, std::span<const std::string_view> names) {
  std::vector<const Value*> out;
  out.reserve(names.size());
  if (value.is_object()) {
    for (const auto name : names) {
      const auto it = value.find(name);
      out.push_back(it == value.end() ? nullptr : &*it);
    }
    return out;
  }
  if (value.is_array()) {
    if (value.size() > names.size()) return std::nullopt;
    for (std::size_t i = 0; i < names.size(); ++i) out.push_back(i < value.size() ? &value[i] : nullptr);
    return out;
  }
  return std::nullopt;
}

std::optional<std::vector<const Value*>> object_fields(const Value& value,
                                                       std::initializer_list<std::string_view> names) {
  // An array is refused here even though record_fields would accept it.
  if (!value.is_object()) return std::nullopt;
  return record_fields(value, names);
}

// A null pointer, meaning an absent field, is neither.
bool is_u64(const Value* v) { return v && v->is_number_unsigned(); }
bool is_string(const Value* v) { return v && v->is_string(); }

}  // namespace jorv::json
