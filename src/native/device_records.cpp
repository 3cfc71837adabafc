#include "native/device_records.hpp"

#include <algorithm>
#include <set>
#include <span>

#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "native/sentences.hpp"

namespace jorv::native {
namespace {

using crypto::SecretString;
// Writes record texts without leaving copies of the key text in freed memory.
using SecretJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, SecretString>;

constexpr const char* kReadFailed = "Windows could not read the saved Corvilane connection.";
constexpr const char* kInvalidRecord = "Saved device data is invalid. Reconnect the Hub.";
constexpr const char* kWriteFailed = "Device data could not be saved.";
constexpr const char* kStoreFailed = "Device data could not be saved securely.";

SecretString secret(std::string_view s) { return SecretString(s.begin(), s.end()); }

SecretJson account_json(const std::optional<HubAccount>& a) {
  if (!a) return nullptr;
  SecretJson j = SecretJson::object();
  j["email"] = secret(a->email);
  j["username"] = secret(a->username);
  j["avatar_url"] = secret(a->avatar_url);
  return j;
}

std::optional<SecretString> dump(const SecretJson& j) {
  try {
    return j.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

// UTF-8 (already validated by the writer) to UTF-16LE bytes, into zeroized memory.
SecretString utf16le(std::string_view utf8) {
  SecretString out;
  out.reserve(utf8.size() * 2);
  const auto put = [&](char16_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len && i + k < utf8.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(len);
    if (c >= 0x10000) {
      c -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (c >> 10)));
      put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
  return out;
}

// UTF-16LE bytes to UTF-8; nullopt on an odd byte count or an unpaired surrogate.
std::optional<SecretString> from_utf16le(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  SecretString out;
  out.reserve(bytes.size() / 2 * 3 + 4);
  const auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  const std::size_t n = bytes.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = unit(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= n || unit(i + 1) < 0xDC00 || unit(i + 1) > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Overwrites every string inside a parsed record before it is released.
void wipe_strings(json::Value& v) {
  if (v.is_string()) {
    crypto::wipe(v.get_ref<std::string&>());
  } else if (v.is_structured()) {
    for (auto& child : v) wipe_strings(child);
  }
}

struct WipedValue {
  json::Value value;
  ~WipedValue() { wipe_strings(value); }
};

// The keys whose repetition makes a stored text invalid: the record's own fields and,
// when it holds one, those of the account under `nested_key` (or at `nested_index` in
// the array form). Any other repeated key is skipped with its value; of those the last
// one stays.
struct RecordShape {
  std::span<const std::string_view> fields;
  std::string_view nested_key = {};
  std::size_t nested_index = 0;
  std::span<const std::string_view> nested_fields = {};
};

constexpr std::string_view kPendingFields[] = {"secret",           "private_key", "code",
                                               "verification_url", "expires_at",  "key_fingerprint"};
constexpr std::string_view kActiveFields[] = {"device_id", "device_token", "private_key", "account"};
constexpr std::string_view kAccountFields[] = {"email", "username", "avatar_url"};
constexpr RecordShape kPendingShape{kPendingFields};
constexpr RecordShape kActiveShape{kActiveFields, "account", 3, kAccountFields};

class RecordBuilder {
 public:
  using number_integer_t = json::Value::number_integer_t;
  using number_unsigned_t = json::Value::number_unsigned_t;
  using number_float_t = json::Value::number_float_t;
  using string_t = json::Value::string_t;
  using binary_t = json::Value::binary_t;

  RecordBuilder(json::Value& root, const RecordShape& shape) : root_(root), shape_(shape) {}

  bool null() { return put(json::Value(nullptr)); }
  bool boolean(bool v) { return put(json::Value(v)); }
  bool number_integer(number_integer_t v) { return put(json::Value(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(json::Value(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(json::Value(v)); }
  bool string(string_t& v) { return put(json::Value(std::move(v))); }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) {
    const auto known = known_fields();
    stack_.push_back({place(json::Value::object()), known, {}, {}});
    return true;
  }
  bool key(string_t& k) {
    auto& frame = stack_.back();
    if (std::find(frame.known.begin(), frame.known.end(), k) != frame.known.end() && !frame.seen.insert(k).second) {
      return false;
    }
    frame.key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    stack_.push_back({place(json::Value::array()), {}, {}, {}});
    return true;
  }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Frame {
    json::Value* value;
    std::span<const std::string_view> known;
    std::set<std::string, std::less<>> seen;
    string_t key;
  };

  // The checked keys of an object that starts at the current place.
  std::span<const std::string_view> known_fields() const {
    if (stack_.empty()) return shape_.fields;
    if (stack_.size() == 1 && !shape_.nested_key.empty()) {
      const auto& record = stack_.back();
      const bool at_nested = record.value->is_object() ? record.key == shape_.nested_key
                                                       : record.value->size() == shape_.nested_index;
      if (at_nested) return shape_.nested_fields;
    }
    return {};
  }

  json::Value* place(json::Value v) {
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
    wipe_strings(slot);  // a repeated unknown key: its earlier value goes
    slot = std::move(v);
    return &slot;
  }
  bool put(json::Value v) {
    place(std::move(v));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  json::Value& root_;
  const RecordShape& shape_;
  std::vector<Frame> stack_;
};

// A stored record text: one JSON value, no byte-order mark, only white space after it.
std::optional<json::Value> parse_record(std::string_view text, const RecordShape& shape) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  json::Value root;
  RecordBuilder builder(root, shape);
  if (!json::Value::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true)) {
    wipe_strings(root);
    return std::nullopt;
  }
  return root;
}

std::optional<std::optional<HubAccount>> read_optional_account(const json::Value* v) {
  if (!v || v->is_null()) return std::optional<HubAccount>();
  auto a = read_hub_account(*v);
  if (!a) return std::nullopt;
  return std::optional<HubAccount>(std::move(*a));
}

template <typename Record, typename Reader>
Result<std::optional<Record>> load(std::string_view account, Reader reader) {
  auto entry = open_credential(account);
  if (!entry) return std::unexpected(entry.error());
  auto bytes = (*entry)->read_secret();
  if (!bytes) {
    if (bytes.error() == platform::CredentialOutcome::no_such_entry) return std::optional<Record>();
    return fail(kReadFailed);
  }
  const auto text = from_utf16le(*bytes);
  crypto::wipe(*bytes);
  if (!text) return fail(kReadFailed);
  auto record = reader(std::string_view(text->data(), text->size()));
  if (!record) return fail(kInvalidRecord);
  return std::optional<Record>(std::move(*record));
}

Status save(std::string_view account, const std::optional<SecretString>& text) {
  if (!text) return fail(kWriteFailed);
  auto entry = open_credential(account);
  if (!entry) return std::unexpected(entry.error());
  const SecretString bytes = utf16le(*text);
  if ((*entry)->write_secret(std::string_view(bytes.data(), bytes.size())) != platform::CredentialOutcome::done) {
    return fail(kStoreFailed);
  }
  return {};
}

}  // namespace

std::optional<SecretString> pending_device_text(const PendingDevice& d) {
  SecretJson j = SecretJson::object();
  j["secret"] = secret(d.secret);
  j["private_key"] = d.private_key;
  j["code"] = secret(d.code);
  j["verification_url"] = secret(d.verification_url);
  j["expires_at"] = d.expires_at;
  j["key_fingerprint"] = secret(d.key_fingerprint);
  return dump(j);
}

std::optional<SecretString> active_device_text(const ActiveDevice& d) {
  SecretJson j = SecretJson::object();
  j["device_id"] = secret(d.device_id);
  j["device_token"] = secret(d.device_token);
  j["private_key"] = d.private_key;
  j["account"] = account_json(d.account);
  return dump(j);
}

std::optional<PendingDevice> read_pending_device(std::string_view text) {
  auto parsed = parse_record(text, kPendingShape);
  if (!parsed) return std::nullopt;
  const WipedValue v{std::move(*parsed)};
  const auto f = json::record_fields(
      v.value, {"secret", "private_key", "code", "verification_url", "expires_at", "key_fingerprint"});
  if (!f || !json::is_string((*f)[0]) || !json::is_string((*f)[1]) || !json::is_string((*f)[2]) ||
      !json::is_string((*f)[3]) || !json::is_u64((*f)[4]) || !json::is_string((*f)[5])) {
    return std::nullopt;
  }
  const auto& key = (*f)[1]->get_ref<const std::string&>();
  return PendingDevice{(*f)[0]->get<std::string>(), SecretString(key.begin(), key.end()),
                       (*f)[2]->get<std::string>(), (*f)[3]->get<std::string>(),
                       (*f)[4]->get<std::uint64_t>(), (*f)[5]->get<std::string>()};
}

std::optional<ActiveDevice> read_active_device(std::string_view text) {
  auto parsed = parse_record(text, kActiveShape);
  if (!parsed) return std::nullopt;
  const WipedValue v{std::move(*parsed)};
  const auto f = json::record_fields(v.value, {"device_id", "device_token", "private_key", "account"});
  if (!f || !json::is_string((*f)[0]) || !json::is_string((*f)[1]) || !json::is_string((*f)[2])) return std::nullopt;
  auto account = read_optional_account((*f)[3]);
  if (!account) return std::nullopt;
  const auto& key = (*f)[2]->get_ref<const std::string&>();
  return ActiveDevice{(*f)[0]->get<std::string>(), (*f)[1]->get<std::string>(), SecretString(key.begin(), key.end()),
                      std::move(*account)};
}

Result<std::unique_ptr<platform::CredentialEntry>> open_credential(std::string_view account) {
  auto entry = platform::credential_store().open(kCredentialService, account);
  if (!entry) return fail(kStoreUnavailable);
  return entry;
}

Result<std::optional<PendingDevice>> load_pending_device() {
  return load<PendingDevice>(kPendingAccount, read_pending_device);
}
Result<std::optional<ActiveDevice>> load_active_device() {
  return load<ActiveDevice>(kActiveAccount, read_active_device);
}
Status save_pending_device(const PendingDevice& d) { return save(kPendingAccount, pending_device_text(d)); }
Status save_active_device(const ActiveDevice& d) { return save(kActiveAccount, active_device_text(d)); }

std::unique_lock<std::recursive_mutex> lock_device_records() {
  static std::recursive_mutex mutex;
  return std::unique_lock(mutex);
}

}  // namespace jorv::native
