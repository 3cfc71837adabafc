// The credential store on the Secret Service (gnome-keyring and others) through libsecret.
#include <libsecret/secret.h>

#include "common/unique_handle.hpp"
#include "platform/credential_store.hpp"

namespace jorv::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"com.corvilane.native.GenericCredential",
                                 SECRET_SCHEMA_NONE,
                                 {
                                     {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"persistence", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 },
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

void free_items(GList* items) { g_list_free_full(items, g_object_unref); }

using ErrorPtr = UniquePtr<GError, g_error_free>;
using TablePtr = UniquePtr<GHashTable, g_hash_table_unref>;
using ValuePtr = UniquePtr<SecretValue, secret_value_unref>;
using ServicePtr = UniquePtr<SecretService, g_object_unref>;
using CollectionPtr = UniquePtr<SecretCollection, g_object_unref>;
using ItemPtr = UniquePtr<SecretItem, g_object_unref>;
// A list of items, each holding a reference.
using ItemList = UniquePtr<GList, free_items>;

class SecretEntry : public CredentialEntry {
 public:
  SecretEntry(ServicePtr service, std::string service_name, std::string account)
      : service_(std::move(service)),
        service_name_(std::move(service_name)),
        account_(std::move(account)),
        target_(credential_target(service_name_, account_)) {}

  std::expected<std::string, CredentialOutcome> read_secret() override {
    auto items = find(true);
    if (!items) return std::unexpected(items.error());
    // The first item that can be read: a locked duplicate (in another keyring) must not
    // hide it. Only locked ones are there but unreadable: not the same as no entry at all.
    SecretItem* item = nullptr;
    for (GList* l = items->get(); l != nullptr && item == nullptr; l = l->next)
      if (!secret_item_get_locked(static_cast<SecretItem*>(l->data))) item = static_cast<SecretItem*>(l->data);
    if (item == nullptr) return std::unexpected(CredentialOutcome::failure);
    const ValuePtr value(secret_item_get_secret(item));
    if (!value) return std::unexpected(CredentialOutcome::failure);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  CredentialOutcome write_secret(std::string_view secret) override {
    if (secret.size() > kMaxSecretBytes) return CredentialOutcome::failure;
    const ValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream"));
    const TablePtr attributes(lookup_attributes());
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(service_name_.c_str()));
    g_hash_table_insert(attributes.get(), g_strdup("username"), g_strdup(account_.c_str()));
    g_hash_table_insert(attributes.get(), g_strdup("persistence"), g_strdup("enterprise"));
    const std::string label = "JORV Hub: " + target_;
    // The default collection as it is: a locked one is a failure, never an unlock prompt,
    // which would wait on the user without a time limit.
    GError* raw = nullptr;
    const CollectionPtr collection(secret_collection_for_alias_sync(service_.get(), SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &raw));
    const ErrorPtr lookup_error(raw);
    if (lookup_error || !collection || secret_collection_get_locked(collection.get()))
      return CredentialOutcome::failure;
    raw = nullptr;
    const ItemPtr item(secret_item_create_sync(collection.get(), schema(), attributes.get(), label.c_str(), value.get(),
                                               SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
    const ErrorPtr error(raw);
    return item && !error ? CredentialOutcome::done : CredentialOutcome::failure;
  }

  CredentialOutcome remove() override {
    auto items = find(false);
    if (!items) return items.error();
    for (GList* l = items->get(); l != nullptr; l = l->next)
      if (secret_item_get_locked(static_cast<SecretItem*>(l->data))) return CredentialOutcome::failure;
    for (GList* l = items->get(); l != nullptr; l = l->next) {
      GError* raw = nullptr;
      const bool deleted = secret_item_delete_sync(static_cast<SecretItem*>(l->data), nullptr, &raw);
      const ErrorPtr error(raw);
      if (!deleted || error) return CredentialOutcome::failure;
    }
    return CredentialOutcome::done;
  }

 private:
  // The entry's items, locked ones included: a locked store still shows what it holds.
  // Nothing is unlocked: an unlock prompt would wait on the user without a time limit,
  // while the caller may hold the lifecycle lock. no_such_entry when there are none.
  std::expected<ItemList, CredentialOutcome> find(bool with_secrets) const {
    auto flags = SECRET_SEARCH_ALL;
    if (with_secrets) flags = static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_LOAD_SECRETS);
    GError* raw = nullptr;
    ItemList items(
        secret_service_search_sync(service_.get(), schema(), lookup_attributes().get(), flags, nullptr, &raw));
    const ErrorPtr error(raw);
    if (error) return std::unexpected(CredentialOutcome::failure);
    if (!items) return std::unexpected(CredentialOutcome::no_such_entry);
    return items;
  }

  TablePtr lookup_attributes() const {
    TablePtr t(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(t.get(), g_strdup("target"), g_strdup(target_.c_str()));
    return t;
  }

  ServicePtr service_;
  std::string service_name_;
  std::string account_;
  std::string target_;
};

class SecretServiceStore : public CredentialStore {
 public:
  std::unique_ptr<CredentialEntry> open(std::string_view service, std::string_view account) override {
    GError* raw = nullptr;
    ServicePtr connection(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    const ErrorPtr error(raw);
    if (error || !connection) return nullptr;
    return std::make_unique<SecretEntry>(std::move(connection), std::string(service), std::string(account));
  }
};

}  // namespace

std::shared_ptr<CredentialStore> system_credential_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace jorv::platform
