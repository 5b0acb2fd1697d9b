/*
 * Runs the store's imports and exports without a window, using real files and a file panel that
 * answers from queued choices. An import goes from the panel to the file, then to preview items,
 * and stageImportPreview turns the usable items into staged changes; an export goes from the
 * loaded or selected documents through the panel to a file. Both are asynchronous, so a test
 * queues the panel's answer, starts the call and awaits it before it looks at the result. Outcomes
 * are read from the store's status, its import error, its preview items and its staged changes.
 */
#include "StoreFixture.h"

#include <QFile>
#include <QtTest>

#include <limits>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

using State = ImportPreviewItem::State;

// Writes the bytes as they are, replacing what the file held. A failed check here marks the test
// as failed but returns from this helper alone, so the calling test runs on.
void writeFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

std::string readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives a marker text instead of an empty string, so a comparison
    // with the expected export fails visibly.
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll().toStdString();
}

// A document as a file describes it: a path and fields, but no create or update time. The tests
// pass short paths such as users/wren, while loaded documents carry their full name.
FirestoreDocument imported(const std::string& path, FieldMap fields) {
    return FirestoreDocument{path, std::move(fields), std::nullopt, std::nullopt};
}

// Reduces the preview to its IDs in preview order, so one comparison checks which rows are there
// and how they are sorted. The states helper below does the same for the states.
std::vector<std::string> ids(const std::vector<ImportPreviewItem>& items) {
    std::vector<std::string> result;
    for (const auto& item : items) result.push_back(item.id);
    return result;
}

std::vector<State> states(const std::vector<ImportPreviewItem>& items) {
    std::vector<State> result;
    for (const auto& item : items) result.push_back(item.state);
    return result;
}

// Runs an import of the file the panel answers with.
void importFile(StoreFixture& fixture, WorkspaceStore& store, const QString& path) {
    // Queued before the call, since the panel takes its answer from this list. An empty list
    // stands for a cancelled panel, which other tests use on purpose.
    fixture.filePanels()->importChoices.push_back(path);
    app::testing::await(store.importDocumentsFromPanel());
}

// Runs an export to the file the panel answers with.
void exportTo(StoreFixture& fixture, WorkspaceStore& store, const QString& path, bool selected = false) {
    fixture.filePanels()->exportChoices.push_back(path);
    // Just one of the two exports is started; the conditional does not evaluate the other call.
    app::testing::await(selected ? store.exportSelectedDocumentsFromPanel() : store.exportDocumentsFromPanel());
}

}  // namespace

class ImportExportStoreTests : public QObject {
    Q_OBJECT

private slots:
    void anImportStagesNewAndModifiedRowsAndSkipsTheRest() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        const FirestoreDocument wren = loadedDocument(*store, "users/wren");
        const FirestoreDocument orla = loadedDocument(*store, "users/orla");
        // A copy of wren's fields with a new score makes that row a modification. Orla's fields go
        // into the file untouched, which makes that row a conflict, and newbie is not loaded at
        // all.
        FieldMap edited = wren.fields;
        edited.set("score", FirestoreValue::integer(5));
        const FirestoreDocument newbie = imported("users/newbie", {{"name", FirestoreValue::string("Newbie")}});
        const QString path = fixture.path("import.json");
        // The import file is written by the exporter, so the test also relies on exported JSON
        // reading back to equal fields.
        writeFile(path, FirestoreExport::documents(
                            {imported("users/wren", edited), imported("users/orla", orla.fields), newbie},
                            FirestoreExportFormat::json));
        // A change already staged for the new path gives way to the import.
        QVERIFY(store->stageCreateDocument(std::string("users"), std::string("newbie"), {}));

        fixture.filePanels()->importChoices.push_back(path);
        // The call is started but not yet awaited, so the status set before the file has been read
        // can be seen.
        auto running = store->importDocumentsFromPanel();
        QCOMPARE(store->queryStatus(), std::string("Reading import.json\u2026"));
        app::testing::await(std::move(running));

        QCOMPARE(ids(store->importPreviewItems()),
                 (std::vector<std::string>{"users/wren", "users/orla", "users/newbie"}));
        // In the file's order: changed fields give modified, equal fields give conflict, and a
        // path that is not loaded gives new.
        QCOMPARE(states(store->importPreviewItems()),
                 (std::vector<State>{State::modified, State::conflict, State::new_}));
        QVERIFY(store->isImportPreviewPresented());
        QCOMPARE(store->importError(), std::optional<std::string>());
        QCOMPARE(store->queryStatus(), std::string("Import preview ready for 3 documents"));

        store->stageImportPreview();
        const auto& changes = store->stagedChanges();
        // Two and not three: the create staged beforehand for users/newbie is replaced, and the
        // unchanged orla row adds nothing.
        QCOMPARE(changes.size(), std::size_t(2));
        QVERIFY(changes[0].operation == ChangeOperation::update);
        // The file said users/wren, but the change carries the loaded document's full name.
        QCOMPARE(changes[0].path, wren.name);
        QCOMPARE(changes[0].before, std::optional<FirestoreDocument>(wren));
        // The new version takes its fields from the file and its name and times from the loaded
        // document, since the file holds no times.
        QCOMPARE(changes[0].after, std::optional<FirestoreDocument>(
                                       FirestoreDocument{wren.name, edited, wren.createTime, wren.updateTime}));
        QVERIFY(changes[1].operation == ChangeOperation::create);
        // With no loaded document to take a name from, a create keeps the path as the file gave
        // it.
        QCOMPARE(changes[1].path, std::string("users/newbie"));
        QCOMPARE(changes[1].after, std::optional<FirestoreDocument>(newbie));
        QVERIFY(!changes[1].before);
        QCOMPARE(changes[1].createdAt, fixture.now());
        QCOMPARE(store->queryStatus(), std::string("2 pending changes"));
        QVERIFY(!store->isImportPreviewPresented());
        // Staging closes the sheet but leaves the items in the store.
        QCOMPARE(store->importPreviewItems().size(), std::size_t(3));
    }

    void theFormatFollowsTheLowerCasedExtension() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        const FirestoreDocument newbie = imported("users/newbie", {{"age", FirestoreValue::integer(7)}});

        // The upper-case extension must still select the CSV reader. Read as JSON, this text would
        // fail, as the people.txt case below shows.
        const QString csv = fixture.path("people.CSV");
        writeFile(csv, FirestoreExport::documents({newbie}, FirestoreExportFormat::csv));
        importFile(fixture, *store, csv);
        QCOMPARE(store->importPreviewItems().size(), std::size_t(1));
        // The whole document is compared, so the number 7 must come back from the CSV text as an
        // integer and not as a string.
        QCOMPARE(store->importPreviewItems()[0].document, std::optional<FirestoreDocument>(newbie));

        // Any other extension reads JSON, so CSV text there fails as JSON.
        const QString text = fixture.path("people.txt");
        writeFile(text, FirestoreExport::documents({newbie}, FirestoreExportFormat::csv));
        importFile(fixture, *store, text);
        QVERIFY(store->importError()->starts_with("Import failed: Line 1, column "));
        // The same path now holds JSON and reads well, so the failure before it was due to the
        // content and not the name. The success also clears the earlier import error.
        writeFile(text, FirestoreExport::documents({newbie}, FirestoreExportFormat::json));
        importFile(fixture, *store, text);
        QCOMPARE(store->importError(), std::optional<std::string>());
        QCOMPARE(store->importPreviewItems()[0].document, std::optional<FirestoreDocument>(newbie));
    }

    void aFailedImportKeepsThePreviousPreview() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        const QString good = fixture.path("good.json");
        writeFile(good, FirestoreExport::documents({imported("users/newbie", {})}, FirestoreExportFormat::json));
        importFile(fixture, *store, good);
        const auto items = store->importPreviewItems();
        // Closes the sheet by hand, so that a failed import which opened it again would be
        // noticed.
        store->setIsImportPreviewPresented(false);

        const QString bad = fixture.path("bad.json");
        // This is well-formed JSON, so the reader gets past the syntax and refuses it for being
        // neither an object nor an array.
        writeFile(bad, "42");
        const std::vector<std::pair<QString, std::string>> failures = {
            {bad, "Import failed: Invalid document: Expected an object or array."},
            {fixture.path("missing.json"), "Import failed: Tamrel could not read the file."},
        };
        for (const auto& [path, sentence] : failures) {
            importFile(fixture, *store, path);
            QCOMPARE(store->importError(), std::optional<std::string>(sentence));
            QCOMPARE(store->queryStatus(), sentence);
            // A failure reports itself in the error and the status, while the items from good.json
            // stay as they were.
            QCOMPARE(store->importPreviewItems(), items);
            QVERIFY(!store->isImportPreviewPresented());
        }

        // A cancelled panel changes nothing.
        const int requests = fixture.filePanels()->importRequests;
        // A known status replaces the last failure, so any text written by a cancelled import
        // would show.
        store->setQueryStatus("Ready");
        app::testing::await(store->importDocumentsFromPanel());
        // The count proves that the panel was really asked; with no choice queued it answers as
        // cancelled. The error from the last failed import is left standing.
        QCOMPARE(fixture.filePanels()->importRequests, requests + 1);
        QCOMPARE(store->queryStatus(), std::string("Ready"));
        QVERIFY(store->importError());
    }

    void onlyTheLatestImportShowsItsPreview() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        const QString first = fixture.path("first.json");
        const QString second = fixture.path("second.json");
        writeFile(first, FirestoreExport::documents({imported("users/first", {})}, FirestoreExportFormat::json));
        writeFile(second, FirestoreExport::documents({imported("users/second", {})}, FirestoreExportFormat::json));
        // The choices are taken in order: the first call gets first.json and the second gets
        // second.json.
        fixture.filePanels()->importChoices = {first, second};

        auto older = store->importDocumentsFromPanel();
        // The second import starts before the first one is awaited, so both are under way
        // together. The newer call must win whichever file is read first.
        auto newer = store->importDocumentsFromPanel();
        app::testing::await(std::move(older));
        app::testing::await(std::move(newer));
        // The older import is awaited to its end and still must not leave its row or its status
        // behind.
        QCOMPARE(ids(store->importPreviewItems()), std::vector<std::string>{"users/second"});
        QCOMPARE(store->queryStatus(), std::string("Import preview ready for 1 document"));
    }

    void stagingAPreviewSkipsUnchangedInvalidAndUnloadedRows() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        const FirestoreDocument orla = loadedDocument(*store, "users/orla");
        // Each row is left out for a different reason: an unchanged document, an invalid path, a
        // modification of a document that is not loaded, and a new row that carries no document.
        const std::vector<ImportPreviewItem> skipped = {
            {"users/orla", imported("users/orla", orla.fields), State::conflict, "No changes"},
            {"users/../x", imported("users/../x", {}), State::invalid, "Invalid"},
            {"users/ghost", imported("users/ghost", {}), State::modified, "Existing document will be updated"},
            {"users/empty", std::nullopt, State::new_, std::nullopt},
        };
        store->setImportPreviewItems(skipped);
        store->setIsImportPreviewPresented(true);
        store->stageImportPreview();
        QVERIFY(store->stagedChanges().empty());
        // Having nothing to stage is not a refusal: the status counts 0 changes and the sheet
        // closes as usual.
        QCOMPARE(store->queryStatus(), std::string("0 pending changes"));
        QVERIFY(!store->isImportPreviewPresented());

        // Leaves one staged change behind, which the guard needs below: its sentence speaks of
        // pending changes that belong elsewhere.
        store->setImportPreviewItems({{"users/one", imported("users/one", {}), State::new_, std::nullopt}});
        store->stageImportPreview();
        QCOMPARE(store->queryStatus(), std::string("1 pending change"));

        // The guard's refusal stages nothing and leaves the sheet open.
        store->setStagedChangeContext(
            WorkspaceContext{Uuid::random(), "p", "(default)", EnvironmentKind::production()});
        store->setImportPreviewItems({{"users/two", imported("users/two", {}), State::new_, std::nullopt}});
        store->setIsImportPreviewPresented(true);
        store->stageImportPreview();
        QCOMPARE(store->queryStatus(),
                 std::string("Pending changes belong to a connected project. Review or discard them before staging "
                             "demo changes."));
        // The one change is users/one from before; users/two was refused and did not join it.
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        QVERIFY(store->isImportPreviewPresented());
    }

    // A row whose path is a bare document ID (one segment) names no
    // document: the preview refuses it, staging passes it over, and applying
    // the rest adds no collection named after it.
    void aBareDocumentIDIsRefusedInThePreviewAndNeverStaged() {
        struct Case {
            const char* label;
            const char* fileName;
            std::string bytes;
            std::string refused;
        };
        // Each input pairs a bare ID with a valid new path, so the test can tell refusing one row
        // from refusing the whole file. The two formats differ in how they give the ID: a
        // documentID key in JSON, a one-segment documentPath in CSV.
        const Case cases[] = {
            {"a JSON object with only its ID", "bare.json",
             R"([{"documentID":"orla","fields":{"n":1}},{"path":"users/newbie","fields":{}}])", "orla"},
            {"a CSV row", "bare.csv", "documentPath\nwren\nusers/newbie\n", "wren"},
        };
        // A fresh fixture and store for each format, since the first pass stages and applies a
        // change.
        for (const auto& [label, fileName, bytes, refused] : cases) {
            StoreFixture fixture;
            auto store = fixture.demoStore();
            // Kept from before the import, to compare with the list after the changes are applied.
            const auto collections = store->collections();
            const QString path = fixture.path(fileName);
            writeFile(path, bytes);
            importFile(fixture, *store, path);
            const auto& items = store->importPreviewItems();
            QVERIFY2(ids(items) == (std::vector<std::string>{refused, "users/newbie"}), label);
            QVERIFY2(states(items) == (std::vector<State>{State::invalid, State::new_}), label);
            // The refused row stays in the preview and says why, instead of being dropped in
            // silence.
            QVERIFY2(items[0].message == std::optional<std::string>("The new document path is invalid."), label);

            // Staging reports success although one of the two rows was passed over.
            QVERIFY2(store->stageImportPreview(), label);
            QVERIFY2(store->stagedChanges().size() == 1 && store->stagedChanges()[0].path == "users/newbie", label);
            app::testing::await(store->applyStagedChanges());
            QVERIFY2(store->queryStatus() == "Applied 1 change", label);
            // The valid row goes into users, which is already listed. An extra entry here would
            // mean that the bare ID had been taken for a collection.
            QVERIFY2(store->collections() == collections, label);
        }
    }

    void exportsWriteJSONOrCSVByTheChosenName() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        const auto all = store->documents();

        const QString json = fixture.path("all.json");
        // The target exists already with other text. The comparison below is with the whole file,
        // so the export must replace it and not append to it.
        writeFile(json, "an older file");
        fixture.filePanels()->exportChoices.push_back(json);
        auto running = store->exportDocumentsFromPanel();
        // Visible before the call is awaited: the status announces the count while the file is
        // still to be written.
        QCOMPARE(store->queryStatus(), std::string("Exporting 5 documents\u2026"));
        app::testing::await(std::move(running));
        QCOMPARE(readFile(json), FirestoreExport::documents(all, FirestoreExportFormat::json));
        QCOMPARE(store->queryStatus(), std::string("Exported 5 documents"));
        // The suggested name is built from the open collection, users, with the .json ending,
        // whatever file is chosen in the end.
        QCOMPARE(fixture.filePanels()->suggestedNames.back(), QString("users.json"));

        // Mixed case still selects CSV, as it does for imports.
        const QString csv = fixture.path("all.Csv");
        exportTo(fixture, *store, csv);
        QCOMPARE(readFile(csv), FirestoreExport::documents(all, FirestoreExportFormat::csv));

        // The selection in table order; IDs nobody has are ignored.
        store->setSelectedDocumentIDs({"wren", "orla", "ghost"});
        // An ending that is not CSV falls back to JSON.
        const QString selected = fixture.path("selected.data");
        exportTo(fixture, *store, selected, true);
        // The IDs were given as wren, orla but orla is written first, because the loaded rows set
        // the order. The unknown ghost leaves no trace in the file or in the count of 2.
        QCOMPARE(readFile(selected), FirestoreExport::documents(
                                         {loadedDocument(*store, "users/orla"), loadedDocument(*store, "users/wren")},
                                         FirestoreExportFormat::json));
        QCOMPARE(store->queryStatus(), std::string("Exported 2 documents"));

        store->setSelectedDocumentIDs({"pavel"});
        exportTo(fixture, *store, fixture.path("one.json"), true);
        QCOMPARE(store->queryStatus(), std::string("Exported 1 documents"));
    }

    void exportsRefuseOrFailWithTheirSentences() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        auto panels = fixture.filePanels();

        store->setSelectedDocumentIDs({});
        app::testing::await(store->exportSelectedDocumentsFromPanel());
        QCOMPARE(store->queryStatus(), std::string("Select documents first"));
        // An empty selection is refused before the panel is asked, so no name was ever suggested.
        QVERIFY(panels->suggestedNames.empty());

        // The suggested name is the open collection path, slashes and all.
        store->setSelectedCollection("users/orla/orders");
        store->setQueryStatus("Ready");
        app::testing::await(store->exportDocumentsFromPanel());  // cancelled
        QCOMPARE(panels->suggestedNames.back(), QString("users/orla/orders.json"));
        QCOMPARE(store->queryStatus(), std::string("Ready"));
        store->setSelectedCollection(std::nullopt);
        app::testing::await(store->exportDocumentsFromPanel());
        // With no open collection the name falls back to "documents".
        QCOMPARE(panels->suggestedNames.back(), QString("documents.json"));

        // The folder does not exist, so the panel's answer is accepted and the failure comes from
        // saving.
        exportTo(fixture, *store, fixture.path("no-such-folder/out.json"));
        QCOMPARE(store->queryStatus(), std::string("Export failed: Tamrel could not save the file."));

        const QString broken = fixture.path("broken.json");
        // JSON has no form for infinity, so encoding this document must fail. It replaces the demo
        // rows, which leaves it as the one document to export.
        store->setDocuments({FirestoreDocument{
            "users/nan", {{"x", FirestoreValue::doubleValue(std::numeric_limits<double>::infinity())}}, {}, {}}});
        exportTo(fixture, *store, broken);
        QCOMPARE(store->queryStatus(),
                 std::string("Export failed: Unable to encode a non-finite number (NaN or infinity) as JSON."));
        // The failure must come before the target is created, so no empty or partial file is left
        // at the chosen path.
        QVERIFY(!QFile::exists(broken));

        const auto requests = panels->suggestedNames.size();
        store->setDocuments({});
        app::testing::await(store->exportDocumentsFromPanel());
        QCOMPARE(store->queryStatus(), std::string("There are no loaded documents to export"));
        // An unchanged count shows that with no loaded documents the export stops before it asks
        // for a file.
        QCOMPARE(panels->suggestedNames.size(), requests);
    }
};

// These tests use no widgets, so a core application with an event loop is enough and no display is
// needed.
QTEST_GUILESS_MAIN(ImportExportStoreTests)
#include "ImportExportStoreTests.moc"
