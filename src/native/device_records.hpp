#pragma once
// The two device records kept in the credential store under the service
// "com.corvilane.native": the pending pairing and the active device. Nothing is held in
// memory between calls; every operation reads the store afresh.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "crypto/secret.hpp"
#include "native/account_records.hpp"
#include "platform/credential_store.hpp"

namespace jorv::native {

inline constexpr std::string_view kCredentialService = "com.corvilane.native";
inline constexpr std::string_view kPendingAccount = "pending-hub-pairing";
inline constexpr std::string_view kActiveAccount = "active-hub-device";

struct PendingDevice {
  std::string secret;
  crypto::SecretString private_key;  // PKCS#8 PEM
  std::string code;
  std::string verification_url;
  std::uint64_t expires_at = 0;
  std::string key_fingerprint;
};

struct ActiveDevice {
  std::string device_id;
  std::string device_token;
  crypto::SecretString private_key;  // PKCS#8 PEM
  std::optional<HubAccount> account;
};

// The record texts: compact JSON, keys in field order, every key present.
std::optional<crypto::SecretString> pending_device_text(const PendingDevice& d);
std::optional<crypto::SecretString> active_device_text(const ActiveDevice& d);
// Strict readers of a record text (a repeated field of the record or its account
// refused, array form accepted).
std::optional<PendingDevice> read_pending_device(std::string_view text);
std::optional<ActiveDevice> read_active_device(std::string_view text);

[[nodiscard]] Result<std::unique_ptr<platform::CredentialEntry>> open_credential(std::string_view account);

[[nodiscard]] Result<std::optional<PendingDevice>> load_pending_device();
[[nodiscard]] Result<std::optional<ActiveDevice>> load_active_device();
[[nodiscard]] Status save_pending_device(const PendingDevice& d);
[[nodiscard]] Status save_active_device(const ActiveDevice& d);

// One process-wide lock over the device records. Each load, save or delete is one store
// operation and atomic by itself; an operation that reads, decides and then writes or
// deletes holds this lock from the read to the write, so that, for instance, a sign-out
// and a concurrent account-summary save cannot interleave.
std::unique_lock<std::recursive_mutex> lock_device_records();

}  // namespace jorv::native
