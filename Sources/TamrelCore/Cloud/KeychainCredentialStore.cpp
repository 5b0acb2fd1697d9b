#include "Cloud/KeychainCredentialStore.h"

#include "Cloud/SecretServiceLibrary.h"

#include <utility>

namespace tamrel {

// --- CredentialStoreError ----------------------------------------------------

const char* CredentialStoreError::sentence(Case errorCase) {
    switch (errorCase) {
        case Case::itemNotFound: return "The saved credential could not be found.";
        case Case::interactionNotAllowed: return "Your desktop keyring is not available right now.";
        case Case::invalidData: return "The credential saved in your desktop keyring is invalid.";
        case Case::unexpectedStatus: return "Your desktop keyring could not complete the credential request.";
    }
    return "Your desktop keyring could not complete the credential request.";
}

CredentialStoreError::CredentialStoreError(Case errorCase, std::int32_t status)
    : TamrelError(sentence(errorCase)), case_(errorCase), status_(errorCase == Case::unexpectedStatus ? status : 0) {}

CredentialStoreError CredentialStoreError::fromStatus(std::int32_t status) {
    switch (status) {
        case keychainStatus::itemNotFound: return CredentialStoreError(Case::itemNotFound);
        case keychainStatus::interactionNotAllowed: return CredentialStoreError(Case::interactionNotAllowed);
        default: return CredentialStoreError(Case::unexpectedStatus, status);
    }
}

// --- KeychainCredentialStore -------------------------------------------------

KeychainCredentialStore::KeychainCredentialStore(std::string service)
    : KeychainCredentialStore(std::move(service), secretServiceKeychainItems()) {}

KeychainCredentialStore::KeychainCredentialStore(std::string service, std::shared_ptr<KeychainItems> items)
    : service_(std::move(service)), items_(std::move(items)) {}

KeychainItems::Identity KeychainCredentialStore::identityQuery(const std::string& account) const {
    return KeychainItems::Identity{service_, account};
}

void KeychainCredentialStore::save(const Bytes& data, const std::string& account) {
    std::lock_guard lock(mutex_);
    auto identity = identityQuery(account);
    // Updating first keeps an existing item (and whatever the user set on it)
    // and never creates a second item for the account.
    std::int32_t status = items_->update(identity, data);
    if (status == keychainStatus::success) return;
    if (status == keychainStatus::itemNotFound) {
        status = items_->add(identity, data);
        if (status == keychainStatus::success) return;
    }
    throw CredentialStoreError::fromStatus(status);
}

Bytes KeychainCredentialStore::load(const std::string& account) {
    std::lock_guard lock(mutex_);
    std::optional<Bytes> result;
    std::int32_t status = items_->copyMatching(identityQuery(account), result);
    if (status != keychainStatus::success) throw CredentialStoreError::fromStatus(status);
    if (!result) throw CredentialStoreError(CredentialStoreError::Case::invalidData);
    return std::move(*result);
}

void KeychainCredentialStore::remove(const std::string& account) {
    std::lock_guard lock(mutex_);
    std::int32_t status = items_->remove(identityQuery(account));
    if (status == keychainStatus::success || status == keychainStatus::itemNotFound) return;
    throw CredentialStoreError::fromStatus(status);
}

// --- InMemoryCredentialStore -------------------------------------------------

void InMemoryCredentialStore::save(const Bytes& data, const std::string& account) {
    std::lock_guard lock(mutex_);
    if (failure_) throw *failure_;
    items_[account] = data;
}

Bytes InMemoryCredentialStore::load(const std::string& account) {
    std::lock_guard lock(mutex_);
    ++loadCount_;
    if (failure_) throw *failure_;
    auto found = items_.find(account);
    if (found == items_.end()) throw CredentialStoreError(CredentialStoreError::Case::itemNotFound);
    return found->second;
}

void InMemoryCredentialStore::remove(const std::string& account) {
    std::lock_guard lock(mutex_);
    if (failure_) throw *failure_;
    items_.erase(account);
}

void InMemoryCredentialStore::setFailure(std::optional<CredentialStoreError> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

std::size_t InMemoryCredentialStore::loadCount() const {
    std::lock_guard lock(mutex_);
    return loadCount_;
}

// --- Secret Service ----------------------------------------------------------

namespace {

// libsecret, opened by the first keychain call of the process.
const secret::Library& api() { return secret::library(); }

struct GObjectUnref {
    void operator()(gpointer object) const { api().object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { api().error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { api().hash_table_unref(table); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const { api().value_unref(value); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// A list of items from a search, each holding one reference.
class ItemList {
public:
    ItemList() = default;
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    ~ItemList() { reset(nullptr); }

    void reset(GList* list) {
        if (list_ != nullptr) api().list_free_full(list_, api().object_unref);
        list_ = list;
    }

    bool empty() const { return list_ == nullptr; }
    template <typename Visit>
    void forEach(Visit&& visit) const {
        for (GList* link = list_; link != nullptr; link = link->next) visit(static_cast<SecretItem*>(link->data));
    }

private:
    GList* list_ = nullptr;
};

// What a failed Secret Service call means for the caller.
std::int32_t statusOf(const GError* error) {
    if (error->domain == api().error_get_quark()) {
        switch (error->code) {
            case SECRET_ERROR_IS_LOCKED: return keychainStatus::interactionNotAllowed;
            case SECRET_ERROR_NO_SUCH_OBJECT: return keychainStatus::itemNotFound;
            default: return keychainStatus::serviceFailure;
        }
    }
    // A session bus that cannot be reached or has gone, or no Secret Service
    // on it: the keychain is not available.
    if (error->domain == api().io_error_quark()) return keychainStatus::interactionNotAllowed;
    if (error->domain == api().dbus_error_quark()) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_FORK_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
            case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
            case G_DBUS_ERROR_SPAWN_FILE_INVALID:
            case G_DBUS_ERROR_SPAWN_NO_MEMORY: return keychainStatus::interactionNotAllowed;
            default: return keychainStatus::serviceFailure;
        }
    }
    return keychainStatus::serviceFailure;
}

std::int32_t statusOf(GError* error, std::int32_t fallback) {
    if (error == nullptr) return fallback;
    GErrorPtr owned(error);
    return statusOf(owned.get());
}

// The secret travels as raw bytes; gnome-keyring keeps them unchanged,
// zero bytes included.
SecretValuePtr secretValue(const Bytes& data) {
    return SecretValuePtr(api().value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()),
                                          "application/octet-stream"));
}

class SecretServiceItems final : public KeychainItems {
public:
    std::int32_t update(const Identity& identity, const Bytes& data) override {
        secret::required();
        auto value = secretValue(data);
        return changeEveryMatch(identity, [&](SecretItem* item) {
            GError* error = nullptr;
            if (api().item_set_secret_sync(item, value.get(), nullptr, &error)) return keychainStatus::success;
            return statusOf(error, keychainStatus::serviceFailure);
        });
    }

    std::int32_t add(const Identity& identity, const Bytes& data) override {
        secret::required();
        GObjectPtr<SecretService> service;
        if (auto status = connect(service); status != keychainStatus::success) return status;
        GError* error = nullptr;
        GObjectPtr<SecretCollection> collection(api().collection_for_alias_sync(
            service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
        if (error != nullptr) return statusOf(error, keychainStatus::serviceFailure);
        // No default keyring yet: creating one means asking the user for its
        // password. A locked one means asking for that password.
        if (!collection || api().collection_get_locked(collection.get())) return keychainStatus::interactionNotAllowed;
        auto attributes = attributesOf(identity);
        auto value = secretValue(data);
        // The Secret Service requires a label, which keyring managers show;
        // the account name tells the user which account the item belongs to.
        GObjectPtr<SecretItem> item(api().item_create_sync(collection.get(), nullptr, attributes.get(),
                                                           identity.account.c_str(), value.get(),
                                                           SECRET_ITEM_CREATE_REPLACE, nullptr, &error));
        if (!item) return statusOf(error, keychainStatus::serviceFailure);
        return keychainStatus::success;
    }

    std::int32_t copyMatching(const Identity& identity, std::optional<Bytes>& result) override {
        result.reset();
        secret::required();
        ItemList items;
        if (auto status = findMatches(identity, true, items); status != keychainStatus::success) return status;
        SecretItem* readable = nullptr;
        items.forEach([&](SecretItem* item) {
            if (readable == nullptr && !api().item_get_locked(item)) readable = item;
        });
        if (readable == nullptr) return keychainStatus::interactionNotAllowed;
        SecretValuePtr value(api().item_get_secret(readable));
        if (!value) return keychainStatus::success;  // found, but no secret came with it
        gsize length = 0;
        const gchar* bytes = api().value_get(value.get(), &length);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
        result.emplace(begin, begin + length);
        return keychainStatus::success;
    }

    std::int32_t remove(const Identity& identity) override {
        secret::required();
        return changeEveryMatch(identity, [](SecretItem* item) {
            GError* error = nullptr;
            if (api().item_delete_sync(item, nullptr, &error)) return keychainStatus::success;
            auto status = statusOf(error, keychainStatus::serviceFailure);
            // Gone in the meantime is what we wanted.
            return status == keychainStatus::itemNotFound ? keychainStatus::success : status;
        });
    }

private:
    // Without libsecret there is no way to the Secret Service: every public
    // call first makes sure it is there, and fails saying that it is not.
    //
    // libsecret keeps one connection to the Secret Service per process and
    // opens an encrypted session on it, so secrets never cross the bus in the
    // clear. A failed attempt is not remembered: the next call tries again.
    static std::int32_t connect(GObjectPtr<SecretService>& service) {
        GError* error = nullptr;
        service.reset(api().service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
        if (!service) {
            if (error != nullptr) api().error_free(error);
            return keychainStatus::interactionNotAllowed;
        }
        return keychainStatus::success;
    }

    // Applies `change` to every item matching the identity, stopping at the
    // first failure; itemNotFound when nothing matches. A locked item would
    // need the user to unlock its keyring: all of them are checked first, so
    // that a refusal changes nothing.
    template <typename Change>
    static std::int32_t changeEveryMatch(const Identity& identity, Change&& change) {
        ItemList items;
        if (auto status = findMatches(identity, false, items); status != keychainStatus::success) return status;
        bool locked = false;
        items.forEach([&](SecretItem* item) { locked = locked || api().item_get_locked(item); });
        if (locked) return keychainStatus::interactionNotAllowed;
        std::int32_t status = keychainStatus::success;
        items.forEach([&](SecretItem* item) {
            if (status == keychainStatus::success) status = change(item);
        });
        return status;
    }

    static HashTablePtr attributesOf(const Identity& identity) {
        HashTablePtr attributes(api().hash_table_new(api().str_hash, api().str_equal));
        api().hash_table_insert(attributes.get(), const_cast<char*>("service"),
                                const_cast<char*>(identity.service.c_str()));
        api().hash_table_insert(attributes.get(), const_cast<char*>("account"),
                                const_cast<char*>(identity.account.c_str()));
        return attributes;
    }

    // Items in every collection with exactly these two attribute values,
    // locked ones included, without unlocking anything; itemNotFound when
    // there are none.
    static std::int32_t findMatches(const Identity& identity, bool loadSecrets, ItemList& out) {
        GObjectPtr<SecretService> service;
        if (auto status = connect(service); status != keychainStatus::success) return status;
        auto attributes = attributesOf(identity);
        int flags = SECRET_SEARCH_ALL;
        if (loadSecrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
        GError* error = nullptr;
        GList* found = api().service_search_sync(service.get(), nullptr, attributes.get(),
                                                 static_cast<SecretSearchFlags>(flags), nullptr, &error);
        out.reset(found);
        if (error != nullptr) return statusOf(error, keychainStatus::serviceFailure);
        return out.empty() ? keychainStatus::itemNotFound : keychainStatus::success;
    }
};

}  // namespace

std::shared_ptr<KeychainItems> secretServiceKeychainItems() { return std::make_shared<SecretServiceItems>(); }

}  // namespace tamrel
