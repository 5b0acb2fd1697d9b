#include "Store/WorkspaceStore.h"

#include "Store/ApplicationAppearance.h"
#include "Values/ExtendedJSON.h"
#include "Values/JSONReading.h"
#include "Values/Unicode.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <nlohmann/json.hpp>

#include <chrono>

namespace tamrel::app {

namespace {

constexpr const char* kHasLaunchedKey = "Tamrel.hasLaunched";
constexpr const char* kOnboardingProgressKey = "Tamrel.onboarding.progress";

// Destroys the store on the GUI thread, whichever thread lets go of it last.
void destroyOnOwnThread(WorkspaceStore* store) {
    if (QThread::currentThread() == store->thread()) {
        delete store;
    } else {
        store->deleteLater();
    }
}

}  // namespace

WorkspaceStore::WorkspaceStore(WorkspaceServices services) : services_(std::move(services)) {
    protectionGrantEnd_.setSingleShot(true);
    connect(&protectionGrantEnd_, &QTimer::timeout, this, [this] { Q_EMIT protectionChanged(); });
    connect(&ApplicationAppearance::shared(), &ApplicationAppearance::appearanceChanged, this,
            &WorkspaceStore::appearanceChanged);
}

const std::string& WorkspaceStore::appearance() const { return ApplicationAppearance::shared().appearance(); }

void WorkspaceStore::setAppearance(std::string value) {
    ApplicationAppearance::shared().setAppearance(std::move(value));
}

WorkspaceStore::~WorkspaceStore() {
    // Operations hold the store while they run, so none is left to resume;
    // stop a query or a listing whose worker call might still be winding
    // down.
    if (queryTask_) queryTask_->request_stop();
    cancelSubcollectionListing();
}

std::shared_ptr<WorkspaceStore> WorkspaceStore::disconnected(WorkspaceServices services) {
    WorkerPool::shared().attachToMainThread();
    auto analytics = services.analytics;
    auto defaults = services.defaults;

    std::shared_ptr<WorkspaceStore> store(new WorkspaceStore(std::move(services)), destroyOnOwnThread);
    store->onboardingProgress_ = loadOnboardingProgress(*defaults);
    store->refreshJSONDraft();
    // A settings file set aside before a write is said where the user looks.
    defaults->onNotice([weak = std::weak_ptr<WorkspaceStore>(store)](const QString& sentence) {
        if (auto self = weak.lock()) self->setQueryStatus(sentence.toStdString());
    });

    // First launch: the mark's presence counts, whatever it holds.
    if (!defaults->contains(kHasLaunchedKey)) {
        defaults->setValue(kHasLaunchedKey, true);
        // Recorded from the event loop, without waiting; the call holds only
        // the analytics client.
        WorkerPool::shared().postToMainThread(
            [analytics] { analytics->record(AnalyticsRecord(AnalyticsEvent::firstLaunch)); });
    }
    store->setIsInspectorPresented(false);
    return store;
}

// --- Protection --------------------------------------------------------------

void WorkspaceStore::setProtection(EnvironmentProtectionPolicy value) {
    if (protection_ == value) return;
    protection_ = std::move(value);
    protectionGrantEnd_.stop();
    if (const auto& end = protection_.writeAccessExpiresAt()) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(*end - services_.clock());
        if (remaining.count() >= 0) {
            // One millisecond past the end: the grant allows writes strictly
            // before it, so the renewed announcement already shows the lock.
            protectionGrantEnd_.start(std::chrono::milliseconds(remaining.count() + 1));
        }
    }
    Q_EMIT protectionChanged();
}

void WorkspaceStore::setDocuments(std::vector<FirestoreDocument> value) {
    if (*documents_ == value) return;
    // The list is kept for as long as it is shown: no room to grow (moving
    // documents moves only their handles).
    if (value.capacity() - value.size() > value.size() / 16) value.shrink_to_fit();
    documents_ = std::make_shared<std::vector<FirestoreDocument>>(std::move(value));
    ++documentsGeneration_;
    Q_EMIT documentsChanged();
}

void WorkspaceStore::appendDocuments(std::vector<FirestoreDocument> page) {
    if (page.empty()) return;
    auto& rows = *documents_;
    const std::size_t count = rows.size() + page.size();
    if (rows.capacity() < count) {
        // The loaded rows move over, their names and fields staying where
        // they are, into room for half as many rows again: the next pages
        // fit without moving them again.
        std::vector<FirestoreDocument> grown;
        grown.reserve(std::max(count, rows.size() + rows.size() / 2));
        grown.insert(grown.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
        rows.swap(grown);
    }
    rows.insert(rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    // The last lookup of the selected document still holds for the rows it
    // searched: only the new ones are searched next.
    const bool lookupCurrent = selectedLookup_.generation == documentsGeneration_;
    ++documentsGeneration_;
    if (lookupCurrent) selectedLookup_.generation = documentsGeneration_;
    Q_EMIT documentsChanged();
}

// --- Derived properties ------------------------------------------------------

std::optional<FirestoreDocument> WorkspaceStore::selectedDocument() const {
    if (!selectedDocumentID_) return std::nullopt;
    // Every view of the selection asks on each change of the list: the
    // document is looked up once per list and ID, not once per asking.
    if (selectedLookup_.id != *selectedDocumentID_) selectedLookup_.generation = ~std::uint64_t(0);
    if (selectedLookup_.generation != documentsGeneration_ ||
        (!selectedLookup_.index && selectedLookup_.searched < documents().size())) {
        const std::size_t from = selectedLookup_.generation == documentsGeneration_ ? selectedLookup_.searched : 0;
        selectedLookup_ = {documentsGeneration_, *selectedDocumentID_, std::nullopt, documents().size()};
        const auto& list = documents();
        for (std::size_t index = from; index < list.size(); ++index) {
            if (lastPathSegmentOf(list[index].name) == *selectedDocumentID_) {
                selectedLookup_.index = index;
                break;
            }
        }
    }
    if (!selectedLookup_.index) return std::nullopt;
    return documents()[*selectedLookup_.index];
}

std::optional<TamrelAccount> WorkspaceStore::selectedAccount() const {
    if (!selectedAccountID_) return std::nullopt;
    for (const auto& account : accounts_) {
        if (account.id == *selectedAccountID_) return account;
    }
    return std::nullopt;
}

std::optional<WorkspaceContext> WorkspaceStore::currentWorkspaceContext() const {
    if (!selectedAccountID_) return std::nullopt;
    if (workspaceMode_ != WorkspaceMode::connected) return std::nullopt;
    if (projectID_.empty()) return std::nullopt;
    return WorkspaceContext{*selectedAccountID_, projectID_, databaseID_, protection_.environment()};
}

bool WorkspaceStore::stagedChangesBelongToCurrentContext() const {
    if (stagedChanges_.empty()) return true;
    if (workspaceMode_ == WorkspaceMode::demo) return !stagedChangeContext_.has_value();
    return stagedChangeContext_ == currentWorkspaceContext();
}

bool WorkspaceStore::isProjectContextResolved() const {
    switch (workspaceMode_) {
        case WorkspaceMode::demo: return true;
        case WorkspaceMode::connected: return connectionStatus_ == "Connected" && !projectConnectionIssue_.has_value();
        case WorkspaceMode::disconnected: return false;
    }
    return false;
}

// --- Shared operations -------------------------------------------------------

void WorkspaceStore::openDeveloperTools(DeveloperToolTab tab) {
    setDeveloperToolTab(tab);
    setIsDeveloperToolsPresented(true);
}

bool WorkspaceStore::exceedsInlineJSONParts(const FieldMap& fields) {
    std::size_t count = 0;
    std::vector<const FirestoreValue*> pending;
    const auto add = [&](const FirestoreValue& value) {
        pending.push_back(&value);
        return ++count > inlineJSONPartLimit;
    };
    for (const auto& entry : fields) {
        if (add(entry.second)) return true;
    }
    while (!pending.empty()) {
        const FirestoreValue* value = pending.back();
        pending.pop_back();
        if (const auto* array = value->asArray()) {
            for (const auto& element : *array) {
                if (add(element)) return true;
            }
        } else if (const auto* map = value->asMap()) {
            for (const auto& entry : *map) {
                if (add(entry.second)) return true;
            }
        }
    }
    return false;
}

void WorkspaceStore::showJSONDraft(std::optional<std::string> document, std::string text) {
    const bool anotherDocument = jsonDraftDocument_ != document;
    jsonDraftDocument_ = std::move(document);
    jsonDraftWritten_ = text;
    setJsonDraft(std::move(text));
    if (anotherDocument) Q_EMIT jsonDraftDocumentChanged();
}

void WorkspaceStore::refreshJSONDraft() {
    auto document = selectedDocument();
    if (!document) {
        ++jsonDraftRequest_;
        jsonDraftWriting_.reset();
        showJSONDraft(std::nullopt, "{}");
        return;
    }
    if (exceedsInlineJSONParts(document->fields)) {
        // The text of this document is already being written.
        if (jsonDraftWriting_ == document->name) return;
        const std::uint64_t request = ++jsonDraftRequest_;
        jsonDraftWriting_ = document->name;
        struct Written {
            std::string text;
            std::optional<std::string> failure;
        };
        auto written = std::make_shared<Written>();
        QPointer<WorkspaceStore> self(this);
        WorkerPool::shared().dispatch(
            [fields = document->fields, written] {
                try {
                    written->text = ExtendedJSON::encode(fields, true);
                    if (!unicode::isValidUTF8(written->text)) {
                        throw json::EncodingError("The text of this document is not valid UTF-8.");
                    }
                } catch (const std::exception& error) {
                    written->failure = error.what();
                }
            },
            [self, request, written, name = document->name] {
                if (!self || self->jsonDraftRequest_ != request) return;
                self->jsonDraftWriting_.reset();
                if (written->failure) {
                    self->showJSONDraft(name, "{}");
                    self->setJsonError(documentNotShownAsJSON(*written->failure));
                    return;
                }
                self->showJSONDraft(name, std::move(written->text));
                self->setJsonError(std::nullopt);
            });
        return;
    }
    ++jsonDraftRequest_;
    jsonDraftWriting_.reset();
    try {
        auto text = ExtendedJSON::encode(document->fields, true);
        if (!unicode::isValidUTF8(text)) throw json::EncodingError("The text of this document is not valid UTF-8.");
        showJSONDraft(document->name, std::move(text));
        setJsonError(std::nullopt);
    } catch (const std::exception& error) {
        // "{}" only stands in for text that cannot be written; staged as it
        // stands it would remove every field, so the error line says why
        // there is no text and stageJSON refuses the stand-in.
        showJSONDraft(document->name, "{}");
        setJsonError(documentNotShownAsJSON(error.what()));
    }
}

std::string WorkspaceStore::unreadableStoreSentence(std::string_view lead, const std::exception_ptr& error,
                                                    std::string_view fate) {
    std::string sentence = failedActionSentence(lead, error);
    try {
        std::rethrow_exception(error);
    } catch (const filestore::StoreError& failure) {
        if (failure.refusal().concernsFolder) return sentence;
    } catch (...) {
    }
    return sentence + " The file is kept as it is; " + std::string(fate);
}

std::string WorkspaceStore::documentNotShownAsJSON(std::string_view reason) {
    return "This document cannot be shown as JSON: " + std::string(reason);
}

void WorkspaceStore::setQueryRunID(std::optional<Uuid> id) {
    bool wasRunning = queryRunID_.has_value();
    queryRunID_ = id;
    if (wasRunning != queryRunID_.has_value()) Q_EMIT isQueryRunningChanged();
}

void WorkspaceStore::invalidateActiveQuery() {
    if (queryTask_) queryTask_->request_stop();
    queryTask_.reset();
    setQueryRunID(std::nullopt);
    setIsLoadingDocuments(false);
}

void WorkspaceStore::cancelActiveQuery(const std::optional<std::string>& status) {
    invalidateActiveQuery();
    if (status) setQueryStatus(*status);
}

// --- Onboarding progress in the settings ---------------------------------------

OnboardingProgress WorkspaceStore::loadOnboardingProgress(const UserDefaults& defaults) {
    QVariant stored = defaults.value(kOnboardingProgressKey);
    if (stored.typeId() != QMetaType::QByteArray) return OnboardingProgress();
    QByteArray data = stored.toByteArray();
    try {
        return json::decode(std::string_view(data.constData(), static_cast<std::size_t>(data.size())),
                            [](const json::Node& node) { return OnboardingProgress::fromJSON(node); });
    } catch (const std::exception&) {
        return OnboardingProgress();
    }
}

void WorkspaceStore::persistOnboardingProgress() {
    try {
        auto text = json::serialize(onboardingProgress_.toJSON());
        services_.defaults->setValue(kOnboardingProgressKey, QByteArray::fromStdString(text));
    } catch (const std::exception&) {
        // Nothing stored and nothing reported: the next launch starts fresh.
    }
}

// --- Product events ------------------------------------------------------------

void WorkspaceStore::recordEvent(AnalyticsEvent event, const AnalyticsMetadata& metadata) {
    auto analytics = services_.analytics;
    AnalyticsRecord record(event, metadata);
    WorkerPool::shared().postToMainThread([analytics, record] { analytics->record(record); });
}

}  // namespace tamrel::app
