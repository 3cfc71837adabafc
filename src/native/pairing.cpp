/*
 * Drives device-code pairing against the account service and keeps its progress in the credential
 * store. begin_pairing creates a P-256 key, posts the label and public key, and saves the returned
 * secret, the key and the code as the pending record. poll_pairing then asks with that secret
 * until the service approves; the pending key then moves into a new active record and the pending
 * entry is removed. pending_pairing returns an unexpired pending pairing and deletes an expired
 * one, and connection_state reports whether an active record exists.
 */
#include "native/pairing.hpp"

#include <nlohmann/json.hpp>

#include "common/text.hpp"
#include "crypto/ecdsa_sign.hpp"
#include "native/device_records.hpp"
#include "native/sentences.hpp"
#include "net/account_service.hpp"
#include "platform/clock.hpp"
#include "platform/random.hpp"

namespace jorv::native {
namespace {

constexpr std::size_t kMaxLabelBytes = 100;

const json::Value* string_member(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(key);
  // Gives a pointer only when the reply is an object and the key holds a string; any other shape
  // gives nullptr, which the callers turn into a sentence.
  return it != v.end() && it->is_string() ? &*it : nullptr;
}

Pairing pairing_of(const PendingDevice& d) { return {d.code, d.verification_url, d.expires_at, d.key_fingerprint}; }

}  // namespace

Result<Pairing> begin_pairing(std::string_view label) {
  auto active = load_active_device();
  if (!active) return std::unexpected(active.error());
  // An active record blocks a new pairing; sign-out has to remove it first.
  if (*active) return fail("This Hub is already connected to a Corvilane account.");

  auto pending = pending_pairing();
  if (!pending) return std::unexpected(pending.error());
  // An unexpired pending pairing is returned as is, so repeating the call shows the same code
  // instead of registering another key; the label is not checked on this path.
  if (*pending) return std::move(**pending);

  // size() counts UTF-8 bytes, so a label of exactly 100 bytes passes and one of 101 fails; a
  // label of only white space fails too.
  if (text::trim_white_space(label).empty() || label.size() > kMaxLabelBytes) {
    return fail("Enter a computer name under 100 characters.");
  }

  const auto key = crypto::P256PrivateKey::generate(platform::secure_random);
  const auto public_key = key.public_key_pem();
  const auto private_key = key.pkcs8_pem();
  if (!public_key || !private_key) return fail("Could not create a device key.");

  // Sorted keys: label, then public_key.
  const nlohmann::json start = {{"label", std::string(label)}, {"public_key", *public_key}};
  std::string body;
  try {
    body = start.dump();
  } catch (const nlohmann::json::exception&) {
    // A label that is not UTF-8 cannot be sent as JSON text.
    return fail("Enter a computer name under 100 characters.");
  }
  auto reply = net::unsigned_post("/api/native/start", body);
  if (!reply) return std::unexpected(reply.error());

  // The secret is read apart from read_pairing because Pairing has no field for it; it is kept
  // only in the pending record.
  const auto* secret = string_member(*reply, "secret");
  if (!secret) return fail(kPairingIncomplete);
  auto pairing = read_pairing(*reply);
  if (!pairing) return fail(kPairingInvalid);

  PendingDevice record{secret->get<std::string>(), *private_key,        pairing->code,
                       pairing->verification_url,  pairing->expires_at, pairing->key_fingerprint};
  // The pairing is returned only after the pending record is saved, so a code shown to the user
  // has its secret and key stored for poll_pairing.
  if (auto saved = save_pending_device(record); !saved) return std::unexpected(saved.error());
  return std::move(*pairing);
}

Result<PairingStatus> poll_pairing() {
  auto pending = load_pending_device();
  if (!pending) return std::unexpected(pending.error());
  if (!*pending) return fail(kConnectFirst);

  const nlohmann::json poll = {{"secret", (*pending)->secret}};
  auto reply = net::unsigned_post("/api/native/poll", poll.dump());
  if (!reply) return std::unexpected(reply.error());

  const auto* status = string_member(*reply, "status");
  if (!status) return fail(kPairingIncomplete);
  const auto& s = status->get_ref<const std::string&>();
  // Any status other than these two strings is treated as an invalid reply.
  if (s == "pending") return PairingStatus{"pending", std::nullopt};
  if (s != "approved") return fail(kPairingInvalid);

  const auto* device_id = string_member(*reply, "device_id");
  if (!device_id) return fail("Device ID is missing.");
  const auto* device_token = string_member(*reply, "device_token");
  if (!device_token) return fail("Device token is missing.");

  const auto guard = lock_device_records();
  // The key made in begin_pairing becomes the active key; the account stays empty until
  // fetch_catalog stores one.
  const ActiveDevice active{device_id->get<std::string>(), device_token->get<std::string>(), (*pending)->private_key,
                            std::nullopt};
  // The active record is written before the pending one is removed, so a failed save leaves the
  // pending record in place for another poll.
  if (auto saved = save_active_device(active); !saved) return std::unexpected(saved.error());
  auto entry = open_credential(kPendingAccount);
  if (!entry) return std::unexpected(entry.error());
  // The device is linked now; a pending entry that cannot be removed does no harm.
  (void)(*entry)->remove();
  return PairingStatus{"approved", active.device_id};
}

Result<std::optional<Pairing>> pending_pairing() {
  const auto guard = lock_device_records();
  auto pending = load_pending_device();
  if (!pending) return std::unexpected(pending.error());
  if (!*pending) return std::optional<Pairing>();

  const auto now = platform::unix_seconds();
  if (!now) return fail(kClockInvalid);
  // Valid only while now is strictly before expires_at: with expires_at 1000, now 999 returns the
  // pairing and now 1000 removes it.
  if (*now < (*pending)->expires_at) return std::optional<Pairing>(pairing_of(**pending));

  auto entry = open_credential(kPendingAccount);
  if (!entry) return std::unexpected(entry.error());
  if ((*entry)->remove() != platform::CredentialOutcome::done) return fail("Could not clear expired pairing.");
  return std::optional<Pairing>();
}

Result<ConnectionState> connection_state() {
  auto active = load_active_device();
  if (!active) return std::unexpected(active.error());
  if (!*active) return ConnectionState{false, std::nullopt};
  // linked with a null account means the device is paired but no account copy has been stored yet.
  return ConnectionState{true, (*active)->account};
}

}  // namespace jorv::native
