// The change review: its presenter and the shared difference rows as tables,
// the list model's cache, and the sheet's wiring to the store (discarding,
// the apply rule, the confirmation, runs that succeed, fail or see the list
// change while they write).

#include "StoreFixture.h"
#include "WindowFixture.h"

#include "Sheets/ChangeReviewModel.h"
#include "Sheets/ChangeReviewView.h"
#include "Widgets/ChangeDiffRows.h"
#include "Widgets/ContentUnavailablePanel.h"
#include "Widgets/Contrast.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/Symbols.h"
#include "Widgets/Appearance.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeView>
#include <QtTest>

#include <functional>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;
using std::chrono::seconds;

namespace {

// Every document built in this file has this prefix on its full name, while store calls, client
// scripts and expected texts use the part after it: "items/a" names the document kRoot +
// "items/a".
const std::string kRoot = "projects/test-project/databases/(default)/documents/";
// A fixed moment, so no expected result depends on the real clock. Loaded documents carry kLoaded
// minus an hour and kLoaded as their two times; a document returned by a scripted write carries
// kLoaded plus one second instead.
const Instant kLoaded = instantFromUnixSeconds(1'700'000'100);

FirestoreValue text(const char* value) { return FirestoreValue::string(value); }

// Takes the path below kRoot. The default single field n = 1 matters to the callers:
// stageUpdates() sets the same field to another number, which gives each staged update a real
// difference, and a delete of a default document has exactly one row.
FirestoreDocument remote(const std::string& path, FieldMap fields = {{"n", FirestoreValue::integer(1)}}) {
    return FirestoreDocument{kRoot + path, std::move(fields), kLoaded - seconds(3600), kLoaded};
}

// Each call draws a fresh id, so two calls with equal arguments are still two different changes.
// The path stays "items/x" unless given, even when the documents lie elsewhere; the tests of the
// display texts use that to tell a text taken from a document from one taken from the path.
StagedChange change(ChangeOperation operation, std::optional<FirestoreDocument> before,
                    std::optional<FirestoreDocument> after, std::string path = "items/x") {
    return StagedChange{Uuid::random(), operation, std::move(path), std::move(before), std::move(after),
                        kLoaded, std::nullopt, std::nullopt, std::nullopt};
}

// A client that accepts every write; the update of items/a waits for the
// gate when one is given, the update of `failingPath` fails.
std::shared_ptr<ScriptedFirestoreClient> acceptingClient(std::shared_ptr<Gate> gate = nullptr,
                                                         std::string failingPath = {}) {
    // The scripts are lambdas that the client keeps after this function has returned, so they
    // capture the gate and the failing path by value.
    auto client = std::make_shared<ScriptedFirestoreClient>();
    client->updateDocumentScript = [gate, failingPath](const std::string& path, const FieldMap& fields, const auto&) {
        // Blocks only the write of items/a, which lets a test act on the store and the sheet while
        // a run is certainly under way. The wait comes before the failure check and before the
        // reply is built, so the run learns nothing about this write until the gate opens.
        if (gate && path == "items/a") gate->wait({});
        if (path == failingPath) throw FirestoreClientError::http(500, "boom");
        // The reply echoes the fields it was sent under the full document name, as an accepted
        // write would.
        return FirestoreDocument{kRoot + path, fields, kLoaded - seconds(3600), kLoaded + seconds(1)};
    };
    // Returning without throwing is the whole success of a delete; there is no document to hand
    // back.
    client->deleteDocumentScript = [](const auto&, const auto&) {};
    return client;
}

// Gives the write calls in the order the client recorded them. A write that failed is listed too:
// the test of the partial failure waits for three entries although the second one throws.
std::vector<std::string> writes(const ScriptedFirestoreClient& client) {
    std::vector<std::string> found;
    for (const auto& call : client.calls()) {
        // A recorded call reads as the method's name followed by the path, such as "updateDocument
        // items/a". The filter goes by that prefix and drops calls of other kinds, so tests can
        // compare the whole list of writes exactly.
        if (call.starts_with("updateDocument") || call.starts_with("deleteDocument")) found.push_back(call);
    }
    return found;
}

// Gives a connected store whose selected collection is items, with the documents put in directly
// instead of being listed through the client. The client handed in therefore needs scripts only
// for the writes that a test expects.
std::shared_ptr<WorkspaceStore> showingItems(const StoreFixture& fixture, std::shared_ptr<FirestoreClient> client,
                                             const std::vector<std::string>& ids = {"a", "b", "c"}) {
    auto store = fixture.connectedStore(std::move(client));
    store->setSelectedCollection("items");
    std::vector<FirestoreDocument> documents;
    for (const auto& id : ids) documents.push_back(remote("items/" + id));
    store->setDocuments(documents);
    return store;
}

// Stages one update per id and leaves these ids as the store's selection. The set is ordered, and
// the tests rely on the staged list following it: after staging a, b and c, stagedChanges()[1] is
// the change of b. Callers pass an n other than the 1 that remote() gives.
void stageUpdates(WorkspaceStore& store, const std::set<std::string>& ids, std::int64_t n) {
    store.setSelectedDocumentIDs(ids);
    store.stageBulkUpdate("n", FirestoreValue::integer(n));
}

// Replaces the selection with the one id first, because the bulk delete works on whatever is
// selected; ids left selected by an earlier stageUpdates() would otherwise be deleted along with
// it.
void stageDelete(WorkspaceStore& store, const std::string& id) {
    store.setSelectedDocumentIDs({id});
    store.stageBulkDeleteSelectedDocuments();
}

// Searches all descendants by object name and type. A missing widget ends the test program with
// its name, so callers can use the result without a check; for a widget that may rightly be absent
// this helper is the wrong one. QVERIFY can't serve here, as it returns without a value.
template <typename T>
T* find(QWidget& root, const char* identifier) {
    auto* widget = root.findChild<T*>(identifier);
    if (widget == nullptr) qFatal("no widget %s", identifier);
    return widget;
}

// The change ids the sheet lists, in order, as its model lists them.
std::vector<Uuid> listedIDs(const ChangeReviewView& sheet) {
    std::vector<Uuid> ids;
    // The loop has no count to go by: it ends at the first index for which changeAt() gives null,
    // which is the index just past the last change.
    for (int i = 0; const StagedChange* change = sheet.model()->changeAt(i); ++i) ids.push_back(change->id);
    return ids;
}

// Read next to listedIDs(): comparing the two lists checks that the sheet shows the same changes
// as the store and in the same order.
std::vector<Uuid> stagedIDs(const WorkspaceStore& store) {
    std::vector<Uuid> ids;
    for (const auto& change : store.stagedChanges()) ids.push_back(change.id);
    return ids;
}

// Clicks the "Discard" button drawn in the header of the change at `row`.
void clickDiscard(ChangeReviewView& sheet, int row) {
    QTreeView* list = sheet.list();
    // `row` counts changes, not rows of the list. headerRow() turns it into the flat row of the
    // header; with two rows under the first header, change 1 has its header at row 3.
    const QModelIndex header = sheet.model()->index(sheet.model()->headerRow(row), 0);
    // A header outside the visible part would have its rectangle outside the viewport, and the
    // click would miss it.
    list->scrollTo(header);
    const QRect rect = list->visualRect(header);
    // A failure here returns from this helper only. The test is marked as failed but its body goes
    // on after the call.
    QVERIFY(rect.isValid());
    // The button is painted by the delegate and is no widget that could be found by name, so its
    // place has to be asked for. The delegate works it out from the row's rectangle and the list's
    // font; passing another font could shift the click off the button.
    const QRect button = ChangeReviewDelegate::discardButtonRect(rect, list->font());
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
}

// Asks the store for the review before the sheet is made, so that the store counts the sheet as
// presented and tests can watch that flag fall when it closes. Callers declare the store before
// the sheet, which makes the sheet go first at the end of the test.
std::unique_ptr<ChangeReviewView> openSheet(WorkspaceStore& store) {
    store.reviewStagedChanges();
    auto sheet = std::make_unique<ChangeReviewView>(store);
    sheet->resize(800, 600);
    sheet->show();
    // Geometry and clicks are only meaningful once the window is up, so a sheet that never appears
    // ends the program here instead of failing later in some unrelated check.
    if (!QTest::qWaitForWindowExposed(sheet.get())) qFatal("the sheet was not shown");
    return sheet;
}

}  // namespace

// QtTest runs each private slot as a test of its own, in the order of declaration. The class has
// no fields: every test builds its own store, client or model, so none depends on what another
// left behind. The presenter tests call plain functions, the model tests feed change lists to a
// bare model, and the sheet tests click real widgets and then compare the sheet with the store.
class ChangeReviewTests : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls the slot of this name once, before the first test, so the preparation is done
    // by the time any window is opened.
    void initTestCase() { prepareWindowTests(); }

    // --- Presenter ---------------------------------------------------------------------

    void operationsAndDifferenceKindsHaveTheirTitlesSymbolsAndTones() {
        struct Operation {
            ChangeOperation operation;
            const char* title;
            const char* symbol;
            ui::Tone tone;
        };
        for (const auto& c : {Operation{ChangeOperation::create, "Create document", "plus.circle.fill", ui::Tone::Primary},
                              Operation{ChangeOperation::update, "Update document", "pencil.circle.fill", ui::Tone::Primary},
                              Operation{ChangeOperation::delete_, "Delete document", "trash.circle.fill", ui::Tone::Red}}) {
            QCOMPARE(reviewTitle(c.operation), QString(c.title));
            QCOMPARE(reviewIcon(c.operation), QString(c.symbol));
            QCOMPARE(reviewTone(c.operation), c.tone);
            // The check of the name alone would also pass for a symbol that no theme icon is
            // mapped to, and such a symbol could not be drawn from the theme.
            QVERIFY2(!ui::themeIconName(c.symbol).isEmpty(), c.symbol);
        }
        struct Kind {
            DiffKind kind;
            const char* symbol;
            ui::Tone tone;
        };
        // The symbols overlap with those of the operations but the tones don't follow them:
        // plus.circle.fill is Primary for a created document and Green for an added field. The two
        // tables must not be folded into one.
        for (const auto& c : {Kind{DiffKind::added, "plus.circle.fill", ui::Tone::Green},
                              Kind{DiffKind::removed, "minus.circle.fill", ui::Tone::Red},
                              Kind{DiffKind::changed, "pencil.circle.fill", ui::Tone::Blue},
                              Kind{DiffKind::typeChanged, "exclamationmark.triangle.fill", ui::Tone::Orange}}) {
            QCOMPARE(diffSymbol(c.kind), QString(c.symbol));
            QCOMPARE(diffTone(c.kind), c.tone);
            QVERIFY2(!ui::themeIconName(c.symbol).isEmpty(), c.symbol);
        }
    }

    void aChangesRowsComeFromItsTwoDocuments() {
        // The empty-set sign stands for a side that does not exist: the old value of an added
        // field and the new value of a removed one.
        const QString none(QChar(0x2205));
        const auto before = remote("items/a", {{"name", text("Ann")},
                                               {"score", FirestoreValue::integer(1)},
                                               {"profile", FirestoreValue::map({{"city", text("Oslo")},
                                                                                {"zip", text("0150")}})},
                                               {"tags", FirestoreValue::array({text("x")})}});
        // Starts as a copy, so whatever is not set below stays equal on both sides. The field name
        // is left alone and must not show up among the expected rows.
        auto edited = before;
        edited.fields.set("score", FirestoreValue::integer(2));
        // The whole map is replaced, yet only city differs inside it. The expected result is the
        // single row profile.city, with no row for profile itself and none for the unchanged zip.
        edited.fields.set("profile", FirestoreValue::map({{"city", text("Bergen")}, {"zip", text("0150")}}));
        // An array of one element becomes an empty map. The row reports a changed type, and both
        // sides are shown by kind and size only: "[1]" and "{0}".
        edited.fields.set("tags", FirestoreValue::map({}));
        edited.fields.set("Added", FirestoreValue::boolean(true));
        struct Case {
            const char* label;
            StagedChange change;
            std::vector<DiffRow> rows;
        };
        // Expected rows are in path order, not in the order the fields were given: the create
        // lists b before a, and its rows are a, then b. The last member of each row, the stored
        // text, is left empty here and filled in by the loop below.
        const std::vector<Case> cases = {
            {"a create adds every field",
             change(ChangeOperation::create, std::nullopt, remote("items/a", {{"b", text("x")}, {"a", FirestoreValue::integer(7)}})),
             {{"a", DiffKind::added, none, "7", {}}, {"b", DiffKind::added, none, "x", {}}}},
            {"a delete removes every field",
             change(ChangeOperation::delete_, remote("items/a", {{"a", text("gone")}}), std::nullopt),
             {{"a", DiffKind::removed, "gone", none, {}}}},
            {"a create without fields has no rows",
             change(ChangeOperation::create, std::nullopt, remote("items/a", {})),
             {}},
            {"an update: nested paths, kinds, one row per difference",
             change(ChangeOperation::update, before, edited),
             {{"Added", DiffKind::added, none, "true", {}},
              {"profile.city", DiffKind::changed, "Oslo", "Bergen", {}},
              {"score", DiffKind::changed, "1", "2", {}},
              {"tags", DiffKind::typeChanged, "[1]", "{0}", {}}}},
        };
        for (const auto& c : cases) {
            // Goes through both steps that lie between a change and its rows: first the
            // differences of the two documents, then the texts made from them.
            const auto rows = diffRows(changeDiffEntries(c.change));
            // Short plain values are copied as they are shown.
            auto expected = c.rows;
            // The stored text follows from the other members, for example "score: 1 → 2", so it is
            // derived here. accessibleText() does not need it to be set first, as the check at the
            // end of this test shows.
            for (auto& row : expected) row.stored = row.accessibleText();
            if (rows != expected) {
                // A failed comparison of whole vectors would report only the case's label, so the
                // actual rows are written out first.
                for (const auto& row : rows) qWarning() << row.accessibleText();
            }
            QVERIFY2(rows == expected, c.label);
        }
        QCOMPARE(diffValueText(std::nullopt), none);
        QCOMPARE((DiffRow{"a.b", DiffKind::changed, "1", "2", {}}.accessibleText()), QString("a.b: 1 \u2192 2"));
    }

    void theHeaderFooterAndConfirmationTexts() {
        const auto doc = remote("users/ann");
        // The documents differ in path on purpose: for an update the one after the change wins, so
        // the name is "ann" and not "old". The change's own path, here the default "items/x", is
        // passed over as long as there is a document.
        QCOMPARE(changeDisplayName(change(ChangeOperation::update, remote("users/old"), doc)), QString("ann"));
        QCOMPARE(changeDisplayPath(change(ChangeOperation::update, remote("users/old"), doc)), QString("users/ann"));
        QCOMPARE(changeDisplayName(change(ChangeOperation::delete_, doc, std::nullopt)), QString("ann"));
        // With no document on either side the change's path is the fallback. The name is then the
        // whole "a/b", not just its last part as it is for a document.
        QCOMPARE(changeDisplayName(change(ChangeOperation::delete_, std::nullopt, std::nullopt, "a/b")), QString("a/b"));
        QCOMPARE(changeDisplayPath(change(ChangeOperation::delete_, std::nullopt, std::nullopt, "a/b")), QString("a/b"));

        // Takes the flag through its three states: unset, false and true. Only true shows the
        // note; an unset flag must count as no revert.
        auto revert = change(ChangeOperation::update, doc, doc);
        QVERIFY(!showsRevertNote(revert));
        revert.isHistoryRevert = false;
        QVERIFY(!showsRevertNote(revert));
        revert.isHistoryRevert = true;
        QVERIFY(showsRevertNote(revert));
        QCOMPARE(revertNoteText(),
                 QString("History revert \u2014 current remote version will be checked before applying"));

        // The context is where the changes are meant to go. The header line vanishes without one,
        // which is why it is optional, while the footer always has a text and falls back to the
        // one for local demo changes.
        const WorkspaceContext context{Uuid::random(), "shop-prod", "(default)", EnvironmentKind::production()};
        QCOMPARE(contextLine(context), std::optional<QString>("Pending for shop-prod / (default)"));
        QCOMPARE(contextLine(std::nullopt), std::optional<QString>());
        QCOMPARE(footerTargetText(context), QString("shop-prod / (default)"));
        QCOMPARE(footerTargetText(std::nullopt), QString("Local demo changes"));
        // The sheet shows the same two tones in the tests further down: secondary while the
        // changes match the connected project, orange after the project has changed.
        QCOMPARE(contextTone(true), ui::Tone::Secondary);
        QCOMPARE(contextTone(false), ui::Tone::Orange);

        struct Count {
            std::size_t n;
            const char* badge;
            const char* title;
        };
        // Only one takes the singular; zero reads as a plural like two. The badge's wording does
        // not change with the number at all.
        for (const auto& c : {Count{0, "0 pending", "Apply 0 reviewed changes?"},
                              Count{1, "1 pending", "Apply 1 reviewed change?"},
                              Count{2, "2 pending", "Apply 2 reviewed changes?"}}) {
            QCOMPARE(pendingBadgeText(c.n), QString(c.badge));
            QCOMPARE(confirmationTitle(c.n), QString(c.title));
        }
        const auto update = change(ChangeOperation::update, doc, doc);
        const auto deletion = change(ChangeOperation::delete_, doc, std::nullopt);
        // The pair of checks shows that a single delete anywhere in the list is enough to make the
        // whole confirmation destructive.
        QVERIFY(!confirmationIsDestructive({update}));
        QVERIFY(confirmationIsDestructive({update, deletion}));
    }

    void applyNeedsEveryConditionOfTheRule() {
        // The one set of values that allows applying. Four conditions must hold and the third,
        // isApplying, must not, hence the single false. The values are matched by position and all
        // are bool, so reordering the struct's members would still compile but change what this
        // line says.
        const ApplyRuleInputs all{true, true, false, true, true};
        QVERIFY(applyChangesEnabled(all));
        // Each entry spoils exactly one condition, in the order of the values above. A condition
        // added to the rule needs an entry here, or nothing shows that it counts.
        std::vector<std::function<void(ApplyRuleInputs&)>> breaks = {
            [](ApplyRuleInputs& i) { i.hasStagedChanges = false; },
            [](ApplyRuleInputs& i) { i.canWriteNow = false; },
            [](ApplyRuleInputs& i) { i.isApplying = true; },
            [](ApplyRuleInputs& i) { i.belongsToCurrentContext = false; },
            [](ApplyRuleInputs& i) { i.isProjectContextResolved = false; },
        };
        for (std::size_t i = 0; i < breaks.size(); ++i) {
            // Starts again from the good set each time, so that only one condition is broken at
            // once and each is shown to be enough by itself.
            ApplyRuleInputs inputs = all;
            breaks[i](inputs);
            // The label is the position in `breaks`; a failure labelled 2 means that a run in
            // progress did not disable the button.
            QVERIFY2(!applyChangesEnabled(inputs), std::to_string(i).c_str());
        }
    }

    // --- The model ---------------------------------------------------------------------

    void eachChangesRowsAreComputedOnceAndFollowTheList() {
        std::vector<StagedChange> changes;
        for (int i = 0; i < 4; ++i) {
            // The document before has only n = 1. Afterwards n is i + 2, which is 2 or more and so
            // always differs, and m is new. That makes two rows for each update: m added, then n
            // changed.
            changes.push_back(change(ChangeOperation::update, remote("items/" + std::to_string(i)),
                                     remote("items/" + std::to_string(i), {{"n", FirestoreValue::integer(i + 2)},
                                                                           {"m", FirestoreValue::integer(i)}})));
        }
        // A create without fields has no differences. It still takes two rows, its header and a
        // message in place of the differences.
        changes.push_back(change(ChangeOperation::create, std::nullopt, remote("items/empty", {})));
        {
            // Listing the changes counts their differences only: no row's
            // texts are made before a row is asked for.
            ChangeReviewModel unread;
            // This model has no tester attached, unlike the one below. The tester reads data by
            // itself, which would disturb a count that must still be zero.
            unread.setChanges(changes);
            QCOMPARE(unread.rowCount(), 4 * 3 + 2);
            QCOMPARE(unread.diffComputations(), std::size_t(0));
            // Rows 0 to 2 belong to change 0 and row 3 is the header of change 1, so row 4 is the
            // first difference of change 1. Asking for it computes that one change and leaves the
            // other four untouched.
            QCOMPARE(unread.index(4, 0).data(diffrole::Path).toString(), QString("m"));
            QCOMPARE(unread.diffComputations(), std::size_t(1));
        }
        ChangeReviewModel model;
        // Checks the model's own rules at every signal it sends, so the changes made below also
        // test that rows are announced correctly as they are removed, appended and reset.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChanges(changes);
        // Each update: its header and two rows; the empty create: header and message.
        QCOMPARE(model.rowCount(), 4 * 3 + 2);
        const auto readAll = [&model] {
            for (int row = 0; row < model.rowCount(); ++row) model.index(row, 0).data(Qt::DisplayRole);
        };
        // Three full passes, but five computations: one for each change, the empty create
        // included. Computing per row would give far more, and computing per pass would give
        // fifteen.
        for (int pass = 0; pass < 3; ++pass) readAll();
        QCOMPARE(model.diffComputations(), std::size_t(5));
        // The two lookups are each other's counterpart. Change 1 covers rows 3 to 5, so its header
        // is row 3 and row 5 leads back to 1. The last row is 13, so row 14 belongs to nothing and
        // gives -1.
        QCOMPARE(model.headerRow(1), 3);
        QCOMPARE(model.changeIndexOfRow(5), 1);
        QCOMPARE(model.changeIndexOfRow(14), -1);
        const QModelIndex header = model.index(3, 0);
        QCOMPARE(header.data(diffrole::RowKind).toInt(), static_cast<int>(RowKind::changeHeader));
        QCOMPARE(header.data(reviewrole::Title).toString(), QString("Update document"));
        QCOMPARE(header.data(reviewrole::DisplayName).toString(), QString("1"));
        QCOMPARE(header.data(reviewrole::DisplayPath).toString(), QString("items/1"));
        // Rows 4 and 5 are m and n of change 1: added is green, changed is blue. The model hands
        // out tones as lower-case words, not as values of the enum.
        const QModelIndex first = model.index(4, 0);
        QCOMPARE(first.data(diffrole::Path).toString(), QString("m"));
        QCOMPARE(first.data(diffrole::Symbol).toString(), QString("plus.circle.fill"));
        QCOMPARE(first.data(diffrole::Tone).toString(), QString("green"));
        QCOMPARE(model.index(5, 0).data(diffrole::Tone).toString(), QString("blue"));
        // The four updates take rows 0 to 11, which puts the header of the empty create at row 12
        // and its message at row 13.
        const QModelIndex message = model.index(13, 0);
        QCOMPARE(message.data(diffrole::RowKind).toInt(), static_cast<int>(RowKind::message));
        QCOMPARE(message.data(Qt::DisplayRole).toString(), QString("No field-level differences"));
        QCOMPARE(model.index(12, 0).data(reviewrole::Title).toString(), QString("Create document"));

        // Removing changes keeps the others' rows; an appended change is the
        // only new computation; a reordered list computes nothing.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        auto fewer = changes;
        // The first erase takes out change 1. The second counts in the shortened list, where
        // position 2 is change 3. Left are 0, 2 and the empty create, so the two gaps don't touch
        // and each is announced by its own signal.
        fewer.erase(fewer.begin() + 1);
        fewer.erase(fewer.begin() + 2);
        model.setChanges(fewer);
        QCOMPARE(removed.count(), 2);
        QCOMPARE(model.rowCount(), 3 + 3 + 2);
        // Row 3 was the header of change 1 and is now that of change 2, which has moved up by
        // three rows.
        QCOMPARE(model.index(3, 0).data(reviewrole::DisplayName).toString(), QString("2"));
        auto more = fewer;
        // A delete of a document with one field: a header and one removed row, hence the two rows
        // added to the eight.
        more.push_back(change(ChangeOperation::delete_, remote("items/9"), std::nullopt));
        model.setChanges(more);
        // Both edits so far must go through as removed and inserted rows. A reset would make a
        // view drop its selection and current row each time the store's list changes.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.rowCount(), 8 + 2);
        readAll();
        // Five from the first reading plus one for the appended delete. The changes that stayed
        // keep their rows even though they have moved to other positions.
        QCOMPARE(model.diffComputations(), std::size_t(6));
        std::reverse(more.begin(), more.end());
        model.setChanges(more);
        // A changed order is the case in which the model does reset, once. The computed rows
        // survive it, because they belong to the change and not to its place in the list.
        QCOMPARE(resets.count(), 1);
        readAll();
        QCOMPARE(model.diffComputations(), std::size_t(6));
        // The appended delete is now first, so row 0 is its red header and row 1 its only
        // difference, n with the old value 1.
        QCOMPARE(model.index(0, 0).data(reviewrole::Tone).toString(), QString("red"));
        QCOMPARE(model.index(1, 0).data(diffrole::Before).toString(), QString("1"));
        // An empty list leaves no rows at all; the message row belongs to a change without
        // differences, not to a list without changes.
        model.setChanges({});
        QCOMPARE(model.rowCount(), 0);
    }

    void aLongListIsCountedInStretchesAndEachChangeKeepsItsRows() {
        // Long enough to be counted on several threads, appended to as well:
        // change i has i % 5 differences (the first of each five, none).
        const auto changeNumber = [](int i) {
            // The document before has no fields, so each of the i % 5 fields set here is one added
            // row.
            FieldMap after;
            for (int k = 0; k < i % 5; ++k) after.set("k" + std::to_string(k), FirestoreValue::integer(i));
            return change(ChangeOperation::update, remote("items/" + std::to_string(i), {}),
                          remote("items/" + std::to_string(i), after));
        };
        std::vector<StagedChange> changes;
        for (int i = 0; i < 3'000; ++i) changes.push_back(changeNumber(i));
        // One row for the header, then the differences, or the message when there are none. The
        // remainders 0 to 4 give 2, 2, 3, 4 and 5 rows, 16 for every five changes.
        const auto rowsOf = [](int i) { return 1 + std::max(1, i % 5); };
        ChangeReviewModel model;
        model.setChanges(changes);
        int expected = 0;
        for (int i = 0; i < 3'000; ++i) {
            // Checks every header against a running sum, the first ones being 0, 2, 4, 7, 11 and
            // 16. A stretch counted wrongly or joined in the wrong order would shift all headers
            // after it. After 3,000 changes the sum is 9,600.
            QCOMPARE(model.headerRow(i), expected);
            expected += rowsOf(i);
        }
        QCOMPARE(model.rowCount(), expected);
        auto more = changes;
        for (int i = 3'000; i < 4'500; ++i) more.push_back(changeNumber(i));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.setChanges(more);
        // The 1,500 appended changes must arrive as one insertion, however the counting is divided
        // up.
        QCOMPARE(inserted.count(), 1);
        // `expected` is carried on from the first list, so the first appended header has to follow
        // directly on the last old row. The total ends at 14,400.
        for (int i = 3'000; i < 4'500; ++i) {
            QCOMPARE(model.headerRow(i), expected);
            expected += rowsOf(i);
        }
        QCOMPARE(model.rowCount(), expected);
        // Counting rows and finding headers must work without making any row's text, however long
        // the list is. This has to be checked before data is read below.
        QCOMPARE(model.diffComputations(), std::size_t(0));
        // The last change's rows read as its own.
        const int last = model.headerRow(4'499);
        QCOMPARE(model.index(last, 0).data(reviewrole::DisplayPath).toString(), QString("items/4499"));
        // 4499 % 5 is 4, so this change has k0 to k3, and the fourth row after its header is k3,
        // the last row of the whole list.
        QCOMPARE(model.index(last + 4, 0).data(diffrole::Path).toString(), QString("k3"));
    }

    // --- The sheet ---------------------------------------------------------------------

    // Every line break a value holds shows as one, as in the Fields tab: the
    // row takes two lines and shows the text on both sides of the break.
    void aValueWithALineBreakShowsBothLines_data() {
        // QtTest runs the test of the same name once for each row added here, and QFETCH picks up
        // the value by the column's name.
        QTest::addColumn<QString>("lineBreak");
        QTest::newRow("line feed") << QString("\n");
        QTest::newRow("U+2028") << QString(QChar(0x2028));
        QTest::newRow("U+2029") << QString(QChar(0x2029));
    }
    void aValueWithALineBreakShowsBothLines() {
        QFETCH(QString, lineBreak);
        StoreFixture fixture;
        auto store = fixture.demoStore();
        // Builds a value with the tested break in the middle. The two versions differ only in the
        // second half, so the first line is the same on both sides of the difference.
        const auto note = [&](const char* second) {
            return FirestoreValue::string(QString("first" + lineBreak + second).toStdString());
        };
        // Puts the change into the store directly, without a selection or a bulk edit. The field n
        // changes too and gives a one-line row to measure the other against.
        store->setStagedChanges({change(
            ChangeOperation::update, remote("items/x", {{"n", FirestoreValue::integer(1)}, {"note", note("second")}}),
            remote("items/x", {{"n", FirestoreValue::integer(2)}, {"note", note("second!")}}))});
        auto sheet = openSheet(*store);
        QTreeView* list = sheet->list();
        // The change's header, then the rows of "n" and "note".
        QCOMPARE(list->model()->rowCount(), 3);
        const QModelIndex plain = list->model()->index(1, 0);
        const QModelIndex broken = list->model()->index(2, 0);
        QCOMPARE(broken.data(diffrole::Path).toString(), QString("note"));
        // Asks the delegate for the lines it shows in the row's real rectangle and font.
        // visualRect() needs the list to be laid out, so this works only after openSheet().
        const auto shown = [&](const QModelIndex& index) {
            QStyleOptionViewItem option;
            option.rect = list->visualRect(index);
            option.widget = list;
            option.font = list->font();
            return ChangeDiffRowDelegate::shownValues(option, index);
        };
        QCOMPARE(shown(plain).after, QStringList{"2"});
        // The value is split at the break, so the list holds two entries and the break itself is
        // in neither of them.
        QCOMPARE(shown(broken).before, (QStringList{"first", "second"}));
        QCOMPARE(shown(broken).after, (QStringList{"first", "second!"}));
        // Taller than the row of a one-line value.
        QVERIFY2(list->visualRect(broken).height() > list->visualRect(plain).height(),
                 qPrintable(QString("%1 px against %2 px")
                                .arg(list->visualRect(broken).height())
                                .arg(list->visualRect(plain).height())));
    }

    void anEmptyListShowsThePanelAndDisablesItsActions() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        // Made directly and not through openSheet(): nothing is staged, and the store has not been
        // asked for a review.
        ChangeReviewView sheet(*store);
        QVERIFY(sheet.minimumWidth() >= 720 && sheet.minimumHeight() >= 520);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(find<ui::ContentUnavailablePanel>(sheet, "change-review-empty")->isVisible());
        QCOMPARE(find<ui::ContentUnavailablePanel>(sheet, "change-review-empty")->title(), QString("No pending changes"));
        QCOMPARE(find<QLabel>(sheet, "change-review-count")->text(), QString("0 pending"));
        // Without a context the header line is hidden, while the footer keeps its place and names
        // the local demo.
        QVERIFY(!find<QLabel>(sheet, "change-review-context")->isVisible());
        QCOMPARE(find<QLabel>(sheet, "change-review-target")->text(), QString("Local demo changes"));
        QVERIFY(!find<QPushButton>(sheet, "change-review-discard-all")->isEnabled());
        QVERIFY(!find<QPushButton>(sheet, "apply-reviewed-changes")->isEnabled());
        // Qt makes push buttons in a dialog automatic defaults, and Return would then press one of
        // them. The loop covers every button in the sheet, so one added later is checked too.
        for (auto* button : sheet.findChildren<QPushButton*>()) QVERIFY(!button->autoDefault());
    }

    void theCountBadgeReadsInEitherAppearance() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        ChangeReviewView sheet(*store);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto* badge = find<QLabel>(sheet, "change-review-count");
        // The third pass returns to the first scheme. A badge that styled itself only once, or
        // only on the first switch, would fail on one of the later passes.
        for (const auto scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
            // As the coordinator gives a sheet its window's palette.
            const QPalette palette = schemePalette(scheme);
            // No other call follows before the checks, so the badge has to restyle itself in
            // response to the new palette alone.
            sheet.setPalette(palette);
            QCOMPARE(badge->palette().color(QPalette::WindowText), palette.color(QPalette::WindowText));
            // The capsule is tinted with the appearance's accent.
            const QColor tint = palette.color(QPalette::Highlight);
            // The badge's style sheet must hold the current accent with a fixed alpha of 31 out of
            // 255. The expected text is built from the palette, so the test doesn't depend on the
            // accent chosen for a scheme.
            QVERIFY2(badge->styleSheet().contains(
                         QString("rgba(%1, %2, %3, 31)").arg(tint.red()).arg(tint.green()).arg(tint.blue())),
                     qPrintable(badge->styleSheet()));
        }
    }

    void inTheDemoOneUpdateAppliesAtOnceAndTheSheetCloses() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        store->setSelectedDocumentIDs({"orla"});
        store->stageBulkUpdate("status", text("away"));
        auto sheet = openSheet(*store);
        QCOMPARE(listedIDs(*sheet), stagedIDs(*store));
        QCOMPARE(find<QLabel>(*sheet, "change-review-count")->text(), QString("1 pending"));
        QVERIFY(find<QTreeView>(*sheet, "change-review-list")->isVisible());

        QTest::mouseClick(find<QPushButton>(*sheet, "apply-reviewed-changes"), Qt::LeftButton);
        // Checked straight after the click: a single update in the demo must not open a
        // confirmation even for a moment.
        QVERIFY(!store->isApplyConfirmationPresented());
        QVERIFY(sheet->confirmation() == nullptr);
        // The run ends through the event loop, so the closing is waited for. The status and the
        // list of changes are read only afterwards.
        QTRY_VERIFY(!sheet->isVisible());
        QCOMPARE(store->queryStatus(), std::string("Applied 1 change"));
        QVERIFY(store->stagedChanges().empty());
        QVERIFY(!store->isChangeReviewPresented());
    }

    void aDeleteAmongTwoChangesAsksFirstAndCancelKeepsBoth() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        store->setSelectedDocumentIDs({"orla"});
        store->stageBulkUpdate("status", text("away"));
        // Staged second and by a selection of its own, which must leave the update of "orla" in
        // the list.
        stageDelete(*store, "wren");
        // A full copy of the changes, not just the ids, so the comparisons below would also notice
        // a change that was altered.
        const auto staged = store->stagedChanges();
        auto sheet = openSheet(*store);

        QTest::mouseClick(find<QPushButton>(*sheet, "apply-reviewed-changes"), Qt::LeftButton);
        QVERIFY(store->isApplyConfirmationPresented());
        QMessageBox* box = sheet->confirmation();
        // The box is checked for null here because everything after it goes through this pointer.
        QVERIFY(box != nullptr);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), QString("Apply 2 reviewed changes?"));
        QCOMPARE(box->informativeText(),
                 QString("This will write only to the exact reviewed project and database shown above."));
        auto* apply = find<QPushButton>(*box, "apply-confirmation-apply");
        auto* cancel = find<QPushButton>(*box, "apply-confirmation-cancel");
        QCOMPARE(apply->text(), QString("Apply Changes"));
        // The delete in the list gives the button its destructive role; the test for production
        // below has only an update and expects the plain action role.
        QCOMPARE(box->buttonRole(apply), QMessageBox::DestructiveRole);
        QCOMPARE(box->buttonRole(cancel), QMessageBox::RejectRole);

        // Return writes nothing: no button of the confirmation is a default.
        for (auto* button : box->findChildren<QPushButton*>()) {
            QVERIFY(!button->autoDefault());
            QVERIFY(!button->isDefault());
        }
        QTest::keyClick(box, Qt::Key_Return);
        // Sent to the button itself as well: a push button reacts to Return only when it is a
        // default or an automatic default, so this press must do nothing either.
        QTest::keyClick(apply, Qt::Key_Return);
        // There is no event to wait for when nothing should happen. The short pause gives a
        // wrongly started run the time to show itself before the checks.
        QTest::qWait(50);
        QVERIFY(box->isVisible());
        QCOMPARE(store->stagedChanges(), staged);

        QTest::mouseClick(cancel, Qt::LeftButton);
        // Cancelling must clear the sheet's pointer to the box as well as the store's flag. The
        // sheet stays open and no run is started.
        QTRY_VERIFY(sheet->confirmation() == nullptr);
        QVERIFY(!store->isApplyConfirmationPresented());
        QCOMPARE(store->stagedChanges(), staged);
        QVERIFY(sheet->isVisible());
        QVERIFY(!store->isApplyingChanges());
    }

    void productionAlwaysAsksAndIsLockedWithoutAGrant() {
        StoreFixture fixture;
        auto client = acceptingClient();
        auto store = showingItems(fixture, client);
        // Production without a grant: there is a staged change in the right project, yet the
        // button stays disabled because writing isn't allowed now.
        store->setProtection(EnvironmentProtectionPolicy(EnvironmentKind::production()));
        stageUpdates(*store, {"a"}, 2);
        auto sheet = openSheet(*store);
        auto* apply = find<QPushButton>(*sheet, "apply-reviewed-changes");
        QVERIFY(!apply->isEnabled());
        QCOMPARE(find<QLabel>(*sheet, "change-review-context")->text(),
                 QString("Pending for test-project / (default)"));
        QCOMPARE(find<QLabel>(*sheet, "change-review-target")->text(), QString("test-project / (default)"));
        QCOMPARE(find<QLabel>(*sheet, "change-review-context")->property("tone").toString(), QString("secondary"));

        // A grant that runs out disables the button by itself.
        store->setProtection(EnvironmentProtectionPolicy(EnvironmentKind::production(),
                                                          fixture.now() + std::chrono::milliseconds(60)));
        // The grant still has 60 milliseconds to run on the fixture's clock, and the button must
        // follow the new protection at once.
        QVERIFY(apply->isEnabled());
        // Moves the fixture's clock past the end of the grant. Nothing is called on the store
        // after this, so the sheet has to notice the end without being told, and the check polls
        // for it.
        fixture.setNow(fixture.now() + seconds(1));
        QTRY_VERIFY(!apply->isEnabled());

        // A new grant, counted from the clock as it now stands.
        store->enableProductionWrites();
        QVERIFY(apply->isEnabled());
        // A single update, which the demo applies without asking. In production the same click
        // must open the confirmation.
        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(store->isApplyConfirmationPresented());
        QVERIFY(sheet->confirmation() != nullptr);
        QCOMPARE(sheet->confirmation()->text(), QString("Apply 1 reviewed change?"));
        // No delete is staged, so the button is an ordinary action although the target is
        // production.
        QCOMPARE(sheet->confirmation()->buttonRole(find<QPushButton>(*sheet->confirmation(), "apply-confirmation-apply")),
                 QMessageBox::ActionRole);
        QTest::mouseClick(find<QPushButton>(*sheet->confirmation(), "apply-confirmation-apply"), Qt::LeftButton);
        QTRY_VERIFY(!sheet->isVisible());
        // Compares the complete list: one write, and none from the time before the confirmation
        // was accepted.
        QCOMPARE(writes(*client), std::vector<std::string>{"updateDocument items/a"});
        QCOMPARE(store->queryStatus(), std::string("Applied 1 change"));
    }

    void changesOfAnotherProjectCannotBeAppliedButCanBeDiscarded() {
        StoreFixture fixture;
        auto client = acceptingClient();
        auto store = showingItems(fixture, client);
        // Staged while the store is connected to test-project; the changes keep that target from
        // here on.
        stageUpdates(*store, {"a", "b"}, 2);
        auto sheet = openSheet(*store);
        auto* apply = find<QPushButton>(*sheet, "apply-reviewed-changes");
        QVERIFY(apply->isEnabled());
        // The staged changes now belong to a project other than the current one. They stay in the
        // list, and only applying them is blocked.
        store->setProjectID("other-project");
        QVERIFY(!apply->isEnabled());
        QCOMPARE(find<QLabel>(*sheet, "change-review-context")->property("tone").toString(), QString("orange"));
        QCOMPARE(find<QLabel>(*sheet, "change-review-target")->property("tone").toString(), QString("orange"));
        // The label goes on naming the project the changes were staged for, not the one now
        // connected, so the user can see why they can't be applied.
        QCOMPARE(find<QLabel>(*sheet, "change-review-context")->text(),
                 QString("Pending for test-project / (default)"));

        // Discard one through its header's button, then all; the last closes.
        const auto second = store->stagedChanges()[1].id;
        clickDiscard(*sheet, 0);
        // The discard takes effect within the click, in the store and in the list alike. One
        // change is left, so the sheet must stay open.
        QCOMPARE(stagedIDs(*store), std::vector<Uuid>{second});
        QCOMPARE(listedIDs(*sheet), std::vector<Uuid>{second});
        QVERIFY(sheet->isVisible());
        QTest::mouseClick(find<QPushButton>(*sheet, "change-review-discard-all"), Qt::LeftButton);
        // The store is empty at once, while the closing of the sheet that follows from it is
        // waited for.
        QVERIFY(store->stagedChanges().empty());
        QTRY_VERIFY(!sheet->isVisible());
        QVERIFY(!store->isChangeReviewPresented());
        // Discarding is local: even with a client that accepts writes, none may be sent.
        QVERIFY(writes(*client).empty());
    }

    void theDeleteKeyDiscardsTheChangeOfTheCurrentRow() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        store->setSelectedDocumentIDs({"orla", "wren"});
        store->stageBulkUpdate("status", text("away"));
        // The first change is the one to survive; the key press below is aimed at the second.
        const auto kept = store->stagedChanges().front().id;
        auto sheet = openSheet(*store);
        QTreeView* list = sheet->list();
        // Gives the list the keyboard focus, as a user working in it would have done, before the
        // key is sent to it.
        list->setFocus();
        // A difference row of the second change stands for its change.
        list->setCurrentIndex(sheet->model()->index(sheet->model()->headerRow(1) + 1, 0));
        QTest::keyClick(list, Qt::Key_Delete);
        // Only the second change is gone, although the current row was one of its differences and
        // not its header.
        QCOMPARE(stagedIDs(*store), std::vector<Uuid>{kept});
        QCOMPARE(listedIDs(*sheet), std::vector<Uuid>{kept});
    }

    // A selected change's symbol takes the row's text colour: a delete's red
    // trash would otherwise sit unseen on the selection.
    void aSelectedChangesSymbolStandsOutInEitherAppearance() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        stageDelete(*store, "wren");
        auto sheet = openSheet(*store);
        QTreeView* list = sheet->list();
        const QModelIndex header = sheet->model()->index(sheet->model()->headerRow(0), 0);
        list->setCurrentIndex(header);
        // The test measures the drawing of a selected row, so it first makes sure that making the
        // row current has also selected it.
        QVERIFY(list->selectionModel()->isSelected(header));
        for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            sheet->setPalette(schemePalette(scheme));
            // Grabs only the header's rectangle from the viewport, so the coordinates below count
            // from the row's own corner.
            const QImage row = list->viewport()->grab(list->visualRect(header)).toImage();
            // The row's padding shows the selection; the symbol stands
            // between it and the title, 16 pixels wide.
            const QColor fill = row.pixelColor(2, row.height() / 2);
            // A contrast ratio of 1 means equal colours, the lowest there is. Taking the strongest
            // pixel finds the symbol's solid parts and ignores its soft edges and the gaps in its
            // shape.
            double strongest = 1.0;
            for (int y = 0; y < row.height(); ++y) {
                for (int x = 4; x < 24; ++x) strongest = std::max(strongest, ui::contrastRatio(row.pixelColor(x, y), fill));
            }
            QVERIFY2(strongest >= 3.0, qPrintable(QString("%1: the symbol stands %2:1 against the selection %3")
                                                      .arg(scheme == ColorScheme::dark ? "dark" : "light")
                                                      .arg(strongest, 0, 'f', 2)
                                                      .arg(fill.name())));
        }
    }

    void closingTheSheetKeepsEverythingStaged() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        stageDelete(*store, "wren");
        auto sheet = openSheet(*store);
        // Return on the sheet must neither close it nor start applying, even though a change is
        // waiting.
        QTest::keyClick(sheet.get(), Qt::Key_Return);
        QVERIFY(sheet->isVisible());
        QVERIFY(!store->isApplyConfirmationPresented());
        // Closing is not discarding: the sheet and the store's flag go down within the click, and
        // the staged delete stays for the next review.
        QTest::mouseClick(find<QPushButton>(*sheet, "change-review-close"), Qt::LeftButton);
        QVERIFY(!sheet->isVisible());
        QVERIFY(!store->isChangeReviewPresented());
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
    }

    void aPartialFailureLeavesOnlyTheFailedChangesWithTheirMessage() {
        StoreFixture fixture;
        // The second of three writes fails, which shows both that the earlier success is kept and
        // that the run goes on to c afterwards.
        auto client = acceptingClient(nullptr, "items/b");
        auto store = showingItems(fixture, client);
        stageUpdates(*store, {"a", "b", "c"}, 2);
        const auto failed = store->stagedChanges()[1].id;
        auto sheet = openSheet(*store);
        QTest::mouseClick(find<QPushButton>(*sheet, "apply-reviewed-changes"), Qt::LeftButton);
        // Uses the confirmation without a null check, so the click above must already have opened
        // it.
        QTest::mouseClick(find<QPushButton>(*sheet->confirmation(), "apply-confirmation-apply"), Qt::LeftButton);
        // Both halves are needed. Before the run has begun, isApplyingChanges() could be false as
        // well; the three recorded calls show that it really went through the list.
        QTRY_VERIFY(writes(*client).size() == 3 && !store->isApplyingChanges());
        // The changes of a and c are dropped once written; only b stays, under its old id, ready
        // to be tried again.
        QCOMPARE(stagedIDs(*store), std::vector<Uuid>{failed});
        QCOMPARE(listedIDs(*sheet), std::vector<Uuid>{failed});
        QVERIFY(sheet->isVisible());
        QVERIFY(store->isChangeReviewPresented());
        auto* failure = find<ui::ReadableErrorLabel>(*sheet, "change-review-failure");
        QVERIFY(failure->isVisible());
        QCOMPARE(failure->message().toStdString(), store->queryStatus());
        // Fixes the counts and the start of the message, and leaves the wording of the error after
        // them open.
        QVERIFY(failure->message().startsWith("2 applied, 1 failed: "));
        // The button is enabled again after the run, so the remaining change can be applied
        // without opening the sheet anew.
        QVERIFY(find<QPushButton>(*sheet, "apply-reviewed-changes")->isEnabled());
    }

    void theListFollowsTheStoreWhileARunWrites() {
        StoreFixture fixture;
        auto gate = std::make_shared<Gate>();
        auto client = acceptingClient(gate);
        // Loads d as well but doesn't stage it yet; it is the change that arrives during the run.
        auto store = showingItems(fixture, client, {"a", "b", "c", "d"});
        stageUpdates(*store, {"a", "b", "c"}, 2);
        const auto ids = stagedIDs(*store);
        auto sheet = openSheet(*store);
        auto* apply = find<QPushButton>(*sheet, "apply-reviewed-changes");
        QTest::mouseClick(apply, Qt::LeftButton);
        QTest::mouseClick(find<QPushButton>(*sheet->confirmation(), "apply-confirmation-apply"), Qt::LeftButton);
        // Once the gate has a waiter, the write of a has begun and can't finish. Everything up to
        // gate->open() therefore happens in the middle of the run, with no race against it.
        QTRY_VERIFY(gate->hasWaiter());
        QVERIFY(store->isApplyingChanges());
        QVERIFY(!apply->isEnabled());
        QVERIFY(find<QProgressBar>(*sheet, "change-review-progress")->isVisible());
        // A run disables applying, not discarding: changes that haven't been written yet can still
        // be taken out.
        QVERIFY(find<QPushButton>(*sheet, "change-review-discard-all")->isEnabled());
        QCOMPARE(listedIDs(*sheet), ids);

        // Discard b while a is being written; stage d meanwhile.
        clickDiscard(*sheet, 1);
        // The change of a is still listed while it is being written; it leaves the list only when
        // its write has succeeded.
        QCOMPARE(listedIDs(*sheet), (std::vector<Uuid>{ids[0], ids[2]}));
        stageUpdates(*store, {"d"}, 5);
        QCOMPARE(listedIDs(*sheet), stagedIDs(*store));
        // A newly staged change goes to the end, so this is the id of d. The list is now a, c and
        // d.
        const auto staggered = store->stagedChanges().back().id;
        QCOMPARE(listedIDs(*sheet).size(), std::size_t(3));

        gate->open();
        QTRY_VERIFY(!store->isApplyingChanges());
        // The run looks at the list again as it goes: b was part of what the user confirmed but is
        // skipped after its discard. The change of d came after the confirmation and must not be
        // written along with the rest.
        QCOMPARE(writes(*client), (std::vector<std::string>{"updateDocument items/a", "updateDocument items/c"}));
        QCOMPARE(stagedIDs(*store), std::vector<Uuid>{staggered});
        QCOMPARE(listedIDs(*sheet), std::vector<Uuid>{staggered});
        // The run succeeded, but the sheet closes by itself only when nothing is left, and d is
        // still waiting.
        QVERIFY(sheet->isVisible());
        QVERIFY(!find<QProgressBar>(*sheet, "change-review-progress")->isVisible());
        // The discarded change must not come back when the finished run updates the list.
        for (const Uuid& listed : listedIDs(*sheet)) QVERIFY(listed != ids[1]);
    }

    void theWindowPresentsTheSheetAndTheStoreClosesIt() {
        // The tests above make the sheet themselves; here the window does it in answer to the
        // store, so the presenting and closing around the sheet are tested too.
        WindowFixture windows;
        windows.openDemoWindow();
        WorkspaceStore& store = windows.store();
        store.setSelectedDocumentIDs({"orla"});
        store.stageBulkUpdate("status", text("away"));
        store.reviewStagedChanges();
        // Gives null if the presented widget is of another type, which the next check catches
        // before the pointer is used.
        auto* sheet = qobject_cast<ChangeReviewView*>(windows.waitForPresentation("change-review"));
        QVERIFY(sheet != nullptr);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QTest::mouseClick(windows.find<QPushButton>("apply-reviewed-changes"), Qt::LeftButton);
        QVERIFY(windows.waitForNoPresentation());
        QCOMPARE(store.queryStatus(), std::string("Applied 1 change"));
        QVERIFY(!store.isChangeReviewPresented());

        // Two changes with a delete: the confirmation, then Cancel keeps both.
        store.setSelectedDocumentIDs({"orla"});
        // A value other than the "away" applied above, so there is again a difference to stage.
        store.stageBulkUpdate("status", text("back"));
        stageDelete(store, "wren");
        const auto staged = store.stagedChanges();
        store.reviewStagedChanges();
        QVERIFY(windows.waitForPresentation("change-review") != nullptr);
        QTest::mouseClick(windows.find<QPushButton>("apply-reviewed-changes"), Qt::LeftButton);
        // Unlike the helper at the top of this file, the fixture's find() may return null for a
        // missing widget, so it can be polled for the box to appear and later to vanish.
        QTRY_VERIFY(windows.find<QMessageBox>("apply-confirmation") != nullptr);
        auto* box = windows.find<QMessageBox>("apply-confirmation");
        QCOMPARE(box->windowTitle(), QString("Apply Changes"));
        QCOMPARE(box->text(), QString("Apply 2 reviewed changes?"));
        QCOMPARE(box->buttonRole(windows.find<QPushButton>("apply-confirmation-apply")), QMessageBox::DestructiveRole);
        QTest::mouseClick(windows.find<QPushButton>("apply-confirmation-cancel"), Qt::LeftButton);
        QTRY_VERIFY(windows.find<QMessageBox>("apply-confirmation") == nullptr);
        QCOMPARE(store.stagedChanges(), staged);
        // Cancel ends only the confirmation; the sheet underneath is still the window's
        // presentation.
        QVERIFY(windows.presentation() != nullptr);

        // "Discard All" ends the presentation through the store.
        QTest::mouseClick(windows.find<QPushButton>("change-review-discard-all"), Qt::LeftButton);
        // Nothing closes the sheet by hand: the click empties the store's list, and the end of the
        // review in the store takes the sheet down.
        QVERIFY(windows.waitForNoPresentation());
        QVERIFY(store.stagedChanges().empty());
    }

    void theStoreClosingItsFlagClosesTheSheet() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        stageDelete(*store, "wren");
        auto sheet = openSheet(*store);
        // The delete is the only staged change, and even alone it brings up the confirmation.
        QTest::mouseClick(find<QPushButton>(*sheet, "apply-reviewed-changes"), Qt::LeftButton);
        QVERIFY(store->isApplyConfirmationPresented());
        // Closes the review from the store's side while the confirmation is open on top of it. The
        // next checks don't wait, so both must be gone when this call returns.
        store->setIsChangeReviewPresented(false);
        QVERIFY(!sheet->isVisible());
        // The confirmation went with it.
        QVERIFY(!store->isApplyConfirmationPresented());
        // Closing this way neither applies nor discards: the delete is still staged.
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
    }
};

// Provides main() with the application object that widgets need and runs the class's slots. The
// generated moc file is included after it because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_MAIN(ChangeReviewTests)
#include "ChangeReviewTests.moc"
