/*
 * Checks the one-shot sha256 against known digests, and shows that the incremental Sha256 gives
 * the same result and starts over after each finish.
 */
#include "crypto/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/encoding.hpp"

namespace jorv::crypto {
namespace {

std::string hex(const Sha256Digest& d) { return encoding::hex_lower(std::span<const unsigned char>(d)); }

TEST(Sha256, KnownVectors) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Covers the empty input, a 56-byte input that needs a second padding block, and a million
  // bytes.
  for (const auto& [input, digest] : cases) EXPECT_EQ(hex(sha256(input)), digest) << input.size();
}

TEST(Sha256, PiecesEqualTheWholeAndFinishStartsOver) {
  const std::string data(300000, 'z');
  Sha256 h;
  // Pieces of 4099 bytes end in the middle of 64-byte blocks; the last piece is 773 bytes because
  // substr stops at the end.
  for (std::size_t i = 0; i < data.size(); i += 4099) h.update(std::string_view(data).substr(i, 4099));
  EXPECT_EQ(h.finish(), sha256(data));
  // After finish the object hashes new input from scratch, with nothing of the 300000 bytes
  // carried over.
  h.update("abc");
  EXPECT_EQ(h.finish(), sha256("abc"));
}

}  // namespace
}  // namespace jorv::crypto
