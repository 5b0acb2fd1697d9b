// The workspace sidebar: its texts and rules as tables of cases, then its
// wiring to the store in a workspace window.

#include "WindowFixture.h"

#include "Widgets/SymbolTextLabel.h"
#include "Widgets/Tones.h"
#include "Window/SidebarPresenter.h"
#include "Window/WorkspaceSidebar.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

// QVariant has to know a type before a test table can use it as a column. The macro specialises a
// Qt template, so it stands at global scope, outside the anonymous namespace below, and names the
// mode with its full namespace.
Q_DECLARE_METATYPE(tamrel::app::WorkspaceMode)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// Eleven names are one more than the ten up to which the filter field stays hidden. Only "orders"
// and "Records" contain "ord", the second across its middle and under a capital R, and the names
// are unsorted, so a filter result also shows whether the store's order was kept. "projects" is
// left out; a test that needs it appends it.
std::vector<std::string> elevenCollections() {
    return {"accounts", "orders", "Records", "users", "events",  "logs",
            "items",    "teams",  "audits",  "carts", "invoices"};
}

// Reads the display text from the model rather than from the painted rows, so the result is the
// same whether or not the view is visible or scrolled.
QStringList rowTexts(QListView* view) {
    QStringList texts;
    for (int row = 0; row < view->model()->rowCount(); ++row) texts << view->model()->index(row, 0).data().toString();
    return texts;
}

// Clicks the centre of a row as a user would. The click goes to the viewport because visualRect
// gives viewport coordinates. The view must be visible with the row laid out; otherwise the check
// fails, which by default ends only this helper, and the calling test goes on, already marked as
// failed.
void clickRow(QListView* view, int row) {
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QVERIFY2(rect.isValid(), "the row is not laid out");
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// Asks for the selected row, not the current one: a list can have a current row with nothing
// selected. An empty string means that no row is highlighted.
QString selectedRow(QListView* view) {
    const auto rows = view->selectionModel()->selectedRows();
    return rows.isEmpty() ? QString() : rows.first().data().toString();
}

// Each call draws a fresh random ID, so two queries with the same name stay distinct. The default
// project is the one whose queries the demo window lists; another project ID makes a query that
// the sidebar must leave out.
SavedQuery savedQuery(const std::string& name, const std::string& collection, bool favorite,
                      const std::string& projectID = "demo-project") {
    return SavedQuery{Uuid::random(),
                      name,
                      FirestoreQuery(collection, {}, {}, 50),
                      std::nullopt,
                      projectID,
                      "(default)",
                      favorite,
                      instantFromUnixSeconds(1'700'000'000),
                      instantFromUnixSeconds(1'700'000'000)};
}

// Dereferences the selected document without a check, so the store must have one open, as the demo
// does at its start. The document is copied, so the staged change does not depend on what the
// store selects later.
StagedChange stagedDelete(const WorkspaceStore& store) {
    const FirestoreDocument document = *store.selectedDocument();
    return StagedChange{Uuid::random(), ChangeOperation::delete_,
                        document.name,  document,
                        std::nullopt,   instantFromUnixSeconds(1'700'000'000),
                        std::nullopt,   std::nullopt,
                        std::nullopt};
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills
// the table for the slot of the same name, which then runs once per row. The first group calls the
// sidebar functions directly, without a window; the later group builds a new WindowFixture in each
// test, so no store or widget state passes from one test to the next.
class SidebarTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once, before the first test, so the preparation is done before any window
    // is built.
    void initTestCase() { prepareWindowTests(); }

    // --- Texts and rules -----------------------------------------------------------------------

    void modeLineByMode_data() {
        // The column names are the keys that QFETCH and QTEST look up at run time, and the C++
        // type must match the column's. Row values follow the order of these calls. A string
        // literal streamed into a row is stored as a QString.
        QTest::addColumn<WorkspaceMode>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tone");
        QTest::newRow("demo") << WorkspaceMode::demo << "Demo workspace"
                              << "sparkles"
                              << "orange";
        QTest::newRow("connected") << WorkspaceMode::connected << "Connected to Firebase"
                                   << "checkmark.circle.fill"
                                   << "green";
        QTest::newRow("disconnected") << WorkspaceMode::disconnected << "Not connected"
                                      << "bolt.slash.fill"
                                      << "secondary";
    }
    void modeLineByMode() {
        QFETCH(WorkspaceMode, mode);
        // QTEST compares a value with the column of the given name in the current row. The tone is
        // compared by its name, so the table can hold plain text and a failure prints readable
        // words.
        const auto line = sidebar::modeLine(mode);
        QTEST(line.text, "text");
        QTEST(line.symbol, "symbol");
        QTEST(ui::toneName(line.tone), "tone");
    }

    void workspaceButtonsByModeAccountsAndStaging_data() {
        // The three inputs are independent: the mode and the presence of accounts choose the
        // button, while staged changes only disable it and swap its tooltip. The demo rows
        // therefore come in pairs with the same text and identifier.
        QTest::addColumn<WorkspaceMode>("mode");
        QTest::addColumn<bool>("hasAccounts");
        QTest::addColumn<bool>("staged");
        QTest::addColumn<QString>("text");  // empty: no button
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("tooltip");

        QTest::newRow("demo, accounts") << WorkspaceMode::demo << true << false << "Return to Firebase"
                                        << "return-to-firebase"
                                        << "Return to the Firebase account that was active before the demo.";
        QTest::newRow("demo, accounts, staged")
            << WorkspaceMode::demo << true << true << "Return to Firebase"
            << "return-to-firebase"
            << "Review or discard pending demo changes before returning to Firebase.";
        // Without an account there is nothing to return to, so the demo offers a different button
        // under its own identifier, and its staged tooltip does not mention Firebase.
        QTest::newRow("demo, no account") << WorkspaceMode::demo << false << false << "Leave demo"
                                          << "leave-demo"
                                          << "Return to the disconnected welcome screen.";
        QTest::newRow("demo, no account, staged") << WorkspaceMode::demo << false << true << "Leave demo"
                                                  << "leave-demo"
                                                  << "Review or discard pending demo changes before leaving.";
        QTest::newRow("connected") << WorkspaceMode::connected << true << false << "Explore local demo"
                                   << "connected-start-demo"
                                   << "Open Tamrel's built-in sample data without reading or writing Firebase.";
        QTest::newRow("connected, staged")
            << WorkspaceMode::connected << true << true << "Explore local demo"
            << "connected-start-demo"
            << "Review or discard pending changes before leaving this Firebase workspace.";
        // Accounts are present here on purpose: a disconnected workspace gets no button even so.
        QTest::newRow("disconnected") << WorkspaceMode::disconnected << true << false << ""
                                      << ""
                                      << "";
    }
    void workspaceButtonsByModeAccountsAndStaging() {
        QFETCH(WorkspaceMode, mode);
        QFETCH(bool, hasAccounts);
        QFETCH(bool, staged);
        QFETCH(QString, text);
        const auto buttons = sidebar::workspaceButtons(mode, hasAccounts, staged);
        // An empty text column stands for an empty button list. The early return also keeps the
        // indexing below away from an empty vector.
        if (text.isEmpty()) {
            QVERIFY(buttons.empty());
            return;
        }
        // QCOMPARE leaves the test when it fails, so buttons[0] is read only when exactly one
        // button exists.
        QCOMPARE(buttons.size(), std::size_t(1));
        QCOMPARE(buttons[0].text, text);
        QTEST(buttons[0].identifier, "identifier");
        QTEST(buttons[0].tooltip, "tooltip");
        // Enabled has no column of its own because it follows from the input: a button is enabled
        // exactly when nothing is staged.
        QCOMPARE(buttons[0].enabled, !staged);
    }

    void summaryLines() {
        // The ampersand in the name must come through single and unescaped, since the function
        // returns the text as data and not as a button caption with a mnemonic. With no account
        // the line falls back to "Connected" instead of ending after the colon.
        const TamrelAccount account{Uuid::random(),      "Ada & Co",   std::nullopt,
                                    AccountKind::google, std::nullopt, std::nullopt};
        QCOMPARE(sidebar::accountLine(account), QString("Account: Ada & Co"));
        QCOMPARE(sidebar::accountLine(std::nullopt), QString("Account: Connected"));
        QCOMPARE(sidebar::projectLine("my-project"), QString("Project: my-project"));
        QCOMPARE(sidebar::databaseLine("(default)"), QString("Database: (default)"));
    }

    void databaseTooltipIsExact_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("tooltip");
        // The escapes are typographic quotation marks, which fromUtf8 decodes from the literal's
        // bytes.
        const QString standard =
            QString::fromUtf8("\u201C(default)\u201D is Firebase's standard Firestore database ID.");
        const QString other = "The active Firestore database ID.";
        QTest::newRow("(default)") << "(default)" << standard;
        // The standard ID is matched exactly. Dropping the parentheses or changing the case gives
        // another database name, which gets the general tooltip.
        QTest::newRow("Default") << "Default" << other;
        QTest::newRow("(DEFAULT)") << "(DEFAULT)" << other;
        QTest::newRow("named") << "reports" << other;
    }
    void databaseTooltipIsExact() {
        QFETCH(QString, database);
        QTEST(sidebar::databaseTooltip(database.toStdString()), "tooltip");
    }

    void collectionFilterAndCounts_data() {
        QTest::addColumn<std::vector<std::string>>("collections");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<std::vector<std::string>>("shown");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("emptyText");

        // The filter is trimmed and matched without regard to case. "  ORD " becomes "ORD", which
        // is found in "orders" and "Records", the second and third of the eleven names, so two are
        // shown in store order and the label reads "2 of 11".
        const auto eleven = elevenCollections();
        QTest::newRow("trimmed, any case, store order")
            << eleven << "  ORD " << std::vector<std::string>{"orders", "Records"} << "2 of 11"
            << "2 of 11 collections shown"
            << "No matching collections";
        // Matching and counting look at the filter differently. Three spaces trim to nothing, so
        // all eleven names match, but the count goes by the untrimmed text, which is not empty,
        // and takes the "11 of 11" form instead of a plain "11".
        QTest::newRow("spaces alone list all, counted as a filter") << eleven << "   " << eleven << "11 of 11"
                                                                    << "11 of 11 collections shown"
                                                                    << "No matching collections";
        QTest::newRow("no match") << eleven << "zzz" << std::vector<std::string>{} << "0 of 11"
                                  << "0 of 11 collections shown"
                                  << "No matching collections";
        // Trimming covers line breaks and tabs as well as spaces, so pasted text such as
        // "\nlogs\t" still finds "logs".
        QTest::newRow("line breaks trimmed") << eleven << "\nlogs\t" << std::vector<std::string>{"logs"} << "1 of 11"
                                             << "1 of 11 collections shown"
                                             << "No matching collections";
        // With an empty filter the count is a bare number and the placeholder speaks of no
        // collections at all, not of no matches.
        QTest::newRow("empty database") << std::vector<std::string>{} << "" << std::vector<std::string>{} << "0"
                                        << "0 collections"
                                        << "No collections";
        // The noun stays plural for one collection. The placeholder text depends on the filter
        // alone, so it can be asked for even when rows are shown.
        QTest::newRow("one collection, plural noun")
            << std::vector<std::string>{"users"} << "" << std::vector<std::string>{"users"} << "1"
            << "1 collections"
            << "No collections";
        // "äRZ" matches "Ärzte" only if Ä and ä are folded together. Lowering ASCII letters alone
        // would leave the first letters different and show 0 of 2.
        QTest::newRow("case folding beyond ASCII")
            << std::vector<std::string>{"Ärzte", "users"} << "äRZ" << std::vector<std::string>{"Ärzte"} << "1 of 2"
            << "1 of 2 collections shown"
            << "No matching collections";
    }
    void collectionFilterAndCounts() {
        QFETCH(std::vector<std::string>, collections);
        QFETCH(QString, filter);
        QFETCH(std::vector<std::string>, shown);
        // The size of the real result feeds the labels below, so the counts are tested together
        // with the filter that produces them.
        const auto result = sidebar::filteredCollections(collections, filter);
        QCOMPARE(result, shown);
        QTEST(sidebar::collectionCountLabel(result.size(), collections.size(), filter), "count");
        QTEST(sidebar::collectionCountAccessibleName(result.size(), collections.size(), filter), "spoken");
        QTEST(sidebar::emptyCollectionsText(filter), "emptyText");
    }

    void filterFieldAboveTenCollections() {
        // The limit is exclusive: ten collections still go without the field and the eleventh
        // brings it.
        QVERIFY(!sidebar::showsCollectionFilter(0));
        QVERIFY(!sidebar::showsCollectionFilter(10));
        QVERIFY(sidebar::showsCollectionFilter(11));
    }

    void newSelectionClearsFilter_data() {
        // A QString column cannot hold an empty optional, so "-" stands for no selection and the
        // test turns it back into nullopt.
        QTest::addColumn<QString>("selection");  // "-" for none
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("clears");
        QTest::newRow("path contains filter") << "orders"
                                              << "ORD" << false;
        QTest::newRow("path without filter") << "users"
                                             << "ord" << true;
        // The filter is looked for in the whole path, so a match in the last segment is enough to
        // keep it.
        QTest::newRow("subcollection path contains it") << "users/a/orders"
                                                        << "ord" << false;
        // Unlike the list filter, this rule does not trim. " ord" with its leading space does not
        // occur in "orders", so the filter is cleared although the list would have shown that row.
        QTest::newRow("untrimmed filter is matched as typed") << "orders"
                                                              << " ord" << true;
        QTest::newRow("no selection") << "-"
                                      << "ord" << false;
        // Nothing is there to clear, so the answer is false even though the selection changed.
        QTest::newRow("empty filter") << "users"
                                      << "" << false;
    }
    void newSelectionClearsFilter() {
        QFETCH(QString, selection);
        QFETCH(QString, filter);
        const auto path = selection == "-" ? std::nullopt : std::optional<std::string>(selection.toStdString());
        QTEST(sidebar::selectionClearsFilter(path, filter), "clears");
    }

    void choosingARowOpensOnlyAnotherPath() {
        using Path = std::optional<std::string>;
        // The first argument is the chosen row, the second the path that is open now. The result
        // is the path to open, or nothing when the choice changes nothing.
        QCOMPARE(sidebar::collectionToOpen(Path("orders"), Path("users")), Path("orders"));
        // Paths are compared whole. With users/a/orders open, choosing "users" is a real change
        // and leads back up to the parent collection.
        QCOMPARE(sidebar::collectionToOpen(Path("users"), Path("users/a/orders")), Path("users"));
        QCOMPARE(sidebar::collectionToOpen(Path("users"), std::nullopt), Path("users"));
        QCOMPARE(sidebar::collectionToOpen(Path("users"), Path("users")), Path());
        // A cleared selection must not be taken as a wish to close the open collection.
        QCOMPARE(sidebar::collectionToOpen(std::nullopt, Path("users")), Path());
    }

    void dataToolTipsShowTheTextAsTyped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unchanged");
        // The second column says whether the tooltip equals its input. Text that Qt would not take
        // for markup passes through untouched, since escaping its ampersands would make them show
        // up as entities.
        QTest::newRow("plain") << "orders" << true;
        QTest::newRow("ampersand") << "R&D & more" << true;
        QTest::newRow("markup") << "<b>bold</b> & <i>x</i>" << false;
        // HTML normally folds a line break into a space, so this row makes sure that a break
        // survives along with the literal tags.
        QTest::newRow("line break and markup") << "<u>a</u>\nb" << false;
    }
    void dataToolTipsShowTheTextAsTyped() {
        QFETCH(QString, text);
        const QString tooltip = sidebar::dataToolTip(text);
        QTEST(tooltip == text, "unchanged");
        // Qt tooltips switch to rich text when this check says so. In that case the string is
        // rendered as HTML, and the plain text a reader would see must equal the original, tags
        // included. Otherwise the tooltip is shown as it is.
        if (Qt::mightBeRichText(tooltip)) {
            QTextDocument shown;
            shown.setHtml(tooltip);
            QCOMPARE(shown.toPlainText(), text);
        }
    }

    void savedQuerySymbolsAndHeader() {
        // The chevron shows the present state, while the accessible name tells what a press will
        // do: an expanded section points down and is called "Collapse Saved Queries".
        QCOMPARE(sidebar::savedQuerySymbol(true), QString("star.fill"));
        QCOMPARE(sidebar::savedQuerySymbol(false), QString("star"));
        QCOMPARE(sidebar::savedQueriesChevron(true), QString("chevron.down"));
        QCOMPARE(sidebar::savedQueriesChevron(false), QString("chevron.right"));
        QCOMPARE(sidebar::savedQueriesHeaderAccessibleName(true), QString("Collapse Saved Queries"));
        QCOMPARE(sidebar::savedQueriesHeaderAccessibleName(false), QString("Expand Saved Queries"));
    }

    // --- In the window ---------------------------------------------------------------------------

    void sidebarReadsInEitherAppearance() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        auto* leaveDemo = fixture.find<QPushButton>("leave-demo");
        auto* header = fixture.find<QPushButton>("saved-queries-header");
        auto* count = fixture.find<QLabel>("saved-queries-count");
        auto* list = fixture.find<QListView>("collection-list");
        QVERIFY(leaveDemo && header && count && list);
        // The header button carries its caption in a child label instead of its own text, so the
        // label is found by its words.
        QLabel* title = nullptr;
        for (auto* label : header->findChildren<QLabel*>()) {
            if (label->text() == "Saved Queries") title = label;
        }
        QVERIFY(title);
        // Dark comes twice so that the change is tested in both directions, and a colour left over
        // from the light pass would show in the third.
        for (const char* appearance : {"Dark", "Light", "Dark"}) {
            store.setAppearance(appearance);
            // Lets pending events be handled before the palettes are read.
            QCoreApplication::processEvents();
            const QPalette window = fixture.window().palette();
            // Lightness runs from 0 to 255, so 128 splits dark from light. The std::string makes
            // this a comparison of contents and not of pointers.
            QCOMPARE(window.color(QPalette::Window).lightness() < 128, appearance == std::string("Dark"));
            // Buttons and lists with a style sheet take the window's colours.
            QCOMPARE(leaveDemo->palette().color(QPalette::ButtonText), window.color(QPalette::ButtonText));
            QCOMPARE(title->palette().color(QPalette::WindowText), window.color(QPalette::WindowText));
            // The count is dimmed: its colour is the secondary tone worked out from the window's
            // palette, not one of the palette's own text colours.
            QCOMPARE(count->palette().color(QPalette::WindowText), ui::toneColor(ui::Tone::Secondary, window));
            for (const auto role : {QPalette::Text, QPalette::Highlight, QPalette::HighlightedText}) {
                QCOMPARE(list->palette().color(role), window.color(role));
                // The viewport and the scroll bar are widgets of their own with their own
                // palettes, so a list with the right colours does not prove that these have them.
                QCOMPARE(list->viewport()->palette().color(role), window.color(role));
            }
            QCOMPARE(list->verticalScrollBar()->palette().color(QPalette::Button), window.color(QPalette::Button));
        }
    }

    void demoSummaryFollowsAccountsAndStaging() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        auto* sidebarView = fixture.find<WorkspaceSidebar>("workspace-sidebar");
        QVERIFY(sidebarView);
        QCOMPARE(sidebarView->accessibleName(), QString("Workspace navigation"));

        auto* mode = fixture.find<ui::SymbolTextLabel>("workspace-mode");
        QCOMPARE(mode->text(), QString("Demo workspace"));
        QCOMPARE(mode->symbol(), QString("sparkles"));
        QCOMPARE(mode->property("tone").toString(), QString("orange"));
        QVERIFY(fixture.find<QLabel>("workspace-local-sample-data")->isVisible());
        QVERIFY(!fixture.find("workspace-account")->isVisible());

        // Both buttons exist from the start and only their visibility changes, so the two pointers
        // serve the whole test.
        auto* leave = fixture.find<QPushButton>("leave-demo");
        auto* returnButton = fixture.find<QPushButton>("return-to-firebase");
        QVERIFY(leave->isVisible() && leave->isEnabled());
        QVERIFY(!returnButton->isVisible());

        // A saved account turns "Leave demo" into "Return to Firebase".
        store.setAccounts({fixture.stores().connectedAccount().account});
        // No event loop runs between the store call and these checks, so the sidebar has to follow
        // the store's changes synchronously.
        QVERIFY(returnButton->isVisible() && returnButton->isEnabled());
        QVERIFY(!leave->isVisible());
        QCOMPARE(returnButton->toolTip(), QString("Return to the Firebase account that was active before the demo."));

        // Needs the document that the demo opens with, because stagedDelete reads the store's
        // selection.
        store.setStagedChanges({stagedDelete(store)});
        QVERIFY(!returnButton->isEnabled());
        QCOMPARE(returnButton->toolTip(),
                 QString("Review or discard pending demo changes before returning to Firebase."));

        // Taking the account away while a change is staged swaps the buttons again, and the one
        // that appears must already be disabled and carry its own staged tooltip.
        store.setAccounts({});
        QVERIFY(leave->isVisible() && !leave->isEnabled());
        QCOMPARE(leave->toolTip(), QString("Review or discard pending demo changes before leaving."));

        // The staged change has to go first, since a disabled button ignores the click.
        store.setStagedChanges({});
        QTest::mouseClick(leave, Qt::LeftButton);
        QCOMPARE(store.workspaceMode(), WorkspaceMode::disconnected);
        QVERIFY(fixture.window().currentLayout().showsWelcome);
    }

    void connectedSummaryAndTheWayIntoTheDemoAndBack() {
        WindowFixture fixture;
        auto store = WorkspaceStore::disconnected(fixture.stores().servicesOver(reachableFirestore()));
        const AccountRecord& record = fixture.stores().connectedAccount();
        // The store's internal record and its public account list are both filled before
        // activation, so the connected state rests on the same account in both.
        StoreTestAccess::accountRecords(*store) = {record};
        store->setAccounts({record.account});
        // Waits for the activation to finish. The window is opened only afterwards, so the sidebar
        // is built from a store that is already connected and not through a change of mode.
        await(StoreTestAccess::activate(*store, record));
        QVERIFY(store->isProjectContextResolved());
        fixture.openWindow(store);

        QCOMPARE(fixture.find<ui::SymbolTextLabel>("workspace-mode")->text(), QString("Connected to Firebase"));
        QCOMPARE(fixture.find<ui::SymbolTextLabel>("workspace-mode")->symbol(), QString("checkmark.circle.fill"));
        QCOMPARE(fixture.find<ui::SymbolTextLabel>("workspace-mode")->property("tone").toString(), QString("green"));
        auto* account = fixture.find<ui::SymbolTextLabel>("workspace-account");
        QCOMPARE(account->text(), QString("Account: Test service account"));
        QCOMPARE(account->symbol(), QString("person.crop.circle"));
        QCOMPARE(fixture.find<ui::SymbolTextLabel>("workspace-project")->text(), QString("Project: test-project"));
        auto* database = fixture.find<ui::SymbolTextLabel>("workspace-database");
        QCOMPARE(database->text(), QString("Database: (default)"));
        QCOMPARE(database->symbol(), QString("cylinder"));
        // Only the beginning is checked here, to show that the tooltip is wired up; its exact
        // wording is covered by the table above.
        QVERIFY(database->toolTip().startsWith(QString::fromUtf8("\u201C(default)\u201D")));
        QVERIFY(!fixture.find("workspace-local-sample-data")->isVisible());

        // Without a selected account the line still reads as connected.
        store->setSelectedAccountID(std::nullopt);
        QCOMPARE(account->text(), QString("Account: Connected"));
        // Restores the selection before the trip through the demo, whose last check expects this
        // same account to be selected.
        store->setSelectedAccountID(record.account.id);

        auto* explore = fixture.find<QPushButton>("connected-start-demo");
        QVERIFY(explore->isVisible() && explore->isEnabled());
        QCOMPARE(explore->accessibleName(), QString("Explore local demo"));
        QTest::mouseClick(explore, Qt::LeftButton);
        QCOMPARE(store->workspaceMode(), WorkspaceMode::demo);

        // The sidebar of the demo offers the way back to the account.
        auto* returnButton = fixture.find<QPushButton>("return-to-firebase");
        QVERIFY(returnButton && returnButton->isVisible());
        QTest::mouseClick(returnButton, Qt::LeftButton);
        // Entering the demo is checked at once, but returning reconnects in the background, so the
        // mode and then the status are waited for. qWaitFor keeps the event loop running and gives
        // up with false after its timeout.
        QVERIFY(QTest::qWaitFor([&] { return store->workspaceMode() == WorkspaceMode::connected; }));
        QVERIFY(QTest::qWaitFor([&] { return store->connectionStatus() == "Connected"; }));
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(record.account.id));
    }

    void collectionListFilterCountsAndSelection() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        auto* list = fixture.find<QListView>("collection-list");
        auto* filter = fixture.find<QLineEdit>("collection-filter");
        auto* count = fixture.find<QLabel>("collection-count");
        QVERIFY(list && filter && count);

        // The demo's three collections: no filter field; "users" is open.
        QCOMPARE(rowTexts(list), QStringList({"users", "projects", "settings"}));
        QVERIFY(!filter->isVisible());
        QCOMPARE(count->text(), QString("3"));
        QCOMPARE(count->accessibleName(), QString("3 collections"));
        QCOMPARE(selectedRow(list), QString("users"));
        QCOMPARE(list->model()->index(0, 0).data(Qt::ToolTipRole).toString(), QString("users"));
        QCOMPARE(list->model()->index(0, 0).data(CollectionIDListModel::SymbolRole).toString(),
                 QString("rectangle.stack"));

        // Choosing a row opens it through the store.
        clickRow(list, 1);
        QCOMPARE(store.selectedCollection(), std::optional<std::string>("projects"));
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the status begins with "Showing ".
        QCOMPARE(store.queryStatus().rfind("Showing ", 0), std::size_t(0));
        // Choosing the open one again calls nothing.
        auto statuses = queryStatusHistory(store);
        // The history starts after the first click, so it would catch any status that a repeated
        // query sets. An empty one shows that the click did not reach the query.
        clickRow(list, 1);
        QVERIFY(statuses->empty());

        // Eleven collections bring the field; the filter narrows the list.
        auto collections = elevenCollections();
        // Keeps the open collection in the list, which makes twelve. The missing highlight further
        // down is then due to the filter and not to an absent name.
        collections.push_back("projects");
        store.setCollections(collections);
        QVERIFY(filter->isVisible());
        QCOMPARE(count->text(), QString("12"));
        // Typed key by key, as a user would, so the list is filtered again after each change. The
        // later setText calls only need the end result.
        QTest::keyClicks(filter, "  ORD ");
        QCOMPARE(rowTexts(list), QStringList({"orders", "Records"}));
        QCOMPARE(count->text(), QString("2 of 12"));
        QCOMPARE(count->accessibleName(), QString("2 of 12 collections shown"));
        // "projects" is hidden by the filter, so no row is highlighted.
        QCOMPARE(selectedRow(list), QString());

        // With no match the list gives way to the placeholder label, while the count still reports
        // the full twelve.
        filter->setText("zzz");
        QVERIFY(!list->isVisible());
        auto* empty = fixture.find<QLabel>("collection-list-empty");
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QString("No matching collections"));
        QCOMPARE(count->text(), QString("0 of 12"));

        // The field leaves with the eleventh collection; its text keeps filtering.
        filter->setText("ord");
        // Two collections are too few for the field, but "ord" still applies: "orders" matches and
        // "users" does not, so the count reads "1 of 2" with the field hidden.
        store.setCollections({"orders", "users"});
        QVERIFY(!filter->isVisible());
        QCOMPARE(rowTexts(list), QStringList({"orders"}));
        QCOMPARE(count->text(), QString("1 of 2"));

        // An empty database with no filter.
        filter->clear();
        // The filter was cleared first. With text left in it, the placeholder would speak of no
        // matches and the count would take its "of" form.
        store.setCollections({});
        QCOMPARE(empty->text(), QString("No collections"));
        QCOMPARE(count->text(), QString("0"));
        QCOMPARE(count->accessibleName(), QString("0 collections"));
    }

    void openingAnotherPathClearsOrKeepsTheFilter() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        auto* sidebarView = fixture.find<WorkspaceSidebar>("workspace-sidebar");
        auto* filter = fixture.find<QLineEdit>("collection-filter");
        auto* list = fixture.find<QListView>("collection-list");
        // Has the filter field on show and includes both "orders" and "users", which the paths
        // below open.
        store.setCollections(elevenCollections());

        filter->setText("ord");
        store.openCollectionPath("orders");  // contains the filter: kept
        QCOMPARE(sidebarView->collectionFilter(), QString("ord"));
        QCOMPARE(selectedRow(list), QString("orders"));

        store.openCollectionPath("users/a/Orders");  // contains it in another case: kept
        QCOMPARE(sidebarView->collectionFilter(), QString("ord"));
        QCOMPARE(selectedRow(list), QString());  // a subcollection highlights no row

        store.openCollectionPath("users");  // does not contain it: cleared
        QCOMPARE(sidebarView->collectionFilter(), QString());
        // Clearing the filter must also refill the list; otherwise "users" would have no row to
        // highlight.
        QCOMPARE(rowTexts(list).size(), 11);
        QCOMPARE(selectedRow(list), QString("users"));
    }

    void subcollectionsOpenUnderTheSelectedDocument() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        auto* header = fixture.find<QLabel>("subcollections-header");
        auto* rows = fixture.find<QListView>("subcollection-list");
        QVERIFY(!header->isVisible() && !rows->isVisible());

        // Set directly on the store, so the section's visibility is tested apart from how
        // subcollections get loaded. The ampersand must reach the row unchanged.
        store.setSubcollections({"orders", "a&b"});
        QVERIFY(header->isVisible() && rows->isVisible());
        QCOMPARE(rowTexts(rows), QStringList({"orders", "a&b"}));
        QCOMPARE(rows->model()->index(0, 0).data(CollectionIDListModel::SymbolRole).toString(),
                 QString("arrow.turn.down.right"));

        clickRow(rows, 0);
        // The new path is the selected document's path plus the row's ID: users/orla and orders
        // give users/orla/orders.
        QCOMPARE(store.selectedCollection(), std::optional<std::string>("users/orla/orders"));
        QCOMPARE(store.queryStatus(), std::string("Opening subcollection orders\u2026"));
        // Opening a path empties the store's subcollections, and the section goes.
        QVERIFY(!rows->isVisible());
        auto* collections = fixture.find<QListView>("collection-list");
        QCOMPARE(selectedRow(collections), QString());

        // Moving the focus into the list chooses nothing.
        fixture.window().activateWindow();
        // A widget gets the keyboard focus only in an active window, so activation is waited for
        // before the focus is set and checked.
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window()));
        collections->setFocus(Qt::TabFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return collections->hasFocus(); }));
        // Focus gives the list a current row although none is selected. The sidebar must not take
        // that for a choice, or tabbing through the window would leave the open subcollection.
        QVERIFY(collections->currentIndex().isValid());
        QCOMPARE(store.selectedCollection(), std::optional<std::string>("users/orla/orders"));
        // The keyboard chooses a row.
        QTest::keyClick(collections, Qt::Key_Down);
        // The current row was the first, "users", so one press of Down lands on "projects" and,
        // unlike the focus change, opens it.
        QCOMPARE(store.selectedCollection(), std::optional<std::string>("projects"));
    }

    void savedQueriesRunDeleteAndCollapse() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        auto* sidebarView = fixture.find<WorkspaceSidebar>("workspace-sidebar");
        auto* header = fixture.find<QPushButton>("saved-queries-header");
        auto* count = fixture.find<QLabel>("saved-queries-count");
        // This is the container that collapses as a whole. Inside it, the placeholder and the rows
        // take turns, depending on whether there is anything to list.
        auto* area = fixture.find("saved-queries-list");
        auto* empty = fixture.find<QLabel>("saved-queries-empty");
        auto* rows = fixture.find<QListView>("saved-query-rows");

        QCOMPARE(count->text(), QString("0"));
        QVERIFY(area->isVisible() && empty->isVisible() && !rows->isVisible());
        QCOMPARE(empty->text(), QString("No saved queries"));
        // A saved-query file that could not be read says so in its place.
        store.setSavedQueriesError("Could not restore saved queries: the file is kept.");
        QCOMPARE(empty->text(), QString("Could not restore saved queries: the file is kept."));
        // The error borrows the placeholder label, so its tone has to change with its text.
        // Clearing the error brings back the ordinary wording.
        QCOMPARE(empty->property("tone").toString(), ui::toneName(ui::Tone::Orange));
        store.setSavedQueriesError(std::nullopt);
        QCOMPARE(empty->text(), QString("No saved queries"));
        QCOMPARE(header->accessibleName(), QString("Collapse Saved Queries"));
        QCOMPARE(header->property("symbol").toString(), QString("chevron.down"));

        const SavedQuery favorite = savedQuery("Open & recent projects", "projects", true);
        const SavedQuery plain = savedQuery("All users", "users", false);
        // Belongs to another project and is put between the other two, so row numbers and store
        // positions differ: row 1 is the third query in the store.
        const SavedQuery elsewhere = savedQuery("Another project's", "users", false, "other-project");
        store.setSavedQueries({favorite, elsewhere, plain});
        QCOMPARE(count->text(), QString("2"));
        QVERIFY(rows->isVisible() && !empty->isVisible());
        QCOMPARE(rowTexts(rows), QStringList({"Open & recent projects", "All users"}));
        QCOMPARE(rows->model()->index(0, 0).data(SavedQueryListModel::SymbolRole).toString(), QString("star.fill"));
        QCOMPARE(rows->model()->index(1, 0).data(SavedQueryListModel::SymbolRole).toString(), QString("star"));
        QCOMPARE(rows->model()->index(0, 0).data(Qt::ToolTipRole).toString(), QString("Open & recent projects"));

        // A row runs its query, opening its collection first.
        clickRow(rows, 0);
        QCOMPARE(store.selectedCollection(), std::optional<std::string>("projects"));
        // Checked before the dereference on the next line.
        QVERIFY(store.lastQuery().has_value());
        QCOMPARE(store.lastQuery()->collectionID, std::string("projects"));

        // "Delete Saved Query" removes it at once; the row goes with the reload.
        QMenu* menu = sidebarView->makeSavedQueryMenu(1);
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QString("Delete Saved Query"));
        // The action carries the query's ID, not its row. Row 1 must lead to "All users", although
        // the store holds the other project's query at index 1.
        QCOMPARE(menu->actions().first()->data().toString(), QString::fromStdString(plain.id.string()));
        // A row past the end yields no menu instead of an empty one.
        QVERIFY(!sidebarView->makeSavedQueryMenu(5));
        menu->actions().first()->trigger();
        // Deletion finishes later, through the event loop. Removing one of the two listed queries
        // would leave 1; the count falls to 0 because the list is reloaded from the file, and
        // these queries had been set only in the store.
        QVERIFY(QTest::qWaitFor([&] { return count->text() == "0"; }));
        QVERIFY(store.savedQueries().empty());  // the file held none of them
        // The test frees the menu itself, after the wait and after the last use of its action.
        delete menu;

        // Collapsed, only the header shows.
        QTest::mouseClick(header, Qt::LeftButton);
        // The state, the accessible name and the chevron change with the click, but the area
        // disappears only some time later, so that check alone waits.
        QVERIFY(!sidebarView->savedQueriesExpanded());
        QCOMPARE(header->accessibleName(), QString("Expand Saved Queries"));
        QCOMPARE(header->property("symbol").toString(), QString("chevron.right"));
        QVERIFY(QTest::qWaitFor([&] { return !area->isVisible(); }));
        QTest::mouseClick(header, Qt::LeftButton);
        QVERIFY(area->isVisible());
        // On expanding, the area is visible at once while its height is still settling. The wait
        // ends when the height limit is back at its full constant and the area has at least its
        // minimum height.
        QVERIFY(QTest::qWaitFor([&] {
            return area->maximumHeight() == WorkspaceSidebar::savedQueriesMaximumHeight &&
                   area->height() >= WorkspaceSidebar::savedQueriesMinimumHeight;
        }));
    }

    void aNewSidebarStartsFromItsInitialState() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        WorkspaceStore& store = fixture.store();
        store.setCollections(elevenCollections());
        // Both pieces of view state are moved away from their defaults, so the final checks cannot
        // pass merely because nothing was ever changed.
        fixture.find<QLineEdit>("collection-filter")->setText("ord");
        QTest::mouseClick(fixture.find<QPushButton>("saved-queries-header"), Qt::LeftButton);

        store.leaveDemo();
        store.startDemo();
        // Looked up after the restart, so the checks read the sidebar that the window has now.
        // Neither the filter text nor the collapsed section may carry over from the earlier demo.
        auto* sidebarView = fixture.find<WorkspaceSidebar>("workspace-sidebar");
        QCOMPARE(sidebarView->collectionFilter(), QString());
        QVERIFY(sidebarView->savedQueriesExpanded());
    }
};

// Generates main with an application object and runs the tests. The class with Q_OBJECT is defined
// in a source file, so moc's output is included by hand below, after the class it refers to.
QTEST_MAIN(SidebarTests)
#include "SidebarTests.moc"
