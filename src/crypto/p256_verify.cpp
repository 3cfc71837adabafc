#include "crypto/p256_verify.hpp"

#include <array>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace jorv::crypto {
namespace {

constexpr std::array<unsigned char, 32> kOrder = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

// Reads one minimally encoded positive INTEGER below the order; advances in.
bool read_scalar(std::string_view& in) {
  if (in.size() < 2 || static_cast<unsigned char>(in[0]) != 0x02) return false;
  const std::size_t len = static_cast<unsigned char>(in[1]);
  if (len == 0 || len > 33 || in.size() < 2 + len) return false;
  std::string_view v = in.substr(2, len);
  in.remove_prefix(2 + len);
  const auto first = static_cast<unsigned char>(v[0]);
  if (first & 0x80) return false;  // negative
  if (first == 0) {
    // A leading zero only to keep the next byte's high bit from reading as a sign.
    if (v.size() == 1 || !(static_cast<unsigned char>(v[1]) & 0x80)) return false;
    v.remove_prefix(1);
  }
  if (v.size() > kOrder.size()) return false;
  if (v.size() < kOrder.size()) return true;  // shorter than n and non-zero
  return std::memcmp(v.data(), kOrder.data(), kOrder.size()) < 0;
}

}  // namespace

std::optional<P256PublicKey> P256PublicKey::from_spki_der(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  EVP_PKEY* raw = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
  if (!raw) return std::nullopt;
  std::shared_ptr<void> key(raw, [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); });
  if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return std::nullopt;
  if (EVP_PKEY_get_base_id(raw) != EVP_PKEY_EC) return std::nullopt;
  char group[64] = {};
  std::size_t group_len = 0;
  if (EVP_PKEY_get_group_name(raw, group, sizeof group, &group_len) != 1) return std::nullopt;
  if (std::string_view(group, group_len) != "prime256v1") return std::nullopt;
  return P256PublicKey(std::move(key));
}

bool is_strict_p256_signature(std::string_view der) {
  if (der.size() < 2 || static_cast<unsigned char>(der[0]) != 0x30) return false;
  const std::size_t len = static_cast<unsigned char>(der[1]);
  // The longest signature body is 70 bytes, so only the short length form is DER.
  if (len >= 0x80 || der.size() != 2 + len) return false;
  std::string_view body = der.substr(2);
  return read_scalar(body) && read_scalar(body) && body.empty();
}

bool p256_verify(const P256PublicKey& key, std::string_view message, std::string_view der_signature) {
  if (!is_strict_p256_signature(der_signature)) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx) return false;
  auto* pkey = const_cast<EVP_PKEY*>(static_cast<const EVP_PKEY*>(key.native()));
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der_signature.data()),
                          der_signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace jorv::crypto
