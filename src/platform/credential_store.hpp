#pragma once
// The operating system's credential store: generic credentials of the signed-in user,
// one entry per (service, account name).
//
// Entry properties, the same on every backend:
//   target name  account + "." + service
//   user name    account
//   secret       opaque bytes, at most kMaxSecretBytes
//   persistence  enterprise
// Writing replaces the whole secret of the entry with the same target name, or creates
// it; there is never more than one entry per target name.
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace jorv::platform {

inline constexpr std::size_t kMaxSecretBytes = 2560;

inline std::string credential_target(std::string_view service, std::string_view account) {
  return std::string(account) + "." + std::string(service);
}

enum class CredentialOutcome {
  done,
  no_such_entry,
  failure,  // any other failure of the store
};

class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // The secret's bytes; no_such_entry or failure otherwise.
  virtual std::expected<std::string, CredentialOutcome> read_secret() = 0;
  // done or failure; a secret over kMaxSecretBytes is a failure and changes nothing.
  virtual CredentialOutcome write_secret(std::string_view secret) = 0;
  // done, no_such_entry or failure.
  virtual CredentialOutcome remove() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Prepares the entry's names; reads and creates nothing. nullptr when the store
  // cannot be reached.
  virtual std::unique_ptr<CredentialEntry> open(std::string_view service, std::string_view account) = 0;
};

// The store in force: the system's, unless a test replaced it.
CredentialStore& credential_store();

// The system's store (the Secret Service on this host).
std::shared_ptr<CredentialStore> system_credential_store();

namespace testing {
// Replaces the store in force for this process; nullptr restores the system's.
void use_credential_store(std::shared_ptr<CredentialStore> store);
}  // namespace testing

}  // namespace jorv::platform
