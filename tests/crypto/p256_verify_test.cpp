/*
 * Checks P256PublicKey::from_spki_der and p256_verify against keys that OpenSSL generates on the
 * spot, so no fixed data is involved. Keys become DER through spki, and sign makes DER ECDSA
 * signatures over SHA-256 for p256_verify to accept or refuse.
 */
#include "crypto/p256_verify.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace jorv::crypto {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Encodes the key's SubjectPublicKeyInfo; i2d_PUBKEY allocates the buffer, which is copied and
// then freed.
std::string spki(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int len = i2d_PUBKEY(key, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

std::string sign(EVP_PKEY* key, std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key);
  // 80 bytes is room enough for a DER P-256 signature; the string is then cut to the length
  // actually written.
  std::size_t len = 80;
  std::string sig(len, '\0');
  EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                 reinterpret_cast<const unsigned char*>(message.data()), message.size());
  sig.resize(len);
  return sig;
}

TEST(P256Verify, KeysOfOtherCurvesOrWithTrailingBytesAreRefused) {
  Key p256(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  Key p384(EVP_EC_gen("P-384"), &EVP_PKEY_free);
  const auto der = spki(p256.get());
  // The uncompressed P-256 key encodes to 91 bytes: a 26-byte header and the 65-byte point.
  EXPECT_EQ(der.size(), 91u);
  EXPECT_TRUE(P256PublicKey::from_spki_der(der));
  EXPECT_FALSE(P256PublicKey::from_spki_der(der + '\0'));
  // Dropping the last byte leaves a truncated point.
  EXPECT_FALSE(P256PublicKey::from_spki_der(der.substr(0, 90)));
  EXPECT_FALSE(P256PublicKey::from_spki_der(spki(p384.get())));
  std::string off_curve = der;
  off_curve.back() = static_cast<char>(off_curve.back() ^ 1);
  EXPECT_FALSE(P256PublicKey::from_spki_der(off_curve));
}

TEST(P256Verify, VerifiesOnlyTheSignedMessageUnderItsKey) {
  Key signer(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  Key other(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  const auto key = *P256PublicKey::from_spki_der(spki(signer.get()));
  const auto other_key = *P256PublicKey::from_spki_der(spki(other.get()));
  const auto sig = sign(signer.get(), "message");
  EXPECT_TRUE(p256_verify(key, "message", sig));
  EXPECT_FALSE(p256_verify(key, "messagf", sig));
  EXPECT_FALSE(p256_verify(other_key, "message", sig));
  // A trailing byte after the DER signature is refused.
  EXPECT_FALSE(p256_verify(key, "message", sig + '\0'));
}

}  // namespace
}  // namespace jorv::crypto
