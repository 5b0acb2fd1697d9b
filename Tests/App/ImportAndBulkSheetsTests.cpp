// The import preview and the bulk sheet: their texts and rules as tables, and
// the sheets in a window staging through the store.

#include "Sheets/BulkOperationsView.h"
#include "Sheets/ImportPreviewView.h"
#include "Values/ExtendedJSON.h"
#include "Widgets/DialogFilePanels.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/ReadableErrorLabel.h"
#include "WindowFixture.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Builds a document with a full resource name, no fields and no times. The last path segment is
// the ID that the selection and the sheet texts below work with, so named("b") answers to the
// selected ID "b".
FirestoreDocument named(const std::string& id) {
    return FirestoreDocument{"projects/p/databases/(default)/documents/users/" + id, {}, std::nullopt, std::nullopt};
}

// Changes of a connected project in a demo store: the staging guard refuses
// every new change, with its sentence in the status.
void blockStagingWithChangesOfAnotherProject(StoreFixture& stores, WorkspaceStore& store) {
    // One pending delete is enough to block: it has a before document and no after document. The
    // sheets' tests snapshot this list and later compare with it, so a refusal must leave exactly
    // this one change behind.
    const auto change = StagedChange{Uuid::random(),
                                     ChangeOperation::delete_,
                                     "projects/p/databases/(default)/documents/items/z",
                                     named("z"),
                                     std::nullopt,
                                     stores.now(),
                                     std::nullopt,
                                     std::nullopt,
                                     std::nullopt};
    store.setStagedChanges({change});
    // The context names a connected account while the window shows the demo, and that mismatch is
    // what the guard refuses. The environment is development, so the refusal asserted later does
    // not come from a production lock.
    store.setStagedChangeContext(
        WorkspaceContext{stores.connectedAccount().id(), "p", "(default)", EnvironmentKind::development()});
}

// The store's full sentence, compared word for word with the error labels in both sheets. A change
// to the store's wording has to be repeated here.
const std::string kDemoBlocked =
    "Pending changes belong to a connected project. Review or discard them before staging demo changes.";

// The demo window with its first two documents selected; the store.
WorkspaceStore& demoWithTwoSelected(WindowFixture& fixture) {
    // The window comes first, because opening it fills the store with the demo documents whose IDs
    // are read next. Indexing 0 and 1 needs at least two loaded rows. The returned reference comes
    // from the fixture, so callers use it while the fixture lives.
    fixture.openDemoWindow();
    auto& store = fixture.store();
    const auto ids = documentIDs(store.documents());
    store.setSelectedDocumentIDs({ids[0], ids[1]});
    return store;
}

// Takes the state before the document, unlike the aggregate it fills, so that rows without a
// document or message can leave both out.
ImportPreviewItem item(const std::string& id, ImportPreviewItem::State state,
                       std::optional<FirestoreDocument> document = std::nullopt,
                       std::optional<std::string> message = std::nullopt) {
    return ImportPreviewItem{id, std::move(document), state, std::move(message)};
}

}  // namespace

// QtTest runs each private slot except initTestCase as a test. The tests of texts and rules call
// the bulk and importpreview functions directly; those that need a window build their own
// WindowFixture, so staged changes and selections do not carry over from one test to the next.
class ImportAndBulkSheetsTests : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this slot once, before the first test, so the window setup is in place when a
    // fixture is built.
    void initTestCase() { prepareWindowTests(); }

    void importStatePresentation() {
        using State = ImportPreviewItem::State;
        struct Case {
            State state;
            const char* symbol;
            const char* tone;
            const char* label;
        };
        // The conflict state is presented as a row with nothing to do: it reads "Unchanged", with
        // a check mark and the secondary tone. The warning triangle and red belong to invalid
        // rows.
        const std::vector<Case> cases = {
            {State::new_, "plus.circle", "green", "New"},
            {State::modified, "pencil.circle", "orange", "Modified"},
            {State::conflict, "checkmark.circle", "secondary", "Unchanged"},
            {State::invalid, "exclamationmark.triangle", "red", "Invalid"},
        };
        // A failing QCOMPARE returns from the test, so the first wrong row of the table ends the
        // run and later rows are not reached.
        for (const auto& c : cases) {
            QCOMPARE(importpreview::symbol(c.state), QString(c.symbol));
            QCOMPARE(importpreview::toneName(c.state), QString(c.tone));
            QCOMPARE(importpreview::label(c.state), QString(c.label));
        }
        const std::vector<ImportPreviewItem> items = {item("a", State::new_), item("b", State::modified),
                                                      item("c", State::conflict), item("d", State::invalid),
                                                      item("e", State::new_)};
        // New and modified rows count, conflict and invalid ones do not: a, b and e give 3 of the
        // 5 rows.
        QCOMPARE(importpreview::actionableCount(items), 3);
        QCOMPARE(importpreview::addButtonTitle(3), QString("Add 3 to Pending"));

        // A new row has no message: both its lines read "New".
        ImportPreviewModel model;
        model.setItems({item("users/zed", State::new_), item("users/orla", State::modified, std::nullopt,
                                                             std::string("Changes: age"))});
        QCOMPARE(model.index(0).data(ImportPreviewModel::DetailRole).toString(), QString("New"));
        // A message, where there is one, takes the place of the state's label in the detail line.
        // The state label has a role of its own and still reads "Modified".
        QCOMPARE(model.index(1).data(ImportPreviewModel::DetailRole).toString(), QString("Changes: age"));
        QCOMPARE(model.index(1).data(ImportPreviewModel::StateLabelRole).toString(), QString("Modified"));
    }

    void bulkTexts() {
        const std::vector<FirestoreDocument> loaded = {named("c"), named("b"), named("A"), named("z")};
        // The lookup runs from loaded rows to selected IDs: "gone" is selected but not loaded and
        // drops out, "z" is loaded but not selected and stays out, which leaves 3.
        const auto selected = bulk::selectedDocuments(loaded, {"b", "A", "c", "gone"});
        QCOMPARE(selected.size(), std::size_t(3));
        // The rows were loaded as c, b, A, so this text shows that the names are sorted for
        // display and do not follow the table's order.
        QCOMPARE(bulk::selectedNames(selected), QString("A, b, c"));
        QCOMPARE(bulk::selectedNames({}), QString("No documents"));
        // An empty selection still gives a full line, because selectedNames supplies "No
        // documents" where the list of names would stand.
        QCOMPARE(bulk::selectionLine(0, bulk::selectedNames({})), QString("Selected loaded rows (0): No documents"));

        struct Case {
            std::size_t count;
            std::optional<std::string> collection;
            const char* sentence;
            const char* deleteTitle;
        };
        // The rows cover the plural rule and the fallback for a missing collection: 1 takes the
        // singular, 0 and 3 the plural. A nested path such as users/a/orders is shown whole, and
        // without a collection the sentence says "this collection".
        const std::vector<Case> cases = {
            {3, std::string("users"), "Prepare the same field update or delete for 3 selected loaded documents in users.",
             "Stage 3 Deletes"},
            {1, std::string("users/a/orders"),
             "Prepare the same field update or delete for 1 selected loaded document in users/a/orders.", "Stage 1 Delete"},
            {0, std::nullopt, "Prepare the same field update or delete for 0 selected loaded documents in this collection.",
             "Stage 0 Deletes"},
        };
        for (const auto& c : cases) {
            QCOMPARE(bulk::scopeSentence(c.count, c.collection), QString(c.sentence));
            QCOMPARE(bulk::deleteTitle(c.count), QString(c.deleteTitle));
        }

        // Delete needs a loaded selected row; update a non-blank field and any selection.
        QVERIFY(bulk::canStageDelete(true, 1));
        QVERIFY(!bulk::canStageDelete(true, 0));
        // The first argument is the permission to stage, and it outranks the count: four selected
        // rows do not help when it is false.
        QVERIFY(!bulk::canStageDelete(false, 4));
        QVERIFY(bulk::canStageUpdate(true, " status ", true));
        // Blank means nothing but white space, line breaks included. The padded " status " above
        // passes, so padding alone does not block the button.
        QVERIFY(!bulk::canStageUpdate(true, " \n ", true));
        QVERIFY(!bulk::canStageUpdate(true, "status", false));
        QVERIFY(!bulk::canStageUpdate(false, "status", true));
    }

    void bulkValues() {
        // Each example stages what the Extended JSON reader gives for it.
        for (const QString text : {"\"active\"", "42", "true", "null", "{\"$timestamp\": \"2026-01-01T00:00:00Z\"}"}) {
            const auto parsed = bulk::parseValue(text);
            QVERIFY2(parsed.value.has_value(), qPrintable(text));
            // The expected value comes from the reader itself: the text is placed under the key v
            // of an object, decoded, and taken out again. The test therefore holds parseValue to
            // the reader's result, for plain values and for the $timestamp form alike.
            const auto expected = ExtendedJSON::decode(("{\"v\":" + text + "}").toStdString());
            QVERIFY2(*parsed.value == *expected.get("v"), qPrintable(text));
        }
        const QString invalidValue =
            "Invalid value: Enter each filter value as valid extended JSON, such as \"active\", 42, true, or "
            "{\"$timestamp\": \"2026-01-01T00:00:00Z\"}.";
        // More than one value is refused, never cut short.
        QCOMPARE(bulk::parseValue("1, \"x\": 2").error, invalidValue);
        for (const QString text : {"", "tru"}) {
            const auto parsed = bulk::parseValue(text);
            QVERIFY(!parsed.value);
            // Empty and cut-off texts fail in the parser, so they carry its own explanation after
            // the prefix and not the general sentence with the examples.
            QVERIFY2(parsed.error.startsWith("Invalid value: ") && parsed.error != invalidValue, qPrintable(parsed.error));
        }
        // The place of a fault counts in the text as typed, not in the
        // wrapper it is read in.
        QCOMPARE(bulk::parseValue("active").error,
                 QString("Invalid value: Line 1, column 1: Syntax error while parsing value - invalid literal."));
        // On the second line the blank is column 1, "b" with its quotes takes 2 to 4, another
        // blank is 5, and the 2 found where a colon was expected is column 6. A wrapper in front
        // of the first line must not shift this count.
        QCOMPARE(bulk::parseValue("{\"a\": 1,\n \"b\" 2}").error,
                 QString("Invalid value: Line 2, column 6: Syntax error while parsing object separator - unexpected "
                         "number literal; expected ':'."));
        // Lone surrogates are not text.
        QCOMPARE(bulk::parseValue(QString(QChar(0xD800))).error, invalidValue);
    }

    void importPreviewStagesNewAndModifiedRows() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto& store = fixture.store();
        auto orla = loadedDocument(store, "users/orla");
        auto changed = orla;
        // Sets one field on a copy, so the row differs from the loaded orla document in its age
        // while keeping the same name.
        changed.fields.set("age", FirestoreValue::integer(41));
        auto fresh = orla;
        // Keeps everything up to and including the last slash and puts a new ID behind it, so the
        // row names a document in the same collection that is not loaded.
        fresh.name = orla.name.substr(0, orla.name.rfind('/') + 1) + "zed";
        auto ada = store.documents().front();
        // The rows go straight into the store, with no file read. Their states are given here and
        // not worked out, which keeps this test to what the sheet does with them.
        store.setImportPreviewItems({item(fresh.documentPath(), ImportPreviewItem::State::new_, fresh),
                                     item(orla.documentPath(), ImportPreviewItem::State::modified, changed,
                                          std::string("Changes: age")),
                                     item(ada.documentPath(), ImportPreviewItem::State::conflict, ada,
                                          std::string("Same as loaded"))});
        // Setting the flag is what brings up the sheet; the test then waits for the window to
        // present it.
        store.setIsImportPreviewPresented(true);
        QVERIFY(fixture.waitForPresentation("import-preview"));
        QCOMPARE(fixture.find<QListView>("import-preview-list")->model()->rowCount(), 3);
        auto* add = fixture.find<QPushButton>("import-preview-add");
        // The list shows all 3 rows while the button counts the 2 that can be staged. The
        // unchanged ada row makes the difference.
        QCOMPARE(add->text(), QString("Add 2 to Pending"));
        QVERIFY(add->isEnabled());
        add->click();
        QVERIFY(fixture.waitForNoPresentation());
        QCOMPARE(store.stagedChanges().size(), std::size_t(2));
    }

    void anUnchangedImportStagesNothing() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto& store = fixture.store();
        const auto ada = store.documents().front();
        store.setImportPreviewItems({item(ada.documentPath(), ImportPreviewItem::State::conflict, ada)});
        store.setIsImportPreviewPresented(true);
        QVERIFY(fixture.waitForPresentation("import-preview"));
        auto* add = fixture.find<QPushButton>("import-preview-add");
        QCOMPARE(add->text(), QString("Add 0 to Pending"));
        // With a count of 0 the add button is disabled, which leaves cancel as the way out used
        // here.
        QVERIFY(!add->isEnabled());
        fixture.find<QPushButton>("import-preview-cancel")->click();
        QVERIFY(fixture.waitForNoPresentation());
        QVERIFY(store.stagedChanges().empty());
        // Cancelling must also clear the store's flag, not just close the dialog, or the store
        // would go on saying that a preview is open.
        QVERIFY(!store.isImportPreviewPresented());
    }

    void bulkUpdateAndDeleteAcrossTheSelection() {
        WindowFixture fixture;
        auto& store = demoWithTwoSelected(fixture);
        store.setIsBulkOperationsPresented(true);
        QVERIFY(fixture.waitForPresentation("bulk-operations"));
        QCOMPARE(fixture.find<QLabel>("bulk-scope-sentence")->text(),
                 QString("Prepare the same field update or delete for 2 selected loaded documents in users."));
        auto* update = fixture.find<QPushButton>("bulk-stage-update");
        QVERIFY(!update->isEnabled());  // no field yet
        QCOMPARE(fixture.find<QPushButton>("bulk-stage-delete")->text(), QString("Stage 2 Deletes"));

        // Export goes through the file chooser and leaves the sheet open.
        const QString exported = fixture.stores().path("selected.json");
        // The fixture's file panel answers from this queue, so the choice has to be there before
        // the button is clicked.
        fixture.stores().filePanels()->exportChoices.push_back(exported);
        fixture.find<QPushButton>("bulk-export")->click();
        // The file may appear after the click has returned, so the check keeps running the event
        // loop until it exists or the time is up.
        QTRY_VERIFY(QFile::exists(exported));
        QVERIFY(fixture.presentation());
        // The chooser was asked over the sheet, not as a window of its own.
        QCOMPARE(fixture.stores().filePanels()->parents.back().data(), static_cast<QWidget*>(fixture.presentation()));

        // A text holding two values is refused: the text and the sheet stay.
        // (The field name is passed as typed; the store trims it.)
        fixture.find<QLineEdit>("bulk-field")->setText(" reviewNote ");
        QVERIFY(update->isEnabled());
        auto* value = fixture.find<ui::JSONTextEditor>("bulk-value");
        // The same kind of text as in bulkValues: two members once it stands inside an object, and
        // so refused as a single value.
        value->setRawText("\"active\", \"x\": 2");
        update->click();
        QVERIFY(fixture.find<ui::ReadableErrorLabel>("bulk-error")->message().startsWith("Invalid value: "));
        QCOMPARE(value->rawText(), QString("\"active\", \"x\": 2"));
        QVERIFY(store.stagedChanges().empty());
        QVERIFY(fixture.presentation());

        // The correction is typed into the sheet that just refused, which shows that an error does
        // not stop a second attempt.
        value->setRawText("\"active\"");
        update->click();
        QVERIFY(fixture.waitForNoPresentation());
        // On failure this prints the store's status, where a refusal to stage leaves its sentence.
        QVERIFY2(store.stagedChanges().size() == 2, store.queryStatus().c_str());
        for (const auto& change : store.stagedChanges()) {
            // Looking up "reviewNote" without the typed blanks shows that the name was trimmed on
            // its way into the change.
            QVERIFY(change.after && change.after->fields.get("reviewNote"));
            QVERIFY(*change.after->fields.get("reviewNote") == FirestoreValue::string("active"));
        }

        // Deleting one row.
        store.setSelectedDocumentIDs({documentIDs(store.documents())[2]});
        store.setIsBulkOperationsPresented(true);
        QVERIFY(fixture.waitForPresentation("bulk-operations"));
        // Looked up again because this is a second presentation; the buttons found earlier belong
        // to the sheet that has closed.
        auto* remove = fixture.find<QPushButton>("bulk-stage-delete");
        QCOMPARE(remove->text(), QString("Stage 1 Delete"));
        remove->click();
        QVERIFY(fixture.waitForNoPresentation());
        QCOMPARE(store.stagedChanges().size(), std::size_t(3));
    }

    void aRefusedImportKeepsThePreviewAndSaysWhyInIt() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto& store = fixture.store();
        auto fresh = loadedDocument(store, "users/orla");
        fresh.name = fresh.name.substr(0, fresh.name.rfind('/') + 1) + "zed";
        store.setImportPreviewItems({item(fresh.documentPath(), ImportPreviewItem::State::new_, fresh)});
        blockStagingWithChangesOfAnotherProject(fixture.stores(), store);
        // Taken after the blocking change is in place, so the later comparison shows that the
        // click neither added a change nor removed that one.
        const auto staged = store.stagedChanges();
        store.setIsImportPreviewPresented(true);
        QVERIFY(fixture.waitForPresentation("import-preview"));
        auto* error = fixture.find<ui::ReadableErrorLabel>("import-preview-error");
        // The label starts empty, so the sentence checked below must come from the click.
        QVERIFY(error->message().isEmpty());

        fixture.find<QPushButton>("import-preview-add")->click();
        QCOMPARE(error->message().toStdString(), kDemoBlocked);
        QVERIFY(error->isVisible());
        QCOMPARE(store.stagedChanges(), staged);
        // The flag, the dialog and the row are checked one by one: a refusal must leave the
        // preview complete, so that the user can settle the other changes and try again.
        QVERIFY(store.isImportPreviewPresented());
        QVERIFY(fixture.presentation());
        QCOMPARE(fixture.find<QListView>("import-preview-list")->model()->rowCount(), 1);
    }

    void aRefusedBulkChangeKeepsTheSheetAndWhatWasTyped() {
        WindowFixture fixture;
        auto& store = demoWithTwoSelected(fixture);
        blockStagingWithChangesOfAnotherProject(fixture.stores(), store);
        const auto staged = store.stagedChanges();
        store.setIsBulkOperationsPresented(true);
        QVERIFY(fixture.waitForPresentation("bulk-operations"));
        auto* field = fixture.find<QLineEdit>("bulk-field");
        auto* value = fixture.find<ui::JSONTextEditor>("bulk-value");
        auto* error = fixture.find<ui::ReadableErrorLabel>("bulk-error");

        // Each staging button: the store's sentence in the sheet, nothing
        // staged, the sheet and the typed texts kept.
        for (const char* button : {"bulk-stage-update", "bulk-stage-delete"}) {
            // Cleared on every pass; otherwise the sentence left by the update button would
            // satisfy the check for the delete button.
            error->setMessage(QString());
            field->setText("reviewNote");
            value->setRawText("\"active\"");
            fixture.find<QPushButton>(button)->click();
            QCOMPARE(error->message().toStdString(), kDemoBlocked);
            QCOMPARE(store.stagedChanges(), staged);
            QVERIFY2(fixture.presentation() && store.isBulkOperationsPresented(), button);
            QCOMPARE(field->text(), QString("reviewNote"));
            QCOMPARE(value->rawText(), QString("\"active\""));
        }
    }

    void aFieldNameWithAnUnpairedSurrogateIsRefused() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto& store = fixture.store();
        store.setSelectedDocumentIDs({documentIDs(store.documents())[0]});
        store.setIsBulkOperationsPresented(true);
        QVERIFY(fixture.waitForPresentation("bulk-operations"));
        // 0xD83D is the first half of a surrogate pair with no second half after it. The string is
        // valid to hold in a QString but cannot be written as UTF-8, which a std::string field
        // name would need.
        const QString typed = QStringLiteral("note") + QChar(0xD83D);
        fixture.find<QLineEdit>("bulk-field")->setText(typed);
        fixture.find<QPushButton>("bulk-stage-update")->click();
        QCOMPARE(fixture.find<ui::ReadableErrorLabel>("bulk-error")->message(),
                 QString("The field name holds characters that are not valid Unicode (an unpaired surrogate)."));
        QVERIFY(store.stagedChanges().empty());
        QVERIFY(fixture.presentation());
        // Compared as a QString, so the unpaired half itself must still be in the field and not a
        // replacement character.
        QCOMPARE(fixture.find<QLineEdit>("bulk-field")->text(), typed);
    }

    void theChoosersAreWindowModalChildrenThatAnswerOnce() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        const QString path = fixture.stores().path("import.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A real file with an empty JSON array; the open dialog checks the chosen name when it is
        // accepted, so the path has to exist.
        file.write("[]");
        file.close();

        DialogFilePanels panels;
        std::vector<std::optional<QString>> answers;
        // The callback writes to the local answers vector, so each call of it leaves one entry and
        // the later checks can count the calls.
        panels.chooseFileToImport(&window, [&](std::optional<QString> chosen) { answers.push_back(chosen); });
        // open() returned at once: no nested event loop, nothing answered yet.
        QVERIFY(answers.empty());
        auto* chooser = window.findChild<QFileDialog*>("file-chooser");
        QVERIFY(chooser);
        QCOMPARE(chooser->parentWidget(), static_cast<QWidget*>(&window));
        QCOMPARE(chooser->windowModality(), Qt::WindowModal);
        QVERIFY(chooser->testAttribute(Qt::WA_DeleteOnClose));
        QTRY_VERIFY(chooser->isVisible());
        chooser->selectFile(path);
        // QFileDialog declares accept() protected, while QDialog has it public and virtual. The
        // cast gets past the access rule and still runs the file dialog's version.
        static_cast<QDialog*>(chooser)->accept();  // the dialog's own check of the name runs
        QCOMPARE(answers, (std::vector<std::optional<QString>>{path}));
        // Delete-on-close removes the dialog through the event loop, so its end has to be waited
        // for. The later choosers use the same object name, and a leftover would be found in their
        // place.
        QTRY_VERIFY(!window.findChild<QFileDialog*>("file-chooser"));

        // A chooser whose window goes away answers nothing, once.
        auto* sheet = new QDialog(&window);
        sheet->open();
        panels.chooseServiceAccountKey(sheet, [&](std::optional<QString> chosen) { answers.push_back(chosen); });
        QVERIFY(sheet->findChild<QFileDialog*>("file-chooser"));
        // Deleting the sheet destroys the chooser as its child, without accept or reject being
        // called. The callback must still be told, with nullopt, or its caller would wait for
        // good.
        delete sheet;
        QCOMPARE(answers, (std::vector<std::optional<QString>>{path, std::nullopt}));

        // A cancelled save chooser answers nothing.
        panels.chooseExportDestination(&window, "users/a/orders.json",
                                       [&](std::optional<QString> chosen) { answers.push_back(chosen); });
        auto* save = window.findChild<QFileDialog*>("file-chooser");
        QVERIFY(save);
        QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
        static_cast<QDialog*>(save)->reject();
        // One answer from each of the three choosers: the path, then nullopt twice. A chooser that
        // answered twice would raise the count.
        QCOMPARE(answers.size(), std::size_t(3));
        QVERIFY(!answers.back());
    }

    void lockedProductionDisablesStagingButNotExport() {
        WindowFixture fixture;
        fixture.openConnectedWindow();
        auto& store = fixture.store();
        // Replaces the loaded rows with two known ones, so that the selected ID "a" matches a
        // loaded document.
        store.setDocuments({named("a"), named("b")});
        store.setSelectedDocumentIDs({"a"});
        store.setProtection(EnvironmentProtectionPolicy(EnvironmentKind::production()));
        store.setIsBulkOperationsPresented(true);
        QVERIFY(fixture.waitForPresentation("bulk-operations"));
        // The field is filled so that a blank name cannot be the reason for the disabled update
        // button; the production lock is what remains.
        fixture.find<QLineEdit>("bulk-field")->setText("status");
        QVERIFY(!fixture.find<QPushButton>("bulk-stage-update")->isEnabled());
        QVERIFY(!fixture.find<QPushButton>("bulk-stage-delete")->isEnabled());
        // Export changes no document, so the lock leaves it available.
        QVERIFY(fixture.find<QPushButton>("bulk-export")->isEnabled());

        // A grant opens both; when it ends, they close again by themselves.
        auto granted = store.protection();
        // Works on a copy of the policy and starts the 900 seconds at the fixture's clock, so the
        // grant counts as running in the store's time. Nothing changes in the sheet until the copy
        // is set on the store.
        granted.enableTemporaryWrites(fixture.stores().now(), std::chrono::seconds(900));
        store.setProtection(granted);
        // Checked right after setProtection, with no waiting and no reopening: the open sheet
        // follows the store's protection.
        QVERIFY(fixture.find<QPushButton>("bulk-stage-update")->isEnabled());
        QVERIFY(fixture.find<QPushButton>("bulk-stage-delete")->isEnabled());
    }
};

// These tests create widgets, so they need the main function that sets up a full application. The
// moc include below is required because a class with Q_OBJECT is defined in a source file.
QTEST_MAIN(ImportAndBulkSheetsTests)
#include "ImportAndBulkSheetsTests.moc"
