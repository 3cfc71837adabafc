#include "crypto/minisign.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <openssl/evp.h>

#include "common/encoding.hpp"
#include "common/unique_handle.hpp"
#include "platform/fs.hpp"

namespace jorv::crypto {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kBlock = 256 * 1024;

constexpr const char* kBadKey = "The update key is not valid.";
constexpr const char* kBadSignature = "The update signature is not valid.";
constexpr const char* kOtherKey = "The update was signed with another key.";
constexpr const char* kWrongBytes = "The update signature does not match the package.";
constexpr const char* kBadComment = "The update signature's trusted comment is not genuine.";
constexpr const char* kUnreadable = "The update package could not be read.";
constexpr const char* kTooLarge = "The update package is too large.";

using MdCtx = UniquePtr<EVP_MD_CTX, EVP_MD_CTX_free>;

// Splits into lines on LF, dropping one CR before each LF. A final LF is optional.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto lf = text.find('\n');
    auto line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), N, out.begin());
}

bool ed25519_verify(const MinisignPublicKey& key, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
  const UniquePtr<EVP_PKEY, EVP_PKEY_free> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The rest of the check once the key id has matched and the file's own signature has been
// checked (`file_ok`).
Status finish(const MinisignPublicKey& key, const MinisignSignature& signature, bool file_ok) {
  if (!file_ok) return fail(kWrongBytes);
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verify(key, signature.global_signature, signed_comment)) return fail(kBadComment);
  return {};
}

std::optional<std::array<std::uint8_t, 64>> blake2b512_file(platform::ReadFile& in) {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  std::vector<char> buf(kBlock);
  for (;;) {
    const auto n = in.read_some(buf);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buf.data(), *n) != 1) return std::nullopt;
  }
  std::array<std::uint8_t, 64> digest{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) != 1 || len != digest.size()) return std::nullopt;
  return digest;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::string_view bytes) {
  std::array<std::uint8_t, 64> digest{};
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_blake2b512(), nullptr) != 1 ||
      len != digest.size())
    return std::nullopt;
  return digest;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  // Exactly two lines, each ending in a line feed.
  if (file_text.empty() || file_text.back() != '\n') return fail(kBadKey);
  auto lines = split_lines(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return fail(kBadKey);
  if (file_text.find('\r') != std::string_view::npos) return fail(kBadKey);
  auto raw = encoding::base64_decode(lines[1]);
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return fail(kBadKey);
  MinisignPublicKey key;
  copy_to(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_to(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

Result<MinisignPublicKey> parse_minisign_public_key_base64(std::string_view base64) {
  auto text = encoding::base64_decode(base64);
  if (!text) return fail(kBadKey);
  return parse_minisign_public_key(*text);
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  auto lines = split_lines(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return fail(kBadSignature);
  auto sig = encoding::base64_decode(lines[1]);
  auto global = encoding::base64_decode(lines[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return fail(kBadSignature);
  MinisignSignature out;
  const auto alg = sig->substr(0, 2);
  if (alg == "ED") {
    out.prehashed = true;
  } else if (alg == "Ed") {
    out.prehashed = false;
  } else {
    return fail(kBadSignature);
  }
  copy_to(out.key_id, std::string_view(*sig).substr(2, 8));
  copy_to(out.signature, std::string_view(*sig).substr(10, 64));
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_to(out.global_signature, *global);
  return out;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view message) {
  if (signature.key_id != key.key_id) return fail(kOtherKey);
  bool ok = false;
  if (signature.prehashed) {
    auto digest = blake2b512(message);
    if (!digest) return fail(kUnreadable);
    ok = ed25519_verify(key, signature.signature, *digest);
  } else {
    ok = ed25519_verify(key, signature.signature, as_bytes(message));
  }
  return finish(key, signature, ok);
}

Status verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                            const std::filesystem::path& file, std::uint64_t max_bytes) {
  if (signature.key_id != key.key_id) return fail(kOtherKey);
  auto in = platform::ReadFile::open(file);
  if (!in) return fail(kUnreadable);
  if (!signature.prehashed) {
    std::string whole;
    std::vector<char> buf(kBlock);
    for (;;) {
      const auto n = in->read_some(buf);
      if (!n) return fail(kUnreadable);
      if (*n == 0) break;
      if (*n > max_bytes - whole.size()) return fail(kTooLarge);
      whole.append(buf.data(), *n);
    }
    return verify_minisign(key, signature, whole);
  }
  auto digest = blake2b512_file(*in);
  if (!digest) return fail(kUnreadable);
  return finish(key, signature, ed25519_verify(key, signature.signature, *digest));
}

}  // namespace jorv::crypto
