/*
 * Wraps two signed calls to the account service that also change the locally stored active device.
 * fetch_catalog reads the service's account and device id, then rewrites the stored account copy
 * only when it differs. disconnect_device tells the service to sign out and then deletes the
 * active record. Both take lock_device_records only after the network call, so the lock is not
 * held while waiting on the service.
 */
#include "native/account_summary.hpp"

#include "native/device_records.hpp"
#include "native/sentences.hpp"
#include "native/signed_request.hpp"

namespace jorv::native {

Result<Catalog> fetch_catalog() {
  auto reply = signed_json_post("/api/native/catalog");
  if (!reply) return std::unexpected(reply.error());
  auto catalog = read_catalog(*reply);
  if (!catalog) return fail("Catalog response was invalid.");

  // Held from the read to the write: a sign-out in between would otherwise see its
  // deletion undone by this save.
  const auto guard = lock_device_records();
  auto device = load_active_device();
  if (!device) return std::unexpected(device.error());
  if (!*device) return fail(kConnectFirst);
  // An unchanged account skips the store write entirely.
  if ((*device)->account == catalog->account) return std::move(*catalog);

  (*device)->account = catalog->account;
  if (auto saved = save_active_device(**device); !saved) return std::unexpected(saved.error());
  return std::move(*catalog);
}

Status disconnect_device() {
  if (auto reply = signed_json_post("/api/native/disconnect"); !reply) {
    const auto& sentence = reply.error();
    // Either phrase in the service's error sentence means the service no longer knows this device,
    // so local removal still goes ahead; any other failure returns early and leaves the record in
    // place.
    const bool device_gone =
        sentence.find("not connected") != std::string::npos || sentence.find("no longer exists") != std::string::npos;
    if (!device_gone) return std::unexpected(reply.error());
  }
  const auto guard = lock_device_records();
  auto entry = open_credential(kActiveAccount);
  if (!entry) return std::unexpected(entry.error());
  if ((*entry)->remove() != platform::CredentialOutcome::done) {
    return fail("Windows could not clear the saved Corvilane connection.");
  }
  return {};
}

}  // namespace jorv::native
