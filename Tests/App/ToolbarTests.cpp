/*
 * Tests the workspace toolbar in two layers. The presenter tests call the functions in toolbar::
 * on a store or a protection policy and compare the lists, titles and menus they return, without
 * opening a window. The widget tests open a window, change the store or click and trigger
 * controls, and then read the toolbar or the store for the result. Data rows carry StoreSetup
 * functions that adjust a store after storeIn() has put it in one of its states. Where an effect
 * may arrive through the event loop, the test polls with a QTRY macro or waits briefly.
 */
#include "WindowFixture.h"
#include "WorkspaceStates.h"

#include "Window/ToolbarPresenter.h"
#include "Window/WorkspaceToolbar.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

// Lets an optional string travel through a test data column; addColumn() and QFETCH need the type
// known to Qt's meta-type system.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The full set of controls, which lets a test check that those missing from an expected list are
// hidden, and not just that the expected ones are visible.
const QStringList everyControl{
    toolbar::id::projectSelector, toolbar::id::databaseSelector, toolbar::id::databaseStatus,
    toolbar::id::manageAccounts,  toolbar::id::runQuery,         toolbar::id::newDocument,
    toolbar::id::commandPalette,  toolbar::id::toggleInspector,  toolbar::id::reviewStagedChanges,
    toolbar::id::moreActions};
// The controls that come and go together with an open workspace. Expected lists are built by
// joining this one with others, so its order is part of what the tests compare.
const QStringList workspaceActions{toolbar::id::runQuery, toolbar::id::newDocument, toolbar::id::commandPalette,
                                   toolbar::id::toggleInspector};

GoogleCloudProject cloudProject(const std::string& id, const std::string& name) { return {id, "", name, "ACTIVE"}; }

ProjectConnectionIssue issue(ProjectIssueKind kind) {
    return ProjectConnectionIssue{kind, "test-project", "test-project", std::string(summary(kind)), "detail"};
}

// For rows that test a state just as storeIn() leaves it.
const StoreSetup unchanged = [](WorkspaceStore&) {};

// Reads a menu's item texts in order, with "|" standing for a separator, so one list comparison
// covers wording, order and grouping.
QStringList texts(const QMenu* menu) {
    QStringList result;
    for (QAction* action : menu->actions()) result << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return result;
}

// The menu items that carry the checkmark symbol.
QStringList marked(const QMenu* menu) {
    QStringList result;
    for (QAction* action : menu->actions()) {
        // Collects the item's data, not its text: the data holds the raw ID, while the text has
        // each "&" doubled for display.
        if (action->property("symbol").toString() == QLatin1String("checkmark")) result << action->data().toString();
    }
    return result;
}

// Finds an item by its raw ID. The result is null when no item matches, and the tests trigger it
// without a check, so they must ask for an ID that the menu lists.
QAction* itemWithData(const QMenu* menu, const QString& value) {
    for (QAction* action : menu->actions()) {
        if (action->data().toString() == value) return action;
    }
    return nullptr;
}

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot with the same name before it. The slot runs once per row, and each run builds its
// own fixture, so rows do not share a store.
class ToolbarTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. The locale, style and icon theme it sets apply to the whole
    // process, so no test sets them again.
    void initTestCase() { prepareWindowTests(); }

    // --- Presenter -----------------------------------------------------------------

    void controlsFollowTheWorkspace_data() {
        // Columns are fetched by name in the test function, so the names and types here must match
        // its QFETCH lines. Each row gives a starting state, a change to it, and the controls,
        // account title and database status expected afterwards.
        QTest::addColumn<WorkspaceState>("state");
        QTest::addColumn<StoreSetup>("setup");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("account");
        QTest::addColumn<std::optional<QString>>("databaseStatus");

        using enum WorkspaceState;
        const QString manage = toolbar::id::manageAccounts;
        const QString project = toolbar::id::projectSelector;
        const QString review = toolbar::id::reviewStagedChanges;
        const QString more = toolbar::id::moreActions;
        const QString account = QStringLiteral("Account: Test service account");
        // An empty optional means that no database status is shown at all, which differs from a
        // status with an empty text.
        const std::optional<QString> none;
        // One pending change is enough to bring up the review control. Rows that use it repeat a
        // state from another row, so the two expected lists differ in that control alone.
        const StoreSetup staged = [](WorkspaceStore& s) { s.setStagedChanges({stagedCreate("users/new")}); };

        QTest::newRow("disconnected") << disconnected << unchanged << QStringList{manage} << "Connect" << none;
        // Pending changes do not depend on a connection: the review control shows even when the
        // account button is the only other one.
        QTest::newRow("disconnected with pending changes")
            << disconnected << staged << QStringList{manage, review} << "Connect" << none;
        QTest::newRow("demo") << demo << unchanged << (QStringList{manage} + workspaceActions + QStringList{more})
                              << "Accounts" << none;
        // Fixes the place of the review control: after the workspace actions and before the more
        // actions menu.
        QTest::newRow("demo with pending changes")
            << demo << staged << (QStringList{manage} + workspaceActions + QStringList{review, more}) << "Accounts"
            << none;
        // While the project opens, a status text stands where the database selector would go, and
        // the workspace actions stay away.
        QTest::newRow("connecting") << connecting << unchanged
                                    << QStringList{project, toolbar::id::databaseStatus, manage} << account
                                    << std::optional<QString>("Database: Loading…");
        QTest::newRow("connecting with pending changes")
            << connecting << staged << QStringList{project, toolbar::id::databaseStatus, manage, review} << account
            << std::optional<QString>("Database: Loading…");
        // With a single database there is nothing to choose, so neither the selector nor a status
        // is expected.
        QTest::newRow("connected") << connected << unchanged
                                   << (QStringList{project, manage} + workspaceActions + QStringList{more}) << account
                                   << none;
        // A second database is what brings up the selector, placed between the project selector
        // and the account button.
        QTest::newRow("connected with two databases") << connected << StoreSetup([](WorkspaceStore& s) {
            s.setAvailableDatabases({"(default)", "archive"});
        }) << (QStringList{project, toolbar::id::databaseSelector, manage} + workspaceActions + QStringList{more})
                                                      << account << none;
        // An empty list in a connected store gives a status text in place of the selector, but the
        // workspace actions remain: they follow the connection, not the list.
        QTest::newRow("connected without a database listed")
            << connected << StoreSetup([](WorkspaceStore& s) { s.setAvailableDatabases({}); })
            << (QStringList{project, toolbar::id::databaseStatus, manage} + workspaceActions + QStringList{more})
            << account << std::optional<QString>("Database: Unavailable");
        // The status is compared with its case: "connected" does not count as "Connected", so the
        // workspace actions and the more actions menu disappear. One database is still listed, so
        // no database status appears either.
        QTest::newRow("status not exactly Connected")
            << connected << StoreSetup([](WorkspaceStore& s) { s.setConnectionStatus("connected"); })
            << QStringList{project, manage} << account << none;
        // An issue hides the workspace actions even though the connection status still reads
        // "Connected".
        QTest::newRow("project issue") << connected << StoreSetup([](WorkspaceStore& s) {
            s.setProjectConnectionIssue(issue(ProjectIssueKind::network));
        }) << QStringList{project, manage}
                                       << account << none;
        // This kind of issue decides the wording: the same empty list without the issue reads
        // "Unavailable", as in the row for no database listed.
        QTest::newRow("database missing") << connected << StoreSetup([](WorkspaceStore& s) {
            s.setAvailableDatabases({});
            s.setProjectConnectionIssue(issue(ProjectIssueKind::databaseMissing));
        }) << QStringList{project, toolbar::id::databaseStatus, manage}
                                          << account << std::optional<QString>("Database: Not created");
        // The missing database outranks the opening state, so the text is "Not created" and not
        // "Loading…".
        QTest::newRow("database missing while connecting") << connecting << StoreSetup([](WorkspaceStore& s) {
            s.setProjectConnectionIssue(issue(ProjectIssueKind::databaseMissing));
        }) << QStringList{project, toolbar::id::databaseStatus, manage}
                                                           << account
                                                           << std::optional<QString>("Database: Not created");
        // The counterpart of the row before: an issue of another kind leaves the loading text in
        // place.
        QTest::newRow("other issue while connecting")
            << connecting
            << StoreSetup([](WorkspaceStore& s) { s.setProjectConnectionIssue(issue(ProjectIssueKind::transient)); })
            << QStringList{project, toolbar::id::databaseStatus, manage} << account
            << std::optional<QString>("Database: Loading…");
        // Without projects the project selector goes, but the workspace actions stay, since the
        // store is still connected.
        QTest::newRow("no projects listed")
            << connected << StoreSetup([](WorkspaceStore& s) { s.setAvailableProjects({}); })
            << (QStringList{manage} + workspaceActions + QStringList{more}) << account << none;
        // With no selected account there is no name to show, so the title falls back to "Account:
        // Manage". The visible controls are the same as with an account.
        QTest::newRow("no account selected")
            << connected << StoreSetup([](WorkspaceStore& s) { s.setSelectedAccountID(std::nullopt); })
            << (QStringList{project, manage} + workspaceActions + QStringList{more}) << "Account: Manage" << none;
        // In the demo the mode decides, not the lists: two databases would bring up the selector
        // in a connected store, but here they change nothing.
        QTest::newRow("demo ignores leftover projects and databases") << demo << StoreSetup([](WorkspaceStore& s) {
            s.setAvailableProjects({cloudProject("a", "A")});
            s.setAvailableDatabases({"x", "y"});
        }) << (QStringList{manage} + workspaceActions + QStringList{more})
                                                                      << "Accounts" << none;
    }

    // Asks the presenter three separate questions about one store. No window is involved, so a
    // failure here points at the rules and not at the widgets.
    void controlsFollowTheWorkspace() {
        QFETCH(WorkspaceState, state);
        QFETCH(StoreSetup, setup);
        QFETCH(QStringList, shown);
        QFETCH(QString, account);
        QFETCH(std::optional<QString>, databaseStatus);

        // Declared before the store, so it is destroyed after it; the store is built from the
        // fixture's services.
        StoreFixture fixture;
        auto store = storeIn(fixture, state);
        setup(*store);
        // The lists are compared element by element, so the order of the controls on the bar is
        // checked together with their presence.
        QCOMPARE(toolbar::shownControls(*store), shown);
        QCOMPARE(toolbar::accountButtonTitle(*store), account);
        QCOMPARE(toolbar::databaseStatus(*store), databaseStatus);
    }

    void projectMenuNamesAndMarksProjects_data() {
        // The items, values and checked columns are parallel lists with one entry per menu item,
        // so they must have the same length in every row.
        QTest::addColumn<StoreSetup>("setup");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QList<bool>>("checked");

        QTest::newRow("display names") << StoreSetup([](WorkspaceStore& s) {
            s.setAvailableProjects({cloudProject("alpha", "Alpha"), cloudProject("beta", "Beta")});
            s.setProjectID("beta");
        }) << "Beta" << QStringList{"Alpha — alpha", "Beta — beta"}
                                       << QStringList{"alpha", "beta"} << QList<bool>{false, true};
        // The label and the item treat an empty name differently. The label falls back to the ID,
        // "gamma", while the item keeps its pattern of name, dash and ID and so starts with a
        // space: " — gamma".
        QTest::newRow("empty display name") << StoreSetup([](WorkspaceStore& s) {
            s.setAvailableProjects({cloudProject("gamma", ""), cloudProject("alpha", "Alpha")});
            s.setProjectID("gamma");
        }) << "gamma" << QStringList{" — gamma", "Alpha — alpha"}
                                            << QStringList{"gamma", "alpha"} << QList<bool>{true, false};
        // A current project that is missing from the list still labels the button with its ID, and
        // no item is checked.
        QTest::newRow("project not listed") << StoreSetup([](WorkspaceStore& s) {
            s.setAvailableProjects({cloudProject("alpha", "Alpha")});
            s.setProjectID("zeta");
        }) << "zeta" << QStringList{"Alpha — alpha"}
                                            << QStringList{"alpha"} << QList<bool>{false};
        // "ALPHA" does not match the listed "alpha", so the label shows the ID as it was set and
        // the item stays unchecked.
        QTest::newRow("IDs compare exactly") << StoreSetup([](WorkspaceStore& s) {
            s.setAvailableProjects({cloudProject("alpha", "Alpha")});
            s.setProjectID("ALPHA");
        }) << "ALPHA" << QStringList{"Alpha — alpha"}
                                             << QStringList{"alpha"} << QList<bool>{false};
        // The presenter returns names as they are. Doubling "&" is left to the widget, as
        // picksPassTheRawIDs() shows, so doubling it here as well would show it twice.
        QTest::newRow("ampersands stay raw") << StoreSetup([](WorkspaceStore& s) {
            s.setAvailableProjects({cloudProject("r&d", "R&D Lab")});
            s.setProjectID("r&d");
        }) << "R&D Lab" << QStringList{"R&D Lab — r&d"}
                                             << QStringList{"r&d"} << QList<bool>{true};
    }

    // Checks the label on its own and then inside the menu's button text and accessible name,
    // which put different words in front of it.
    void projectMenuNamesAndMarksProjects() {
        QFETCH(StoreSetup, setup);
        QFETCH(QString, label);
        QFETCH(QStringList, items);
        QFETCH(QStringList, values);
        QFETCH(QList<bool>, checked);

        StoreFixture fixture;
        auto store = storeIn(fixture, WorkspaceState::connected);
        setup(*store);
        QCOMPARE(toolbar::selectedProjectName(*store), label);
        const auto menu = toolbar::projectMenu(*store);
        // The menu can be absent, so it is checked before it is read; a failure ends the test
        // here.
        QVERIFY(menu);
        QCOMPARE(menu->label, "Project: " + label);
        QCOMPARE(menu->accessibleName, "Firebase project: " + label);
        QStringList shownItems, shownValues;
        QList<bool> shownChecks;
        // Splits the items into one list per property, so that a failed comparison tells whether
        // the text, the value or the check is wrong.
        for (const auto& item : menu->items) {
            shownItems << item.text;
            shownValues << item.value;
            shownChecks << item.checked;
        }
        QCOMPARE(shownItems, items);
        QCOMPARE(shownValues, values);
        QCOMPARE(shownChecks, checked);
    }

    // Covers the menu with three databases and then the drop to one, where the menu is no longer
    // offered.
    void databaseMenuListsEveryDatabase() {
        StoreFixture fixture;
        auto store = storeIn(fixture, WorkspaceState::connected);
        store->setAvailableDatabases({"(default)", "archive", "eu"});
        // Selects the middle entry, so a check that simply fell on the first or last item would be
        // noticed.
        store->setDatabaseID("archive");
        const auto menu = toolbar::databaseMenu(*store);
        QVERIFY(menu);
        QCOMPARE(menu->label, QStringLiteral("Database: archive"));
        QCOMPARE(menu->accessibleName, QStringLiteral("Firestore database: archive. Choose database"));
        // The size is compared before the items are indexed; with fewer than three the test stops
        // here instead of reading past the end.
        QCOMPARE(menu->items.size(), std::size_t(3));
        QCOMPARE(menu->items[0], (toolbar::MenuItem{"(default)", "(default)", false}));
        QCOMPARE(menu->items[1], (toolbar::MenuItem{"archive", "archive", true}));
        QCOMPARE(menu->items[2], (toolbar::MenuItem{"eu", "eu", false}));

        // One database needs neither a menu nor a status: the status is for a list that is
        // loading, empty or missing its database, not for a single entry.
        store->setAvailableDatabases({"(default)"});
        QVERIFY(!toolbar::databaseMenu(*store));
        QVERIFY(!toolbar::databaseStatus(*store));
    }

    void newDocumentHelpFollowsTheWriteLock_data() {
        QTest::addColumn<QString>("environment");
        // Seconds from the test's "now" to the end of the grant; empty means that there is no
        // grant.
        QTest::addColumn<std::optional<int>>("grantEndsInSeconds");
        QTest::addColumn<bool>("writable");

        // Outside production a missing grant does not matter: these three environments are
        // writable without one.
        QTest::newRow("development") << "development" << std::optional<int>() << true;
        QTest::newRow("staging") << "staging" << std::optional<int>() << true;
        QTest::newRow("custom") << "custom" << std::optional<int>() << true;
        QTest::newRow("production locked") << "production" << std::optional<int>() << false;
        QTest::newRow("production granted") << "production" << std::optional<int>(60) << true;
        // The end itself no longer counts as granted. With the offsets 60, 0 and -1, only 60 gives
        // the writable text.
        QTest::newRow("grant ends now") << "production" << std::optional<int>(0) << false;
        QTest::newRow("grant ended") << "production" << std::optional<int>(-1) << false;
    }

    void newDocumentHelpFollowsTheWriteLock() {
        QFETCH(QString, environment);
        QFETCH(std::optional<int>, grantEndsInSeconds);
        QFETCH(bool, writable);

        // The function takes the time as an argument, so a fixed instant makes the boundary rows
        // exact and independent of the clock.
        const Instant now = instantFromUnixSeconds(1'800'000'000);
        // Anything other than the three names tested here becomes development, so a misspelt row
        // name would silently test that environment.
        EnvironmentKind kind = environment == "production" ? EnvironmentKind::production()
                               : environment == "staging"  ? EnvironmentKind::staging()
                               : environment == "custom"   ? EnvironmentKind::custom("qa")
                                                           : EnvironmentKind::development();
        std::optional<Instant> end;
        // Leaves the end empty when the row has no grant. An offset of 0 gives an end equal to
        // now, which is not the same as having no end.
        if (grantEndsInSeconds) end = now + std::chrono::seconds(*grantEndsInSeconds);
        QCOMPARE(toolbar::newDocumentHelp(EnvironmentProtectionPolicy(kind, end), now),
                 QString::fromUtf8(writable ? "Create a document draft and add it to Pending changes"
                                            : "Enable guarded writes, then create a document draft for review"));
    }

    void reviewTitleCountsEveryChange_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<std::optional<QString>>("title");
        // No changes means no title at all, not "Review 0 Pending".
        QTest::newRow("none") << 0 << std::optional<QString>();
        QTest::newRow("one, no singular") << 1 << std::optional<QString>("Review 1 Pending");
        QTest::newRow("two") << 2 << std::optional<QString>("Review 2 Pending");
        QTest::newRow("twelve") << 12 << std::optional<QString>("Review 12 Pending");
    }

    void reviewTitleCountsEveryChange() {
        QFETCH(int, count);
        QFETCH(std::optional<QString>, title);
        StoreFixture fixture;
        auto store = storeIn(fixture, WorkspaceState::demo);
        std::vector<StagedChange> changes;
        // Numbers the paths so that each change is for a different document: a count of 2 gives
        // "users/new-0" and "users/new-1".
        for (int i = 0; i < count; ++i) changes.push_back(stagedCreate("users/new-" + std::to_string(i)));
        store->setStagedChanges(changes);
        QCOMPARE(toolbar::reviewButtonTitle(*store), title);
    }

    // --- Widget ----------------------------------------------------------------------

    void toolbarShowsItsControlsInEveryState_data() {
        QTest::addColumn<WorkspaceState>("state");
        QTest::addColumn<QStringList>("shown");
        using enum WorkspaceState;
        // Each state appears as storeIn() leaves it. The special cases are covered by the
        // presenter rows, so these rows only need to show that the widgets follow the same lists.
        const QString manage = toolbar::id::manageAccounts;
        const QString project = toolbar::id::projectSelector;
        QTest::newRow("disconnected") << disconnected << QStringList{manage};
        QTest::newRow("demo") << demo
                              << (QStringList{manage} + workspaceActions + QStringList{toolbar::id::moreActions});
        QTest::newRow("connecting") << connecting << QStringList{project, toolbar::id::databaseStatus, manage};
        QTest::newRow("connected") << connected
                                   << (QStringList{project, manage} + workspaceActions +
                                       QStringList{toolbar::id::moreActions});
    }

    // Checks the toolbar's own report and then the real visibility of the widgets, since a list
    // could be right while a widget was left showing.
    void toolbarShowsItsControlsInEveryState() {
        QFETCH(WorkspaceState, state);
        QFETCH(QStringList, shown);

        WindowFixture fixture;
        auto& window = fixture.openWindow(storeIn(fixture.stores(), state));
        auto* bar = WorkspaceToolbar::of(window);
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->shownControls(), shown);
        // Goes through the hidden controls too. In the disconnected state the account button must
        // be visible and the nine others must exist but be hidden.
        for (const QString& control : everyControl) {
            QWidget* widget = fixture.findWidget(control);
            QVERIFY2(widget, qPrintable(control));
            QCOMPARE(widget->isVisible(), shown.contains(control));
        }
    }

    // Takes one window through opening, open, with pending changes, with an issue and
    // disconnected. Each step builds on the store left by the one before, so the order of the
    // blocks matters.
    void toolbarFollowsTheStoreAsTheProjectOpens() {
        WindowFixture fixture;
        auto& window = fixture.openWindow(storeIn(fixture.stores(), WorkspaceState::connecting));
        auto* bar = WorkspaceToolbar::of(window);
        auto& store = fixture.store();
        QCOMPARE(fixture.find<QLabel>(toolbar::id::databaseStatus)->text(), QStringLiteral("Database: Loading…"));

        // Two databases are listed, so the status label gives way to the selector once the store
        // is connected.
        store.setAvailableDatabases({"(default)", "archive"});
        store.setConnectionStatus("Connected");
        QCOMPARE(bar->shownControls(), (QStringList{toolbar::id::projectSelector, toolbar::id::databaseSelector,
                                                    toolbar::id::manageAccounts} +
                                        workspaceActions + QStringList{toolbar::id::moreActions}));
        QCOMPARE(bar->databaseButton()->text(), QStringLiteral("Database: (default)"));

        store.setStagedChanges({stagedCreate("items/a"), stagedCreate("items/b")});
        // The lookup also returns hidden widgets, so the button is found before it has appeared
        // and can be polled.
        auto* review = fixture.find<QToolButton>(toolbar::id::reviewStagedChanges);
        // The toolbar lays a newly shown control out on its next pass.
        QTRY_VERIFY(review->isVisible());
        QCOMPARE(review->text(), QStringLiteral("Review 2 Pending"));
        // With every control shown, titles and all, the toolbar fits the window.
        QVERIFY(bar->sizeHint().width() <= WorkspaceWindow::defaultSize.width());

        // The issue takes away the workspace actions and the more actions menu. The database
        // selector stays because two databases are still listed, and the review button because the
        // two changes are still pending.
        store.setProjectConnectionIssue(issue(ProjectIssueKind::insufficientAccess));
        QCOMPARE(bar->shownControls(), (QStringList{toolbar::id::projectSelector, toolbar::id::databaseSelector,
                                                    toolbar::id::manageAccounts, toolbar::id::reviewStagedChanges}));

        // The issue, the project and the databases are still set in the store, but the
        // disconnected mode hides their controls. The pending changes keep the review button.
        store.setWorkspaceMode(WorkspaceMode::disconnected);
        QCOMPARE(bar->shownControls(), (QStringList{toolbar::id::manageAccounts, toolbar::id::reviewStagedChanges}));
        QCOMPARE(fixture.find<QToolButton>(toolbar::id::manageAccounts)->text(), QStringLiteral("Connect"));
    }

    // Uses a project and a database with "&" in their IDs to show that the doubled form stays in
    // the visible texts, while item data, the store and accessible names carry the single "&".
    void picksPassTheRawIDs() {
        WindowFixture fixture;
        auto store = storeIn(fixture.stores(), WorkspaceState::connected);
        // A reference into the store's own records, so the assignment below changes the account
        // that the store holds.
        auto& record = StoreTestAccess::accountRecords(*store).front();
        // The account record and the store's list get the same projects, so the pick of "r&d"
        // further down finds the project in both.
        record.projects = {cloudProject("test-project", "Test"), cloudProject("r&d", "R&D Lab")};
        store->setAvailableProjects(record.projects);
        store->setAvailableDatabases({"(default)", "db&1"});
        auto& window = fixture.openWindow(store);
        auto* bar = WorkspaceToolbar::of(window);

        // Texts from data show "&" as typed.
        QCOMPARE(bar->projectButton()->text(), QStringLiteral("Project: Test"));
        QCOMPARE(bar->projectButton()->accessibleName(), QStringLiteral("Firebase project: Test"));
        QCOMPARE(bar->projectButton()->toolTip(), QString::fromUtf8(toolbar::projectHelp));
        // Qt takes a single "&" in a menu or button text as the mark of a shortcut letter and does
        // not draw it; "&&" draws one.
        QCOMPARE(texts(bar->projectItems()), (QStringList{"Test — test-project", "R&&D Lab — r&&d"}));
        QCOMPARE(marked(bar->projectItems()), QStringList{"test-project"});
        QCOMPARE(texts(bar->databaseItems()), (QStringList{"(default)", "db&&1"}));
        QCOMPARE(marked(bar->databaseItems()), QStringList{"(default)"});

        // The item is looked up by the raw ID, which shows that its data was not doubled along
        // with its text.
        itemWithData(bar->databaseItems(), "db&1")->trigger();
        // The pick may take effect only after the event loop has run, so the store is polled. The
        // texts that follow are read once the new ID is there.
        QTRY_COMPARE(store->databaseID(), std::string("db&1"));
        QCOMPARE(bar->databaseButton()->text(), QStringLiteral("Database: db&&1"));
        // Accessible names are read out and not parsed for shortcut letters, so the "&" stays
        // single.
        QCOMPARE(bar->databaseButton()->accessibleName(), QStringLiteral("Firestore database: db&1. Choose database"));
        QCOMPARE(marked(bar->databaseItems()), QStringList{"db&1"});

        itemWithData(bar->projectItems(), "r&d")->trigger();
        QTRY_COMPARE(store->projectID(), std::string("r&d"));
        QCOMPARE(bar->projectButton()->text(), QStringLiteral("Project: R&&D Lab"));
        QCOMPARE(bar->projectButton()->accessibleName(), QStringLiteral("Firebase project: R&D Lab"));
        // The mark has moved: the list holds only the new project, so the old one lost its
        // checkmark.
        QCOMPARE(marked(bar->projectItems()), QStringList{"r&d"});

        // Keeps the selected account's ID and changes the name, so the selection still matches and
        // the button shows the new name.
        store->setAccounts({TamrelAccount{*store->selectedAccountID(), "Ops & Data", std::nullopt,
                                          AccountKind::serviceAccount, std::nullopt, std::nullopt}});
        QCOMPARE(bar->findChild<QToolButton*>(toolbar::id::manageAccounts)->text(),
                 QStringLiteral("Account: Ops && Data"));
    }

    void pickingTheOpenProjectKeepsItMarked() {
        WindowFixture fixture;
        auto& window = fixture.openWindow(storeIn(fixture.stores(), WorkspaceState::connected));
        auto* bar = WorkspaceToolbar::of(window);
        // Starts recording before the pick, so a status that appeared only briefly would also be
        // caught.
        auto statuses = queryStatusHistory(fixture.store());
        itemWithData(bar->projectItems(), "test-project")->trigger();
        // Nothing is expected to happen, so there is no condition to poll for. The pause gives a
        // delayed reaction time to show itself before the checks.
        QTest::qWait(50);
        // The store ignores a pick of the open project; the item stays marked.
        QCOMPARE(fixture.store().connectionStatus(), std::string("Connected"));
        QVERIFY(statuses->empty());
        QCOMPARE(marked(bar->projectItems()), QStringList{"test-project"});
    }

    // Each row names a control to click, a change to the demo store before the click and a check
    // of the store after it. Setup and check have the same function type, so their order in the
    // row is what tells them apart.
    void buttonsCallTheStore_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<StoreSetup>("setup");
        QTest::addColumn<StoreSetup>("check");

        QTest::newRow("accounts") << QString(toolbar::id::manageAccounts) << unchanged
                                  << StoreSetup([](WorkspaceStore& s) { QVERIFY(s.isAccountManagerPresented()); });
        QTest::newRow("query builder") << QString(toolbar::id::runQuery) << unchanged
                                       << StoreSetup([](WorkspaceStore& s) { QVERIFY(s.isQueryBuilderPresented()); });
        // Without a collection the click is answered with a status message, and the query builder
        // stays closed.
        QTest::newRow("query without a collection")
            << QString(toolbar::id::runQuery)
            << StoreSetup([](WorkspaceStore& s) { s.setSelectedCollection(std::nullopt); })
            << StoreSetup([](WorkspaceStore& s) {
                   QVERIFY(!s.isQueryBuilderPresented());
                   QCOMPARE(s.queryStatus(), std::string("Choose a collection before building a query."));
               });
        QTest::newRow("new document") << QString(toolbar::id::newDocument) << unchanged
                                      << StoreSetup([](WorkspaceStore& s) { QVERIFY(s.isCreateDocumentPresented()); });
        // The same button leads elsewhere when production is locked: the click asks to unlock
        // writes first and does not open the new document form.
        QTest::newRow("new document while locked")
            << QString(toolbar::id::newDocument)
            << StoreSetup([](WorkspaceStore& s) { s.setProtection(lockedProduction()); })
            << StoreSetup([](WorkspaceStore& s) {
                   QVERIFY(!s.isCreateDocumentPresented());
                   QVERIFY(s.isCreateWriteUnlockPresented());
               });
        QTest::newRow("command palette") << QString(toolbar::id::commandPalette) << unchanged
                                         << StoreSetup(
                                                [](WorkspaceStore& s) { QVERIFY(s.isCommandPalettePresented()); });
        // The review button exists only while something is pending, so the setup has to stage a
        // change before it can be clicked.
        QTest::newRow("review") << QString(toolbar::id::reviewStagedChanges)
                                << StoreSetup([](WorkspaceStore& s) { s.setStagedChanges({stagedCreate("users/x")}); })
                                << StoreSetup([](WorkspaceStore& s) { QVERIFY(s.isChangeReviewPresented()); });
        // A click while the accounts are already presented leaves the flag set; the button
        // presents and does not toggle.
        QTest::newRow("accounts already presented")
            << QString(toolbar::id::manageAccounts)
            << StoreSetup([](WorkspaceStore& s) { s.setIsAccountManagerPresented(true); })
            << StoreSetup([](WorkspaceStore& s) { QVERIFY(s.isAccountManagerPresented()); });
    }

    void buttonsCallTheStore() {
        QFETCH(QString, control);
        QFETCH(StoreSetup, setup);
        QFETCH(StoreSetup, check);

        WindowFixture fixture;
        fixture.openDemoWindow();
        setup(fixture.store());
        auto* button = fixture.find<QToolButton>(control);
        QVERIFY(button);
        // The setup may have just made the button appear, and the toolbar shows it on a later
        // pass. Clicking before that would miss it.
        QTRY_VERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        // A failed check inside the row's function returns only from that function, but Qt Test
        // still records it against this row. Nothing follows it here that depends on the outcome.
        check(fixture.store());
    }

    // Clicks twice and expects to be back at the start. The accessible name states what the next
    // click does, so it is "Hide Inspector" while the inspector is shown.
    void inspectorButtonFlipsThePresentation() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        auto& store = fixture.store();
        auto* button = fixture.find<QToolButton>(toolbar::id::toggleInspector);
        // Reads the starting value instead of assuming one, so the test holds whether the
        // inspector starts shown or hidden.
        const bool first = store.isInspectorPresented();
        QCOMPARE(button->accessibleName(), toolbar::inspectorAccessibleName(first));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(store.isInspectorPresented(), !first);
        QCOMPARE(button->accessibleName(), QString(first ? "Show Inspector" : "Hide Inspector"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(store.isInspectorPresented(), first);
        QCOMPARE(button->accessibleName(), QString(first ? "Hide Inspector" : "Show Inspector"));
    }

    // Triggers each menu action and reads its effect in the store or the file panels. The actions
    // are called directly, so the menu itself is never opened.
    void moreActionsMenuOpensTheTools() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        auto* bar = WorkspaceToolbar::of(window);
        auto& store = fixture.store();
        QCOMPARE(texts(bar->moreActionsMenu()),
                 (QStringList{"Import", "Export", "Update or Delete Selected…", "|", "Developer Tools", "History"}));
        QStringList symbols;
        for (QAction* action : bar->moreActionsMenu()->actions()) symbols << action->property("symbol").toString();
        // The empty entry is the separator, which has no symbol; it stands in the same place as
        // "|" in the texts above.
        QCOMPARE(symbols, (QStringList{"square.and.arrow.down", "square.and.arrow.up", "checklist", "",
                                       "wand.and.stars", "clock.arrow.circlepath"}));
        QCOMPARE(bar->developerToolsAction()->objectName(), QStringLiteral("developer-tools"));
        QCOMPARE(bar->historyAction()->objectName(), QStringLiteral("history"));

        // Only the bulk item has an enable rule: a selection in the table.
        store.setSelectedDocumentIDs({});
        QVERIFY(!bar->bulkAction()->isEnabled());
        QVERIFY(bar->importAction()->isEnabled() && bar->exportAction()->isEnabled());
        store.setSelectedDocumentIDs({"orla"});
        QVERIFY(bar->bulkAction()->isEnabled());
        bar->bulkAction()->trigger();
        QVERIFY(store.isBulkOperationsPresented());

        // Puts the tools on another tab first. Opening them from the toolbar must bring back the
        // schema tab, which could not be seen if they were already on it.
        store.setDeveloperToolTab(DeveloperToolTab::code);
        bar->developerToolsAction()->trigger();
        QVERIFY(store.isDeveloperToolsPresented());
        QCOMPARE(store.developerToolTab(), DeveloperToolTab::schema);

        bar->historyAction()->trigger();
        QVERIFY(store.isHistoryPresented());

        bar->importAction()->trigger();
        // Counts requests made to the fixture's file panels. The import starts by asking for a
        // file, and one request shows that the action got that far once.
        QTRY_COMPARE(fixture.stores().filePanels()->importRequests, 1);

        // With no documents loaded the export ends in a status message, which can be checked
        // without writing a file.
        store.setDocuments({});
        bar->exportAction()->trigger();
        QTRY_COMPARE(store.queryStatus(), std::string("There are no loaded documents to export"));
    }

    void newDocumentHelpChangesWhenTheGrantRunsOut() {
        WindowFixture fixture;
        // This state starts with production locked and no grant, which is why the first tooltip
        // expected is the locked one.
        fixture.openWindow(storeIn(fixture.stores(), WorkspaceState::connected));
        auto& store = fixture.store();
        auto* button = fixture.find<QToolButton>(toolbar::id::newDocument);
        const QString locked = QString::fromUtf8(toolbar::newDocumentHelpLocked);
        const QString writable = QString::fromUtf8(toolbar::newDocumentHelpWritable);
        QCOMPARE(button->toolTip(), locked);

        store.enableProductionWrites();
        QCOMPARE(button->toolTip(), writable);

        // A grant that ends in a moment: the help turns back without any other
        // change to the store.
        const Instant now = fixture.stores().now();
        // The grant ends 80 ms after the fixture's time. That time stands still until the test
        // moves it, so the writable tooltip can be checked first without a race.
        store.setProtection(productionGrantedUntil(now + std::chrono::milliseconds(80)));
        QCOMPARE(button->toolTip(), writable);
        // Moves the fixture's clock to 1 s, past the end at 80 ms. The store gets no setter call
        // after this, so the tooltip can change only if the button looks at the time again by
        // itself.
        fixture.stores().setNow(now + std::chrono::seconds(1));
        QTRY_COMPARE(button->toolTip(), locked);
    }

    // Another view can put its own widget on the same toolbar. The test adds one, makes the
    // toolbar refresh, and removes it again, checking that neither side disturbs the other.
    void otherViewsKeepTheirToolbarActions() {
        WindowFixture fixture;
        auto& window = fixture.openWindow(storeIn(fixture.stores(), WorkspaceState::connected));
        auto* bar = WorkspaceToolbar::of(window);
        auto* field = new QLabel(QStringLiteral("filter"));
        field->setObjectName(QStringLiteral("foreign-field"));
        // addWidget() makes the toolbar the label's parent and returns the action that stands for
        // it; the action is what later identifies and removes it.
        QAction* foreign = bar->addWidget(field);

        // The toolbar's own refreshes leave a foreign action alone.
        auto& store = fixture.store();
        // Three different changes, each of which affects which controls are shown, so the toolbar
        // has to rearrange its own controls around the foreign one.
        store.setConnectionStatus("Connecting");
        store.setAvailableDatabases({"a", "b"});
        store.setWorkspaceMode(WorkspaceMode::demo);
        QVERIFY(bar->actions().contains(foreign));
        QTRY_VERIFY(field->isVisible());
        // shownControls() reports the toolbar's own controls, so the label is visible on the bar
        // but missing from the list.
        QCOMPARE(bar->shownControls(),
                 (QStringList{toolbar::id::manageAccounts} + workspaceActions + QStringList{toolbar::id::moreActions}));

        bar->removeAction(foreign);
        QVERIFY(!bar->actions().contains(foreign));
        QCOMPARE(bar->shownControls(),
                 (QStringList{toolbar::id::manageAccounts} + workspaceActions + QStringList{toolbar::id::moreActions}));
    }

    // Sets project, database and account names far wider than the bar, in the smallest window. It
    // then shortens them in two steps to see that each name is cut on its own and that the
    // controls still fit.
    void longNamesAreCutAndKeepEveryControlInTheToolbar() {
        WindowFixture fixture;
        auto store = storeIn(fixture.stores(), WorkspaceState::connected);
        auto& record = StoreTestAccess::accountRecords(*store).front();
        // The name is 204 characters long and ends in " end", so a full match in the tooltip
        // proves that the tail was kept. The "&" near the front tests escaping at the same time.
        const std::string longName = "Research & Development " + std::string(177, 'x') + " end";
        record.projects = {cloudProject("test-project", longName)};
        store->setAvailableProjects(record.projects);
        // A 63 character ID: 7 for "orders-" and 56 for the filler.
        const std::string longDatabase = "orders-" + std::string(56, 'd');
        store->setAvailableDatabases({"(default)", longDatabase});
        store->setDatabaseID(longDatabase);
        store->setAccounts({TamrelAccount{*store->selectedAccountID(), "ops-" + std::string(120, 'a') + "@example.com",
                                          std::nullopt, AccountKind::serviceAccount, std::nullopt, std::nullopt}});
        auto& window = fixture.openWindow(store);
        // The minimum size is the tightest case: if the controls fit here, a wider window gives
        // them only more room.
        window.resize(WorkspaceWindow::minimumContentSize);
        QTRY_COMPARE(window.size(), WorkspaceWindow::minimumContentSize);
        auto* bar = WorkspaceToolbar::of(window);
        // The filter field belongs to the toolbar as shown but is not one of the controls listed
        // above, so it is waited for separately. Without it the fit would be tested with too few
        // widgets.
        QTRY_VERIFY(fixture.find("document-filter-field"));
        QTest::qWait(50);  // the bar lays out its controls anew from the event loop

        // The name is cut with an ellipsis; the tooltip and the accessible
        // name hold the whole of it, "&" as typed.
        const QString whole = "Project: " + QString::fromStdString(longName);
        auto* project = bar->projectButton();
        // The last character is the ellipsis, U+2026, and not three dots. The next check makes
        // sure that the start of the name survives the cut.
        QVERIFY(project->text().endsWith(QChar(0x2026)));
        QVERIFY(project->text().startsWith("Project: Res"));
        QVERIFY(project->width() < 300);
        // The tooltip holds the name in HTML-escaped form, so "&" is looked for as "&amp;". The
        // accessible name below is plain text and is compared unescaped.
        QVERIFY(project->toolTip().contains(whole.toHtmlEscaped()));
        QVERIFY(project->toolTip().contains(QString::fromUtf8(toolbar::projectHelp)));
        QCOMPARE(project->accessibleName(), "Firebase project: " + QString::fromStdString(longName));
        // The same limit holds for the two other buttons with names from data; the button's text
        // is printed on failure to tell which one it was.
        for (QToolButton* button : {bar->databaseButton(), bar->findChild<QToolButton*>(toolbar::id::manageAccounts)}) {
            QVERIFY2(button->text().endsWith(QChar(0x2026)), qPrintable(button->text()));
            QVERIFY(button->width() < 300);
        }

        // Saves pictures only when the variable names a folder. An ordinary run leaves it unset
        // and writes nothing.
        if (const QString folder = qEnvironmentVariable("TAMREL_SCREENSHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            bar->grab().save(folder + "/toolbar-long-names.png");
        }
        // Nothing goes to the overflow: every control the store shows is on
        // the bar, the filter field too.
        const auto checkEveryControlOnTheBar = [&] {
            for (QAction* action : bar->actions()) {
                QWidget* widget = bar->widgetForAction(action);
                // Passes over actions that are meant to be hidden, those without a widget, and the
                // spacer, whose size says nothing about whether the controls fit.
                if (!action->isVisible() || !widget || widget->objectName() == "workspace-toolbar-spacer") continue;
                // When a toolbar runs out of room, Qt hides the widget but leaves its action
                // visible. That difference is what gives away a control that moved to the
                // overflow.
                QVERIFY2(widget->isVisible(), qPrintable(widget->objectName()));
                // A widget's geometry is in its parent's coordinates, so it can be compared with
                // the bar's own rectangle; this catches a control that is partly outside.
                QVERIFY2(bar->rect().contains(widget->geometry()), qPrintable(widget->objectName()));
            }
            QVERIFY(fixture.find("document-filter-field")->isVisible());
        };
        checkEveryControlOnTheBar();

        // A short name beside the long one shows whole.
        store->setDatabaseID("(default)");
        store->setAccounts({TamrelAccount{*store->selectedAccountID(), "ops@example.com", std::nullopt,
                                          AccountKind::serviceAccount, std::nullopt, std::nullopt}});
        QTRY_COMPARE(bar->databaseButton()->text(), QStringLiteral("Database: (default)"));
        QVERIFY(project->text().endsWith(QChar(0x2026)));
        // Changed texts give the buttons new widths. The pause lets the layout settle before the
        // positions are measured.
        QTest::qWait(20);
        checkEveryControlOnTheBar();
        if (const QString folder = qEnvironmentVariable("TAMREL_SCREENSHOTS"); !folder.isEmpty()) {
            bar->grab().save(folder + "/toolbar-long-project-name.png");
        }

        // A short name is shown whole, with the help alone as its tooltip.
        record.projects = {cloudProject("test-project", "Test")};
        store->setAvailableProjects(record.projects);
        QTRY_COMPARE(project->text(), QStringLiteral("Project: Test"));
        // An exact comparison, unlike the search used for the long name: once the text is whole,
        // the tooltip must no longer repeat it.
        QCOMPARE(project->toolTip(), QString::fromUtf8(toolbar::projectHelp));
    }
};

// Supplies main() with a QApplication and runs the class. The class uses Q_OBJECT in a source file
// and not a header, so its generated code has to be included after it.
QTEST_MAIN(ToolbarTests)
#include "ToolbarTests.moc"
