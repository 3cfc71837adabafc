#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/encoding.hpp"
#include "crypto/ecdsa_sign.hpp"

namespace jorv::crypto {
namespace {

std::vector<unsigned char> unhex(std::string_view hex) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string hex_of(std::span<const unsigned char> bytes) { return encoding::hex_lower(bytes); }

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// RFC 6979 appendix A.2.5: P-256 with SHA-256.
constexpr std::string_view kRfcKey = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
constexpr std::string_view kOrderHex = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";

struct RfcVector {
  const char* message;
  const char* k;
  const char* r;
  const char* s;
};

TEST(Rfc6979, MatchesTheRfcVectorsForP256WithSha256) {
  const RfcVector vectors[] = {
      {"sample", "A6E3C57DD01ABE90086538398355DD4C3B17AA873382B0F24D6129493D8AAD60",
       "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
       "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
      {"test", "D16B6AE827F17175E040871A1C7EC3500192C4C92677336EC2537ACAEE0008E0",
       "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
       "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
  };
  const auto key = P256PrivateKey::from_scalar(unhex(kRfcKey));
  ASSERT_TRUE(key);
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.message);
    unsigned char digest[32];
    const std::string_view m = v.message;
    ASSERT_TRUE(EVP_Digest(m.data(), m.size(), digest, nullptr, EVP_sha256(), nullptr));
    EXPECT_EQ(hex_of(rfc6979_nonce(key->scalar(), digest)), lower(v.k));

    const auto der = key->sign(m);
    ASSERT_TRUE(der);
    const auto* p = reinterpret_cast<const unsigned char*>(der->data());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der->size()));
    ASSERT_NE(sig, nullptr);
    unsigned char r[32];
    unsigned char s[32];
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), r, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), s, 32);
    ECDSA_SIG_free(sig);
    EXPECT_EQ(hex_of(r), lower(v.r));
    EXPECT_EQ(hex_of(s), lower(v.s));
  }
}

TEST(P256PrivateKey, ScalarRangeIsOneToOrderMinusOne) {
  auto order_minus_one = unhex(kOrderHex);
  order_minus_one.back() -= 1;
  std::vector<unsigned char> one(32, 0);
  one.back() = 1;
  EXPECT_TRUE(P256PrivateKey::from_scalar(one));
  EXPECT_TRUE(P256PrivateKey::from_scalar(order_minus_one));
  EXPECT_FALSE(P256PrivateKey::from_scalar(std::vector<unsigned char>(32, 0)));
  EXPECT_FALSE(P256PrivateKey::from_scalar(unhex(kOrderHex)));
  EXPECT_FALSE(P256PrivateKey::from_scalar(std::vector<unsigned char>(32, 0xFF)));
  EXPECT_FALSE(P256PrivateKey::from_scalar(std::vector<unsigned char>(31, 1)));
}

TEST(P256PrivateKey, GenerationDrawsAgainUntilTheScalarIsInRange) {
  // 0, then n, then a valid scalar.
  std::vector<std::vector<unsigned char>> draws = {std::vector<unsigned char>(32, 0), unhex(kOrderHex), unhex(kRfcKey)};
  std::size_t calls = 0;
  const auto key = P256PrivateKey::generate([&](std::span<unsigned char> buf) {
    ASSERT_EQ(buf.size(), 32u);
    std::copy(draws[calls].begin(), draws[calls].end(), buf.begin());
    ++calls;
  });
  EXPECT_EQ(calls, 3u);
  EXPECT_EQ(hex_of(key.scalar()), lower(std::string(kRfcKey)));
}

void expect_pem_shape(std::string_view pem, std::string_view label) {
  const std::string begin = "-----BEGIN " + std::string(label) + "-----\n";
  const std::string end = "-----END " + std::string(label) + "-----\n";
  ASSERT_TRUE(pem.starts_with(begin)) << pem;
  ASSERT_TRUE(pem.ends_with(end)) << pem;
  const auto body = pem.substr(begin.size(), pem.size() - begin.size() - end.size());
  std::size_t pos = 0;
  while (pos < body.size()) {
    const auto nl = body.find('\n', pos);
    ASSERT_NE(nl, std::string_view::npos);
    const auto line = nl - pos;
    const bool last = nl + 1 == body.size();
    EXPECT_TRUE(line == 64 || (last && line > 0 && line < 64)) << "line of " << line;
    pos = nl + 1;
  }
}

TEST(P256PrivateKey, PemTextsRoundTripAndHaveSixtyFourCharacterLines) {
  const auto key = P256PrivateKey::generate([](std::span<unsigned char> b) {
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i + 7);
  });
  const auto priv = key.pkcs8_pem();
  const auto pub = key.public_key_pem();
  ASSERT_TRUE(priv && pub);
  expect_pem_shape(*priv, "PRIVATE KEY");
  expect_pem_shape(*pub, "PUBLIC KEY");
  const auto back = P256PrivateKey::from_pkcs8_pem(*priv);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->scalar(), key.scalar());
  EXPECT_EQ(back->public_key_pem(), pub);

  // The public key is a P-256 SubjectPublicKeyInfo with the 65-byte uncompressed point.
  BIO* bio = BIO_new_mem_buf(pub->data(), static_cast<int>(pub->size()));
  EVP_PKEY* pkey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(pkey, nullptr);
  unsigned char* der = nullptr;
  const int der_length = i2d_PUBKEY(pkey, &der);
  EVP_PKEY_free(pkey);
  EXPECT_EQ(der_length, 91);
  EXPECT_EQ(der[26], 0x04);
  OPENSSL_free(der);
}

std::string pem_of_generated(const char* algorithm, const char* curve) {
  EVP_PKEY* pkey =
      curve ? EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm, curve) : EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  EVP_PKEY_free(pkey);
  return out;
}

TEST(P256PrivateKey, RefusesKeysThatAreNotP256Pkcs8) {
  const auto good = *P256PrivateKey::from_scalar(unhex(kRfcKey))->pkcs8_pem();
  std::string relabelled(good);
  relabelled.replace(relabelled.find("PRIVATE KEY"), 11, "EC PRIVATE KEY");
  relabelled.replace(relabelled.rfind("PRIVATE KEY"), 11, "EC PRIVATE KEY");
  std::string broken(good);
  broken[40] = '*';
  const auto crlf = [](std::string text) {
    for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    return text;
  };
  // The same Base64 in lines of 76 characters.
  const std::string begin = "-----BEGIN PRIVATE KEY-----\n", end = "-----END PRIVATE KEY-----\n";
  std::string base64;
  for (char c : good.substr(begin.size(), good.size() - begin.size() - end.size()))
    if (c != '\n') base64 += c;
  const auto rewrapped = [&](std::size_t width) {
    std::string text = begin;
    for (std::size_t at = 0; at < base64.size(); at += width) text += base64.substr(at, width) + "\n";
    return text + end;
  };
  ASSERT_EQ(rewrapped(64), std::string(good));
  const auto other_key =
      *P256PrivateKey::from_scalar(unhex("0000000000000000000000000000000000000000000000000000000000000007"))
           ->pkcs8_pem();
  const std::string ec_block = "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEIA==\n-----END EC PRIVATE KEY-----\n";
  const std::string cases[] = {
      "",
      "not a key",
      relabelled,
      broken,
      // Text around the block, or another block first: only what the writer writes is read.
      "junk\n" + std::string(good),
      std::string(good) + "junk",
      std::string(good) + "\n",
      " " + std::string(good),
      ec_block + std::string(good),
      std::string(good) + std::string(other_key),
      std::string(other_key) + std::string(good),
      // Other line ends and lengths, and no final line feed.
      crlf(std::string(good)),
      rewrapped(76),
      rewrapped(48),
      std::string(good).substr(0, good.size() - 1),
      std::string(good).replace(good.find('\n', begin.size()), 1, " "),
      begin + end,
      begin + base64 + "\n" + end,
      pem_of_generated("EC", "secp384r1"),
      pem_of_generated("EC", "secp256k1"),
      pem_of_generated("ED25519", nullptr),
  };
  for (const auto& pem : cases) EXPECT_FALSE(P256PrivateKey::from_pkcs8_pem(pem)) << pem;
}

TEST(P256PrivateKey, SignatureVerifiesWithTheOpensslCommandLine) {
  const auto key = P256PrivateKey::generate([](std::span<unsigned char> b) {
    for (auto& c : b) c = 0x42;
  });
  const std::string message =
      "jorv-native-v1\nPOST\n/api/native/catalog\n1700000000\n00112233445566778899aabbccddeeff\n"
      "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";
  const auto der = key.sign(message);
  ASSERT_TRUE(der);
  EXPECT_LE(der->size(), 72u);
  EXPECT_EQ(key.sign(message), der) << "deterministic";

  const auto dir = std::filesystem::temp_directory_path() / ("ecdsa-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const char* name, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  };
  write("pub.pem", *key.public_key_pem());
  write("msg", message);
  write("sig.der", *der);
  const std::string cmd = "openssl dgst -sha256 -verify " + (dir / "pub.pem").string() + " -signature " +
                          (dir / "sig.der").string() + " " + (dir / "msg").string() + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  write("msg", message + "x");
  EXPECT_NE(std::system(cmd.c_str()), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace jorv::crypto
