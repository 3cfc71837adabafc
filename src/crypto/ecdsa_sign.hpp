#pragma once
// ECDSA P-256 private keys: generation, PKCS#8 / SubjectPublicKeyInfo PEM, and
// deterministic signing (RFC 6979 with HMAC-SHA-256). The scalar is kept only in
// zeroizing memory.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto/secret.hpp"

namespace jorv::crypto {

using RandomSource = std::function<void(std::span<unsigned char>)>;

class P256PrivateKey {
 public:
  // Draws 32 bytes from random again and again until, read big-endian, they lie in
  // 1..n-1. A throwing source ends the call with its exception.
  static P256PrivateKey generate(const RandomSource& random);
  // A scalar of 32 big-endian bytes in 1..n-1; nullopt otherwise.
  static std::optional<P256PrivateKey> from_scalar(std::span<const unsigned char> scalar);
  // Exactly the text pkcs8_pem writes: one PEM block labelled "PRIVATE KEY", 64 Base64
  // characters to a line, every line ended by a line feed, nothing around it, holding a
  // PKCS#8 P-256 key with a scalar in 1..n-1. nullopt for anything else: other text around
  // or between blocks, another label, other line lengths or ends, broken Base64, another
  // curve or algorithm.
  static std::optional<P256PrivateKey> from_pkcs8_pem(std::string_view pem);

  // PKCS#8 PEM ("PRIVATE KEY"), 64 characters a line, every line ended by a line feed.
  std::optional<SecretString> pkcs8_pem() const;
  // SubjectPublicKeyInfo PEM ("PUBLIC KEY") with the uncompressed point.
  std::optional<std::string> public_key_pem() const;

  // DER ECDSA signature over SHA-256(message); the nonce is derived as RFC 6979 says,
  // so the same key and message always give the same bytes.
  std::optional<std::string> sign(std::string_view message) const;

  const SecretBytes& scalar() const { return scalar_; }

 private:
  explicit P256PrivateKey(SecretBytes scalar) : scalar_(std::move(scalar)) {}
  SecretBytes scalar_;
};

// The first nonce candidate k of RFC 6979 section 3.2 for P-256 and SHA-256, given the
// 32-byte scalar and the 32-byte message digest. Exposed for tests against the RFC's
// own vectors.
SecretBytes rfc6979_nonce(std::span<const unsigned char> scalar, std::span<const unsigned char> digest);

}  // namespace jorv::crypto
