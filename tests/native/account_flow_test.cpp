// The account operations against the development service, with the device records in
// the real credential store (a private gnome-keyring; see tests/support/with-keyring.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <future>
#include <thread>

#include "common/version.hpp"
#include "crypto/ecdsa_sign.hpp"
#include "native/account_summary.hpp"
#include "native/pairing.hpp"
#include "native/release_requests.hpp"
#include "native/signed_request.hpp"
#include "net/account_service.hpp"
#include "platform/clock.hpp"
#include "service_test.hpp"
#include "support/checked.hpp"
#include "support/raw_tls_server.hpp"

namespace jorv::native {
namespace {

using jorv::testing::checked;

constexpr std::size_t kAnySize = std::size_t{1} << 32;

// The failure's sentence, or "" on success.
template <typename R>
Sentence sentence_of(const R& result) {
  return result ? Sentence() : result.error();
}

constexpr const char* kStart = "/api/native/start";
constexpr const char* kPoll = "/api/native/poll";
constexpr const char* kCatalog = "/api/native/catalog";

class AccountFlowTest : public ServiceTest {
 protected:
  void TearDown() override {
    platform::testing::set_unix_seconds({});
    ServiceTest::TearDown();
  }

  void pair() {
    ASSERT_TRUE(begin_pairing("Test PC"));
    service_->control("/dev/approve");
    auto status = poll_pairing();
    ASSERT_TRUE(status) << status.error();
    ASSERT_EQ(status->status, "approved");
  }

  std::string stored_key() {
    auto device = load_active_device();
    return device && *device ? std::string((*device)->private_key) : std::string();
  }
};

TEST_F(AccountFlowTest, PairingSummaryReleaseDownloadAndSignOut) {
  EXPECT_EQ(nlohmann::ordered_json(checked(connection_state())).dump(), R"({"linked":false,"account":null})");

  auto pairing = begin_pairing(" Test PC");
  ASSERT_TRUE(pairing) << pairing.error();
  EXPECT_NE(pairing->verification_url.find(pairing->code), std::string::npos);
  const auto start = requests_to(kStart);
  ASSERT_EQ(start.size(), 1u);
  const auto body = nlohmann::json::parse(start[0]["body"].get<std::string>());
  EXPECT_EQ(
      start[0]["body"].get<std::string>().rfind(R"({"label":" Test PC","public_key":"-----BEGIN PUBLIC KEY-----\n)", 0),
      0u)
      << "sorted keys, label sent as received";
  EXPECT_EQ(start[0]["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(start[0]["headers"]["User-Agent"], std::string("JORV-Hub/") + kProjectVersion);

  // The stored key is the one whose public half was sent.
  const auto pending = load_pending_device();
  ASSERT_TRUE(pending && *pending);
  const auto key = crypto::P256PrivateKey::from_pkcs8_pem((*pending)->private_key);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->public_key_pem(), body["public_key"].get<std::string>());
  EXPECT_EQ(checked(pending_pairing()), pairing.value());
  EXPECT_EQ(checked(begin_pairing("")), pairing.value()) << "an unexpired pairing is returned as it is";
  EXPECT_EQ(requests_to(kStart).size(), 1u);

  EXPECT_EQ(nlohmann::ordered_json(checked(poll_pairing())).dump(), R"({"status":"pending","device_id":null})");
  service_->control("/dev/approve", {{"code", pairing->code}});
  auto approved = poll_pairing();
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_EQ(approved->status, "approved");
  ASSERT_TRUE(approved->device_id);
  EXPECT_EQ(stored_key(), std::string((*pending)->private_key));
  EXPECT_FALSE(checked(load_pending_device()));
  EXPECT_EQ(nlohmann::ordered_json(checked(connection_state())).dump(), R"({"linked":true,"account":null})");
  EXPECT_EQ(begin_pairing("Other").error(), "This Hub is already connected to a Corvilane account.");

  service_->control("/dev/account",
                    {{"email", "zoe@example.com"}, {"username", "Zoë"}, {"avatar_url", "https://a/z.png"}});
  auto catalog = fetch_catalog();
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(catalog->device_id, *approved->device_id);
  EXPECT_EQ(nlohmann::ordered_json(*catalog).dump(),
            R"({"account":{"email":"zoe@example.com","username":"Zoë","avatar_url":"https://a/z.png"},"device_id":")" +
                *approved->device_id + "\"}");
  EXPECT_EQ(checked(connection_state()).account, catalog->account);

  const auto signed_request = requests_to(kCatalog).at(0);
  const auto& headers = signed_request["headers"];
  EXPECT_EQ(signed_request["body"], "{}");
  EXPECT_TRUE(headers["Authorization"].get<std::string>().starts_with("Bearer "));
  EXPECT_EQ(headers["X-Native-Nonce"].get<std::string>().size(), 32u);
  EXPECT_FALSE(headers.contains("Range"));

  auto envelope = fetch_release_envelope();
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_TRUE(envelope->starts_with("nrel1."));

  auto whole = request_download("1.1.0", "THIRD_PARTY_NOTICES.txt", std::nullopt);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ((*whole)->status(), 200);
  const auto full = (*whole)->read_all(kAnySize);
  ASSERT_TRUE(full);
  ASSERT_GT(full->size(), 4u);
  auto part = request_download("1.1.0", "THIRD_PARTY_NOTICES.txt", 3);
  ASSERT_TRUE(part) << part.error();
  EXPECT_EQ((*part)->status(), 206);
  EXPECT_EQ((*part)->read_all(kAnySize), full->substr(3));
  auto from_zero = request_download("1.1.0", "THIRD_PARTY_NOTICES.txt", 0);
  ASSERT_TRUE(from_zero) << from_zero.error();
  const auto downloads = requests_to("/api/native/download");
  ASSERT_EQ(downloads.size(), 3u);
  EXPECT_EQ(downloads[2]["headers"]["Range"], "bytes=0-");
  EXPECT_EQ(downloads[0]["body"], R"({"name":"THIRD_PARTY_NOTICES.txt","version":"1.1.0"})");
  EXPECT_FALSE(downloads[0]["headers"].contains("Range"));
  EXPECT_EQ(downloads[1]["headers"]["Range"], "bytes=3-");

  ASSERT_TRUE(disconnect_device());
  EXPECT_EQ(nlohmann::ordered_json(checked(connection_state())).dump(), R"({"linked":false,"account":null})");
  const auto sent = service_->requests().size();
  EXPECT_EQ(fetch_catalog().error(), "Connect this Hub to your Corvilane account first.");
  EXPECT_EQ(disconnect_device().error(), "Connect this Hub to your Corvilane account first.");
  EXPECT_EQ(service_->requests().size(), sent) << "nothing is sent without a device";
}

TEST_F(AccountFlowTest, LabelRule) {
  struct Case {
    std::string label;
    bool accepted;
  };
  std::string three_byte_chars;
  for (int i = 0; i < 34; ++i) three_byte_chars += "€";
  const Case cases[] = {
      {std::string(100, 'a'), true},
      {std::string(101, 'a'), false},
      {three_byte_chars, false},
      {" \t \t", false},
      {"\xE2\x80\x83", false},
      {"", false},
      {" PC", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_entries();
    const auto before = requests_to(kStart).size();
    auto r = begin_pairing(c.label);
    EXPECT_EQ(r.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(r.error(), "Enter a computer name under 100 characters.");
      EXPECT_EQ(requests_to(kStart).size(), before);
    }
  }
}

TEST_F(AccountFlowTest, PendingPairingExpiresAtItsExpiryTime) {
  auto pairing = begin_pairing("PC");
  ASSERT_TRUE(pairing);
  const auto expiry = pairing->expires_at;
  platform::testing::set_unix_seconds([&] { return std::optional<std::uint64_t>(expiry - 1); });
  EXPECT_EQ(checked(pending_pairing()), pairing.value());
  platform::testing::set_unix_seconds([&] { return std::optional<std::uint64_t>(expiry); });
  EXPECT_FALSE(checked(pending_pairing()));
  EXPECT_FALSE(checked(load_pending_device())) << "the expired entry is deleted";
  platform::testing::set_unix_seconds([] { return std::nullopt; });
  ASSERT_TRUE(begin_pairing("PC"));
  EXPECT_EQ(pending_pairing().error(), "System clock is invalid.");
}

// A valid start reply padded with an extra key to exactly `size` bytes.
std::string padded_start_reply(std::size_t size) {
  std::string body = R"({"secret":"s","code":"C","verification_url":"u","expires_at":1,"key_fingerprint":"f","x":""})";
  body.insert(body.size() - 2, size - body.size(), 'a');
  return body;
}

TEST_F(AccountFlowTest, StartRepliesThatAreNotAPairing) {
  struct Case {
    std::string body;
    const char* sentence;
  };
  const Case cases[] = {
      {padded_start_reply(net::kMaxJsonReplyBytes + 1), "Corvilane sent an invalid response."},
      {R"({"secret":5,"code":"C","verification_url":"u","expires_at":1,"key_fingerprint":"f"})",
       "Pairing response was incomplete."},
      {R"(["s","C"])", "Pairing response was incomplete."},
      {"null", "Pairing response was incomplete."},
      {R"({"secret":"","code":"C","verification_url":"u","expires_at":"1","key_fingerprint":"f"})",
       "Pairing response was invalid."},
      {R"({"secret":"s","code":"C","verification_url":"u","expires_at":1.0,"key_fingerprint":"f"})",
       "Pairing response was invalid."},
      {R"({"secret":"s","Code":"C","verification_url":"u","expires_at":1,"key_fingerprint":"f"})",
       "Pairing response was invalid."},
      {"", "Corvilane sent an invalid response."},
      {"<html></html>", "Corvilane sent an invalid response."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fault_reply(kStart, 200, c.body);
    EXPECT_EQ(begin_pairing("PC").error(), c.sentence);
    EXPECT_FALSE(checked(load_pending_device())) << "nothing is saved";
  }
  // Past the limit also without an announced length, and however long the reply would go on.
  service_->control("/dev/fault", {{"path", kStart},
                                   {"no_length", true},
                                   {"extra_bytes", 256u << 20},
                                   {"reply", {{"status", 200}, {"body", "{\"secret\":\""}}}});
  EXPECT_EQ(begin_pairing("PC").error(), "Corvilane sent an invalid response.");
  EXPECT_FALSE(checked(load_pending_device()));
  // At the limit the reply is read.
  fault_reply(kStart, 200, padded_start_reply(net::kMaxJsonReplyBytes));
  EXPECT_EQ(checked(begin_pairing("PC")).code, "C");
  clear_entries();

  // Extra keys and a repeated key (the last counts) still give the pairing.
  fault_reply(
      kStart, 299,
      R"({"secret":"s","code":"A","code":"B","verification_url":"u","expires_at":0,"key_fingerprint":"f","x":1})");
  EXPECT_EQ(checked(begin_pairing("PC")).code, "B");
  EXPECT_EQ(checked(load_pending_device())->secret, "s");
}

TEST_F(AccountFlowTest, PollRepliesAndTheirEffects) {
  ASSERT_TRUE(begin_pairing("PC"));
  struct Case {
    const char* body;
    const char* sentence;
  };
  const Case cases[] = {
      {R"({"status":"Approved","device_id":"d","device_token":"t"})", "Pairing response was invalid."},
      {R"({"status":""})", "Pairing response was invalid."},
      {R"({"status":1})", "Pairing response was incomplete."},
      {R"({"state":"approved"})", "Pairing response was incomplete."},
      {R"({"status":"approved","device_id":"d"})", "Device token is missing."},
      {R"({"status":"approved","device_token":"t","device_id":null})", "Device ID is missing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fault_reply(kPoll, 200, c.body);
    EXPECT_EQ(poll_pairing().error(), c.sentence);
    EXPECT_FALSE(checked(load_active_device())) << "nothing is saved";
    EXPECT_TRUE(checked(load_pending_device())) << "the pending record stays";
  }
  fault_reply(kPoll, 429, R"({"error":"Too many checks."})");
  EXPECT_EQ(poll_pairing().error(), "Too many checks.");

  // An expired pending record is still checked with the service.
  const auto expiry = checked(load_pending_device())->expires_at;
  platform::testing::set_unix_seconds([&] { return std::optional<std::uint64_t>(expiry + 10); });
  fault_reply(kPoll, 200, R"({"status":"approved","device_id":"","device_token":""})");
  EXPECT_EQ(nlohmann::ordered_json(checked(poll_pairing())).dump(), R"({"status":"approved","device_id":""})");
  EXPECT_TRUE(checked(connection_state()).linked);

  clear_entries();
  EXPECT_EQ(poll_pairing().error(), "Connect this Hub to your Corvilane account first.");
}

TEST_F(AccountFlowTest, RefusedRepliesBecomeSentences) {
  struct Case {
    int status;
    std::string body;
    const char* content_type;
    const char* sentence;
  };
  std::string oversized = R"({"error":"Too big.","x":""})";
  oversized.insert(oversized.size() - 2, net::kMaxJsonReplyBytes + 1 - oversized.size(), 'a');
  const Case cases[] = {
      {400, oversized, "application/json", "Corvilane returned 400 Bad Request."},
      {429, R"({"error":"Slow down."})", "application/json", "Slow down."},
      {429, "", "text/plain", "Corvilane returned 429 Too Many Requests."},
      {400, R"({"error":""})", "application/json", ""},
      {400, R"({"error":7})", "application/json", "Corvilane returned 400 Bad Request."},
      {403, R"({"error":null})", "application/json", "Corvilane returned 403 Forbidden."},
      {404, R"({"error":{"text":"x"}})", "application/json", "Corvilane returned 404 Not Found."},
      {502, "<html><body>Bad gateway</body></html>", "text/html", "Corvilane returned 502 Bad Gateway."},
      {599, R"(["error"])", "application/json", "Corvilane returned 599 <unknown status code>."},
      {418, "", "text/plain", "Corvilane returned 418 I'm a teapot."},
      {300, R"({"error":"Moved."})", "application/json", "Moved."},
      {503, "  {\"error\": \" spaced \"}", "text/html", " spaced "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fault_reply(kStart, c.status, c.body, c.content_type);
    EXPECT_EQ(begin_pairing("PC").error(), c.sentence);
  }
  // A refusal whose body never ends, without an announced length.
  service_->control("/dev/fault", {{"path", kStart},
                                   {"no_length", true},
                                   {"extra_bytes", 256u << 20},
                                   {"reply", {{"status", 503}, {"body", "{\"error\":\""}}}});
  EXPECT_EQ(begin_pairing("PC").error(), "Corvilane returned 503 Service Unavailable.");
}

TEST_F(AccountFlowTest, SignedRequestFailures) {
  pair();
  // A 2xx with a body that is no JSON.
  fault_reply(kCatalog, 200, "");
  EXPECT_EQ(fetch_catalog().error(), "Corvilane sent an invalid response.");
  fault_reply(kCatalog, 200, R"({"account":{"email":"a"},"device_id":7})");
  EXPECT_EQ(fetch_catalog().error(), "Catalog response was invalid.");
  fault_reply(kCatalog, 200, R"({"device_id":"d"})");
  EXPECT_EQ(fetch_catalog().error(), "Catalog response was invalid.");
  EXPECT_FALSE(checked(connection_state()).account) << "nothing written";

  struct Envelope {
    const char* body;
    std::optional<std::string> envelope;
  };
  const Envelope envelopes[] = {
      {R"({"envelope":""})", ""},
      {R"({"envelope":"a","envelope":"b"})", "b"},
      {R"(["envelope"])", std::nullopt},
      {R"({"envelope":5})", std::nullopt},
      {R"({"envelope":null})", std::nullopt},
  };
  for (const auto& e : envelopes) {
    SCOPED_TRACE(e.body);
    fault_reply("/api/native/release", 200, e.body);
    const auto r = fetch_release_envelope();
    if (e.envelope) {
      EXPECT_EQ(r.value(), *e.envelope);
    } else {
      EXPECT_EQ(r.error(), "Release description is incomplete.");
    }
  }

  // signed_post hands back an empty 2xx body unread.
  fault_reply(kCatalog, 204, "");
  auto raw = signed_post(kCatalog, "{}");
  ASSERT_TRUE(raw);
  EXPECT_EQ((*raw)->status(), 204);

  platform::testing::set_unix_seconds([] { return std::nullopt; });
  EXPECT_EQ(fetch_catalog().error(), "System clock is invalid.");
  platform::testing::set_unix_seconds({});

  // Keys the device cannot sign with; nothing is sent.
  auto device = *checked(load_active_device());
  const std::string key(device.private_key.begin(), device.private_key.end());
  const auto sent = service_->requests().size();
  for (const std::string& pem :
       {std::string(), std::string("-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n"),
        std::string("-----BEGIN PRIVATE KEY-----\n!!!!\n-----END PRIVATE KEY-----\n"),
        // The real key with something the writer never writes around it.
        "junk\n" + key, key + "junk",
        "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEIA==\n-----END EC PRIVATE KEY-----\n" + key}) {
    auto broken = device;
    broken.private_key = crypto::SecretString(pem.begin(), pem.end());
    ASSERT_TRUE(save_active_device(broken));
    EXPECT_EQ(fetch_catalog().error(), "Saved device key is invalid.");
  }
  EXPECT_EQ(service_->requests().size(), sent);

  // A token that a header cannot carry.
  auto injected = device;
  injected.device_token = "t\r\nX-Injected: 1";
  ASSERT_TRUE(save_active_device(injected));
  EXPECT_EQ(fetch_catalog().error(), "Could not reach Corvilane. Check your connection.");
  EXPECT_EQ(service_->requests().size(), sent);
  ASSERT_TRUE(save_active_device(device));
  ASSERT_TRUE(fetch_catalog());
}

TEST_F(AccountFlowTest, SignOutOutcomes) {
  pair();
  constexpr const char* kDisconnect = "/api/native/disconnect";
  fault_reply(kDisconnect, 200, "");
  EXPECT_EQ(disconnect_device().error(), "Corvilane sent an invalid response.");
  fault_reply(kDisconnect, 401, R"({"error":"Device No longer exists."})");
  EXPECT_EQ(disconnect_device().error(), "Device No longer exists.");
  fault_reply(kDisconnect, 500, R"({"error":"Not connected."})");
  EXPECT_EQ(disconnect_device().error(), "Not connected.");
  EXPECT_TRUE(checked(connection_state()).linked) << "the device stays after a refused sign-out";

  fault_reply(kDisconnect, 403, R"({"error":"This device is not connected."})");
  EXPECT_TRUE(disconnect_device());
  EXPECT_FALSE(checked(connection_state()).linked);

  pair();
  ASSERT_TRUE(disconnect_device());
  // The service has forgotten the device; a second sign-out needs a record, which is gone.
  EXPECT_EQ(disconnect_device().error(), "Connect this Hub to your Corvilane account first.");
}

TEST_F(AccountFlowTest, ServiceThatForgotTheDeviceStillSignsOut) {
  pair();
  const auto device = *checked(load_active_device());
  ASSERT_TRUE(disconnect_device());
  ASSERT_TRUE(save_active_device(device));  // as if the local delete had never happened
  // The real service answers 401 "Device no longer exists.".
  EXPECT_TRUE(disconnect_device());
  EXPECT_FALSE(checked(connection_state()).linked);
}

TEST_F(AccountFlowTest, SlowReplyRunsIntoTheRequestLimit) {
  service_->control("/dev/fault", {{"path", kStart}, {"delay_ms", 16'500}});
  EXPECT_EQ(begin_pairing("PC").error(), "Could not reach Corvilane. Check your connection.");
  EXPECT_FALSE(checked(load_pending_device()));
}

TEST_F(AccountFlowTest, SignedRequestsButDownloadsKeepTheRequestLimit) {
  pair();
  struct Case {
    const char* path;
    std::function<Sentence()> call;
  };
  const Case cases[] = {
      {kCatalog, [] { return sentence_of(fetch_catalog()); }},
      {"/api/native/release", [] { return sentence_of(fetch_release_envelope()); }},
      {"/api/native/disconnect", [] { return sentence_of(disconnect_device()); }},
  };
  for (const auto& c : cases) service_->control("/dev/fault", {{"path", c.path}, {"delay_ms", 16'500}});
  // Side by side: each waits out its own limit.
  std::vector<std::future<Sentence>> outcomes;
  for (const auto& c : cases) outcomes.push_back(std::async(std::launch::async, c.call));
  for (std::size_t i = 0; i < outcomes.size(); ++i)
    EXPECT_EQ(outcomes[i].get(), "Could not reach Corvilane. Check your connection.") << cases[i].path;
  EXPECT_TRUE(checked(connection_state()).linked);
}

// The signed headers in their order, as they reach the wire.
TEST_F(AccountFlowTest, SignedHeadersGoOutInTheirOrder) {
  pair();
  test::RawTlsServer raw(service_->tls_dir(),
                         "HTTP/1.1 206 Partial Content\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                         "Connection: close\r\n\r\n{}");
  auto config = service_->client_config();
  config.website_origin = raw.origin();
  install_build_config(config);
  ASSERT_TRUE(signed_json_post(kCatalog));
  ASSERT_TRUE(request_download("1.1.0", "lumenframe.exe", 12));
  install_build_config(service_->client_config());

  const auto names = [](const std::string& request) {
    std::vector<std::string> out;
    const auto head = request.substr(0, request.find("\r\n\r\n"));
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
      const auto next = head.find("\r\n", at + 2);
      const auto line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      out.push_back(line.substr(0, line.find(':')));
      at = next;
    }
    return out;
  };
  const std::vector<std::string> signed_order = {"Authorization", "Content-Type", "X-Native-Timestamp",
                                                 "X-Native-Nonce", "X-Native-Signature"};
  const auto requests = raw.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i]);
    const auto seen = names(requests[i]);
    auto expected = signed_order;
    if (i == 1) expected.push_back("Range");  // after them, and not signed
    const auto first = std::find(seen.begin(), seen.end(), "Authorization");
    ASSERT_NE(first, seen.end());
    EXPECT_EQ(std::vector<std::string>(first, first + std::min<std::ptrdiff_t>(seen.end() - first, expected.size())),
              expected);
  }
  EXPECT_NE(requests[1].find("\r\nRange: bytes=12-\r\n"), std::string::npos);
}

TEST_F(AccountFlowTest, DownloadsAloneMayTakeLongerThanTheRequestLimit) {
  pair();
  service_->control("/dev/fault", {{"path", "/api/native/download"}, {"delay_ms", 16'500}});
  auto reply = request_download("1.1.0", "THIRD_PARTY_NOTICES.txt", std::nullopt);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE((*reply)->read_all(kAnySize));
}

}  // namespace
}  // namespace jorv::native
