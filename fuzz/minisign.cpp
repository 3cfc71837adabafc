// The Minisign public-key and signature files, and the check of a signature with the
// development update key over a fixed message.
//
// The first byte chooses the reader. Properties: what a reader accepts is exactly the
// canonical text of what it read (the Base64 lines encode back to themselves).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/encoding.hpp"
#include "crypto/minisign.hpp"

namespace {

constexpr std::string_view kDevUpdateKey =
    "untrusted comment: minisign public key 4B06C5BD1642C87D\n"
    "RWR9yEIWvcUGSz9X+tqa1O1NijTAfqWqj0xbSv1IbQg9PGvXWVT/sZiB\n";

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

std::string bytes(const auto& array) { return std::string(array.begin(), array.end()); }

// The lines as the reader splits them: on LF, one CR before each LF dropped.
std::string line(std::string_view text, int n) {
  for (int i = 0; i < n; ++i) text.remove_prefix(text.find('\n') + 1);
  auto l = text.substr(0, text.find('\n'));
  if (l.size() < text.size() && l.ends_with('\r')) l.remove_suffix(1);
  return std::string(l);
}

void check_key(std::string_view text, const jorv::crypto::MinisignPublicKey& key) {
  if (jorv::encoding::base64_encode("Ed" + bytes(key.key_id) + bytes(key.key)) != line(text, 1))
    finding("a key line that is not the key's canonical Base64 was accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const auto dev_key = jorv::crypto::parse_minisign_public_key(kDevUpdateKey);
  if (!dev_key) finding("the development update key does not read");
  switch (data[0] % 3) {
    case 0: {
      const auto sig = jorv::crypto::parse_minisign_signature(text);
      if (!sig) break;
      const std::string alg = sig->prehashed ? "ED" : "Ed";
      if (jorv::encoding::base64_encode(alg + bytes(sig->key_id) + bytes(sig->signature)) != line(text, 1) ||
          jorv::encoding::base64_encode(bytes(sig->global_signature)) != line(text, 3))
        finding("a signature line that is not canonical Base64 was accepted");
      if (!line(text, 2).starts_with("trusted comment: ") || line(text, 2).substr(17) != sig->trusted_comment)
        finding("the trusted comment was misread");
      (void)jorv::crypto::verify_minisign(*dev_key, *sig, "fixed message");
      break;
    }
    case 1:
      if (const auto key = jorv::crypto::parse_minisign_public_key(text)) check_key(text, *key);
      break;
    case 2:
      if (const auto key = jorv::crypto::parse_minisign_public_key_base64(text)) {
        const auto decoded = jorv::encoding::base64_decode(text);
        if (!decoded) finding("a key given in invalid Base64 was accepted");
        check_key(*decoded, *key);
      }
      break;
  }
  return 0;
}
