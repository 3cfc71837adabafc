/*
 * Wraps OpenSSL for SHA-256 hashing, random hex tokens and P-256 ECDSA checks. Both key functions
 * go through read_p256_public_key, which returns an empty pointer for anything but an EC key on
 * prime256v1. A wrong key type therefore yields nullopt or false rather than an exception.
 * sha256_hex and random_hex throw when OpenSSL fails. OpenSSL objects sit in unique_ptr with their
 * free functions so early returns release them; the exception is the DER buffer, which is freed by
 * hand.
 */
#include "crypto.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include "common/encoding.hpp"

namespace devservice {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Returns an empty PKey when the BIO cannot be made, the text holds no PEM public key, the key is
// not EC, or its group name is not prime256v1.
PKey read_p256_public_key(std::string_view pem) {
  PKey none(nullptr, EVP_PKEY_free);
  // BIO_new_mem_buf reads the view's bytes in place, so pem must outlive bio; the size is narrowed
  // to int.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return none;
  PKey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key || !EVP_PKEY_is_a(key.get(), "EC")) return none;
  char curve[32] = {};
  std::size_t len = 0;
  if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve, sizeof curve, &len) != 1 ||
      std::string_view(curve, len) != "prime256v1") {
    return none;
  }
  return key;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  // For SHA-256, n is 32, so the result is 64 lower-case hex characters.
  return jorv::encoding::hex_lower(std::string_view(reinterpret_cast<const char*>(digest), n));
}

std::string random_hex(std::size_t n) {
  std::string bytes(n, '\0');
  // RAND_bytes takes an int count, so n is narrowed; the result has 2n characters.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) {
    throw std::runtime_error("random source failed");
  }
  return jorv::encoding::hex_lower(bytes);
}

std::optional<std::string> p256_key_fingerprint(std::string_view public_key_pem) {
  PKey key = read_p256_public_key(public_key_pem);
  if (!key) return std::nullopt;
  unsigned char* der = nullptr;
  // i2d_PUBKEY allocates der and re-encodes the key, so the fingerprint follows the key itself and
  // not the PEM's line breaks or whitespace.
  const int n = i2d_PUBKEY(key.get(), &der);
  if (n <= 0) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const bool ok = EVP_Digest(der, static_cast<std::size_t>(n), digest, &len, EVP_sha256(), nullptr) == 1;
  // Freed before the ok check so that the buffer is released on success and failure alike.
  OPENSSL_free(der);
  if (!ok) return std::nullopt;
  return "SHA256:" + jorv::encoding::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

bool verify_p256_signature(std::string_view public_key_pem, std::string_view message, std::string_view der) {
  PKey key = read_p256_public_key(public_key_pem);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Binding SHA-256 here lets the one-shot EVP_DigestVerify below hash message itself, so callers
  // pass the raw message, not a digest.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  // OpenSSL re-encodes the parsed signature and refuses anything but the canonical DER.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace devservice
