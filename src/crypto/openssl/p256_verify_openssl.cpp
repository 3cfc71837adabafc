// P-256 keys and verification through OpenSSL's EVP interface.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "crypto/p256_verify.hpp"

namespace jorv::crypto {

void P256PublicKey::release(void* key) noexcept { EVP_PKEY_free(static_cast<EVP_PKEY*>(key)); }

// Accepts only an EC key on the group OpenSSL names prime256v1 whose encoding ends exactly at the
// end of der.
std::optional<P256PublicKey> P256PublicKey::from_spki_der(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // Wrapped at once so each early return below frees the parsed key; d2i_PUBKEY advances p past
  // what it consumed.
  P256PublicKey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  auto* pkey = static_cast<const EVP_PKEY*>(key.native());
  if (!pkey) return std::nullopt;
  // Trailing bytes after the structure leave p short, and the key is refused.
  if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return std::nullopt;
  if (EVP_PKEY_get_base_id(pkey) != EVP_PKEY_EC) return std::nullopt;
  char group[64] = {};
  std::size_t group_len = 0;
  if (EVP_PKEY_get_group_name(pkey, group, sizeof group, &group_len) != 1) return std::nullopt;
  if (std::string_view(group, group_len) != "prime256v1") return std::nullopt;
  return key;
}

bool p256_verify(const P256PublicKey& key, std::string_view message, std::string_view der_signature) {
  // Strict DER first, so OpenSSL only sees minimal encodings with r and s in range.
  if (!is_strict_p256_signature(der_signature)) return false;
  const UniquePtr<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
  if (!ctx) return false;
  auto* pkey = const_cast<EVP_PKEY*>(static_cast<const EVP_PKEY*>(key.native()));
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey) != 1) return false;
  // Only a result of 1 is valid, so errors as well as mismatches give false.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der_signature.data()), der_signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace jorv::crypto
