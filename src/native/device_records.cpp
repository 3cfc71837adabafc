/*
 * Serialises the pending-pairing and active-device records to JSON text, stores them as UTF-16LE
 * secrets in the platform credential store, and reads them back strictly. Writers build a
 * SecretJson whose strings are SecretString, so the dumped text lives in secret memory. Readers
 * parse through json::parse_record with wipe_strings as cleanup and hold the tree in WipedValue,
 * so its strings are overwritten once the record has been copied out. load and save are the shared
 * paths for both records: open the entry, convert between UTF-8 and UTF-16LE, and map store
 * outcomes to user sentences.
 */
#include "native/device_records.hpp"

#include <nlohmann/json.hpp>

#include "common/json.hpp"
#include "common/text.hpp"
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

// The result is already SecretJson's string type, a SecretString; a nullopt from here reaches
// save, which reports kWriteFailed and writes nothing.
std::optional<SecretString> dump(const SecretJson& j) {
  try {
    return j.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

// Overwrites every string inside a parsed record before it is released.
void wipe_strings(json::Value& v) {
  if (v.is_string()) {
    crypto::wipe(v.get_ref<std::string&>());
  } else if (v.is_structured()) {
    for (auto& child : v) wipe_strings(child);
  }
}

// The destructor runs after the reader has built its result, so the returned record must hold
// copies, never references into this tree.
struct WipedValue {
  json::Value value;
  ~WipedValue() { wipe_strings(value); }
};

constexpr std::string_view kPendingFields[] = {"secret",           "private_key", "code",
                                               "verification_url", "expires_at",  "key_fingerprint"};
constexpr std::string_view kActiveFields[] = {"device_id", "device_token", "private_key", "account"};
constexpr std::string_view kAccountFields[] = {"email", "username", "avatar_url"};
constexpr json::RecordKeys kPendingKeys{kPendingFields};
// The active record's keys also carry the account object's own field names, so, as the header
// states, a repeated key inside account is refused as well.
constexpr json::RecordKeys kActiveKeys{kActiveFields, "account", 3, kAccountFields};

// The outer nullopt means an invalid account; an engaged outer holding an empty optional means the
// key is missing or null. For example {"account": null} gives no account, while {"account": 5}
// gives nullopt and the whole record is refused.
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
    // A missing entry is not an error: the result is an empty optional, so callers can tell "no
    // record" apart from a failure.
    if (bytes.error() == platform::CredentialOutcome::no_such_entry) return std::optional<Record>();
    return fail(kReadFailed);
  }
  const auto text = text::utf16le_to_utf8<SecretString>(*bytes);
  // The raw bytes are wiped as soon as the UTF-8 copy exists; a conversion failure is reported
  // like a store read failure.
  crypto::wipe(*bytes);
  if (!text) return fail(kReadFailed);
  auto record = reader(std::string_view(text->data(), text->size()));
  // Text that decodes but is not a valid record gives kInvalidRecord, whose sentence asks for a
  // reconnect.
  if (!record) return fail(kInvalidRecord);
  return std::optional<Record>(std::move(*record));
}

Status save(std::string_view account, const std::optional<SecretString>& text) {
  if (!text) return fail(kWriteFailed);
  auto entry = open_credential(account);
  if (!entry) return std::unexpected(entry.error());
  // The store holds UTF-16LE, the mirror of the conversion in load.
  const auto bytes = text::utf8_to_utf16le<SecretString>(*text);
  if (!bytes) return fail(kWriteFailed);
  if ((*entry)->write_secret(std::string_view(bytes->data(), bytes->size())) != platform::CredentialOutcome::done) {
    return fail(kStoreFailed);
  }
  return {};
}

}  // namespace

std::optional<SecretString> pending_device_text(const PendingDevice& d) {
  SecretJson j = SecretJson::object();
  j["secret"] = secret(d.secret);
  // private_key is already a SecretString, so it is assigned without the secret() copy.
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
  auto parsed = json::parse_record(text, kPendingKeys, wipe_strings);
  if (!parsed) return std::nullopt;
  const WipedValue v{std::move(*parsed)};
  const auto f = json::record_fields(v.value, kPendingFields);
  // Indices follow kPendingFields, so index 4 is expires_at, the only numeric field.
  if (!f || !json::is_string((*f)[0]) || !json::is_string((*f)[1]) || !json::is_string((*f)[2]) ||
      !json::is_string((*f)[3]) || !json::is_u64((*f)[4]) || !json::is_string((*f)[5])) {
    return std::nullopt;
  }
  // The key is copied from the tree's string straight into a SecretString, with no intermediate
  // std::string.
  const auto& key = (*f)[1]->get_ref<const std::string&>();
  return PendingDevice{(*f)[0]->get<std::string>(), SecretString(key.begin(), key.end()), (*f)[2]->get<std::string>(),
                       (*f)[3]->get<std::string>(), (*f)[4]->get<std::uint64_t>(),        (*f)[5]->get<std::string>()};
}

std::optional<ActiveDevice> read_active_device(std::string_view text) {
  auto parsed = json::parse_record(text, kActiveKeys, wipe_strings);
  if (!parsed) return std::nullopt;
  const WipedValue v{std::move(*parsed)};
  const auto f = json::record_fields(v.value, kActiveFields);
  // Index 3, the account, is checked separately because it may be null or absent.
  if (!f || !json::is_string((*f)[0]) || !json::is_string((*f)[1]) || !json::is_string((*f)[2])) return std::nullopt;
  auto account = read_optional_account((*f)[3]);
  if (!account) return std::nullopt;
  const auto& key = (*f)[2]->get_ref<const std::string&>();
  return ActiveDevice{(*f)[0]->get<std::string>(), (*f)[1]->get<std::string>(), SecretString(key.begin(), key.end()),
                      std::move(*account)};
}

Result<std::unique_ptr<platform::CredentialEntry>> open_credential(std::string_view account) {
  // A null entry from the store is reported as kStoreUnavailable.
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
  // A function-local static: created once and shared by every caller in the process. Being
  // recursive, a thread already holding it can call another function that locks it again without
  // deadlocking.
  static std::recursive_mutex mutex;
  return std::unique_lock(mutex);
}

}  // namespace jorv::native
