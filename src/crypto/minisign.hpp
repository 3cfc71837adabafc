#pragma once
// Minisign signatures (Ed25519): the public-key file, the signature file and their check.
//
// A signature file has four lines: an untrusted comment, the signature ("ED": over the
// BLAKE2b-512 hash of the file; legacy "Ed": over the file itself), the trusted comment,
// and the global signature over the signature bytes followed by the trusted comment.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace jorv::crypto {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The two-line public-key file: "untrusted comment: ..." and the Base64 key line, each
// ending in a line feed.
[[nodiscard]] Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
// The same file given as strict standard Base64 of its bytes.
[[nodiscard]] Result<MinisignPublicKey> parse_minisign_public_key_base64(std::string_view base64);

// The four-line signature file; lines end in a line feed (a carriage return before it is
// allowed, the last line feed may be missing).
[[nodiscard]] Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Checks the key id, the signature over the file's bytes and the global signature over the
// trusted comment. The file is read in blocks; the legacy form, which signs the bytes
// themselves, holds them whole, so a file over max_bytes is refused ("The update package
// is too large.") before more than max_bytes are read.
[[nodiscard]] Status verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                          const std::filesystem::path& file, std::uint64_t max_bytes);

// The same check over bytes in memory.
[[nodiscard]] Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                     std::string_view message);

}  // namespace jorv::crypto
