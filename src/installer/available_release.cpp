/*
 * Fetches the offered release envelope and checks it against the built-in key. Any fetch, key or
 * verification failure is passed on unchanged.
 */
#include "installer/available_release.hpp"
#include "native/release_requests.hpp"

namespace jorv::installer {

Result<Release> available_release() {
  const auto envelope = native::fetch_release_envelope();
  if (!envelope) return std::unexpected(envelope.error());
  const auto key = release_key();
  if (!key) return std::unexpected(key.error());
  return verify_release(*envelope, *key);
}

}  // namespace jorv::installer
