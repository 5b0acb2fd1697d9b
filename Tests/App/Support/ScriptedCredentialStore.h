#pragma once

// A keychain in memory for tests of callers.

#include "Cloud/KeychainCredentialStore.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tamrel::app::testing {

// A keychain in memory whose saves and deletions can be made to fail one
// kind at a time, and which can list what it holds.
class ScriptedCredentialStore final : public CredentialStore {
public:
    void save(const Bytes& data, const std::string& account) override {
        std::lock_guard lock(mutex_);
        if (saveFailure_) throw *saveFailure_;
        items_[account] = data;
    }
    Bytes load(const std::string& account) override {
        std::lock_guard lock(mutex_);
        auto found = items_.find(account);
        if (found == items_.end()) throw CredentialStoreError(CredentialStoreError::Case::itemNotFound);
        return found->second;
    }
    void remove(const std::string& account) override {
        std::lock_guard lock(mutex_);
        if (removeFailure_) throw *removeFailure_;
        items_.erase(account);
    }

    void failSaves(std::optional<CredentialStoreError> failure) {
        std::lock_guard lock(mutex_);
        saveFailure_ = std::move(failure);
    }
    void failRemovals(std::optional<CredentialStoreError> failure) {
        std::lock_guard lock(mutex_);
        removeFailure_ = std::move(failure);
    }
    std::map<std::string, Bytes> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Bytes> items_;
    std::optional<CredentialStoreError> saveFailure_;
    std::optional<CredentialStoreError> removeFailure_;
};

}  // namespace tamrel::app::testing
