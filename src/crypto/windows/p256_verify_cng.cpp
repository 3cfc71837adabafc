// P-256 keys and verification through Windows CNG (bcrypt).
#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "crypto/p256_verify.hpp"
#include "crypto/sha256.hpp"

namespace jorv::crypto {
namespace {

// Numbers modulo the field prime of P-256, as eight 32-bit limbs, least significant first.
using Limbs = std::array<std::uint32_t, 8>;

constexpr Limbs kPrime = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000,
                          0x00000000, 0x00000000, 0x00000001, 0xFFFFFFFF};
constexpr Limbs kB = {0x27D2604B, 0x3BCE3C3E, 0xCC53B0F6, 0x651D06B0, 0x769886BC, 0xB3EBBD55, 0xAA3A93E7, 0x5AC635D8};

// The fixed form of a P-256 SubjectPublicKeyInfo up to the point: SEQUENCE, the
// algorithm (id-ecPublicKey, prime256v1), the BIT STRING header and the uncompressed
// point's 0x04.
constexpr std::array<unsigned char, 27> kSpkiPrefix = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                                                       0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                                       0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

Limbs from_big_endian(const unsigned char* bytes) {
  Limbs out{};
  for (std::size_t i = 0; i < 32; ++i)
    out[(31 - i) / 4] |= static_cast<std::uint32_t>(bytes[i]) << (8 * ((31 - i) % 4));
  return out;
}

bool less(const Limbs& a, const Limbs& b) {
  for (std::size_t i = 8; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

// a - b, ignoring a borrow out of the top limb.
Limbs sub(const Limbs& a, const Limbs& b) {
  Limbs out{};
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t d = static_cast<std::uint64_t>(a[i]) - b[i] - borrow;
    out[i] = static_cast<std::uint32_t>(d);
    borrow = (d >> 32) & 1;
  }
  return out;
}

// (a + b) mod p for a, b below p.
Limbs add_mod(const Limbs& a, const Limbs& b) {
  Limbs out{};
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t s = static_cast<std::uint64_t>(a[i]) + b[i] + carry;
    out[i] = static_cast<std::uint32_t>(s);
    carry = s >> 32;
  }
  if (carry || !less(out, kPrime)) out = sub(out, kPrime);
  return out;
}

// (a - b) mod p for a, b below p.
Limbs sub_mod(const Limbs& a, const Limbs& b) { return less(a, b) ? add_mod(a, sub(kPrime, b)) : sub(a, b); }

// (a * b) mod p by doubling and adding; only run once per key, so plain and short wins
// over fast.
Limbs mul_mod(const Limbs& a, const Limbs& b) {
  Limbs r{};
  for (std::size_t bit = 256; bit-- > 0;) {
    r = add_mod(r, r);
    if ((b[bit / 32] >> (bit % 32)) & 1) r = add_mod(r, a);
  }
  return r;
}

// y^2 = x^3 - 3x + b over the field, with both coordinates below p.
bool on_curve(const Limbs& x, const Limbs& y) {
  if (!less(x, kPrime) || !less(y, kPrime)) return false;
  const Limbs three_x = add_mod(add_mod(x, x), x);
  const Limbs rhs = add_mod(sub_mod(mul_mod(mul_mod(x, x), x), three_x), kB);
  return mul_mod(y, y) == rhs;
}

BCRYPT_ALG_HANDLE ecdsa_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) h = nullptr;
    return h;
  }();
  return provider;
}

// The strict DER signature (already checked) as r and s of 32 bytes each.
std::array<unsigned char, 64> fixed_signature(std::string_view der) {
  std::array<unsigned char, 64> out{};
  std::string_view body = der.substr(2);
  for (std::size_t half = 0; half < 2; ++half) {
    const std::size_t len = static_cast<unsigned char>(body[1]);
    std::string_view v = body.substr(2, len);
    body.remove_prefix(2 + len);
    if (v.size() == 33) v.remove_prefix(1);
    std::memcpy(out.data() + 32 * half + (32 - v.size()), v.data(), v.size());
  }
  return out;
}

}  // namespace

void P256PublicKey::release(void* key) noexcept { BCryptDestroyKey(static_cast<BCRYPT_KEY_HANDLE>(key)); }

std::optional<P256PublicKey> P256PublicKey::from_spki_der(std::string_view der) {
  if (der.size() != kSpkiPrefix.size() + 64 || std::memcmp(der.data(), kSpkiPrefix.data(), kSpkiPrefix.size()) != 0)
    return std::nullopt;
  const auto* point = reinterpret_cast<const unsigned char*>(der.data()) + kSpkiPrefix.size();
  if (!on_curve(from_big_endian(point), from_big_endian(point + 32))) return std::nullopt;

  struct Blob {
    BCRYPT_ECCKEY_BLOB header;
    unsigned char xy[64];
  } blob{};
  blob.header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  blob.header.cbKey = 32;
  std::memcpy(blob.xy, point, 64);
  const auto provider = ecdsa_provider();
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (!provider || !BCRYPT_SUCCESS(BCryptImportKeyPair(provider, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle,
                                                       reinterpret_cast<PUCHAR>(&blob), sizeof blob, 0)))
    return std::nullopt;
  return P256PublicKey(handle);
}

bool p256_verify(const P256PublicKey& key, std::string_view message, std::string_view der_signature) {
  if (!is_strict_p256_signature(der_signature)) return false;
  auto digest = sha256(message);
  auto signature = fixed_signature(der_signature);
  auto* handle = static_cast<BCRYPT_KEY_HANDLE>(const_cast<void*>(key.native()));
  return BCryptVerifySignature(handle, nullptr, digest.data(), static_cast<ULONG>(digest.size()), signature.data(),
                               static_cast<ULONG>(signature.size()), 0) == 0;
}

}  // namespace jorv::crypto
