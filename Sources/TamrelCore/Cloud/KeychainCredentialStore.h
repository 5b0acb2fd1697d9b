#pragma once

// Where every connected account keeps its one secret: the OAuth tokens of a
// Google user or the key file of a service account, as opaque bytes under an
// account name.
//
// On Linux the keychain is the desktop's Secret Service (gnome-keyring, or
// KWallet's implementation of the same D-Bus interface), reached through
// libsecret. Items are generic secrets with exactly two attributes, "service"
// and "account"; the pair identifies an item. New items go to the default
// collection, which is the login keyring: it is unlocked when the user logs in
// and is never synchronised anywhere. The keychain's accessibility classes have
// no Secret Service counterpart, so none is recorded. The store never asks the
// user to unlock a keyring and never falls back to any other storage: when the
// Secret Service cannot be reached, or its keyring is locked, every operation
// fails with `CredentialStoreError::Case::interactionNotAllowed`.

#include "Values/Errors.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamrel {

using Bytes = std::vector<std::uint8_t>;

// The status codes of keychain item operations.
namespace keychainStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
// The request would need the user: the Secret Service is not reachable, no
// default keyring exists yet, or the keyring holding the item is locked.
inline constexpr std::int32_t interactionNotAllowed = -25308;
// The Secret Service answered with an error of its own.
inline constexpr std::int32_t serviceFailure = -1;
}  // namespace keychainStatus

class CredentialStoreError : public TamrelError {
public:
    enum class Case { itemNotFound, interactionNotAllowed, invalidData, unexpectedStatus };

    explicit CredentialStoreError(Case errorCase, std::int32_t status = 0);
    // A non-zero status: itemNotFound and interactionNotAllowed by their codes,
    // anything else unexpectedStatus carrying it.
    static CredentialStoreError fromStatus(std::int32_t status);

    Case errorCase() const { return case_; }
    // The status of unexpectedStatus (0 for the other cases). It takes part in
    // equality but never in the sentence.
    std::int32_t status() const { return status_; }

    static const char* sentence(Case errorCase);

    friend bool operator==(const CredentialStoreError& a, const CredentialStoreError& b) {
        return a.case_ == b.case_ && a.status_ == b.status_;
    }

private:
    Case case_;
    std::int32_t status_;
};

// Saves, loads and deletes credential bytes under an account name. Every
// implementation is safe to call from any thread; calls block until done.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Stores the bytes, replacing what the account held before.
    virtual void save(const Bytes& data, const std::string& account) = 0;
    // Exactly the bytes last saved; fails with itemNotFound when there are none.
    virtual Bytes load(const std::string& account) = 0;
    // Deletes the account's bytes; an account that has none is success.
    virtual void remove(const std::string& account) = 0;
};

// The four operations on keychain items that the store is built from. Each
// returns a status from `keychainStatus`.
class KeychainItems {
public:
    struct Identity {
        std::string service;
        std::string account;
    };

    virtual ~KeychainItems() = default;

    // Replaces the secret of every item matching the identity; itemNotFound
    // when there is none.
    virtual std::int32_t update(const Identity& identity, const Bytes& data) = 0;
    // Creates an item with the identity and the secret in the default keyring.
    virtual std::int32_t add(const Identity& identity, const Bytes& data) = 0;
    // The secret of one matching item. Success with no result means the item
    // exists but its secret could not be read.
    virtual std::int32_t copyMatching(const Identity& identity, std::optional<Bytes>& result) = 0;
    // Deletes every item matching the identity; itemNotFound when there is none.
    virtual std::int32_t remove(const Identity& identity) = 0;
};

// The desktop's Secret Service through libsecret; connects on first use.
std::shared_ptr<KeychainItems> secretServiceKeychainItems();

class KeychainCredentialStore final : public CredentialStore {
public:
    // Reads and writes nothing yet.
    explicit KeychainCredentialStore(std::string service);
    KeychainCredentialStore(std::string service, std::shared_ptr<KeychainItems> items);

    const std::string& service() const { return service_; }

    void save(const Bytes& data, const std::string& account) override;
    Bytes load(const std::string& account) override;
    void remove(const std::string& account) override;

private:
    KeychainItems::Identity identityQuery(const std::string& account) const;

    const std::string service_;
    const std::shared_ptr<KeychainItems> items_;
    std::mutex mutex_;
};

// A credential store that keeps the bytes in memory only, for the demo
// workspace and for tests of callers. It behaves like the keychain store:
// loading a missing account fails with itemNotFound, deleting one succeeds.
class InMemoryCredentialStore final : public CredentialStore {
public:
    void save(const Bytes& data, const std::string& account) override;
    Bytes load(const std::string& account) override;
    void remove(const std::string& account) override;

    // While set, every operation fails with this error and changes nothing.
    void setFailure(std::optional<CredentialStoreError> failure);
    // How many loads were asked for, failed ones included.
    std::size_t loadCount() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Bytes> items_;
    std::optional<CredentialStoreError> failure_;
    std::size_t loadCount_ = 0;
};

}  // namespace tamrel
