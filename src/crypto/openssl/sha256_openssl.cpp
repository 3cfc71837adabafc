// SHA-256 through OpenSSL's EVP interface.
#include "crypto/sha256.hpp"

#include <new>

#include <openssl/evp.h>

namespace jorv::crypto {
namespace {

EVP_MD_CTX* as_ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

}  // namespace

void Sha256::release(void* ctx) noexcept { EVP_MD_CTX_free(as_ctx(ctx)); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  // A context that cannot be made or set up is reported as bad_alloc, so a built Sha256 always
  // holds a ready context.
  if (!ctx_ || EVP_DigestInit_ex(as_ctx(ctx_.get()), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

void Sha256::update(std::string_view bytes) {
  // Cannot fail for an initialised SHA-256 context.
  EVP_DigestUpdate(as_ctx(ctx_.get()), bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(as_ctx(ctx_.get()), out.data(), &len);
  // Reinitialising after the final step lets the same object hash a new message.
  EVP_DigestInit_ex(as_ctx(ctx_.get()), EVP_sha256(), nullptr);
  return out;
}

}  // namespace jorv::crypto
