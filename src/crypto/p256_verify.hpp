#pragma once
// ECDSA P-256 / SHA-256 verification with strict DER signatures.
#include <optional>
#include <string_view>

#include "common/unique_handle.hpp"

namespace jorv::crypto {

// A P-256 public key (a point on the curve).
class P256PublicKey {
 public:
  // A DER SubjectPublicKeyInfo with id-ecPublicKey on P-256 and nothing after it.
  static std::optional<P256PublicKey> from_spki_der(std::string_view der);
  const void* native() const { return key_.get(); }

 private:
  // Each backend's key (an EVP_PKEY, a CNG key handle) and its release.
  static void release(void* key) noexcept;
  explicit P256PublicKey(void* key) : key_(key) {}
  UniquePtr<void, release> key_;
};

// A DER SEQUENCE of two INTEGERs r and s, minimally encoded, each in 1..n-1 for the
// order n of P-256, with nothing after the SEQUENCE.
bool is_strict_p256_signature(std::string_view der);

// True when der_signature (strict, as above) signs SHA-256(message) under key.
bool p256_verify(const P256PublicKey& key, std::string_view message, std::string_view der_signature);

}  // namespace jorv::crypto
