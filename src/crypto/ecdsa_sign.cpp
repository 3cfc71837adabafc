#include "crypto/ecdsa_sign.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <array>
#include <stdexcept>

#include "common/encoding.hpp"
#include "common/unique_handle.hpp"
#include "crypto/sha256.hpp"

namespace jorv::crypto {
namespace {

constexpr std::size_t kScalarBytes = 32;
constexpr std::size_t kPointBytes = 65;

// OPENSSL_free is a macro, which cannot be passed on.
void openssl_free(unsigned char* bytes) { OPENSSL_free(bytes); }

using BnPtr = UniquePtr<BIGNUM, BN_clear_free>;
using BnCtxPtr = UniquePtr<BN_CTX, BN_CTX_free>;
using GroupPtr = UniquePtr<EC_GROUP, EC_GROUP_free>;
using PointPtr = UniquePtr<EC_POINT, EC_POINT_clear_free>;
using PkeyPtr = UniquePtr<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtxPtr = UniquePtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using BioPtr = UniquePtr<BIO, BIO_free_all>;
using ParamBldPtr = UniquePtr<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using ParamPtr = UniquePtr<OSSL_PARAM, OSSL_PARAM_free>;
using P8Ptr = UniquePtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using SigPtr = UniquePtr<ECDSA_SIG, ECDSA_SIG_free>;
using DerPtr = UniquePtr<unsigned char, openssl_free>;

const EC_GROUP* p256() {
  static const GroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  return group.get();
}
const BIGNUM* order() { return EC_GROUP_get0_order(p256()); }

BnPtr secure_bn(std::span<const unsigned char> bytes) {
  BnPtr bn(BN_secure_new());
  if (!bn || !BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), bn.get())) return nullptr;
  BN_set_flags(bn.get(), BN_FLG_CONSTTIME);
  return bn;
}

bool in_scalar_range(const BIGNUM* v) { return !BN_is_zero(v) && !BN_is_negative(v) && BN_cmp(v, order()) < 0; }

SecretBytes hmac_sha256(const SecretBytes& key, std::initializer_list<std::span<const unsigned char>> parts) {
  SecretBytes data;
  for (const auto part : parts) data.insert(data.end(), part.begin(), part.end());
  SecretBytes out(32);
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &length) ||
      length != out.size()) {
    throw std::runtime_error("HMAC-SHA-256 failed");
  }
  return out;
}

// RFC 6979 section 3.2 for qlen = hlen = 256, where bits2int is the identity on 32 bytes.
class NonceStream {
 public:
  NonceStream(std::span<const unsigned char> x, std::span<const unsigned char> h1_octets) : k_(32, 0x00), v_(32, 0x01) {
    static constexpr unsigned char zero = 0x00;
    static constexpr unsigned char one = 0x01;
    k_ = hmac_sha256(k_, {v_, {&zero, 1}, x, h1_octets});
    v_ = hmac_sha256(k_, {v_});
    k_ = hmac_sha256(k_, {v_, {&one, 1}, x, h1_octets});
    v_ = hmac_sha256(k_, {v_});
  }

  // The next candidate; the caller rejects it when it is out of range or gives r or s 0.
  SecretBytes next() {
    static constexpr unsigned char zero = 0x00;
    if (started_) {
      k_ = hmac_sha256(k_, {v_, {&zero, 1}});
      v_ = hmac_sha256(k_, {v_});
    }
    started_ = true;
    v_ = hmac_sha256(k_, {v_});
    return v_;
  }

 private:
  SecretBytes k_;
  SecretBytes v_;
  bool started_ = false;
};

// int2octets(bits2int(h) mod n).
SecretBytes reduced_digest_octets(std::span<const unsigned char> digest) {
  const BnPtr e = secure_bn(digest);
  const BnPtr reduced(BN_secure_new());
  const BnCtxPtr ctx(BN_CTX_secure_new());
  SecretBytes out(kScalarBytes);
  if (!e || !reduced || !ctx || !BN_nnmod(reduced.get(), e.get(), order(), ctx.get()) ||
      BN_bn2binpad(reduced.get(), out.data(), static_cast<int>(out.size())) != static_cast<int>(out.size())) {
    throw std::runtime_error("digest reduction failed");
  }
  return out;
}

std::optional<std::array<unsigned char, kPointBytes>> public_point(const BIGNUM* x) {
  const BnCtxPtr ctx(BN_CTX_secure_new());
  const PointPtr point(EC_POINT_new(p256()));
  std::array<unsigned char, kPointBytes> out{};
  if (!ctx || !point || !EC_POINT_mul(p256(), point.get(), x, nullptr, nullptr, ctx.get()) ||
      EC_POINT_point2oct(p256(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx.get()) !=
          out.size()) {
    return std::nullopt;
  }
  return out;
}

PkeyPtr to_pkey(const SecretBytes& scalar) {
  const BnPtr x = secure_bn(scalar);
  if (!x) return nullptr;
  const auto point = public_point(x.get());
  const ParamBldPtr bld(OSSL_PARAM_BLD_new());
  if (!point || !bld ||
      !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point->data(), point->size()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, x.get())) {
    return nullptr;
  }
  const ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  const PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) <= 0) {
    return nullptr;
  }
  return PkeyPtr(raw);
}

// The DER inside the one form the writer gives: the PRIVATE KEY block alone, 64 Base64
// characters to a line (the last one up to 64), every line ended by a line feed, nothing
// before, after or between.
std::optional<SecretBytes> pkcs8_der(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN PRIVATE KEY-----\n";
  constexpr std::string_view kEnd = "-----END PRIVATE KEY-----\n";
  if (pem.size() <= kBegin.size() + kEnd.size() || !pem.starts_with(kBegin) || !pem.ends_with(kEnd))
    return std::nullopt;
  auto body = pem.substr(kBegin.size(), pem.size() - kBegin.size() - kEnd.size());
  SecretString base64;
  while (!body.empty()) {
    const auto lf = body.find('\n');
    if (lf == std::string_view::npos) return std::nullopt;
    const auto line = body.substr(0, lf);
    body.remove_prefix(lf + 1);
    if (line.empty() || line.size() > 64 || (!body.empty() && line.size() != 64)) return std::nullopt;
    base64.append(line);
  }
  return encoding::base64_decode<SecretBytes>(base64);
}

}  // namespace

P256PrivateKey P256PrivateKey::generate(const RandomSource& random) {
  for (;;) {
    SecretBytes candidate(kScalarBytes);
    random(candidate);
    if (auto key = from_scalar(candidate)) return std::move(*key);
  }
}

std::optional<P256PrivateKey> P256PrivateKey::from_scalar(std::span<const unsigned char> scalar) {
  if (scalar.size() != kScalarBytes) return std::nullopt;
  const BnPtr x = secure_bn(scalar);
  if (!x || !in_scalar_range(x.get())) return std::nullopt;
  return P256PrivateKey(SecretBytes(scalar.begin(), scalar.end()));
}

std::optional<P256PrivateKey> P256PrivateKey::from_pkcs8_pem(std::string_view pem) {
  const auto der = pkcs8_der(pem);
  if (!der) return std::nullopt;
  const unsigned char* p = der->data();
  const P8Ptr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der->size())));
  if (!info || p != der->data() + der->size()) return std::nullopt;
  const PkeyPtr pkey(EVP_PKCS82PKEY(info.get()));
  if (!pkey || !EVP_PKEY_is_a(pkey.get(), "EC")) return std::nullopt;
  std::array<char, 64> group{};
  std::size_t group_length = 0;
  if (!EVP_PKEY_get_utf8_string_param(pkey.get(), OSSL_PKEY_PARAM_GROUP_NAME, group.data(), group.size(),
                                      &group_length) ||
      std::string_view(group.data(), group_length) != SN_X9_62_prime256v1) {
    return std::nullopt;
  }
  BIGNUM* raw = nullptr;
  if (!EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw)) return std::nullopt;
  const BnPtr x(raw);
  if (BN_num_bytes(x.get()) > static_cast<int>(kScalarBytes)) return std::nullopt;
  SecretBytes scalar(kScalarBytes);
  if (BN_bn2binpad(x.get(), scalar.data(), static_cast<int>(scalar.size())) != static_cast<int>(scalar.size())) {
    return std::nullopt;
  }
  return from_scalar(scalar);
}

std::optional<SecretString> P256PrivateKey::pkcs8_pem() const {
  const PkeyPtr pkey = to_pkey(scalar_);
  const BioPtr bio(BIO_new(BIO_s_secmem()));
  if (!pkey || !bio || !PEM_write_bio_PrivateKey(bio.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
    return std::nullopt;
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length <= 0) return std::nullopt;
  return SecretString(data, static_cast<std::size_t>(length));
}

std::optional<std::string> P256PrivateKey::public_key_pem() const {
  const PkeyPtr pkey = to_pkey(scalar_);
  const BioPtr bio(BIO_new(BIO_s_mem()));
  if (!pkey || !bio || !PEM_write_bio_PUBKEY(bio.get(), pkey.get())) return std::nullopt;
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length <= 0) return std::nullopt;
  return std::string(data, static_cast<std::size_t>(length));
}

SecretBytes rfc6979_nonce(std::span<const unsigned char> scalar, std::span<const unsigned char> digest) {
  NonceStream stream(scalar, reduced_digest_octets(digest));
  return stream.next();
}

std::optional<std::string> P256PrivateKey::sign(std::string_view message) const {
  const Sha256Digest digest = sha256(message);
  const BnPtr x = secure_bn(scalar_);
  const BnPtr e = secure_bn(digest);
  const BnCtxPtr ctx(BN_CTX_secure_new());
  const PointPtr point(EC_POINT_new(p256()));
  if (!x || !e || !ctx || !point) return std::nullopt;
  NonceStream stream(scalar_, reduced_digest_octets(digest));
  for (;;) {
    const BnPtr k = secure_bn(stream.next());
    BnPtr r(BN_new());
    BnPtr s(BN_secure_new());
    const BnPtr kinv(BN_secure_new());
    const BnPtr t(BN_secure_new());
    const BnPtr px(BN_new());
    if (!k || !r || !s || !kinv || !t || !px) return std::nullopt;
    if (!in_scalar_range(k.get())) continue;
    if (!EC_POINT_mul(p256(), point.get(), k.get(), nullptr, nullptr, ctx.get()) ||
        !EC_POINT_get_affine_coordinates(p256(), point.get(), px.get(), nullptr, ctx.get()) ||
        !BN_nnmod(r.get(), px.get(), order(), ctx.get())) {
      return std::nullopt;
    }
    if (BN_is_zero(r.get())) continue;
    // s = k^-1 (e + r x) mod n
    if (!BN_mod_inverse(kinv.get(), k.get(), order(), ctx.get()) ||
        !BN_mod_mul(t.get(), r.get(), x.get(), order(), ctx.get()) ||
        !BN_mod_add(t.get(), t.get(), e.get(), order(), ctx.get()) ||
        !BN_mod_mul(s.get(), kinv.get(), t.get(), order(), ctx.get())) {
      return std::nullopt;
    }
    if (BN_is_zero(s.get())) continue;
    SigPtr sig(ECDSA_SIG_new());
    if (!sig || !ECDSA_SIG_set0(sig.get(), r.get(), s.get())) return std::nullopt;
    r.release();
    s.release();
    unsigned char* raw = nullptr;
    const int length = i2d_ECDSA_SIG(sig.get(), &raw);
    const DerPtr der(raw);
    if (length <= 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(der.get()), static_cast<std::size_t>(length));
  }
}

}  // namespace jorv::crypto
