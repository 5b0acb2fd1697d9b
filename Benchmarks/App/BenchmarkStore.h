#pragma once
// The store the application's benchmarks measure: disconnected, over files in
// a private folder, with credentials kept in memory and no analytics.

#include "Cloud/KeychainCredentialStore.h"
#include "Store/UserDefaults.h"
#include "Store/WorkspaceStore.h"
#include "Values/Telemetry.h"

#include <QTemporaryDir>

#include <filesystem>
#include <memory>

namespace tamrel::app::benchmarks {

inline std::shared_ptr<WorkspaceStore> disconnectedStoreIn(const QTemporaryDir& folder) {
    const std::filesystem::path root = folder.path().toStdString();
    WorkspaceServices services;
    services.accountRegistry = std::make_shared<AccountRegistry>(root / "accounts.json");
    services.credentialStore = std::make_shared<InMemoryCredentialStore>();
    services.historyStore = std::make_shared<OperationHistoryStore>(root / "history.json", 2000);
    services.savedQueryStore = std::make_shared<SavedQueryStore>(root / "saved-queries.json");
    services.analytics = std::make_shared<NoopAnalyticsClient>();
    services.defaults = UserDefaults::atPath(folder.filePath("settings.ini"));
    return WorkspaceStore::disconnected(std::move(services));
}

}  // namespace tamrel::app::benchmarks
