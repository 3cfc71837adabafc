// P-256 verification against fixed keys and signatures, so every crypto backend (OpenSSL
// here, CNG on Windows) is held to the same answers.
#include <gtest/gtest.h>

#include <string>

#include "common/encoding.hpp"
#include "crypto/p256_verify.hpp"

namespace jorv::crypto {
namespace {

// Turns each pair of hexadecimal digits into one byte; a lone last digit is dropped, and a non-hex
// pair makes std::stoi throw.
std::string bytes_of_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Builds a byte string from integer values, each narrowed to char.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// RFC 6979 appendix A.2.5: the P-256 key and its SHA-256 signatures of "sample" and "test".
const std::string kSpkiPrefix = bytes_of_hex("3059301306072A8648CE3D020106082A8648CE3D030107034200");
// An uncompressed point: the 0x04 marker followed by 32 bytes of x and 32 of y, 65 bytes in all.
const std::string kPoint = bytes_of_hex(
    "0460FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
    "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");

// DER of (r, s), each given as 32 bytes of hexadecimal.
std::string der_signature(std::string_view r_hex, std::string_view s_hex) {
  // Builds a minimal DER INTEGER. Leading zero bytes are removed while the next byte keeps the
  // value positive, and one zero byte is added when the top bit is set, so the value is never read
  // as negative.
  const auto integer = [](std::string v) {
    while (v.size() > 1 && v[0] == '\0' && !(static_cast<unsigned char>(v[1]) & 0x80)) v.erase(0, 1);
    if (static_cast<unsigned char>(v[0]) & 0x80) v.insert(0, 1, '\0');
    // A one-byte length is valid only below 128, which these values never reach.
    return bytes({0x02, static_cast<int>(v.size())}) + v;
  };
  const std::string body = integer(bytes_of_hex(r_hex)) + integer(bytes_of_hex(s_hex));
  return bytes({0x30, static_cast<int>(body.size())}) + body;
}

// Both r and s here begin with a byte whose top bit is set, so each gains a zero byte and becomes
// 33 bytes. The body is then 2 + 33 twice, 70 bytes, under the 0x30 tag.
const std::string kSample = der_signature("EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
                                          "F7C8E4B09974281E6660F77323814EF88F2B36D38C197BF8010494E147E30600");
// This s begins with 0x01, so no byte is added or removed and it stays 32 bytes.
const std::string kTest = der_signature("F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
                                        "019D33413B0F0EF00E29FACAAE5CA26933049DB46021A62DE6F1A6BDDD2F42B1");

TEST(P256Vectors, VerifiesTheRfcSignaturesOnlyForTheirMessages) {
  const auto key = P256PublicKey::from_spki_der(kSpkiPrefix + kPoint);
  ASSERT_TRUE(key);
  EXPECT_TRUE(p256_verify(*key, "sample", kSample));
  EXPECT_TRUE(p256_verify(*key, "test", kTest));
  // A signature is tied to its own message, so another message, a one-letter change and a trailing
  // byte after the DER are all refused.
  EXPECT_FALSE(p256_verify(*key, "test", kSample));
  EXPECT_FALSE(p256_verify(*key, "samplf", kSample));
  EXPECT_FALSE(p256_verify(*key, "sample", kSample + '\0'));
  std::string flipped = kSample;
  // Index 10 falls inside the bytes of r, past the two headers and r's zero byte.
  flipped[10] = static_cast<char>(flipped[10] ^ 1);
  EXPECT_FALSE(p256_verify(*key, "sample", flipped));
}

TEST(P256Vectors, KeysOffTheCurveOrOfAnotherFormAreRefused) {
  const std::string good = kSpkiPrefix + kPoint;
  ASSERT_TRUE(P256PublicKey::from_spki_der(good));
  std::string off_curve = good;
  // Flipping the lowest bit of y leaves a point that the parser must reject as off the curve.
  off_curve.back() = static_cast<char>(off_curve.back() ^ 1);
  // Each entry differs from the good key in one way and must be refused; on failure the offending
  // DER is printed in hex.
  const std::string cases[] = {
      off_curve,
      good + '\0',                                                   // trailing byte
      good.substr(0, good.size() - 1),                               // short
      kSpkiPrefix + std::string(65, '\0').replace(0, 1, 1, '\x04'),  // the point at zero
      kSpkiPrefix + "\x04" + std::string(64, '\xFF'),                // coordinates above p
      "",
  };
  for (const auto& der : cases) EXPECT_FALSE(P256PublicKey::from_spki_der(der)) << encoding::hex_lower(der);
}

TEST(P256Verify, StrictSignatureForm) {
  // Hand-built DER signatures, each paired with whether the strict check accepts it. The second
  // accepted entry needs its zero byte because 0x80 has the top bit set, and the nine-byte body
  // holds a third INTEGER.
  const std::pair<std::string, bool> cases[] = {
      {bytes({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}), true},
      {bytes({0x30, 0x07, 0x02, 0x02, 0x00, 0x80, 0x02, 0x01, 0x01}), true},
      {bytes({0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01}), false},        // r = 0
      {bytes({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x81}), false},        // s negative
      {bytes({0x30, 0x07, 0x02, 0x02, 0x00, 0x01, 0x02, 0x01, 0x01}), false},  // redundant zero
      {bytes({0x30, 0x81, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}), false},  // long length form
      {bytes({0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}), false},        // length past the end
      {bytes({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x00}), false},  // trailing byte
      {bytes({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x02, 0x01}), false},        // short integer
      {bytes({0x30, 0x09, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}), false},
      {"", false},
  };
  // The size is printed on failure because the entries have no names.
  for (const auto& [der, ok] : cases) EXPECT_EQ(is_strict_p256_signature(der), ok) << der.size();

  // r = n - 1 passes, r = n fails.
  std::string n =
      bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
             0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51});
  // A 38-byte sequence holding r as a 33-byte INTEGER, with a zero byte first because n starts
  // with 0xFF, and s = 1 as three bytes.
  const auto with_r = [](const std::string& r) {
    return bytes({0x30, 0x26, 0x02, 0x21, 0x00}) + r + bytes({0x02, 0x01, 0x01});
  };
  std::string below = n;
  // n ends in 0x51, so ending in 0x50 gives n - 1.
  below.back() = 0x50;
  EXPECT_TRUE(is_strict_p256_signature(with_r(below)));
  EXPECT_FALSE(is_strict_p256_signature(with_r(n)));
}

}  // namespace
}  // namespace jorv::crypto
