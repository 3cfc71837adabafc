// The development service refuses what a careful service refuses and serves ranges
// and faults as its contract says; release-tool's envelopes verify.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include "common/encoding.hpp"
#include "support/dev_service_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using jorv::test::DevService;
using nlohmann::json;

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A fresh P-256 key pair, used as the device key or as an unrelated one.
PKey new_key() { return PKey(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// PEM of the public half, read back from a memory BIO in the form the pairing start request sends.
std::string public_pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), key);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// Returns a DER ECDSA signature over SHA-256; the first EVP_DigestSign call, with a null buffer,
// only reports the size to allocate.
std::string sign(EVP_PKEY* key, const std::string& text) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t n = 0;
  EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key);
  EVP_DigestSign(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::string der(n, '\0');
  EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &n,
                 reinterpret_cast<const unsigned char*>(text.data()), text.size());
  der.resize(n);
  return der;
}

// True only when OpenSSL returns 1; a wrong signature and an error both give false.
bool verify(EVP_PKEY* key, const std::string& text, const std::string& der) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key);
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                          reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
}

// Lowercase hex of the SHA-256 digest, the form in which the request signature covers the body.
std::string sha256_hex(const std::string& bytes) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  return jorv::encoding::hex_lower(std::string_view(reinterpret_cast<const char*>(d), n));
}

// 16 random bytes as 32 lowercase hex characters, the nonce form the service accepts.
std::string random_nonce() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  return jorv::encoding::hex_lower(std::string_view(reinterpret_cast<const char*>(b), sizeof b));
}

// Current time in whole seconds since the epoch, as carried in the timestamp header.
std::uint64_t now() { return static_cast<std::uint64_t>(std::time(nullptr)); }

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a request carries; each test bends one part.
struct Signing {
  std::string token;
  // Borrowed, not owned; the fixture or the test keeps the key alive.
  EVP_PKEY* key;
  std::uint64_t timestamp;
  std::string nonce;
  std::string signed_body;  // the body the signature covers
};

class DevServiceTest : public ::testing::Test {
 protected:
  DevService service;
  PKey device_key = new_key();
  std::string token;

  // A new TLS client for each request, which trusts only the service's CA and checks its
  // certificate.
  std::unique_ptr<httplib::SSLClient> client() {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", service.port());
    c->set_ca_cert_path(service.ca_file().c_str());
    c->enable_server_certificate_verification(true);
    c->set_read_timeout(60, 0);
    return c;
  }

  httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
    return client()->Post(path.c_str(), headers, body, "application/json");
  }

  // Pairs a device through start, approval and poll.
  void pair() {
    // The start reply carries the pairing code and a secret. Polls stay pending until the
    // development control endpoint approves the code, and the approved poll hands out the device
    // token.
    auto started =
        post("/api/native/start", json{{"label", "Test box"}, {"public_key", public_pem(device_key.get())}}.dump());
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 200) << started->body;
    const json pairing = json::parse(started->body);
    // The verification link is the service origin with the code as its query.
    EXPECT_EQ(pairing["verification_url"], service.origin() + "/pair?code=" + pairing["code"].get<std::string>());
    EXPECT_GT(pairing["expires_at"].get<std::uint64_t>(), now());

    const std::string poll_body = json{{"secret", pairing["secret"]}}.dump();
    EXPECT_EQ(json::parse(post("/api/native/poll", poll_body)->body)["status"], "pending");
    service.control("/dev/approve", {{"code", pairing["code"]}});
    const json approved = json::parse(post("/api/native/poll", poll_body)->body);
    ASSERT_EQ(approved["status"], "approved");
    token = approved["device_token"].get<std::string>();
  }

  // A request that should pass: the paired token and device key, the current time, a fresh nonce,
  // and the same body that is sent.
  Signing good(const std::string& body = "{}") { return {token, device_key.get(), now(), random_nonce(), body}; }

  httplib::Result signed_post(const std::string& path, const std::string& body, const Signing& s,
                              httplib::Headers extra = {}) {
    // The signed text is six lines joined by line feeds, with none at the end: a fixed version
    // tag, the method, the path, the timestamp, the nonce and the hex hash of signed_body.
    // signed_body can therefore differ from the body sent.
    const std::string text = "jorv-native-v1\nPOST\n" + path + "\n" + std::to_string(s.timestamp) + "\n" + s.nonce +
                             "\n" + sha256_hex(s.signed_body);
    httplib::Headers headers = {{"Authorization", "Bearer " + s.token},
                                {"X-Native-Timestamp", std::to_string(s.timestamp)},
                                {"X-Native-Nonce", s.nonce},
                                {"X-Native-Signature", jorv::encoding::base64url_encode(sign(s.key, text))}};
    // Headers is a multimap, so extra headers are added beside the signing ones.
    headers.insert(extra.begin(), extra.end());
    return post(path, body, headers);
  }
};

TEST_F(DevServiceTest, SignedRequestsAreCheckedInEveryPart) {
  pair();
  ASSERT_EQ(signed_post("/api/native/catalog", "{}", good())->status, 200);

  PKey other_key = new_key();
  // Sent once here, so its nonce is spent before the table replays it.
  const Signing replayed = good();
  ASSERT_EQ(signed_post("/api/native/catalog", "{}", replayed)->status, 200);

  struct Case {
    const char* name;
    Signing signing;
    int status;
    const char* error;
  };
  // Each case bends one part of an otherwise good request, always posting the body "{}". The
  // timestamps lie just outside the allowed window on either side, "other body signed" covers "{
  // }" while "{}" is sent, and a malformed nonce gets 400 rather than 401.
  const Case cases[] = {
      {"wrong key", {token, other_key.get(), now(), random_nonce(), "{}"}, 401, "Request signature did not verify."},
      {"replayed nonce", replayed, 401, "Request nonce was already used."},
      {"stale timestamp",
       {token, device_key.get(), now() - 301, random_nonce(), "{}"},
       401,
       "Request timestamp is outside the allowed window."},
      // Margin: the service's clock may tick on while the table is sent.
      {"future timestamp",
       {token, device_key.get(), now() + 310, random_nonce(), "{}"},
       401,
       "Request timestamp is outside the allowed window."},
      {"other body signed",
       {token, device_key.get(), now(), random_nonce(), "{ }"},
       401,
       "Request signature did not verify."},
      {"unknown token",
       {"not-a-token", device_key.get(), now(), random_nonce(), "{}"},
       401,
       "Device token is not valid."},
      {"upper-case nonce",
       {token, device_key.get(), now(), "ABCDEF0123456789ABCDEF0123456789", "{}"},
       400,
       "Request nonce is missing or malformed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto res = signed_post("/api/native/catalog", "{}", c.signing);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(json::parse(res->body)["error"], c.error);
  }

  // The nonce of a refused request is not spent.
  const Signing retried = good();
  // retried and refused share one nonce, and refused is signed with the wrong key.
  Signing refused = retried;
  refused.key = other_key.get();
  EXPECT_EQ(signed_post("/api/native/catalog", "{}", refused)->status, 401);
  EXPECT_EQ(signed_post("/api/native/catalog", "{}", retried)->status, 200);
}

TEST_F(DevServiceTest, SignedOutDeviceNoLongerExists) {
  pair();
  const json catalog = json::parse(signed_post("/api/native/catalog", "{}", good())->body);
  EXPECT_EQ(catalog["account"]["email"], "dev@example.com");
  // Disconnecting is itself a signed request with the device's token.
  ASSERT_EQ(signed_post("/api/native/disconnect", "{}", good())->status, 200);
  const auto after = signed_post("/api/native/catalog", "{}", good());
  // After disconnecting, the same token and key are refused with a sentence of their own, not the
  // unknown-token one.
  EXPECT_EQ(after->status, 401);
  EXPECT_EQ(json::parse(after->body)["error"], "Device no longer exists.");
}

class DevServiceReleaseTest : public DevServiceTest {
 protected:
  // The process id in the name keeps parallel test processes apart.
  fs::path dir = fs::temp_directory_path() / ("dev-service-release-" + std::to_string(getpid()));
  std::string exe_bytes;

  void SetUp() override {
    fs::create_directories(dir);
    // 70000 bytes cycling a to z, more than 65536, so the range test can start past that offset.
    for (int i = 0; i < 70000; ++i) exe_bytes += static_cast<char>('a' + i % 26);
    std::ofstream(dir / "lumenframe.exe", std::ios::binary) << exe_bytes;
    std::ofstream(dir / "lumenframe-mcp.exe", std::ios::binary) << "mcp";
    // The release tool builds the release, its envelope included, into the directory with the
    // development release key; a nonzero exit stops the test.
    const std::string cmd = jorv::test::release_tool_binary().string() + " make --key " +
                            jorv::test::dev_release_key_file().string() + " --version 2.0.0 --publisher signed " +
                            dir.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // From here the service offers the files of this directory.
    service.set_release(dir);
    // pair() runs here, so every release test holds a device token.
    pair();
  }
  void TearDown() override { fs::remove_all(dir); }

  httplib::Result download(const std::string& name, const std::string& version, httplib::Headers extra = {}) {
    const std::string body = json{{"name", name}, {"version", version}}.dump();
    // The signed body is the body sent, so the hash matches.
    return signed_post("/api/native/download", body, good(body), extra);
  }
};

TEST_F(DevServiceReleaseTest, EnvelopeIsSignedByTheReleaseKey) {
  const auto res = signed_post("/api/native/release", "{}", good());
  ASSERT_EQ(res->status, 200);
  // The envelope served equals the envelope.txt that the release tool wrote.
  const std::string envelope = json::parse(res->body)["envelope"];
  EXPECT_EQ(envelope, read_file(dir / "envelope.txt"));

  // The envelope is split at its last dot: the signed text comes before it and the base64url DER
  // signature after it.
  const std::size_t dot = envelope.rfind('.');
  const auto der = jorv::encoding::base64url_decode(envelope.substr(dot + 1));
  // The release public key is base64 of SubjectPublicKeyInfo DER, which d2i_PUBKEY reads.
  const auto spki = jorv::encoding::base64_decode(jorv::test::dev_release_public_key());
  ASSERT_TRUE(der && spki);
  const auto* p = reinterpret_cast<const unsigned char*>(spki->data());
  PKey release_key(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki->size())), EVP_PKEY_free);
  ASSERT_TRUE(release_key);
  EXPECT_TRUE(verify(release_key.get(), envelope.substr(0, dot), *der));

  // The payload is the base64url text from index 6 up to the dot.
  const auto payload = jorv::encoding::base64url_decode(envelope.substr(6, dot - 6));
  ASSERT_TRUE(payload);
  // Byte counts and hashes must match the two files written in SetUp, listed in that order, with
  // the fields in a fixed order.
  EXPECT_EQ(*payload, R"({"schemaVersion":1,"product":"lumenframe","version":"2.0.0","platform":"windows-x86_64",)"
                      R"("publisher":"signed","files":[{"name":"lumenframe.exe","bytes":70000,"sha256":")" +
                          sha256_hex(exe_bytes) + R"("},{"name":"lumenframe-mcp.exe","bytes":3,"sha256":")" +
                          sha256_hex("mcp") + R"("}]})");
}

TEST_F(DevServiceReleaseTest, DownloadsHonourRangeAndCheckTheOffer) {
  const auto whole = download("lumenframe.exe", "2.0.0");
  ASSERT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, exe_bytes);

  // An open-ended range from 65536 gets 206 and the last 4464 bytes, offsets 65536 to 69999 of
  // 70000.
  const auto part = download("lumenframe.exe", "2.0.0", {{"Range", "bytes=65536-"}});
  ASSERT_EQ(part->status, 206);
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 65536-69999/70000");
  EXPECT_EQ(part->body, exe_bytes.substr(65536));

  // A range that starts at the file size cannot be served and gets 416.
  EXPECT_EQ(download("lumenframe.exe", "2.0.0", {{"Range", "bytes=70000-"}})->status, 416);
  // Only the offered version and files are served; envelope.txt is in the release directory but is
  // not a listed file.
  EXPECT_EQ(download("lumenframe.exe", "1.9.0")->status, 404);
  EXPECT_EQ(download("AI_MODELS.zip", "2.0.0")->status, 404);
  EXPECT_EQ(download("envelope.txt", "2.0.0")->status, 404);
}

TEST_F(DevServiceReleaseTest, DownloadFaultsBendTheReply) {
  // Each fault is set on the download path: the range is ignored and the whole file sent with 200,
  // one extra byte is appended, or the reply is cut after 1000 bytes.
  service.control("/dev/fault", {{"path", "/api/native/download"}, {"ignore_range", true}});
  const auto ignored = download("lumenframe.exe", "2.0.0", {{"Range", "bytes=100-"}});
  ASSERT_EQ(ignored->status, 200);
  EXPECT_EQ(ignored->body, exe_bytes);

  service.control("/dev/fault", {{"path", "/api/native/download"}, {"extra_bytes", 1}});
  const auto longer = download("lumenframe.exe", "2.0.0");
  ASSERT_EQ(longer->status, 200);
  EXPECT_EQ(longer->body.size(), exe_bytes.size() + 1);
  EXPECT_EQ(longer->body.substr(0, exe_bytes.size()), exe_bytes);

  service.control("/dev/fault", {{"path", "/api/native/download"}, {"truncate_after", 1000}});
  // A cut reply gives no result at all rather than a short body.
  EXPECT_FALSE(download("lumenframe.exe", "2.0.0"));

  // A canned 429 HTML reply answers the next two catalog calls, and the third is served normally.
  service.control("/dev/fault",
                  {{"path", "/api/native/catalog"},
                   {"count", 2},
                   {"reply", {{"status", 429}, {"body", "<p>slow down</p>"}, {"content_type", "text/html"}}}});
  for (int i = 0; i < 2; ++i) {
    const auto limited = signed_post("/api/native/catalog", "{}", good());
    EXPECT_EQ(limited->status, 429);
    EXPECT_EQ(limited->body, "<p>slow down</p>");
  }
  EXPECT_EQ(signed_post("/api/native/catalog", "{}", good())->status, 200);
}

}  // namespace
