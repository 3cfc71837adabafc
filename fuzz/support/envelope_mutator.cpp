/*
 * Supports the envelope fuzzers: it reads the development release key from the source tree's PEM
 * file once, signs texts with it, and mutates inputs so that the payload inside an envelope
 * changes and is signed again. dev_release_key gives the verifier's side of the same development
 * key, by installing a development build configuration once and reading the release key from it.
 * sign_envelope builds "nrel1." + base64url(payload) + "." + base64url(signature). mutate_envelope
 * uses sign_envelope on the mutated payload and falls back to libFuzzer's plain mutation whenever
 * no envelope can be rebuilt.
 */
#include "support/envelope_mutator.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "common/build_config.hpp"
#include "common/encoding.hpp"

// Supplied by libFuzzer: mutates data in place within max_size and returns the new size.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace jorv::fuzz {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "fuzz support: %s\n", what);
  std::abort();
}

// Loaded on the first signing and kept for the whole run; an unreadable or absent file aborts the
// run rather than producing unsigned inputs.
EVP_PKEY* signing_key() {
  static const Key key = [] {
    std::ifstream in(JORV_SOURCE_DIR "/tools/dev-keys/release-dev.key.pem", std::ios::binary);
    const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    Key k(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!k) die("the development release key could not be read");
    return k;
  }();
  return key.get();
}

// The first EVP_DigestSign call only reports the largest signature length; the real signature can
// be shorter, so the string is trimmed to the length returned by the second call.
std::string der_sign(std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::size_t len = 0;
  const auto* msg = reinterpret_cast<const unsigned char*>(message.data());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, signing_key()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, msg, message.size()) != 1)
    die("signing failed");
  std::string sig(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, msg, message.size()) != 1)
    die("signing failed");
  sig.resize(len);
  return sig;
}

bool is_base64url(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

// Built once; the build configuration is installed with dev_build set, and a key that fails to
// read aborts.
const installer::ReleaseKey& dev_release_key() {
  static const installer::ReleaseKey key = [] {
    install_build_config({.website_origin = "https://127.0.0.1:1",
                          .release_key = JORV_RELEASE_DEV_KEY,
                          .update_pubkey = "",
                          .extra_ca_file = "",
                          .dev_build = true});
    auto k = installer::release_key();
    if (!k) die("the development release key is not valid");
    return *k;
  }();
  return key;
}

// The signature covers the "nrel1." prefix together with the encoded payload, not the raw payload
// bytes.
std::string sign_envelope(std::string_view payload) {
  const std::string signed_text = "nrel1." + encoding::base64url_encode(payload);
  return signed_text + "." + encoding::base64url_encode(der_sign(signed_text));
}

std::size_t mutate_envelope(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned int seed) {
  std::minstd_rand random(seed);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto begin = text.find("nrel1.");
  // On roughly one seed in eight, libFuzzer's plain mutation runs even when an envelope is found,
  // so the prefix, the signature and the text around them change too.
  if (begin == std::string_view::npos || random() % 8 == 0) return LLVMFuzzerMutate(data, size, max_size);
  const auto rest = text.substr(begin + 6);
  const auto dot = rest.find('.');
  if (dot == std::string_view::npos) return LLVMFuzzerMutate(data, size, max_size);
  const auto payload = encoding::base64url_decode(rest.substr(0, dot));
  if (!payload) return LLVMFuzzerMutate(data, size, max_size);
  // end moves past the signature's base64url characters, so the rebuilt input keeps whatever
  // followed the old signature.
  auto end = dot + 1;
  while (end < rest.size() && is_base64url(rest[end])) ++end;

  // Base64url and the signature make the envelope about 4/3 of the payload plus ~110 bytes.
  const std::size_t room = max_size > 200 ? (max_size - 200) * 3 / 4 : 0;
  // room is the largest payload that still fits once encoded; e.g. max_size 4096 gives (4096 -
  // 200) * 3 / 4 = 2922 bytes.
  if (room == 0) return LLVMFuzzerMutate(data, size, max_size);
  std::string mutated = *payload;
  // A payload longer than room is cut to room bytes before mutation.
  const std::size_t used = std::min(mutated.size(), room);
  mutated.resize(room);
  mutated.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(mutated.data()), used, room));

  const std::string out = std::string(text.substr(0, begin)) + sign_envelope(mutated) + std::string(rest.substr(end));
  // The estimate for room can fall short, so an output over max_size falls back to the plain
  // mutation.
  if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, out.data(), out.size());
  return out.size();
}

}  // namespace jorv::fuzz
