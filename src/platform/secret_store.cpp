/*
 * Keeps text secrets in the desktop's Secret Service through libsecret's blocking calls. Each
 * public operation takes a service reference, builds an attribute table from the service name and
 * the account, makes its call and reduces the outcome to a status, dropping the library's error
 * text. Reads take one of two paths, one that may unlock and one that doesn't, and both hand the
 * secret to the same UTF-8 check.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>

namespace parcelory::platform {
namespace {

// Items carry the service and the account as attributes; the schema name keeps them apart from
// other programs' items with the same attribute names.
const SecretSchema kSchema = {
    "com.brenmoor.parcelory.Credential",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

// Frees the GError on every return path. GLib expects the pointer to be null before a call, so
// each library call gets a fresh holder.
struct GErrorHolder {
  GError* error = nullptr;
  ~GErrorHolder() {
    if (error) g_error_free(error);
  }
  explicit operator bool() const { return error != nullptr; }
};

// Owns the table for one operation; a copy would drop the same reference twice.
struct Attributes {
  GHashTable* table;
  // A string_view need not end in a zero byte, hence the copy of the account. That temporary lives
  // until the table is built, and the table keeps its own copies.
  Attributes(const std::string& service, std::string_view account)
      : table(secret_attributes_build(&kSchema, "service", service.c_str(), "account",
                                      std::string(account).c_str(), nullptr)) {}
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

// Copies a secret's bytes out when they are UTF-8 text.
SecretRead text_of(SecretValue* value) {
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // With an explicit length, a zero byte inside the secret also fails the check, so such a secret
  // reads as Failed.
  if (!bytes || !g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) return {SecretStatus::Failed, {}};
  return {SecretStatus::Ok, std::string(bytes, length)};
}

class LibsecretStore : public SecretStore {
 public:
  explicit LibsecretStore(std::string service) : service_(std::move(service)) {}

  SecretRead read(std::string_view account, Prompting prompting) override {
    SecretService* service = connect();
    if (!service) return {SecretStatus::Unavailable, {}};
    const Attributes attributes(service_, account);
    SecretRead result = prompting == Prompting::Allowed ? lookup(service, attributes) : quiet_lookup(service, attributes);
    g_object_unref(service);
    return result;
  }

  SecretStatus write(std::string_view account, std::string_view value) override {
    SecretService* service = connect();
    if (!service) return SecretStatus::Unavailable;
    const Attributes attributes(service_, account);
    // Passing the size lets the value go without a terminator; libsecret copies the bytes.
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    const std::string label = service_ + ": " + std::string(account);
    GErrorHolder error;
    const gboolean stored = secret_service_store_sync(service, &kSchema, attributes.table, SECRET_COLLECTION_DEFAULT,
                                                      label.c_str(), secret, nullptr, &error.error);
    secret_value_unref(secret);
    g_object_unref(service);
    return stored && !error ? SecretStatus::Ok : SecretStatus::Failed;
  }

  SecretStatus remove(std::string_view account) override {
    SecretService* service = connect();
    if (!service) return SecretStatus::Unavailable;
    const Attributes attributes(service_, account);
    GErrorHolder error;
    const gboolean removed = secret_service_clear_sync(service, &kSchema, attributes.table, nullptr, &error.error);
    g_object_unref(service);
    // A false result without an error means that nothing matched, so the error must be tested
    // before the result.
    if (error) return SecretStatus::Failed;
    return removed ? SecretStatus::Ok : SecretStatus::NotFound;
  }

 private:
  // The shared connection with an open transfer session, or nullptr when no Secret Service
  // answers. The caller owns one reference.
  static SecretService* connect() {
    GErrorHolder error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error);
    if (error || !service) {
      if (service) g_object_unref(service);
      return nullptr;
    }
    return service;
  }

  // May unlock the collection, which can show the desktop's unlock prompt.
  static SecretRead lookup(SecretService* service, const Attributes& attributes) {
    GErrorHolder error;
    SecretValue* value = secret_service_lookup_sync(service, &kSchema, attributes.table, nullptr, &error.error);
    // Null is returned both on failure and when nothing matches; only the error tells them apart.
    if (error) {
      if (value) secret_value_unref(value);
      return {SecretStatus::Failed, {}};
    }
    if (!value) return {SecretStatus::NotFound, {}};
    SecretRead result = text_of(value);
    secret_value_unref(value);
    return result;
  }

  // Searches without the unlock flag, so nothing is ever prompted; a locked item cannot be read.
  static SecretRead quiet_lookup(SecretService* service, const Attributes& attributes) {
    GErrorHolder error;
    // Without the flag for all matches, the search returns at most one item, so the first is
    // enough.
    GList* items = secret_service_search_sync(service, &kSchema, attributes.table, SECRET_SEARCH_LOAD_SECRETS,
                                              nullptr, &error.error);
    if (error) {
      g_list_free_full(items, g_object_unref);
      return {SecretStatus::Failed, {}};
    }
    // An empty GList is a null pointer.
    if (!items) return {SecretStatus::NotFound, {}};
    auto* item = static_cast<SecretItem*>(items->data);
    // Stays Failed when the item is locked or its secret was not loaded.
    SecretRead result{SecretStatus::Failed, {}};
    if (!secret_item_get_locked(item)) {
      if (SecretValue* value = secret_item_get_secret(item)) {
        result = text_of(value);
        // The getter returned a new reference, separate from the item's own.
        secret_value_unref(value);
      }
    }
    g_list_free_full(items, g_object_unref);
    return result;
  }

  // Part of every item's attributes: under another name, items stored earlier are no longer found.
  std::string service_;
};

}  // namespace

std::shared_ptr<SecretStore> make_system_secret_store(std::string service) {
  // Connects to nothing yet; an absent Secret Service shows up as Unavailable on each operation.
  return std::make_shared<LibsecretStore>(std::move(service));
}

}  // namespace parcelory::platform
