/*
 * Exercises the minisign signature and public-key parsers and the two verifiers against signatures
 * that a reference signing tool makes over a small package in a temporary directory. The fixture's
 * sign helper writes the package's .minisig beside it, so each call replaces the previous
 * signature file, and a test that reads that file must do so right after signing. Where both forms
 * apply, each case runs in the prehashed and the legacy form, and every refusal is checked by the
 * exact user-facing sentence the verifier returns.
 */
#include "crypto/minisign.hpp"

#include <gtest/gtest.h>

#include "common/encoding.hpp"
#include "test_files.hpp"

namespace jorv::crypto {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Exact error texts from the verifiers: the key id differs, the package signature fails, or the
// global signature over the trusted comment fails.
constexpr const char* kOtherKey = "The update was signed with another key.";
constexpr const char* kWrongBytes = "The update signature does not match the package.";
constexpr const char* kBadComment = "The update signature's trusted comment is not genuine.";
// 1 << 20 is 1,048,576 bytes, far above the test package, so only the limit test ever reaches a
// size cap.
constexpr std::uint64_t kCap = 1 << 20;

class MinisignTest : public ::testing::Test {
 protected:
  // Every test starts from the same package text and the development public key; a key that fails
  // to parse stops the test before any verification.
  void SetUp() override {
    write_text(package_, "package bytes \x01\x02\x03 and more\n");
    auto key = parse_minisign_public_key(read_text(testing::dev_update_pub()));
    ASSERT_TRUE(key) << key.error();
    key_ = *key;
  }

  // Signs the package with the development secret key and parses the resulting .minisig; legacy
  // selects the form that signs the whole file rather than its hash.
  MinisignSignature sign(const std::string& comment, bool legacy = false) {
    testing::minisign_sign(testing::dev_update_key(), package_, comment, legacy);
    auto sig = parse_minisign_signature(read_text(package_.string() + ".minisig"));
    // This check is non-fatal because the helper returns a value; on a parse failure the caller
    // gets an empty signature, and the test then fails at verification.
    EXPECT_TRUE(sig) << sig.error();
    return sig.value_or(MinisignSignature{});
  }

  TempDir dir_;
  std::filesystem::path package_ = dir_ / "jorv-hub-setup";
  MinisignPublicKey key_;
};

TEST_F(MinisignTest, ReferenceSignaturesVerifyInBothForms) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    auto sig = sign("version:0.2.8 file:jorv-hub-setup", legacy);
    // The prehashed flag read from the file must follow the form the tool was asked for.
    EXPECT_EQ(sig.prehashed, !legacy);
    EXPECT_EQ(sig.trusted_comment, "version:0.2.8 file:jorv-hub-setup");
    EXPECT_TRUE(verify_minisign_file(key_, sig, package_, kCap));
    // The same signature must pass both the file verifier, which is bounded by the size cap, and
    // the in-memory verifier.
    EXPECT_TRUE(verify_minisign(key_, sig, read_text(package_)));
  }
}

TEST_F(MinisignTest, SignatureByAnotherKeyIsRefused) {
  // Creates a second key pair, other.key and other.pub, in the temporary directory.
  testing::minisign_generate(dir_.path(), "other");
  testing::minisign_sign(dir_ / "other.key", package_, "version:0.2.8");
  auto sig = parse_minisign_signature(read_text(package_.string() + ".minisig"));
  ASSERT_TRUE(sig);
  EXPECT_EQ(verify_minisign_file(key_, *sig, package_, kCap).error(), kOtherKey);

  // The same key id with other key bytes must not pass either.
  auto other = parse_minisign_public_key(read_text(dir_ / "other.pub"));
  ASSERT_TRUE(other);
  // Copying our key id lets the id check pass, so the refusal must come from the signature check
  // against the other key's bytes.
  other->key_id = key_.key_id;
  // sign() re-signs with the development key and overwrites the .minisig written above.
  EXPECT_EQ(verify_minisign_file(*other, sign("version:0.2.8"), package_, kCap).error(), kWrongBytes);
}

TEST_F(MinisignTest, AlteredPackageOrCommentIsRefused) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    auto sig = sign("version:0.2.8", legacy);
    std::string bytes = read_text(package_);
    // Flipping the lowest bit of one byte is enough to make the package signature fail.
    bytes[3] ^= 0x01;
    EXPECT_EQ(verify_minisign(key_, sig, bytes).error(), kWrongBytes);

    auto forged = sig;
    forged.trusted_comment = "version:9.9.9";
    // The package is unchanged, so its signature still holds and only the global signature
    // covering the trusted comment fails.
    EXPECT_EQ(verify_minisign_file(key_, forged, package_, kCap).error(), kBadComment);
  }
  // A byte changed on disk after signing.
  auto sig = sign("version:0.2.8");
  // The signature was taken before the extra byte was appended, so the file on disk no longer
  // matches it.
  write_text(package_, read_text(package_) + "!");
  EXPECT_EQ(verify_minisign_file(key_, sig, package_, kCap).error(), kWrongBytes);
}

TEST_F(MinisignTest, LegacyFormHoldsNoMoreThanTheLimit) {
  // The exact package size is used as the cap, which the verifier accepts; one byte less is over
  // the limit.
  const auto size = std::filesystem::file_size(package_);
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    const auto sig = sign("version:0.2.8", legacy);
    EXPECT_TRUE(verify_minisign_file(key_, sig, package_, size));
    const auto over = verify_minisign_file(key_, sig, package_, size - 1);
    // The smaller cap refuses only the legacy form.
    if (legacy)
      EXPECT_EQ(over.error(), "The update package is too large.");
    else
      EXPECT_TRUE(over) << "hashed in blocks, never held";
  }
  // A directory cannot be read as a package, and that is reported with its own sentence rather
  // than as a signature mismatch.
  EXPECT_EQ(verify_minisign_file(key_, sign("version:0.2.8"), dir_.path(), kCap).error(),
            "The update package could not be read.");
}

TEST_F(MinisignTest, EditedSignatureFileText) {
  sign("version:0.2.8");
  const std::string good = read_text(package_.string() + ".minisig");
  auto line = [&](int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = good.find('\n', at) + 1;
    return good.substr(at, good.find('\n', at) - at);
  };
  ASSERT_TRUE(parse_minisign_signature(good));
  // Windows line ends and a missing final line feed are still the same signature.
  std::string crlf;
  // Rebuilds all four lines, each ended with CRLF; the result must parse and still verify.
  for (int i = 0; i < 4; ++i) crlf += line(i) + "\r\n";
  auto from_crlf = parse_minisign_signature(crlf);
  ASSERT_TRUE(from_crlf);
  EXPECT_TRUE(verify_minisign_file(key_, *from_crlf, package_, kCap));
  EXPECT_TRUE(parse_minisign_signature(good.substr(0, good.size() - 1)));

  // The decoded signature line starts with a two-byte algorithm name; with_alg swaps in another
  // name and re-encodes the rest.
  std::string sig_bytes = *encoding::base64_decode(line(1));
  auto with_alg = [&](const char* alg) { return encoding::base64_encode(alg + sig_bytes.substr(2)); };
  // Besides the commented entries, the list holds an empty text, an unknown algorithm name, a
  // signature line without its first four base64 characters, a stray padding character on the
  // global signature, and a fifth line after a good file.
  const std::vector<std::string> bad = {
      "",
      line(0) + "\n" + line(1) + "\n",                                    // no trusted comment
      line(0) + "\n" + line(1) + "\n" + line(2) + "\n",                   // no global signature
      line(1) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n",  // no untrusted comment line
      line(0) + "\n" + line(1) + "\n" + "comment: x\n" + line(3) + "\n",  // not a trusted comment
      line(0) + "\n" + with_alg("Ex") + "\n" + line(2) + "\n" + line(3) + "\n",
      line(0) + "\n" + line(1).substr(4) + "\n" + line(2) + "\n" + line(3) + "\n",
      line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "=\n",
      good + "extra\n",
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    // Every malformed text is refused with the same sentence, whichever part is wrong.
    EXPECT_EQ(parse_minisign_signature(text).error(), "The update signature is not valid.");
  }
}

TEST(MinisignKeyTest, PublicKeyFileForms) {
  const std::string file = read_text(testing::dev_update_pub());
  const std::string b64 = encoding::base64_encode(file);
  // The base64 form of the whole public key file, comment line included, is 152 characters long.
  ASSERT_EQ(b64.size(), 152u);
  auto key = parse_minisign_public_key_base64(b64);
  ASSERT_TRUE(key) << key.error();
  // The key id parsed from the base64 form must be the development key's id.
  EXPECT_EQ(encoding::hex_lower(std::span<const std::uint8_t>(key->key_id)), "7dc84216bdc5064b");

  const std::string comment = file.substr(0, file.find('\n'));
  // The key line is 56 base64 characters, which decode to 42 bytes: a two-byte algorithm name, the
  // key id and the public key.
  const std::string line = file.substr(file.find('\n') + 1, 56);
  std::string raw = *encoding::base64_decode(line);
  // The key file parser is stricter than the signature parser. It requires a final line feed and
  // refuses CRLF, a trailing blank line, the algorithm name replaced with ED, 41 decoded bytes and
  // a 55-character key line.
  const std::vector<std::string> bad = {
      "",
      line + "\n",            // key line only
      comment + "\n" + line,  // no final line feed
      comment + "\r\n" + line + "\r\n",
      comment + "\n" + line + "\n\n",
      "comment: x\n" + line + "\n",
      comment + "\n" + encoding::base64_encode("ED" + raw.substr(2)) + "\n",
      comment + "\n" + encoding::base64_encode(raw.substr(0, 41)) + "\n",
      comment + "\n" + line.substr(0, 55) + "\n",
  };
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_minisign_public_key(text));
  }
  // The 152-character form one character short is refused, and so is the plain key file passed
  // where base64 is expected.
  EXPECT_FALSE(parse_minisign_public_key_base64(b64.substr(0, 151)));
  EXPECT_FALSE(parse_minisign_public_key_base64(file));
}

}  // namespace
}  // namespace jorv::crypto
