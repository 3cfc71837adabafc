/*
 * Holds the store in force behind one mutex and creates the system's store on first use; a test's
 * replacement, or nullptr, takes effect at the next call.
 */
#include "platform/credential_store.hpp"

#include <mutex>

namespace jorv::platform {
namespace {

struct InForce {
  std::mutex mutex;
  std::shared_ptr<CredentialStore> store;
};

InForce& in_force() {
  static InForce s;
  return s;
}

}  // namespace

CredentialStore& credential_store() {
  auto& s = in_force();
  std::scoped_lock lock(s.mutex);
  if (!s.store) s.store = system_credential_store();
  return *s.store;
}

void testing::use_credential_store(std::shared_ptr<CredentialStore> store) {
  auto& s = in_force();
  std::scoped_lock lock(s.mutex);
  s.store = std::move(store);
}

}  // namespace jorv::platform
