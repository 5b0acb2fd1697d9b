#include "StoreFixture.h"

namespace tamrel::app::testing {

StoreFixture::StoreFixture() {
    auto folder = std::filesystem::path(directory_.path().toStdString());
    defaults_ = UserDefaults::atPath(path("settings.ini"));
    accountRegistry_ = std::make_shared<AccountRegistry>(folder / "Tamrel" / "accounts.json");
    historyStore_ = std::make_shared<OperationHistoryStore>(folder / "Tamrel" / "history.json",
                                                            OperationHistoryStore::applicationMaximumEntries);
    savedQueryStore_ = std::make_shared<SavedQueryStore>(folder / "Tamrel" / "saved-queries.json");
}

WorkspaceServices StoreFixture::services() const {
    WorkspaceServices services;
    services.accountRegistry = accountRegistry_;
    services.credentialStore = credentials_;
    services.historyStore = historyStore_;
    services.savedQueryStore = savedQueryStore_;
    services.analytics = analytics_;
    services.defaults = defaults_;
    auto now = now_;
    services.clock = [now] { return *now; };
    // No retries against local servers that are meant to be unreachable.
    services.makeHTTPSession = [] { return std::make_shared<CurlHTTPSession>(); };
    services.configuration = [] { return AppConfiguration{}; };
    return services;
}

std::shared_ptr<WorkspaceStore> StoreFixture::makeStore() const { return WorkspaceStore::disconnected(services()); }

}  // namespace tamrel::app::testing
