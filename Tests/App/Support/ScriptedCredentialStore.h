#pragma once

// A keychain in memory for tests of callers.

#include "Cloud/KeychainCredentialStore.h"
#include "ScriptedFirestoreClient.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tamrel::app::testing {

// A keychain in memory whose saves and deletions can be made to fail one
// kind at a time, whose deletions can be held at a gate, and which can list
// what it holds.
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
        if (auto gate = removalGate()) gate->wait({});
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
    // Deletions wait for this gate before they act.
    void holdRemovals(std::shared_ptr<Gate> gate) {
        std::lock_guard lock(mutex_);
        removalGate_ = std::move(gate);
    }
    std::map<std::string, Bytes> items() const {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    std::shared_ptr<Gate> removalGate() const {
        std::lock_guard lock(mutex_);
        return removalGate_;
    }

    mutable std::mutex mutex_;
    std::map<std::string, Bytes> items_;
    std::optional<CredentialStoreError> saveFailure_;
    std::optional<CredentialStoreError> removeFailure_;
    std::shared_ptr<Gate> removalGate_;
};

}  // namespace tamrel::app::testing
