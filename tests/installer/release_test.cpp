/*
 * Tests for release verification: how the signed "nrel1.<payload>.<signature>" envelope is parsed
 * and verified, how the payload JSON is checked, and how the embedded key is loaded. Also tests
 * release_to_json, sha256_file and write_manifest. Most tests build a payload from the Payload
 * struct, sign it with the test signer, and run verify_release against the development key. Each
 * failure is checked by its exact error sentence. Those sentences show the order of the checks:
 * size, then envelope shape, then signature encoding, then signature verification, then metadata.
 */
#include "installer/release.hpp"

#include <functional>
#include <vector>

#include "common/build_config.hpp"
#include "common/encoding.hpp"
#include "crypto/sha256.hpp"
#include "signer.hpp"
#include "support/fifo.hpp"
#include "temp_app.hpp"

namespace jorv::installer {
namespace {

using testing::sign_payload;

// 64 lower-case hex characters: the length and case the verifier accepts, since the upper-case and
// 63-character cases below are rejected.
const std::string kDigest(64, 'a');

// bytes and digest are pasted in unquoted, so callers can pass text such as "1.5", "1e3" or
// "\"1\"" to test how the bytes field is typed.
std::string file_json(std::string_view name, std::string bytes = "10", std::string digest = kDigest) {
  return R"({"name":")" + std::string(name) + R"(","bytes":)" + bytes + R"(,"sha256":")" + digest + R"("})";
}

// A payload whose fields can be replaced one at a time.
struct Payload {
  std::string schema = "1";
  std::string product = R"("lumenframe")";
  std::string version = R"("1.2.0")";
  std::string platform = R"("windows-x86_64")";
  // The leading comma is part of the field, so setting it to "" drops the publisher key entirely.
  std::string publisher = R"(,"publisher":"signed")";
  std::string files = "[" + file_json("lumenframe.exe") + "," + file_json("lumenframe-mcp.exe") + "]";
  // Pasted just before the closing brace. It can add keys, repeat a key, or close the object early
  // to leave text after it.
  std::string extra;

  // Keys always come out in the order schemaVersion, product, version, platform, publisher, files,
  // then extra.
  std::string text() const {
    return R"({"schemaVersion":)" + schema + R"(,"product":)" + product + R"(,"version":)" + version +
           R"(,"platform":)" + platform + publisher + R"(,"files":)" + files + extra + "}";
  }
};

class ReleaseTest : public ::testing::Test {
 protected:
  // A fatal assertion here stops the test before its body runs, so verify never dereferences an
  // empty key_.
  void SetUp() override {
    testing::install_dev_release_key();
    auto k = release_key();
    ASSERT_TRUE(k) << k.error();
    key_.emplace(*k);
  }
  Result<Release> verify(std::string_view envelope) { return verify_release(envelope, *key_); }
  std::optional<ReleaseKey> key_;
};

// The accepted payload has an unknown top-level key with nested, negative and fractional numbers.
// One file entry has its keys in another order plus an extra key. This shows that only the known
// fields are checked.
TEST_F(ReleaseTest, AcceptsASignedRelease) {
  Payload p;
  p.extra = R"(,"notes":{"x":[1,-2,3.5]})";
  // AI_MODELS.zip is set to 2,000,000,000 bytes, the largest size PayloadRules accepts for it.
  p.files = "[" + file_json("lumenframe.exe") + "," + R"({"sha256":")" + std::string(64, 'b') +
            R"(","extra":true,"bytes":2000000000,"name":"AI_MODELS.zip"})" + "," +
            file_json("lumenframe-mcp.exe", "300000000") + "," + file_json("THIRD_PARTY_NOTICES.txt", "1") + "]";
  const auto r = verify(sign_payload(p.text()));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->schema_version, 1u);
  EXPECT_EQ(r->version, "1.2.0");
  EXPECT_EQ(r->publisher, "signed");
  ASSERT_EQ(r->files.size(), 4u);
  EXPECT_EQ(r->files[1].name, "AI_MODELS.zip");
  EXPECT_EQ(r->files[1].bytes, 2'000'000'000u);
  // Three variants are tried: publisher missing, null, and "unsigned". All must verify. The first
  // two must both come back as nullopt and serialise as an explicit null.
  for (const char* publisher : {"", R"(,"publisher":null)", R"(,"publisher":"unsigned")"}) {
    p.publisher = publisher;
    const auto ok = verify(sign_payload(p.text()));
    ASSERT_TRUE(ok) << publisher << ": " << ok.error();
    if (std::string_view(publisher).empty() || std::string_view(publisher).find("null") != std::string_view::npos) {
      EXPECT_EQ(ok->publisher, std::nullopt);
      EXPECT_NE(release_to_json(*ok).dump().find(R"("publisher":null)"), std::string::npos);
    }
  }
}

TEST(ReleaseJson, RecordOrderAndNullPublisher) {
  // Aggregate order: schema_version, product, version, platform, publisher, files. Each file is
  // name, bytes, sha256.
  const Release r{1,
                  "lumenframe",
                  "1.2.0",
                  "windows-x86_64",
                  std::nullopt,
                  {{"lumenframe.exe", 10, kDigest}, {"lumenframe-mcp.exe", 7, kDigest}}};
  // The exact string pins the key order of the output and shows that a missing publisher is
  // written as null rather than omitted.
  EXPECT_EQ(release_to_json(r).dump(),
            R"({"schemaVersion":1,"product":"lumenframe","version":"1.2.0","platform":"windows-x86_64",)"
            R"("publisher":null,"files":[{"name":"lumenframe.exe","bytes":10,"sha256":")" +
                kDigest + R"("},{"name":"lumenframe-mcp.exe","bytes":7,"sha256":")" + kDigest + R"("}]})");
}

// The limit is 8192 bytes: an envelope of exactly 8192 bytes verifies, and one of 8193 does not.
TEST_F(ReleaseTest, SizeLimitComesFirst) {
  // Pad the payload until the signed envelope is exactly the wanted length.
  auto envelope_of_length = [&](std::size_t wanted) {
    // A DER signature's length can change from one signing to the next, so the envelope length
    // varies. Each pad width is therefore signed up to 8 times until the total hits the wanted
    // size.
    for (std::size_t pad = 5700; pad < 5900; ++pad) {
      Payload p;
      p.extra = R"(,"pad":")" + std::string(pad, 'x') + "\"";
      for (int attempt = 0; attempt < 8; ++attempt) {
        auto e = sign_payload(p.text());
        if (e.size() == wanted) return e;
      }
    }
    // An empty result means no length matched; the ASSERT_EQ on its size then fails.
    return std::string();
  };
  const auto exact = envelope_of_length(8192);
  ASSERT_EQ(exact.size(), 8192u);
  EXPECT_TRUE(verify(exact));
  const auto over = envelope_of_length(8193);
  ASSERT_EQ(over.size(), 8193u);
  EXPECT_EQ(verify(over).error(), "Release manifest is too large.");
  // 9000 dots is not an envelope at all, yet it still gets the size error, so the size check runs
  // before any parsing.
  EXPECT_EQ(verify(std::string(9000, '.')).error(), "Release manifest is too large.");
}

TEST_F(ReleaseTest, RejectsMalformedEnvelopes) {
  const auto good = sign_payload(Payload{}.text());
  const auto dot = good.rfind('.');
  // Cut just after the last dot, so the signature text can be swapped for each case.
  const std::string head = good.substr(0, dot + 1);  // "nrel1.<payload>."
  const auto sig = *encoding::base64url_decode(good.substr(dot + 1));

  // Standard-alphabet text of a real signature that needs "+" or "/".
  std::string std_alphabet;
  for (int i = 0; i < 64 && std_alphabet.empty(); ++i) {
    // The signature covers "nrel1." plus the payload text. Re-signing up to 64 times finds a
    // signature whose standard base64 contains '+' or '/', so that text really differs from
    // base64url.
    auto s = testing::der_sign("nrel1." + good.substr(6, dot - 6));
    auto text = encoding::base64_encode(s);
    while (!text.empty() && text.back() == '=') text.pop_back();
    if (text.find_first_of("+/") != std::string::npos) std_alphabet = head + text;
  }
  ASSERT_FALSE(std_alphabet.empty());

  auto der = [](std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
  };
  // A DER SEQUENCE holding a 33-byte INTEGER (a zero byte plus the 32 bytes below) and then
  // INTEGER 1. 0x26 is 38: 2+33 for the first integer and 3 for the second.
  std::string order_r = der({0x30, 0x26, 0x02, 0x21, 0x00});
  for (int b : {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17, 0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51})
    order_r += static_cast<char>(b);
  order_r += der({0x02, 0x01, 0x01});
  // Dropping the first byte keeps the real length byte after 0x81. The same length is thus written
  // in long form, which strict DER refuses for lengths under 128.
  std::string long_form = der({0x30, 0x81}) + sig.substr(1);
  const auto with_sig = [&](const std::string& bytes) { return head + encoding::base64url_encode(bytes); };

  struct Case {
    std::string name;
    std::string envelope;
    const char* sentence;
  };
  // "Unsupported" covers shape and tag errors, "Invalid release signature." covers the signature's
  // text or DER form, "did not verify" covers well-formed but wrong signatures, and "Invalid
  // release metadata." is only reached after a signature verifies.
  const std::vector<Case> cases = {
      {"empty", "", "Unsupported release manifest."},
      {"two parts", "nrel1.abc", "Unsupported release manifest."},
      {"fourth part", good + ".x", "Unsupported release manifest."},
      {"wrong tag", "nrel2" + good.substr(5), "Unsupported release manifest."},
      {"tag case", "NREL1" + good.substr(5), "Unsupported release manifest."},
      {"leading space", " " + good, "Unsupported release manifest."},
      {"trailing line feed", good + "\n", "Invalid release signature."},
      {"padded signature", good + (good.size() % 4 ? "=" : "=="), "Invalid release signature."},
      {"standard alphabet", std_alphabet, "Invalid release signature."},
      {"empty signature", head, "Invalid release signature."},
      {"non-zero trailing bits", head + "MAB", "Invalid release signature."},
      {"bytes after the signature", with_sig(sig + '\0'), "Invalid release signature."},
      {"long length form", with_sig(long_form), "Invalid release signature."},
      {"r zero", with_sig(der({0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01})), "Invalid release signature."},
      {"r negative", with_sig(der({0x30, 0x06, 0x02, 0x01, 0x80, 0x02, 0x01, 0x01})), "Invalid release signature."},
      {"redundant zero", with_sig(der({0x30, 0x07, 0x02, 0x02, 0x00, 0x01, 0x02, 0x01, 0x01})),
       "Invalid release signature."},
      {"r equals n", with_sig(order_r), "Invalid release signature."},
      {"not a sequence", with_sig(der({0x31, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01})), "Invalid release signature."},
      {"one integer", with_sig(der({0x30, 0x03, 0x02, 0x01, 0x01})), "Invalid release signature."},
      {"well-formed but wrong", with_sig(der({0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01})),
       "Release signature did not verify."},
      {"altered payload", good.substr(0, 20) + (good[20] == 'A' ? 'B' : 'A') + good.substr(21),
       "Release signature did not verify."},
      {"other key", sign_payload(Payload{}.text(), testing::generate_key("P-256").private_pem),
       "Release signature did not verify."},
      {"unsigned payload never parsed", "nrel1.!!!." + good.substr(dot + 1), "Release signature did not verify."},
      {"signed payload not json", sign_payload("not json"), "Invalid release metadata."},
      {"signed payload in array form",
       sign_payload(nlohmann::json::array(
                        {1, "lumenframe", "1.0", "windows-x86_64", nullptr, nlohmann::json::parse(Payload{}.files)})
                        .dump()),
       "Invalid release metadata."},
      {"signed payload not base64url",
       [&] {
         const std::string payload = "e30+";  // standard alphabet
         return "nrel1." + payload + "." + encoding::base64url_encode(testing::der_sign("nrel1." + payload));
       }(),
       "Invalid release metadata."},
  };
  for (const auto& c : cases) {
    const auto r = verify(c.envelope);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.sentence) << c.name;
  }
}

// Each case starts from a fresh default Payload and changes one thing. The expected sentence
// separates JSON shape and type errors (kMeta), package identity errors (kPackage), and per-file
// errors (kFile).
TEST_F(ReleaseTest, PayloadRules) {
  const auto files = [](std::initializer_list<std::string> entries) {
    std::string s = "[";
    // A comma goes in only once something follows the opening bracket.
    for (const auto& e : entries) s += (s.size() > 1 ? "," : "") + e;
    return s + "]";
  };
  const std::string exe = file_json("lumenframe.exe");
  const std::string mcp = file_json("lumenframe-mcp.exe");
  constexpr const char* kMeta = "Invalid release metadata.";
  constexpr const char* kPackage = "Release is not a supported Lumenframe Windows package.";
  constexpr const char* kFile = "Release includes an unsafe or invalid file.";

  struct Case {
    std::string name;
    std::function<void(Payload&)> change;
    const char* sentence;  // nullptr: accepted
  };
  const std::vector<Case> cases = {
      {"repeated top-level key", [](Payload& p) { p.extra = R"(,"product":"lumenframe")"; }, kMeta},
      {"file entry in array form",
       [&](Payload& p) { p.files = files({exe, R"(["lumenframe-mcp.exe",1,")" + kDigest + "\"]"}); }, kMeta},
      {"repeated file key",
       [&](Payload& p) {
         p.files = files({exe, R"({"name":"lumenframe-mcp.exe","bytes":1,"bytes":1,"sha256":")" + kDigest + "\"}"});
       },
       kMeta},
      {"negative bytes", [&](Payload& p) { p.files = files({exe, file_json("lumenframe-mcp.exe", "-1")}); }, kMeta},
      {"fractional bytes", [&](Payload& p) { p.files = files({exe, file_json("lumenframe-mcp.exe", "1.5")}); }, kMeta},
      {"bytes as float", [&](Payload& p) { p.files = files({exe, file_json("lumenframe-mcp.exe", "1.0")}); }, kMeta},
      {"bytes as exponent", [&](Payload& p) { p.files = files({exe, file_json("lumenframe-mcp.exe", "1e3")}); }, kMeta},
      {"bytes as text", [&](Payload& p) { p.files = files({exe, file_json("lumenframe-mcp.exe", "\"1\"")}); }, kMeta},
      {"schema above u32", [](Payload& p) { p.schema = "4294967296"; }, kMeta},
      {"schema negative", [](Payload& p) { p.schema = "-1"; }, kMeta},
      {"schema at u32 max", [](Payload& p) { p.schema = "4294967295"; }, kPackage},
      {"schema 2", [](Payload& p) { p.schema = "2"; }, kPackage},
      {"product missing", [](Payload& p) { p.product = "null"; }, kMeta},
      {"publisher number", [](Payload& p) { p.publisher = R"(,"publisher":5)"; }, kMeta},
      {"files not a list", [](Payload& p) { p.files = "{}"; }, kMeta},
      {"text after the object", [](Payload& p) { p.extra = "} 1 {\"x\":1"; }, kMeta},
      {"other product", [](Payload& p) { p.product = R"("lumenframe2")"; }, kPackage},
      {"other platform", [](Payload& p) { p.platform = R"("windows-arm64")"; }, kPackage},
      {"publisher capitalised", [](Payload& p) { p.publisher = R"(,"publisher":"Signed")"; }, kPackage},
      {"publisher empty", [](Payload& p) { p.publisher = R"(,"publisher":"")"; }, kPackage},
      {"version with ..", [](Payload& p) { p.version = R"("1..2")"; }, kPackage},
      {"version with /", [](Payload& p) { p.version = R"("1/2")"; }, kPackage},
      {"version non-ascii", [](Payload& p) { p.version = "\"1.\xC3\xA9\""; }, kPackage},
      {"companion missing", [&](Payload& p) { p.files = files({exe, file_json("AI_MODELS.zip")}); }, kPackage},
      {"one file", [&](Payload& p) { p.files = files({exe}); }, kPackage},
      {"five files",
       [&](Payload& p) {
         // Five entries are refused as a package error before the repeated name is checked; with
         // three entries the repeat gives kFile.
         p.files = files({exe, mcp, file_json("AI_MODELS.zip"), file_json("THIRD_PARTY_NOTICES.txt"), exe});
       },
       kPackage},
      {"repeated name", [&](Payload& p) { p.files = files({exe, mcp, exe}); }, kFile},
      {"capital L", [&](Payload& p) { p.files = files({exe, mcp, file_json("Lumenframe.exe")}); }, kFile},
      {"unknown name", [&](Payload& p) { p.files = files({exe, mcp, file_json("readme.txt")}); }, kFile},
      {"zero bytes", [&](Payload& p) { p.files = files({exe, file_json("lumenframe-mcp.exe", "0")}); }, kFile},
      {"upper-case digest",
       [&](Payload& p) { p.files = files({exe, file_json("lumenframe-mcp.exe", "1", std::string(64, 'A'))}); }, kFile},
      {"63-character digest",
       [&](Payload& p) { p.files = files({exe, file_json("lumenframe-mcp.exe", "1", std::string(63, 'a'))}); }, kFile},
      {"model archive at its limit",
       [&](Payload& p) { p.files = files({exe, mcp, file_json("AI_MODELS.zip", "2000000000")}); }, nullptr},
      {"model archive over its limit",
       [&](Payload& p) { p.files = files({exe, mcp, file_json("AI_MODELS.zip", "2000000001")}); }, kFile},
      {"notices over their limit",
       [&](Payload& p) { p.files = files({exe, mcp, file_json("THIRD_PARTY_NOTICES.txt", "300000001")}); }, kFile},
  };
  for (const auto& c : cases) {
    Payload p;
    c.change(p);
    const auto r = verify(sign_payload(p.text()));
    if (!c.sentence) {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.sentence) << c.name;
  }
}

// Key loading is strict: missing padding, truncation, a trailing byte, a short DER, a P-384 key
// and a non-base64 character are all refused with one sentence.
TEST(ReleaseKeyTest, RejectsUnusableBuiltInKeys) {
  testing::install_dev_release_key();
  const std::string good = build_config().release_key;
  const auto der = *encoding::base64_decode(good);
  std::string unpadded = good;
  unpadded.pop_back();
  const std::vector<std::string> bad = {
      "",
      unpadded,
      good.substr(0, good.size() - 4),
      encoding::base64_encode(der + '\0'),
      encoding::base64_encode(der.substr(0, 90)),
      encoding::base64_encode(testing::generate_key("P-384").spki_der),
      "!" + good.substr(1),
  };
  for (const auto& text : bad) {
    BuildConfig config;
    config.release_key = text;
    // Replaces the whole build config each time, so only release_key differs from the defaults.
    install_build_config(config);
    EXPECT_EQ(release_key().error(), "Invalid embedded release key.") << text;
  }
}

// Gives each test a fresh base_ directory plus the write and read helpers.
class ReleaseFilesTest : public testing::TempAppTest {};

TEST_F(ReleaseFilesTest, Sha256File) {
  write(base_ / "empty", "");
  EXPECT_EQ(sha256_file(base_ / "empty").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The sizes are exactly 262144, one byte more, and one byte short of three times 262144. Each
  // result is compared with crypto::sha256 of the same bytes held in memory.
  for (const std::size_t size : {std::size_t{262144}, std::size_t{262145}, std::size_t{3 * 262144 - 1}}) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 1000);
    write(base_ / "f", data);
    const auto digest = crypto::sha256(data);
    EXPECT_EQ(sha256_file(base_ / "f").value(), encoding::hex_lower(std::span<const unsigned char>(digest))) << size;
  }
  // Only a regular file opens, and nothing else is waited on.
  std::filesystem::create_directories(base_ / "folder");
  // Opening a FIFO for reading can block until a writer appears. ends_without_waiting_on checks
  // that every call returns without blocking on it.
  test::make_fifo(base_ / "fifo");
  for (const char* name : {"missing", "folder", "fifo"}) {
    // Starts as a failure with an empty message, so if the call never ran, the error check below
    // fails.
    Result<std::string> digest = fail("");
    EXPECT_TRUE(test::ends_without_waiting_on(base_ / "fifo", [&] { digest = sha256_file(base_ / name); })) << name;
    EXPECT_EQ(digest.error(), "Downloaded file could not be opened.") << name;
  }
  // A regular file that opens, but whose reads fail.
  EXPECT_EQ(sha256_file("/proc/self/mem").error(), "Downloaded file could not be checked.");
}

TEST_F(ReleaseFilesTest, WriteManifest) {
  std::filesystem::create_directories(base_ / "v");
  write(base_ / "v" / "manifest.txt", "old");
  // The old manifest.txt is replaced, and no manifest.new is left behind after success.
  ASSERT_TRUE(write_manifest(base_ / "v", "nrel1.a.b"));
  EXPECT_EQ(read(base_ / "v" / "manifest.txt"), "nrel1.a.b");
  EXPECT_FALSE(std::filesystem::exists(base_ / "v" / "manifest.new"));

  std::filesystem::remove(base_ / "v" / "manifest.txt");
  // A non-empty directory named manifest.txt cannot be replaced. The content is still staged in
  // manifest.new, which shows it is written there first and then moved.
  std::filesystem::create_directories(base_ / "v" / "manifest.txt" / "x");
  EXPECT_EQ(write_manifest(base_ / "v", "nrel1.c.d").error(), "Verified release record could not be activated.");
  EXPECT_EQ(read(base_ / "v" / "manifest.new"), "nrel1.c.d");

  EXPECT_EQ(write_manifest(base_ / "missing", "nrel1.c.d").error(), "Release record could not be staged.");

  // A planted manifest.new is not written through.
  std::filesystem::remove_all(base_ / "v");
  write(base_ / "v" / "manifest.txt", "old");
  write(base_ / "outside", "precious");
  // With a symlink at the staging path, staging fails, the link target keeps its bytes, and the
  // old manifest.txt stays in place.
  std::filesystem::create_symlink(base_ / "outside", base_ / "v" / "manifest.new");
  EXPECT_EQ(write_manifest(base_ / "v", "nrel1.e.f").error(), "Release record could not be staged.");
  EXPECT_EQ(read(base_ / "outside"), "precious");
  EXPECT_EQ(read(base_ / "v" / "manifest.txt"), "old");
}

}  // namespace
}  // namespace jorv::installer
