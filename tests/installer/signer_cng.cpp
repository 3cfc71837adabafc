// Test signatures through Windows CNG, for the Windows build's tests: the PEM key is the
// PKCS#8 form that OpenSSL writes for P-256 (with its public point).
#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "common/encoding.hpp"
#include "crypto/sha256.hpp"
#include "signer.hpp"

namespace jorv::testing {
namespace {

// The key's DER must begin with kPkcs8Prefix, hold the 32-byte private scalar right after it, then
// kPointPrefix and the 64-byte public point. der_sign compares these prefixes byte for byte, so it
// accepts only that exact layout.
constexpr unsigned char kPkcs8Prefix[] = {0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86,
                                          0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D,
                                          0x03, 0x01, 0x07, 0x04, 0x6D, 0x30, 0x6B, 0x02, 0x01, 0x01, 0x04, 0x20};
constexpr unsigned char kPointPrefix[] = {0xA1, 0x44, 0x03, 0x42, 0x00, 0x04};

// Joins the base64 lines from the first BEGIN line up to the next END line, dropping any CR, then
// decodes them. Text before BEGIN is ignored, and undecodable text gives an empty string, which
// the length check in der_sign rejects.
std::string pem_body(const std::string& pem) {
  std::string b64;
  bool inside = false;
  std::size_t start = 0;
  while (start < pem.size()) {
    std::size_t end = pem.find('\n', start);
    if (end == std::string::npos) end = pem.size();
    std::string line = pem.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("-----BEGIN"))
      inside = true;
    else if (line.starts_with("-----END"))
      break;
    else if (inside)
      b64 += line;
    start = end + 1;
  }
  return encoding::base64_decode(b64).value_or("");
}

// Encodes a big-endian unsigned value as a DER INTEGER. Redundant leading zero bytes are dropped,
// and a zero byte is added when the top bit is set. For example, 00 00 7F.. shrinks to 30 bytes,
// while 80.. becomes 00 80.. with length 33.
std::string der_integer(std::string v) {
  while (v.size() > 1 && v[0] == '\0' && !(static_cast<unsigned char>(v[1]) & 0x80)) v.erase(0, 1);
  if (static_cast<unsigned char>(v[0]) & 0x80) v.insert(0, 1, '\0');
  return std::string{'\x02', static_cast<char>(v.size())} + v;
}

}  // namespace

std::string der_sign(std::string_view message, const std::string& private_pem) {
  const std::string der = pem_body(private_pem);
  // With 36 prefix bytes, the scalar starts at offset 36 and the point at 36 + 32 + 6 = 74, so a
  // matching key is exactly 138 bytes.
  constexpr std::size_t d_at = sizeof kPkcs8Prefix, point_at = d_at + 32 + sizeof kPointPrefix;
  if (der.size() != point_at + 64 || std::memcmp(der.data(), kPkcs8Prefix, sizeof kPkcs8Prefix) != 0 ||
      std::memcmp(der.data() + d_at + 32, kPointPrefix, sizeof kPointPrefix) != 0)
    return {};
  struct Blob {
    BCRYPT_ECCKEY_BLOB header;
    // After the header, the CNG P-256 private blob holds X, Y and then the private scalar, each 32
    // bytes, so they are copied in that order.
    unsigned char xyd[96];
  } blob{};
  blob.header.dwMagic = BCRYPT_ECDSA_PRIVATE_P256_MAGIC;
  blob.header.cbKey = 32;
  std::memcpy(blob.xyd, der.data() + point_at, 64);
  std::memcpy(blob.xyd + 64, der.data() + d_at, 32);

  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_KEY_HANDLE key = nullptr;
  std::string out;
  if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)) &&
      BCRYPT_SUCCESS(BCryptImportKeyPair(alg, nullptr, BCRYPT_ECCPRIVATE_BLOB, &key, reinterpret_cast<PUCHAR>(&blob),
                                         sizeof blob, 0))) {
    auto digest = crypto::sha256(message);
    unsigned char sig[64];
    ULONG len = 0;
    // CNG returns r and s raw, 32 bytes each, and they are rewritten as a DER SEQUENCE of two
    // INTEGERs. The body is at most 70 bytes, so a one-byte length fits.
    if (BCRYPT_SUCCESS(BCryptSignHash(key, nullptr, digest.data(), 32, sig, sizeof sig, &len, 0)) && len == 64) {
      const std::string body = der_integer(std::string(reinterpret_cast<char*>(sig), 32)) +
                               der_integer(std::string(reinterpret_cast<char*>(sig) + 32, 32));
      out = std::string{'\x30', static_cast<char>(body.size())} + body;
    }
  }
  if (key) BCryptDestroyKey(key);
  if (alg) BCryptCloseAlgorithmProvider(alg, 0);
  // The blob's copy of the private scalar is wiped on every path, and out stays empty after any
  // failure.
  SecureZeroMemory(&blob, sizeof blob);
  return out;
}

}  // namespace jorv::testing
