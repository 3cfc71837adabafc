// Account records and device records on the in-memory store (for the faults only it can
// produce); the real store is covered by keyring_test.cpp.
#include <gtest/gtest.h>

#include "common/text.hpp"
#include "native/account_records.hpp"
#include "native/device_records.hpp"
#include "native/signed_request.hpp"
#include "platform/credential_store_memory.hpp"

namespace jorv::native {
namespace {

std::optional<json::Value> reply(std::string_view text) { return json::parse_reply(text); }

TEST(AccountRecords, HubAccountReadingRules) {
  struct Case {
    const char* text;
    std::optional<HubAccount> expected;
  };
  const Case cases[] = {
      {R"({"email":"a@b.c"})", HubAccount{"a@b.c", "", ""}},
      {R"({"email":"","username":"u","avatar_url":"x","extra":{"k":[1]}})", HubAccount{"", "u", "x"}},
      {R"(["a@b.c","u"])", HubAccount{"a@b.c", "u", ""}},
      {R"(["a@b.c","u","x","too many"])", std::nullopt},
      {R"({"email":"a@b.c","username":null})", std::nullopt},
      {R"({"email":"a@b.c","avatar_url":null})", std::nullopt},
      {R"({"Email":"a@b.c"})", std::nullopt},
      {R"({"email":5})", std::nullopt},
      {R"("a@b.c")", std::nullopt},
      // A reply keeps the last of repeated keys.
      {R"({"email":"first","email":"last"})", HubAccount{"last", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = reply(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(read_hub_account(*v), c.expected);
  }
}

TEST(AccountRecords, PairingExpiryMustBeAPlainUnsignedInteger) {
  const auto with_expiry = [](std::string_view expiry) {
    return R"({"secret":"s","code":"C","verification_url":"https://x/p","key_fingerprint":"F","expires_at":)" +
           std::string(expiry) + "}";
  };
  struct Case {
    const char* expiry;
    bool valid;
  };
  const Case cases[] = {
      {"0", true},   {"18446744073709551615", true},  {"1700000000", true},      {"1.0", false}, {"1e3", false},
      {"-1", false}, {"18446744073709551616", false}, {"\"1700000000\"", false}, {"null", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expiry);
    const auto v = reply(with_expiry(c.expiry));
    ASSERT_TRUE(v);
    EXPECT_EQ(read_pairing(*v).has_value(), c.valid);
  }
}

TEST(AccountRecords, WritersUseTheListedOrderAndWriteEveryKey) {
  EXPECT_EQ(nlohmann::ordered_json(Pairing{"AB-12", "https://x/pair?code=AB-12", 0, "fp"}).dump(),
            R"({"code":"AB-12","verification_url":"https://x/pair?code=AB-12","expires_at":0,"key_fingerprint":"fp"})");
  EXPECT_EQ(nlohmann::ordered_json(PairingStatus{"pending", std::nullopt}).dump(),
            R"({"status":"pending","device_id":null})");
  EXPECT_EQ(nlohmann::ordered_json(PairingStatus{"approved", "d1"}).dump(),
            R"({"status":"approved","device_id":"d1"})");
  EXPECT_EQ(nlohmann::ordered_json(ConnectionState{false, std::nullopt}).dump(), R"({"linked":false,"account":null})");
  EXPECT_EQ(nlohmann::ordered_json(ConnectionState{true, std::nullopt}).dump(), R"({"linked":true,"account":null})");
  const auto read = read_hub_account(*reply(R"({"email":"a@b.c"})"));
  EXPECT_EQ(nlohmann::ordered_json(ConnectionState{true, read}).dump(),
            R"({"linked":true,"account":{"email":"a@b.c","username":"","avatar_url":""}})");
  // Only RFC 8259's escapes; other characters stay UTF-8.
  EXPECT_EQ(nlohmann::ordered_json(Catalog{{"\"q\\\n\x01", "Zoë ☃", ""}, "dev"}).dump(),
            R"({"account":{"email":"\"q\\\n\u0001","username":"Zoë ☃","avatar_url":""},"device_id":"dev"})");
}

TEST(AccountRecords, CatalogReplyReading) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {R"({"account":{"email":"a"},"device_id":"d","more":1})", true},
      {R"({"account":{"email":"a"},"device_id":7})", false},
      {R"({"device_id":"d"})", false},
      {R"({"account":null,"device_id":"d"})", false},
      {R"([{"email":"a"},"d"])", false},
      {R"({"account":{"email":"a","email":"b"},"device_id":"d"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_catalog(*reply(c.text)).has_value(), c.valid);
  }
  EXPECT_EQ(read_catalog(*reply(R"({"account":{"email":"a","email":"b"},"device_id":"d"})"))->account.email, "b");
}

constexpr const char* kActiveText =
    R"({"device_id":"d","device_token":"t","private_key":"-----BEGIN PRIVATE KEY-----\n","account":{"email":"a@b.c","username":"","avatar_url":""}})";

TEST(DeviceRecords, TextsRoundTripInFieldOrder) {
  const PendingDevice p{"sec", crypto::SecretString("KEY\n"), "C", "https://v", 42, "fp"};
  const auto text = pending_device_text(p);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      std::string_view(*text),
      R"({"secret":"sec","private_key":"KEY\n","code":"C","verification_url":"https://v","expires_at":42,"key_fingerprint":"fp"})");
  const auto back = read_pending_device(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->private_key, p.private_key);
  EXPECT_EQ(back->expires_at, 42u);

  const ActiveDevice a{"d", "t", crypto::SecretString("-----BEGIN PRIVATE KEY-----\n"), HubAccount{"a@b.c", "", ""}};
  EXPECT_EQ(std::string_view(*active_device_text(a)), kActiveText);
  EXPECT_EQ(std::string_view(*active_device_text({"d", "t", crypto::SecretString("k"), std::nullopt})),
            R"({"device_id":"d","device_token":"t","private_key":"k","account":null})");
}

TEST(DeviceRecords, StrictReadingOfStoredTexts) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::string active = kActiveText;
  const Case cases[] = {
      {active, true},
      {active + "\n", true},
      {" \t\r\n" + active + " \t\r\n", true},
      {active + "x", false},
      {"\xEF\xBB\xBF" + active, false},
      {R"({"device_id":"d","device_token":"t","private_key":"k"})", true},
      {R"({"device_id":"d","device_token":"t","private_key":"k","account":null})", true},
      {R"(["d","t","k"])", true},
      {R"(["d","t","k",null,"extra"])", false},
      {R"({"device_id":"d","device_id":"e","device_token":"t","private_key":"k"})", false},
      {R"({"device_id":"d","device_token":"t","private_key":"k","account":{"email":"a","email":"b"}})", false},
      {R"(["d","t","k",{"email":"a","email":"b"}])", false},
      {R"({"private_key":"k","device_id":"d","device_token":"t","private_key":"k"})", false},
      // Only the record's own keys and its account's count; other repeats are skipped.
      {R"({"device_id":"d","x":1,"device_token":"t","x":[1],"private_key":"k"})", true},
      {R"({"device_id":"d","device_token":"t","private_key":"k","x":{"a":1,"a":2}})", true},
      {R"({"device_id":"d","device_token":"t","private_key":"k","account":{"email":"a","x":1,"x":2}})", true},
      {R"(["d","t","k",{"email":"a","x":{"email":1,"email":2}}])", true},
      {R"({"device_id":"d","device_token":"t","private_key":"k","account":{"email":"a","username":null}})", false},
      {R"({"device_id":"d","Device_token":"t","private_key":"k"})", false},
      {R"({"device_id":"d","device_token":"t"})", false},
      {R"({"device_id":"d","device_token":"t","private_key":null})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_active_device(c.text).has_value(), c.valid);
  }
  EXPECT_FALSE(read_active_device(R"({"device_id":"d","device_token":"t","private_key":"k"})")->account);
  EXPECT_FALSE(read_pending_device(
      R"({"secret":"s","private_key":"k","code":"c","verification_url":"v","expires_at":1.5,"key_fingerprint":"f"})"));
  EXPECT_FALSE(read_pending_device(
      R"({"secret":"s","private_key":"k","code":"c","verification_url":"v","expires_at":1,"expires_at":1,"key_fingerprint":"f"})"));
  EXPECT_TRUE(read_pending_device(
      R"({"secret":"s","private_key":"k","code":"c","verification_url":"v","expires_at":1,"key_fingerprint":"f","n":1,"n":2})"));
}

TEST(SignedRequest, CanonicalTextHasSixLinesAndNoTrailingLineFeed) {
  const std::string body_hash = "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";  // SHA-256 of "{}"
  const auto text = canonical_text("/api/native/catalog", 1700000000, "00112233445566778899aabbccddeeff", body_hash);
  EXPECT_EQ(text,
            "jorv-native-v1\nPOST\n/api/native/catalog\n1700000000\n00112233445566778899aabbccddeeff\n" + body_hash);
  EXPECT_EQ(canonical_text("/p", 0, "n", "h"), "jorv-native-v1\nPOST\n/p\n0\nn\nh");
}

class MemoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::use_credential_store(store_); }
  void TearDown() override { platform::testing::use_credential_store(nullptr); }

  static std::string target(std::string_view account) { return std::string(account) + ".com.corvilane.native"; }
  void put_text(std::string_view account, std::string_view utf8) {
    store_->put(target(account), *text::utf8_to_utf16le<std::string>(utf8));
  }

  std::shared_ptr<platform::MemoryCredentialStore> store_ = std::make_shared<platform::MemoryCredentialStore>();
};

TEST_F(MemoryStoreTest, LoadOutcomes) {
  auto none = load_active_device();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(store_->size(), 0u);

  put_text(kActiveAccount, kActiveText);
  auto loaded = load_active_device();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->account->email, "a@b.c");

  struct Case {
    std::string secret;
    const char* sentence;
  };
  const Case cases[] = {
      {std::string("{\0", 2) + "x", "Windows could not read the saved Corvilane connection."},  // odd byte count
      {std::string("\x00\xD8", 2), "Windows could not read the saved Corvilane connection."},   // lone surrogate
      {*text::utf8_to_utf16le<std::string>("{\"device_id\":1}"), "Saved device data is invalid. Reconnect the Hub."},
  };
  for (const auto& c : cases) {
    store_->put(target(kActiveAccount), c.secret);
    auto r = load_active_device();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.sentence);
    EXPECT_EQ(store_->get(target(kActiveAccount)), c.secret) << "a bad entry stays as it was";
  }

  store_->set_unavailable(true);
  EXPECT_EQ(load_pending_device().error(), "Windows Credential Manager is unavailable.");
}

TEST_F(MemoryStoreTest, SaveOutcomesLeaveTheEarlierEntryOnFailure) {
  const ActiveDevice first{"d", "t", crypto::SecretString("k"), std::nullopt};
  ASSERT_TRUE(save_active_device(first));
  const auto before = store_->get(target(kActiveAccount));
  EXPECT_EQ(before, *text::utf8_to_utf16le<std::string>(
                        "{\"device_id\":\"d\",\"device_token\":\"t\",\"private_key\":\"k\",\"account\":null}"));

  // 1,280 UTF-16 code units fit; one more does not.
  const std::size_t fixed =
      std::string_view(*active_device_text({"d", "t", crypto::SecretString("k"), HubAccount{"e", "", ""}})).size();
  ActiveDevice big{"d", "t", crypto::SecretString("k"), HubAccount{"e", "", std::string(1280 - fixed, 'a')}};
  ASSERT_TRUE(save_active_device(big));
  big.account->avatar_url += "a";
  EXPECT_EQ(save_active_device(big).error(), "Device data could not be saved securely.");
  ASSERT_TRUE(load_active_device().value()->account);
  EXPECT_EQ(load_active_device().value()->account->avatar_url.size(), 1280 - fixed);

  ASSERT_TRUE(save_active_device(first));
  store_->refuse_writes(true);
  EXPECT_EQ(save_active_device({"x", "y", crypto::SecretString("z"), std::nullopt}).error(),
            "Device data could not be saved securely.");
  EXPECT_EQ(store_->get(target(kActiveAccount)), before);
  store_->refuse_writes(false);

  EXPECT_EQ(save_pending_device({"s", crypto::SecretString("k"), "c", "v", 1, std::string("\xFF")}).error(),
            "Device data could not be saved.");
  store_->set_unavailable(true);
  EXPECT_EQ(save_pending_device({"s", crypto::SecretString("k"), "c", "v", 1, "f"}).error(),
            "Windows Credential Manager is unavailable.");
}

}  // namespace
}  // namespace jorv::native
