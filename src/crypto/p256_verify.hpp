#pragma once
// ECDSA P-256 / SHA-256 verification with strict DER signatures.
#include <memory>
#include <optional>
#include <string_view>

namespace jorv::crypto {

// A P-256 public key (a point on the curve).
class P256PublicKey {
 public:
  // A DER SubjectPublicKeyInfo with id-ecPublicKey on P-256 and nothing after it.
  static std::optional<P256PublicKey> from_spki_der(std::string_view der);
  const void* native() const { return key_.get(); }

 private:
  explicit P256PublicKey(std::shared_ptr<void> key) : key_(std::move(key)) {}
  std::shared_ptr<void> key_;
};

// A DER SEQUENCE of two INTEGERs r and s, minimally encoded, each in 1..n-1 for the
// order n of P-256, with nothing after the SEQUENCE.
bool is_strict_p256_signature(std::string_view der);

// True when der_signature (strict, as above) signs SHA-256(message) under key.
bool p256_verify(const P256PublicKey& key, std::string_view message, std::string_view der_signature);

}  // namespace jorv::crypto
