// The document table on a demo store and on a connected store with a scripted
// Firestore client: rows, filter, heading sorts, the selection bound to the
// store, the load task, every state panel with its button, the search field
// in a toolbar, the loading placeholder's shimmer and the field cells.

#include "StoreFixture.h"
#include "WindowFixture.h"

#include "Values/ExtendedJSON.h"
#include "Values/Presentation.h"
#include "Widgets/ContentUnavailablePanel.h"
#include "Window/DocumentTable.h"
#include "Window/DocumentTablePresenter.h"
#include "Window/TablePlaceholders.h"

#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolBar>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <set>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// The path holds both collection and ID, such as "notes/a1". The tests build every document of the
// scripted client and of the bare models with it, so two documents may share an ID under different
// collections.
FirestoreDocument remote(const std::string& path, FieldMap fields = {}) {
    return FirestoreDocument{"projects/test-project/databases/(default)/documents/" + path, std::move(fields),
                             std::nullopt, std::nullopt};
}

// Reads the rows as shown, after filter and sort, so the order of the result matters in the
// comparisons.
std::vector<std::string> shownIDs(const DocumentTable& table) { return table.model()->shownDocumentIDs(); }

// An empty result means that no panel covers the table. Comparing with QString() is therefore the
// tests' way to say that the rows are on show.
QString panelID(const DocumentTable& table) {
    auto* panel = table.panelWidget();
    return panel ? panel->objectName() : QString();
}

int rowOf(const DocumentTable& table, const std::string& id) { return table.model()->rowOfDocumentID(id); }

// Reads the view's own selection, not the store's, so that tests can compare the two sides. Rows
// become IDs at once, since row numbers change with each sort or filter, and a set is used because
// selectedRows() promises no order.
std::set<std::string> selectedInView(const DocumentTable& table) {
    std::set<std::string> ids;
    for (const auto& index : table.tableView()->selectionModel()->selectedRows()) {
        ids.insert(table.model()->documentIDAt(index.row()));
    }
    return ids;
}

// Sends a real click to the header instead of calling the model, so the header's own handling is
// tested as well. The point lies 8 pixels inside the section, away from its edge, where a header
// may take the press as the start of a resize.
void clickHeading(DocumentTable& table, int section) {
    auto* header = table.tableView()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 8, header->height() / 2));
}

// A failed QVERIFY in here leaves only this helper; the calling test goes on and is marked as
// failed.
void clickRow(DocumentTable& table, const std::string& id, Qt::KeyboardModifiers modifiers = {}) {
    const int row = rowOf(table, id);
    QVERIFY(row >= 0);
    auto* view = table.tableView();
    // The row has to be scrolled into view first. The rectangle of a row outside the viewport
    // would put the click where no row receives it.
    view->scrollTo(table.model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers,
                      view->visualRect(table.model()->index(row, 0)).center());
}

// Looks the row up by ID each time, so a test can name a document without knowing where the
// current sort and filter have put it. Column 0 is the ID, and column n shows the field name of
// index n - 1.
QString cellText(const DocumentTable& table, const std::string& id, int column, int role = Qt::DisplayRole) {
    return table.model()->index(rowOf(table, id), column).data(role).toString();
}

// Gives null both when no panel is shown and when the panel lacks such a button, so a test has to
// check the result before clicking.
QPushButton* panelButton(const DocumentTable& table, const char* identifier) {
    auto* panel = table.panelWidget();
    return panel ? panel->findChild<QPushButton*>(identifier) : nullptr;
}

// Pages of documents per collection path; a collection can be held at a gate,
// and each call records whether it ended cancelled.
struct ScriptedCollections {
    // All the state sits behind shared pointers, because the script below keeps its own references
    // and may still run in a load when this object has gone. The client itself is not captured: it
    // owns the script, and capturing it would make a cycle that is never freed.
    std::shared_ptr<ScriptedFirestoreClient> client = std::make_shared<ScriptedFirestoreClient>();
    // Guards the pages, the gates and the list of cancelled paths, which the test changes while a
    // load may be reading them from another thread.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::map<std::string, DocumentPage>> pages = std::make_shared<std::map<std::string, DocumentPage>>();
    std::shared_ptr<std::map<std::string, std::shared_ptr<Gate>>> gates =
        std::make_shared<std::map<std::string, std::shared_ptr<Gate>>>();
    // Paths in the order in which their waiting calls were ended by an exception. A path appears
    // once for each such call.
    std::shared_ptr<std::vector<std::string>> cancelled = std::make_shared<std::vector<std::string>>();

    ScriptedCollections() {
        // Each call takes a gate if one is set for its path, waits there, and only then looks up
        // the page. The page size and the page token are ignored: whatever page was set last for a
        // path is what the next call gets.
        client->listDocumentsScript = [mutex = mutex, pages = pages, gates = gates, cancelled = cancelled](
                                          const std::string& path, std::int64_t, const std::optional<std::string>&,
                                          std::stop_token stop) {
            std::shared_ptr<Gate> gate;
            {
                std::lock_guard lock(*mutex);
                // The gate is removed as it is taken, so it holds a single call. The next load of
                // the same path runs straight through, which the tests use to load a collection
                // again after a cancelled try.
                if (auto found = gates->find(path); found != gates->end()) {
                    gate = found->second;
                    gates->erase(found);
                }
            }
            // The wait happens with the mutex released. If it were held, the test's own calls of
            // setPage, holdNext or cancelledPaths would block until the gate opened.
            if (gate) {
                try {
                    gate->wait(stop);
                } catch (...) {
                    // The path is noted before the exception goes on. It has to be thrown again,
                    // since the caller must see that the call ended without a page.
                    std::lock_guard lock(*mutex);
                    cancelled->push_back(path);
                    throw;
                }
            }
            // Looked up after the wait, so a page set while the call was held is the one returned.
            // A path without a page gives an empty one with no further page, not an error.
            std::lock_guard lock(*mutex);
            auto found = pages->find(path);
            return found == pages->end() ? DocumentPage{} : found->second;
        };
        // No collections are listed unless a test replaces this script, so tests that need some in
        // the sidebar set them on the store.
        client->listCollectionIDsScript = [](const std::string&, const std::string&,
                                             const std::optional<std::string>&) { return std::vector<std::string>{}; };
    }
    // Replaces the page of that path. To script a next page, a test calls this again after the
    // first load and before loadNextPage(); leaving out the token makes the new page the last one.
    void setPage(const std::string& path, std::vector<FirestoreDocument> documents,
                 std::optional<std::string> next = std::nullopt) {
        std::lock_guard lock(*mutex);
        (*pages)[path] = DocumentPage{std::move(documents), std::move(next)};
    }
    // Must be called before the load it is meant to hold. The test keeps the returned gate and
    // asks it with hasWaiter() whether the load has arrived there.
    std::shared_ptr<Gate> holdNext(const std::string& path) {
        auto gate = std::make_shared<Gate>();
        std::lock_guard lock(*mutex);
        (*gates)[path] = gate;
        return gate;
    }
    std::vector<std::string> cancelledPaths() const {
        std::lock_guard lock(*mutex);
        return *cancelled;
    }
    // Counts the calls the client recorded, including those held at a gate and cancelled
    // afterwards. A cancelled load followed by a complete one makes 2.
    int loadsOf(const std::string& path) const {
        const auto calls = client->calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), "listDocuments " + path));
    }
};

}  // namespace

// Each private slot is a test run by Qt Test. Most build a store from the fixture and a table on
// it, act through clicks, the filter field or the store, and compare what the table shows with
// what the store holds. Tests on a bare DocumentTableModel leave out store and widgets to check
// texts, sorting and lookups over many rows.
class DocumentTableTests : public QObject {
    Q_OBJECT

    StoreFixture fixture_;

    // The fixed size gives all tests the same geometry, on which clicks and scrolling depend. The
    // caller must keep the store alive longer than the table, which works on a reference to it.
    std::unique_ptr<DocumentTable> shownTable(WorkspaceStore& store) {
        auto table = std::make_unique<DocumentTable>(store);
        table->resize(1100, 600);
        table->show();
        // QVERIFY cannot be used here, because it returns without a value. qFatal ends the run
        // instead of letting later checks fail for a reason that is hard to see.
        if (!QTest::qWaitForWindowExposed(table.get())) qFatal("the table was not exposed");
        return table;
    }

    // The notes a1 and a2 loaded into a shown table, a next page to come.
    struct ShownNotes {
        // The order of the members matters: they are destroyed from last to first, so the table
        // goes before the store it refers to.
        ScriptedCollections firestore;
        std::shared_ptr<WorkspaceStore> store;
        std::unique_ptr<DocumentTable> table;
    };
    std::unique_ptr<ShownNotes> shownNotes() {
        auto shown = std::make_unique<ShownNotes>();
        // The token "page-2" marks that more can be loaded. Without it loadNextPage() would have
        // nothing to fetch in the tests that start from here.
        shown->firestore.setPage("notes",
                                 {remote("notes/a1", {{"text", FirestoreValue::string("alpha")}}),
                                  remote("notes/a2", {{"text", FirestoreValue::string("Alpha beta")}})},
                                 "page-2");
        shown->store = fixture_.connectedStore(shown->firestore.client);
        shown->table = shownTable(*shown->store);
        shown->store->openCollectionPath("notes");
        // The load finishes through the event loop, so the rows have to be waited for. The table
        // is on show before the collection is opened, as it would be in use.
        if (!QTest::qWaitFor([&] { return shownIDs(*shown->table).size() == 2; })) qFatal("the notes did not load");
        return shown;
    }

private slots:
    // Removes a setting the environment may carry over, because the shimmer test needs motion to
    // be on.
    void initTestCase() {
        prepareWindowTests();
        qunsetenv("TAMREL_REDUCE_MOTION");
    }

    // Uses the demo store, whose documents are there at once, so the checks follow each step
    // without waiting.
    void demoRowsColumnsAndSentences() {
        auto store = fixture_.demoStore();
        auto table = shownTable(*store);
        QCOMPARE(shownIDs(*table), (std::vector<std::string>{"joran", "orla", "pavel", "sunniva", "wren"}));
        auto* header = table->tableView()->horizontalHeader();
        QStringList titles;
        // The demo users have at least six field names between them, which fills every slot, so no
        // section may be hidden. An empty collection and one with three names are checked in other
        // tests.
        for (int column = 0; column < DocumentTableModel::columnTotal; ++column) {
            QVERIFY(!header->isSectionHidden(column));
            titles << table->model()->headerData(column, Qt::Horizontal).toString();
        }
        // name, score and status in every document; then three of the names
        // held once, in file-browser order.
        QCOMPARE(titles, (QStringList{"Document ID", "name", "score", "status", "avatarData", "createdAt", "lastSeen"}));
        QCOMPARE(table->scopeLabel()->text(), QString("Showing 5 loaded rows."));
        QCOMPARE(table->windowTitle(), QString("users"));
        QCOMPARE(table->tableView()->accessibleName(), QString("Documents in users"));
        QCOMPARE(panelID(*table), QString());
        // The demo starts with this document selected, and the view has to show it although the
        // test has clicked nothing yet.
        QCOMPARE(selectedInView(*table), (std::set<std::string>{"orla"}));
        QCOMPARE(table->model()->headerData(2, Qt::Horizontal, DocumentTableModel::PlainToolTipRole).toString(),
                 QString("Field: score"));

        // Cells: the display text, and the dash for a missing field.
        QCOMPARE(cellText(*table, "joran", 2), QString("98.5"));
        QCOMPARE(cellText(*table, "sunniva", 4), QString("6 bytes"));
        QCOMPARE(cellText(*table, "wren", 4), QString::fromUtf8("\u2014"));
        QCOMPARE(cellText(*table, "wren", 4, DocumentTableModel::PlainToolTipRole), QString("Field is not present"));
        // The missing state has its own role because the dash is ordinary text, which a string
        // field could hold as well.
        QVERIFY(table->model()->index(rowOf(*table, "wren"), 4).data(DocumentTableModel::MissingValueRole).toBool());
        QVERIFY(table->model()->index(0, 0).data(Qt::FontRole).canConvert<QFont>());

        // Another collection: the title, label and columns follow.
        store->openCollectionPath("projects");
        QCOMPARE(table->windowTitle(), QString("projects"));
        QCOMPARE(table->tableView()->accessibleName(), QString("Documents in projects"));
        QCOMPARE(table->scopeLabel()->text(), QString("Showing 3 loaded rows."));
        QCOMPARE(table->model()->headerData(1, Qt::Horizontal).toString(), QString("owner"));
    }

    // One table serves all cases, so each filter replaces the one before and no state of an
    // earlier filter may show through.
    void filterSearchesDisplayTextsNotNames() {
        auto store = fixture_.demoStore();
        auto table = shownTable(*store);
        struct Case {
            QString filter;
            std::vector<std::string> expected;
        };
        // The search runs over the ID and the display texts of every field, including fields
        // without a column. Arrays and maps display as a count such as [2] or {2}, so that count
        // can be found but nothing inside them can. Field names are not part of the searched text.
        const Case cases[] = {
            {"true", {"joran"}},            // a boolean outside the six columns
            {"99", {"wren"}},               // an integer by its digits
            {"[2]", {"joran", "orla"}},     // arrays only by their count
            {"{2}", {"joran", "pavel"}},    // maps too
            {"europe", {}},                 // never inside a map
            {"verified", {}},               // never a field name
            {"ORLA", {"orla"}},             // the ID, without regard to case
            {"castellane", {"wren"}},
            {" ", {"joran", "orla", "pavel", "sunniva", "wren"}},  // not trimmed
            {"", {"joran", "orla", "pavel", "sunniva", "wren"}},
        };
        for (const auto& c : cases) {
            table->filterField()->setText(c.filter);
            QCOMPARE(shownIDs(*table), c.expected);
            // The scope counts loaded rows, not the filtered ones.
            QCOMPARE(table->scopeLabel()->text(), QString("Showing 5 loaded rows."));
            // A filter without a match brings up its panel, and the next filter that matches has
            // to take it away again.
            QCOMPARE(panelID(*table), c.expected.empty() ? QString("filter-empty-state") : QString());
        }

        table->filterField()->setText("nothing like this");
        QCOMPARE(panelID(*table), QString("filter-empty-state"));
        auto* clear = panelButton(*table, "clear-filter");
        QVERIFY(clear);
        QCOMPARE(clear->text(), QString("Clear Filter"));
        // The button empties the search field itself, and the table follows from there. Were only
        // the rows reset, the field would still show a filter that no longer applied.
        clear->click();
        QCOMPARE(table->filterField()->text(), QString());
        QCOMPARE(shownIDs(*table).size(), std::size_t(5));
        QCOMPARE(panelID(*table), QString());

        // The selection survives filtering: hidden rows stay selected in the
        // store and show selected again.
        table->filterField()->setText("wren");
        QCOMPARE(store->selectedDocumentIDs(), (std::set<std::string>{"orla"}));
        table->filterField()->setText("");
        QCOMPARE(selectedInView(*table), (std::set<std::string>{"orla"}));
    }

    // Preparing the search texts of a long list takes several steps, run while the event loop is
    // idle. The test stops between those steps and filters, to show that unfinished preparation
    // leads to no missed row.
    void filterSeesOtherFieldsWhileTheirTextsArePrepared() {
        std::vector<FirestoreDocument> documents;
        for (int index = 0; index < 1200; ++index) {
            FieldMap fields;
            // These six names occur in every document, as "hidden" does, and sort before it. They
            // take all six columns, so "Needle" can be found only through the search texts. It
            // stands at 7, 107 and so on to 1107, which makes 12 rows.
            for (const char* name : {"a", "b", "c", "d", "e", "f"}) fields.set(name, FirestoreValue::integer(index));
            fields.set("hidden", FirestoreValue::string(index % 100 == 7 ? "Needle" : "hay"));
            documents.push_back(remote("h/d" + std::to_string(index), fields));
        }
        DocumentTableModel model;
        model.setDocuments(documents);
        QCOMPARE(model.visibleFieldNames(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
        QVERIFY(model.isPreparingSearchTexts());
        QCoreApplication::processEvents();  // one idle step prepares some rows
        QVERIFY(model.isPreparingSearchTexts());
        // Filtering has to prepare the rest of the texts at once. If it searched just the rows
        // done so far, the later needles would be left out without notice.
        model.setFilterText("needle");
        QCOMPARE(model.rowCount(), 12);
        QVERIFY(!model.isPreparingSearchTexts());  // the filter made the rest
        // The first 600 of them: their texts are kept.
        model.setFilterText("");
        // The shorter list is the beginning of the old one, so nothing remains to be prepared. The
        // needles left are at 7, 107, 207, 307, 407 and 507: 6 rows, and 594 with "hay".
        documents.resize(600);
        model.setDocuments(documents);
        QVERIFY(!model.isPreparingSearchTexts());
        // Gives an idle step still queued from before the time to run against the shorter list,
        // where positions of the longer one no longer exist.
        QTest::qWait(50);
        model.setFilterText("NEEDLE");
        QCOMPARE(model.rowCount(), 6);
        model.setFilterText("hay");
        QCOMPARE(model.rowCount(), 594);
        // Another 600, their texts prepared by idle steps alone.
        model.setFilterText("");
        // Every name changes, so no document equals its predecessor and all texts are due again.
        // The filter is empty at this point, so it cannot finish them; only the event loop can.
        for (auto& document : documents) document.name += "x";
        model.setDocuments(documents);
        QVERIFY(model.isPreparingSearchTexts());
        QVERIFY(QTest::qWaitFor([&] { return !model.isPreparingSearchTexts(); }));
        model.setFilterText("NEEDLE");
        QCOMPARE(model.rowCount(), 6);
        model.setFilterText("hay");
        QCOMPARE(model.rowCount(), 594);
    }

    void filterFollowsEachNewListOfDocuments() {
        // The search texts of a list that begins with the last one's documents
        // are kept; any other list is searched afresh. The expected rows come
        // from the documents themselves, field by field.
        const auto expectedIDs = [](const std::vector<FirestoreDocument>& documents, const std::string& needle) {
            // A second, simple way to find the matches, which shares no stored texts with the
            // model. It returns a set, since this test is about which rows are found and not about
            // their order.
            std::set<std::string> ids;
            for (const auto& document : documents) {
                bool found = presentation::containsIgnoringCase(document.id(), needle);
                for (const auto& [name, value] : document.fields) {
                    found = found || presentation::containsIgnoringCase(value.displayText(), needle);
                }
                if (found) ids.insert(document.id());
            }
            return ids;
        };
        const auto shown = [](const DocumentTableModel& model) {
            const auto ids = model.shownDocumentIDs();
            return std::set<std::string>(ids.begin(), ids.end());
        };
        // Builds documents for a range of numbers, so two calls with adjoining ranges give a list
        // and its continuation. The text is "Needle" where the number ends in 07.
        const auto page = [](int first, int count) {
            std::vector<FirestoreDocument> documents;
            for (int index = first; index < first + count; ++index) {
                documents.push_back(remote("h/d" + std::to_string(index),
                                           {{"n", FirestoreValue::integer(index)},
                                            {"t", FirestoreValue::string(index % 100 == 7 ? "Needle" : "hay")}}));
            }
            return documents;
        };
        const auto base = page(0, 600);
        const auto joined = [](std::vector<FirestoreDocument> a, const std::vector<FirestoreDocument>& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        auto changed = base;
        // One document loses the needle and another gains it under a new field name. A model that
        // kept the old texts would show number 7 wrongly and miss number 300, so both kinds of
        // mistake would be seen.
        changed[7].fields.set("t", FirestoreValue::string("hay"));
        changed[300].fields.set("extra", FirestoreValue::string("a NEEDLE in the middle"));
        auto renamed = base;
        // Only the name changes, while the fields stay equal. The ID is part of the searched text,
        // so comparing the fields alone would not be enough to decide whether a text may be kept.
        renamed[5].name = "projects/test-project/databases/(default)/documents/h/needle-5";
        // This list is a true beginning of the base. The reversed one holds equal documents at
        // other positions, where texts kept by position would belong to the wrong rows.
        const std::vector<FirestoreDocument> shorter(base.begin(), base.begin() + 150);
        const std::vector<FirestoreDocument> reversed(base.rbegin(), base.rend());

        struct Case {
            const char* label;
            std::vector<FirestoreDocument> next;
        };
        const Case cases[] = {
            {"next page appended", joined(base, page(600, 500))},
            {"a document changed in place", changed},
            {"a document renamed", renamed},
            {"fewer documents", shorter},
            {"the same documents in another order", reversed},
            {"the same list again", base},
        };
        // From fully prepared texts, and from texts only one idle step made.
        for (const bool filteredFirst : {true, false}) {
            for (const auto& c : cases) {
                DocumentTableModel model;
                model.setDocuments(base);
                if (filteredFirst) {
                    model.setFilterText("needle");
                    QCOMPARE(shown(model), expectedIDs(base, "needle"));
                } else {
                    QCoreApplication::processEvents();
                }
                model.setDocuments(c.next);
                // The needles vary in case, hit IDs such as d60 and d600, and hit many rows at
                // once with "1". The last one ends in a control character that no ID or value
                // contains, so it must find nothing, even if texts are joined by it.
                for (const char* needle : {"needle", "NEEDLE", "hay", "d60", "1", "hay\x1F"}) {
                    model.setFilterText(needle);
                    // Compared by hand so that the message can name the case, the starting state
                    // and the needle; with three nested loops the bare values would not show which
                    // run failed.
                    if (shown(model) != expectedIDs(c.next, needle)) {
                        const QString from = filteredFirst ? "filtered first" : "one idle step";
                        QFAIL(qPrintable(QString("%1 (%2): filter \"%3\"").arg(c.label, from, needle)));
                    }
                }
                model.setFilterText("");
            }
        }
    }

    // A page appended to the rows (the same documents, then more) shows what
    // the whole list shows when given at once: the same rows in the same
    // order, the same columns, the same filter hits and row lookups.
    void appendingAPageShowsWhatTheWholeListShows() {
        // Makes documents whose IDs are deliberately awkward, from nothing but their number, so
        // that a page can be rebuilt exactly.
        const auto page = [](int first, int count, const std::vector<std::string>& extraFields = {}) {
            std::vector<FirestoreDocument> documents;
            for (int number = first; number < first + count; ++number) {
                // IDs out of order, digit runs, cases and one shared by two
                // collections' documents.
                const int key = (number * 37) % 97;
                // The later conditions override the earlier ones. Number 1 gives key 37 and
                // "item37"; number 3 gives 111 mod 97 = 14, a multiple of 7, and becomes "same";
                // number 0 gives key 0, which meets all three conditions and ends as "mixed".
                std::string id = key % 11 == 0 ? "Item" + std::to_string(key) : "item" + std::to_string(key);
                if (key % 7 == 0) id = "same";
                // IDs that differ only in case.
                if (key % 13 == 0) id = number % 2 ? "Mixed" : "mixed";
                FieldMap fields;
                // Five values over many rows leave long runs of ties, which the rest of the order
                // must settle in the same way in both models.
                fields.set("n", FirestoreValue::integer(number % 5));
                fields.set("text", FirestoreValue::string(number % 3 ? "alpha " + std::to_string(number) : "Beta"));
                for (const auto& name : extraFields) fields.set(name, FirestoreValue::boolean(number % 2 == 0));
                // Most IDs get the number as a suffix and are unique. "same", "Mixed" and "mixed"
                // stay bare, so they recur, both within a page and across the two collections that
                // odd and even numbers go to.
                const std::string suffix =
                    id == "same" || id == "Mixed" || id == "mixed" ? "" : "-" + std::to_string(number);
                documents.push_back(remote((number % 2 ? "a/" : "b/x/c/") + id + suffix, fields));
            }
            return documents;
        };
        struct Case {
            const char* name;
            std::vector<std::vector<FirestoreDocument>> pages;
            std::vector<DocumentSortComparator> order;
            QString filter;
        };
        // The order and the filter vary along with the way the pages meet. In the fourth case the
        // first page has two field names, and the second brings six more in 20 of the 40
        // documents: n and text stay ahead, and u, v, w and x take the free columns. The empty
        // page repeats the list unchanged, and the large pages go beyond a thousand rows.
        const std::vector<Case> cases = {
            {"by ID", {page(0, 40), page(40, 40), page(80, 40)}, {DocumentSortComparator::documentID()}, {}},
            {"by ID, reversed, filtered",
             {page(0, 30), page(30, 30)},
             {DocumentSortComparator::documentID(SortOrder::reverse)},
             QStringLiteral("beta")},
            {"by a field",
             {page(0, 25), page(25, 25), page(50, 25)},
             {DocumentSortComparator::field("n"), DocumentSortComparator::documentID()},
             {}},
            {"a page with more fields changes the columns",
             {page(0, 20), page(20, 20, {"u", "v", "w", "x", "y", "z"}), page(40, 20, {"u", "v", "w", "x", "y", "z"})},
             {DocumentSortComparator::documentID()},
             QStringLiteral("item1")},
            {"an empty page", {page(0, 20), {}, page(20, 5)}, {DocumentSortComparator::documentID()}, {}},
            {"pages of more than a thousand rows",
             {page(0, 700), page(700, 700), page(1400, 700)},
             {DocumentSortComparator::documentID()},
             QStringLiteral("beta")},
        };
        for (const auto& c : cases) {
            DocumentTableModel appended;
            // Set before any document arrives, so that every page has to be sorted and filtered as
            // it is taken in, not afterwards.
            appended.setSortOrder(c.order);
            appended.setFilterText(c.filter);
            std::vector<FirestoreDocument> rows;
            for (const auto& next : c.pages) {
                // As the store appends: the rows so far, copied, then the page.
                rows.insert(rows.end(), next.begin(), next.end());
                appended.setDocuments(rows);
            }
            DocumentTableModel whole;
            whole.setSortOrder(c.order);
            whole.setFilterText(c.filter);
            whole.setDocuments(rows);
            // Two empty models would agree on everything below, so some rows must be shown for the
            // comparison to mean anything.
            QVERIFY2(appended.rowCount() > 0, c.name);
            QVERIFY2(appended.shownDocumentIDs() == whole.shownDocumentIDs(), c.name);
            QVERIFY2(appended.visibleFieldNames() == whole.visibleFieldNames(), c.name);
            for (const auto& document : rows) {
                // IDs repeat in these pages, and some documents are hidden by the filter. Both
                // models must pick the same row for a repeated ID and agree on -1 for a hidden
                // one.
                const int row = appended.rowOfDocumentID(document.id());
                QVERIFY2(row == whole.rowOfDocumentID(document.id()), c.name);
                // The row found shows that very ID, not one equal to it in
                // another case.
                QVERIFY2(row < 0 || appended.documentIDAt(row) == document.id(), c.name);
            }
            // Compares every cell as displayed, the ID column included, so texts attached to a
            // wrong row after an insertion would be noticed even where the order of the IDs is
            // right.
            for (int row = 0; row < whole.rowCount(); ++row) {
                for (int column = 0; column < DocumentTableModel::columnTotal; ++column) {
                    QVERIFY2(appended.index(row, column).data() == whole.index(row, column).data(), c.name);
                }
            }
            // Sorting and filtering afresh agree too.
            for (auto* model : {&appended, &whole}) {
                // Applied to both after the pages are in. A wrong position left behind by the
                // insertions could stay hidden until the rows are arranged anew.
                model->setSortOrder({DocumentSortComparator::field("text", SortOrder::reverse),
                                     DocumentSortComparator::documentID()});
                model->setFilterText(QStringLiteral("ALPHA 1"));
            }
            QVERIFY2(appended.shownDocumentIDs() == whole.shownDocumentIDs(), c.name);

            // A list that does not begin with the rows shown is taken afresh.
            std::vector<FirestoreDocument> other = page(200, 30);
            appended.setDocuments(other);
            whole.setDocuments(other);
            QVERIFY2(appended.shownDocumentIDs() == whole.shownDocumentIDs(), c.name);
            QVERIFY2(appended.visibleFieldNames() == whole.visibleFieldNames(), c.name);
        }
    }

    void filterTextsFollowThePresentationSettings() {
        // A timestamp's display text depends on the time zone: texts made
        // before the zone changed are not kept for the next page.
        const auto initial = presentation::settings();
        const FirestoreValue stamp = FirestoreValue::timestamp(instantFromUnixSeconds(1'700'000'000));
        std::vector<FirestoreDocument> documents{remote("t/first", {{"at", stamp}})};
        DocumentTableModel model;
        model.setDocuments(documents);
        model.setFilterText("zzz");  // every text made under the first zone
        presentation::setSettings({initial.locale, "Asia/Tokyo"});
        const std::string tokyo = stamp.displayText();
        // The list still begins with the document already loaded, which by itself would let its
        // text be kept. Only the changed time zone makes that text stale, so nothing else can
        // explain a fresh one.
        documents.push_back(remote("t/second", {{"other", FirestoreValue::integer(1)}}));
        model.setDocuments(documents);
        model.setFilterText(QString::fromStdString(tokyo));
        const auto ids = model.shownDocumentIDs();
        // Restored before the first check, because a failing check leaves the function at once and
        // would hand the Tokyo zone on to the following tests.
        presentation::setSettings(initial);
        // Makes sure that the two zones give different texts. If they did not, a stale text would
        // match the filter too and the last check would prove nothing.
        QVERIFY(tokyo != stamp.displayText());
        QCOMPARE(ids, (std::vector<std::string>{"first"}));
    }

    void cellTextsStayRightPastTheRowsKeptForDrawing() {
        // More rows than the table keeps texts for, read forward and back:
        // every cell shows its own document's value on one line, its tooltip
        // the whole value, and a missing field an em dash.
        std::vector<FirestoreDocument> documents;
        // With 100000 added, every number has six digits, so the IDs sort in the order of loading.
        // Every fifth document lacks "text", and the others hold a line break of two characters,
        // which must turn into a single space in the cell.
        for (int index = 0; index < 1300; ++index) {
            FieldMap fields{{"n", FirestoreValue::integer(index)}};
            const std::string text = "line " + std::to_string(index) + "\r\nnext";
            if (index % 5 != 0) fields.set("text", FirestoreValue::string(text));
            documents.push_back(remote("c/r" + std::to_string(100'000 + index), fields));
        }
        // Then the same documents in another order and sorted by a field: no
        // row shows the texts of the document it showed before.
        DocumentTableModel model;
        model.setDocuments(documents);
        // "n" is in all 1300 documents and "text" in 1040, which fixes them as columns 1 and 2 for
        // the checks below.
        QCOMPARE(model.visibleFieldNames(), (std::vector<std::string>{"n", "text"}));
        std::vector<int> rows(static_cast<std::size_t>(model.rowCount()));
        std::iota(rows.begin(), rows.end(), 0);
        auto backwards = rows;
        std::reverse(backwards.begin(), backwards.end());
        // Takes the document from the model for each row and works out the expected texts from its
        // fields, so the same check serves whatever order the rows have. A failing QCOMPARE leaves
        // only the lambda, which is why the callers ask currentTestFailed() before they go on.
        const auto check = [&](const std::vector<int>& order) {
            for (int row : order) {
                const FirestoreDocument& document = model.documentAt(row);
                QCOMPARE(model.documentIDAt(row), document.id());
                QCOMPARE(model.index(row, 0).data().toString(), QString::fromStdString(document.id()));
                QCOMPARE(model.index(row, 1).data().toString(),
                         QString::fromStdString(document.fields.get("n")->displayText()));
                const FirestoreValue* text = document.fields.get("text");
                const QModelIndex cell = model.index(row, 2);
                QCOMPARE(cell.data(DocumentTableModel::MissingValueRole).toBool(), text == nullptr);
                if (text) {
                    // The tooltip has to be compared first: replace() changes this string in
                    // place, and after the next comparison it no longer holds the line break.
                    QString whole = QString::fromStdString(text->displayText());
                    QCOMPARE(cell.data(DocumentTableModel::PlainToolTipRole).toString(), whole);
                    QCOMPARE(cell.data().toString(), whole.replace("\r\n", " "));
                } else {
                    QCOMPARE(cell.data().toString(), QString::fromUtf8("\u2014"));
                    QCOMPARE(cell.data(DocumentTableModel::PlainToolTipRole).toString(),
                             QString("Field is not present"));
                }
            }
        };
        for (const auto* order : {&rows, &backwards}) {
            check(*order);
            if (QTest::currentTestFailed()) return;
        }
        // The positions of the documents in the list change completely while the IDs stay the
        // same. Texts remembered by position would now belong to other documents.
        model.setDocuments(std::vector<FirestoreDocument>(documents.rbegin(), documents.rend()));
        check(backwards);  // the rows drawn last first
        if (QTest::currentTestFailed()) return;
        model.setSortOrder({DocumentSortComparator::field("n", SortOrder::reverse)});
        check(rows);
    }

    void rowsAreFoundByTheIDsOfTheirNames() {
        // IDs come from the names as FirestoreDocument::id() makes them; a
        // repeated ID finds the first document holding it.
        const std::vector<std::string> names = {
            "projects/p/databases/(default)/documents/users/orla", "users/wren/", "a//b", "plain", "", "///",
            "projects/p/databases/(default)/documents/users/orla/pets/orla", "x/\xC3\xBAst\xC3\xAD"};
        std::vector<FirestoreDocument> documents;
        for (const auto& name : names) documents.push_back(FirestoreDocument{name, {}, std::nullopt, std::nullopt});
        DocumentTableModel model;
        model.setDocuments(documents);
        QCOMPARE(model.rowCount(), static_cast<int>(names.size()));
        for (const auto& document : documents) {
            // The row found must show the ID asked for; it need not be the row of this very
            // document, as the two with the ID "orla" show.
            const int row = model.rowOfDocumentID(document.id());
            QVERIFY(row >= 0);
            QCOMPARE(model.documentIDAt(row), document.id());
            QCOMPARE(model.index(row, 0).data(DocumentTableModel::DocumentIDRole).toString(),
                     QString::fromStdString(document.id()));
        }
        // Of the two documents with this ID the lookup gives the earlier one. Part of an ID, such
        // as "orl", must not be taken for the whole.
        QCOMPARE(model.documentAt(model.rowOfDocumentID("orla")).name, names[0]);
        QCOMPARE(model.rowOfDocumentID("orl"), -1);
        QCOMPARE(model.rowOfDocumentID("nobody"), -1);
        // Hidden by the filter: no row.
        model.setFilterText("wren");
        // A lookup answers with the row on show, not with the place in the list: this document was
        // loaded second but is the one row left. It also shows that the trailing slash is not part
        // of the ID.
        QCOMPARE(model.rowOfDocumentID("wren"), 0);
        QCOMPARE(model.rowOfDocumentID("plain"), -1);
    }

    void loadedPagesShareTheStoresListAndAreFiltered() {
        const auto shown = shownNotes();
        // The names refer to the members of the object held by shown, which has to stay in scope
        // for the whole test.
        auto& [firestore, store, table] = *shown;
        // Compares addresses, not contents: the model has to read the store's own list, because a
        // copy would double the memory for every loaded page.
        QCOMPARE(&table->model()->documents(), &store->documents());
        table->filterField()->setText("beta");
        QCOMPARE(shownIDs(*table), (std::vector<std::string>{"a2"}));

        // Replaces the page for the path, so loadNextPage() gets these two documents. The second
        // has no "text", which checks that a field new to the list is searched as well.
        firestore.setPage("notes", {remote("notes/b1", {{"text", FirestoreValue::string("BETA")}}),
                                    remote("notes/b2", {{"other", FirestoreValue::string("gamma")}})});
        app::testing::await(store->loadNextPage());
        QCOMPARE(store->documents().size(), std::size_t(4));
        QCOMPARE(&table->model()->documents(), &store->documents());
        struct Case {
            QString filter;
            std::vector<std::string> expected;
        };
        // "b" finds a2 through its text "Alpha beta", b1 through both ID and text, and b2 through
        // its ID alone. a1 has no b in either place.
        const Case cases[] = {
            {"beta", {"a2", "b1"}},
            {"gamma", {"b2"}},
            {"ALPHA", {"a1", "a2"}},
            {"b", {"a2", "b1", "b2"}},  // IDs of the new page too
            {"", {"a1", "a2", "b1", "b2"}},
        };
        for (const auto& c : cases) {
            table->filterField()->setText(c.filter);
            QCOMPARE(shownIDs(*table), c.expected);
        }
    }

    void aNextPageGrowsTheSharedListWithoutCopyingTheLoadedRows() {
        const auto shown = shownNotes();
        auto& [firestore, store, table] = *shown;
        // Nothing loaded so far contains this word. It is in the last page, so the row for a0 has
        // to pass the filter on arrival, while b1 must stay hidden.
        table->filterField()->setText("first");
        // Holding a reference keeps the list alive, and with it the address. Otherwise a new list
        // could by chance be placed where the old one was, and the comparison of pointers below
        // would succeed wrongly.
        const auto shared = store->sharedDocuments();
        const auto* list = shared.get();
        // A name this long lives on the heap: a copy of the row would put it
        // elsewhere, a move keeps it where it is.
        const void* firstName = store->documents().front().name.data();
        QVERIFY(store->documents().front().name.size() > 16);

        firestore.setPage("notes", {remote("notes/b1", {{"text", FirestoreValue::string("BETA")}})}, "page-3");
        app::testing::await(store->loadNextPage());
        // The selected document is found in the rows it was in, and in a
        // page that brings it after it was looked for.
        QCOMPARE(store->selectedDocument()->id(), std::string("a1"));
        // Selects an ID that is not loaded yet and looks it up once without success. The store
        // must not remember that failure, or the document would stay unknown after its page has
        // arrived.
        store->setSelectedDocumentID("a0");
        QVERIFY(!store->selectedDocument());
        firestore.setPage("notes", {remote("notes/a0", {{"text", FirestoreValue::string("first")}})});
        app::testing::await(store->loadNextPage());
        QCOMPARE(store->selectedDocument()->id(), std::string("a0"));
        store->setSelectedDocumentID("a2");
        QCOMPARE(store->selectedDocument()->id(), std::string("a2"));
        QCOMPARE(&store->documents(), list);
        QCOMPARE(static_cast<const void*>(store->documents().front().name.data()), firstName);
        // The store keeps the order of loading, with a0 last, while the table shows a0 first.
        // Sorting the shared list itself would mix the two up.
        QCOMPARE(documentIDs(store->documents()), (std::vector<std::string>{"a1", "a2", "b1", "a0"}));
        QCOMPARE(store->queryStatus(), std::string("Loaded 4 documents"));
        // The table takes each page in: sorted among the rows, found by its
        // values and its ID.
        QCOMPARE(&table->model()->documents(), list);
        QCOMPARE(shownIDs(*table), (std::vector<std::string>{"a0"}));
        table->filterField()->setText("beta");
        QCOMPARE(shownIDs(*table), (std::vector<std::string>{"a2", "b1"}));
        table->filterField()->setText("");
        QCOMPARE(shownIDs(*table), (std::vector<std::string>{"a0", "a1", "a2", "b1"}));

        // Another list in its place is taken in whole.
        store->setDocuments({remote("notes/c1", {{"text", FirestoreValue::string("gamma")}})});
        QCOMPARE(shownIDs(*table), (std::vector<std::string>{"c1"}));
    }

    // A next page's rows are inserted among the rows shown, not laid out
    // afresh: the selection, the current row and the scroll stay, and the
    // rows are those the whole list shows.
    void aNextPageInsertsItsRowsKeepingSelectionAndScroll() {
        // The padding to four digits keeps the IDs equally long, and multiples of 3 get the text
        // "drop". The two rows clicked later, 100 and 160, both leave a remainder of 1, so the
        // filter "keep" does not hide them.
        const auto note = [](int number) {
            char id[16];
            std::snprintf(id, sizeof id, "n%04d", number);
            return remote(std::string("notes/") + id,
                          {{"text", FirestoreValue::string(number % 3 ? "keep " + std::to_string(number) : "drop")}});
        };
        // The end is not included. From 0 to 400 in steps of 2 gives 200 notes up to 398, and from
        // 1 in the same steps the 200 that fall between them.
        const auto notes = [&](int first, int end, int step) {
            std::vector<FirestoreDocument> documents;
            for (int number = first; number < end; number += step) documents.push_back(note(number));
            return documents;
        };
        struct Case {
            const char* name;
            std::vector<FirestoreDocument> page;
            QString filter;
        };
        // The first page has to be threaded between the rows, the second goes behind them, and the
        // third is like the first but with some of its rows held back by the filter.
        const Case cases[] = {
            {"a page sorted in among the rows", notes(1, 400, 2), {}},
            {"a page after the rows", notes(400, 500, 1), {}},
            {"a filtered page", notes(1, 400, 2), QStringLiteral("keep")},
        };
        for (const auto& c : cases) {
            ScriptedCollections firestore;
            firestore.setPage("notes", notes(0, 400, 2), "page-2");
            auto store = fixture_.connectedStore(firestore.client);
            auto table = shownTable(*store);
            store->openCollectionPath("notes");
            QVERIFY2(QTest::qWaitFor([&] { return shownIDs(*table).size() == 200; }), c.name);
            table->filterField()->setText(c.filter);
            // Two rows selected, the current one not the first.
            clickRow(*table, "n0100");
            // The click with Control adds the row to the selection and makes it the current one.
            // The two can then be told apart: a table that restored just the selection would lose
            // the current row.
            clickRow(*table, "n0160", Qt::ControlModifier);
            QCOMPARE(store->selectedDocumentIDs(), (std::set<std::string>{"n0100", "n0160"}));
            auto* view = table->tableView();
            auto* scroll = view->verticalScrollBar();
            scroll->setValue(scroll->maximum() / 2);
            const int scrolled = scroll->value();
            // Shows that the rows overflow the view. If they all fitted, the value would be 0
            // before and after and would say nothing about keeping the position.
            QVERIFY2(scrolled > 0, c.name);

            // The spies start here so that the resets of the first load and of the filter do not
            // count. A reset makes a view drop its selection and current row, so its absence is
            // checked along with the effects.
            QSignalSpy resets(table->model(), &QAbstractItemModel::modelAboutToBeReset);
            QSignalSpy inserts(table->model(), &QAbstractItemModel::rowsInserted);
            firestore.setPage("notes", c.page);
            app::testing::await(store->loadNextPage());
            QCOMPARE(store->documents().size(), std::size_t(200) + c.page.size());

            QVERIFY2(resets.isEmpty(), c.name);
            QVERIFY2(!inserts.isEmpty(), c.name);
            QVERIFY2(selectedInView(*table) == (std::set<std::string>{"n0100", "n0160"}), c.name);
            QCOMPARE(store->selectedDocumentIDs(), (std::set<std::string>{"n0100", "n0160"}));
            const QModelIndex current = view->selectionModel()->currentIndex();
            QVERIFY2(current.isValid() && table->model()->documentIDAt(current.row()) == "n0160", c.name);
            QVERIFY2(scroll->value() == scrolled, c.name);
            // A second model takes the full list in one go, with the same filter and the default
            // order. The table that grew page by page has to end up with the same rows and the
            // same lookups.
            DocumentTableModel whole;
            whole.setFilterText(c.filter);
            whole.setDocuments(store->documents());
            QVERIFY2(shownIDs(*table) == whole.shownDocumentIDs(), c.name);
            for (const auto& document : store->documents()) {
                QVERIFY2(rowOf(*table, document.id()) == whole.rowOfDocumentID(document.id()), c.name);
            }
        }
    }

    void headingClicksSortAndAnotherCollectionResetsTheSort() {
        auto store = fixture_.demoStore();
        auto table = shownTable(*store);
        auto* header = table->tableView()->horizontalHeader();
        struct Case {
            int section;
            std::vector<std::string> expected;
            Qt::SortOrder indicator;
        };
        // The clicks build on one another in a single table. Clicking score twice flips it.
        // avatarData is held by sunniva alone, so the other four tie as missing and follow by ID;
        // in descending order the whole list turns round and they come first.
        const Case cases[] = {
            {2, {"pavel", "sunniva", "joran", "wren", "orla"}, Qt::AscendingOrder},   // score
            {2, {"orla", "wren", "joran", "sunniva", "pavel"}, Qt::DescendingOrder},  // flipped
            // Held by one document: the missing values last, by ID.
            {4, {"sunniva", "joran", "orla", "pavel", "wren"}, Qt::AscendingOrder},
            {4, {"wren", "pavel", "orla", "joran", "sunniva"}, Qt::DescendingOrder},
            {0, {"joran", "orla", "pavel", "sunniva", "wren"}, Qt::AscendingOrder},
            {0, {"wren", "sunniva", "pavel", "orla", "joran"}, Qt::DescendingOrder},
        };
        for (const auto& c : cases) {
            clickHeading(*table, c.section);
            QCOMPARE(shownIDs(*table), c.expected);
            QCOMPARE(header->sortIndicatorSection(), c.section);
            QCOMPARE(header->sortIndicatorOrder(), c.indicator);
            // Sorting moves the rows but must not change which document is selected.
            QCOMPARE(selectedInView(*table), (std::set<std::string>{"orla"}));
        }
        // Six clicks on three columns leave three entries: a repeated click flips or moves a
        // column's entry and adds no second one.
        QCOMPARE(table->model()->sortOrder().size(), std::size_t(3));  // ID, avatarData, score

        // Gives the table an order other than the default before the collection changes, so that
        // the reset can be seen. The filter is set to show the opposite: it stays, and all three
        // project IDs contain an a.
        clickHeading(*table, 2);
        table->filterField()->setText("a");
        store->openCollectionPath("projects");
        QVERIFY(table->model()->sortOrder() == std::vector{DocumentSortComparator::documentID()});
        QCOMPARE(header->sortIndicatorSection(), 0);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(table->filterField()->text(), QString("a"));
        QCOMPARE(shownIDs(*table), (std::vector<std::string>{"firestore-migration", "qa-hardening", "tamrel-launch"}));
    }

    void numbersWithNaNsSortInBothOrders() {
        ScriptedCollections firestore;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // "other" is in all eight documents and "v" in seven, which makes "v" the second field and
        // thus column 2.
        auto row = [](const std::string& id, std::optional<FirestoreValue> value) {
            FieldMap fields{{"other", FirestoreValue::integer(0)}};
            if (value) fields.set("v", *value);
            return remote("values/" + id, fields);
        };
        firestore.setPage("values", {row("n2", FirestoreValue::doubleValue(nan)), row("one", FirestoreValue::integer(1)),
                                     row("n10", FirestoreValue::doubleValue(-nan)), row("word", FirestoreValue::string("w")),
                                     row("yes", FirestoreValue::boolean(true)), row("none", std::nullopt),
                                     row("n1", FirestoreValue::doubleValue(nan)),
                                     row("neg", FirestoreValue::doubleValue(-1.5))});
        auto store = fixture_.connectedStore(firestore.client);
        auto table = shownTable(*store);
        store->openCollectionPath("values");
        QTRY_COMPARE(shownIDs(*table).size(), std::size_t(8));
        // Confirms the column before it is clicked, so a change in the ranking of names fails here
        // and not as a puzzling order.
        QCOMPARE(table->model()->headerData(2, Qt::Horizontal).toString(), QString("v"));
        clickHeading(*table, 2);
        // The boolean first, then -1.5 and 1, the three NaNs by ID with n10 last, the string, and
        // the document without the field. The second click has to give exactly the reverse.
        const std::vector<std::string> forward = {"yes", "neg", "one", "n1", "n2", "n10", "word", "none"};
        QCOMPARE(shownIDs(*table), forward);
        clickHeading(*table, 2);
        QCOMPARE(shownIDs(*table), std::vector<std::string>(forward.rbegin(), forward.rend()));
        QCOMPARE(cellText(*table, "n1", 2), QString("NaN"));
    }

    void modelSortsAsTheComparatorsDo() {
        // Mixed values, repeated values and missing fields in many rows: the
        // table's sort on prepared places must give the comparators' order.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Holds values that are equal across types, such as 2 and 2.0, strings that differ in case
        // only, and a null, which ranks with a missing field. With 300 documents each of these
        // meets itself and the others many times.
        const std::vector<FirestoreValue> pool = {
            FirestoreValue::integer(2), FirestoreValue::doubleValue(2.0), FirestoreValue::doubleValue(nan),
            FirestoreValue::doubleValue(-0.0), FirestoreValue::integer(-7), FirestoreValue::boolean(true),
            FirestoreValue::boolean(false), FirestoreValue::string("item10"), FirestoreValue::string("item2"),
            FirestoreValue::string("Item2"), FirestoreValue::null(), FirestoreValue::reference("a/b"),
            FirestoreValue::timestamp(instantFromUnixSeconds(9)), FirestoreValue::array({}),
            FirestoreValue::map({}), FirestoreValue::bytes({1, 2})};
        std::vector<FirestoreDocument> documents;
        std::uint32_t seed = 7;
        // A small generator with a fixed seed gives the same documents on every run, so a failure
        // can be repeated. The unsigned arithmetic wraps by definition. The first call gives 77.
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000u; };
        for (int index = 0; index < 300; ++index) {
            FieldMap fields;
            for (const char* name : {"a", "b"}) {
                // There are 16 values, and the picks 16 and 17 leave the field out, about one in
                // nine. The first pick is 77 mod 18 = 5, the boolean true.
                const auto pick = next() % (pool.size() + 2);
                if (pick < pool.size()) fields.set(name, pool[pick]);
            }
            // The index at the end keeps the IDs unique, while the number before it is random, so
            // the order by ID has nothing to do with the order of loading.
            documents.push_back(remote("mix/doc" + std::to_string(next() % 120) + "-" + std::to_string(index), fields));
        }
        using C = DocumentSortComparator;
        // Some orders do not name the ID column, and still leave no ties, because a field
        // comparator falls back to the ID itself. With a field that no document holds, the
        // reversed ID decides everything.
        const std::vector<std::vector<C>> orders = {
            {C::documentID()},
            {C::documentID(SortOrder::reverse)},
            {C::field("a")},
            {C::field("a", SortOrder::reverse), C::documentID()},
            {C::field("b"), C::field("a", SortOrder::reverse)},
            {C::field("missing-everywhere", SortOrder::reverse)},
        };
        DocumentTableModel model;
        model.setDocuments(documents);
        for (const auto& order : orders) {
            model.setSortOrder(order);
            auto expected = documents;
            // The expected order comes straight from the comparators: the first one that does not
            // say "same" decides. The model may use any faster way as long as it arrives at this
            // list.
            std::stable_sort(expected.begin(), expected.end(), [&](const auto& left, const auto& right) {
                for (const auto& comparator : order) {
                    const auto result = comparator.compare(left, right);
                    if (result != ComparisonResult::same) return result == ComparisonResult::ascending;
                }
                return false;
            });
            std::vector<std::string> ids;
            for (const auto& document : expected) ids.push_back(document.id());
            QCOMPARE(model.shownDocumentIDs(), ids);
        }
    }

    void selectionIsBoundBothWays() {
        auto store = fixture_.demoStore();
        auto table = shownTable(*store);
        QSignalSpy idsChanged(store.get(), &WorkspaceStore::selectedDocumentIDsChanged);

        clickRow(*table, "wren");
        QCOMPARE(store->selectedDocumentIDs(), (std::set<std::string>{"wren"}));
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("wren"));
        // The draft shows the JSON of the inspected document, so a name from its content proves
        // that the click changed the inspected document and not merely the marked row.
        QVERIFY(store->jsonDraft().find("Wren Castellane") != std::string::npos);

        // Adding a row keeps the inspected document and its unsaved draft,
        // although the new row's ID sorts first; so does taking it away.
        const std::string draft = "{\"name\": \"Wren, edited\"}";
        store->setJsonDraft(draft);
        clickRow(*table, "joran", Qt::ControlModifier);
        QCOMPARE(store->selectedDocumentIDs(), (std::set<std::string>{"joran", "wren"}));
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("wren"));
        QCOMPARE(store->jsonDraft(), draft);
        clickRow(*table, "joran", Qt::ControlModifier);
        QCOMPARE(store->selectedDocumentIDs(), (std::set<std::string>{"wren"}));
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("wren"));
        QCOMPARE(store->jsonDraft(), draft);

        // Once the inspected row leaves the selection, the row clicked is
        // inspected.
        clickRow(*table, "sunniva", Qt::ControlModifier);
        // Taking wren away leaves sunniva alone, which was added a moment before. Until this click
        // wren was still the inspected one, as in the steps above.
        clickRow(*table, "wren", Qt::ControlModifier);
        QCOMPARE(store->selectedDocumentIDs(), (std::set<std::string>{"sunniva"}));
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("sunniva"));
        QVERIFY(store->jsonDraft().find("Sunniva Dreyer") != std::string::npos);

        // The store's selection shows in the table.
        store->selectDocument(loadedDocument(*store, "users/pavel"));
        QCOMPARE(selectedInView(*table), (std::set<std::string>{"pavel"}));

        // An empty selection keeps the inspected document.
        table->tableView()->clearSelection();
        // The store's set of selected IDs does become empty; what stays is the single document
        // under inspection, together with its draft.
        QCOMPARE(store->selectedDocumentIDs(), std::set<std::string>{});
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("pavel"));
        QVERIFY(store->jsonDraft().find("Pavel Rendahl") != std::string::npos);
        // A lower bound, because the test asks that changes are announced and not how many signals
        // one click may cause.
        QVERIFY(idsChanged.count() >= 4);
    }

    // A row clicked is inspected as the store selects any document: its
    // subcollections are the ones listed (the listing for the document before
    // is cancelled) and its opening is recorded. Adding a row to the
    // selection keeps the inspected document.
    void aClickedRowIsInspectedWithItsSubcollections() {
        ScriptedCollections firestore;
        firestore.setPage("items", {remote("items/d0"), remote("items/d1"), remote("items/d2"), remote("items/d3")});
        auto held = std::make_shared<Gate>();
        // Atomic and shared, because the script counts up outside the test's own flow and may hold
        // on to it longer than this function runs.
        auto cancelled = std::make_shared<std::atomic<int>>(0);
        // Each document answers differently: d0 has "orders", d3 has "notes", d2 has none, and d1
        // waits at the gate until its listing is stopped. A list left over from another document
        // can thus be recognised.
        firestore.client->listCollectionIDsUntilStopped = [held, cancelled](const std::optional<std::string>& parent,
                                                                            std::stop_token stop) {
            if (parent == "items/d1") {
                try {
                    held->wait(stop);
                } catch (const CancellationError&) {
                    // Counted and thrown on, so that the caller still sees the cancellation. Any
                    // other exception would pass uncounted and fail the check at the end.
                    ++*cancelled;
                    throw;
                }
            }
            if (parent == "items/d0") return std::vector<std::string>{"orders"};
            if (parent == "items/d3") return std::vector<std::string>{"notes"};
            return std::vector<std::string>{};
        };
        auto store = fixture_.connectedStore(firestore.client);
        store->openCollectionPath("items");
        // The table loads the collection when it shows, and selects d0.
        auto table = shownTable(*store);
        QTRY_VERIFY(store->documents().size() == 4 && !store->isLoadingDocuments());
        QTRY_COMPARE(store->subcollections(), std::vector<std::string>{"orders"});
        // Selecting d0 at the start may already have been recorded, so the later check counts from
        // here.
        const auto opened = fixture_.analytics()->records().size();

        using IDs = std::set<std::string>;
        using Names = std::vector<std::string>;
        struct Step {
            const char* label;
            const char* row;
            Qt::KeyboardModifiers modifiers;
            const char* inspected;
            IDs selected;
            Names subcollections;
            bool listingWaits = false;
        };
        // Every step starts from the state the last one left. Adding d0 keeps d3 inspected with
        // its "notes". Clicking d1 must empty the list at once, although its own listing is still
        // waiting, and d2 then cancels that listing. The last step returns to d0 to show that
        // "orders" is listed anew.
        const Step steps[] = {
            {"another row", "d3", {}, "d3", {"d3"}, {"notes"}},
            {"a row added", "d0", Qt::ControlModifier, "d3", {"d0", "d3"}, {"notes"}},
            {"a row whose listing waits", "d1", {}, "d1", {"d1"}, {}, true},
            {"the next row before it answers", "d2", {}, "d2", {"d2"}, {}},
            {"the first row again", "d0", {}, "d0", {"d0"}, {"orders"}},
        };
        for (const auto& [label, row, modifiers, inspected, selected, subcollections, listingWaits] : steps) {
            clickRow(*table, row, modifiers);
            QVERIFY2(store->selectedDocumentID() == std::optional<std::string>(inspected), label);
            QVERIFY2(store->selectedDocumentIDs() == selected, label);
            QVERIFY2(store->jsonDraft() == ExtendedJSON::encode(remote(std::string("items/") + inspected).fields, true),
                     label);
            QTRY_VERIFY2(store->subcollections() == subcollections, label);
            // Waits until the listing of d1 has really reached the gate. If the next click came
            // earlier, the listing might be dropped before it began, and the count of
            // cancellations would depend on timing.
            if (listingWaits) QTRY_VERIFY2(held->hasWaiter(), label);
        }
        QTRY_COMPARE(cancelled->load(), 1);
        // No network job may be left running when the test ends; a listing that ignored its stop
        // request would show here.
        QTRY_COMPARE(WorkerPool::shared().activeThreadCount(WorkerLane::network), 0);
        // One opening per document inspected, none for the row added.
        QTRY_COMPARE(fixture_.analytics()->records().size(), opened + 4);
    }

    // Exporting the selection, or every loaded document, writes them in the
    // order the table shows them, not in the order they were loaded.
    void exportsFollowTheTablesOrder() {
        struct Case {
            const char* label;
            int scoreHeadingClicks;
            QStringList selection;
            QStringList all;
        };
        // The columns are the clicks on the score heading, the order of the three selected
        // documents, and the order of all five. The scores put joran before wren before orla, so a
        // file in ID order would be noticed in the second and third case.
        const Case cases[] = {
            {"by document ID", 0, {"joran", "orla", "wren"}, {"joran", "orla", "pavel", "sunniva", "wren"}},
            {"by score", 1, {"joran", "wren", "orla"}, {"pavel", "sunniva", "joran", "wren", "orla"}},
            {"by score, descending", 2, {"orla", "wren", "joran"}, {"orla", "wren", "joran", "sunniva", "pavel"}},
        };
        for (const Case& c : cases) {
            const char* label = c.label;
            const int clicks = c.scoreHeadingClicks;
            const QStringList& selection = c.selection;
            const QStringList& all = c.all;
            // A new store and table for each case, since the number of clicks is counted from the
            // default order.
            auto store = fixture_.demoStore();
            auto table = shownTable(*store);
            for (int click = 0; click < clicks; ++click) clickHeading(*table, 2);
            // Inspects wren and selects three documents. The set passes its IDs in alphabetical
            // order, so the order in the file can only come from the table.
            store->selectDocument(loadedDocument(*store, "users/wren"), {"joran", "orla", "wren"});
            const auto written = [&](bool selected) {
                // The name contains the kind of export and the number of clicks, so no case can
                // read a file written by another.
                const QString path =
                    fixture_.path(QString("%1-%2.json").arg(selected ? "selection" : "all").arg(clicks));
                fixture_.filePanels()->exportChoices.push_back(path);
                await(selected ? store->exportSelectedDocumentsFromPanel(table.get())
                               : store->exportDocumentsFromPanel(table.get()));
                QFile file(path);
                QStringList ids;
                // A file that was not written gives an empty list, which then fails the comparison
                // with the case's label.
                if (!file.open(QIODevice::ReadOnly)) return ids;
                for (const auto& object : QJsonDocument::fromJson(file.readAll()).array()) {
                    ids << object.toObject().value("documentID").toString();
                }
                return ids;
            };
            const QStringList selectionWritten = written(true);
            // Checked before the second export, which replaces the status with its own.
            QVERIFY2(store->queryStatus() == "Exported 3 documents", label);
            QVERIFY2(selectionWritten == selection,
                     qPrintable(QString("%1: %2").arg(label, selectionWritten.join(", "))));
            const QStringList allWritten = written(false);
            QVERIFY2(store->queryStatus() == "Exported 5 documents", label);
            QVERIFY2(allWritten == all, qPrintable(QString("%1, all: %2").arg(label, allWritten.join(", "))));
        }
    }

    void inspectedDocumentAfterSelectionKeepsTheOneStillSelected() {
        using Set = std::set<std::string>;
        using Maybe = std::optional<std::string>;
        struct Case {
            const char* name;
            Set selected;
            Maybe inspected;
            Maybe currentRow;
            Maybe expected;
        };
        // The inspected document stays if it is still selected. If not, the current row takes
        // over, provided that it is selected itself; failing that, the first ID in the set is
        // used, which is q for q and z. An empty selection changes nothing, so the current row a
        // does not count in the last two cases.
        const std::vector<Case> cases = {
            {"still selected, with a smaller ID added", {"a", "m"}, "m", "a", "m"},
            {"no longer selected: the current row", {"a", "q", "z"}, "m", "q", "q"},
            {"no longer selected, current row not selected: the first ID", {"q", "z"}, "m", "a", "q"},
            {"nothing inspected yet", {"q", "z"}, std::nullopt, std::nullopt, "q"},
            {"nothing selected keeps the inspected one", {}, "m", "a", "m"},
            {"nothing selected, nothing inspected", {}, std::nullopt, "a", std::nullopt},
        };
        for (const auto& c : cases) {
            QVERIFY2(
                documenttable::inspectedDocumentAfterSelection(c.selected, c.inspected, c.currentRow) == c.expected,
                c.name);
        }
    }

    void loadTaskFollowsTheSelectedCollection() {
        ScriptedCollections firestore;
        firestore.setPage("users", {remote("users/a", {{"n", FirestoreValue::integer(1)}})}, "next-token");
        firestore.setPage("orders", {remote("orders/o1"), remote("orders/o2")});
        auto store = fixture_.connectedStore(firestore.client);
        // Collections are known but none is selected, so the table shows its panel and the general
        // title, and no load starts.
        store->setCollections({"orders", "users"});
        auto table = shownTable(*store);
        QCOMPARE(panelID(*table), QString("no-collection-state"));
        QCOMPARE(table->windowTitle(), QString("Documents"));

        // A held first page shows the loading placeholder for that path.
        auto gate = firestore.holdNext("users");
        store->openCollectionPath("users");
        // From here on the first load is certain to be under way, so the placeholder can be
        // checked without a race.
        QTRY_VERIFY(gate->hasWaiter());
        QCOMPARE(panelID(*table), QString("document-loading-state"));
        auto* placeholder = qobject_cast<DocumentLoadingPlaceholder*>(table->panelWidget());
        QVERIFY(placeholder);
        QCOMPARE(placeholder->heading(), QString::fromUtf8("Loading users\u2026"));
        QVERIFY(!table->scopeLabel()->isVisible());

        // Another collection cancels the running load before the next starts.
        store->openCollectionPath("orders");
        // Waiting for the recorded path shows that the old load was told to stop. Merely ignoring
        // its result would leave it at the gate.
        QTRY_COMPARE(firestore.cancelledPaths(), std::vector<std::string>{"users"});
        QTRY_COMPARE(shownIDs(*table), (std::vector<std::string>{"o1", "o2"}));
        QCOMPARE(panelID(*table), QString());
        QCOMPARE(table->windowTitle(), QString("orders"));

        store->openCollectionPath("users");
        QTRY_COMPARE(shownIDs(*table), std::vector<std::string>{"a"});
        QCOMPARE(table->scopeLabel()->text(), QString("Showing 1 loaded row; load more to include the next page."));
        // The held call that was cancelled and the complete one just now. A table that loaded
        // again for some other reason would make it more.
        QCOMPARE(firestore.loadsOf("users"), 2);

        // The table going away cancels its load.
        gate = firestore.holdNext("orders");
        store->openCollectionPath("orders");
        // The load must be at its gate before the table is hidden; otherwise there would be
        // nothing to cancel and the list of paths would stay as it was.
        QTRY_VERIFY(gate->hasWaiter());
        table->hide();
        QTRY_COMPARE(firestore.cancelledPaths(), (std::vector<std::string>{"users", "orders"}));
        // After a cancellation the store must not go on reporting a load, or the table would come
        // back with a placeholder that nothing ends.
        QTRY_VERIFY(!store->isLoadingDocuments());
        // Shown again, it loads again.
        table->show();
        // The gate was used up by the cancelled call, so this load gets its page without waiting.
        QTRY_COMPARE(shownIDs(*table), (std::vector<std::string>{"o1", "o2"}));
    }

    void everyPanelAndItsButton() {
        ScriptedCollections firestore;
        auto store = fixture_.connectedStore(firestore.client);
        auto table = shownTable(*store);
        // The cast is valid only while one of the message panels is shown. During loading the
        // widget is a placeholder of another type, so those states are checked by identifier
        // instead.
        auto title = [&] { return static_cast<ui::ContentUnavailablePanel*>(table->panelWidget())->title(); };
        auto description = [&] { return static_cast<ui::ContentUnavailablePanel*>(table->panelWidget())->description(); };

        QCOMPARE(panelID(*table), QString("no-collection-state"));
        QCOMPARE(title(), QString("No collections yet"));
        store->setCollections({"users"});
        QCOMPARE(title(), QString("Choose a collection"));

        // Listing collections wins over a load error.
        store->setDocumentLoadError("Firestore is <unavailable>.");
        QCOMPARE(panelID(*table), QString("document-load-error"));
        QCOMPARE(title(), QString("Could not load collections"));
        QCOMPARE(description(), QString("Firestore is <unavailable>."));
        // The states are set on the store directly, which lets the test hold two of them at once,
        // here the listing and the error.
        store->setIsLoadingCollections(true);
        QCOMPARE(panelID(*table), QString("collection-loading-state"));
        QVERIFY(!table->scopeLabel()->isVisible());
        store->setIsLoadingCollections(false);

        // Retry hands the reload to the store: the selected collection loads.
        firestore.setPage("users", {});
        store->openCollectionPath("users");
        // Waits for the end of the load too. With the number of calls alone, the check below could
        // still meet the loading placeholder.
        QTRY_VERIFY(firestore.loadsOf("users") == 1 && !store->isLoadingDocuments());
        QCOMPARE(panelID(*table), QString("collection-empty-state"));
        QCOMPARE(description(),
                 QString("Create a document after explicitly enabling writes, or choose another collection."));
        store->setDocumentLoadError("Permission denied.");
        QCOMPARE(panelID(*table), QString("document-load-error"));
        QCOMPARE(title(), QString("Could not load documents"));
        auto* retry = panelButton(*table, "document-load-retry");
        QVERIFY(retry);
        QCOMPARE(retry->text(), QString("Retry"));
        retry->click();
        // The second call proves that the button led to a new load and did not just remove the
        // message.
        QTRY_COMPARE(firestore.loadsOf("users"), 2);
        QTRY_COMPARE(panelID(*table), QString("collection-empty-state"));

        // An empty query result: "Show Collection" returns to the collection.
        store->setLastQuery(FirestoreQuery("users", {}, {}, 10));
        QCOMPARE(panelID(*table), QString("query-empty-state"));
        auto* show = panelButton(*table, "show-collection");
        QVERIFY(show);
        show->click();
        // The query has to be forgotten at once. If it stayed, the empty collection loaded next
        // would again be described as an empty query result.
        QVERIFY(!store->lastQuery());
        QTRY_COMPARE(firestore.loadsOf("users"), 3);
        QTRY_COMPARE(panelID(*table), QString("collection-empty-state"));

        // Rows held through a reload and a failure stay on show.
        firestore.setPage("users", {remote("users/a")});
        store->retryDocumentOrCollectionLoad();
        QTRY_COMPARE(shownIDs(*table), std::vector<std::string>{"a"});
        // Loading and a failure are both set, and either would show a panel if there were no rows.
        // With one row loaded, the table and its count stay visible.
        store->setIsLoadingDocuments(true);
        store->setDocumentLoadError("later failure");
        QCOMPARE(panelID(*table), QString());
        QVERIFY(table->scopeLabel()->isVisible());
    }

    // The demo store opens the collection at once, so the panel can be checked in the next line.
    void demoEmptyCollectionSaysSo() {
        auto store = fixture_.demoStore();
        auto table = shownTable(*store);
        store->openCollectionPath("archive");
        QCOMPARE(panelID(*table), QString("collection-empty-state"));
        QCOMPARE(static_cast<ui::ContentUnavailablePanel*>(table->panelWidget())->description(),
                 QString("This sample collection is intentionally empty. Choose another demo collection."));
        QCOMPARE(table->scopeLabel()->text(), QString("Showing 0 loaded rows."));
        // No field names: every slot hidden, sized for an unused column.
        auto* header = table->tableView()->horizontalHeader();
        // Starts at 1 because the ID column stays visible even without documents. The hidden slots
        // have the widths of a column without a heading, the same 104, 140 and 260 that the
        // presenter gives for no title.
        for (int column = 1; column < DocumentTableModel::columnTotal; ++column) {
            QVERIFY(header->isSectionHidden(column));
            QCOMPARE(table->columnWidths(column), (documenttable::ColumnWidths{104, 140, 260}));
            QCOMPARE(table->model()->headerData(column, Qt::Horizontal, DocumentTableModel::PlainToolTipRole).toString(),
                     QString("Unused field column"));
        }
        QVERIFY(!header->isSectionHidden(0));
    }

    void columnWidthsSurviveRowChangesAndResetWithTheColumns() {
        auto store = fixture_.demoStore();
        auto table = shownTable(*store);
        auto* header = table->tableView()->horizontalHeader();
        // Taken once at the start and used until the columns change, because the bounds belong to
        // the heading and not to the rows.
        const auto widths = table->columnWidths(1);
        QCOMPARE(header->sectionSize(1), widths.ideal);
        QVERIFY(widths.minimum >= 104 && widths.maximum >= 420);

        header->resizeSection(1, widths.ideal + 30);
        // A filter, a sort and a selection each make the table update. None of them may undo a
        // width the user has chosen.
        table->filterField()->setText("o");
        clickHeading(*table, 2);
        store->selectDocument(loadedDocument(*store, "users/wren"));
        QCOMPARE(header->sectionSize(1), widths.ideal + 30);
        // Never past the column's bounds.
        header->resizeSection(1, 5000);
        QCOMPARE(header->sectionSize(1), widths.maximum);
        header->resizeSection(1, 10);
        QCOMPARE(header->sectionSize(1), widths.minimum);

        // Other field names: the columns start afresh.
        header->resizeSection(1, widths.ideal + 30);
        store->openCollectionPath("settings");
        QCOMPARE(table->model()->headerData(1, Qt::Horizontal).toString(), QString("channel"));
        QCOMPARE(header->sectionSize(1), table->columnWidths(1).ideal);
    }

    void fieldCellsShowOneLineAndTheWholeValueAsTooltip() {
        ScriptedCollections firestore;
        // "text" is in both notes and the other two names in one each, so "text" comes first and
        // "empty" and "html" follow by name. The markup and the ampersand are there for the
        // tooltip check.
        firestore.setPage("notes", {remote("notes/a", {{"text", FirestoreValue::string("first\nsecond")},
                                                      {"html", FirestoreValue::string("<b>bold</b> & more")},
                                                      {"empty", FirestoreValue::string("")}}),
                                    remote("notes/b", {{"text", FirestoreValue::string("plain")}})});
        auto store = fixture_.connectedStore(firestore.client);
        auto table = shownTable(*store);
        store->openCollectionPath("notes");
        QTRY_COMPARE(shownIDs(*table).size(), std::size_t(2));
        const auto names = table->model()->visibleFieldNames();
        QCOMPARE(names, (std::vector<std::string>{"text", "empty", "html"}));
        auto* header = table->tableView()->horizontalHeader();
        // Three names fill the sections 1 to 3. The check looks at the first section that must be
        // hidden and at the last.
        QVERIFY(!header->isSectionHidden(3) && header->isSectionHidden(4) && header->isSectionHidden(6));

        QCOMPARE(cellText(*table, "a", 1), QString("first second"));
        QCOMPARE(cellText(*table, "a", 1, DocumentTableModel::PlainToolTipRole), QString("first\nsecond"));
        QCOMPARE(cellText(*table, "a", 2), QString(""));
        QCOMPARE(cellText(*table, "a", 2, DocumentTableModel::PlainToolTipRole), QString(""));
        QCOMPARE(cellText(*table, "a", 2, Qt::ToolTipRole), QString());
        // An empty string is a value. The cell looks blank, but it must not count as missing and
        // show the dash.
        QVERIFY(!table->model()->index(rowOf(*table, "a"), 2).data(DocumentTableModel::MissingValueRole).toBool());
        // Data in a tooltip is escaped, never rendered.
        const QString tooltip = cellText(*table, "a", 3, Qt::ToolTipRole);
        QVERIFY(tooltip.contains("&lt;b&gt;bold&lt;/b&gt; &amp; more"));
        QVERIFY(!tooltip.contains("<b>"));
        QCOMPARE(cellText(*table, "b", 3), QString::fromUtf8("\u2014"));
        QCOMPARE(cellText(*table, "b", 3, DocumentTableModel::PlainToolTipRole), QString("Field is not present"));
    }

    void filterFieldLivesInTheToolbarWithTheTable() {
        auto store = fixture_.demoStore();
        // Declared after the store, so it is destroyed first together with the table it owns,
        // which still refers to the store.
        QMainWindow window;
        auto* toolbar = window.addToolBar("Workspace");
        auto* table = new DocumentTable(*store);
        window.setCentralWidget(table);
        table->installFilterField(toolbar);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QString("users"));

        // A QPointer turns null when its object is deleted. That makes it possible to ask later
        // whether the field went away, without touching a dangling pointer.
        QPointer<QLineEdit> field = toolbar->findChild<QLineEdit*>("document-filter-field");
        QVERIFY(field);
        QCOMPARE(field, table->filterField());
        QCOMPARE(field->placeholderText(), QString("Filter loaded documents"));
        QVERIFY(table->filterFieldAction()->isVisible());
        QTest::keyClicks(field, "wren");
        QCOMPARE(shownIDs(*table), std::vector<std::string>{"wren"});

        // Hidden with the table, removed with it.
        table->hide();
        QVERIFY(!table->filterFieldAction()->isVisible());
        table->show();
        QVERIFY(table->filterFieldAction()->isVisible());
        // Deletes the table while its toolbar lives on. The field sits in the toolbar, so the
        // table has to remove it, and a leftover action would pile up with each new table.
        delete table;
        QVERIFY(!field);
        QVERIFY(toolbar->actions().isEmpty());

        // The table comes back with an empty search field.
        auto* again = new DocumentTable(*store);
        window.setCentralWidget(again);
        again->installFilterField(toolbar);
        QCOMPARE(toolbar->actions().size(), 1);
        QCOMPARE(again->filterField()->text(), QString());
        QCOMPARE(shownIDs(*again).size(), std::size_t(5));
    }

    void inTheWorkspaceWindow() {
        WindowFixture windows;
        auto& window = windows.openDemoWindow();
        // Finds the view by its object name and climbs the parents to the table around it. It is a
        // function and not a pointer kept once, because leaving the demo destroys the table and
        // starting it again makes another.
        auto tableIn = [&]() -> DocumentTable* {
            auto* view = windows.find<QTableView>("document-table");
            for (QObject* object = view; object; object = object->parent()) {
                if (auto* table = qobject_cast<DocumentTable*>(object)) return table;
            }
            return nullptr;
        };
        auto* table = tableIn();
        QVERIFY(table);
        QCOMPARE(shownIDs(*table), (std::vector<std::string>{"joran", "orla", "pavel", "sunniva", "wren"}));
        QCOMPARE(window.windowTitle(), QString("users"));
        QCOMPARE(windows.find<QLabel>("loaded-row-scope")->text(), QString("Showing 5 loaded rows."));

        auto* field = windows.find<QLineEdit>("document-filter-field");
        QVERIFY(field && field->isVisible());
        QTest::keyClicks(field, "castellane");
        QCOMPARE(shownIDs(*table), std::vector<std::string>{"wren"});

        windows.store().openCollectionPath("settings");
        QCOMPARE(window.windowTitle(), QString("settings"));
        // The filter stays when another collection is opened, and no document there contains
        // "castellane".
        QVERIFY(windows.find("filter-empty-state")->isVisible());

        // Leaving the workspace takes the table and its field away; back in
        // the demo the field starts empty.
        windows.store().leaveDemo();
        // Waits, because the old widgets may be removed only when the event loop runs again.
        QTRY_VERIFY(!windows.find<QTableView>("document-table"));
        QVERIFY(!windows.find("document-filter-field"));
        windows.store().startDemo();
        QTRY_VERIFY(windows.find<QTableView>("document-table"));
        QCOMPARE(windows.find<QLineEdit>("document-filter-field")->text(), QString());
        QCOMPARE(shownIDs(*tableIn()).size(), std::size_t(5));
    }

    void connectedWindowLoadsTheOpenedCollection() {
        ScriptedCollections firestore;
        // Out of order on purpose. The table has to show o1, o2, o10, with digits compared by
        // value, while the store keeps o2 in front.
        firestore.setPage("orders", {remote("orders/o2"), remote("orders/o10"), remote("orders/o1")});
        WindowFixture windows;
        auto& window = windows.openConnectedWindow(firestore.client);
        auto& store = windows.store();
        store.setCollections({"orders"});
        // The panel is looked up twice: the first call protects the second from a null pointer as
        // long as the panel does not exist.
        QTRY_VERIFY(windows.find("no-collection-state") && windows.find("no-collection-state")->isVisible());
        QCOMPARE(window.windowTitle(), QString("Documents"));

        store.openCollectionPath("orders");
        auto* view = windows.find<QTableView>("document-table");
        QTRY_COMPARE(view->model()->rowCount(), 3);
        QStringList ids;
        for (int row = 0; row < 3; ++row) ids << view->model()->index(row, 0).data().toString();
        QCOMPARE(ids, (QStringList{"o1", "o2", "o10"}));
        QCOMPARE(window.windowTitle(), QString("orders"));
        // Opening a collection must lead to one load, although both the window and the table react
        // to the change.
        QCOMPARE(firestore.loadsOf("orders"), 1);
        // The first document of the loaded page is selected, not the first row on show, which
        // would be o1.
        QCOMPARE(store.selectedDocumentID(), std::optional<std::string>("o2"));
        QCOMPARE(view->accessibleName(), QString("Documents in orders"));
    }

    void shimmerRunsOneAnimationWhileShown() {
        DocumentLoadingPlaceholder placeholder;
        // Relies on the variable removed in initTestCase; with it set there would be no animation
        // to look at.
        QVERIFY(!placeholder.reducesMotion());
        QCOMPARE(placeholder.bars().size(), std::size_t(24));
        auto* animation = placeholder.shimmerAnimation();
        QVERIFY(animation);
        QCOMPARE(animation->duration(), 1150);
        // In Qt a loop count of -1 repeats until the animation is stopped. Nothing else would end
        // it, so hiding the placeholder has to.
        QCOMPARE(animation->loopCount(), -1);
        QCOMPARE(animation->startValue().toReal(), -320.0);
        QCOMPARE(animation->endValue().toReal(), 320.0);
        QCOMPARE(animation->state(), QAbstractAnimation::Stopped);
        QCOMPARE(placeholder.objectName(), QString("document-loading-state"));
        QCOMPARE(placeholder.accessibleName(), QString("Loading documents"));
        QCOMPARE(placeholder.accessibleDescription(), QString("The document table will appear when loading finishes"));

        placeholder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&placeholder));
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        // The offset starts at -320, so any greater value shows that time really moves the sweep
        // and that the animation is not merely marked as running.
        QTRY_VERIFY(placeholder.shimmerOffset() > -320);
        for (auto* bar : placeholder.bars()) QVERIFY(bar->drawsHighlight());
        placeholder.hide();
        QCOMPARE(animation->state(), QAbstractAnimation::Stopped);
        // Shown anew, the sweep starts from the left.
        placeholder.show();
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        // Checked straight after show(), before further events run. The sweep covers 640 pixels in
        // 1150 ms, so an offset resumed from the middle would lie well above -300.
        QVERIFY(placeholder.shimmerOffset() < -300);

        placeholder.setCollection(std::string("users/orla/posts"));
        QCOMPARE(placeholder.heading(), QString::fromUtf8("Loading users/orla/posts\u2026"));
        QCOMPARE(placeholder.accessibleName(), QString("Loading users/orla/posts"));
    }

    void reducedMotionNeverAnimates() {
        // Set for the constructor alone and removed right after it. The placeholder keeps what it
        // read then, and the tests that follow see the variable unset again.
        qputenv("TAMREL_REDUCE_MOTION", "1");
        DocumentLoadingPlaceholder placeholder;
        qunsetenv("TAMREL_REDUCE_MOTION");
        QVERIFY(placeholder.reducesMotion());
        QVERIFY(!placeholder.shimmerAnimation());
        placeholder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&placeholder));
        // Gives a running animation time to move. The offset still stands at its starting value
        // afterwards, so nothing drives it.
        QTest::qWait(50);
        QCOMPARE(placeholder.shimmerOffset(), -320.0);
        for (auto* bar : placeholder.bars()) QVERIFY(!bar->drawsHighlight());
        // Also looks among the children, in case an animation was created without being returned
        // by shimmerAnimation().
        QVERIFY(placeholder.findChildren<QPropertyAnimation*>().isEmpty());
    }

    void collectionLoadingPlaceholderTexts() {
        CollectionLoadingPlaceholder placeholder;
        QCOMPARE(placeholder.objectName(), QString("collection-loading-state"));
        QCOMPARE(placeholder.accessibleName(), QString("Loading collections"));
        QStringList texts;
        for (auto* label : placeholder.findChildren<QLabel*>()) {
            // Plain text on every label keeps Qt from guessing at markup in what it shows.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            texts << label->text();
        }
        // Compared as a list, so the heading has to be found before the line that explains it.
        QCOMPARE(texts, (QStringList{QString::fromUtf8("Loading collections\u2026"),
                                     "Checking the selected Firestore database."}));
        QVERIFY(placeholder.autoFillBackground());
    }
};

// Widgets need a QApplication, which this main creates before it runs the slots. The .moc include
// that follows is needed because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(DocumentTableTests)
#include "DocumentTableTests.moc"
