// Test signatures and keys through OpenSSL.
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "signer.hpp"

namespace jorv::testing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

}  // namespace

// Signs the message with SHA-256 through EVP_DigestSign, which gives a DER-encoded ECDSA signature
// for an EC key. A PEM that does not parse, or any signing failure, returns an empty string.
std::string der_sign(std::string_view message, const std::string& private_pem) {
  Bio bio(BIO_new_mem_buf(private_pem.data(), static_cast<int>(private_pem.size())), &BIO_free);
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return {};
  std::size_t len = 0;
  const auto* msg = reinterpret_cast<const unsigned char*>(message.data());
  // The first call passes no buffer and only reports the largest size. The second call writes the
  // signature, and the resize trims it to the actual length, since DER signatures vary by a few
  // bytes.
  if (EVP_DigestSign(ctx.get(), nullptr, &len, msg, message.size()) != 1) return {};
  std::string sig(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, msg, message.size()) != 1)
    return {};
  sig.resize(len);
  return sig;
}

// The private key is written as unencrypted PEM. spki_der stays empty if the public key cannot be
// encoded, and both fields are empty when generation fails.
GeneratedKey generate_key(const char* curve) {
  Key key(EVP_EC_gen(curve), &EVP_PKEY_free);
  GeneratedKey out;
  if (!key) return out;
  Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  out.private_pem.assign(data, static_cast<std::size_t>(n));
  unsigned char* der = nullptr;
  const int len = i2d_PUBKEY(key.get(), &der);
  if (len > 0) out.spki_der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

}  // namespace jorv::testing
