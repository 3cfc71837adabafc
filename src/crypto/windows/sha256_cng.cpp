// SHA-256 through Windows CNG (bcrypt).
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <new>

#include "crypto/sha256.hpp"

namespace jorv::crypto {
namespace {

BCRYPT_HASH_HANDLE as_hash(void* p) { return static_cast<BCRYPT_HASH_HANDLE>(p); }

// The system's SHA-256 provider, opened once per process and kept: CNG providers are
// meant to be shared and are safe to use from any thread.
BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) h = nullptr;
    return h;
  }();
  return provider;
}

void* new_hash() {
  BCRYPT_HASH_HANDLE hash = nullptr;
  const auto provider = sha256_provider();
  if (!provider || !BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
    throw std::bad_alloc();
  return hash;
}

}  // namespace

void Sha256::release(void* ctx) noexcept { BCryptDestroyHash(as_hash(ctx)); }

Sha256::Sha256() : ctx_(new_hash()) {}

void Sha256::update(std::string_view bytes) {
  // BCryptHashData takes a ULONG length; feed larger inputs in pieces. It cannot fail
  // for a valid hash object.
  while (!bytes.empty()) {
    const auto n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    BCryptHashData(as_hash(ctx_.get()), reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), n, 0);
    bytes.remove_prefix(n);
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  BCryptFinishHash(as_hash(ctx_.get()), out.data(), static_cast<ULONG>(out.size()), 0);
  // A finished CNG hash object cannot be fed again; start over with a new one.
  ctx_.reset(new_hash());
  return out;
}

}  // namespace jorv::crypto
