/*
 * One-shot hashing: feeds all bytes to a fresh Sha256, then finishes.
 */
#include "crypto/sha256.hpp"

namespace jorv::crypto {

Sha256Digest sha256(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

}  // namespace jorv::crypto
