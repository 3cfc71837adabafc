#include "common/json.hpp"

namespace jorv::json {
namespace {

// Builds the DOM like the library's own parser but refuses a key seen twice.
class StrictBuilder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  explicit StrictBuilder(Value& root) : root_(root) {}

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool v) { return put(Value(v)); }
  bool number_integer(number_integer_t v) { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Value(v)); }
  bool string(string_t& v) { return put(Value(std::move(v))); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) { return open(Value::object()); }
  bool key(string_t& k) {
    auto& obj = *stack_.back();
    if (obj.contains(k)) return false;
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  Value* place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    auto& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    auto& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }
  bool put(Value v) {
    place(std::move(v));
    return true;
  }
  bool open(Value v) {
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Value& root_;
  std::vector<Value*> stack_;
  string_t key_;
};

}  // namespace

std::optional<Value> parse_strict(std::string_view text) {
  // The library skips a byte-order mark by itself; a record must not start with one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  Value root;
  StrictBuilder builder(root);
  if (!Value::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true)) return std::nullopt;
  return root;
}

std::optional<Value> parse_reply(std::string_view text) {
  auto v = Value::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::optional<std::vector<const Value*>> record_fields(const Value& value,
                                                        std::initializer_list<std::string_view> names) {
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

bool is_u64(const Value* v) { return v && v->is_number_unsigned(); }
bool is_string(const Value* v) { return v && v->is_string(); }

}  // namespace jorv::json
