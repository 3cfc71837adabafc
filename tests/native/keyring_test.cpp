// The credential store on the real Secret Service (a private gnome-keyring), and the
// device records kept in it.
#include <gtest/gtest.h>
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/text.hpp"
#include "native/device_records.hpp"
#include "native/pairing.hpp"
#include "platform/credential_store.hpp"
#include "support/checked.hpp"

namespace jorv::native {
namespace {

using jorv::testing::checked;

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
    for (const auto account : {kPendingAccount, kActiveAccount}) (void)checked(open_credential(account))->remove();
  }
  static void put_raw(std::string_view bytes) {
    ASSERT_EQ(checked(open_credential(kActiveAccount))->write_secret(bytes), platform::CredentialOutcome::done);
  }
};

TEST_F(KeyringTest, EntryPropertiesAndReplacement) {
  EXPECT_FALSE(checked(load_pending_device()));
  EXPECT_FALSE(checked(load_active_device()));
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

  const auto loaded = checked(load_active_device());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->device_id, "d2");
  EXPECT_EQ(loaded->account, second.account);

  auto entry = checked(open_credential(kActiveAccount));
  EXPECT_EQ(entry->remove(), platform::CredentialOutcome::done);
  EXPECT_EQ(entry->remove(), platform::CredentialOutcome::no_such_entry);
  EXPECT_EQ(entry->read_secret().error(), platform::CredentialOutcome::no_such_entry);
}

TEST_F(KeyringTest, SecretsOverTheLimitAreRefusedAndChangeNothing) {
  const ActiveDevice small{"d", "t", crypto::SecretString("k"), std::nullopt};
  ASSERT_TRUE(save_active_device(small));
  const auto before = items_with_target(kActiveTarget).at(0).secret;

  auto entry = checked(open_credential(kActiveAccount));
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

// Calls one of gnome-keyring's own methods for a keyring with a given password, which ask
// nobody; returns its reply.
GVariant* call_with_password(SecretService* service, const char* method, GVariant* first, const char* password,
                             const GVariantType* reply) {
  SecretValue* value = secret_value_new(password, -1, "text/plain");
  GError* error = nullptr;
  GVariant* got = g_dbus_connection_call_sync(
      g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", method,
      g_variant_new("(@*@(oayays))", first, secret_service_encode_dbus_secret(service, value)), reply,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  secret_value_unref(value);
  EXPECT_NE(got, nullptr) << method << ": " << (error ? error->message : "");
  if (error) g_error_free(error);
  return got;
}

// Unlocks the default collection with the password the test keyring was made with.
void unlock_default_collection() {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  ASSERT_NE(collection, nullptr);
  GVariant* done = call_with_password(service, "UnlockWithMasterPassword",
                                      g_variant_new_object_path(g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection))),
                                      "pass", nullptr);
  if (done) g_variant_unref(done);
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
  EXPECT_FALSE(checked(load_pending_device())) << "an entry that does not exist is still none";
  EXPECT_EQ(save_active_device(device).error(), "Device data could not be saved securely.");
  EXPECT_EQ(checked(open_credential(kActiveAccount))->remove(), platform::CredentialOutcome::failure);
  EXPECT_EQ(checked(open_credential(kPendingAccount))->remove(), platform::CredentialOutcome::no_such_entry);
  unlock_default_collection();
}

// Counts, from a monitor of the session bus, the calls that would ask the user to unlock
// something: the service's Unlock and any prompt.
class UnlockWatch {
 public:
  UnlockWatch() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    monitor_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!monitor_) return;
    g_dbus_connection_add_filter(monitor_, &UnlockWatch::seen, this, nullptr);
    const gchar* rules[] = {"type='method_call',interface='org.freedesktop.Secret.Service'",
                            "type='method_call',interface='org.freedesktop.Secret.Prompt'",
                            "type='method_call',interface='org.freedesktop.DBus.Peer'", nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        monitor_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
        g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ready_ = reply != nullptr;
    if (reply) g_variant_unref(reply);
  }
  ~UnlockWatch() {
    if (monitor_) g_object_unref(monitor_);
  }
  bool ready() const { return ready_; }

  // The asking calls seen up to now: a ping to the service after them marks the point up
  // to which the monitor has seen everything.
  int asked_so_far() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
    // The monitor's copy of the ping follows the call's own way at once; ten seconds is far
    // beyond that on any load.
    for (int i = 0; i < 1000 && pings_ == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(pings_.load(), 0) << "the monitor never saw the ping";
    return asked_.load();
  }

 private:
  static GDBusMessage* seen(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto* self = static_cast<UnlockWatch*>(data);
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      const std::string_view interface =
          g_dbus_message_get_interface(message) ? g_dbus_message_get_interface(message) : "";
      const std::string_view member = g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "";
      if ((interface == "org.freedesktop.Secret.Service" && member == "Unlock") ||
          interface == "org.freedesktop.Secret.Prompt")
        ++self->asked_;
      if (member == "Ping") ++self->pings_;
      // A monitor must never answer: the calls it sees are dropped here.
      g_object_unref(message);
      return nullptr;
    }
    return message;
  }

  GDBusConnection* monitor_ = nullptr;
  bool ready_ = false;
  std::atomic<int> asked_{0};
  std::atomic<int> pings_{0};
};

TEST_F(KeyringTest, SavingIntoALockedStoreNeverAsksToUnlock) {
  UnlockWatch watch;
  if (!watch.ready()) GTEST_SKIP() << "this bus allows no monitor";
  lock_default_collection();
  const ActiveDevice device{"d", "t", crypto::SecretString("k"), std::nullopt};
  EXPECT_EQ(save_active_device(device).error(), "Device data could not be saved securely.");
  EXPECT_EQ(watch.asked_so_far(), 0) << "the save asked the user to unlock the store";
  unlock_default_collection();
}

// A second keyring with an item of the active entry's names in it, made through
// gnome-keyring's own interface for a keyring with a given password, which asks nobody.
// Returns the keyring, for deletion (a lock does not prevent that).
SecretCollection* add_duplicate() {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  if (!service) return nullptr;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label", g_variant_new_string("second"));
  GVariant* made = call_with_password(service, "CreateWithMasterPassword", g_variant_builder_end(&properties), "second",
                                      G_VARIANT_TYPE("(o)"));
  if (!made) return nullptr;
  const gchar* path = nullptr;
  g_variant_get(made, "(&o)", &path);
  SecretCollection* second =
      secret_collection_new_for_dbus_path_sync(service, path, SECRET_COLLECTION_NONE, nullptr, nullptr);
  g_variant_unref(made);
  EXPECT_NE(second, nullptr);
  if (!second) return nullptr;

  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"),
                      const_cast<char*>("com.corvilane.native.GenericCredential"));
  g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(kActiveTarget.c_str()));
  SecretValue* value = secret_value_new("stale", -1, "application/octet-stream");
  SecretItem* item = secret_item_create_sync(second, nullptr, attributes, "duplicate", value, SECRET_ITEM_CREATE_NONE,
                                             nullptr, nullptr);
  EXPECT_NE(item, nullptr);
  if (item) g_object_unref(item);
  secret_value_unref(value);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return second;
}

// Locks a keyring at the first search reply that reaches this process, before the
// searcher reads the found items' state: the desktop locking it at that moment.
class LockAtSearchReply {
 public:
  explicit LockAtSearchReply(SecretCollection* keyring)
      : path_(g_dbus_proxy_get_object_path(G_DBUS_PROXY(keyring))),
        bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    filter_ = g_dbus_connection_add_filter(bus_, &LockAtSearchReply::seen, this, nullptr);
  }
  ~LockAtSearchReply() {
    g_dbus_connection_remove_filter(bus_, filter_);
    g_object_unref(bus_);
  }
  bool locked() const { return locked_; }

 private:
  static GDBusMessage* seen(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto* self = static_cast<LockAtSearchReply*>(data);
    const gchar* signature = g_dbus_message_get_signature(message);
    if (incoming && !self->locked_ && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        signature && std::string_view(signature) == "aoao") {
      // The filter holds up every connection of this process (they share one thread), so
      // another process locks it, and the reply waits until that is done.
      const std::string objects = "array:objpath:" + self->path_;
      const gchar* argv[] = {"dbus-send",
                             "--session",
                             "--print-reply",
                             "--dest=org.freedesktop.secrets",
                             "/org/freedesktop/secrets",
                             "org.freedesktop.Secret.Service.Lock",
                             objects.c_str(),
                             nullptr};
      gint status = -1;
      self->locked_ = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                                   nullptr, nullptr, nullptr, &status, nullptr) &&
                      g_spawn_check_wait_status(status, nullptr);
    }
    return message;
  }

  std::string path_;
  GDBusConnection* bus_;
  guint filter_ = 0;
  std::atomic<bool> locked_{false};
};

// Both items are unlocked when the search runs, and the duplicate, which gnome-keyring
// lists first here, is locked by the time its state is read.
TEST_F(KeyringTest, LockedDuplicateDoesNotHideTheReadableEntry) {
  SecretCollection* second = add_duplicate();
  ASSERT_NE(second, nullptr);
  const ActiveDevice device{"d", "t", crypto::SecretString("k"), std::nullopt};
  ASSERT_TRUE(save_active_device(device));
  std::optional<LockAtSearchReply> lock(second);
  const auto loaded = load_active_device();
  EXPECT_TRUE(lock->locked());
  lock.reset();
  EXPECT_TRUE(loaded && *loaded && (*loaded)->device_id == "d") << (loaded ? "none" : loaded.error());
  EXPECT_TRUE(secret_collection_delete_sync(second, nullptr, nullptr));
  g_object_unref(second);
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
