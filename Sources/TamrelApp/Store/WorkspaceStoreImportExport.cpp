// Import and export through the file panels: an import file becomes a
// preview against the loaded documents and then staged changes; loaded or
// selected documents become a JSON or CSV file.
//
// Reading, decoding, encoding and writing files run on the worker pool, so a
// large file never stalls the window; the preview is built back on the GUI
// thread against the documents loaded at that moment.

#include "Store/WorkspaceStore.h"
#include "Values/StagedChangePlanner.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <numeric>

namespace tamrel::app {

namespace {

// CSV when the name's extension is "csv" in any letter case; JSON for every
// other extension and for none.
FirestoreExportFormat formatOfFile(const QString& path) {
    return QFileInfo(path).suffix().toLower() == QLatin1String("csv") ? FirestoreExportFormat::csv
                                                                      : FirestoreExportFormat::json;
}

std::string fileNameOf(const QString& path) { return QFileInfo(path).fileName().toStdString(); }

// The bytes of an import file. One byte past the largest file the reader
// accepts is enough for it to refuse the file, without holding the rest.
std::string readImportFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw DocumentFileError::unreadable(file.errorString());
    QByteArray data = file.read(static_cast<qint64>(FirestoreImport::maximumFileBytes) + 1);
    if (file.error() != QFileDevice::NoError) throw DocumentFileError::unreadable(file.errorString());
    return data.toStdString();
}

// Replaces the file at `path` with `bytes` all at once: a failed or
// interrupted export leaves any earlier file as it was.
void writeExportFile(const QString& path, const std::string& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw DocumentFileError::unwritable(file.errorString());
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        QString detail = file.errorString();
        file.cancelWriting();
        throw DocumentFileError::unwritable(detail);
    }
    if (!file.commit()) throw DocumentFileError::unwritable(file.errorString());
}

std::string documentCount(std::size_t count) { return std::to_string(count) + " document" + (count == 1 ? "" : "s"); }

}  // namespace

// --- Import ------------------------------------------------------------------------

QCoro::Task<> WorkspaceStore::importDocumentsFromPanel(QWidget* panelParent, std::stop_token stop) {
    auto self = shared_from_this();
    if (!services_.filePanels) co_return;
    const auto chosen = co_await PanelAnswer([panels = services_.filePanels, panelParent](FilePanels::Answer answer) {
        panels->chooseFileToImport(panelParent, std::move(answer));
    });
    if (!chosen) co_return;

    const QString path = *chosen;
    const FirestoreExportFormat format = formatOfFile(path);
    const Uuid mine = Uuid::random();
    importRunID_ = mine;
    setQueryStatus("Reading " + fileNameOf(path) + "\u2026");

    // Only the latest import shows its preview.
    auto outcome = co_await awaitIfCurrent<WorkerLane::local>(
        [path, format](std::stop_token) { return FirestoreImport::decode(readImportFile(path), format); }, stop,
        [this, mine] { return importRunID_ == mine; });
    if (outcome.isStale()) co_return;
    importRunID_.reset();

    if (!outcome.succeeded()) {
        // The previous preview and the sheet stay as they were.
        const std::string sentence = "Import failed: " + localizedDescription(outcome.error());
        setImportError(sentence);
        setQueryStatus(sentence);
        co_return;
    }
    auto items = FirestoreImport::preview(std::move(outcome.value()), documents());
    const auto count = items.size();
    setImportPreviewItems(std::move(items));
    setImportError(std::nullopt);
    setIsImportPreviewPresented(true);
    setQueryStatus("Import preview ready for " + documentCount(count));
}

bool WorkspaceStore::stageImportPreview() {
    if (!prepareToStageChange()) return false;

    auto changes = stagedChanges_;
    for (const auto& item : importPreviewItems_) {
        if (!item.document) continue;
        const FirestoreDocument& imported = *item.document;
        switch (item.state) {
            case ImportPreviewItem::State::new_: {
                // Keyed by the path as the file wrote it, like any create.
                std::erase_if(changes, [&](const StagedChange& change) { return change.path == imported.name; });
                changes.push_back(StagedChange{Uuid::random(), ChangeOperation::create, imported.name, std::nullopt,
                                               imported, services_.clock(), std::nullopt, std::nullopt, std::nullopt});
                break;
            }
            case ImportPreviewItem::State::modified: {
                const auto path = imported.documentPath();
                const auto loaded = std::find_if(documents().begin(), documents().end(),
                                                 [&](const auto& document) { return document.documentPath() == path; });
                // A document that left the table since the preview is skipped.
                if (loaded == documents().end()) break;
                // The imported fields replace the loaded document's; the
                // update keeps that document's name and times, as every
                // update of a loaded document does.
                FirestoreDocument edited{loaded->name, imported.fields, loaded->createTime, loaded->updateTime};
                StagedChangePlanner::stageUpdate(*loaded, edited, changes, services_.clock);
                break;
            }
            // Unchanged rows have nothing to stage; a row refused as invalid
            // is never staged, whatever document it carries.
            case ImportPreviewItem::State::conflict:
            case ImportPreviewItem::State::invalid: break;
        }
    }
    setStagedChanges(std::move(changes));
    setQueryStatus(pendingChangesStatus());
    setIsImportPreviewPresented(false);
    return true;
}

// --- Export ------------------------------------------------------------------------

QCoro::Task<> WorkspaceStore::exportDocumentsFromPanel(QWidget* panelParent, std::stop_token stop) {
    auto self = shared_from_this();
    co_await exportDocumentsFromPanel(documentsAsShown(panelParent, false), panelParent, stop);
}

void WorkspaceStore::setShownDocumentOrder(QWidget* view, ShownDocumentOrder order) {
    std::erase_if(shownDocumentOrders_, [view](const auto& entry) { return !entry.first || entry.first == view; });
    if (order) shownDocumentOrders_.emplace_back(view, std::move(order));
}

std::vector<FirestoreDocument> WorkspaceStore::documentsAsShown(const QWidget* asking, bool selectedOnly) const {
    // The table in the window of the sheet or window that asks; else any.
    const ShownDocumentOrder* order = nullptr;
    for (const QWidget* widget = asking; widget != nullptr && !order; widget = widget->parentWidget()) {
        for (const auto& [view, shown] : shownDocumentOrders_) {
            if (view && view->window() == widget) order = &shown;
        }
    }
    for (const auto& [view, shown] : shownDocumentOrders_) {
        if (view && !order) order = &shown;
    }
    std::optional<std::vector<std::size_t>> indexes;
    if (order) indexes = (*order)();
    if (!indexes) {
        indexes.emplace(documents().size());
        std::iota(indexes->begin(), indexes->end(), std::size_t(0));
    }
    std::vector<FirestoreDocument> shown;
    for (const std::size_t index : *indexes) {
        if (index >= documents().size()) continue;
        const FirestoreDocument& document = documents()[index];
        if (!selectedOnly || selectedDocumentIDs_.contains(document.id())) shown.push_back(document);
    }
    return shown;
}

QCoro::Task<> WorkspaceStore::exportSelectedDocumentsFromPanel(QWidget* panelParent, std::stop_token stop) {
    auto self = shared_from_this();
    std::vector<FirestoreDocument> selected = documentsAsShown(panelParent, true);
    if (selected.empty()) {
        setQueryStatus("Select documents first");
        co_return;
    }
    co_await exportDocumentsFromPanel(std::move(selected), panelParent, stop);
}

QCoro::Task<> WorkspaceStore::exportDocumentsFromPanel(std::vector<FirestoreDocument> documents, QWidget* panelParent,
                                                       std::stop_token stop) {
    auto self = shared_from_this();
    if (documents.empty()) {
        setQueryStatus("There are no loaded documents to export");
        co_return;
    }
    if (!services_.filePanels) co_return;
    const auto chosen = co_await PanelAnswer(
        [panels = services_.filePanels, panelParent,
         suggested = QString::fromStdString(selectedCollection_.value_or("documents") + ".json")](
            FilePanels::Answer answer) { panels->chooseExportDestination(panelParent, suggested, std::move(answer)); });
    if (!chosen) co_return;

    const QString path = *chosen;
    const FirestoreExportFormat format = formatOfFile(path);
    const auto count = documents.size();
    // The plural for every count, as in the sentence that follows.
    setQueryStatus("Exporting " + std::to_string(count) + " documents\u2026");

    try {
        co_await onWorker(
            [path, format, documents = std::move(documents)](std::stop_token) {
                writeExportFile(path, FirestoreExport::documents(documents, format));
            },
            stop);
    } catch (const std::exception& error) {
        setQueryStatus(std::string("Export failed: ") + error.what());
        co_return;
    }
    setQueryStatus("Exported " + std::to_string(count) + " documents");
}

}  // namespace tamrel::app
