// The credential store on the real Secret Service (a private gnome-keyring), and the
// device records kept in it.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "common/text.hpp"
#include "native/device_records.hpp"
#include "native/pairing.hpp"
#include "platform/credential_store.hpp"

namespace jorv::native {
namespace {

struct Item {
  std::map<std::string, std::string> attributes;
  std::string secret;
};

// Every item the Secret Service holds whose target attribute is target.
std::vector<Item> items_with_target(const std::string& target) {
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  GList* found = secret_service_search_sync(
      service, nullptr, query,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      nullptr);
  std::vector<Item> out;
  for (GList* l = found; l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    Item i;
    GHashTable* attrs = secret_item_get_attributes(item);
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, attrs);
    while (g_hash_table_iter_next(&it, &k, &v)) i.attributes[static_cast<char*>(k)] = static_cast<char*>(v);
    g_hash_table_unref(attrs);
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize n = 0;
      const gchar* bytes = secret_value_get(value, &n);
      i.secret.assign(bytes, n);
      secret_value_unref(value);
    }
    out.push_back(std::move(i));
  }
  g_list_free_full(found, g_object_unref);
  g_object_unref(service);
  g_hash_table_unref(query);
  return out;
}

const std::string kActiveTarget = "active-hub-device.com.corvilane.native";

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const auto account : {kPendingAccount, kActiveAccount}) (void)(*open_credential(account))->remove();
  }
  static void put_raw(std::string_view bytes) { ASSERT_EQ((*open_credential(kActiveAccount))->write_secret(bytes), platform::CredentialOutcome::done); }
};

TEST_F(KeyringTest, EntryPropertiesAndReplacement) {
  EXPECT_FALSE(load_pending_device().value());
  EXPECT_FALSE(load_active_device().value());
  EXPECT_TRUE(items_with_target(kActiveTarget).empty()) << "loading creates nothing";

  const ActiveDevice first{"d1", "t1", crypto::SecretString("key one"), std::nullopt};
  ASSERT_TRUE(save_active_device(first));
  const ActiveDevice second{"d2", "t2", crypto::SecretString("key two"), HubAccount{"a@b.c", "", ""}};
  ASSERT_TRUE(save_active_device(second));

  const auto items = items_with_target(kActiveTarget);
  ASSERT_EQ(items.size(), 1u) << "saving replaces the entry";
  EXPECT_EQ(items[0].attributes.at("username"), "active-hub-device");
  EXPECT_EQ(items[0].attributes.at("service"), "com.corvilane.native");
  EXPECT_EQ(items[0].attributes.at("persistence"), "enterprise");
  const std::string text =
      R"({"device_id":"d2","device_token":"t2","private_key":"key two","account":{"email":"a@b.c","username":"","avatar_url":""}})";
  EXPECT_EQ(items[0].secret, *text::utf8_to_utf16le<std::string>(text)) << "UTF-16LE, no terminator";

  const auto loaded = load_active_device().value();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->device_id, "d2");
  EXPECT_EQ(loaded->account, second.account);

  auto entry = *open_credential(kActiveAccount);
  EXPECT_EQ(entry->remove(), platform::CredentialOutcome::done);
  EXPECT_EQ(entry->remove(), platform::CredentialOutcome::no_such_entry);
  EXPECT_EQ(entry->read_secret().error(), platform::CredentialOutcome::no_such_entry);
}

TEST_F(KeyringTest, SecretsOverTheLimitAreRefusedAndChangeNothing) {
  const ActiveDevice small{"d", "t", crypto::SecretString("k"), std::nullopt};
  ASSERT_TRUE(save_active_device(small));
  const auto before = items_with_target(kActiveTarget).at(0).secret;

  auto entry = *open_credential(kActiveAccount);
  EXPECT_EQ(entry->write_secret(std::string(2560, 'x')), platform::CredentialOutcome::done);
  EXPECT_EQ(entry->write_secret(std::string(2561, 'y')), platform::CredentialOutcome::failure);
  EXPECT_EQ(items_with_target(kActiveTarget).at(0).secret, std::string(2560, 'x'));

  ASSERT_TRUE(save_active_device(small));
  const ActiveDevice huge{"d", "t", crypto::SecretString("k"), HubAccount{"e", "", std::string(1300, 'a')}};
  EXPECT_EQ(save_active_device(huge).error(), "Device data could not be saved securely.");
  EXPECT_EQ(items_with_target(kActiveTarget).at(0).secret, before);
}

// Locks the default collection, as the desktop does on screen lock or after a timeout.
void lock_default_collection() {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  EXPECT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr), 1);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);
}

TEST_F(KeyringTest, LockedStoreIsNoMissingEntry) {
  const ActiveDevice device{"d", "t", crypto::SecretString("k"), std::nullopt};
  ASSERT_TRUE(save_active_device(device));
  lock_default_collection();
  constexpr const char* kUnreadable = "Windows could not read the saved Corvilane connection.";
  EXPECT_EQ(load_active_device().error(), kUnreadable);
  EXPECT_EQ(connection_state().error(), kUnreadable) << "not reported as not connected";
  EXPECT_EQ(begin_pairing("This PC").error(), kUnreadable) << "no new pairing starts";
  EXPECT_FALSE(load_pending_device().value()) << "an entry that does not exist is still none";
  EXPECT_EQ(save_active_device(device).error(), "Device data could not be saved securely.");
  EXPECT_EQ((*open_credential(kActiveAccount))->remove(), platform::CredentialOutcome::failure);
  EXPECT_EQ((*open_credential(kPendingAccount))->remove(), platform::CredentialOutcome::no_such_entry);
}

TEST_F(KeyringTest, StoredTextsThatDoNotLoad) {
  const std::string valid = R"({"device_id":"d","device_token":"t","private_key":"k"})";
  const auto utf16 = [](std::string_view s) { return *text::utf8_to_utf16le<std::string>(s); };
  struct Case {
    std::string bytes;
    const char* sentence;  // nullptr: loads
  };
  const Case cases[] = {
      {utf16(valid + "\n"), nullptr},
      {utf16(valid + "."), "Saved device data is invalid. Reconnect the Hub."},
      {utf16(valid).substr(1), "Windows could not read the saved Corvilane connection."},
      {"", "Saved device data is invalid. Reconnect the Hub."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    put_raw(c.bytes);
    const auto r = load_active_device();
    if (c.sentence) {
      EXPECT_EQ(r.error(), c.sentence);
      EXPECT_EQ(items_with_target(kActiveTarget).at(0).secret, c.bytes) << "the entry stays";
    } else {
      EXPECT_TRUE(r && *r);
    }
  }
}

}  // namespace
}  // namespace jorv::native
